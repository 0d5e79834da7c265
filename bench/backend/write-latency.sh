#!/usr/bin/env bash
# Where a single-row write's time goes, with PostgreSQL: open-loop writes of new values to
# one user's row at a fixed rate (quorlan-backend-load, latency from each request's planned
# send time), beside the backend's own account of its group commit (per write: the wait for
# its group to start, and that group's commit, logged at stop) and the durations of the
# cluster's WAL flushes (fdatasync, timed in the kernel by `perf trace`).
#   bench/backend/write-latency.sh <quorlan-backend> <quorlan-backend-load> [rate] [seconds] [store threads]
set -euo pipefail
backend="$(realpath "${1:?usage: write-latency.sh <quorlan-backend> <quorlan-backend-load> [rate] [seconds] [store threads]}")"
load="$(realpath "${2:?usage: write-latency.sh <quorlan-backend> <quorlan-backend-load> [rate] [seconds] [store threads]}")"
rate="${3:-5000}"
seconds="${4:-5}"
store_threads="${5:-16}"
for tool in perf curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (install with: scripts/install-deps.sh scripts/deps-bench.txt)" >&2; exit 1; }
done
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
find_pgbin
[ -n "$pgbin" ] || { echo "PostgreSQL server programs not found" >&2; exit 1; }

work="$(mktemp -d)"
chmod 711 "$work"
backend_pid=""
cleanup() {
  [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  stop_pg
  rm -rf "$work"
}
trap cleanup EXIT
start_pg

bport="$(free_port)"
"$backend" --insecure-http --listen 127.0.0.1 --port "$bport" --threads 1 \
  --store-threads "$store_threads" --database "postgresql://postgres@127.0.0.1:$pport/postgres" \
  --no-access-log --log-level info >"$work/backend.log" 2>&1 &
backend_pid=$!
for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$bport/healthz" && break; sleep 0.05; done
r="$(curl -s "http://127.0.0.1:$bport/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0")"
read -r id gid token < <(echo "$r" | python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["user_id"], r["game_id"], r["auth_token"])')

pg_pids="$(echo "$postmaster" $(pgrep -P "$postmaster") | tr ' ' ',')"
perf trace -e fdatasync,fsync -p "$pg_pids" -o "$work/flushes.txt" &
perf_pid=$!
sleep 0.3
out="$("$load" "$bport" "/games_db/SetUserData.php?action=UpdateCoins&user_id=$id&game_id=$gid&coins={n}" \
  "$rate" "$seconds" "Authorization: Bearer $token")"
kill -INT "$perf_pid"
wait "$perf_pid" 2>/dev/null || true
# Reads of the same row at the same rate right after: the same path without the commit.
reads="$("$load" "$bport" "/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=$id" \
  "$rate" "$seconds")"
kill "$backend_pid"
wait "$backend_pid" 2>/dev/null || true
backend_pid=""

read -r achieved p50 p99 errors <<<"$out"
echo "one row, $rate writes/s offered for $seconds s, $store_threads store threads, one network thread"
echo "requests: $achieved/s answered, p50 $p50 ms, p99 $p99 ms, $errors failed"
read -r rachieved rp50 rp99 _ <<<"$reads"
echo "reads at the same rate, right after: $rachieved/s, p50 $rp50 ms, p99 $rp99 ms"
grep -o 'group commit: .*' "$work/backend.log" | sed 's/^/backend: /'
# perf trace lines read "... ( 0.123 ms): postgres/1234 fdatasync(fd: 5) = 0".
sed -n 's/.*( *\([0-9.]*\) ms).*f\(data\)\{0,1\}sync(.*/\1/p' "$work/flushes.txt" | sort -n |
  awk '{v[NR] = $1} END {if (NR == 0) {print "WAL flushes: none seen"; exit}
    printf "WAL flushes (fdatasync/fsync): %d, %.0f/s, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
      NR, NR / '"$seconds"', v[int(NR * 0.5) + 1], v[int(NR * 0.99) + 1], v[NR]}'
# Share of time runnable tasks waited for a CPU (Linux pressure stall information).
[ -r /proc/pressure/cpu ] && echo "machine: CPU pressure $(head -1 /proc/pressure/cpu)"
