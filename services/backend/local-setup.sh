#!/usr/bin/env bash
# Prepares the files a local backend (and room server) need, once, under the player's data
# folder: a private certificate authority, a certificate for localhost and 127.0.0.1 signed
# by it, the room-ticket secret the two servers share, and the backend's config file.
# Later runs find the files and change nothing. Prints the folder it used.
#
# Data folder, as the game chooses it: $QUORLAN_DATA_DIR, else $XDG_DATA_HOME/quorlan (when
# absolute), else ~/.local/share/quorlan. The files go to <data folder>/local-servers/.
# QUORLAN_BACKEND_PORT sets the backend's port in a new backend.toml (default 8443).
set -euo pipefail
if [ -n "${QUORLAN_DATA_DIR:-}" ]; then
  data="$QUORLAN_DATA_DIR"
elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  data="$XDG_DATA_HOME/quorlan"
else
  data="$HOME/.local/share/quorlan"
fi
dir="$data/local-servers"
mkdir -p "$dir"
chmod 700 "$dir"
umask 077

if [ ! -s "$dir/ca.pem" ] || [ ! -s "$dir/ca.key" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 3650 -subj "/CN=Quorlan local CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    >/dev/null 2>&1
  rm -f "$dir/localhost.pem"
fi
if [ ! -s "$dir/localhost.pem" ] || [ ! -s "$dir/localhost.key" ]; then
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    >"$dir/localhost.ext"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/localhost.key" -out "$dir/localhost.csr" -subj "/CN=localhost" >/dev/null 2>&1
  openssl x509 -req -in "$dir/localhost.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -out "$dir/localhost.pem" -days 825 -extfile "$dir/localhost.ext" \
    >/dev/null 2>&1
  rm -f "$dir/localhost.csr"
fi
# The CA certificate is public; the game reads it to trust the local servers.
chmod 644 "$dir/ca.pem"
if [ ! -s "$dir/room_ticket_secret" ]; then
  openssl rand -hex 32 >"$dir/room_ticket_secret"
fi
if [ ! -s "$dir/backend.toml" ]; then
  cat >"$dir/backend.toml" <<TOML
# Local backend for play on this machine; see services/backend/README.md for every key.
listen_address = "127.0.0.1"
port = ${QUORLAN_BACKEND_PORT:-8443}
threads = 2
tls_certificate = "localhost.pem"
tls_private_key = "localhost.key"
database = "backend.sqlite3"
room_ticket_secret = "$(cat "$dir/room_ticket_secret")"

[versions]
"com.quorlan.ludo" = "0.1.0"
TOML
fi
echo "$dir"
