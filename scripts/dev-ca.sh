#!/usr/bin/env bash
# Creates, once, a private certificate authority and a certificate for localhost and
# 127.0.0.1 under a folder, for running the backend and the room service on loopback.
# The game is then pointed at ca.pem; nothing is added to the system's trust store.
#   scripts/dev-ca.sh <folder>
set -euo pipefail
dir="${1:?usage: dev-ca.sh <folder>}"
mkdir -p "$dir"
chmod 700 "$dir"
cd "$dir"
if [ -s ca.pem ] && [ -s localhost.pem ] && [ -s localhost-key.pem ]; then
  exit 0
fi
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Quorlan local CA" \
  -keyout ca-key.pem -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout localhost-key.pem -out localhost.csr 2>/dev/null
cat > localhost.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial \
  -days 825 -out localhost.pem -extfile localhost.ext 2>/dev/null
rm -f localhost.csr localhost.ext ca.srl
chmod 644 ca.pem localhost.pem
echo "created a local certificate authority in $dir"
