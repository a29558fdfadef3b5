#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent; uses sudo only
# when not running as root.
#
#   scripts/install-deps.sh           what the program and the simulator need
#                                     to build and run (the main job)
#   scripts/install-deps.sh --tests   that, and the tools of the whole test run
#                                     and the benchmarks (the Windows build's
#                                     among them)
#   scripts/install-deps.sh --windows the main job's, and what the Windows
#                                     cross build and its tests under Wine need
#                                     (scripts/build-windows.sh)
#
# While another apt or dpkg holds the package lock, it waits for it (up to
# ten minutes) instead of failing.
set -euo pipefail

with_tests=false
with_windows=false
case "${1:-}" in
  --tests) with_tests=true; with_windows=true ;;
  --windows) with_windows=true ;;
  "") ;;
  *) echo "usage: scripts/install-deps.sh [--tests|--windows]" >&2; exit 2 ;;
esac

# Configuring the project looks for every library, GoogleTest included.
packages=(
  cmake ninja-build g++ pkg-config git ccache
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libyaml-dev libre2-dev libicu-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libedit-dev
)
test_packages=(
  curl jq hyperfine bash zsh fish time python3
  # the install and package tests: man pages, the Debian package, completions
  man-db dpkg-dev file bash-completion lintian
  # the TLS test: a throwaway certificate and a local TLS server
  openssl
  # the differential test against Go's standard library (a test tool only)
  golang-go
  # the sanitized build and the fuzz targets (scripts/fuzz.sh): clang with
  # libFuzzer and the sanitizer runtimes. clang 16, not Debian's default 14:
  # the program's error values are std::expected, whose libstdc++ header
  # needs the conditionally trivial special members that clang implements
  # from 16.
  clang-16 libclang-rt-16-dev
)
# The Windows build: the mingw-w64 cross compiler, Wine to run its tests, and
# what building the libraries from Debian's sources takes (scripts/windows-deps.sh:
# dpkg-source; RE2's generated tables come from unicode-data through perl and
# python3, as in Debian's own build; objdump and strings come with the toolchain),
# the installer (wixl builds the MSI, msitools' msibuild and msiinfo add the
# tables wixl cannot write) and Authenticode signing (osslsigncode; openssl
# makes the signing test's throwaway certificate).
windows_packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev perl python3 unicode-data
  wixl msitools osslsigncode openssl
)
$with_tests && packages+=("${test_packages[@]}")
$with_windows && packages+=("${windows_packages[@]}")

# A package waiting only for its triggers to run is installed and usable.
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [[ $status == "install ok installed" || $status == "install ok triggers-pending" ||
     $status == "install ok triggers-awaited" ]]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
lock_wait=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock_wait[@]}" update -qq
$sudo apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
