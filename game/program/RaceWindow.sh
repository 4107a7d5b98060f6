#!/usr/bin/env bash
# The race in the game's window, as a person sees it: the program boots
# straight into the sample track in the tests' X server (TARMAC_TEST_DISPLAY)
# with the linux backends, a key script holding the gas from the first frame;
# screenshots of the screen are looked at by their features
# (tarmac_race_frames): once the race shows (the car's paint in the picture's
# lower middle, the track's asphalt and grass below the horizon, none of them
# above it), the picture must differ within the next seconds, the car driving on.
# The full-screen window covers the screen from its corner.
#
#   RaceWindow.sh WORK MKDATA PROGRAM FRAMES_TOOL [EMULATOR...]
#     Skipped (status 77) without an X server or where the kernel needs an
#     emulator for the program.
set -euo pipefail
work="$1" mkdata="$2" program="$3" frames="$4"
shift 4
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
for tool in xwd xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
# The gas (the arrow key up) held from the first frame on; Enter leaves the
# race intro's matchup, which waits for the player.
printf '1 UP 36000\n@stage matchup 100\n110 RETURN 5\n' >"$work/keys.txt"

DISPLAY="$TARMAC_TEST_DISPLAY" SDL_AUDIODRIVER=dummy TARMAC_BACKEND=linux \
  "$copy" --data "$work/sample" --race SAMPLE --keys "$work/keys.txt" --frames 36000 --verbose >"$work/run.log" 2>&1 &
pid=$!
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
trap stop EXIT

# Where the window is on the screen: its upper-left corner and size.
window() {
  xwininfo -display "$TARMAC_TEST_DISPLAY" -name tarmac 2>/dev/null |
    awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
         /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {if (w > 0) print x, y, w, h}' || true
}
shot() {
  xwd -root -silent -display "$TARMAC_TEST_DISPLAY" -out "$1"
}

# The race shows within 60 s of the start (the sample loads in seconds; the
# software rasteriser draws slowly).
seen=0
SECONDS=0
while ((SECONDS < 60)); do
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$work/run.log"
    echo "the program ended before its race was seen"
    exit 1
  fi
  rect=$(window)
  # The race is looked at once its intro has handed the cars over and the
  # countdown is done: the intro's cameras look at the grid from elsewhere.
  if [[ -n "$rect" ]] && grep -q "^tarmac: frame [0-9]*: reached countdown done" "$work/run.log"; then
    # shellcheck disable=SC2086
    if shot "$work/first.xwd" && measured=$("$frames" race "$work/first.xwd" $rect); then
      seen=1
      break
    fi
  fi
  sleep 0.25
done
if ((seen == 0)); then
  echo "${measured:-no window named tarmac was seen}"
  cat "$work/run.log"
  echo "the race was not seen in the window within a minute"
  exit 1
fi
echo "window at ${rect}: ${measured}"
# Full screen covers the whole screen from its corner, window manager or not.
screen=$(xwininfo -display "$TARMAC_TEST_DISPLAY" -root | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print 0, 0, w, h}')
if [[ "$rect" != "$screen" ]]; then
  echo "the full-screen window is at ${rect}, not over the whole screen (${screen})"
  exit 1
fi
# The picture moves on as the car drives: looked at each second after the
# race was seen, for up to five (a loaded machine's software rasteriser may
# draw only a few frames in one).
moved=0
for _ in 1 2 3 4 5; do
  sleep 1
  shot "$work/second.xwd"
  # shellcheck disable=SC2086
  if "$frames" differ "$work/first.xwd" "$work/second.xwd" $rect; then
    moved=1
    break
  fi
done
if ((moved == 0)); then
  echo "the picture did not change in the five seconds after the race was seen"
  exit 1
fi
# shellcheck disable=SC2086
"$frames" race "$work/second.xwd" $rect || {
  echo "a second later the race no longer shows"
  exit 1
}
echo "the race is drawn in the window and moves as the car drives"
