#!/usr/bin/env bash
# Real key presses in the game's window: the release program with the full
# front end in the tests' X server, its keyboard the X server's (no key
# script), the keys sent through the server by tarmac_x_keys as a keyboard
# sends them. Each press must reach the front end once, none lost, none
# doubled:
#   - one quick tap of Enter on the splash (once its start prompt shows)
#     opens the main menu;
#   - five quick taps of Down, 12 ms apart (a keyboard tool's pace: several
#     inside one frame), move the highlight five rows (Career to Options);
#   - the profile made from the memory-card level takes the name typed on
#     the keyboard, each key held a little as a person's is: "zed", kept as
#     "ZED", not each letter twice.
# SIGTERM then ends the run (143).
#
#   KeysInWindow.sh WORK MKDATA PROGRAM XKEYS [EMULATOR...]
#     Skipped (status 77) without an X server or where the kernel needs an
#     emulator for the program.
set -uo pipefail
work="$1" mkdata="$2" program="$3" xkeys="$4"
shift 4
emulator=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
log="$work/run.log"
SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND=linux \
  "$copy" --data "$work/sample" --windowed --full-front-end --documents "$work/documents" --verbose --summary \
  >"$log" 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT
fail() {
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  trap - EXIT
  cat "$log"
  echo "KeysInWindow: FAILED: $*"
  exit 1
}
# Waits up to S seconds for a line of the run's output (an extended regex).
await() { # regex seconds
  local i
  for ((i = 0; i < $2 * 10; ++i)); do
    grep -qE "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
keys() { "$xkeys" "$TARMAC_TEST_DISPLAY" tarmac "$@" || fail "tarmac_x_keys $*"; }
last_item() { grep -oE "^tarmac: frame [0-9]+: main menu item -?[0-9]+" "$log" | tail -1 | grep -oE "[0-9-]+$"; }

await "^tarmac: frame [0-9]+: reached splash" 60 || fail "the splash did not come up"
sleep 5 # the splash takes START once its prompt shows, four seconds on
keys tap Return
await "^tarmac: frame [0-9]+: main menu$" 15 || fail "one tap of Enter on the splash did not open the main menu"
sleep 1
[[ "$(last_item)" == 24 ]] || fail "the main menu does not start on Career ($(last_item))"
keys tap Down wait 12 tap Down wait 12 tap Down wait 12 tap Down wait 12 tap Down
sleep 2
[[ "$(last_item)" == 30 ]] || fail "five quick taps of Down moved the highlight to item $(last_item), not to Options (30)"

# The memory-card level's create: Down to it, Enter, Down to its second
# item, Enter; the question's second button; the name typed; the driving
# question's first answer; the two saves' notices.
keys tap Down wait 500 tap Return wait 500 tap Down wait 500 tap Return
await "^tarmac: frame [0-9]+: dialog No profile was found\\. Create one\\?" 10 || fail "no profile creation"
keys wait 500 tap Down wait 500 tap Return wait 1500 type zed wait 500 tap Return
await "^tarmac: frame [0-9]+: dialog How much help while driving\\?" 10 || fail "the name was not taken"
keys wait 500 tap Return
await "^tarmac: frame [0-9]+: dialog The game was saved\\." 15 || fail "the profile was not saved"
keys wait 500 tap Return wait 1500 tap Return wait 1000
kill -TERM "$pid"
wait "$pid"
status=$?
trap - EXIT
cat "$log"
((status == 143)) || { echo "KeysInWindow: FAILED: SIGTERM ended the run with $status"; exit 1; }
grep -qE "^tarmac: memcard save ALIAS_ZED 1 0.*; profile ZED;" "$log" || {
  echo "KeysInWindow: FAILED: the profile did not take the typed name \"ZED\" once: $(grep "^tarmac: memcard save" "$log")"
  exit 1
}
echo "each key press in the window reached the front end once"
