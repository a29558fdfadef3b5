#!/usr/bin/env bash
# One Daravor exchange through velkarion compared with curl alone: after a
# first prompt has started the session, times `velkarion copilot chat` (load
# the project state, post the prompt, save the state and the memory file,
# print the answer) against `curl -s` posting the same body to the same
# simulator.
#
#   bench/copilot_chat.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, curl and jq.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup copilot_chat "${1:-}" hyperfine curl jq

start_simulator

export HOME=$work VELKARION_ENDPOINT=$url VELKARION_ASSISTANT_MODE=velkarion
mkdir -p "$work/project"
cd "$work/project"
prompt="which tools exist"
"$cli" copilot chat "$prompt" >/dev/null
session=$(jq -r .session_id .velkarion/state.json)
body=$(jq -cn --arg p "$prompt" --arg s "$session" \
    '{messages: [{role: "user", content: $p}], context: {currentPage: "cli"}, session_id: $s}')
printf '%s' "$body" >"$work/body.json"

# Both must send the same request before their times mean anything.
sent=$("$cli" copilot chat "$prompt" -o json)
direct=$(curl -s -H 'X-Workspace-Namespace: default' -H 'Content-Type: application/json' \
    --data-binary @"$work/body.json" "$url/api/copilot/chat")
[[ $sent == "$direct" ]] || { echo "copilot_chat: velkarion and curl answer differently" >&2; exit 1; }

hyperfine --warmup 5 --runs "${RUNS:-50}" -N --export-json "$work/times.json" \
    -n velkarion "$cli copilot chat '$prompt'" \
    -n curl "curl -s -H 'X-Workspace-Namespace: default' -H 'Content-Type: application/json' --data-binary @$work/body.json $url/api/copilot/chat" >&2

jq -r '
  (.results | map({(.command): .median}) | add) as $m
  | "median velkarion: \($m.velkarion * 1000 | . * 100 | round / 100) ms",
    "median curl:      \($m.curl * 1000 | . * 100 | round / 100) ms",
    "ratio:            \($m.velkarion / $m.curl | . * 100 | round / 100)"' "$work/times.json"
