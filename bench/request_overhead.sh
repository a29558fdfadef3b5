#!/usr/bin/env bash
# The cost of one API call through velkarion compared with curl alone:
# seeds a few tools in the simulator, then times `velkarion tools list -o json`
# against `curl -s` of the same URL with the same headers.
#
#   bench/request_overhead.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, curl and jq.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velkarion
simbin=$build/velkarion-sim
for tool in hyperfine curl jq; do
    command -v "$tool" >/dev/null || { echo "request_overhead: $tool is missing" >&2; exit 2; }
done
[[ -x $cli && -x $simbin ]] || { echo "request_overhead: build $cli and $simbin first" >&2; exit 2; }

work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$simbin" --listen 127.0.0.1:0 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do
    grep -q listening "$work/sim.out" 2>/dev/null && break
    sleep 0.1
done
url=$(sed -n 's/^velkarion-sim listening on //p' "$work/sim.out")
[[ -n $url ]] || { echo "request_overhead: the simulator did not start" >&2; exit 1; }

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
