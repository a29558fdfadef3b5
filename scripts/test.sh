#!/usr/bin/env bash
# Installs dependencies, builds the program normally and with ASan+UBSan,
# and runs every test in both builds. The sanitized build borrows the
# simulator and the end-to-end test program from the normal one (they are
# test tools) and runs them on its own program. Then runs each fuzz target
# briefly on its corpus (scripts/fuzz.sh; VK_FUZZ_SECONDS sets the time per
# target, 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
scripts/build.sh build-asan -DVK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVK_TEST_TOOLS_FROM="$PWD/build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build && ctest --output-on-failure -j2)
(cd build-asan && ctest --output-on-failure -j2)
fuzz_seconds=${VK_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" -gt 0 ]; then scripts/fuzz.sh all "$fuzz_seconds"; fi
