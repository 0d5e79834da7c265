#!/bin/sh
# Online matches on one room service thread: quorlan-rooms on one core, and for each load
# (concurrent four-seat matches, every seat its own game process playing with the computer
# through quorlan-sim --online) the matches played, any records that disagree, the recorded
# events a second and the service's relay latency (a reliable event's receipt to its write
# to the other members, p50/p99 from /metrics). Ratios are against the smallest load, in the
# same run. Run on demand, never in ctest:
#
#   bench/online/run.sh [build-dir]          # SIZES="10 40" SPEED=20 by default
#   SIZES="10 100" SPEED=2 bench/online/run.sh build/default
#
# Every seat is a whole game process, so the client side, not the service, limits the
# sizes one machine can carry.
set -eu
build=${1:-build/default}
sizes=${SIZES:-10 40}
speed=${SPEED:-20}
for p in "$build/services/rooms/quorlan-rooms" "$build/tools/sim/quorlan-sim" "$build/quorlan"; do
  [ -x "$p" ] || { echo "missing $p; build first" >&2; exit 2; }
done
work=$(mktemp -d)
rooms_pid=
cleanup() {
  [ -n "$rooms_pid" ] && kill "$rooms_pid" 2>/dev/null && wait "$rooms_pid" 2>/dev/null
  rm -rf "$work"
  return 0
}
trap cleanup EXIT INT TERM
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/secret"
pin=
command -v taskset >/dev/null && pin="taskset -c 0"
# A fresh service for each load, so that its latency figures are that load's alone.
start_rooms() {
  $pin "$build/services/rooms/quorlan-rooms" --address 127.0.0.1 --port 0 --threads 1 \
    --dev-plain-ws --ticket-secret-file "$work/secret" >"$work/rooms.log" 2>&1 &
  rooms_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*event=listening .*port=\([0-9]*\).*/\1/p' "$work/rooms.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "quorlan-rooms did not start" >&2; cat "$work/rooms.log" >&2; exit 1; }
}
stop_rooms() {
  kill "$rooms_pid" 2>/dev/null && wait "$rooms_pid" 2>/dev/null || true
  rooms_pid=
}

metric() {
  curl -s "http://127.0.0.1:$port/metrics" | sed -n "s/^$1 //p" | head -1
}

base_rate= base_p99=
printf '%-8s %-22s %-14s %-12s %-12s %s\n' matches "played/failed/desync" "events/s" "relay p50" "relay p99" "ratio (p99, events/s)"
for n in $sizes; do
  start_rooms
  out=$("$build/tools/sim/quorlan-sim" --online --rooms "ws://127.0.0.1:$port/" \
    --ticket-secret-file "$work/secret" --game "$build/quorlan" --dir "$work/sim-$n" \
    --matches "$n" --concurrency "$n" --seats 4 --speed "$speed" --timeout 3600 || true)
  played=$(echo "$out" | sed -n 's/^online matches *\([0-9]*\) played, \([0-9]*\) failed, \([0-9]*\).*/\1\/\2\/\3/p')
  rate=$(echo "$out" | sed -n 's/.*(\([0-9]*\) recorded events\/s.*/\1/p')
  p50=$(metric quorlan_rooms_relay_latency_p50_microseconds)
  p99=$(metric quorlan_rooms_relay_latency_p99_microseconds)
  [ -z "$base_rate" ] && base_rate=$rate && base_p99=$p99
  ratio=$(awk -v a="$p99" -v b="$base_p99" -v r="$rate" -v s="$base_rate" \
    'BEGIN { printf "%.2fx, %.2fx", (b > 0 ? a / b : 0), (s > 0 ? r / s : 0) }')
  stop_rooms
  printf '%-8s %-22s %-14s %-12s %-12s %s\n' "$n" "$played" "$rate" "${p50}us" "${p99}us" "$ratio"
done
