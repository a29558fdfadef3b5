#!/usr/bin/env bash
# Start-up cost: `velkarion version` and `velkarion --help` against `true`.
# Usage: bench/startup.sh [path/to/velkarion]   (default: build/velkarion)
set -euo pipefail

bin=${1:-"$(dirname "$0")/../build/velkarion"}
if [[ ! -x $bin ]]; then
    echo "no program at $bin; build it first or pass its path" >&2
    exit 1
fi
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home without configuration, so that nothing outside the program counts.
export HOME=$work

hyperfine --warmup 5 --min-runs 50 -N --export-json "$work/result.json" \
    --command-name true true \
    --command-name version "$bin version" \
    --command-name help "$bin --help" >/dev/null

python3 - "$work/result.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["true"]["median"]
print(f"{'command':<10} {'median':>10} {'ratio to true':>14} {'cpu (user+sys)':>15}")
for name in ("true", "version", "help"):
    r = results[name]
    cpu = (r["user"] + r["system"]) * 1000
    print(f"{name:<10} {r['median'] * 1000:>8.2f}ms {r['median'] / base:>13.1f}x {cpu:>13.2f}ms")
PY
