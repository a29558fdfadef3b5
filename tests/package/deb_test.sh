#!/usr/bin/env bash
# The Debian packages: cpack builds the program's package and the
# simulator's from the build tree; their control data carries the project
# version and computed dependencies (the program's package needs nothing of
# the simulator's); each has its copyright file and changelog, and lintian
# finds no error in either; extracted into a throw-away root the programs
# run; installed there with dpkg and removed again, they leave none of their
# files behind.
# Usage: deb_test.sh BUILD_DIR PROJECT_VERSION   (status 77: a Debian tool is missing)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file readelf lintian; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
  local what=$1; shift
  if ! "$@" >"$work/check.out" 2>&1; then
    echo "FAIL: $what"; sed 's/^/    /' "$work/check.out"; failures=$((failures + 1))
  fi
}

arch=$(dpkg --print-architecture)

start=$(date +%s.%N)
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
end=$(date +%s.%N)
deb="$work/out/velkarion_${version}_${arch}.deb"
simdeb="$work/out/velkarion-sim_${version}_${arch}.deb"
for f in "$deb" "$simdeb"; do
  [ -f "$f" ] || { echo "FAIL: no $f"; ls "$work/out"; exit 1; }
  awk -v s="$start" -v e="$end" -v n="$(basename "$f")" -v b="$(stat -c %s "$f")" \
    'BEGIN { printf "package: %s, %d bytes, built in %.1f s\n", n, b, e - s }'
done

# Control data: names, version, and the dependencies dpkg-shlibdeps computed.
# The program links everything but the C library in and opens libcurl at run
# time; the simulator links libstdc++ and cpp-httplib.
field() { dpkg-deb -f "$1" "$2"; }
check "package names" test "$(field "$deb" Package) $(field "$simdeb" Package)" = "velkarion velkarion-sim"
for f in "$deb" "$simdeb"; do
  check "version from the project ($version) in $(basename "$f")" test "$(field "$f" Version)" = "$version"
  check "architecture of $(basename "$f")" test "$(field "$f" Architecture)" = "$arch"
done
check "computed dependency on libc" grep -q 'libc6 (>= ' <(field "$deb" Depends)
check "libcurl dependency" grep -q 'libcurl4 (>= 7.85.0)' <(field "$deb" Depends)
check "the program's package needs only libc and libcurl" \
  bash -c '! tr "," "\n" <<<"$1" | grep -vE "^ *(libc6|libcurl4) "' _ "$(field "$deb" Depends)"
check "the simulator's package needs cpp-httplib" grep -q 'libcpp-httplib' <(field "$simdeb" Depends)
echo "Depends (velkarion): $(field "$deb" Depends)"
echo "Depends (velkarion-sim): $(field "$simdeb" Depends)"

# lintian reports no error (warnings are shown).
check "lintian finds no error" lintian --fail-on error "$deb" "$simdeb"
lintian "$deb" "$simdeb" 2>&1 | grep -v "root privileges" | sed 's/^/lintian: /' || true

# The files in their Debian places.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
dpkg-deb -c "$simdeb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/simcontents"
for f in /usr/bin/velkarion-sim /usr/share/doc/velkarion-sim/copyright /usr/share/doc/velkarion-sim/changelog.gz; do
  check "velkarion-sim holds $f" grep -qxF "$f" "$work/simcontents"
done
check "velkarion holds no simulator" bash -c '! grep -q velkarion-sim "$1"' _ "$work/contents"
for f in /usr/bin/velkarion /usr/share/doc/velkarion/copyright /usr/share/doc/velkarion/changelog.gz \
         /usr/share/man/man1/velkarion.1.gz \
         /usr/share/man/man1/velkarion-runs.1.gz /usr/share/bash-completion/completions/velkarion \
         /usr/share/zsh/vendor-completions/_velkarion /usr/share/fish/vendor_completions.d/velkarion.fish \
         /usr/share/doc/velkarion/examples/tool.json; do
  check "package holds $f" grep -qxF "$f" "$work/contents"
done
check "nothing outside /usr" bash -c '! cat "$@" | grep -v "^/usr" | grep -v "^/$"' _ "$work/contents" "$work/simcontents"

# Extracted into a throw-away root, the programs run.
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$simdeb" "$work/root"
check "installed velkarion version" bash -c '"$1" version | grep -qx "velkarion $2"' _ "$work/root/usr/bin/velkarion" "$version"
check "installed velkarion --help" bash -c '"$1" --help | grep -q "Available Commands:"' _ "$work/root/usr/bin/velkarion"
check "installed velkarion-sim --help" "$work/root/usr/bin/velkarion-sim" --help
check "manual page names the examples under /usr" \
  bash -c 'zcat "$1" | grep -qF /usr/share/doc/velkarion/examples/tool.json' _ "$work/root/usr/share/man/man1/velkarion.1.gz"
# The program links everything but the C library in, so that starting it
# loads no other shared library.
check "velkarion needs only the C library" bash -c '
  needed=$(readelf -d "$1" | sed -n "s/.*(NEEDED).*\[\(.*\)\]/\1/p")
  echo "$needed"; [ -n "$needed" ] && ! grep -vxE "libc\.so\.6|ld-linux-x86-64\.so\.2" <<<"$needed"' \
  _ "$work/root/usr/bin/velkarion"
# The copyright file carries the line the program prints; the changelog's
# latest entry is this version.
check "copyright line as velkarion version prints it" bash -c '
  line=$("$1" version | sed -n "s/^  \(Copyright .*\)/\1/p"); [ -n "$line" ] && grep -qF "$line" "$2"' \
  _ "$work/root/usr/bin/velkarion" "$work/root/usr/share/doc/velkarion/copyright"
check "changelog names this version" bash -c 'zcat "$1" | head -1 | grep -qF "velkarion ($2)"' \
  _ "$work/root/usr/share/doc/velkarion-sim/changelog.gz" "$version"
check "binaries are stripped" bash -c '! file "$1" | grep -q "not stripped"' _ "$work/root/usr/bin/velkarion"

# Installed with dpkg into its own root and removed: nothing is left.
admin="$work/dpkg/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/dpkg/usr"
: >"$admin/status"
: >"$admin/available"
dpkg_root() { dpkg --root="$work/dpkg" --force-not-root --force-depends --force-script-chrootless "$@"; }
if dpkg_root -i "$deb" "$simdeb" >"$work/dpkg.log" 2>&1; then
  { dpkg_root -L velkarion; dpkg_root -L velkarion-sim; } >"$work/listed"
  check "dpkg installed the programs" test -x "$work/dpkg/usr/bin/velkarion"
  check "dpkg -L lists the files" grep -qxF /usr/bin/velkarion "$work/listed"
  check "dpkg installed the simulator" test -x "$work/dpkg/usr/bin/velkarion-sim"
  dpkg_root --purge velkarion velkarion-sim >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; failures=$((failures + 1)); }
  while IFS= read -r path; do
    [ -d "$work/dpkg$path" ] && continue       # shared directories may stay
    check "removed $path" test ! -e "$work/dpkg$path"
  done <"$work/listed"
  check "no package directory of its own left" test ! -e "$work/dpkg/usr/share/doc/velkarion"
  check "no simulator directory left" test ! -e "$work/dpkg/usr/share/doc/velkarion-sim"
else
  echo "FAIL: dpkg -i"; cat "$work/dpkg.log"; failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "debian packages: all checks passed"
