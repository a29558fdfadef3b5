#!/usr/bin/env bash
# Validates a plan of 100,000 actions and compares the time with curl
# posting the same file to the same endpoint (the simulator does the same
# checking work for both).
#
#   bench/action_validate.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, curl and python3.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup action_validate "${1:-}" hyperfine curl python3
count=${COUNT:-100000}

python3 - "$count" "$work/plan.json" <<'PY'
import json, sys
count, path = int(sys.argv[1]), sys.argv[2]
actions = [{"id": f"a{i:06d}", "type": "create_tool", "idempotency_key": f"k{i:06d}",
            "params": {"name": f"tool-{i:06d}", "base_url": f"https://tool-{i:06d}.example.com",
                       "topology": "remote"}} for i in range(count)]
json.dump({"plan_id": "bench", "actions": actions}, open(path, "w"), separators=(",", ":"), sort_keys=True)
PY
echo "plan: $count actions, $(stat -c %s "$work/plan.json") bytes"
start_simulator
export HOME=$work VELKARION_ENDPOINT=$url

# The report must come out right before it is timed.
lines=$("$cli" action validate --file "$work/plan.json" | grep -c '^- \[OK\]')
[[ $lines -eq $count ]] || { echo "action_validate: expected $count valid actions, got $lines" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/times.md" \
    -n "velkarion action validate" "$cli action validate --file $work/plan.json >/dev/null" \
    -n "curl POST" "curl -sf -o /dev/null -H 'X-Workspace-Namespace: default' -H 'Content-Type: application/json' --data-binary @$work/plan.json $url/api/actions/validate"
cat "$work/times.md"
