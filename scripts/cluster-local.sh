#!/usr/bin/env bash
# Starts the services as several nodes on this machine, on loopback ports, and keeps them
# running until it is stopped (Ctrl-C or SIGTERM), then stops every process it started:
#
#   backend: one PostgreSQL cluster, three stateless quorlan-backend workers on it (plain
#            HTTP, one config and one room-ticket secret for all), HAProxy in front of them
#            terminating TLS and spreading requests round robin over the healthy workers.
#   rooms:   one Redis server holding the room directory, three quorlan-rooms nodes sharing
#            it (wss with the local certificate, one ticket secret), HAProxy in TCP mode in
#            front of them so the game has one address; a node redirects a client to the
#            node that holds its room.
#
#   scripts/cluster-local.sh [--backend <quorlan-backend>] [--rooms <quorlan-rooms>]
#                            [--state FOLDER] [--workers N] [--nodes N] [--directory-ttl-ms MS]
#
# Each half starts when its program is named (at least one must be). Without --state the
# files (certificates, configs, database, logs) go to a temporary folder that is removed at
# the end; with it they stay. When everything is up it prints one line starting with
# "cluster ready:" that names the addresses, the backend's first:
#   cluster ready: balancer=https://127.0.0.1:P workers=http://127.0.0.1:A,...
#                  worker_pids=N,... ca=FILE rooms=wss://127.0.0.1:Q
#                  room_nodes=wss://127.0.0.1:B,... room_node_pids=N,... redis=redis://...
# and writes the same values to FOLDER/cluster.env. Exits 77 (and names what is missing)
# when haproxy, the PostgreSQL server programs (backend) or redis-server (rooms) are not
# installed.
set -euo pipefail
trap 'echo "cluster-local: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

backend=""
rooms=""
state=""
workers=3
nodes=3
directory_ttl_ms=10000
while [ $# -gt 0 ]; do
  case "$1" in
    --backend) backend="$2"; shift 2 ;;
    --rooms) rooms="$2"; shift 2 ;;
    --state) state="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --nodes) nodes="$2"; shift 2 ;;
    --directory-ttl-ms) directory_ttl_ms="$2"; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "cluster-local: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$backend$rooms" ] || { echo "cluster-local: name --backend, --rooms or both" >&2; exit 2; }
if [ -n "$backend" ]; then
  [ -x "$backend" ] || { echo "cluster-local: --backend must name the quorlan-backend program" >&2; exit 2; }
  backend="$(realpath "$backend")"
fi
if [ -n "$rooms" ]; then
  [ -x "$rooms" ] || { echo "cluster-local: --rooms must name the quorlan-rooms program" >&2; exit 2; }
  rooms="$(realpath "$rooms")"
fi
[[ "$workers" =~ ^[1-9][0-9]?$ ]] || { echo "cluster-local: --workers must be 1 to 99" >&2; exit 2; }
[[ "$nodes" =~ ^[1-9][0-9]?$ ]] || { echo "cluster-local: --nodes must be 1 to 99" >&2; exit 2; }
[[ "$directory_ttl_ms" =~ ^[0-9]+$ ]] && [ "$directory_ttl_ms" -ge 300 ] ||
  { echo "cluster-local: --directory-ttl-ms must be 300 or more" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"

missing=()
command -v haproxy >/dev/null || missing+=(haproxy)
if [ -n "$backend" ]; then
  pgbin="$(pg_config --bindir 2>/dev/null || true)"
  if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ]; then
    pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1 || true)"
  fi
  [ -n "$pgbin" ] && [ -x "$pgbin/initdb" ] || missing+=("PostgreSQL server programs (initdb)")
fi
redis_server="$(command -v redis-server || true)"
if [ -n "$rooms" ] && [ -z "$redis_server" ]; then missing+=(redis-server); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "cluster-local: missing ${missing[*]} (install with: scripts/install-deps.sh)" >&2
  exit 77
fi

keep_state=1
if [ -z "$state" ]; then
  state="$(mktemp -d)"
  keep_state=0
fi
mkdir -p "$state"
state="$(realpath "$state")"
# Others may pass through (the database's account reaches its folder) but not list it; the
# secrets live in local-servers/, which only the owner may enter.
chmod 711 "$state"

pids=()
runas=""
stop_all() {
  trap - EXIT INT TERM
  # Newest first: the balancer, then the workers (SIGTERM: requests in flight finish).
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$backend" ] && [ -f "$state/pg/data/postmaster.pid" ]; then
    $runas "$pgbin/pg_ctl" -D "$state/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  [ "$keep_state" = 1 ] || rm -rf "$state"
}
trap stop_all EXIT
trap 'exit 0' INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# wait_for <what> <log> <command...>: runs the command until it succeeds, for up to 30 s,
# while the process started last is alive; else names the log and stops.
wait_for() {
  local what="$1" log="$2"
  shift 2
  for _ in $(seq 1 300); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "cluster-local: $what did not come up; its log $log ends:" >&2
  tail -5 "$log" >&2
  exit 1
}

# The private CA, the certificate for localhost and the room-ticket secret, made as for
# local play (in FOLDER/local-servers/), shared by both halves.
secrets="$(QUORLAN_DATA_DIR="$state" "$here/services/backend/local-setup.sh")"
ready=()
env_lines=()

# listening_port <what> <log>: waits until the program started last logs the port it listens
# on, and prints it.
listening_port() {
  wait_for "$1" "$2" grep -q 'listening .*port=' "$2"
  sed -n 's/.*listening .*port=\([0-9]*\).*/\1/p' "$2" | head -1
}

# ---- Backend half ----
start_backend() {
cat "$secrets/localhost.pem" "$secrets/localhost.key" >"$state/balancer.pem"

# One PostgreSQL cluster; initdb refuses to run as root, so the server's own account does.
mkdir -p "$state/pg"
if [ "$(id -u)" -eq 0 ]; then
  runas="runuser -u postgres --"
  chown postgres "$state/pg"
  if ! $runas test -x "$state/pg"; then
    echo "cluster-local: the postgres account cannot reach $state/pg; choose a --state" \
      "folder whose parent folders others may pass through" >&2
    exit 1
  fi
fi
pgport="$(free_port)"
if [ ! -d "$state/pg/data" ]; then
  $runas "$pgbin/initdb" -D "$state/pg/data" -U postgres -A trust -E UTF8 --no-sync \
    >"$state/pg/initdb.log" 2>&1 ||
    { echo "cluster-local: initdb failed:" >&2; tail -5 "$state/pg/initdb.log" >&2; exit 1; }
fi
$runas "$pgbin/pg_ctl" -D "$state/pg/data" -l "$state/pg/server.log" \
  -o "-p $pgport -k $state/pg -c listen_addresses=127.0.0.1" -w -t 30 start >/dev/null
database="postgresql://postgres@127.0.0.1:$pgport/postgres"

# One config for every worker; each is told only its port. The workers keep nothing of a
# session locally (the user's secret and the ticket are checked against the database and
# the shared secret), so any worker can answer any request.
cat >"$state/backend.toml" <<TOML
listen_address = "127.0.0.1"
database = "$database"
threads = 2
access_log = false

[versions]
"com.quorlan.ludo" = "0.1.0"
TOML
export QUORLAN_BACKEND_ROOM_TICKET_SECRET
QUORLAN_BACKEND_ROOM_TICKET_SECRET="$(cat "$secrets/room_ticket_secret")"

worker_urls=()
worker_pids=()
haproxy_servers=""
for ((w = 1; w <= workers; w++)); do
  log="$state/worker$w.log"
  "$backend" --config "$state/backend.toml" --insecure-http --port 0 >"$log" 2>&1 &
  pids+=($!)
  worker_pids+=($!)
  port="$(listening_port "worker $w" "$log")"
  worker_urls+=("http://127.0.0.1:$port")
  haproxy_servers+="  server worker$w 127.0.0.1:$port check inter 1s"$'\n'
done

# HAProxy in front: TLS ends here, requests go round robin to the workers that answer
# their health check, and a worker that stops answering is taken out within seconds.
lbport="$(free_port)"
cat >"$state/haproxy.cfg" <<CFG
defaults
  mode http
  timeout connect 5s
  timeout client 30s
  timeout server 30s
  option http-keep-alive
  option forwardfor
frontend api
  bind 127.0.0.1:$lbport ssl crt $state/balancer.pem
  default_backend workers
backend workers
  balance roundrobin
  # A request whose worker cannot be reached is sent to another one, also when the worker
  # died with a kept-alive connection open, which fails only once a request is sent on it
  # (the game's writes set values, so sending one again is harmless).
  retries 3
  retry-on conn-failure empty-response response-timeout
  option redispatch
  option httpchk GET /healthz
  http-check expect status 200
$haproxy_servers
CFG
haproxy -c -q -f "$state/haproxy.cfg"
haproxy -db -f "$state/haproxy.cfg" >"$state/haproxy.log" 2>&1 &
pids+=($!)
wait_for "haproxy" "$state/haproxy.log" curl -sf --cacert "$secrets/ca.pem" "https://127.0.0.1:$lbport/healthz"

balancer="https://127.0.0.1:$lbport"
ready+=("balancer=$balancer" "workers=$(IFS=,; echo "${worker_urls[*]}")"
        "worker_pids=$(IFS=,; echo "${worker_pids[*]}")")
env_lines+=("BALANCER=$balancer" "WORKERS=$(IFS=,; echo "${worker_urls[*]}")"
            "WORKER_PIDS=$(IFS=,; echo "${worker_pids[*]}")" "DATABASE=$database")
}

# ---- Rooms half ----
# One Redis server for the directory, the nodes told its address and where clients reach
# each of them, and HAProxy passing connections through (TLS ends at the nodes, whose
# certificate the game checks) round robin over the nodes that accept connections.
start_rooms() {
mkdir -p "$state/redis"
redis_port="$(free_port)"
"$redis_server" --port "$redis_port" --bind 127.0.0.1 --save "" --appendonly no \
  --dir "$state/redis" >"$state/redis/redis.log" 2>&1 &
pids+=($!)
wait_for "redis" "$state/redis/redis.log" grep -q 'Ready to accept' "$state/redis/redis.log"
redis_url="redis://127.0.0.1:$redis_port"

node_urls=()
node_pids=()
rooms_servers=""
for ((n = 1; n <= nodes; n++)); do
  log="$state/room-node$n.log"
  cat >"$state/room-node$n.toml" <<TOML
address = "127.0.0.1"
port = 0
threads = 2
cert_file = "$secrets/localhost.pem"
key_file = "$secrets/localhost.key"
redis_url = "$redis_url"
node_id = "node$n"
advertised_address = "127.0.0.1"
directory_ttl_ms = $directory_ttl_ms
TOML
  "$rooms" --config "$state/room-node$n.toml" --ticket-secret-file "$secrets/room_ticket_secret" \
    >"$log" 2>&1 &
  pids+=($!)
  node_pids+=($!)
  port="$(listening_port "room node $n" "$log")"
  node_urls+=("wss://127.0.0.1:$port")
  rooms_servers+="  server node$n 127.0.0.1:$port check inter 500ms fall 1 rise 1"$'\n'
done

rooms_port="$(free_port)"
cat >"$state/rooms-haproxy.cfg" <<CFG
defaults
  mode tcp
  timeout connect 5s
  timeout client 120s
  timeout server 120s
frontend rooms
  bind 127.0.0.1:$rooms_port
  default_backend nodes
backend nodes
  balance roundrobin
  # A node that refuses the connection (it died) is skipped, and taken out by its check.
  retries 3
  option redispatch
$rooms_servers
CFG
haproxy -c -q -f "$state/rooms-haproxy.cfg"
haproxy -db -f "$state/rooms-haproxy.cfg" >"$state/rooms-haproxy.log" 2>&1 &
pids+=($!)
wait_for "rooms haproxy" "$state/rooms-haproxy.log" \
  curl -sf --cacert "$secrets/ca.pem" "https://127.0.0.1:$rooms_port/healthz"

ready+=("rooms=wss://127.0.0.1:$rooms_port" "room_nodes=$(IFS=,; echo "${node_urls[*]}")"
        "room_node_pids=$(IFS=,; echo "${node_pids[*]}")" "redis=$redis_url")
env_lines+=("ROOMS=wss://127.0.0.1:$rooms_port" "ROOM_NODES=$(IFS=,; echo "${node_urls[*]}")"
            "ROOM_NODE_PIDS=$(IFS=,; echo "${node_pids[*]}")" "REDIS=$redis_url")
}

[ -z "$backend" ] || start_backend
[ -z "$rooms" ] || start_rooms

# The backend's names first, then the CA, then the rooms' (tests read them in this order).
line=()
for item in "${ready[@]}"; do
  case "$item" in rooms=*) line+=("ca=$secrets/ca.pem") ;; esac
  line+=("$item")
done
[ -n "$rooms" ] || line+=("ca=$secrets/ca.pem")
printf '%s\n' "${env_lines[@]}" "CA=$secrets/ca.pem" >"$state/cluster.env"
echo "cluster ready: ${line[*]}"
# Runs until a signal ends it; the EXIT trap stops everything. A worker or room node that
# dies meanwhile is left dead: the balancers send their connections to the others.
sleep infinity &
pids=("$!" "${pids[@]}")
wait "${pids[0]}"
