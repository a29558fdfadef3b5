#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given), extra CMake
# arguments passed through; words after -- name the targets to build (all
# of them by default):
#   scripts/build.sh build-asan -DVK_SANITIZE=ON
#   scripts/build.sh build -- velkarion velkarion-sim
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
if [[ $# -gt 0 && $1 != -- ]]; then
  dir=$1
  shift
fi
cmake_args=()
while [[ $# -gt 0 && $1 != -- ]]; do
  cmake_args+=("$1")
  shift
done
[[ $# -gt 0 ]] && shift
cmake -S . -B "$dir" -G Ninja "${cmake_args[@]}" >/dev/null
# One compile per core (ninja's default runs two more than there are cores):
# no quicker, but then each step's time in the build log is its own.
jobs=(-j "$(nproc)")
if [[ $# -gt 0 ]]; then
  cmake --build "$dir" "${jobs[@]}" --target "$@"
else
  cmake --build "$dir" "${jobs[@]}"
fi
