#!/usr/bin/env bash
# Makes throwaway code-signing certificates for the signing tests, in the build tree only:
# signer.pem and signer.pfx (valid for two days) and expired.pfx (expired long ago), both PKCS#12
# files protected by PASSWORD.
# Usage: make_test_certificate.sh DIR PASSWORD
set -euo pipefail
dir=$1
export SUFIMA_TEST_PASSWORD=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
extensions=(-addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature"
            -addext "extendedKeyUsage=codeSigning")

openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 -subj "/CN=Sufima test signer" \
  "${extensions[@]}" 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.pfx -passout env:SUFIMA_TEST_PASSWORD

# `openssl req` cannot date a certificate in the past; `openssl ca` can, from a small database of its own.
mkdir ca
touch ca/index.txt
cat >ca/ca.cnf <<'EOF'
[ca]
default_ca = expired
[expired]
database = ca/index.txt
new_certs_dir = ca
serial = ca/serial
default_md = sha256
policy = any
x509_extensions = code_signing
[any]
commonName = supplied
[code_signing]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
EOF
openssl req -new -newkey rsa:2048 -nodes -keyout expired.key -out ca/expired.csr -subj "/CN=Sufima expired signer" 2>/dev/null
openssl ca -batch -config ca/ca.cnf -selfsign -keyfile expired.key -in ca/expired.csr -rand_serial \
  -startdate 20200101000000Z -enddate 20200201000000Z -out expired.pem 2>/dev/null
openssl pkcs12 -export -inkey expired.key -in expired.pem -out expired.pfx -passout env:SUFIMA_TEST_PASSWORD
rm -rf ca signer.key expired.key expired.pem
