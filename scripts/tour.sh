#!/usr/bin/env bash
# The main job: installs dependencies, builds, starts the local platform
# simulator on the default endpoint (127.0.0.1:8092) and runs a tour of real
# commands against it with a throw-away HOME. Leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/install-deps.sh
# Only what the tour runs: the tests are built by scripts/test.sh.
scripts/build.sh build -- velkarion velkarion-sim

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

build/velkarion-sim --listen 127.0.0.1:8092 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 50); do
  grep -q listening "$work/sim.log" 2>/dev/null && break
  sleep 0.1
done

export HOME="$work/home"
mkdir -p "$HOME"
cd "$work"
vk() {
  printf '\n$ velkarion %s\n' "$*"
  "$root/build/velkarion" "$@"
}

vk version
vk config get
vk starter-kit
vk tools list
vk models list
vk tools get echo-tool
vk tools list -o json
vk runs list
vk runs wait run-live-1 --interval 1s --timeout 30s
vk runs timeline run-live-1
vk runs events run-live-2 --limit 5
vk catalog list
vk catalog init support-bot "$work/support-bot"
ls -R "$work/support-bot"
printf 'def handler(event):\n    return {"echo": event}\n' >"$work/agent.py"
vk deploy --name tour-agent --file agent.py --tool echo-tool --model openai/gpt-4o-mini
vk agents list
cat >"$work/pii-guard.yaml" <<'POLICY'
name: pii-guard
spec:
  policies:
    - permission: deny
      operations: [delete]
      tags: [production]
POLICY
vk policies apply -f pii-guard.yaml
vk policies list
vk policies translate --from "block deletes in production"
vk identity-providers apply -f "$root/examples/identity-provider.yaml"
vk identity-providers list
vk approval-connectors apply -f "$root/examples/approval-connector-local.yaml"
vk approval-connectors test apc-0001
# A governed run waits for a person's decision on its tool call.
vk runs get run-approval-1
vk approvals list
vk approvals approve req-1 --scope run
vk runs wait run-approval-1 --interval 1s --timeout 30s
vk approval-connectors activity
vk context export
vk analyze --file support-bot/agent.py --file support-bot/lib/util.py --file support-bot/requirements.txt
cat >"$work/plan.json" <<'PLAN'
{"plan_id": "tour-plan", "actions": [
  {"id": "add-search", "type": "create_tool", "idempotency_key": "tour-search",
   "params": {"name": "search-tool", "base_url": "http://search.velkarion.local:8080", "topology": "remote"}},
  {"id": "guard-agent", "type": "attach_policy", "params": {"agent": "tour-agent", "policy": "pii-guard"}}
]}
PLAN
vk action validate --file plan.json
vk action apply --file plan.json
vk tools list
vk policies get pii-guard
vk config set assistant-mode velkarion
vk copilot chat "which tools exist"
vk copilot chat "delete tool search-tool"
vk copilot pending
vk copilot confirm act-1
vk copilot status
vk copilot doctor
vk tools list
echo
echo "Tour finished."
