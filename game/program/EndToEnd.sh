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
#     sanitizer report; a damaged mix map is reported by name while the run
#     goes on; the good folder still runs afterwards.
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
# A damaged mix map is reported by name and the run goes on without it.
echo "== damaged-mix-map"
rm -rf "${work:?}/damaged-mix-map"
cp -r "$work/sample" "$work/damaged-mix-map"
truncate -s 100 "$work/damaged-mix-map/SOUND/MixMaps/MAPOUTPUTCIRCUIT.mxb"
"$here/RunCheck.sh" 0 "tarmac: mix map SOUND\\\\MixMaps\\\\MAPOUTPUTCIRCUIT\\.mxb is damaged.*tarmac: 60 frames" \
  "${emulator[@]}" "$program" --data "$work/damaged-mix-map" --frames 60 --summary
echo "== sample, again"
good
