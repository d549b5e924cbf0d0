#!/bin/sh
# Regenerates the stand-in panel's test certificates (committed; run only to replace them):
#   pinned.pem / pinned.key     self-signed for localhost and 127.0.0.1, valid until 2046
#   unpinned.pem / unpinned.key another self-signed one for the same names (a certificate nobody pinned)
#   expired.pem / expired.key   self-signed, valid only in 2020
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/ext.cnf" <<'CNF'
[ca]
default_ca = stand_in
[stand_in]
database = db.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = leaf
unique_subject = no
[any]
commonName = supplied
[leaf]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
CNF
make_cert() { # name start end
    : > "$work/db.txt"
    echo 1000 > "$work/serial.txt"
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "/CN=localhost" -out "$work/$1.csr" 2>/dev/null
    (cd "$work" && openssl ca -batch -config ext.cnf -selfsign -keyfile "$OLDPWD/$1.key" -in "$1.csr" \
        -startdate "$2" -enddate "$3" -notext -out "$OLDPWD/$1.pem" 2>/dev/null)
}
make_cert pinned 20260101000000Z 20460101000000Z
make_cert unpinned 20260101000000Z 20460101000000Z
make_cert expired 20200101000000Z 20201231000000Z
