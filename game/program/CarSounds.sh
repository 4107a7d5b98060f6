#!/usr/bin/env bash
# The player's car sounds in the program run on the sample data folder: two
# headless runs of the sample race with the sound captured (--audio-wav),
# one with the gas held down the straight, one with a hard turn in it. The
# summary's car-sound line must show the listener on the player's car, the
# skid sound hearing the slide of the turn (far more sliding frames than on
# the straight) and the drive-by woosh started where the straight passes
# the sample track's overpass marker; and the start straight's reverb zone
# heard through the world reverb's preset 3 ("world_reverb_03").
#
#   CarSounds.sh WORK MKDATA PROGRAM GAS_KEYS TURN_KEYS FRAMES [EMULATOR...]
set -euo pipefail
work="$1" mkdata="$2" program="$3" gas="$4" turn="$5" frames="$6"
shift 6
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1

run() {
  local name="$1" keys="$2" output
  output=$(TARMAC_BACKEND=headless "${emulator[@]}" "$copy" --data "$work/sample" --race SAMPLE \
    --frames "$frames" --summary --keys "$keys" --audio-wav "$work/$name.wav" 2>&1) || {
    echo "$output" >&2
    exit 1
  }
  echo "$output" >&2
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" <<<"$output"; then
    echo "the $name run reported a sanitizer error" >&2
    exit 1
  fi
  [[ -s "$work/$name.wav" ]] || {
    echo "the $name run captured no sound" >&2
    exit 1
  }
  local line
  line=$(grep "^tarmac: car sounds: " <<<"$output") || {
    echo "the $name run's summary has no car-sound line" >&2
    exit 1
  }
  # listener frames, frames, sliding frames, wooshes, reverb-zone frames, preset
  sed -E 's/.*on the player.s car ([0-9]+) of ([0-9]+) frames, skid slide in ([0-9]+) frames.*wooshes ([0-9]+).*reverb zone ([0-9]+) frames \(preset (-?[0-9]+)\).*/\1 \2 \3 \4 \5 \6/' <<<"$line"
}

read -r gas_listener gas_frames gas_slide gas_woosh gas_zone gas_preset < <(run gas "$gas")
read -r turn_listener turn_frames turn_slide turn_woosh turn_zone turn_preset < <(run turn "$turn")
status=0
# The listener follows the car from the race's first audio frames on.
for pair in "$gas_listener $gas_frames" "$turn_listener $turn_frames"; do
  read -r on all <<<"$pair"
  if ((on + 10 < all)); then
    echo "the listener followed the player's car in only $on of $all frames"
    status=1
  fi
done
if ((turn_slide < gas_slide + 30)); then
  echo "the skid sound heard no slide in the turn: $turn_slide sliding frames, $gas_slide on the straight"
  status=1
fi
if ((gas_woosh < 1)); then
  echo "no drive-by woosh played on the straight past the overpass"
  status=1
fi
if ((gas_zone < 1 || gas_preset != 3)); then
  echo "the straight's reverb zone was not heard: $gas_zone frames in a zone, preset $gas_preset"
  status=1
fi
echo "sliding frames: straight $gas_slide, turn $turn_slide; wooshes on the straight: $gas_woosh"
exit $status
