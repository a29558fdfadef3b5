#!/usr/bin/env bash
# The fault soak: runs every command of the tree, again and again, against
# the simulator in fault mode (answers delayed, cut, reset, replaced by HTML
# or by JSON of the wrong shape, trickled, or sent behind huge headers) and
# checks after each run that the program held up: exit status 0 or 1 only,
# one "Error: " message on failure, no hang, no half-written file, in JSON
# mode the whole answer or an error, and the API key never printed.
#
#   scripts/soak.sh [--runs N] [--seconds S] [--bin build/velkarion] [--sim PATH]
#                   [--seed N] [--rate P] [--limit-ms MS] [--report FILE]
#
# Stops after N runs or S seconds, whichever comes first (defaults 1000 and
# 60), and prints the figures: runs, faults injected by kind, failures. Exit
# status 0 when nothing failed. Works against the sanitizer build too
# (--bin build-asan/velkarion). Needs python3.
set -euo pipefail
exec python3 "$(dirname "$0")/soak.py" "$@"
