#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree; its control data
# carries the project version and computed dependencies; extracted into a
# throw-away root the programs run; installed there with dpkg and removed
# again, it leaves none of its files behind.
# Usage: deb_test.sh BUILD_DIR PROJECT_VERSION   (status 77: a Debian tool is missing)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file readelf; do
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
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$work/out"; exit 1; }
awk -v s="$start" -v e="$end" -v n="$(basename "$deb")" -v b="$(stat -c %s "$deb")" \
  'BEGIN { printf "package: %s, %d bytes, built in %.1f s\n", n, b, e - s }'

# Control data: name, version, and dependencies dpkg-shlibdeps computed
# (the simulator links libstdc++, so it is there) plus libcurl, which is
# opened at run time.
field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = velkarion
check "version from the project ($version)" test "$(field Version)" = "$version"
check "architecture" test "$(field Architecture)" = "$arch"
check "computed dependency on libstdc++" grep -q 'libstdc++6 (>= ' <(field Depends)
check "computed dependency on libc" grep -q 'libc6 (>= ' <(field Depends)
check "libcurl dependency" grep -q 'libcurl4 (>= 7.85.0)' <(field Depends)
echo "Depends: $(field Depends)"

# The files in their Debian places.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/velkarion /usr/bin/velkarion-sim /usr/share/man/man1/velkarion.1.gz \
         /usr/share/man/man1/velkarion-runs.1.gz /usr/share/bash-completion/completions/velkarion \
         /usr/share/zsh/vendor-completions/_velkarion /usr/share/fish/vendor_completions.d/velkarion.fish \
         /usr/share/doc/velkarion/examples/tool.json; do
  check "package holds $f" grep -qxF "$f" "$work/contents"
done
check "nothing outside /usr" bash -c '! grep -v "^/usr" "$1" | grep -v "^/$"' _ "$work/contents"

# Extracted into a throw-away root, the programs run.
dpkg-deb -x "$deb" "$work/root"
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
check "binaries are stripped" bash -c '! file "$1" | grep -q "not stripped"' _ "$work/root/usr/bin/velkarion"

# Installed with dpkg into its own root and removed: nothing is left.
admin="$work/dpkg/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/dpkg/usr"
: >"$admin/status"
: >"$admin/available"
dpkg_root() { dpkg --root="$work/dpkg" --force-not-root --force-depends --force-script-chrootless "$@"; }
if dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1; then
  dpkg_root -L velkarion >"$work/listed"
  check "dpkg installed the programs" test -x "$work/dpkg/usr/bin/velkarion"
  check "dpkg -L lists the files" grep -qxF /usr/bin/velkarion "$work/listed"
  dpkg_root --purge velkarion >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; failures=$((failures + 1)); }
  while IFS= read -r path; do
    [ -d "$work/dpkg$path" ] && continue       # shared directories may stay
    check "removed $path" test ! -e "$work/dpkg$path"
  done <"$work/listed"
  check "no package directory of its own left" test ! -e "$work/dpkg/usr/share/doc/velkarion"
else
  echo "FAIL: dpkg -i"; cat "$work/dpkg.log"; failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "debian package: all checks passed"
