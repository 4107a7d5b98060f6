#!/usr/bin/env bash
# The music heard in the program's shell path, headless, its sound written to
# a WAV file (--audio-wav, so second s of it is what frame 60 s sounded like):
# the splash's start leads to the map, where the front end's music plays; a
# second Return enters the race, whose music plays once the racers start.
# The hub's race has its announcer: the countdown's comment (the sample's
# 1,500 Hz phrase) within 2 s of the countdown's start, and the race-start
# call (1,800 Hz) within 2 s of the start.
#
#   MusicHeard.sh WORK MKDATA PROGRAM CHECKER [EMULATOR...]
set -u
work="$1" mkdata="$2" program="$3" checker="$4"
shift 4
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1

# The sample's music: the front end's fallback a 330 Hz tone, the race's
# 220 Hz (the splash's movie sounds at 220 Hz too, so the race's window
# begins in the race).
printf '900 RETURN 5\n1200 RETURN 5\n1370 RETURN 5\n1398 RETURN 5\n1545 RETURN 5\n' >"$work/keys.txt"
sound="$work/music.wav"
output=$(TARMAC_BACKEND=headless "${emulator[@]}" "$copy" --data "$work/sample" --frames 2150 --summary --verbose \
  --keys "$work/keys.txt" --audio-wav "$sound" 2>&1) || {
  echo "$output"
  exit 1
}
echo "$output" | grep "reached" | grep -v "^tarmac: frame"
echo "$output" | grep -q "reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done" || {
  echo "$output"
  echo "the run did not reach the race's start"
  exit 1
}
status=0
# The map's music fades in: checked from a second after the map comes up
# (its first showing moves with the movies before it by a few frames).
echo "front end (the map):"
"${emulator[@]}" "$checker" "$sound" music 330 17 19.5 || status=1
# The race starts 31.8 s in (after the hub's start screen, its question
# and the race's intro); its music is checked in the two windows from 2 s after the
# start, before the computer racers' engines sweep through the checker's
# second tone (from about 3 s after the start, on a loaded machine a little
# sooner: the front end's movies end by the real clock).
echo "race (after the start):"
"${emulator[@]}" "$checker" "$sound" music 220 33.9 35.0 || status=1
# The announcer: the countdown (3 s) ends at the start's frame.
go=$(sed -nE 's/^tarmac: frame ([0-9]+): reached countdown done$/\1/p' <<<"$output")
if [[ -z "$go" ]]; then
  echo "the run's stages have no frame of the start"
  exit 1
fi
start=$(awk -v f="$go" 'BEGIN { printf "%.2f", f / 60 }')
countdown=$(awk -v f="$go" 'BEGIN { printf "%.2f", f / 60 - 3 }')
echo "the announcer, the countdown from $countdown s:"
"${emulator[@]}" "$checker" "$sound" onset 1500 "$countdown" "$(awk -v t="$countdown" 'BEGIN { print t + 2 }')" ||
  status=1
echo "the announcer, the start at $start s:"
"${emulator[@]}" "$checker" "$sound" onset 1800 "$start" "$(awk -v t="$start" 'BEGIN { print t + 2 }')" || status=1
exit $status
