#!/usr/bin/env bash
# tests/windows/narrow_paths_test.sh SOURCE_DIR [OBJDUMP PROGRAM.exe]
# Text is UTF-8 inside the program and UTF-16 at the Windows API. A UTF-8
# string handed to the C or C++ library as a path (std::filesystem::path
# from a std::string, fopen, the file streams) is read in the ANSI code page
# there, and a path read back through .string() is written in it: a profile
# or working folder named beyond ASCII then becomes another folder. Paths
# reach the system only through the os layer, whose Windows half converts
# them with wide_text.h. This check keeps it that way:
#  - outside src/os (and the build tools, which run on the build machine),
#    the program's sources use none of those narrow path interfaces;
#  - the Windows program imports no ANSI ("...A") function of the system
#    DLLs that takes a file name, a path or an environment variable, but
#    for those the libraries call by themselves (listed below with what
#    they pass).
set -euo pipefail
source_dir=$1
status=0
pattern='std::filesystem|<filesystem>|u8path|\bf(re)?open\(|std::[io]?fstream|<fstream>|std::getenv|(^|[^.>_A-Za-z0-9:])getenv\('
while IFS= read -r hit; do
  echo "narrow path interface outside src/os: $hit" >&2
  status=1
done < <(cd "$source_dir" && grep -rnE "$pattern" src --include='*.cpp' --include='*.h' \
  | grep -v -e '^src/os/' -e '^src/mangen\.cpp:' -e '^src/unicodegen\.cpp:' || true)
if [ $# -ge 3 ]; then
  objdump=$2
  program=$3
  # What the libraries call by themselves: libcurl reads the proxy variables
  # (ASCII URLs) with GetEnvironmentVariableA, and the runtime asks for
  # system modules by fixed ASCII names with GetModuleHandleA. libcurl is
  # built with the wide API (scripts/windows-deps.sh), so its files are not.
  allowed=" GetEnvironmentVariableA GetModuleHandleA "
  narrow=$("$objdump" -p "$program" | awk -v allowed="$allowed" '
    /DLL Name:/ { dll = tolower($3) }
    dll ~ /^(kernel32|advapi32|shell32|user32)\.dll$/ && NF >= 3 && $3 ~ /^[A-Za-z0-9_]+A$/ &&
      $3 ~ /(File|Path|Directory|Environment|Module|Library|Volume|Drive|CommandLine|Process|Reg|Find)/ &&
      index(allowed, " " $3 " ") == 0 { print dll ":" $3 }')
  if [ -n "$narrow" ]; then
    printf 'imports an ANSI function that takes a name: %s\n' $narrow >&2
    status=1
  fi
fi
[ $status -eq 0 ] && echo "no narrow path interface"
exit $status
