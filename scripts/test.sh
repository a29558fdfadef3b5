#!/usr/bin/env bash
# Installs dependencies, builds the program twice and runs every test in both
# builds, then each fuzz target briefly:
#   build/       g++, optimised: the program as shipped, with every test
#   build-asan/  clang, ASan+UBSan, every layer also instrumented for
#                libFuzzer: the test suite under the sanitizers, and the fuzz
#                targets (scripts/fuzz.sh), from one compile of the program
# The sanitized build borrows the simulator and the end-to-end test program
# from the normal one (they are test tools) and runs them on its own program.
#   build-windows/  mingw-w64, the Windows program (scripts/build-windows.sh):
#                its import table, its unit and command tests under Wine, and
#                the end-to-end tests of build/ driving velkarion.exe under
#                Wine against build/'s simulator; a timed step of its own
# VK_FUZZ_SECONDS sets the time per fuzz target (default 5; 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/build.sh build
clang=$(command -v clang++-16)
scripts/build.sh build-asan -DVK_FUZZ=ON -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" -DVK_TEST_TOOLS_FROM="$PWD/build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build && ctest --output-on-failure -j2)
(cd build-asan && ctest --output-on-failure -j2)
windows_start=$SECONDS
scripts/build-windows.sh --tests
windows_built=$SECONDS
# Wine now and then loses a program it was asked to start, before the
# program has run; the test runner starts it again and notes it in
# build-windows/wine-launch.log (tests/windows/wine-run.in).
rm -f build-windows/wine-launch.log
(cd build-windows && ctest --output-on-failure -j2)
lost=$(grep -c 'did not start\|start failed' build-windows/wine-launch.log 2>/dev/null || true)
echo "Windows: $((SECONDS - windows_start)) s (libraries and build $((windows_built - windows_start)) s," \
  "tests under Wine $((SECONDS - windows_built)) s; starts lost by Wine and made again: ${lost:-0})"
fuzz_seconds=${VK_FUZZ_SECONDS:-5}
if [ "$fuzz_seconds" -gt 0 ]; then VK_FUZZ_BUILD=build-asan scripts/fuzz.sh all "$fuzz_seconds"; fi
