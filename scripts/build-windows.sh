#!/usr/bin/env bash
# Cross-builds the Windows program on Linux:
#   build-windows/velkarion.exe                      the program
#   build-windows/unit_tests.exe, launcher.exe       the Windows test programs
#   build-windows/velkarion-VERSION-windows-x86_64.zip   the zip
#   build-windows/velkarion-VERSION-x64.msi              the per-user installer
#
#   scripts/build-windows.sh [--tests] [--no-package] [-- TARGETS...]
#
# The packages (scripts/windows-package.sh) are made on every run. With
# VK_SIGN_PKCS12 (a .pfx/.p12 file), VK_SIGN_PASSWORD and optionally
# VK_SIGN_TIMESTAMP_URL, velkarion.exe and the MSI are signed
# (scripts/sign-windows.sh); without, one line says they are not.
# On the way: the mingw-w64 toolchain and Wine (scripts/install-deps.sh
# --windows), the libraries built for Windows into their cache
# (scripts/windows-deps.sh; $VK_WINDOWS_DEPS, else ~/.cache/velkarion-windows),
# and the build tools that run here (velkarion-unicodegen) in the native tree
# $VK_HOST_BUILD (default build/), whose simulator and e2e_tests the Windows
# test run uses (--tests builds them there, with the native program of the
# Windows-only tests).
# Run the tests with: (cd build-windows && ctest --output-on-failure -j2)
set -euo pipefail
cd "$(dirname "$0")/.."
package=true
host_tests=false
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tests) host_tests=true ;;
    --no-package) package=false ;;
    --) shift; targets=("$@"); break ;;
    *) echo "usage: scripts/build-windows.sh [--tests] [--no-package] [-- TARGETS...]" >&2; exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh --windows
prefix=$(scripts/windows-deps.sh | tail -1)
host=${VK_HOST_BUILD:-build}
host_targets=(velkarion-unicodegen)
$host_tests && host_targets+=(e2e_tests velkarion-sim windows_program_tests)
scripts/build.sh "$host" -- "${host_targets[@]}" >/dev/null
host=$(cd "$host" && pwd)

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVK_WINDOWS_DEPS="$prefix" -DVK_HOST_TOOLS="$host" >/dev/null
if [[ ${#targets[@]} -eq 0 ]]; then
  targets=(velkarion launcher unit_tests)
  $package && targets+=(windows-package)
fi
cmake --build build-windows -j2 --target "${targets[@]}"
