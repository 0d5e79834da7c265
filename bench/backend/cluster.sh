#!/usr/bin/env bash
# The backend as several workers: scripts/cluster-local.sh with one worker and then with
# three, the same HAProxy (TLS) and PostgreSQL in front and behind, loaded through the
# balancer by wrk (4 threads, 64 connections; BENCH_WRK_THREADS and BENCH_WRK_CONNECTIONS
# change them): GetUserData, and SetUserData writing a new
# value each time over 64 users. Prints requests/s, p99, the ratio of three workers to one,
# and the CPU cores the workers, HAProxy and PostgreSQL used over each run.
#   bench/backend/cluster.sh <quorlan-backend> [seconds per run]
set -euo pipefail
backend="$(realpath "${1:?usage: cluster.sh <quorlan-backend> [seconds]}")"
seconds="${2:-5}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
command -v wrk >/dev/null || { echo "missing wrk (install with: scripts/install-deps.sh scripts/deps-bench.txt)" >&2; exit 1; }
clk_tck="$(getconf CLK_TCK)"
work="$(mktemp -d)"
chmod 711 "$work"
cluster_pid=""
cleanup() {
  [ -n "$cluster_pid" ] && kill "$cluster_pid" 2>/dev/null && wait "$cluster_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
write_lua

# run <label> <url> [wrk args] -> prints a row, sets rps
run() {
  local label="$1" url="$2"
  shift 2
  local pids t0 t1 c0 c1 out p99
  pids=($(echo "${WORKER_PIDS//,/ }") $(pgrep -x haproxy -P "$cluster_pid" || true) "$postmaster" $(pgrep -P "$postmaster"))
  c0="$(cpu_ticks "${pids[@]}")"
  t0="$(date +%s.%N)"
  out="$(wrk -t"${BENCH_WRK_THREADS:-4}" -c"${BENCH_WRK_CONNECTIONS:-64}" -d"${seconds}s" --latency "$@" "$url")"
  t1="$(date +%s.%N)"
  c1="$(cpu_ticks "${pids[@]}")"
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" >&2; echo "non-2xx replies" >&2; exit 1; fi
  rps="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
  p99="$(echo "$out" | awk '$1=="99%" {print $2}')"
  printf '%-40s %10.0f %10s %8.2f\n' "$label" "$rps" "$p99" \
    "$(echo "$c0 $c1 $t0 $t1 $clk_tck" | awk '{print ($2 - $1) / $5 / ($4 - $3)}')"
}

declare -A figures
printf '%-40s %10s %10s %8s\n' "run (through HAProxy, TLS)" "req/s" "p99" "cores"
for workers in 1 3; do
  state="$work/state$workers"
  "$here/scripts/cluster-local.sh" --backend "$backend" --state "$state" --workers "$workers" \
    >"$work/cluster$workers.log" 2>&1 &
  cluster_pid=$!
  for _ in $(seq 1 600); do
    grep -q "cluster ready:\|cluster-local:" "$work/cluster$workers.log" && break
    sleep 0.1
  done
  grep -q "cluster ready:" "$work/cluster$workers.log" || { cat "$work/cluster$workers.log" >&2; exit 1; }
  # shellcheck disable=SC1091
  source "$state/cluster.env"
  postmaster="$(head -1 "$state/pg/data/postmaster.pid")"
  : >"$work/users.txt"
  for _ in $(seq 1 64); do
    curl -s --cacert "$CA" "$BALANCER/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0" |
      python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["user_id"], r["game_id"], r["auth_token"])' \
        >>"$work/users.txt"
  done
  read -r id _ <"$work/users.txt"
  # wrk checks no certificate; the balancer's is the local CA's.
  run "$workers worker(s) GetUserData" "$BALANCER/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=$id"
  figures[get$workers]="$rps"
  BENCH_USERS="$work/users.txt" run "$workers worker(s) SetUserData (64 users)" "$BALANCER/games_db/SetUserData.php" -s "$work/writes.lua"
  figures[set$workers]="$rps"
  kill "$cluster_pid"
  wait "$cluster_pid" || true
  cluster_pid=""
done
echo "three workers / one: GetUserData $(echo "${figures[get3]} ${figures[get1]}" | awk '{printf "%.2f", $1/$2}')x," \
  "SetUserData $(echo "${figures[set3]} ${figures[set1]}" | awk '{printf "%.2f", $1/$2}')x"
