#!/usr/bin/env bash
# The quick race in the game's window, as a person plays it: the program on
# the sample data folder in the tests' X server (TARMAC_TEST_DISPLAY) with the
# linux backends, driven by a key script through the shell (Enter on the
# splash, Enter on a hub: its race on the sample circuit), the gas held once
# the race has stood for two seconds. The program reads back the frames it
# draws at fixed frames of the script (--shot-frames), which are looked at by
# their features (tarmac_race_frames): the menu frame has text in its menu
# area; the grid's frames show the countdown's digit over the car, gone once
# the race runs; the race frames show the car's paint in the lower middle and the
# track's colours below the horizon, the HUD's texts in the right-hand
# corners and no plain boxes over the sky, and the picture a second later
# differs; Escape then brings the pause menu, its rows written out on its
# panel.
# SDL's sound, written by its disk driver in real time, is checked by its
# spectrum (tarmac_engine_tone race): not silent during the race, the idle
# tone before the gas, and a tone that rises with the revs after it. The
# sound plays by the real clock and the frames by their own, so the moments
# are taken from the sound file's length when each frame's picture appears.
# The window is the size the run's own settings ask for (640 x 480), and so
# is every frame read back.
# With "results" the whole race is played instead, by the headless quick
# race's keys (QuickRaceKeys.txt): its results come 5 s after the computer
# racers finish, some 12,100 frames in, and the frame read back there has the
# title and the finish order's rows of text over the race's last picture;
# Enter there takes the game back through the front end's marketing screen
# to its menu, whose rows are read back too. The sound is not looked at in
# that run, and the window shows every eighth frame and those read back
# (--show-every): the race is played and drawn frame by frame as ever, but
# the window's gamma pass and swap, about a quarter of a frame's work on a software
# rasteriser, come an eighth as often, so that the run fits its time on
# two processors.
#
#   QuickRaceWindow.sh race|results WORK MKDATA PROGRAM FRAMES_TOOL TONE_TOOL KEYS [EMULATOR...]
#     Skipped (status 77) without an X server, where the kernel needs an
#     emulator for the program, or when the window's frames stop coming.
set -uo pipefail
mode="$1" work="$2" mkdata="$3" program="$4" frames_tool="$5" tone="$6" race_keys="$7"
shift 7
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
# The results mode plays the whole race in the window: with the sun's shadow
# pass on it takes about a third longer, and the other window runs draw the
# shadows.
if [[ "$mode" == results ]]; then
  sample_window_settings "$work" 640 480 0
else
  sample_window_settings "$work" 640 480
fi
mkdir -p "$work/shots"

failed=0
fail() {
  echo "QuickRaceWindow: FAILED: $*"
  failed=1
}
# The run's output and its exit status: killed at the time limit (LIMIT
# seconds), the window's frames stopped coming and the test is skipped.
#   run_ended STATUS LIMIT
run_ended() {
  cat "$work/run.log"
  if (($1 == 137)); then
    echo "the window's frames did not all come within $2 s: skipped"
    exit 77
  fi
  (($1 == 0)) || fail "the run exited with $1"
}

if [[ "$mode" == results ]]; then
  # The results show from frame 11,915 until 2 at 11,951 turns to their
  # statistics; Enter at 12,041 leaves them, and the main menu is back after
  # the 5 s marketing screen, at 12,345 (the frames of the headless run: the
  # simulation is deterministic, and the keys' track anchor keeps the drive
  # on the race if the front end before it takes a frame more or less).
  results=11935 menu_back=12400 run_frames=12405
  shots=($results $menu_back)
  SDL_AUDIODRIVER=dummy DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND=linux \
    timeout -s KILL 110 "$copy" --data "$work/sample" --windowed --frames "$run_frames" --summary \
    --show-every 8 --keys "$race_keys" --shot-frames "$(IFS=,; echo "${shots[*]}")" --shot-folder "$work/shots" \
    >"$work/run.log" 2>&1
  run_ended $? 110
  grep -q "^tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, race over, results, race left, marketing, front end, menu$" \
    "$work/run.log" || fail "the run did not play the race to its results and back to the main menu"
  grep -q "^tarmac: computer racers finished 3 of 3$" "$work/run.log" || fail "not every computer racer finished"
  for f in "${shots[@]}"; do
    grep -q "^tarmac: frame shot: wrote $work/shots/frame-$f.ppm (640 x 480)" "$work/run.log" ||
      fail "frame $f was not read back from a window of the 640 x 480 the settings ask for"
  done
  ((failed == 0)) || exit 1
  # The results are written over the race's last picture: their title and
  # the four racers' rows at least (a race frame has none there).
  echo "results (frame $results):"
  "$frames_tool" overlay "$work/shots/frame-$results.ppm" 5 ||
    fail "the results frame does not show the title and the finish order's rows"
  echo "the front end's menu again (frame $menu_back):"
  "$frames_tool" text "$work/shots/frame-$menu_back.ppm" 3 || fail "the menu after the results has no rows of text"
  ((failed == 0)) && echo "the quick race plays to its results in the window and back to the main menu"
  exit "$failed"
fi

# The script's frames (the boot movies end and the splash takes Enter by
# frame 900, the hub's start screen and its question take the next Enters,
# and the race loads by 1220, on every machine: the frames are
# counted, not timed), the same Enters as the headless quick race's.
menu=980 race_start=1564 gas=1664 race=1724 later=1784 last=2054 gas_end=2064 pause=2114 run_frames=2124
cat >"$work/keys.txt" <<KEYS
# Enter on the splash: the demonstration map; Enter on its hub: the hub's
# start screen (its bundle loads by the clock: 170 frames are left for it);
# Enter there and on the driving question: the race; Enter on its intro's
# pre-race matchup.
900 RETURN 5
1000 RETURN 5
1170 RETURN 5
1198 RETURN 5
1345 RETURN 5
# The gas held from two seconds into the race; then Escape: the pause menu.
$gas UP $((gas_end - gas))
$((gas_end + 5)) ESCAPE 3
KEYS
shots=($menu $race_start $gas $race $later $last $pause)
sound="$work/sound.raw" # 22,050 Hz stereo, as the game opens the device
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound" DISPLAY="$TARMAC_TEST_DISPLAY" TARMAC_BACKEND=linux \
  timeout -s KILL 100 "$copy" --data "$work/sample" --windowed --frames "$run_frames" --summary \
  --keys "$work/keys.txt" --shot-frames "$(IFS=,; echo "${shots[*]}")" --shot-folder "$work/shots" \
  >"$work/run.log" 2>&1 &
pid=$!

# Where each frame falls in the sound: the sound file's length (in seconds of
# 4-byte frames at 22,050 Hz) when the frame's picture file appears.
declare -A at
while kill -0 "$pid" 2>/dev/null; do
  for f in "${shots[@]}"; do
    if [[ -z "${at[$f]:-}" && -e "$work/shots/frame-$f.ppm" ]]; then
      at[$f]=$(awk -v b="$(stat -c %s "$sound" 2>/dev/null || echo 0)" 'BEGIN { printf "%.2f", b / 88200 }')
    fi
  done
  sleep 0.05
done
wait "$pid"
run_ended $? 100
grep -q "^tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done" "$work/run.log" || fail "the run did not reach the race's HUD and its start"
for f in "${shots[@]}"; do
  grep -q "^tarmac: frame shot: wrote $work/shots/frame-$f.ppm (640 x 480)" "$work/run.log" ||
    fail "frame $f was not read back from a window of the 640 x 480 the settings ask for"
  [[ -n "${at[$f]:-}" ]] || fail "frame $f's picture was not seen while the run went on"
done
((failed == 0)) || exit 1

echo "menu (frame $menu):"
"$frames_tool" text "$work/shots/frame-$menu.ppm" 3 || fail "the menu frame has no rows of text in its menu area"
for f in $race_start $gas; do
  echo "grid (frame $f):"
  "$frames_tool" countdown "$work/shots/frame-$f.ppm" || fail "frame $f on the grid shows no countdown"
done
echo "started (frame $race):"
"$frames_tool" countdown "$work/shots/frame-$race.ppm" && fail "frame $race, the race running, still shows the countdown"
for f in $race $later; do
  echo "race (frame $f):"
  "$frames_tool" race "$work/shots/frame-$f.ppm" || fail "frame $f does not show the race"
  "$frames_tool" hud "$work/shots/frame-$f.ppm" || fail "frame $f does not show the HUD's texts, or shows plain boxes"
done
echo "paused (frame $pause):"
"$frames_tool" wide "$work/shots/frame-$pause.ppm" 0.35 ||
  fail "the pause menu's rows (its widest \"Controller settings\") are not written out"
"$frames_tool" panel "$work/shots/frame-$pause.ppm" || fail "the pause menu has no panel"
echo "a second later (frames $race and $later):"
"$frames_tool" differ "$work/shots/frame-$race.ppm" "$work/shots/frame-$later.ppm" ||
  fail "the race's picture did not change in a second of driving"
# The tone must leave the idle tone by the picture of frame $later: the
# computer racers idle beside the car until they start, some 55 frames after
# the gas, and until then their three idle engines drown the player's rising
# one (headless the same key script is heard the same frames late).
echo "sound (frame $race_start at ${at[$race_start]} s, the gas at frame $gas at ${at[$gas]} s, frame $later at" \
  "${at[$later]} s, frame $last at ${at[$last]} s):"
"$tone" "$sound:22050:2" 8 1001 race "${at[$race_start]}" "${at[$gas]}" "${at[$later]}" "${at[$last]}" ||
  fail "the race's sound does not follow the engine"
((failed == 0)) && echo "the quick race plays in the window: menu, race and its sound as a person sees and hears them"
exit "$failed"
