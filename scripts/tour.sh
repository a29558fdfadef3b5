#!/usr/bin/env bash
# The main job: installs dependencies, builds, starts the local platform
# simulator on a free port of 127.0.0.1 (so that a simulator already running
# on the default endpoint, 127.0.0.1:8092, is left alone), points the program
# at it and runs a tour of real commands with a throw-away HOME, then
# installs into a throw-away prefix. Leaves nothing running.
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

build/velkarion-sim --listen 127.0.0.1:0 >"$work/sim.log" 2>&1 &
sim_pid=$!
endpoint=""
for _ in $(seq 1 100); do
  endpoint=$(sed -n 's/^velkarion-sim listening on //p' "$work/sim.log")
  [ -n "$endpoint" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$endpoint" ]; then
  echo "tour: the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
echo "The simulator listens on $endpoint."
export VELKARION_ENDPOINT=$endpoint
# The example connector aims at the simulator's hook receiver on the default
# port: aim it at this one.
sed "s#http://127.0.0.1:8092/#$endpoint/#" "$root/examples/approval-connector-local.yaml" >"$work/approval-connector.yaml"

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
vk approval-connectors apply -f approval-connector.yaml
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

# Installing works after this job too: the manual pages and completion
# scripts are written as part of the install.
printf '\n$ cmake --install build --prefix PREFIX\n'
cmake --install "$root/build" --prefix "$work/prefix" >"$work/install.log"
"$work/prefix/bin/velkarion" version
ls "$work/prefix/share/man/man1" | head -n 3
echo
echo "Tour finished."
