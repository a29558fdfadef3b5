#!/usr/bin/env bash
# Start-up cost: `velkarion version` and `velkarion --help` against `true`.
# Usage: bench/startup.sh [path/to/velkarion]   (default: build/velkarion)
#
# Figures (medians, hyperfine -N, this 2-core machine):
#   before, linking libstdc++, libgcc_s, ICU (with its 30 MB data), RE2 and
#   yaml-cpp as shared libraries, on a quiet machine:
#     true 2.0 ms, version 8.3 ms (4.2x), --help 7.5 ms (3.8x)
#   side by side in one run, the machine busy (load 20), before / after
#   loading only the C library:
#     true 15.2 ms; version 44.4 / 31.9 ms (2.9x / 2.1x); --help 42.6 / 31.8 ms
#     (2.8x / 2.1x); CPU per run (user+sys): true 4.1, version 13.5 / 8.4 ms
#   side by side in one run on a quiet machine (hyperfine -N, 500 and 1,000 runs),
#   before / after libm was dropped, the command stack stopped being a
#   thread, groups were built on first need and standard output got one
#   buffer of its own:
#     first run:  true 1.85 ms; version 4.20 / 3.81 ms (2.28x / 2.06x);
#                 --help 4.87 / 3.52 ms (2.64x / 1.90x)
#     second run: true 1.83 ms; version 4.84 / 3.50 ms (2.65x / 1.91x);
#                 --help after 3.67 ms (2.01x)
#     page faults for version 141 / 104 (true: 48)
#   the floor for this kind of program, in the same conditions: a C++
#   program linked the same way that prints one line through a C++ stream
#   takes 1.36x to 1.43x `true` (its library sets up the stream locale),
#   and one that prints with puts 1.09x.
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
