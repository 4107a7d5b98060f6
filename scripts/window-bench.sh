#!/usr/bin/env bash
# The quick race's frame in the game's window, drawn by Mesa's software
# rasteriser under Xvfb: this checkout's release program on its own sample
# data folder beside another build's (a base program and the tarmac-mkdata
# it came with), on one key script (the window
# quick race's: Enter through the splash and a hub into the race, the gas
# held from two seconds in), every frame shown (--show-every 1), the two
# builds' runs side by side. A frame's cost is the clock time between the
# pictures of two race frames read back (--shot-frames) over the frames
# between them, while the car drives down the start straight.
#
#   scripts/window-bench.sh BASE_PROGRAM BASE_MKDATA [--runs N]
#
# Prints each run's figure, the medians and their ratio (this build's over
# the base's), and writes them as a benchmark result
# (build/bench-results/i386-bench_window_frame.json) that the table of
# scripts/bench.sh shows. Each build's window has an X server of its own
# (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/window-bench.sh BASE_PROGRAM BASE_MKDATA [--runs N]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
base_program=$(realpath "$1") base_mkdata=$(realpath "$2")
shift 2
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    *) usage ;;
  esac
  shift
done
program=$PWD/build/release/game/program/tarmac
mkdata=$PWD/build/release/tools/mkdata/tarmac-mkdata
for f in "$program" "$mkdata" "$base_program" "$base_mkdata"; do
  [ -x "$f" ] || { echo "window-bench: $f is missing (cmake --build --preset release builds it)" >&2; exit 1; }
done

# Two X servers of the script's own, one for each build's window: a window
# that loses the focus to another pauses its game.
command -v Xvfb >/dev/null || { echo "window-bench: Xvfb is missing" >&2; exit 1; }
xvfb_pids=() work=""
trap 'rm -rf "$work"; kill "${xvfb_pids[@]}" 2>/dev/null || true' EXIT
declare -A display
n=99
for side in base this; do
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pids+=($!)
  display[$side]=":$n"
  n=$((n + 1))
done
sleep 1

work=$(mktemp -d /tmp/window-bench.XXXXXX)
# The two builds' sample folders.
mkdir -p "$work/this" "$work/base"
"$mkdata" "$work/this/sample" >/dev/null
"$base_mkdata" "$work/base/sample" >/dev/null
# A copy of the game looks for other copies of itself among the machine's
# processes, and an older build counts any program of its name: each run
# sees only its own processes (a process namespace of its own, where the
# user may make one).
isolate=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then isolate=(unshare --pid --fork --mount-proc); fi

# The window quick race's key script and frames (QuickRaceWindow.sh): the
# race runs from frame 1,564, the gas is held from 1,664 to 2,064.
first=1724 last=2054 frames=2070
cat >"$work/keys.txt" <<KEYS
900 RETURN 5
1000 RETURN 5
1170 RETURN 5
1198 RETURN 5
1345 RETURN 5
1664 UP 400
KEYS

# One run of a build: prints its milliseconds per frame between the two
# pictures, or fails.
#   run_one this|base
run_one() {
  local side="$1" dir="$work/$1" status t0="" t1="" exe="$program"
  [[ "$side" == base ]] && exe="$base_program"
  rm -rf "$dir/shots" "$dir/config"
  mkdir -p "$dir/shots" "$dir/config/tarmac"
  printf '[Software\\Tarmac]\nFirstTime=dword:00000000\ng_Width=dword:00000280\ng_Height=dword:000001e0\ng_Refresh=dword:0000003c\ng_ShadowEnable=dword:00000001\n' \
    >"$dir/config/tarmac/settings.ini"
  XDG_CONFIG_HOME="$dir/config" SDL_AUDIODRIVER=dummy DISPLAY="${display[$side]}" TARMAC_BACKEND=linux \
    timeout -s KILL 600 "${isolate[@]}" "$exe" --data "$dir/sample" --windowed --frames "$frames" --show-every 1 \
    --keys "$work/keys.txt" --shot-frames "$first,$last" --shot-folder "$dir/shots" >"$dir/run.log" 2>&1 &
  local pid=$!
  # The moment each picture's file appears, by the clock in nanoseconds.
  while kill -0 "$pid" 2>/dev/null; do
    [[ -z "$t0" && -e "$dir/shots/frame-$first.ppm" ]] && t0=$(date +%s%N)
    [[ -z "$t1" && -e "$dir/shots/frame-$last.ppm" ]] && t1=$(date +%s%N)
    sleep 0.01
  done
  status=0
  wait "$pid" || status=$?
  if ((status != 0)) || [[ -z "$t0" || -z "$t1" ]]; then
    tail -n 20 "$dir/run.log" >&2
    echo "window-bench: the $side build's run failed (status $status)" >&2
    return 1
  fi
  awk -v a="$t0" -v b="$t1" -v n=$((last - first)) 'BEGIN { printf "%.3f\n", (b - a) / 1e6 / n }'
}

# The two builds run at the same time, each in its own window, so that
# whatever else the machine does weighs on both alike.
this_ms=() base_ms=()
for ((r = 1; r <= runs; r++)); do
  run_one base >"$work/base.ms" &
  base_pid=$!
  run_one this >"$work/this.ms" &
  this_pid=$!
  wait "$base_pid" || exit 1
  wait "$this_pid" || exit 1
  b=$(cat "$work/base.ms") t=$(cat "$work/this.ms")
  echo "run $r: base $b ms a frame, this build $t ms a frame"
  base_ms+=("$b")
  this_ms+=("$t")
done

mkdir -p build/bench-results
python3 - "${#this_ms[@]}" "${this_ms[@]}" "${base_ms[@]}" <<'EOF'
import json, statistics, sys
n = int(sys.argv[1])
ours = [float(v) for v in sys.argv[2:2 + n]]
base = [float(v) for v in sys.argv[2 + n:]]
o, b = statistics.median(ours), statistics.median(base)
print(f"median: base {b:.2f} ms a frame, this build {o:.2f} ms a frame: {o / b:.2f}x the base's")
result = {"benchmarks": [{"run_name": "WindowFrame", "aggregate_name": "median", "real_time": o,
                          "cpu_time": o, "time_unit": "ms", "base_ms": b, "vs_base": o / b}]}
json.dump(result, open("build/bench-results/i386-bench_window_frame.json", "w"), indent=1)
EOF
