#!/usr/bin/env bash
# Lists 100,000 access requests held by the simulator, as a table and as
# JSON, and compares the times with curl fetching the same list (JSON mode)
# and with curl piped into jq printing the same five columns (table); then
# measures peak memory against the answer body.
#
#   bench/approvals_list.sh [BUILD_DIR]     (default: build)
#
# Aims: JSON mode within 1.5x curl, the table in at most half of curl | jq's
# time, peak memory at most 3x the body. COUNT sets the number of requests,
# RUNS the hyperfine runs. Needs hyperfine, jq, curl and GNU time
# (/usr/bin/time).
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup approvals_list "${1:-}" hyperfine jq curl /usr/bin/time
count=${COUNT:-100000}

start_simulator
# The requests live in a namespace of their own, so the seeded run's does not count.
ns=bench
curl -sf -o /dev/null -H 'Content-Type: application/json' \
    --data-binary "{\"count\": $count, \"namespace\": \"$ns\"}" "$url/__sim/access-requests"
export HOME=$work VELKARION_ENDPOINT=$url VELKARION_NAMESPACE=$ns

fetch="curl -sf -H 'X-Workspace-Namespace: $ns' $url/governance/requests"
projection='.[] | [.id, .agent, .tool, .status, .created_at] | @tsv'
eval "$fetch" >"$work/body.json"
body_bytes=$(stat -c %s "$work/body.json")
echo "body: $count access requests, $body_bytes bytes"

# The outputs must come out right before they are timed.
"$cli" approvals list >"$work/table.txt"
rows=$(($(wc -l <"$work/table.txt") - 2))
[[ $rows -eq $count ]] || { echo "approvals_list: expected $count rows, got $rows" >&2; exit 1; }
"$cli" approvals list -o json >"$work/cli.json"
printf '\n' >>"$work/body.json"
cmp -s "$work/cli.json" "$work/body.json" || { echo "approvals_list: JSON mode changed the body" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/times.md" \
    -n "velkarion approvals list -o json" "$cli approvals list -o json >/dev/null" \
    -n "curl" "$fetch >/dev/null" \
    -n "velkarion approvals list" "$cli approvals list >/dev/null" \
    -n "curl | jq @tsv" "$fetch | jq -r '$projection' >/dev/null"
cat "$work/times.md"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
body_kb=$((body_bytes / 1024))
for mode in table json; do
    args=(approvals list)
    [[ $mode == json ]] && args+=(-o json)
    cli_kb=$(peak "$cli" "${args[@]}")
    echo "peak memory, $mode: velkarion ${cli_kb} kB, body ${body_kb} kB" \
         "(velkarion/body = $(awk "BEGIN { printf \"%.2f\", $cli_kb / $body_kb }"))"
done
