#!/usr/bin/env bash
# What an idle menu costs: the release program with the full front end,
# Enter on the splash and then nothing, run until stopped (the real-time
# loop, which keeps to the display's refresh), measured once the main menu
# is up by the process's own processor time (every thread's user and system
# time, /proc) over ten seconds of the wall clock:
#   - headless: at most a quarter of one core;
#   - in the game's window of the tests' X server: at most one and a half
#     cores (the menu's passes, its shadow pass among them, drawn by the
#     software rasteriser: about 1.1 cores here, of which the game's own
#     thread takes a few per cent), and no more frames than the refresh allows (60 a second, with a second's
#     slack over the run). The frame itself there is drawn by Mesa's software
#     rasteriser, whose share of the processor this bound leaves room for;
#     it draws with two threads (as on a two-core machine), since with one
#     thread per core its own hand-offs cost more the more cores and load
#     the machine has, whatever the game draws.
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
failed=0
# One idle run with the given backend: its share of a core over ten seconds
# at the main menu in $share, the run's output in WORK/BACKEND.log.
idle_run() { # backend
  local backend="$1" log="$work/$1.log" pid status before after start elapsed hz
  LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND="$backend" \
    "$copy" --data "$work/sample" --windowed --full-front-end --documents "$work/documents-$backend" \
    --keys "$work/keys.txt" --verbose --summary >"$log" 2>&1 &
  pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null' EXIT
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
  echo "$backend: processor time at the idle menu: $share of one core over $elapsed s"
  ((status == 143)) || { cat "$log"; echo "IdleCost: FAILED: SIGTERM ended the $backend run with $status"; failed=1; }
}

idle_run headless
awk -v s="$share" 'BEGIN { exit !(s <= 0.25) }' || {
  echo "IdleCost: FAILED: the idle menu takes more than a quarter of a core headless"
  failed=1
}
idle_run linux
awk -v s="$share" 'BEGIN { exit !(s <= 1.5) }' || {
  echo "IdleCost: FAILED: the idle menu takes more than one and a half cores in the window"
  failed=1
}
# The window's frames over the whole run against its time: the summary's
# frame count over the seconds the game's clock ran.
frames=$(grep -oE "^tarmac: [0-9]+ frames" "$work/linux.log" | grep -oE "[0-9]+")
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
((failed == 0)) || exit 1
