#!/usr/bin/env bash
# Code-signing fixtures, made at test time with public tools (openssl, osslsigncode):
# a test CA with a code-signing leaf; another CA whose leaf has the same subject; a TLS-only
# leaf; a time-stamping authority; PE32/PE32+ images (kv-make-pe) signed in several ways; ELF
# payloads with an appended signature in the kernel's module-signature layout.
#   make-signing-fixtures.sh OUT_DIR KV_MAKE_PE
set -euo pipefail
out=$1
make_pe=$2
mkdir -p "$out"
cd "$out"
q() { "$@" >/dev/null 2>&1; }

ca() {  # name subject
  q openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
leaf() {  # name ca subject extensions...
  local name=$1 issuer=$2 subject=$3; shift 3
  printf '%s\n' "basicConstraints=CA:FALSE" "$@" >"$name.ext"
  q openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject"
  q openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial -out "$name.pem" \
    -days 3650 -extfile "$name.ext"
  rm -f "$name.csr" "$name.ext"
}

ca ca "/CN=Kestrovane Test Code Signing CA"
ca otherca "/CN=Kestrovane Test Code Signing CA"
leaf signer ca "/CN=Kestrovane Software Test" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning"
leaf impostor otherca "/CN=Kestrovane Software Test" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning"
leaf tlsonly ca "/CN=Kestrovane Software Test" "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth"
leaf nodigsig ca "/CN=Kestrovane Software Test" "keyUsage=critical,keyEncipherment" "extendedKeyUsage=codeSigning"
leaf tsa ca "/CN=Kestrovane Test TSA" "keyUsage=critical,digitalSignature" "extendedKeyUsage=critical,timeStamping"

"$make_pe" unsigned32.exe
"$make_pe" unsigned64.exe --pe32plus

sign() {  # in out cert key hash [more osslsigncode args]
  local in=$1 outfile=$2 cert=$3 key=$4 hash=$5; shift 5
  q osslsigncode sign -certs "$cert.pem" -key "$key.key" -h "$hash" -in "$in" -out "$outfile" "$@"
}
sign unsigned32.exe good32.exe signer signer sha256
sign unsigned64.exe good64.exe signer signer sha256
sign unsigned32.exe impostor32.exe impostor impostor sha256
sign unsigned32.exe tlsonly32.exe tlsonly tlsonly sha256
sign unsigned32.exe nodigsig32.exe nodigsig nodigsig sha256
sign unsigned32.exe sha1-32.exe signer signer sha1

# An RFC 3161 time-stamping authority on loopback for the time-stamped signatures.
cat >tsa.cnf <<'CNF'
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = ./tsaserial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
echo 01 >tsaserial
cat >tsa.py <<'PY'
import http.server, subprocess, sys, tempfile
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.NamedTemporaryFile(suffix=".tsq") as q:
            q.write(query); q.flush()
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", q.name,
                                    "-inkey", "tsa.key", "-signer", "tsa.pem", "-chain", "ca.pem"],
                                   capture_output=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 tsa.py >tsa.port &
tsa_pid=$!
trap 'kill $tsa_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s tsa.port ] && break; sleep 0.05; done
tsa_url="http://127.0.0.1:$(cat tsa.port)"
sign unsigned32.exe stamped32.exe signer signer sha256 -ts "$tsa_url"
sign unsigned64.exe stamped64.exe signer signer sha256 -ts "$tsa_url"
kill $tsa_pid 2>/dev/null || true
rm -f tsa.py tsa.port tsaserial tsa.cnf

# ELF payloads: a small program of the system with a detached CMS signature appended in the
# kernel's module-signature layout (12-byte trailer, then the magic).
append_sig() {  # payload signer out
  q openssl cms -sign -binary -noattr -md sha256 -in "$1" -signer "$2.pem" -inkey "$2.key" -outform DER \
    -out "$3.p7"
  local len
  len=$(stat -c %s "$3.p7")
  { cat "$1" "$3.p7"
    printf '\x00\x00\x02\x00\x00\x00\x00\x00'
    printf "\\x$(printf %02x $((len >> 24 & 255)))\\x$(printf %02x $((len >> 16 & 255)))"
    printf "\\x$(printf %02x $((len >> 8 & 255)))\\x$(printf %02x $((len & 255)))"
    printf '~Module signature appended~\n'
  } >"$3"
  rm -f "$3.p7"
}
cp /bin/true payload.elf
append_sig payload.elf signer good.elf
append_sig payload.elf tlsonly tlsonly.elf
append_sig payload.elf impostor impostor.elf
