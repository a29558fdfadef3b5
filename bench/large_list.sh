#!/usr/bin/env bash
# Lists 100,000 tools (a body of about 15 MB) as a table and compares the
# time with jq printing the same five fields, then measures peak memory.
#
#   bench/large_list.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, jq, curl, python3 and GNU time (/usr/bin/time).
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup large_list "${1:-}" hyperfine jq curl python3 /usr/bin/time
count=${COUNT:-100000}

# The answer body, and the simulator's queue request that serves it once.
python3 - "$count" "$work/tools.json" "$work/queue.json" <<'EOF'
import base64, json, sys
count, body_path, queue_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
modes = ["public", "private", "restricted"]
tools = [{
    "name": f"tool-{i:06d}",
    "topology": "remote" if i % 3 else "local",
    "base_url": f"https://tool-{i:06d}.tools.example.com/api/v1",
    "access_mode": modes[i % 3],
    "status": "ready" if i % 7 else "degraded",
} for i in range(count)]
body = json.dumps(tools, separators=(",", ":")).encode()
open(body_path, "wb").write(body)
queue = {"method": "GET", "path": "/api/tools", "status": 200,
         "body_base64": base64.b64encode(body).decode()}
open(queue_path, "w").write(json.dumps(queue))
EOF
body_bytes=$(stat -c %s "$work/tools.json")
echo "body: $count tools, $body_bytes bytes"

start_simulator

queue="curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary @$work/queue.json $url/__sim/queue"
export HOME=$work VELKARION_ENDPOINT=$url

# The table must come out right before it is timed.
eval "$queue"
"$cli" tools list >"$work/table.txt"
rows=$(($(wc -l <"$work/table.txt") - 2))
[[ $rows -eq $count ]] || { echo "large_list: expected $count rows, got $rows" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/times.md" \
    --prepare "$queue" -n "velkarion tools list" "$cli tools list >/dev/null" \
    -n "jq @tsv" "jq -r '.[] | [.name,.topology,.base_url,.access_mode,.status] | @tsv' $work/tools.json >/dev/null"
cat "$work/times.md"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
eval "$queue"
cli_kb=$(peak "$cli" tools list)
jq_kb=$(peak jq -r '.[] | [.name,.topology,.base_url,.access_mode,.status] | @tsv' "$work/tools.json")
body_kb=$((body_bytes / 1024))
echo "peak memory: velkarion ${cli_kb} kB, jq ${jq_kb} kB, body ${body_kb} kB" \
     "(velkarion/body = $(awk "BEGIN { printf \"%.2f\", $cli_kb / $body_kb }"))"
