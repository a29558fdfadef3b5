#!/usr/bin/env bash
# Signs Windows files (the program, the installer) with Authenticode, in
# place, with osslsigncode:
#
#   scripts/sign-windows.sh FILE...
#
# The certificate comes from the environment:
#   VK_SIGN_PKCS12          a PKCS#12 file (.pfx, .p12) with the certificate,
#                           its chain and the private key
#   VK_SIGN_PASSWORD        that file's password (empty when it has none)
#   VK_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamping server (optional); a
#                           time-stamped signature stays valid after the
#                           certificate expires
# The password is handed to osslsigncode through a pipe, never on a command
# line, and is never printed.
#
# scripts/sign-windows.sh --status prints one line: what the build signs
# with, or that it signs nothing (VK_SIGN_PKCS12 unset).
set -euo pipefail
pkcs12=${VK_SIGN_PKCS12:-}
timestamp=${VK_SIGN_TIMESTAMP_URL:-}
if [[ ${1:-} == --status ]]; then
  if [[ -z $pkcs12 ]]; then
    echo "Windows files not signed: VK_SIGN_PKCS12 names no certificate (scripts/sign-windows.sh)"
  else
    echo "Signing the Windows files with $pkcs12${timestamp:+, time-stamped by $timestamp}"
  fi
  exit 0
fi
if [[ $# -eq 0 ]]; then
  echo "usage: scripts/sign-windows.sh FILE... | --status" >&2
  exit 2
fi
if [[ -z $pkcs12 ]]; then
  echo "sign-windows: VK_SIGN_PKCS12 names no certificate" >&2
  exit 2
fi
[[ -r $pkcs12 ]] || { echo "sign-windows: cannot read $pkcs12" >&2; exit 1; }
command -v osslsigncode >/dev/null || {
  echo "sign-windows: osslsigncode is missing (scripts/install-deps.sh --windows)" >&2
  exit 1
}

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  args=(sign -pkcs12 "$pkcs12" -h sha256 -n velkarion -in "$file" -out "$signed")
  # osslsigncode cannot read an empty password from a file.
  [[ -n ${VK_SIGN_PASSWORD:-} ]] && args+=(-readpass /dev/stdin)
  [[ -n $timestamp ]] && args+=(-ts "$timestamp")
  if ! printf '%s' "${VK_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "sign-windows: could not sign $file" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
  echo "signed $file"
done
