#!/usr/bin/env bash
# The deploy assist's walk of a large working folder: 80 source files (just
# under 2 MiB) and a few hundred other files beside dependency, build and
# repository folders that grow to about 100,000 files. The walk must not
# enter the ignored folders, so its time stays flat as they grow; `find`
# over the same tree shows what visiting everything costs. A second tree of
# 20,000 source files shows the walk stopping at the 81st.
#
#   bench/deploy_assist_walk.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, python3, find and GNU time (/usr/bin/time); strace is used
# when present. The driver is build/bench_deploy_assist_walk.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup deploy_assist_walk "${1:-}" hyperfine python3 find /usr/bin/time
driver=$build/bench_deploy_assist_walk
[[ -x $driver ]] || { echo "deploy_assist_walk: build $driver first" >&2; exit 2; }
tree=$work/project

# grow N: adds ignored files until the ignored folders hold N files in all.
grow() {
    python3 - "$tree" "$1" <<'PY'
import os, sys
tree, want = sys.argv[1], int(sys.argv[2])
# Where ignored files go, by share: dependency, build and repository folders.
spots = [("node_modules/pkg{d}/lib", ".js", 60), ("build/obj{d}", ".o", 15), (".git/objects/{d:02x}", "", 15),
         ("dist/chunk{d}", ".js", 5), ("target/debug/deps{d}", ".rlib", 5)]
have = sum(len(files) for spot in spots for _, _, files in os.walk(os.path.join(tree, spot[0].split("/")[0])))
made = 0
for path, ext, share in spots:
    quota = (want - have) * share // 100
    d = 0
    while quota > 0:
        folder = os.path.join(tree, path.format(d=d))
        os.makedirs(folder, exist_ok=True)
        present = len(os.listdir(folder))
        for i in range(present, min(100, present + quota)):
            with open(os.path.join(folder, f"f{i:03d}{ext}"), "w") as f:
                f.write("x" * 64)
            quota -= 1
            made += 1
        d += 1
PY
}

# The part that is walked: 80 sources of 24,000 bytes (1,920,000 in all)
# and 220 files that are not taken.
python3 - "$tree" <<'PY'
import os, sys
tree = sys.argv[1]
for p in range(8):
    os.makedirs(f"{tree}/src/pkg{p}", exist_ok=True)
    for m in range(10):
        open(f"{tree}/src/pkg{p}/mod{m}.py", "w").write(("# line of code\n" * 1600)[:24000])
os.makedirs(f"{tree}/docs/img", exist_ok=True)
for i in range(200):
    open(f"{tree}/docs/img/pic{i}.png", "wb").write(b"\x89PNG" * 16)
for i in range(20):
    open(f"{tree}/src/notes{i}.txt", "w").write("n")
PY

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
mean_ms() {  # mean of a hyperfine run, in ms
    python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["mean"]*1000))' "$1"
}

printf '%-9s %-22s %12s %12s %12s %12s %12s\n' "files" "walk outcome" "walk ms" "walk run ms" "find ms" "walk kB" "find kB"
for ignored in 0 10000 50000 99700; do
    grow "$ignored"
    total=$(find "$tree" -type f | wc -l)
    line=$("$driver" "$tree" 20)
    outcome=${line%% median_ms=*}
    inner=$(sed -n 's/.*median_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$work/walk.json" "$driver $tree 1" >/dev/null 2>&1
    hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$work/find.json" "find $tree -type f" >/dev/null 2>&1
    printf '%-9s %-22s %12s %12s %12s %12s %12s\n' "$total" "$outcome" "$inner" "$(mean_ms "$work/walk.json")" \
        "$(mean_ms "$work/find.json")" "$(peak "$driver" "$tree" 1)" "$(peak find "$tree" -type f)"
    [[ $outcome == "files=80 bytes=1920000" ]] || { echo "deploy_assist_walk: unexpected outcome $outcome" >&2; exit 1; }
done

if command -v strace >/dev/null; then
    strace -f -e trace=open,openat -o "$work/trace" "$driver" "$tree" 1 >/dev/null
    entered=$(grep -cE '"[^"]*/(node_modules|build|\.git|dist|target)(/|")' "$work/trace" || true)
    echo "opens inside ignored folders: $entered"
    [[ $entered -eq 0 ]] || { echo "deploy_assist_walk: the walk entered an ignored folder" >&2; exit 1; }
fi

# Early stop: 20,000 source files; the 81st ends the walk.
many=$work/many
python3 - "$many" <<'PY'
import os, sys
many = sys.argv[1]
for d in range(200):
    os.makedirs(f"{many}/src/m{d:03d}", exist_ok=True)
    for i in range(100):
        open(f"{many}/src/m{d:03d}/f{i:03d}.py", "w").write("pass\n")
PY
line=$("$driver" "$many" 20)
hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$work/walk.json" "$driver $many 1" >/dev/null 2>&1
hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-json "$work/find.json" "find $many -type f" >/dev/null 2>&1
echo "20000 source files: ${line}; walk run $(mean_ms "$work/walk.json") ms, find $(mean_ms "$work/find.json") ms"
[[ $line == "error=too many source files; max 80 "* ]] || { echo "deploy_assist_walk: no early stop" >&2; exit 1; }
