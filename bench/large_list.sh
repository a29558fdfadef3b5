#!/usr/bin/env bash
# Lists 100,000 tools (a body of about 26 MB) and compares side by side with
# `curl -s` fetching the same answer from the same simulator: JSON mode (the
# body printed as received), the table (decode, five fields, 100,000 rows)
# and jq printing the same five fields from the file. Then peak memory
# against the body size.
#
#   bench/large_list.sh [BUILD_DIR]     (default: build)
#
# RUNS=n sets the hyperfine runs, COUNT the number of tools.
# Needs hyperfine, jq, curl, python3 and GNU time (/usr/bin/time).
#
# Figures (2 shared cores under load from other builds, so CPU user+sys, not
# wall time; a 26.2 MB body; page faults from perf stat -e page-faults):
#
#                              before                  after
#   curl -s                    46 ms, 616 faults       41-55 ms, 616 faults
#   tools list -o json         1.18-1.35x curl         0.90-1.34x curl (1.06x in
#                              1,212-1,720 faults      perf stat medians), 762 faults
#   tools list (table)         4.3-4.5x curl           1.7-2.3x curl (1.9x in
#                              5,200-5,700 faults      perf stat medians), 780 faults
#   peak memory, JSON mode     1.49-1.57x body         1.47-1.50x body
#   peak memory, table         1.98x body              1.49-1.51x body
#
# The program with an empty answer already holds 12.7-13.3 MB (libcurl and
# the TLS libraries it loads; JSON mode holds 1.0x body above that) and takes
# about 655 page faults; a fresh small page costs about 10 us on this
# machine, a huge page far less per byte. The JSON mode is now the body in
# huge pages plus that; the table reads the body twice (check and widths,
# then rows) and holds nothing else.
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
    "description": f"Looks up order {i} in the fulfilment system and returns its status, carrier and the expected delivery date.",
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
fetch="curl -s -H 'X-Workspace-Namespace: default' $url/api/tools"
jq_tsv="jq -r '.[] | [.name,.topology,.base_url,.access_mode,.status] | @tsv' $work/tools.json"
export HOME=$work VELKARION_ENDPOINT=$url

# Both forms must come out right before they are timed.
eval "$queue"
"$cli" tools list >"$work/table.txt"
rows=$(($(wc -l <"$work/table.txt") - 2))
[[ $rows -eq $count ]] || { echo "large_list: expected $count rows, got $rows" >&2; exit 1; }
eval "$queue"
"$cli" tools list -o json >"$work/printed.json"
cmp -s "$work/printed.json" <(cat "$work/tools.json"; echo) ||
    { echo "large_list: JSON mode did not print the body as received" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-json "$work/times.json" \
    --prepare "$queue" -n "curl -s" "$fetch >/dev/null" \
    --prepare "$queue" -n "velkarion tools list -o json" "$cli tools list -o json >/dev/null" \
    --prepare "$queue" -n "velkarion tools list" "$cli tools list >/dev/null" \
    --prepare true -n "jq @tsv (from the file)" "$jq_tsv >/dev/null"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
eval "$queue"
json_kb=$(peak "$cli" tools list -o json)
eval "$queue"
table_kb=$(peak "$cli" tools list)
eval "$queue"
curl_kb=$(peak sh -c "$fetch")
jq_kb=$(peak sh -c "$jq_tsv")
# The same program with an empty answer: what it holds before any body.
curl -sf -o /dev/null -H 'Content-Type: application/json' \
    -d '{"method":"GET","path":"/api/tools","status":200,"body":"[]"}' "$url/__sim/queue"
base_kb=$(peak "$cli" tools list -o json)

python3 - "$work/times.json" "$body_bytes" "$json_kb" "$table_kb" "$curl_kb" "$jq_kb" "$base_kb" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
body_kb = int(sys.argv[2]) / 1024
json_kb, table_kb, curl_kb, jq_kb, base_kb = map(int, sys.argv[3:8])
curl = results[0]
curl_cpu = curl["user"] + curl["system"]
print(f"\n{'':<30} {'wall ms':>9} {'x curl':>7} {'cpu ms':>8} {'x curl':>7}")
for r in results:
    cpu = r["user"] + r["system"]
    print(f"{r['command']:<30} {r['mean'] * 1000:9.1f} {r['mean'] / curl['mean']:7.2f}"
          f" {cpu * 1000:8.1f} {cpu / curl_cpu:7.2f}")
print(f"\npeak memory, body {body_kb:.0f} kB:")
for name, kb in [("velkarion tools list -o json", json_kb), ("velkarion tools list", table_kb),
                 ("curl -s", curl_kb), ("jq @tsv", jq_kb)]:
    print(f"  {name:<30} {kb:8d} kB {kb / body_kb:6.2f}x body")
print(f"  velkarion with an empty answer {base_kb:8d} kB; JSON mode holds"
      f" {(json_kb - base_kb) / body_kb:.2f}x body above that")
EOF
