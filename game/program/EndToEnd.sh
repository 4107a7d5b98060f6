#!/usr/bin/env bash
# The whole program on the sample data folder, headless. One run per call, so
# that ctest runs them side by side (EndToEnd.cmake lists them).
#
#   EndToEnd.sh identical WORK MKDATA [EMULATOR...]
#     tarmac-mkdata run twice writes the same files, byte for byte.
#   EndToEnd.sh case WORK MKDATA PROGRAM EDIT FRAMES STATUS REGEX [EMULATOR...]
#     Writes the sample into WORK/sample, changes it with EDIT (one of the
#     functions below; "none" leaves it as written) and runs the program on it
#     for FRAMES frames with --summary (and the arguments in TARMAC_CASE_ARGS,
#     such as "--race SAMPLE", which boots straight into the sample track).
#     Passes when it exits with STATUS, its
#     output matches REGEX and holds no sanitizer report, and it neither
#     crashes nor hangs (RunCheck.sh). An EDIT that cannot be made here (an
#     unreadable file, for the administrator) ends the case with status 77:
#     skipped.
#   EndToEnd.sh signals WORK MKDATA PROGRAM RELEASE [EMULATOR...]
#     Ctrl-C (SIGINT) and SIGTERM, two 10 ms apart, at several moments of
#     start-up, running and shut-down: each run ends through the game's own
#     shut-down, prints its summary and exits with 130 or 143 for the first
#     signal, never with a crash, an abort or a sanitizer report. Where an X
#     server is given for the tests (TARMAC_TEST_DISPLAY) and the kernel runs
#     the program itself, the release program RELEASE does the same with the
#     linux backends in a window, whose drawing device must never be called
#     from another thread.
#
# The runs are separate games on separate folders: headless ones keep their
# settings in memory, the window's have a settings folder of their own.
set -euo pipefail
mode="$1"
work="$2"
mkdata="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"

[[ -d "$work" ]] && chmod -R u+rwx "$work" 2>/dev/null || true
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
if [[ "$mode" == signals ]]; then
  release="$1"
  shift
fi
if [[ "$mode" == case ]]; then
  edit="$1" frames="$2" status="$3" regex="$4"
  shift 4
fi
emulator=("$@")
export TARMAC_BACKEND=headless
[[ -x "$program" && -x "$mkdata" ]] || {
  echo "EndToEnd: $program or $mkdata is missing (cmake --build --preset dev builds them)" >&2
  exit 1
}
"${emulator[@]}" "$mkdata" "$work/sample" >/dev/null
copy="$program"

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
half() { truncate -s $(($(stat -c %s "$1") / 2)) "$1"; }

# --- the changes, each run inside the copy of the sample
none() { :; }
cut_bundle() { truncate -s -100 GLOBAL/GLOBAL.BUN; }
flip_vault_byte() {
  # The high byte of the first keyed value's data offset in the front-end
  # vault's directory: the value now lies far past the vault's data.
  local at nodes
  at=$(chunk FRONTEND/FRONTEND.BUN 0x3F301)
  nodes=$(word FRONTEND/FRONTEND.BUN $((at + 8 + 64 + 44)))
  flip_byte FRONTEND/FRONTEND.BUN $((at + 8 + 64 + nodes + 7)) 0x40
}
missing_gameplay_files() { rm GLOBAL/GAMEPLAY.BIN GLOBAL/GAMEPLAY.LZC; }
chunk_past_end() {
  local at
  at=$(chunk GLOBAL/GLOBAL.BUN 0x3F300)
  put_word GLOBAL/GLOBAL.BUN $((at + 4)) $(($(stat -c %s GLOBAL/GLOBAL.BUN) - at))
}
damaged_compressed_copy() { half GLOBAL/GAMEPLAY.LZC; }
empty_bundle() { : >GLOBAL/GLOBAL.BUN; }
unreadable_file() {
  # The administrator reads every file: nothing to show there.
  ((EUID != 0)) || { echo "== skipped: run as the administrator, every file can be read"; exit 77; }
  chmod 000 GLOBAL/GAMEPLAY.BIN
}
folder_for_file() { rm GLOBAL/GAMEPLAY.BIN && mkdir GLOBAL/GAMEPLAY.BIN; }
empty_gameplay_file() { : >GLOBAL/GAMEPLAY.BIN; }
missing_gameplay_file() { rm GLOBAL/GAMEPLAY.BIN; }
# The hub's grip event gets a movie (the drag event's).
grip_event_movie() { cp MOVIES/dlc_fmv02_drag_english_ntsc.vp6 MOVIES/dlc_fmv01_grip_english_ntsc.vp6; }
short_gameplay_file() { half GLOBAL/GAMEPLAY.BIN; }
damaged_language_file() { half LANGUAGES/ENGLISH_GLOBAL.BIN; }
damaged_car_file() { half CARS/TEXTURES.BIN; }

# A car part pack whose part count runs past its chunk (the count at 0x38
# of the pack's header, the first chunk inside the container).
part_count_past_chunk() {
  local at
  at=$(chunk GLOBAL/GLOBAL.BUN 0x80034602)
  put_word GLOBAL/GLOBAL.BUN $((at + 16 + 0x38)) 1000000
}

# A camera take whose slot map names a value past its slots: the first take
# of the take bundle (its records 32 bytes into the chunk's data) has its
# first slot-map entry 92 bytes in, over four value slots.
take_slot_past_values() {
  local at
  at=$(chunk GLOBAL/GLOBAL.BUN 0x3B200)
  put_word GLOBAL/GLOBAL.BUN $((at + 8 + 32 + 92)) 3
}

# A cinematic scene list whose first scene names a bank past its bank-name
# table: the list is the scene-tables container's first chunk after any
# padding; the entry's group A first index is byte 5 of the entry, which
# follows the 4-byte count.
scene_bank_past_table() {
  local at
  at=$(($(chunk GLOBAL/GLOBAL.BUN 0x80037050) + 8))
  (($(word GLOBAL/GLOBAL.BUN "$at") == 0)) && at=$((at + 8 + $(word GLOBAL/GLOBAL.BUN $((at + 4)))))
  printf '\xff' | dd of=GLOBAL/GLOBAL.BUN bs=1 seek=$((at + 8 + 4 + 5)) conv=notrunc status=none
}

# A splice bank whose first group claims 16 entries: named, and the race runs on.
damaged_splice_bank() { printf '\x10' | dd of=SOUND/SPLICER/IMPACT_MEDIUM.SPL bs=1 seek=19 conv=notrunc status=none; }
# A sound module whose first host-call fixup lies past the module.
damaged_scrape_module() {
  local f=SOUND/Damage/FX_SCRAPE.abk
  put_word "$f" $(($(word "$f" 48) + 4)) $(($(word "$f" 24) + 8))
}
# An animation bank whose first relocation's offset leaves its section: the
# image (on the 16-byte boundary after the chunk header) holds its section
# headers at the offset in word 32; the relocation table is section 4.
bank_relocation_outside() {
  local at image shoff rel
  at=$(chunk GLOBAL/GLOBAL.BUN 0xE34010)
  image=$(((at + 8 + 15) / 16 * 16))
  shoff=$(word GLOBAL/GLOBAL.BUN $((image + 32)))
  rel=$(word GLOBAL/GLOBAL.BUN $((image + shoff + 4 * 40 + 16)))
  put_word GLOBAL/GLOBAL.BUN $((image + rel)) 0x7FFFFFF0
}

# A music map cut short: the game names it and runs on without music.
damaged_music_map() { truncate -s 40 SOUND/WYData/MUSIC.MAP; }
# A mix map cut short: the game names it and runs on without it.
damaged_mix_map() { truncate -s 100 SOUND/MixMaps/MAPOUTPUTCIRCUIT.mxb; }
# The sample track's props chunk claims far more records than it holds: the
# high byte of the record count, the half-word 10 bytes into the chunk's
# data, which starts on the next 16-byte boundary.
damaged_props() {
  local at
  at=$(chunk TRACKS/STREAMSAMPLE.BUN 0x34027)
  flip_byte TRACKS/STREAMSAMPLE.BUN $(((at + 8 + 15) / 16 * 16 + 11)) 0x20
}

if [[ "$mode" == case ]]; then
  declare -F "$edit" >/dev/null || { echo "EndToEnd: no change named $edit" >&2; exit 2; }
  (cd "$work/sample" && "$edit")
  read -r -a args <<<"${TARMAC_CASE_ARGS:-}"
  echo "== $edit: $frames frames${args[*]:+ with ${args[*]}}, expecting status $status"
  exec "$here/RunCheck.sh" --timeout 110 "$status" "$regex" \
    "${emulator[@]}" "$copy" --data "$work/sample" --frames "$frames" --summary "${args[@]}"
fi

# --- signals
[[ "$mode" == signals ]] || { echo "EndToEnd: unknown mode $mode" >&2; exit 2; }

summary='tarmac: [0-9]+ frames, [0-9]+ steps, [0-9.]+ s simulated'
# The tid of the program's thread with that name, or nothing.
thread_of() {
  local t name
  for t in /proc/"$1"/task/*; do
    read -r name <"$t/comm" 2>/dev/null || continue
    [[ "$name" == "$2" ]] && { echo "${t##*/}"; return 0; }
  done
  return 0
}
# Waits (up to 60 s) until the program's thread of that name exists.
await_thread() {
  local i
  for ((i = 0; i < 12000; ++i)); do
    [[ -n "$(thread_of "$1" "$2")" ]] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.005
  done
  return 1
}
number() { case "$1" in INT) echo 2 ;; TERM) echo 15 ;; esac; }

failures=0
copy_args=()
# stop NAME FIRST SECOND MOMENT FRAMES: a run of FRAMES frames (0: until
# stopped); the two signals go once MOMENT has come.
stop() {
  local name="$1" first="$2" second="$3" moment="$4" frames="$5" out="$work/$1.out" pid status sent=0
  local args=(--data "$work/sample" --summary "${copy_args[@]}")
  ((frames > 0)) && args+=(--frames "$frames")
  "${emulator[@]}" "$copy" "${args[@]}" >"$out" 2>&1 &
  pid=$!
  # Its stop-signal watch runs from the first line of main: until then a
  # signal would end any program, this one too.
  if await_thread "$pid" StopSignals; then
    case "$moment" in
    watch) ;;                                          # backends, data folder
    render) await_thread "$pid" RenderThread || true ;; # the game main starts
    loading) await_thread "$pid" RenderThread && sleep 0.2 || true ;;
    running) sleep 3 ;;                                # frames run
    ending)
      # The render thread goes first in the shut-down.
      local tid=""
      while [[ -z "$tid" ]] && kill -0 "$pid" 2>/dev/null; do tid=$(thread_of "$pid" RenderThread); done
      while [[ -d /proc/$pid/task/$tid ]]; do :; done
      ;;
    esac
    if kill -"$first" "$pid" 2>/dev/null; then
      sent=1
      sleep 0.01
      kill -"$second" "$pid" 2>/dev/null || true
    fi
  fi
  # A run that does not end is stopped and counts as hung.
  local deadline=$((SECONDS + 100))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  status=0
  wait "$pid" || status=$?
  local want=$((128 + $(number "$first"))) also=$((128 + $(number "$first")))
  ((sent)) || want=0 also=0 # the run had ended before the moment came
  # Once its status is settled, the last moments of a run that ended by
  # itself let it end with it.
  [[ "$moment" == ending ]] && also=0
  echo "== $name: $first then $second at '$moment': exit status $status (expecting $want)"
  cat "$out"
  if ((status != want && status != also)); then
    echo "EndToEnd: FAILED: $name ended with status $status, expected $want" >&2
    failures=$((failures + 1))
  elif ! grep -Eq "$summary" "$out"; then
    echo "EndToEnd: FAILED: $name printed no summary" >&2
    failures=$((failures + 1))
  elif grep -Eq '(Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:|off the render thread' "$out"; then
    echo "EndToEnd: FAILED: $name reported a fault" >&2
    failures=$((failures + 1))
  fi
}

stop at-watch TERM TERM watch 0
stop at-game-main INT INT render 0
stop while-loading TERM INT loading 0
stop while-running INT TERM running 0
stop while-running-term TERM TERM running 0
stop while-ending TERM TERM ending 120

if [[ -n "${TARMAC_TEST_DISPLAY:-}" && ${#emulator[@]} -eq 0 && -x "$release" ]]; then
  copy="$release"
  export TARMAC_BACKEND=linux DISPLAY="$TARMAC_TEST_DISPLAY" XDG_CONFIG_HOME="$work/config"
  copy_args=(--windowed)
  stop linux-while-loading TERM TERM loading 0
  stop linux-while-running TERM TERM running 0
  stop linux-while-running-int INT INT running 0
else
  echo "== the linux backends are left out: no X server for the tests, or the program runs under an emulator"
fi
((failures == 0)) || exit 1
echo "every stop went through the game's shut-down"
