#!/usr/bin/env bash
# Two policy figures against the simulator:
#  1. `policies list` of 100,000 policies (a scripted answer queued before
#     every run, for velkarion and curl alike), as a table and as JSON,
#     against curl (JSON mode) and curl piped into jq printing the same
#     columns (table); then peak memory against the body.
#  2. `policies apply` of a policy with 10,000 rules (YAML file) against curl
#     sending the same probe and PUT; and at 20,000 rules, to show the cost
#     grows linearly.
#
#   bench/policies.sh [BUILD_DIR]     (default: build)
#
# Aims: JSON within 1.5x curl, the table in at most half of curl | jq's time,
# peak memory at most 3x the body; apply within 2x curl. COUNT, RULES and
# RUNS change the sizes and the hyperfine runs. Needs hyperfine, jq, curl,
# python3 and GNU time (/usr/bin/time).
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup policies "${1:-}" hyperfine jq curl python3 /usr/bin/time
count=${COUNT:-100000}
rules=${RULES:-10000}

python3 - "$count" "$rules" "$work" <<'PY'
import base64, json, sys
count, rules, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
ops = ["read", "write", "delete"]
policies = [{
    "name": f"policy-{i:06d}", "namespace": "default",
    "spec": {"policies": [{"permission": "deny", "operations": [ops[i % 3]], "tags": ["production"]}],
             "approvals": [{"name": "route", "approvers": {"groups": ["sre"]}}] if i % 2 else []},
    "status": {"ready": i % 5 != 0, "message": "active"},
    "used_by": [{"name": f"agent-{i % 7}", "namespace": "default"}] if i % 3 == 0 else []} for i in range(count)]
body = json.dumps(policies, separators=(",", ":")).encode()
open(f"{work}/body.json", "wb").write(body)
open(f"{work}/queue.json", "w").write(json.dumps(
    {"method": "GET", "path": "/api/policies", "status": 200, "body_base64": base64.b64encode(body).decode()}))
for n in (rules, 2 * rules):
    with open(f"{work}/rules-{n}.yaml", "w") as f:
        f.write("name: big-policy\nspec:\n  policies:\n")
        for i in range(n):
            f.write(f"    - permission: {'allow' if i % 2 else 'deny'}\n      operations: [{ops[i % 3]}]\n"
                    f"      resource: tool/t-{i}\n      tags: [team-{i % 10}]\n")
PY
body_bytes=$(stat -c %s "$work/body.json")
echo "list body: $count policies, $body_bytes bytes"
start_simulator
export HOME=$work VELKARION_ENDPOINT=$url
queue="curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary @$work/queue.json $url/__sim/queue"
fetch="curl -sf -H 'X-Workspace-Namespace: default' $url/api/policies"
projection='.[] | [.name, (if .status.ready then "yes" else "no" end), (.spec.policies | length), (.spec.approvals | length), (.used_by | length)] | @tsv'

# The outputs must come out right before they are timed.
eval "$queue"
"$cli" policies list >"$work/table.txt"
rows=$(($(wc -l <"$work/table.txt") - 2))
[[ $rows -eq $count ]] || { echo "policies: expected $count rows, got $rows" >&2; exit 1; }
eval "$queue"
"$cli" policies list -o json >"$work/cli.json"
printf '\n' >>"$work/body.json"
cmp -s "$work/cli.json" "$work/body.json" || { echo "policies: JSON mode changed the body" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/list.md" --prepare "$queue" \
    -n "velkarion policies list -o json" "$cli policies list -o json >/dev/null" \
    -n "curl" "$fetch >/dev/null" \
    -n "velkarion policies list" "$cli policies list >/dev/null" \
    -n "curl | jq @tsv" "$fetch | jq -r '$projection' >/dev/null"
cat "$work/list.md"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
body_kb=$((body_bytes / 1024))
for mode in table json; do
    args=(policies list)
    [[ $mode == json ]] && args+=(-o json)
    eval "$queue"
    cli_kb=$(peak "$cli" "${args[@]}")
    echo "peak memory, $mode: velkarion ${cli_kb} kB, body ${body_kb} kB" \
         "(velkarion/body = $(awk "BEGIN { printf \"%.2f\", $cli_kb / $body_kb }"))"
done

# Apply: the request body velkarion sends is taken from the simulator's log
# after a first apply, so curl sends exactly the same bytes.
for n in "$rules" "$((2 * rules))"; do
    "$cli" policies apply -f "$work/rules-$n.yaml" >/dev/null
    curl -sf -X DELETE -o /dev/null "$url/__sim/requests"
    "$cli" policies apply -f "$work/rules-$n.yaml" >/dev/null
    curl -sf "$url/__sim/requests" | jq -r '.[1].body' >"$work/apply-$n.json"
    echo "apply body: $n rules, $(stat -c %s "$work/apply-$n.json") bytes"
    hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/apply-$n.md" \
        -n "velkarion policies apply ($n rules)" "$cli policies apply -f $work/rules-$n.yaml >/dev/null" \
        -n "curl probe + PUT ($n rules)" \
        "curl -sf -o /dev/null -H 'X-Workspace-Namespace: default' $url/api/policies/big-policy && curl -sf -o /dev/null -X PUT -H 'X-Workspace-Namespace: default' -H 'Content-Type: application/json' --data-binary @$work/apply-$n.json $url/api/policies/big-policy"
    cat "$work/apply-$n.md"
done
