#!/usr/bin/env bash
# Lists 200,000 runs (a body of about 80 MB) and 1,000,000 run events, and
# compares time and peak memory with jq doing the same sort and projection
# on the same bodies.
#
#   bench/runs_large.sh [BUILD_DIR]     (default: build)
#
# RUNS=n sets the hyperfine runs, RUN_COUNT and EVENT_COUNT the sizes.
# Needs hyperfine, jq, python3 and GNU time (/usr/bin/time).
#
# Figures for runs events, 1,000,000 events (a 307 MB body), on the 2-core
# VM under load from other builds (RUNS=3 bench/runs_large.sh; the task
# clock and page faults from perf stat -e task-clock,page-faults on the
# same command), before and after the events were held packed:
#
#                                 before            after
#   runs events, time vs jq       15.8 s vs 42.3 s  9.4 s vs 50.3 s
#                                 (0.37x)           (0.19x)
#   runs events, peak RSS / body  1.07 GB (3.57x)   425 MB (1.42x)
#   runs events -o json, peak     1.07 GB (3.57x)   512 MB (1.71x)
#   runs events, task clock       13.5 s            5.4 s
#   runs events, page faults      316,700           107,400
#   runs events -o json, faults   246,200           54,800
#
# jq's own time moves with the load (27 s on a quiet machine, 42-50 s
# here); the task clock and page faults are the steadier figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velkarion
run_count=${RUN_COUNT:-200000}
event_count=${EVENT_COUNT:-1000000}
for tool in hyperfine jq python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "runs_large: $tool is missing" >&2; exit 2; }
done
[[ -x $cli ]] || { echo "runs_large: build $cli first" >&2; exit 2; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The two answer bodies.
python3 - "$run_count" "$event_count" "$work" <<'EOF'
import json, random, sys
runs, events, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(7)
statuses = ["COMPLETED", "FAILED", "RUNNING", "WAITING_APPROVAL"]
offsets = ["Z", "+02:00", "-05:00", "+05:30"]
def stamp(i, frac=True):
    day, sec = 1 + i % 28, i % 86400
    f = f".{i % 1000:03d}" if frac and i % 2 else ""
    return f"2026-03-{day:02d}T{sec // 3600:02d}:{sec // 60 % 60:02d}:{sec % 60:02d}{f}{offsets[i % 4]}"
with open(f"{work}/runs.json", "w") as out:
    out.write("[")
    for i in range(runs):
        r = {
            "id": f"run-{i:07d}", "conversation_id": f"conv-{i // 3:07d}",
            "agent_id": f"agent-{i % 97:03d}", "agent_uid": f"3f1c9e7a-{i:08d}-4b2d-9c1e-7f3a2b1c0d9e",
            "namespace": "default", "user_id": f"user-{i % 1013:04d}@example.com",
            "surface_turn_id": f"turn-{i:08d}", "status": statuses[i % 4],
            "initial_message": "Please look up the order status for customer account number %d and summarise it." % i,
            "invoke_url": f"https://agents.example.com/v1/agents/agent-{i % 97:03d}/invoke",
            "created_at": stamp(rnd.randrange(10**6)), "updated_at": None if i % 10 == 0 else stamp(rnd.randrange(10**6)),
        }
        out.write(("," if i else "") + json.dumps(r, separators=(",", ":")))
    out.write("]")
order = list(range(1, events + 1))
rnd.shuffle(order)
types = ["TOOL_REQUEST", "TOOL_RESPONSE", "AGENT_MESSAGE", "APPROVED", "CUSTOM_EVENT"]
with open(f"{work}/events.json", "w") as out:
    out.write("[")
    for n, seq in enumerate(order):
        t = types[seq % 5]
        data = {"tool_id": f"tool-{seq % 31}", "status_code": 200 + seq % 3, "content": "Result %d ready" % seq}
        e = {"event_id": f"ev-{seq:08d}", "run_id": "run-big", "seq": seq, "type": t,
             "payload_hash": "sha256:%064x" % seq, "actor": f"agent-{seq % 7}", "data": data,
             "timestamp": stamp(seq)}
        out.write(("," if n else "") + json.dumps(e, separators=(",", ":")))
    out.write("]")
EOF
runs_bytes=$(stat -c %s "$work/runs.json")
events_bytes=$(stat -c %s "$work/events.json")
echo "bodies: $run_count runs, $runs_bytes bytes; $event_count events, $events_bytes bytes"

# A plain file server: GET /runs and GET /runs/<id>/events.
cat >"$work/serve.py" <<'EOF'
import http.server, os, shutil, sys
work = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        path = self.path.split("?")[0]
        name = "runs.json" if path == "/runs" else "events.json" if path.endswith("/events") else None
        if name is None:
            self.send_error(404)
            return
        file = os.path.join(work, name)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(os.path.getsize(file)))
        self.end_headers()
        with open(file, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 20)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/serve.py" "$work" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/port ]] && break
    sleep 0.05
done
export HOME=$work VELKARION_ENDPOINT=http://127.0.0.1:$(cat "$work/port")

jq_runs='sort_by(.updated_at // .created_at) | reverse | .[] | [.id, .agent_id, .user_id, .status, .updated_at] | @tsv'
jq_events='sort_by(.seq) | .[] | [.seq, .type, .actor, .timestamp] | @tsv'

# The outputs must come out right before they are timed.
"$cli" runs list --limit 0 >"$work/runs.txt"
rows=$(($(wc -l <"$work/runs.txt") - 2))
[[ $rows -eq $run_count ]] || { echo "runs_large: expected $run_count runs, got $rows" >&2; exit 1; }
"$cli" runs events run-big --limit 0 >"$work/events.txt"
rows=$(($(wc -l <"$work/events.txt") - 2))
[[ $rows -eq $event_count ]] || { echo "runs_large: expected $event_count events, got $rows" >&2; exit 1; }
sed -n '3p' "$work/events.txt" | grep -q '^ *1 |' || { echo "runs_large: events are not sorted" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$work/times.md" --export-json "$work/times.json" \
    -n "velkarion runs list" "$cli runs list --limit 0 >/dev/null" \
    -n "velkarion runs list -o json" "$cli runs list --limit 0 -o json >/dev/null" \
    -n "jq runs" "jq -r '$jq_runs' $work/runs.json >/dev/null" \
    -n "velkarion runs events" "$cli runs events run-big --limit 0 >/dev/null" \
    -n "velkarion runs events -o json" "$cli runs events run-big --limit 0 -o json >/dev/null" \
    -n "jq events" "jq -r '$jq_events' $work/events.json >/dev/null"
cat "$work/times.md"
# Side by side with jq doing the same sort and projection.
python3 - "$work/times.json" <<'EOF'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for ours, theirs in [("velkarion runs list", "jq runs"), ("velkarion runs events", "jq events")]:
    print(f"{ours}: {t[ours] / t[theirs]:.2f}x the time of {theirs}")
EOF

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
report() {  # name, body bytes, velkarion kB, jq kB
    local body_kb=$(($2 / 1024))
    echo "peak memory, $1: velkarion $3 kB, jq $4 kB, body $body_kb kB" \
         "(velkarion/body = $(awk "BEGIN { printf \"%.2f\", $3 / $body_kb }"))"
}
report "runs list" "$runs_bytes" "$(peak "$cli" runs list --limit 0)" "$(peak jq -r "$jq_runs" "$work/runs.json")"
report "runs list -o json" "$runs_bytes" "$(peak "$cli" runs list --limit 0 -o json)" "-"
report "runs events" "$events_bytes" "$(peak "$cli" runs events run-big --limit 0)" \
    "$(peak jq -r "$jq_events" "$work/events.json")"
report "runs events -o json" "$events_bytes" "$(peak "$cli" runs events run-big --limit 0 -o json)" "-"
