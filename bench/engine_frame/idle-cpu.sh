#!/usr/bin/env bash
# CPU the game's window uses while nobody touches it, under a virtual display.
#
#   bench/engine_frame/idle-cpu.sh [-B BUILD_DIR] [-s SECONDS] [-w WARMUP] [-- GAME_ARGS...]
#
# Starts `quorlan` under xvfb-run (its own data folder, no services), waits WARMUP seconds
# (5) for the screen to settle, then reads the process's user + system time (every thread,
# the GL rasteriser's included) from /proc over SECONDS (20) and prints it as a share of one
# core. With no GAME_ARGS it measures the home screen, a running four-seat computer match
# waiting for the player's roll (`--scene home`, `--scene play --seats 4 --vs-computer`) and
# the privacy prompt of a first run, a screen that stands still (`--scene startup`);
# arguments after `--` are passed to the game instead, for one run.
set -euo pipefail

build=build/default
seconds=20
warmup=5
while getopts "B:s:w:" opt; do
    case $opt in
        B) build=$OPTARG ;;
        s) seconds=$OPTARG ;;
        w) warmup=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
game="$build/quorlan"
[[ -x $game ]] || { echo "no game at $game (build first)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 2; }

ticks=$(getconf CLK_TCK)

cpu_ticks() { # utime + stime of process $1
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

measure() { # label, game arguments...
    local label=$1
    shift
    local scratch
    scratch=$(mktemp -d)
    SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
        sh -c 'echo $$ > "$0/pid"; exec "$@"' "$scratch" "$game" --data-dir "$scratch/data" "$@" \
        >"$scratch/log" 2>&1 &
    local runner=$!
    local pid=""
    for _ in $(seq 100); do
        [[ -s $scratch/pid ]] && pid=$(cat "$scratch/pid") && break
        sleep 0.1
    done
    [[ -n $pid ]] || { echo "$label: the game did not start" >&2; kill "$runner"; return 1; }
    sleep "$warmup"
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    awk -v l="$label" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%-8s %5.1f %% of one core over %d s\n", l, 100 * d / t / s, s }'
    rm -rf "$scratch"
}

if [[ $# -gt 0 ]]; then
    measure "custom" "$@"
else
    measure "home" --scene home
    measure "match" --scene play --seats 4 --vs-computer
    measure "privacy" --scene startup
fi
