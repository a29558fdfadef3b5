#!/usr/bin/env bash
# Exports the context of a workspace with 100,000 tools and 10,000 agents
# through the fallback path (the ready-made export answers 404, so every list
# is fetched on its own) and compares it with curl fetching the same nine
# paths and jq -S merging the lists into one sorted document; then measures
# peak memory against the combined answer bodies.
#
#   bench/context_export.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, jq, curl, python3 and GNU time (/usr/bin/time).
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup context_export "${1:-}" hyperfine jq curl python3 /usr/bin/time
tools=${TOOLS:-100000}
agents=${AGENTS:-10000}

# The two large bodies and the queue requests that serve them, plus the 404
# of the ready-made export; queued again before every timed run.
python3 - "$tools" "$agents" "$work" <<'PY'
import base64, json, sys
tools, agents, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
modes = ["public", "private", "restricted"]
bodies = {
    "/api/tools": [{
        "name": f"tool-{i:06d}", "topology": "remote" if i % 3 else "local",
        "base_url": f"https://tool-{i:06d}.tools.example.com/api/v1",
        "access_mode": modes[i % 3], "status": "ready"} for i in range(tools)],
    "/api/agents": [{
        "name": f"agent-{i:05d}", "namespace": "default", "status": "running",
        "tools": [f"tool-{i:06d}", f"tool-{i + 1:06d}"], "model": "openai/gpt-4o-mini"} for i in range(agents)],
}
total = 0
answers = [{"method": "GET", "path": "/api/context/export", "status": 404, "body": "{\"error\":\"not here\"}"}]
for path, value in bodies.items():
    body = json.dumps(value, separators=(",", ":")).encode()
    total += len(body)
    answers.append({"method": "GET", "path": path, "status": 200,
                    "body_base64": base64.b64encode(body).decode()})
for i, answer in enumerate(answers):
    open(f"{work}/queue-{i}.json", "w").write(json.dumps(answer))
open(f"{work}/bytes", "w").write(str(total))
PY
start_simulator
export HOME=$work VELKARION_ENDPOINT=$url

printf '%s\n' "for f in $work/queue-*.json; do" \
    "  curl -sf -o /dev/null -H 'Content-Type: application/json' --data-binary @\$f $url/__sim/queue" \
    "done" >"$work/queue.sh"

# The baseline: the same nine requests with curl, then one sorted document.
printf '%s\n' "set -e" "cd $work" "h='X-Workspace-Namespace: default'" \
    "curl -s -o export.out -H \"\$h\" $url/api/context/export" \
    "i=0" \
    "for p in /api/agents /api/tools /api/model-providers /api/policies /api/identity-providers \\" \
    "         /api/settings/approval-connectors /governance/requests /api/deploy-drafts; do" \
    "  curl -sf -o list-\$i.json -H \"\$h\" $url\$p; i=\$((i + 1))" \
    "done" \
    "jq -S -n --slurpfile a list-0.json --slurpfile t list-1.json --slurpfile m list-2.json \\" \
    "  --slurpfile p list-3.json --slurpfile i list-4.json --slurpfile c list-5.json \\" \
    "  --slurpfile r list-6.json --slurpfile d list-7.json \\" \
    "  '{resources: {agents: \$a[0], tools: \$t[0], model_providers: \$m[0], policies: \$p[0]," \
    "    identity_providers: \$i[0], approval_connectors: \$c[0], approvals: \$r[0], deploy_drafts: \$d[0]}}'" \
    >"$work/baseline.sh"

# The export must come out right before it is timed.
bash "$work/queue.sh"
"$cli" context export -o json >"$work/export.json"
jq -e ".meta.tools_count == $tools and .meta.agents_count == $agents and (.errors | keys) == [\"context_export\"]" \
    "$work/export.json" >/dev/null || { echo "context_export: unexpected document" >&2; exit 1; }
bash "$work/queue.sh"
bash "$work/baseline.sh" | jq -e ".resources.tools | length == $tools" >/dev/null \
    || { echo "context_export: the baseline failed" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/times.md" \
    --prepare "bash $work/queue.sh" \
    -n "velkarion context export" "$cli context export >/dev/null" \
    -n "curl x9 + jq -S" "bash $work/baseline.sh >/dev/null"
cat "$work/times.md"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
bash "$work/queue.sh"
cli_kb=$(peak "$cli" context export)
bash "$work/queue.sh"
base_kb=$(peak bash "$work/baseline.sh")
body_kb=$(($(cat "$work/bytes") / 1024))
echo "peak memory: velkarion ${cli_kb} kB, curl+jq ${base_kb} kB (largest step), bodies ${body_kb} kB" \
     "(velkarion/bodies = $(awk "BEGIN { printf \"%.2f\", $cli_kb / $body_kb }"))"
