#!/usr/bin/env bash
# The player's car sounds in the program run on the sample data folder: two
# headless runs of the sample race with the sound captured (--audio-wav),
# one driven round the circuit's first half to the back straight, under the
# overpass, one with a hard turn on the start straight. The summary's
# car-sound line must show the listener on the player's car, the skid sound
# hearing the slide of the turn (far more sliding frames than on the drive,
# and the skid's tone in the turn's capture)
# and the drive-by woosh started on the back straight as the car nears the
# overpass's marker (x 420, z 40); and the start straight's reverb zone
# heard through the world reverb's preset 3 ("world_reverb_03") and the
# loudspeaker reverb's preset 3, with the track's four loudspeakers found
# and followed, one a slot;
# and the spectators gathered into the trackside crowd's one emitter;
# and the start straight's cones heard as the drive passes them.
# The capture (second s of it is what frame 60 s sounded like) holds the
# woosh bank's tones (groups at 700 Hz x 1 to 1.75) within 0.2 s of the first
# woosh's frame, well above the band before it.
#
#   CarSounds.sh WORK MKDATA PROGRAM GAS_KEYS GAS_FRAMES TURN_KEYS TURN_FRAMES CHECKER [EMULATOR...]
set -euo pipefail
work="$1" mkdata="$2" program="$3" gas="$4" gas_frames="$5" turn="$6" turn_frames="$7" checker="$8"
shift 8
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1

run() {
  local name="$1" keys="$2" frames="$3" output
  output=$(TARMAC_BACKEND=headless "${emulator[@]}" "$copy" --data "$work/sample" --race SAMPLE \
    --frames "$frames" --summary --verbose --keys "$keys" --audio-wav "$work/$name.wav" 2>&1) || {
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
  # listener frames, frames, sliding frames, wooshes, the first woosh's
  # frame, reverb-zone frames, preset, loudspeakers, their preset
  local fields first
  fields=$(sed -E 's/.*on the player.s car ([0-9]+) of ([0-9]+) frames, skid slide in ([0-9]+) frames.*wooshes ([0-9]+) \(first frame (-?[0-9]+)\).*reverb zone ([0-9]+) frames \(preset (-?[0-9]+)\).*loudspeakers ([0-9]+) \(bound [0-9]+, preset (-?[0-9]+)\).*/\1 \2 \3 \4 \5 \6 \7 \8 \9/' <<<"$line")
  first=$(awk '{ print $5 }' <<<"$fields")
  local crowd bound props
  crowd=$(sed -E 's/.*crowd emitters ([0-9]+).*/\1/' <<<"$line")
  props=$(sed -E 's/.*prop drive-bys ([0-9]+) \(first frame (-?[0-9]+)\).*/\1 \2/' <<<"$line")
  bound=$(sed -E 's/.*loudspeakers [0-9]+ \(bound ([0-9]+),.*/\1/' <<<"$line")
  # Where the car was at the last position line (one a second) before the
  # first woosh: "x X z Z", or "none".
  local place
  place=$(awk -v f="$first" '/^tarmac: frame [0-9]+, race .* at x/ {
      frame = $3 + 0; if (f >= 0 && frame <= f) place = $10 " " $12 } END { print place == "" ? "none" : place }' <<<"$output")
  # The frame the race started on, from the first position line's race time.
  local start
  start=$(awk '/^tarmac: frame [0-9]+, race [0-9.]+ s: / { frame = $3 + 0; t = $5 + 0;
      printf "%d", frame - t * 60 + 0.5; exit }' <<<"$output")
  echo "$fields $crowd $bound $props ${start:-0} $place"
}

read -r gas_listener gas_frames gas_slide gas_woosh gas_first gas_zone gas_preset gas_speakers gas_speaker_preset \
  gas_crowd gas_bound gas_props gas_prop_first gas_start gas_x gas_z \
  < <(run gas "$gas" "$gas_frames")
read -r turn_listener turn_frames turn_slide turn_woosh turn_first turn_zone turn_preset turn_speakers \
  turn_speaker_preset turn_crowd turn_bound turn_props turn_prop_first turn_start turn_x turn_z \
  < <(run turn "$turn" "$turn_frames")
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
  echo "no drive-by woosh played on the back straight under the overpass"
  status=1
elif ! awk -v x="$gas_x" -v z="${gas_z:-}" 'BEGIN { exit !(x >= 410 && x <= 430 && z >= 40 && z <= 140) }'; then
  echo "the first drive-by woosh (frame $gas_first) started with the car at x $gas_x z ${gas_z:-}," \
    "not on the back straight short of the overpass (x 420, z 40)"
  status=1
fi
if ((gas_woosh >= 1)) && ! "${emulator[@]}" "$checker" "$work/gas.wav" woosh \
  "$(awk -v f="$gas_first" 'BEGIN { printf "%.3f", f / 60 }')" 700; then
  echo "the first drive-by woosh (frame $gas_first) is not heard in the capture"
  status=1
fi
if ((gas_zone < 1 || gas_preset != 3)); then
  echo "the straight's reverb zone was not heard: $gas_zone frames in a zone, preset $gas_preset"
  status=1
fi
if ((gas_speakers != 4 || gas_bound != 4 || gas_speaker_preset != 3)); then
  echo "the loudspeaker reverb found $gas_speakers loudspeakers and followed $gas_bound (4 and 4 expected)," \
    "preset $gas_speaker_preset in the zone"
  status=1
fi
# The start straight's two cones are heard as the drive passes them.
if ((gas_props < 1)); then
  echo "no drive-by woosh of the start straight's cones on the drive"
  status=1
elif ! "${emulator[@]}" "$checker" "$work/gas.wav" woosh \
  "$(awk -v f="$gas_prop_first" 'BEGIN { printf "%.3f", f / 60 }')" 700; then
  echo "the first cone's drive-by woosh (frame $gas_prop_first) is not heard in the capture"
  status=1
fi
# The turn (from 300 frames, 5 s, after the race's start) slides the tyres:
# the skid's tone (the sample's 2,200 Hz screech) comes in once they slide,
# as it had not in the second before.
read -r onset_from onset_to < <(awk -v s="$turn_start" 'BEGIN { printf "%.2f %.2f\n", s / 60 + 5.5, s / 60 + 9.5 }')
if ! "${emulator[@]}" "$checker" "$work/turn.wav" onset 2200 "$onset_from" "$onset_to"; then
  echo "the skid is not heard in the turn's capture"
  status=1
fi
# The twelve spectators beside the start straight make one crowd cluster
# (clusters of ten) once the race's scenery groups are chosen.
for crowd in "$gas_crowd" "$turn_crowd"; do
  if ((crowd != 1)); then
    echo "the trackside crowd has $crowd emitters (1 expected: 12 spectators, clusters of 10)"
    status=1
  fi
done
echo "sliding frames: drive $gas_slide, turn $turn_slide; wooshes on the drive: $gas_woosh (the first at frame" \
  "$gas_first, the car at x $gas_x z ${gas_z:-})"
exit $status
