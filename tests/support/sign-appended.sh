#!/usr/bin/env bash
# sign-appended.sh PAYLOAD SIGNER_BASE OUT: PAYLOAD with a detached CMS signature (SHA-256, by
# SIGNER_BASE.pem / .key) appended in the kernel's module-signature layout.
set -euo pipefail
payload=$1 signer=$2 out=$3
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
openssl cms -sign -binary -noattr -md sha256 -in "$payload" -signer "$signer.pem" -inkey "$signer.key" \
  -outform DER -out "$tmp" 2>/dev/null
len=$(stat -c %s "$tmp")
{ cat "$payload" "$tmp"
  printf '\x00\x00\x02\x00\x00\x00\x00\x00'
  printf "\\x$(printf %02x $((len >> 24 & 255)))\\x$(printf %02x $((len >> 16 & 255)))"
  printf "\\x$(printf %02x $((len >> 8 & 255)))\\x$(printf %02x $((len & 255)))"
  printf '~Module signature appended~\n'
} >"$out.tmp"
chmod 0755 "$out.tmp"
mv "$out.tmp" "$out"
