#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, ASan and UBSan
# into build-fuzz/ (or the tree VK_FUZZ_BUILD names: scripts/test.sh uses its
# sanitized tree, configured the same way), and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   one target for that long
#   scripts/fuzz.sh all SECONDS      every target, one per core (CI: a few seconds each)
#   scripts/fuzz.sh list             the targets' names
#
# Each run starts from the seeds in tests/fuzz/corpus/TARGET and keeps what
# it learns in build-fuzz/corpus/TARGET. A fault stops the run, which exits
# non-zero; the input is saved as build-fuzz/artifacts/TARGET-crash-* and
# replays with: build-fuzz/fuzz_TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(json_value json_records url structured_document config_file project_state flag_values
  command_line table run_summary catalog_init)
dir=${VK_FUZZ_BUILD:-build-fuzz}

usage() {
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS, or scripts/fuzz.sh list" >&2
  exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
[ $# -eq 2 ] || usage
what=$1 seconds=$2
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
if [ "$what" = all ]; then
  selected=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $what "* ]] || { echo "unknown fuzz target: $what" >&2; usage; }
  selected=("$what")
fi

compiler=$(command -v clang++-16 || true)
[ -n "$compiler" ] || { echo "clang++-16 is missing: run scripts/install-deps.sh --tests" >&2; exit 1; }
cmake -S . -B "$dir" -G Ninja -DVK_FUZZ=ON -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" >/dev/null
build_targets=()
for t in "${selected[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$dir" --target "${build_targets[@]}" -- -j2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
# Stack traces name functions through llvm-symbolizer when installed, else addr2line.
if symbolizer=$(command -v llvm-symbolizer); then
  export ASAN_SYMBOLIZER_PATH=$symbolizer
else
  ASAN_OPTIONS=allow_addr2line=1:$ASAN_OPTIONS
fi
mkdir -p "$dir/artifacts"

# Runs one target for its time; its summary line goes to artifacts/TARGET.result.
fuzz_one() {
  local t=$1 log="$dir/artifacts/$1.log" result="$dir/artifacts/$1.result"
  mkdir -p "$dir/corpus/$t"
  # -timeout: one input taking this long is a fault too (a hang). Paths are
  # absolute: a target may change its working directory.
  if ! "$dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$PWD/$dir/artifacts/$t-" "$PWD/$dir/corpus/$t" "$PWD/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo failed >"$result"
    return
  fi
  local runs rate cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  printf 'fuzz %-20s %ss: %s runs (%s/s), %s, corpus %s files\n' "$t" "$seconds" "$runs" "$rate" "${cov:-cov: ?}" \
    "$(ls "$dir/corpus/$t" | wc -l)" >"$result"
}

# The targets run side by side, one per core (VK_FUZZ_JOBS sets how many);
# their summaries are printed in the list's order once all have run.
jobs=${VK_FUZZ_JOBS:-$(nproc)}
for t in "${selected[@]}"; do
  rm -f "$dir/artifacts/$t.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait
status=0
for t in "${selected[@]}"; do
  result="$dir/artifacts/$t.result"
  if [ -f "$result" ] && [ "$(cat "$result")" != failed ]; then
    cat "$result"
    continue
  fi
  log="$dir/artifacts/$t.log"
  tail -n 60 "$log" >&2
  echo "fuzz target $t failed; the input is in $dir/artifacts/, the whole log in $log" >&2
  status=1
done
exit "$status"
