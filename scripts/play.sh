#!/usr/bin/env bash
# Plays the game on this machine with its own services: starts quorlan-backend and
# quorlan-rooms on loopback (certificate, shared secret and configs created on the first run
# under the data folder's local-servers/), then the game configured to use them. The
# services stop when the game ends. Services already answering on their ports are reused,
# so two game windows can share them: run `scripts/play.sh` twice. Each window is its own
# player: the first one open uses the data folder itself, every further one a folder of its
# own under <data folder>/more-players/N/ (kept between runs), since one player logged in
# twice would sign the other window out.
#   scripts/play.sh [build folder] [game options...]
# QUORLAN_BACKEND_PORT and QUORLAN_ROOMS_PORT choose other ports than 8443 and 9443 (written
# into the configs of a data folder on its first run, so give a fresh QUORLAN_DATA_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/default}"
shift || true
build="$(cd "$build" && pwd)"

backend_port="${QUORLAN_BACKEND_PORT:-8443}"
rooms_port="${QUORLAN_ROOMS_PORT:-9443}"
dir="$(QUORLAN_BACKEND_PORT="$backend_port" "$root/services/backend/local-setup.sh")"

if [ ! -s "$dir/rooms.toml" ]; then
  cat >"$dir/rooms.toml" <<TOML
# Local room service for play on this machine; see services/rooms/README.md for every key.
address = "127.0.0.1"
port = $rooms_port
cert_file = "$dir/localhost.pem"
key_file = "$dir/localhost.key"
TOML
fi
if [ ! -s "$dir/quorlan.toml" ]; then
  cat >"$dir/quorlan.toml" <<TOML
# The game's settings for play against the local services.
[backend]
host_address = "https://127.0.0.1:$backend_port/games_db/"
version_address = "https://127.0.0.1:$backend_port/get_version.php?package="

[tls]
ca_bundle = "ca.pem"

[rooms]
address = "wss://127.0.0.1:$rooms_port/"

[ads]
address = "https://127.0.0.1:$backend_port/ads/v1/"
TOML
fi

answers() { curl -fsS --max-time 1 --cacert "$dir/ca.pem" "$1" >/dev/null 2>&1; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if ! answers "https://127.0.0.1:$backend_port/healthz"; then
  "$build/services/backend/quorlan-backend" --config "$dir/backend.toml" \
    --ads-folder "$build/assets/ads" >>"$dir/backend.log" 2>&1 &
  pids+=($!)
fi
if ! answers "https://127.0.0.1:$rooms_port/healthz"; then
  QUORLAN_ROOMS_TICKET_SECRET="$(cat "$dir/room_ticket_secret")" \
    "$build/services/rooms/quorlan-rooms" --config "$dir/rooms.toml" \
    >>"$dir/rooms.log" 2>&1 &
  pids+=($!)
fi
for _ in $(seq 50); do
  answers "https://127.0.0.1:$backend_port/healthz" &&
    answers "https://127.0.0.1:$rooms_port/healthz" && break
  sleep 0.1
done
answers "https://127.0.0.1:$backend_port/healthz" ||
  echo "warning: the local backend did not start; see $dir/backend.log" >&2
answers "https://127.0.0.1:$rooms_port/healthz" ||
  echo "warning: the local room service did not start; see $dir/rooms.log" >&2

# The first free player folder: the data folder itself, then more-players/2, 3, ... Each
# window holds a lock on its folder while it runs.
data="$(dirname "$dir")"
player="$data"
for n in $(seq 1 16); do
  [ "$n" -gt 1 ] && player="$data/more-players/$n"
  mkdir -p "$player"
  exec 9>>"$player/.window.lock"
  flock -n 9 && break
  exec 9>&-
  [ "$n" -eq 16 ] && { echo "error: 16 game windows are open already" >&2; exit 1; }
done
[ "$player" = "$data" ] || echo "another window is open: this one plays as a second player ($player)" >&2

QUORLAN_DATA_DIR="$player" "$build/quorlan" --config "$dir/quorlan.toml" "$@"
