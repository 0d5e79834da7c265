#!/usr/bin/env bash
# Load test of quorlan-backend with wrk on loopback, beside nginx (one worker) serving a
# static JSON reply of the same size: the practical limit of the stack on this machine.
#   bench/backend/run.sh <quorlan-backend> <quorlan-backend-load> [seconds per run]
# BENCH_BACKEND_STORES=sqlite (or postgresql) measures only that store.
# Runs GetUserData and SetUserData (UpdateCoins) against SQLite and, when the PostgreSQL
# server programs are present, against a throwaway cluster; prints requests/s, p99 latency
# and the ratio to nginx. Plain HTTP throughout, so that TLS costs do not hide the server's.
#
# Every write sends a new value, so that the store really writes (a row written with the
# value it already holds costs no disk sync). Beside each figure:
# - cores: CPU time (user + system, from /proc/<pid>/stat) of the server's processes over
#   the run divided by its length; nginx counts its worker, the backend its own process,
#   and a PostgreSQL run also counts the database's processes (column "db cores");
# - per core: requests/s divided by the cores the server used (backend and database), and
#   that figure's ratio to nginx's;
# - syncs/req: fsync and fdatasync calls per request, by the same processes over the run,
#   counted in the kernel by `perf stat -e syscalls:sys_enter_fsync,...` (a counter, so
#   the server is never stopped to count).
set -euo pipefail
backend="$(realpath "${1:?usage: run.sh <quorlan-backend> <quorlan-backend-load> [seconds]}")"
load="$(realpath "${2:?usage: run.sh <quorlan-backend> <quorlan-backend-load> [seconds]}")"
seconds="${3:-5}"
for tool in wrk nginx curl perf; do
  command -v "$tool" >/dev/null || { echo "missing $tool (install with: scripts/install-deps.sh scripts/deps-bench.txt)" >&2; exit 1; }
done
clk_tck="$(getconf CLK_TCK)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  stop_pg
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

wait_http() {
  for _ in $(seq 1 200); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.05
  done
  echo "server at $1 did not come up" >&2
  return 1
}

# The processes a run counts (pids): the server's, and the database's (a function, since
# the database's processes are its server and one per connection of the backend).
server_pids=()
db_pids() { :; }

# begin_counts / end_counts <requests>: around one run, set cores, db and syncs (per
# request) for the processes above.
begin_counts() {
  counted=("${server_pids[@]}" $(db_pids))
  c0="$(cpu_ticks "${server_pids[@]}")"
  d0="$(cpu_ticks $(db_pids))"
  perf stat -x, -o "$work/syncs.csv" -e syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync \
    -p "$(IFS=,; echo "${counted[*]}")" &
  perf_pid=$!
  sleep 0.2  # perf attaches to every thread first
  t0="$(date +%s.%N)"
}
end_counts() {
  local t1 c1 d1 calls
  t1="$(date +%s.%N)"
  c1="$(cpu_ticks "${server_pids[@]}")"
  d1="$(cpu_ticks $(db_pids))"
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  calls="$(awk -F, '$3 ~ /^syscalls:/ {n += $1} END {print n + 0}' "$work/syncs.csv")"
  cores="$(echo "$c0 $c1 $t0 $t1 $clk_tck" | awk '{printf "%.2f", ($2 - $1) / $5 / ($4 - $3)}')"
  db="$(echo "$d0 $d1 $t0 $t1 $clk_tck" | awk '{printf "%.2f", ($2 - $1) / $5 / ($4 - $3)}')"
  syncs="$(echo "$calls $1" | awk '{printf "%.3f", ($2 > 0 ? $1 / $2 : 0)}')"
}

# wrk_run <url> <connections> [extra wrk args...] -> "rps p99_ms cores db_cores syncs"
wrk_run() {
  local url="$1" conns="$2"
  shift 2
  local out
  begin_counts
  out="$(wrk -t1 -c"$conns" -d"${seconds}s" --latency "$@" "$url")"
  end_counts "$(echo "$out" | awk '/requests in/ {print $1}')"
  if echo "$out" | grep -q "Non-2xx"; then
    echo "$out" >&2
    echo "non-2xx replies during the run" >&2
    exit 1
  fi
  local rps p99
  rps="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
  p99="$(echo "$out" | awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}')"
  echo "$rps $p99 $cores $db $syncs"
}

write_lua

start_backend() {  # start_backend <database> [threads] -> sets bport and server_pids
  bport="$(free_port)"
  local command=("$backend" --insecure-http --listen 127.0.0.1 --port "$bport"
    --threads "${2:-1}" --database "$1" --no-access-log --log-level warn)
  "${command[@]}" >"$work/backend.log" 2>&1 &
  pids+=($!)
  server_pids=($!)
  wait_http "http://127.0.0.1:$bport/healthz"
}

stop_backend() {
  kill "${pids[-1]}"
  wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
  server_pids=()
}

# Sizes the static reply like a real statistics reply, then measures nginx once.
start_backend "$work/size.sqlite3"
reg="$(curl -s "http://127.0.0.1:$bport/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0")"
uid="$(echo "$reg" | python3 -c 'import json,sys; print(json.load(sys.stdin)["user_id"])')"
curl -s "http://127.0.0.1:$bport/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=$uid" >"$work/stats.json"
stop_backend

nport="$(free_port)"
# nginx workers drop root rights; they must still read the reply file.
chmod 755 "$work"
chmod 644 "$work/stats.json"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nport;
    root $work;
    location / { default_type application/json; try_files /stats.json =404; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
wait_http "http://127.0.0.1:$nport/"
server_pids=("$(pgrep -P "${pids[-1]}")")
read -r nginx_rps nginx_p99 nginx_cores _ _ < <(wrk_run "http://127.0.0.1:$nport/" 16)
nginx_per_core="$(echo "$nginx_rps $nginx_cores" | awk '{print $1/$2}')"
echo "static reply: $(wc -c <"$work/stats.json") bytes; $seconds s per run, one wrk thread, 16 connections"
echo "half peak rate: open-loop at a fixed rate, p99 counted from each request's planned send time"
printf '%-56s %10s %8s %7s %6s %6s %9s %7s %9s %10s\n' "run" "req/s" "p99 ms" "x nginx" \
  "cores" "db" "req/s/core" "x nginx" "syncs/req" "nginx p99"
printf '%-56s %10.0f %8.3f %7s %6.2f %6s %9.0f %7s\n' "nginx static (1 worker)" "$nginx_rps" \
  "$nginx_p99" "1.00" "$nginx_cores" "-" "$nginx_per_core" "1.00"

# row <label> <rps> <p99> <cores> <db cores> <syncs/request> [nginx p99 at the same rate]
row() {
  local per_core
  per_core="$(echo "$2 $4 $5" | awk '{c = $2 + $3; print (c > 0 ? $1 / c : 0)}')"
  printf '%-56s %10.0f %8.3f %7.2f %6.2f %6.2f %9.0f %7.2f %9.3f %10s\n' "$1" "$2" "$3" \
    "$(echo "$2 $nginx_rps" | awk '{print $1/$2}')" "$4" "$5" "$per_core" \
    "$(echo "$per_core $nginx_per_core" | awk '{print $1/$2}')" "$6" "${7:--}"
}

# paced <peak rps> <target> [header]: sets prps/pp99 (and the CPU and sync figures) from an
# open-loop run at half the peak rate, latency counted from each request's planned send
# time, and np99 from nginx at the same rate right after: the machine's floor at the moment.
paced() {
  local half out requests
  half="$(echo "$1" | awk '{print int($1/2)}')"
  begin_counts
  out="$("$load" "$bport" "$2" "$half" "$seconds" ${3:+"$3"})"
  read -r prps _ pp99 perr <<<"$out"
  end_counts "$(echo "$prps $seconds" | awk '{print int($1 * $2)}')"
  pcores="$cores" pdb="$db" psyncs="$syncs"
  if [ "$perr" != "0" ]; then
    echo "paced run: $perr failed requests" >&2
    exit 1
  fi
  read -r _ _ np99 _ <<<"$("$load" "$nport" / "$half" "$seconds")"
}

measure_store() {  # measure_store <label> <database> [threads]
  local label="$1"
  start_backend "$2" "${3:-1}"
  local r id gid token
  r="$(curl -s "http://127.0.0.1:$bport/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0")"
  id="$(echo "$r" | python3 -c 'import json,sys; print(json.load(sys.stdin)["user_id"])')"
  gid="$(echo "$r" | python3 -c 'import json,sys; print(json.load(sys.stdin)["game_id"])')"
  token="$(echo "$r" | python3 -c 'import json,sys; print(json.load(sys.stdin)["auth_token"])')"
  local get="http://127.0.0.1:$bport/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=$id"
  local set="http://127.0.0.1:$bport/games_db/SetUserData.php?action=UpdateCoins&user_id=$id&game_id=$gid&coins={n}"
  : >"$work/users.txt"
  for _ in $(seq 1 64); do
    curl -s "http://127.0.0.1:$bport/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0" |
      python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["user_id"], r["game_id"], r["auth_token"])' \
        >>"$work/users.txt"
  done

  local rps p99 cores db syncs
  read -r rps p99 cores db syncs < <(wrk_run "$get" 16)
  row "$label GetUserData (peak)" "$rps" "$p99" "$cores" "$db" "$syncs"
  paced "$rps" "${get#http://127.0.0.1:$bport}"
  row "$label GetUserData (half peak rate)" "$prps" "$pp99" "$pcores" "$pdb" "$psyncs" "$np99"

  read -r rps p99 cores db syncs < <(BENCH_USERS="$work/users.txt" wrk_run "$set" 16 -s "$work/writes.lua")
  row "$label SetUserData UpdateCoins (peak, 64 users)" "$rps" "$p99" "$cores" "$db" "$syncs"
  paced "$rps" "${set#http://127.0.0.1:$bport}" "Authorization: Bearer $token"
  row "$label SetUserData (half peak rate, 1 user)" "$prps" "$pp99" "$pcores" "$pdb" "$psyncs" "$np99"
  stop_backend
}

stores="${BENCH_BACKEND_STORES:-sqlite postgresql}"
[[ " $stores " == *" sqlite "* ]] && measure_store "sqlite" "$work/bench.sqlite3"

find_pgbin
if [[ " $stores " != *" postgresql "* ]]; then
  :
elif [ -n "$pgbin" ]; then
  start_pg
  db_pids() { echo "$postmaster" $(pgrep -P "$postmaster"); }
  measure_pg() { measure_store "$1" "postgresql://postgres@127.0.0.1:$pport/postgres" "${2:-1}"; }
  measure_pg "postgresql"
  # Every acknowledged write waits for PostgreSQL's WAL flush; the backend's group commit
  # lets writes that arrive meanwhile share the next one. With 8 network threads as well.
  measure_pg "postgresql 8 threads" 8
else
  echo "PostgreSQL server programs not found; PostgreSQL runs skipped"
fi
echo "goals: GetUserData >= 0.50 x nginx with p99 <= 2 ms at half peak; SetUserData >= 0.25 x nginx"
