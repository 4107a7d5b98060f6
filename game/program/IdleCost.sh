#!/usr/bin/env bash
# What an idle menu costs: the release program in the game's window of the
# tests' X server, the full front end, Enter on the splash and then nothing.
# Once the main menu is up, the process's own processor time (every thread's
# user and system time, /proc) over ten seconds of the wall clock must stay
# at or below a quarter of one core, and the frames it draws meanwhile at or
# below the display's refresh (60 a second, with a frame's slack). SIGTERM
# then ends it the usual way (143).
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
SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND=linux \
  "$copy" --data "$work/sample" --windowed --full-front-end --documents "$work/documents" \
  --keys "$work/keys.txt" --verbose --summary >"$work/run.log" 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT
for _ in $(seq 600); do
  grep -q "^tarmac: frame [0-9]*: main menu" "$work/run.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "^tarmac: frame [0-9]*: main menu" "$work/run.log" || {
  cat "$work/run.log"
  echo "IdleCost: FAILED: the main menu did not come up within a minute"
  exit 1
}
# The process's clock ticks (user and system, all threads) and its frame.
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
frame() { grep -o "^tarmac: frame [0-9]*" "$work/run.log" | tail -1 | grep -o "[0-9]*$"; }
sleep 2 # the menu's own appearance settles
before=$(ticks)
start=$EPOCHREALTIME
sleep 10
after=$(ticks)
elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
kill -TERM "$pid"
wait "$pid"
status=$?
trap - EXIT
cat "$work/run.log"
hz=$(getconf CLK_TCK)
share=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$elapsed" 'BEGIN { printf "%.3f", t / hz / s }')
echo "processor time at the idle menu: $share of one core over $elapsed s"
failed=0
awk -v s="$share" 'BEGIN { exit !(s <= 0.25) }' || {
  echo "IdleCost: FAILED: the idle menu takes more than a quarter of a core"
  failed=1
}
((status == 143)) || { echo "IdleCost: FAILED: SIGTERM ended the run with $status"; failed=1; }
# The frames of the whole run against its time at the refresh rate: the
# summary's frame count over the seconds from its first frame.
frames=$(grep -oE "^tarmac: [0-9]+ frames" "$work/run.log" | grep -oE "[0-9]+")
wall=$(grep -oE "[0-9.]+ s simulated" "$work/run.log" | grep -oE "^[0-9.]+")
if [[ -n "$frames" && -n "$wall" ]]; then
  echo "frames: $frames in $wall s of the game's clock"
  awk -v f="$frames" -v s="$wall" 'BEGIN { exit !(f <= 60 * s + 60) }' || {
    echo "IdleCost: FAILED: more frames than the display's refresh allows"
    failed=1
  }
else
  echo "IdleCost: FAILED: no frame count in the summary"
  failed=1
fi
((failed == 0)) || exit 1
