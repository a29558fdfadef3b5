#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent; uses sudo only when not running as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libyaml-dev libre2-dev libicu-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev
  curl jq hyperfine bash zsh fish time ccache python3
  # the install and package tests: man pages, the Debian package, completions
  man-db dpkg-dev file bash-completion
  # the TLS test: a throwaway certificate and a local TLS server
  openssl
  # the differential test against Go's standard library (a test tool only)
  golang-go
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the
  # sanitizer runtimes. clang 16, not Debian's default 14: the program's
  # error values are std::expected, whose libstdc++ header needs the
  # conditionally trivial special members that clang implements from 16.
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
