#!/usr/bin/env bash
# Makes the two Windows packages of a built tree (the windows-package target
# of cmake/windows-package.cmake runs it):
#
#   scripts/windows-package.sh BUILD_DIR VERSION PROGRAM.exe COMPLETION.ps1 STRIP
#
#   BUILD_DIR/velkarion-VERSION-windows-x86_64.zip   to unpack anywhere
#   BUILD_DIR/velkarion-VERSION-x64.msi              the per-user installer
#                                                    (scripts/windows-msi.sh)
#
# Both hold the same files, staged in
# BUILD_DIR/package/velkarion-VERSION-windows-x86_64:
#   velkarion.exe        stripped
#   velkarion.ps1        PowerShell completion
#   README-windows.md    for Windows users (packaging/windows/)
#   examples\            the example files
set -euo pipefail
if [[ $# -ne 5 ]]; then
  echo "usage: scripts/windows-package.sh BUILD_DIR VERSION PROGRAM.exe COMPLETION.ps1 STRIP" >&2
  exit 2
fi
build=$(cd "$1" && pwd) version=$2 program=$3 completion=$4 strip=$5
source_dir=$(cd "$(dirname "$0")/.." && pwd)
name=velkarion-$version-windows-x86_64
zip=$build/$name.zip
msi=$build/velkarion-$version-x64.msi
stage=$build/package/$name

rm -rf "$build/package" "$zip" "$msi"
mkdir -p "$stage"
cp "$program" "$stage/velkarion.exe"
cp "$completion" "$stage/velkarion.ps1"
cp "$source_dir/packaging/windows/README-windows.md" "$stage/"
cp -r "$source_dir/examples" "$stage/examples"
"$strip" "$stage/velkarion.exe"

(cd "$build/package" && cmake -E tar cf "$zip" --format=zip "$name")
"$source_dir/scripts/windows-msi.sh" "$stage" "$version" "$msi"
echo "Windows packages: $zip, $msi"
