#!/usr/bin/env bash
# Deploys 80 source files of 256 KiB each (a body of about 20 MB) and
# compares the time and peak memory with curl posting the same, pre-built
# body to the simulator. Also checks that every file is opened once.
#
#   bench/deploy_files.sh [BUILD_DIR]     (default: build)
#
# Needs hyperfine, curl, python3 and GNU time (/usr/bin/time); strace is used
# when present.
set -euo pipefail

source "$(dirname "$0")/common.sh"
bench_setup deploy_files "${1:-}" hyperfine curl python3 /usr/bin/time
count=${COUNT:-80}
size=${SIZE:-262144}

# The source files, and the body a correct deploy of them sends.
mkdir -p "$work/src"
python3 - "$count" "$size" "$work/src" "$work/expected.json" <<'PY'
import json, random, sys
count, size, src, expected = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
rng = random.Random(7)
words = ["def", "return", "value", "event", "agent", "handler", "self", "data", "print", "tool"]
files = {}
for i in range(count):
    lines, total = [], 0
    while total < size:
        line = "    " + " ".join(rng.choice(words) for _ in range(8)) + f"  # {i}:{total}\n"
        lines.append(line)
        total += len(line)
    text = "".join(lines)[:size]
    name = f"file-{i:02d}.py"
    open(f"{src}/{name}", "w").write(text)
    files[name] = text
body = {"agent_name": "bench-agent", "source_files": files}
open(expected, "w").write(json.dumps(body, separators=(",", ":"), sort_keys=True))
PY
body_bytes=$(stat -c %s "$work/expected.json")
echo "body: $count files of $size bytes, $body_bytes bytes in all"

start_simulator

export HOME=$work VELKARION_ENDPOINT=$url
cd "$work/src"
files=()
for f in file-*.py; do files+=(--file "$f"); done
deploy=("$cli" deploy --name bench-agent "${files[@]}")
reset="curl -sf -o /dev/null -d {} $url/__sim/reset"
post="curl -sf -o /dev/null -H 'Content-Type: application/json' -H 'X-Workspace-Namespace: default' \
--data-binary @$work/expected.json $url/api/deploy"

# The body must be right before it is timed.
eval "$reset"
"${deploy[@]}" >/dev/null
curl -sf "$url/__sim/requests" | python3 -c '
import json, sys
log = json.load(sys.stdin)
sent = [r for r in log if r["path"] == "/api/deploy"][0]["body"]
if sent != open(sys.argv[1]).read():
    sys.exit("deploy_files: the deploy body differs from the expected one")
' "$work/expected.json"

if command -v strace >/dev/null; then
    opens=$(strace -f -e trace=open,openat -o "$work/trace" "${deploy[@]}" >/dev/null && grep -cE 'open(at)?\(.*"file-[0-9]+\.py"' "$work/trace")
    echo "source file opens: $opens for $count files"
    [[ $opens -eq $count ]] || { echo "deploy_files: files were opened more than once" >&2; exit 1; }
fi

hyperfine --warmup 1 --runs "${RUNS:-10}" --export-markdown "$work/times.md" --prepare "$reset" \
    -n "velkarion deploy" "${deploy[*]} >/dev/null" \
    -n "curl pre-built body" "$post"
cat "$work/times.md"

peak() {  # peak resident set size of a command, in kB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
eval "$reset"
cli_kb=$(peak "${deploy[@]}")
eval "$reset"
curl_kb=$(peak curl -sf -o /dev/null -H 'Content-Type: application/json' -H 'X-Workspace-Namespace: default' \
    --data-binary "@$work/expected.json" "$url/api/deploy")
echo "peak memory: velkarion ${cli_kb} kB, curl ${curl_kb} kB, body $((body_bytes / 1024)) kB"
