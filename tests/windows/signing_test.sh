#!/usr/bin/env bash
# tests/windows/signing_test.sh BUILD_DIR VERSION STRIP
#
# Signing the Windows packages (scripts/windows-package.sh, which signs
# through scripts/sign-windows.sh), with a throwaway self-signed certificate:
# - without a certificate nothing is signed, and one line of the output
#   says so;
# - with one, velkarion.exe in the zip, in the MSI and the MSI itself carry
#   a signature that verifies against that certificate and no other,
#   time-stamped by the server VK_SIGN_TIMESTAMP_URL names (a local one,
#   tests/windows/timestamp_server.py), and the password appears nowhere in
#   the output;
# - a wrong password fails the packaging and says so, still without
#   printing the password.
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: tests/windows/signing_test.sh BUILD_DIR VERSION STRIP" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
version=$2
strip=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
server=
trap '[[ -z $server ]] || kill "$server"; rm -rf "$work"' EXIT
unset VK_SIGN_PKCS12 VK_SIGN_PASSWORD VK_SIGN_TIMESTAMP_URL
# The time-stamping server is on this machine.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

password='pa$$ wörd "quoted" & more'
certificate() {  # NAME: NAME.pem (the certificate) and NAME.p12 (with its key)
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velkarion $1" \
    -addext extendedKeyUsage=codeSigning -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$work/$1.key" -in "$work/$1.pem" -out "$work/$1.p12" -passout "pass:$password"
}
certificate signer
certificate stranger

# The time-stamping server: its certificate (for time stamps only, as such a
# certificate must be) and openssl's settings for its answers.
mkdir "$work/tsa"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velkarion time stamps" \
  -addext extendedKeyUsage=critical,timeStamping -keyout "$work/tsa/tsa.key" -out "$work/tsa/tsa.pem" 2>/dev/null
echo 01 >"$work/tsa/serial"
printf '%s\n' '[ tsa ]' 'default_tsa = tsa_config' '[ tsa_config ]' 'serial = ./serial' 'crypto_device = builtin' \
  'signer_digest = sha256' 'default_policy = 1.2.3.4.1' 'digests = sha256, sha1' 'accuracy = secs:1' \
  'ordering = no' 'tsa_name = no' 'ess_cert_id_chain = no' 'ess_cert_id_alg = sha256' >"$work/tsa/tsa.cnf"
"$source_dir/tests/windows/timestamp_server.py" "$work/tsa" >"$work/tsa/port" &
server=$!
for _ in $(seq 100); do [[ -s $work/tsa/port ]] && break; sleep 0.1; done
timestamp_url=http://127.0.0.1:$(head -1 "$work/tsa/port")

# Makes the packages into DIR; the output goes to DIR.log.
package() {
  local dir=$1
  mkdir -p "$dir"
  "$source_dir/scripts/windows-package.sh" "$dir" "$version" "$build/velkarion.exe" \
    "$build/completions/velkarion.ps1" "$strip" >"$dir.log" 2>&1
}
# The three signed files of packages made into DIR, unpacked into DIR/check.
unpack() {
  local dir=$1
  mkdir -p "$dir/check/zip" "$dir/check/msi"
  (cd "$dir/check/zip" && cmake -E tar xf "$dir/velkarion-$version-windows-x86_64.zip")
  msiextract -C "$dir/check/msi" "$dir/velkarion-$version-x64.msi" >/dev/null
  zip_exe=$(find "$dir/check/zip" -name velkarion.exe)
  msi_exe=$(find "$dir/check/msi" -name velkarion.exe)
  [[ -n $zip_exe && -n $msi_exe ]] || fail "velkarion.exe not found in the packages of $dir"
}
verifies() {  # FILE CERTIFICATE.pem
  osslsigncode verify -in "$1" -CAfile "$2" -TSA-CAfile "$work/tsa/tsa.pem" >"$work/verify.log" 2>&1
}

echo "== without a certificate"
package "$work/plain" || fail "packaging without a certificate failed: $(cat "$work/plain.log")"
[[ $(grep -ci sign "$work/plain.log") == 1 ]] || fail "not one line about signing: $(cat "$work/plain.log")"
grep -qi "not signed" "$work/plain.log" || fail "the output does not say that nothing is signed"
unpack "$work/plain"
for file in "$zip_exe" "$msi_exe" "$work/plain/velkarion-$version-x64.msi"; do
  if verifies "$file" "$work/signer.pem"; then fail "$file is signed"; fi
done

echo "== with a certificate"
VK_SIGN_PKCS12=$work/signer.p12 VK_SIGN_PASSWORD=$password VK_SIGN_TIMESTAMP_URL=$timestamp_url \
  package "$work/signed" ||
  fail "packaging with a certificate failed: $(cat "$work/signed.log")"
grep -qF "$password" "$work/signed.log" && fail "the password is in the output"
unpack "$work/signed"
for file in "$zip_exe" "$msi_exe" "$work/signed/velkarion-$version-x64.msi"; do
  verifies "$file" "$work/signer.pem" || fail "$file does not verify: $(cat "$work/verify.log")"
  grep -q "velkarion signer" "$work/verify.log" || fail "$file is not signed by the test's certificate"
  grep -q "Timestamp Server Signature verification: ok" "$work/verify.log" && grep -q "velkarion time stamps" "$work/verify.log" ||
    fail "$file is not time-stamped by the test's server: $(cat "$work/verify.log")"
  if verifies "$file" "$work/stranger.pem"; then fail "$file verifies against another certificate"; fi
done

echo "== a wrong password"
if VK_SIGN_PKCS12=$work/signer.p12 VK_SIGN_PASSWORD="not $password" package "$work/wrong"; then
  fail "packaging with a wrong password succeeded"
fi
grep -q "could not sign" "$work/wrong.log" || fail "a wrong password is not reported: $(cat "$work/wrong.log")"
grep -qF "$password" "$work/wrong.log" && fail "the password is in the output"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "the packages are signed exactly when a certificate is given"
