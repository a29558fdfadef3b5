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
#   velkarion.exe        stripped, and signed when a certificate is given
#   velkarion.ps1        PowerShell completion
#   README-windows.md    for Windows users (packaging/windows/)
#   examples\            the example files
# velkarion.exe is signed before it goes into either package, the MSI after
# it is made (scripts/sign-windows.sh; without VK_SIGN_PKCS12 nothing is
# signed, which one line says).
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

"$source_dir/scripts/sign-windows.sh" --status
signing=false
[[ -n ${VK_SIGN_PKCS12:-} ]] && signing=true
$signing && "$source_dir/scripts/sign-windows.sh" "$stage/velkarion.exe"

(cd "$build/package" && cmake -E tar cf "$zip" --format=zip "$name")
"$source_dir/scripts/windows-msi.sh" "$stage" "$version" "$msi"
$signing && "$source_dir/scripts/sign-windows.sh" "$msi"
echo "Windows packages: $zip, $msi"
