#!/usr/bin/env bash
# What a person sees of the full front end's screens, in the game's window:
# the program on the sample data folder in the tests' X server
# (TARMAC_TEST_DISPLAY) by ScreenFramesKeys.txt, the frames read back
# (--shot-frames) looked at by their features (tarmac_race_frames):
# - the first boot notice keeps its text on its panel (nothing in the side
#   margins);
# - the main menu shows its title whole, above the ticker strips' place;
# - the main menu's quit question draws its focused button in the focus
#   colour: one row of it, which moves down with Down and back with Up;
# - the menu is back, its title whole, once the question is answered.
#
#   ScreenFrames.sh WORK MKDATA PROGRAM FRAMES_TOOL [EMULATOR...]
#     Skipped (status 77) without an X server, where the kernel needs an
#     emulator for the program, or when the window's frames stop coming.
set -uo pipefail
work="$1" mkdata="$2" program="$3" frames_tool="$4"
shift 4
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
# The first notice is up from frame 30; the menu by 1000; the question by
# 1400, its focus moved by 1500 and back by 1560; the menu again by 1700
# (frames are counted, not timed).
notice=60 menu=1000 cancel=1400 ok=1500 back=1560 again=1700
sample_window_shots ScreenFrames "$(dirname "${BASH_SOURCE[0]}")/ScreenFramesKeys.txt" $((again + 10)) \
  $notice,$menu,$cancel,$ok,$back,$again
shot() { echo "$work/shots/frame-$1.ppm"; }
failed=0
check() {
  local what="$1"
  shift
  "$frames_tool" "$@" || { echo "ScreenFrames: FAILED: $what"; failed=1; }
}
check "the boot notice's text runs off its panel" margins "$(shot $notice)"
for f in $menu $again; do
  check "the main menu's title is not drawn whole (frame $f)" title "$(shot $f)"
done
# Where the focus is drawn, in each of the question's shots.
focus_at() { "$frames_tool" focus "$(shot "$1")" | grep -o "focus at [0-9.]*" | head -n 1 | cut -d' ' -f3; }
for f in $cancel $ok $back; do
  check "the quit question shows no focused button, or more than one (frame $f)" focus "$(shot $f)"
done
first=$(focus_at $cancel) second=$(focus_at $ok) third=$(focus_at $back)
echo "the focus is drawn at $first, after Down at $second, after Up at $third"
if [[ -z "$first" || -z "$second" || "$first" == "$second" || "$third" != "$first" ]] ||
  ! awk -v a="$first" -v b="$second" 'BEGIN { exit !(b > a) }'; then
  echo "ScreenFrames: FAILED: the focus drawn does not follow Down and Up"
  failed=1
fi
((failed == 0)) || exit 1
echo "the notice stays on its panel, the menu's title shows whole, the question's focus is drawn and follows the keys"
