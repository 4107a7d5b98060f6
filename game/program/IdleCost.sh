#!/usr/bin/env bash
# What an idle menu costs: the release program with the full front end,
# Enter on the splash and then nothing, run until stopped (the real-time
# loop, which keeps to the display's refresh), measured once the main menu
# is up by the process's own processor time (every thread's user and system
# time, /proc) over ten seconds of the wall clock:
#   - headless and in the game's window of the tests' X server: at most a
#     quarter of one core each. A menu frame that shows nothing new is not
#     drawn again (the window keeps its picture), so the window's cost is
#     that of the frames that change: the menu's movie pictures and a
#     redraw a second. The frame itself there is drawn by Mesa's software
#     rasteriser with two threads (as on a two-core machine), since with one
#     thread per core its own hand-offs cost more the more cores and load
#     the machine has, whatever the game draws;
#   - in the window no more frames than the refresh allows (60 a second,
#     with a second's slack over the run).
# Two headless runs paced as by the refresh, 1,800 frames each (a run on
# the fixed step draws every frame): the one with twenty moves of the
# menu's focus must draw a changed frame more per move than the one left
# alone (a changed menu is drawn; only an unchanged one is not; the redraws
# a second of an unchanged picture are not counted), give or take the two
# frames by which the movie's pictures differ from run to run.
# SIGTERM then ends each run the usual way (143).
#
#   IdleCost.sh WORK MKDATA PROGRAM [EMULATOR...]
#     Skipped (status 77) without an X server or where the kernel needs an
#     emulator for the program.
set -uo pipefail
work="$1" mkdata="$2" program="$3"
shift 3
emulator=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
cat >"$work/keys.txt" <<'KEYS'
900 RETURN 5
KEYS
# The same, and then Down every 30 frames from a few seconds after the
# menu is up: twenty focus moves.
{
  echo "900 RETURN 5"
  for ((k = 0; k < 20; ++k)); do echo "$((1100 + 30 * k)) DOWN 3"; done
} >"$work/focus-keys.txt"
failed=0
# One run with the given backend: its share of a core over ten seconds at
# the main menu in $share, its frames drawn in $drawn, the run's output in
# WORK/BACKEND.log.
idle_run() { # backend
  local backend="$1" keys="$work/keys.txt" name="$1" pid status before after start elapsed hz
  local log="$work/$name.log"
  LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND="$backend" \
    "$copy" --data "$work/sample" --windowed --full-front-end --documents "$work/documents-$name" \
    --keys "$keys" --verbose --summary >"$log" 2>&1 &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null; kill -TERM "${paced_pids[@]}" 2>/dev/null' EXIT
  for _ in $(seq 600); do
    grep -q "^tarmac: frame [0-9]*: main menu" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "^tarmac: frame [0-9]*: main menu" "$log"; then
    cat "$log"
    echo "IdleCost: FAILED: the main menu did not come up within a minute ($backend)"
    exit 1
  fi
  sleep 2 # the menu's own appearance settles
  before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  start=$EPOCHREALTIME
  sleep 10
  after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  trap - EXIT
  hz=$(getconf CLK_TCK)
  share=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$elapsed" 'BEGIN { printf "%.3f", t / hz / s }')
  drawn=$(grep -oE "^tarmac: [0-9]+ frames drawn" "$log" | grep -oE "[0-9]+")
  echo "$name: processor time at the menu: $share of one core over $elapsed s; ${drawn:-no} frames drawn"
  ((status == 143)) || { cat "$log"; echo "IdleCost: FAILED: SIGTERM ended the $name run with $status"; failed=1; }
  [[ -n "$drawn" ]] || { echo "IdleCost: FAILED: no count of drawn frames in the $name run's summary"; failed=1; }
}

# The paced runs of 1,800 frames, the menu left alone and moved, run beside
# the measured ones (their own processor time is not measured); the frames
# each drew because they changed, from its summary.
paced_run() { # name keys
  TARMAC_BACKEND=headless timeout --kill-after=10 100 "${emulator[@]}" "$copy" --data "$work/sample" \
    --full-front-end --documents "$work/documents-$1" --keys "$2" --paced --frames 1800 --summary --verbose \
    >"$work/$1.log" 2>&1
}
changed_frames() { # name
  # Drawn less those drawn only again unchanged: the frames that changed.
  sed -nE 's/^tarmac: ([0-9]+) frames drawn \(([0-9]+) of them unchanged\).*/\1 \2/p' "$work/$1.log" |
    awk '{ print $1 - $2 }'
}
paced_run still "$work/keys.txt" &
paced_pids=($!)
paced_run moved "$work/focus-keys.txt" &
paced_pids+=($!)

idle_run headless
awk -v s="$share" 'BEGIN { exit !(s <= 0.25) }' || {
  echo "IdleCost: FAILED: the idle menu takes more than a quarter of a core headless"
  failed=1
}
idle_run linux
awk -v s="$share" 'BEGIN { exit !(s <= 0.25) }' || {
  echo "IdleCost: FAILED: the idle menu takes more than a quarter of a core in the window"
  failed=1
}
# The window's frames over the whole run against its time: the summary's
# frame count over the seconds the game's clock ran.
frames=$(grep -oE "^tarmac: [0-9]+ frames," "$work/linux.log" | grep -oE "[0-9]+")
seconds=$(grep -oE "[0-9.]+ s simulated" "$work/linux.log" | grep -oE "^[0-9.]+")
if [[ -n "$frames" && -n "$seconds" ]]; then
  echo "window: $frames frames in $seconds s of the game's clock"
  awk -v f="$frames" -v s="$seconds" 'BEGIN { exit !(f <= 60 * s + 60) }' || {
    echo "IdleCost: FAILED: the window drew more frames than the display's refresh allows"
    failed=1
  }
else
  echo "IdleCost: FAILED: no frame count in the window run's summary"
  failed=1
fi
wait "${paced_pids[@]}"
still=$(changed_frames still)
moved=$(changed_frames moved)
echo "paced runs: $still changed frames drawn with the menu left alone, $moved with twenty focus moves"
moves=$(grep -c "main menu item" "$work/moved.log")
if [[ -z "$still" || -z "$moved" ]]; then
  echo "IdleCost: FAILED: no count of drawn frames in a paced run's summary"
  failed=1
elif ((moves < 21 || moved < still + 18)); then
  echo "IdleCost: FAILED: $((moves - 1)) focus moves drew $((moved - still)) changed frames more than the menu left alone, not one a move"
  failed=1
fi
((failed == 0)) || exit 1
