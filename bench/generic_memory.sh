#!/usr/bin/env bash
# Peak memory and time of the commands that read documents of no fixed
# shape, or records out of large documents, against the document's size:
#
#   tools get x            an answer {"x":[{},{},...]} (a member no line shows)
#   tools get x, auth      an answer {"auth":[{},{},...]} (shown in the %v form)
#   tools get x -o json    the same answer printed as received (for reference)
#   tools create --file    a definition file {"x":[{},{},...]}
#   config get             a ~/.velkarion/config.json with such a member
#   copilot status         a project's .velkarion/state.json with such a member
#
#   bench/generic_memory.sh [BUILD_DIR]     (default: build)
#
# SIZES lists the document sizes in MB (default "10 90"). The aim is a peak
# resident set of at most 3x the document. Needs python3 and GNU time
# (/usr/bin/time).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/velkarion
sizes=${SIZES:-10 90}
for tool in python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "generic_memory: $tool is missing" >&2; exit 2; }
done
[[ -x $cli ]] || { echo "generic_memory: build $cli first" >&2; exit 2; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A plain server: GET answers with the file named by the path's last
# segment (x.json, auth.json), POST reads the request and answers {}.
cat >"$work/serve.py" <<'PY'
import http.server, os, shutil, sys
work = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        file = os.path.join(work, os.path.basename(self.path.split("?")[0]) + ".json")
        if not os.path.isfile(file):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(os.path.getsize(file)))
        self.end_headers()
        with open(file, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 20)
    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"{}")
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/serve.py" "$work" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/port ]] && break
    sleep 0.05
done
endpoint=http://127.0.0.1:$(cat "$work/port")

# A document of about mb MB: {"<key>":[{},{},...]} with the given members before it.
document() {  # mb key prefix path
    python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
mb, key, prefix, path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
n = mb * 1000000 // 3
with open(path, "w") as out:
    out.write("{" + prefix + '"' + key + '":[')
    chunk = ",".join(["{}"] * 100000)
    left = n
    while left > 0:
        k = min(left, 100000)
        out.write(("," if left != n else "") + (chunk if k == 100000 else ",".join(["{}"] * k)))
        left -= k
    out.write("]}")
PY
}

measure() {  # label body_bytes dir command...: one row of the table
    local label=$1 bytes=$2 dir=$3
    shift 3
    local stats
    stats=$(cd "$dir" && /usr/bin/time -f '%M %e %x' "$@" 2>&1 >/dev/null | tail -1 || true)
    read -r kb secs status <<<"$stats"
    awk -v l="$label" -v b="$bytes" -v k="$kb" -v s="$secs" -v x="$status" 'BEGIN {
        printf "| %-22s | %8.1f | %9.1f | %6.2f | %6.2f | %s |\n", l, b / 1e6, k * 1024 / 1e6, k * 1024 / b, s, x }'
}

echo "| command                | doc (MB) | peak (MB) | x doc  | time s | exit |"
echo "|------------------------|----------|-----------|--------|--------|------|"
for mb in $sizes; do
    home=$work/home && rm -rf "$home" && mkdir -p "$home/.velkarion" "$work/project/.velkarion"
    printf '{"endpoint": "%s", "assistant_mode": "velkarion"}' "$endpoint" >"$home/.velkarion/config.json"
    document "$mb" x "" "$work/x.json"
    document "$mb" auth '"name":"big",' "$work/auth.json"
    bytes=$(stat -c %s "$work/x.json")
    export HOME=$home
    measure "tools get x" "$bytes" "$work" "$cli" tools get x
    measure "tools get x, auth" "$(stat -c %s "$work/auth.json")" "$work" "$cli" tools get auth
    measure "tools get x -o json" "$bytes" "$work" "$cli" tools get x -o json
    measure "tools create --file" "$bytes" "$work" "$cli" tools create --file "$work/x.json"

    document "$mb" x "\"endpoint\":\"$endpoint\"," "$home/.velkarion/config.json"
    measure "config get" "$(stat -c %s "$home/.velkarion/config.json")" "$work" "$cli" config get
    printf '{"endpoint": "%s", "assistant_mode": "velkarion"}' "$endpoint" >"$home/.velkarion/config.json"

    document "$mb" x '"session_id":"s1",' "$work/project/.velkarion/state.json"
    measure "copilot status" "$(stat -c %s "$work/project/.velkarion/state.json")" "$work/project" "$cli" copilot status
    rm -f "$work/x.json" "$work/auth.json" "$work/project/.velkarion/state.json"
done
