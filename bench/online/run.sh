#!/bin/sh
# Online matches on one room service thread: quorlan-rooms pinned to one core, and for each
# load (concurrent four-seat matches) quorlan-online-load on other cores, every seat a real
# room client in one process, each room playing the game's matches back to back at the
# game's pace (SPEED=1: as people play; SPEED=20 sends twenty game seconds of messages a real
# one). Per load: the latency a player feels (a message's send by one seat to its
# handling on another seat's main thread; p50/p99/max), matches played, desyncs (seats'
# records of a match that disagree), connections lost, messages delivered a second and the
# service's CPU, beside the service's own relay p99 and the machine's wake-up delay (how late
# a thread that naps for a millisecond runs again on the load client's cores: the floor of
# each of a message's hops from thread to thread). Each figure is the median of ROUNDS runs,
# the loads taken in turn (a, b, a, b, ...) on a fresh service each; ratios are against the
# smallest load of the same run.
# Then a ramp: the most matches the service holds with p99 <= 5 ms (doubling, then halving
# the step, up to MAX_MATCHES). The service's connection and room limits are raised for the
# run, so that its one core, not a limit, is what the ramp finds. Run on demand, never in
# ctest:
#
#   bench/online/run.sh [build-dir]     # SIZES="100 1000" ROUNDS=3 SECONDS_EACH=60 SPEED=1
#   SPEED=20 RAMP=0 SIZES="100" ROUNDS=1 bench/online/run.sh build/default
#
# ROOMS_CPU (default 1) is the service's core, LOAD_CPUS (default 2-7) the load client's,
# WORKERS (default 4) its main-thread workers. On a machine busy with other work, NICE=-10
# (as root) lets the service and the load client run as soon as a message wakes them, so
# that the figures show them rather than the other work's time slices. Whole game
# processes against the service (the consistency check) are quorlan-sim --online.
set -eu
build=${1:-build/default}
sizes=${SIZES:-100 1000}
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-60}
warmup=${WARMUP:-15}
speed=${SPEED:-1}
max_matches=${MAX_MATCHES:-4000}
workers=${WORKERS:-4}
ramp=${RAMP:-1}
target_us=${TARGET_P99_US:-5000}
rooms_cpu=${ROOMS_CPU:-1}
load_cpus=${LOAD_CPUS:-2-7}
nice_level=${NICE:-0}
rooms_bin="$build/services/rooms/quorlan-rooms"
load_bin="$build/bench/online/quorlan-online-load"
for p in "$rooms_bin" "$load_bin"; do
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
printf 'max_connections = %s\nmax_rooms = %s\n' $((max_matches * 4 + 1000)) \
  $((max_matches * 2)) >"$work/rooms.toml"
# Every seat holds a connection, in the service and in the load client alike.
files=$((max_matches * 4 + 2000))
[ "$(ulimit -n)" -lt "$files" ] && { ulimit -n "$files" 2>/dev/null || true; }
pin_rooms= pin_load=
if command -v taskset >/dev/null; then
  pin_rooms="taskset -c $rooms_cpu"
  pin_load="taskset -c $load_cpus"
fi
if [ "$nice_level" != 0 ]; then
  pin_rooms="nice -n $nice_level $pin_rooms"
  pin_load="nice -n $nice_level $pin_load"
fi

start_rooms() {
  : >"$work/rooms.log"
  $pin_rooms "$rooms_bin" --config "$work/rooms.toml" --address 127.0.0.1 --port 0 \
    --threads 1 --dev-plain-ws \
    --ticket-secret-file "$work/secret" >"$work/rooms.log" 2>&1 &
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

# One run at $1 matches; appends its key=value line, with the service's own relay p99 (a
# reliable event's receipt to its write to the others, over the service's life), to
# $work/runs-$1.
run_once() {
  start_rooms
  line=$($pin_load "$load_bin" --rooms "ws://127.0.0.1:$port/" --ticket-secret-file \
    "$work/secret" --matches "$1" --seconds "$seconds" --warmup "$warmup" --speed "$speed" \
    --workers "$workers" --server-pid "$rooms_pid" 2>>"$work/load.err" | tail -1 || true)
  relay=$(curl -s "http://127.0.0.1:$port/metrics" |
    sed -n 's/^quorlan_rooms_relay_latency_p99_microseconds \([0-9]*\).*/\1/p' | head -1)
  echo "$line relay_p99_us=${relay:-0}" >>"$work/runs-$1"
  stop_rooms
}

# The median over the runs at $1 matches of figure $2.
median() {
  sed -n "s/.* $2=\([0-9.]*\).*/\1/p" "$work/runs-$1" |
    sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print 0 }'
}
# The sum over the runs at $1 matches of figure $2.
total() {
  sed -n "s/.* $2=\([0-9]*\).*/\1/p" "$work/runs-$1" | awk '{ s += $1 } END { print s + 0 }'
}

echo "quorlan-rooms on core $rooms_cpu, load on $load_cpus ($workers workers), nice" \
  "$nice_level, speed $speed, ${seconds}s runs (first ${warmup}s not measured), median of $rounds; $(uptime | sed 's/.*load/load/')"
for r in $(seq "$rounds"); do
  for n in $sizes; do run_once "$n"; done
done

base=$(echo "$sizes" | tr ' ' '\n' | sort -n | head -1)
base_p99=$(median "$base" p99_us)
base_rate=$(median "$base" delivered_per_s)
printf '%-8s %-7s %-8s %-5s %-12s %-9s %-9s %-9s %-10s %-10s %-10s %s\n' matches played desyncs \
  lost "delivered/s" p50 p99 max "rooms CPU" "relay p99" "wake p99" "ratio p99, delivered/s"
for n in $sizes; do
  p99=$(median "$n" p99_us)
  rate=$(median "$n" delivered_per_s)
  printf '%-8s %-7s %-8s %-5s %-12s %-9s %-9s %-9s %-10s %-10s %-10s %s\n' "$n" \
    "$(total "$n" played)" "$(total "$n" desyncs)" "$(total "$n" lost)" "$rate" \
    "$(median "$n" p50_us)us" "${p99}us" "$(median "$n" max_us)us" "$(median "$n" server_cpu_pct)%" \
    "$(median "$n" relay_p99_us)us" "$(median "$n" wake_p99_us)us" \
    "$(awk -v a="$p99" -v b="$base_p99" -v r="$rate" -v s="$base_rate" \
      'BEGIN { printf "%.2fx, %.2fx", (b > 0 ? a / b : 0), (s > 0 ? r / s : 0) }')"
done

[ "$ramp" = 1 ] || exit 0
# The ramp: one run a step, from the smallest load up.
ok=0 bad= n=$base step=$base
while :; do
  rm -f "$work/runs-$n"
  run_once "$n"
  p99=$(median "$n" p99_us)
  lost=$(total "$n" lost)
  echo "ramp: $n matches p99 ${p99}us lost $lost wake p99 $(median "$n" wake_p99_us)us"
  if [ "$p99" -gt 0 ] && [ "$p99" -le "$target_us" ] && [ "$lost" -eq 0 ]; then
    ok=$n
    [ -z "$bad" ] && step=$n
  else
    bad=$n
  fi
  [ -n "$bad" ] && step=$((step / 2))
  [ "$step" -lt $((base / 4 + 1)) ] && break
  n=$((ok + step))
  [ "$n" -gt "$max_matches" ] && { echo "ramp: stopped at MAX_MATCHES=$max_matches"; break; }
done
echo "most matches with p99 <= ${target_us}us: $ok"
