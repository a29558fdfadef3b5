# Shared set-up of the benchmarks that run against the simulator; sourced.
#
#   bench_setup NAME BUILD_DIR TOOL...   sets root, build, cli, simbin and a
#                                        work directory removed on exit
#   start_simulator                      starts the simulator on a free port
#                                        and sets url

bench_setup() {
    bench_name=$1
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    build=$(cd "${2:-$root/build}" && pwd)
    shift 2
    cli=$build/velkarion
    simbin=$build/velkarion-sim
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$bench_name: $tool is missing" >&2; exit 2; }
    done
    [[ -x $cli && -x $simbin ]] || { echo "$bench_name: build $cli and $simbin first" >&2; exit 2; }
    work=$(mktemp -d)
    sim_pid=
    trap bench_cleanup EXIT
}

bench_cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}

start_simulator() {
    "$simbin" --listen 127.0.0.1:0 >"$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 100); do
        grep -q "listening on" "$work/sim.out" 2>/dev/null && break
        sleep 0.05
    done
    url=$(sed -n 's/^velkarion-sim listening on //p' "$work/sim.out")
    [[ -n $url ]] || { echo "$bench_name: the simulator did not start" >&2; exit 1; }
}
