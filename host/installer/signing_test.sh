#!/usr/bin/env bash
# Signing a release with a certificate of its own: a throwaway CA and a
# code-signing certificate (chain file) made with openssl; the release signs
# the binaries that are ours and then the MSI; every signed file verifies
# against the CA, the parts of a drop stay unsigned, and a file changed after
# signing fails verification. The key is encrypted; its passphrase, bytes
# that are not UTF-8, is given in the environment and never shows in the
# release's output, nor in the environment of any program the release runs
# (each of them is started through a stand-in on PATH that records its
# environment).
#   signing_test.sh SOURCE_DIR BUNDLE VERSION EPOCH WORK_DIR OWN_BINARY...
set -uo pipefail
if [ $# -lt 6 ]; then
  echo "usage: $0 SOURCE_DIR BUNDLE VERSION EPOCH WORK_DIR OWN_BINARY..." >&2
  exit 2
fi
src=$1 bundle=$(cd "$2" && pwd) version=$3 epoch=$4 work=$5
shift 5
own=("$@")

fail() {
  echo "signing_test: FAIL: $*" >&2
  exit 1
}
quiet() { "$@" >"$work/last.txt" 2>&1; }

rm -rf "$work"
mkdir -p "$work/pki"
cd "$work/pki" || exit 1
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout ca.key -out ca.pem \
  -subj "/CN=Velmo Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" || fail "openssl: $(cat "$work/last.txt")"
# The publisher's key encrypted at rest, as a real one should be; its
# passphrase holds bytes that are not UTF-8.
passphrase=$'velmo-test-\xff\xfe-'$RANDOM$RANDOM
quiet openssl req -newkey rsa:2048 -passout "pass:$passphrase" -keyout signing.key \
  -out signing.csr -subj "/CN=Velmo Test Publisher" || fail "openssl: $(cat "$work/last.txt")"
grep -q ENCRYPTED signing.key || fail "the test key is not encrypted"
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" >signing.ext
quiet openssl x509 -req -in signing.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days 30 -extfile signing.ext -out signing.pem || fail "openssl: $(cat "$work/last.txt")"
cat signing.pem ca.pem >chain.pem
cd "$work" || exit 1

# Each program the release runs, started through a stand-in that records its
# environment and then runs the program.
tools=(osslsigncode wrestool wixl msibuild faketime)
mkdir "$work/stand-ins" "$work/environments"
for tool in "${tools[@]}"; do
  real=$(command -v "$tool") || fail "no $tool on PATH"
  printf '#!/bin/sh\nenv >"%s/%s.$$"\nexec "%s" "$@"\n' \
    "$work/environments" "$tool" "$real" >"$work/stand-ins/$tool"
  chmod +x "$work/stand-ins/$tool"
done

PATH=$work/stand-ins:$PATH VELMO_SIGN_CERT=$work/pki/chain.pem \
  VELMO_SIGN_KEY=$work/pki/signing.key VELMO_SIGN_KEY_PASSWORD=$passphrase \
  python3 "$src/host/installer/make_release.py" --bundle "$bundle" \
  --version "$version" --epoch "$epoch" --output "$work/release" --own "${own[@]}" \
  >"$work/release.txt" 2>&1 || fail "make_release: $(cat "$work/release.txt")"
grep -q 'signed$' "$work/release.txt" || fail "the release does not say it is signed: $(cat "$work/release.txt")"
LC_ALL=C grep -qF -- "$passphrase" "$work/release.txt" && fail "the release printed the key's passphrase"
for tool in "${tools[@]}"; do
  compgen -G "$work/environments/$tool.*" >/dev/null || fail "the release ran no $tool"
done
leaked=$(LC_ALL=C grep -lF -- "$passphrase" "$work"/environments/*)
[ -z "$leaked" ] || fail "the key's passphrase is in the environment of: $(basename -a $leaked | sed 's/\..*//' | sort -u | tr '\n' ' ')"
echo "signing_test: ${#tools[@]} programs the release runs, none with the passphrase in its environment"
msi=$work/release/velmo-$version-x64.msi

verify() { osslsigncode verify -CAfile "$work/pki/ca.pem" -in "$1" >"$work/verify.txt" 2>&1; }

verify "$msi" || fail "the MSI does not verify: $(cat "$work/verify.txt")"
mkdir "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null 2>&1) || fail "msiextract failed"
installed=$(find "$work/extracted" -type f -name velmo.exe -printf '%h\n')
[ -n "$installed" ] || fail "no velmo.exe in the MSI"
for name in "${own[@]}"; do
  verify "$installed/$name" || fail "$name in the MSI does not verify: $(cat "$work/verify.txt")"
done
# Every other binary came as given.
for file in "$installed"/*.dll; do
  name=$(basename "$file")
  [[ " ${own[*]} " == *" $name "* ]] && continue
  cmp -s "$file" "$bundle/$name" || fail "$name, not ours, was changed"
done
echo "signing_test: the MSI and ${#own[@]} binaries of ours verify against the test CA"

# A change after signing breaks the signature.
cp "$installed/velmo.exe" "$work/changed.exe"
size=$(stat -c %s "$work/changed.exe")
printf '\x5a' | dd of="$work/changed.exe" bs=1 seek=$((size / 2)) conv=notrunc status=none
cmp -s "$work/changed.exe" "$installed/velmo.exe" && fail "the byte was not changed"
verify "$work/changed.exe" && fail "velmo.exe changed after signing still verifies"
cp "$msi" "$work/changed.msi"
size=$(stat -c %s "$work/changed.msi")
printf '\x5a' | dd of="$work/changed.msi" bs=1 seek=$((size / 2)) conv=notrunc status=none
verify "$work/changed.msi" && fail "the MSI changed after signing still verifies"
echo "signing_test: a changed velmo.exe and a changed MSI fail verification"
echo "signing_test: ok"
