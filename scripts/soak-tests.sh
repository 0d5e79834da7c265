#!/usr/bin/env bash
# Runs the whole test suite several times in a row on a loaded machine, to show that no
# test depends on timing: first N rounds at -j nproc while stress-ng keeps every core and
# the disk busy, then N rounds at -j twice the core count (with the same load).
#
#   scripts/soak-tests.sh [-n ROUNDS] [-p PRESET] [-B BUILD_DIR] [-- extra ctest arguments]
#
# ROUNDS defaults to 5, PRESET to "default". BUILD_DIR (default build/PRESET) must hold a
# finished build. Prints pass/fail per round and exits non-zero when any round failed;
# the output of a failed round is kept in BUILD_DIR/soak/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

rounds=5
preset=default
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) rounds="$2"; shift 2 ;;
    -p) preset="$2"; shift 2 ;;
    -B) build="$2"; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
build="${build:-$root/build/$preset}"
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "error: no build in $build; build first (cmake --preset $preset && cmake --build --preset $preset)" >&2
  exit 2
fi

bash "$here/install-deps.sh" "$here/deps-soak.txt"

cores="$(nproc)"
logs="$build/soak"
mkdir -p "$logs"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

stress_pid=""
stop_stress() {
  if [ -n "$stress_pid" ]; then
    # The whole group: stress-ng may not have set up its own signal handling yet.
    kill -TERM -- "-$stress_pid" 2>/dev/null || true
    wait "$stress_pid" 2>/dev/null || true
    stress_pid=""
  fi
}
trap stop_stress EXIT
trap 'exit 130' INT TERM

# In a process group of its own (a script's background job is not a group leader, so
# setsid does not fork), so that it ends with all its workers.
setsid stress-ng --cpu "$cores" --io 4 --timeout 0 --quiet >/dev/null 2>&1 &
stress_pid=$!

failed=0
summary=()
run_rounds() {
  local label="$1" jobs="$2"
  shift 2
  local passed=0
  for i in $(seq 1 "$rounds"); do
    local log="$logs/$label-$i.log"
    local start=$SECONDS
    if ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@" >"$log" 2>&1; then
      passed=$((passed + 1))
      echo "$label round $i/$rounds: pass ($((SECONDS - start)) s)"
      rm -f "$log"
    else
      failed=1
      echo "$label round $i/$rounds: FAIL ($((SECONDS - start)) s), log in $log"
      grep -E '^\s+[0-9]+ - ' "$log" | grep -vE '\((Skipped|Disabled)\)$' | sed 's/^/    /' || true
    fi
  done
  summary+=("$label: $passed/$rounds passed")
}

run_rounds "stress-j$cores" "$cores" "$@"
run_rounds "stress-j$((2 * cores))" "$((2 * cores))" "$@"
stop_stress
printf '%s\n' "${summary[@]}"
exit "$failed"
