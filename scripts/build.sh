#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given), extra CMake
# arguments passed through: scripts/build.sh build-asan -DVK_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
