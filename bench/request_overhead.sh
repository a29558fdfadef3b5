#!/usr/bin/env bash
# The cost of one API call through velkarion compared with curl alone:
# seeds a few tools in the simulator, then times `velkarion tools list -o json`
# against `curl -s` of the same URL with the same headers.
#
#   bench/request_overhead.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, curl and jq.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup request_overhead "${1:-}" hyperfine curl jq

start_simulator

for i in 1 2 3 4 5; do
    curl -sf -o /dev/null -H 'X-Workspace-Namespace: default' -H 'Content-Type: application/json' \
        -d "{\"name\":\"tool-$i\",\"topology\":\"remote\",\"base_url\":\"https://tool-$i.example.com\"}" \
        "$url/api/tools"
done

export HOME=$work VELKARION_ENDPOINT=$url
# Both must answer the same before their times mean anything.
diff <("$cli" tools list -o json) <(curl -s -H 'X-Workspace-Namespace: default' "$url/api/tools"; echo) >/dev/null ||
    { echo "request_overhead: velkarion and curl answer differently" >&2; exit 1; }

hyperfine --warmup 5 --runs "${RUNS:-50}" -N --export-json "$work/times.json" \
    -n velkarion "$cli tools list -o json" \
    -n curl "curl -s -H 'X-Workspace-Namespace: default' $url/api/tools" >&2

jq -r '
  (.results | map({(.command): .median}) | add) as $m
  | "median velkarion: \($m.velkarion * 1000 | . * 100 | round / 100) ms",
    "median curl:      \($m.curl * 1000 | . * 100 | round / 100) ms",
    "ratio:            \($m.velkarion / $m.curl | . * 100 | round / 100)"' "$work/times.json"
