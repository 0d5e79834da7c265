# Pieces the backend benchmarks share; sourced, after "work" names the run's folder.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# cpu_ticks <pid>... -> user + system clock ticks of those processes (all their threads).
cpu_ticks() {
  local total=0 pid fields
  for pid in "$@"; do
    # The command name (field 2) may hold spaces; the fields after its ")" are fixed.
    fields="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null)" || continue
    total=$((total + $(echo "$fields" | awk '{print $12 + $13}')))
  done
  echo "$total"
}

# Writes a wrk script to $work/writes.lua that rotates UpdateCoins over many users (lines
# "user_id game_id secret" in $BENCH_USERS), as real traffic does, with a new value every
# time so that the store really writes.
write_lua() {
  cat >"$work/writes.lua" <<'LUA'
local users = {}
for line in io.lines(os.getenv("BENCH_USERS")) do
  local id, gid, token = line:match("(%S+) (%S+) (%S+)")
  users[#users + 1] = {id = id, gid = gid, token = token}
end
local i, n = 0, 0
request = function()
  i = i % #users + 1
  n = n + 1
  local u = users[i]
  return wrk.format("GET", "/games_db/SetUserData.php?action=UpdateCoins&user_id=" .. u.id ..
    "&game_id=" .. u.gid .. "&coins=" .. n, {["Authorization"] = "Bearer " .. u.token})
end
LUA
}

# Sets pgbin to the folder of the PostgreSQL server programs, empty when there are none.
find_pgbin() {
  pgbin="$(pg_config --bindir 2>/dev/null || true)"
  if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ]; then
    pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1 || true)"
  fi
  [ -x "${pgbin:-/nonexistent}/initdb" ] || pgbin=""
}

# Starts a throwaway cluster in $work/pg on a free port: sets pport, postmaster and runas
# (initdb refuses to run as root, so the server's own account runs it then).
start_pg() {
  runas=""
  mkdir -p "$work/pg"
  if [ "$(id -u)" -eq 0 ]; then
    runas="runuser -u postgres --"
    chown postgres "$work/pg"
  fi
  pport="$(free_port)"
  $runas "$pgbin/initdb" -D "$work/pg/data" -U postgres -A trust -E UTF8 >/dev/null
  $runas "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" \
    -o "-p $pport -k $work/pg -c listen_addresses=127.0.0.1" -w start >/dev/null
  postmaster="$(head -1 "$work/pg/data/postmaster.pid")"
}

stop_pg() {
  if [ -n "${pgbin:-}" ] && [ -d "$work/pg/data" ]; then
    $runas "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}
