#!/usr/bin/env bash
# The full front end's race-day map in the game's window: the program on the
# sample data folder in the tests' X server (TARMAC_TEST_DISPLAY) with the
# linux backends, the keys of FullMenuRaceKeys.txt ("Online" on the main
# menu, the map's hint, the right shoulder button to the preset race day,
# Enter there). The frames read back (--shot-frames) must show the hint's
# message, a row of text far wider than the short placeholder a missing
# text leaves (tarmac_race_frames wide); the map with its title and its six
# hub icons, each a row of text (tarmac_race_frames text), over its backing
# picture streamed from the dynamic texture pack (tarmac_race_frames ground:
# the race-day map's ground colour, as tools/mkdata writes it); the preset
# race day selected, its race's preview at the lower right (the preview's
# ground colour there); and the players' question of the preset race day
# with its message.
#
#   MapWindow.sh WORK MKDATA PROGRAM FRAMES_TOOL [EMULATOR...]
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
# The hint is up from frame 1061 (Enter closes it at 1100), the map alone
# from 1100 until F1 at 1140 selects the preset race day, the players'
# question from 1180 (frames are counted, not timed).
hint=1090 map=1130 preset=1170 players=1210
sample_window_shots MapWindow "$(dirname "${BASH_SOURCE[0]}")/FullMenuRaceKeys.txt" $((players + 5)) \
  $hint,$map,$preset,$players
failed=0
echo "the race-day map (frame $map):"
"$frames_tool" text "$work/shots/frame-$map.ppm" 7 || {
  echo "MapWindow: FAILED: the map's title and six hub icons are not all drawn"
  failed=1
}
echo "the race-day map's backing (frame $map):"
"$frames_tool" ground "$work/shots/frame-$map.ppm" 1C4634 || {
  echo "MapWindow: FAILED: the map's backing picture is not under it"
  failed=1
}
# The preview: 160 x 80 about (530, 372).
echo "the preset race day's preview (frame $preset):"
"$frames_tool" ground "$work/shots/frame-$preset.ppm" 6A4A20 450 332 160 80 || {
  echo "MapWindow: FAILED: the selected race's preview is not shown"
  failed=1
}
for f in $hint $players; do
  echo "the map's dialog (frame $f):"
  "$frames_tool" wide "$work/shots/frame-$f.ppm" 0.35 || {
    echo "MapWindow: FAILED: the dialog of frame $f shows no message"
    failed=1
  }
done
((failed == 0)) || exit 1
echo "the race-day map shows its hubs over its backing, the preset race's preview, its hint and the players' question their messages"
