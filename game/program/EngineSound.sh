#!/usr/bin/env bash
# The player's engine heard in the program run on the sample data folder:
# the game boots straight into the sample track, the engine idles, then (with
# a throttle time) a key script holds the gas down; what the run played is
# checked by its spectrum (tarmac_engine_tone): the idle tone, a tone rising
# through first gear, and at the end the tone of the engine speed the summary
# reports.
#
#   EngineSound.sh headless WORK MKDATA PROGRAM TONE FRAMES [THROTTLE_FRAME IDLE_FROM_FRAME] [EMULATOR...]
#     The headless backends, the sound captured frame-locked to a WAV file
#     (--audio-wav), so second s of it is what frame 60 s sounded like. With
#     a throttle, Enter leaves the race intro's matchup, the race starts, and
#     the idle tone is looked for from IDLE_FROM_FRAME (the intro before it
#     revs the cars) up to the throttle.
#   EngineSound.sh linux WORK MKDATA PROGRAM TONE FRAMES
#     The linux backends in a window of the tests' X server
#     (TARMAC_TEST_DISPLAY), SDL's sound written by its disk driver: the file
#     holds the idle tone. Skipped (status 77) without an X server or where
#     the kernel needs an emulator for the program.
set -euo pipefail
mode="$1" work="$2" mkdata="$3" program="$4" tone="$5" frames="$6"
shift 6
throttle=""
idle_from=""
if [[ "$mode" == headless && $# -gt 1 && "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ ]]; then
  throttle="$1"
  idle_from="$2"
  shift 2
fi
emulator=("$@")

# The sample engine: eight cylinders, its recordings from 1,000 rpm, so the
# sound idles at 1,001 rpm (the lowest speed both recordings cover, plus one).
cylinders=8
idle_rpm=1001

if [[ "$mode" == linux ]]; then
  if [[ -z "${TARMAC_TEST_DISPLAY:-}" || ${#emulator[@]} -gt 0 ]]; then
    echo "no X server for the tests (TARMAC_TEST_DISPLAY) or an emulated kernel: skipped"
    exit 77
  fi
fi

# The sample's race music is a 220 Hz tone, and its library's service thread
# starts it by the real clock, so now and then it sounds over a window of the
# engine: the engine's tone is looked for beside it.
export TARMAC_TONE_IGNORE=220

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1

args=(--data "$work/sample" --race SAMPLE --frames "$frames" --summary)
if [[ "$mode" == headless ]]; then
  sound="$work/engine.wav"
  args+=(--audio-wav "$sound")
  if [[ -n "$throttle" ]]; then
    # The gas (the arrow key up) held from the throttle frame to the end;
    # Enter on the intro's matchup (the frames after "@stage" count from it).
    printf '%s UP %s\n@stage matchup 100\n110 RETURN 5\n' "$throttle" "$((frames - throttle + 1))" >"$work/keys.txt"
    args+=(--keys "$work/keys.txt")
  fi
  output=$(TARMAC_BACKEND=headless "${emulator[@]}" "$copy" "${args[@]}" 2>&1) || {
    echo "$output"
    exit 1
  }
  # The WAV file's rate and channels are in its header.
  file="$sound"
else
  sound="$work/engine.raw"
  # SDL opens the device at the engine's 22,050 Hz in stereo.
  # A window whose frames stop coming (the X server shared with other
  # windows can take it away) ends the run after a minute: skipped, not hung.
  status=0
  output=$(DISPLAY="$TARMAC_TEST_DISPLAY" XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$sound" TARMAC_BACKEND=linux \
    timeout -s KILL 60 "$copy" "${args[@]}" --windowed 2>&1) || status=$?
  if ((status == 137)); then
    echo "$output"
    echo "the window's frames stopped coming for a minute: skipped"
    exit 77
  elif ((status != 0)); then
    echo "$output"
    exit 1
  fi
  file="$sound:22050:2"
fi
echo "$output"
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" <<<"$output"; then
  echo "the run reported a sanitizer error"
  exit 1
fi
heard=$(sed -n "s/^tarmac: player's engine [0-9]* rpm, heard at \([0-9]*\) rpm$/\1/p" <<<"$output")
[[ -n "$heard" ]] || {
  echo "the summary names no player's engine"
  exit 1
}
if [[ -n "$throttle" ]]; then
  seconds=$(awk -v f="$throttle" 'BEGIN { printf "%.2f", f / 60 }')
  from=$(awk -v f="$idle_from" 'BEGIN { printf "%.2f", f / 60 }')
  "${emulator[@]}" "$tone" "$file" "$cylinders" "$idle_rpm" from "$from" "$seconds" "$seconds" "$heard"
elif [[ "$mode" == linux ]]; then
  # Idle from the first window to the last whole window before the program
  # shuts down: the device's recording runs on while the game's sounds stop
  # (the car's first, the music after), so its last half second is not the
  # engine's.
  bytes=$(stat -c %s "$sound")
  idle_end=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / (22050 * 4) - 0.6 }')
  "${emulator[@]}" "$tone" "$file" "$cylinders" "$idle_rpm" "$idle_end"
else
  # Idle from the first window to the end.
  "${emulator[@]}" "$tone" "$file" "$cylinders" "$idle_rpm" 1000
fi
