#!/usr/bin/env bash
# Builds the libraries the Windows program and its tests link, for mingw-w64
# (static, Release), into a cache prefix that later runs reuse:
#
#   scripts/windows-deps.sh [PREFIX_ROOT]
#
# PREFIX_ROOT defaults to $VK_WINDOWS_DEPS, else ~/.cache/velkarion-windows.
# Its prefix/ is what cmake/mingw-w64.cmake's VK_WINDOWS_DEPS names; the
# script prints that path as its last line.
#
# Sources come from Debian only: yaml-cpp, libyaml, RE2, curl and cpp-httplib through
# `apt-get source` with a private apt configuration (a deb-src entry derived
# from the machine's own sources; the system's configuration and package
# lists are untouched), GoogleTest from /usr/src/googletest (libgtest-dev),
# nlohmann-json as installed (its headers copied into the prefix, so the
# cross build never looks into /usr/include; with their times, so a rerun
# makes nothing look changed). cpp-httplib (the tests' local servers) is the
# whole header of its source package: the header Debian installs declares
# what its shared library defines. Each library is built
# once: a stamp per package records its version and build options, and a
# changed stamp rebuilds that package alone. Only the libraries are built:
# no tests, tools or documentation of theirs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-${VK_WINDOWS_DEPS:-$HOME/.cache/velkarion-windows}}
mkdir -p "$root"
root=$(cd "$root" && pwd)
prefix=$root/prefix
toolchain=$here/cmake/mingw-w64.cmake
jobs=${VK_WINDOWS_JOBS:-2}
mkdir -p "$root/apt/lists/partial" "$root/apt/cache/archives/partial" "$root/sources" "$root/work" \
  "$root/stamps" "$prefix/include"

log() { echo "windows-deps: $*" >&2; }

# --- Debian sources -------------------------------------------------------
# The private sources file: every "Types: deb" entry of the machine's own
# deb822 sources (or one-line "deb" lines), as deb-src.
apt_sources=$root/apt/sources.list
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; ORS="\n\n" } /(^|\n)Types:([^\n]*[ \t])?deb([ \t\n]|$)/ {
           gsub(/(^|\n)#[^\n]*/, ""); sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
} > "$apt_sources.sources.tmp"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
done > "$apt_sources.tmp"
mkdir -p "$root/apt/parts"
mv "$apt_sources.sources.tmp" "$root/apt/parts/machine.sources"
mv "$apt_sources.tmp" "$apt_sources"
apt_opts=(-o "Dir::Etc::sourcelist=$apt_sources" -o "Dir::Etc::sourceparts=$root/apt/parts"
  -o "Dir::State::Lists=$root/apt/lists" -o "Dir::Cache=$root/apt/cache"
  -o "Dir::State::status=/var/lib/dpkg/status" -o "APT::Get::List-Cleanup=0"
  -o "Debug::NoLocking=1")
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o "APT::Sandbox::User=root")

# One download per source package, kept in sources/NAME/.
fetch_source() {
  local name=$1 dir=$root/sources/$1
  if ls "$dir"/*.dsc >/dev/null 2>&1; then return; fi
  if [ ! -f "$root/apt/lists.stamp" ]; then
    log "reading the deb-src package lists"
    apt-get "${apt_opts[@]}" -qq update
    touch "$root/apt/lists.stamp"
  fi
  log "downloading the Debian source of $name"
  rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
  (cd "$dir.tmp" && apt-get "${apt_opts[@]}" -qq source --download-only "$name")
  mv "$dir.tmp" "$dir"
}

# The version in a source package's .dsc.
source_version() { sed -n 's/^Version: //p' "$root/sources/$1"/*.dsc | head -1; }

# Unpacks a source package (Debian's patches applied) into work/NAME/src.
unpack_source() {
  local name=$1 out=$root/work/$1/src
  rm -rf "$root/work/$1"
  mkdir -p "$root/work/$1"
  dpkg-source --no-check -x "$(ls "$root/sources/$name"/*.dsc | head -1)" "$out" >/dev/null
}

# cmake_build NAME SOURCE_DIR [CMAKE ARGS...]: configure, build, install into
# the prefix, static and Release.
cmake_build() {
  local name=$1 src=$2
  shift 2
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$src" -B "$root/work/$name/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVK_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "${launcher[@]}" "$@" >"$root/work/$name/configure.log" 2>&1 ||
    { tail -40 "$root/work/$name/configure.log" >&2; return 1; }
  cmake --build "$root/work/$name/build" -j "$jobs" >"$root/work/$name/build.log" 2>&1 ||
    { tail -40 "$root/work/$name/build.log" >&2; return 1; }
  cmake --install "$root/work/$name/build" >/dev/null
}

# build_package NAME STAMP_TEXT FUNCTION: runs FUNCTION unless the stamp of
# NAME already holds STAMP_TEXT; the work folder is removed afterwards.
build_package() {
  local name=$1 stamp_text=$2 fn=$3 stamp=$root/stamps/$1
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then return; fi
  log "building $name for Windows"
  local start=$SECONDS
  rm -f "$stamp"
  "$fn"
  rm -rf "$root/work/$name"
  printf '%s' "$stamp_text" > "$stamp"
  log "$name built in $((SECONDS - start)) s"
}

# The toolchain's own version goes into every stamp: a new compiler rebuilds.
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
toolchain_sum=$(sha256sum "$toolchain" | cut -c1-16)

build_yaml_cpp() {
  unpack_source yaml-cpp
  cmake_build yaml-cpp "$root/work/yaml-cpp/src" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF -DYAML_CPP_INSTALL=ON
}
build_libyaml() {
  unpack_source libyaml
  cmake_build libyaml "$root/work/libyaml/src" -DINSTALL_CMAKE_DIR=lib/cmake/yaml
}
# Debian's RE2 source leaves out the generated tables; they are written as
# Debian's own build writes them (REBUILD_TABLES), from unicode-data.
build_re2() {
  unpack_source re2
  local src=$root/work/re2/src
  perl "$src/re2/make_perl_groups.pl" > "$src/re2/perl_groups.cc"
  (cd "$src/re2" && python3 make_unicode_groups.py > unicode_groups.cc &&
    python3 make_unicode_casefold.py > unicode_casefold.cc)
  cmake_build re2 "$root/work/re2/src" -DRE2_BUILD_TESTING=OFF
}
# libcurl with the Windows TLS (Schannel, the system's certificate store),
# HTTP and HTTPS only, no compression or other libraries: what the transport
# uses. No built-in CA bundle or folder: curl's configuration would otherwise
# find this Linux machine's /etc/ssl/certs and compile it in, and Schannel
# would then check servers against a file no Windows has instead of the
# certificate store. The wide Windows API throughout (ENABLE_UNICODE): file
# names given to curl (a CA bundle named by CURL_CA_BUNDLE) are UTF-8, as
# everywhere in the program, and curl then converts them to UTF-16 instead
# of handing them to the ANSI functions.
build_curl() {
  unpack_source curl
  cmake_build curl "$root/work/curl/src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_LIBCURL_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
    -DCURL_DISABLE_INSTALL_DOCS=ON -DPICKY_COMPILER=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_CA_FALLBACK=OFF -DENABLE_UNICODE=ON
}
# The one-file cpp-httplib, its definitions inline.
build_httplib() {
  unpack_source cpp-httplib
  install -m 644 "$root/work/cpp-httplib/src/httplib.h" "$prefix/include/httplib.h"
}
build_gtest() {
  mkdir -p "$root/work/gtest"
  cmake_build gtest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

for name in yaml-cpp libyaml re2 curl cpp-httplib; do
  fetch_source "$name"
done
build_package yaml-cpp "$(source_version yaml-cpp) $compiler_version $toolchain_sum" build_yaml_cpp
build_package libyaml "$(source_version libyaml) $compiler_version $toolchain_sum" build_libyaml
build_package re2 "$(source_version re2) $compiler_version $toolchain_sum" build_re2
build_package curl "$(source_version curl) $compiler_version $toolchain_sum no-ca-bundle unicode" build_curl
build_package cpp-httplib "$(source_version cpp-httplib) header-only" build_httplib
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
build_package gtest "$gtest_version $compiler_version $toolchain_sum" build_gtest

# The header-only JSON library, as Debian installs it.
rm -rf "$prefix/include/nlohmann"
cp -a /usr/include/nlohmann "$prefix/include/nlohmann"

echo "$prefix"
