#!/usr/bin/env bash
# tests/windows/msi_test.sh BUILD_DIR VERSION
#
# The per-user installer (BUILD_DIR/velkarion-VERSION-x64.msi):
# - its tables keep the rules Windows checks and Wine does not: every
#   component's key path is a value under HKCU, every folder it makes in the
#   profile is removed on uninstall, it asks for no elevation and sets no
#   ALLUSERS, and it puts its folder on the user's PATH;
# - under Wine, in a prefix of its own (BUILD_DIR/msi-test: installing
#   changes the user's PATH and installed apps, which no other test may see):
#   - msiexec /i /qn puts the files into %LOCALAPPDATA%\Programs\velkarion,
#     the folder on the user's PATH after what was there, so a new cmd finds
#     velkarion, and one entry with the version in the installed apps;
#   - a newer version (the same staged files with one changed and one left
#     out, made by scripts/windows-msi.sh) replaces it: one entry, the new
#     version, the changed file replaced, the dropped one gone, the folder
#     on PATH once; an older one then refuses to install;
#   - msiexec /x removes the files, the folders, the PATH entry and the
#     registry values, and keeps the user's own PATH.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: tests/windows/msi_test.sh BUILD_DIR VERSION" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
msi=$build/velkarion-$version-x64.msi
stage=$build/package/velkarion-$version-windows-x86_64
if [[ ! -f $msi || ! -d $stage ]]; then
  echo "no $msi: make it with scripts/build-windows.sh (the windows-package target)" >&2
  exit 1
fi
run=$build/msi-test/wine-run
prefix=$build/msi-test/wine-prefix

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The rows of one table of an MSI, tab-separated, without the three header lines.
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }
# The same with unit separators, which read keeps apart when a field is
# empty (it would run tabs together).
rows() { table "$@" | tr '\t' '\037'; }

# ---- The tables --------------------------------------------------------
echo "== tables of $(basename "$msi")"
registry=$(table "$msi" Registry)
while IFS=$'\037' read -r component _ _ attributes _ keypath; do
  (( attributes & 4 )) || fail "component $component: its key path is not a registry value"
  row=$(awk -F'\t' -v k="$keypath" '$1 == k' <<<"$registry")
  [[ $(cut -f2 <<<"$row") == 1 ]] || fail "component $component: key path $keypath is not a value under HKCU"
done < <(rows "$msi" Component)
removed=$(table "$msi" RemoveFile | awk -F'\t' '$3 == "" && $5 == 2 { print $4 }')
while IFS=$'\037' read -r directory _ _; do
  case $directory in TARGETDIR | LocalAppDataFolder) continue ;; esac
  grep -qx "$directory" <<<"$removed" || fail "folder $directory is not removed on uninstall"
done < <(rows "$msi" Directory)
table "$msi" Property | grep '^ALLUSERS' >/dev/null && fail "the package sets ALLUSERS"
word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
(( word_count & 8 )) || fail "the package asks for elevation (word count $word_count)"
[[ $(table "$msi" Environment) == $'PathEntry\t=-PATH\t[~];[INSTALLDIR]\tProgram' ]] ||
  fail "the PATH entry is not there: $(table "$msi" Environment)"
for action in WriteEnvironmentStrings RemoveEnvironmentStrings RemoveExistingProducts; do
  table "$msi" InstallExecuteSequence | grep "^$action"$'\t' >/dev/null || fail "$action is not in the sequence"
done
[[ $(table "$msi" Property | awk -F'\t' '$1 == "ProductVersion" { print $2 }') == "$version" ]] ||
  fail "ProductVersion is not $version"

# ---- Under Wine ---------------------------------------------------------
work=$(mktemp -d)
cleanup() {
  "$run" --stop
  rm -rf "$work"
}
trap cleanup EXIT
"$run" --stop
rm -rf "$prefix"
# The launcher of this prefix, alone in its folder (see cmake/windows-tests.cmake).
cp "$build/launcher.exe" "$build/msi-test/launcher.exe"
"$run" --start
# The programs run from a folder that holds no velkarion.exe (cmd looks in
# the working folder before PATH).
cd "$work"

winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }
# Runs a Windows program; its output, carriage returns taken out.
win() { "$run" "$@" </dev/null 2>&1 | tr -d '\r'; }
# The user's PATH, one element a line. Empty elements are left out: Wine's
# msi leaves the separator of an entry it removes behind (Windows does not),
# so after an upgrade the value reads C:\mine;;FOLDER.
user_path() {
  win reg query 'HKCU\Environment' /v PATH | sed -n 's/^ *PATH *REG_[A-Z_]* *//p' | tr ';' '\n' | sed '/^$/d'
}
# Whether a program started by name finds velkarion on PATH and runs it (the
# version it prints). After the upgrade only by CreateProcess: Wine's cmd
# stops searching PATH at an empty element.
runs_by_name() { win "$@" | grep "^velkarion $version" >/dev/null; }
entries() { win uninstaller --list | grep '|||velkarion$' || true; }
display_version() {
  local key='Software\Microsoft\Windows\CurrentVersion\Uninstall\'$1
  win reg query "HKCU\\$key" /v DisplayVersion | sed -n 's/^ *DisplayVersion *REG_SZ *//p'
  win reg query "HKLM\\$key" /v DisplayVersion | sed -n 's/^ *DisplayVersion *REG_SZ *//p'
}

local_appdata=$(ls -d "$prefix"/drive_c/users/*/AppData/Local | grep -v '/Public/' | head -1)
installed=$local_appdata/Programs/velkarion
installed_win='C:\users\'$(basename "$(dirname "$(dirname "$local_appdata")")")'\AppData\Local\Programs\velkarion\'

# The user has a PATH of their own, which must survive.
win reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d 'C:\mine' /f >/dev/null

echo "== install $version"
"$run" msiexec /i "$(winpath "$msi")" /qn </dev/null || fail "msiexec /i exited $?"
for file in velkarion.exe velkarion.ps1 README-windows.md examples/README.md examples/agent/agent.py; do
  cmp -s "$stage/$file" "$installed/$file" || fail "$file is not installed as staged"
done
[[ $(user_path) == "C:\\mine"$'\n'"$installed_win" ]] || fail "PATH after install: $(user_path)"
runs_by_name cmd /c velkarion version || fail "a new cmd does not run velkarion from PATH: $(win cmd /c velkarion version)"
[[ $(entries | wc -l) == 1 ]] || fail "installed apps: $(entries)"
first=$(entries | cut -d'|' -f1)
[[ $(display_version "$first") == "$version" ]] || fail "installed apps show version '$(display_version "$first")'"

echo "== upgrade"
IFS=. read -r major minor patch <<<"$version"
newer=$major.$minor.$((patch + 1))
cp -r "$stage" "$work/newer"
echo "This is $newer." >>"$work/newer/README-windows.md"
rm "$work/newer/examples/tool.json"
"$source_dir/scripts/windows-msi.sh" "$work/newer" "$newer" "$work/velkarion-$newer-x64.msi"
[[ $(table "$work/velkarion-$newer-x64.msi" Property | grep '^UpgradeCode') == $(table "$msi" Property | grep '^UpgradeCode') ]] ||
  fail "the newer MSI has another UpgradeCode"
"$run" msiexec /i "$(winpath "$work/velkarion-$newer-x64.msi")" /qn </dev/null || fail "the upgrade exited $?"
[[ $(entries | wc -l) == 1 ]] || fail "installed apps after the upgrade: $(entries)"
second=$(entries | cut -d'|' -f1)
[[ $second != "$first" ]] || fail "the upgrade kept the old product code"
[[ $(display_version "$second") == "$newer" ]] || fail "installed apps show version '$(display_version "$second")'"
cmp -s "$work/newer/README-windows.md" "$installed/README-windows.md" || fail "README-windows.md was not replaced"
[[ ! -e $installed/examples/tool.json ]] || fail "the upgrade left the old version's examples/tool.json"
[[ $(user_path) == "C:\\mine"$'\n'"$installed_win" ]] || fail "PATH after the upgrade: $(user_path)"
runs_by_name velkarion version || fail "velkarion is not on PATH after the upgrade"

echo "== an older version over a newer one"
if "$run" msiexec /i "$(winpath "$msi")" /qn </dev/null; then fail "the older MSI installed over the newer one"; fi
[[ $(entries | cut -d'|' -f1) == "$second" ]] || fail "installed apps after the refused downgrade: $(entries)"

echo "== uninstall"
"$run" msiexec /x "$(winpath "$work/velkarion-$newer-x64.msi")" /qn </dev/null || fail "msiexec /x exited $?"
[[ ! -e $installed ]] || fail "left after uninstall: $(find "$installed")"
[[ ! -e $local_appdata/Programs ]] || fail "the emptied Programs folder is left"
[[ $(user_path) == 'C:\mine' ]] || fail "PATH after uninstall: $(user_path)"
[[ -z $(entries) ]] || fail "installed apps after uninstall: $(entries)"
win reg query 'HKCU\Software\velkarion' >/dev/null && fail "HKCU\\Software\\velkarion is left"
if runs_by_name velkarion version; then fail "velkarion still runs after uninstall"; fi

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s); the prefix is kept in $prefix" >&2
  exit 1
fi
"$run" --stop
rm -rf "$prefix"
echo "the installer installs, upgrades and uninstalls"
