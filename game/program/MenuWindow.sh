#!/usr/bin/env bash
# The full front end's main menu in the game's window: the program on the
# sample data folder in the tests' X server (TARMAC_TEST_DISPLAY) with the
# linux backends, Enter on the splash opening the main menu. The frame read
# back there (--shot-frames) must hold the menu's rows as text
# (tarmac_race_frames text): its eight items in the menu area, and the
# help line with the driving keys at its foot. The keys then create a
# profile as SaveCreateKeys.txt does (the memory-card level's "create"): its
# dialogs must show their messages, each a row of text far wider than the
# short placeholder a missing text leaves (tarmac_race_frames wide), on
# the dialogs' panel, which hides the menu below (tarmac_race_frames
# panel): the question whether to create one, the driving question, and the
# save device's word that the game was saved.
#
#   MenuWindow.sh WORK MKDATA PROGRAM FRAMES_TOOL [EMULATOR...]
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
# The boot movies end and the splash takes Enter by frame 900; the menu is
# up and its rows have appeared by frame 1000 (frames are counted, not timed).
# The creation's dialogs: its question is up by 1480, the driving question
# by 1750 and the saved word by 1850.
menu=1000 create=1480 driving=1750 saved=1850
sample_window_shots MenuWindow "$(dirname "${BASH_SOURCE[0]}")/SaveCreateKeys.txt" $((saved + 10)) \
  $menu,$create,$driving,$saved
echo "main menu (frame $menu):"
"$frames_tool" text "$work/shots/frame-$menu.ppm" 8 || {
  echo "MenuWindow: FAILED: the main menu's eight items are not all drawn"
  exit 1
}
"$frames_tool" foot "$work/shots/frame-$menu.ppm" || {
  echo "MenuWindow: FAILED: the main menu has no help line at its foot"
  exit 1
}
failed=0
for f in $create $driving $saved; do
  echo "the profile's creation (frame $f):"
  "$frames_tool" wide "$work/shots/frame-$f.ppm" 0.35 || {
    echo "MenuWindow: FAILED: the dialog of frame $f shows no message"
    failed=1
  }
  "$frames_tool" panel "$work/shots/frame-$f.ppm" || {
    echo "MenuWindow: FAILED: the dialog of frame $f has no panel under it"
    failed=1
  }
done
((failed == 0)) || exit 1
echo "the main menu shows its rows and the driving keys, the profile's creation its dialogs' messages"
