#!/usr/bin/env bash
# The whole program on the sample data folder, headless.
#
#   EndToEnd.sh identical WORK MKDATA [EMULATOR...]
#     tarmac-mkdata run twice writes the same files, byte for byte.
#   EndToEnd.sh run WORK MKDATA PROGRAM [EMULATOR...]
#     600 frames on the sample end with exit status 0 and the summary; damaged
#     copies of the folder (a bundle cut short, a flipped byte in a vault, a
#     missing file, a chunk whose size runs past the file) each end with a
#     message naming the file and exit status 1, never a crash, a hang or a
#     sanitizer report; the good folder still runs afterwards.
#   EndToEnd.sh race WORK MKDATA PROGRAM [EMULATOR...]
#     "--race SAMPLE" boots straight into the sample track, whole and with a
#     damaged props chunk (below).
set -euo pipefail
mode="$1"
work="$2"
mkdata="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"

rm -rf "$work"
mkdir -p "$work"

if [[ "$mode" == identical ]]; then
  "$@" "$mkdata" "$work/first" >/dev/null
  "$@" "$mkdata" "$work/second" >/dev/null
  # The same names, then the same bytes in each file.
  diff <(cd "$work/first" && find . | sort) <(cd "$work/second" && find . | sort)
  (cd "$work/first" && find . -type f) | while read -r f; do
    cmp "$work/first/$f" "$work/second/$f"
  done
  [[ -n "$(find "$work/first" -type f)" ]] || { echo "tarmac-mkdata wrote no file" >&2; exit 1; }
  echo "two runs of tarmac-mkdata wrote identical folders"
  exit 0
fi

program="$1"
shift
emulator=("$@")
export TARMAC_BACKEND=headless
"${emulator[@]}" "$mkdata" "$work/sample"

# A little-endian 32-bit word of a file, and one changed in place.
word() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
put_word() {
  local v="$3"
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
flip_byte() {
  local v
  v=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((v ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# The offset of the first chunk header with the given id in a bundle.
chunk() {
  local file="$1" id="$2" at=0 size
  size=$(stat -c %s "$file")
  while ((at + 8 <= size)); do
    if (($(word "$file" "$at") == id)); then
      echo "$at"
      return
    fi
    at=$((at + 8 + $(word "$file" $((at + 4)))))
  done
  echo "no chunk $id in $file" >&2
  exit 1
}

# Booting straight into the sample track: 600 frames end with exit status 0
# and the summary, having read one file more than the front-end boot (the
# track's region bundle); a copy whose props chunk claims far more records
# than it holds loses its props, and the race still runs to the end.
if [[ "$mode" == race ]]; then
  summary="tarmac: 600 frames, 600 steps, 10\.00 s simulated, ([0-9]+) files loaded"
  race() {
    echo "== $1${2:+, --race $2}"
    "$here/RunCheck.sh" 0 "$summary" "${emulator[@]}" "$program" --data "$work/$1" --frames 600 --summary \
      ${2:+--race "$2"} | tee "$work/$1.out"
    [[ "$(cat "$work/$1.out")" =~ $summary ]] && loaded="${BASH_REMATCH[1]}"
  }
  race sample
  frontEnd="$loaded"
  race sample SAMPLE
  ((loaded == frontEnd + 1)) || { echo "the race read $loaded files, the front end $frontEnd" >&2; exit 1; }
  rm -rf "${work:?}/damaged-props"
  cp -r "$work/sample" "$work/damaged-props"
  props=$(chunk "$work/damaged-props/TRACKS/STREAMSAMPLE.BUN" 0x34027)
  # The record count: the high byte of the half-word 10 bytes into the
  # chunk's data, which starts on the next 16-byte boundary.
  flip_byte "$work/damaged-props/TRACKS/STREAMSAMPLE.BUN" $(((props + 8 + 15) / 16 * 16 + 11)) 0x20
  race damaged-props SAMPLE
  echo "booted into the sample track, whole and with damaged props"
  exit 0
fi

good() {
  "$here/RunCheck.sh" 0 \
    "tarmac: 600 frames, 600 steps, 10\.00 s simulated, [1-9][0-9]* files loaded, peak pool memory [1-9][0-9]* KiB, first frame [0-9.]+ s after start" \
    "${emulator[@]}" "$program" --data "$work/sample" --frames 600 --summary
}
# damaged NAME MESSAGE EDIT...: a copy of the sample changed by EDIT (run in
# the copy) is refused with MESSAGE.
damaged() {
  local name="$1" message="$2"
  shift 2
  rm -rf "${work:?}/$name"
  cp -r "$work/sample" "$work/$name"
  (cd "$work/$name" && "$@")
  echo "== $name"
  "$here/RunCheck.sh" 1 "tarmac: $message" "${emulator[@]}" "$program" --data "$work/$name" --frames 600
}

cut_bundle() { truncate -s -100 GLOBAL/GLOBAL.BUN; }
flip_vault_byte() {
  # The high byte of the first keyed value's data offset in the front-end
  # vault's directory: the value now lies far past the vault's data.
  local at nodes
  at=$(chunk FRONTEND/FRONTEND.BUN 0x3F301)
  nodes=$(word FRONTEND/FRONTEND.BUN $((at + 8 + 64 + 44)))
  flip_byte FRONTEND/FRONTEND.BUN $((at + 8 + 64 + nodes + 7)) 0x40
}
missing_file() { rm GLOBAL/GAMEPLAY.BIN GLOBAL/GAMEPLAY.LZC; }
chunk_past_end() {
  local at
  at=$(chunk GLOBAL/GLOBAL.BUN 0x3F300)
  put_word GLOBAL/GLOBAL.BUN $((at + 4)) $(($(stat -c %s GLOBAL/GLOBAL.BUN) - at))
}

echo "== sample"
good
damaged cut-bundle 'cannot load GLOBAL\\GLOBAL\.BUN: the file is damaged' cut_bundle
damaged flipped-vault-byte 'cannot load FRONTEND\\FRONTEND\.BUN: the file is damaged' flip_vault_byte
damaged missing-file 'missing data file: GLOBAL\\GAMEPLAY\.BIN' missing_file
damaged chunk-past-end 'cannot load GLOBAL\\GLOBAL\.BUN: the file is damaged' chunk_past_end
echo "== sample, again"
good
