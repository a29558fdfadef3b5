#!/usr/bin/env bash
# tests/windows/imports_test.sh OBJDUMP PROGRAM.exe
# The Windows program is self-contained: every DLL it imports is one that
# each Windows 10 x64 has. The C++ runtime, winpthreads and the libraries
# (libcurl, RE2, yaml-cpp) are linked in, so none of their DLLs may appear.
# Also checks the resources a Windows program carries: the version resource
# and the manifest with the UTF-8 code page and long paths; and that no
# Linux certificate path is compiled in.
set -euo pipefail
objdump=$1
program=$2
allowed=" kernel32.dll advapi32.dll ws2_32.dll crypt32.dll bcrypt.dll secur32.dll iphlpapi.dll
  msvcrt.dll user32.dll shell32.dll ole32.dll winhttp.dll ntdll.dll normaliz.dll wldap32.dll
  api-ms-win-core-synch-l1-2-0.dll "
status=0
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$imports" ]; then
  echo "no import table found in $program" >&2
  exit 1
fi
for dll in $imports; do
  case "$allowed" in
    *" $dll "*) echo "imports $dll" ;;
    *) echo "imports $dll, which is not a system DLL" >&2; status=1 ;;
  esac
done
# The manifest is UTF-8 text in the resources; the version strings UTF-16.
for text in '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
            '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
  grep -qF "$text" "$program" || { echo "the manifest lacks $text" >&2; status=1; }
done
# TLS is checked against the Windows certificate store: no certificate
# file or folder of the build machine is compiled in (curl would use it
# instead of the store).
for path in /etc/ssl /etc/pki /usr/share/ca-certificates; do
  if grep -qF "$path" "$program"; then echo "$program names the Linux certificate path $path" >&2; status=1; fi
done
if [ $# -ge 3 ]; then
  version=$3
  strings -el "$program" | grep -qx "$version" || { echo "no version resource with $version" >&2; status=1; }
fi
exit $status
