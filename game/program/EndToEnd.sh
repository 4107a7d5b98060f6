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
#   EndToEnd.sh damaged WORK MKDATA PROGRAM SHARD SHARDS [EMULATOR...]
#     Every file the sample holds, damaged three ways (emptied, zeroed, cut
#     at half), each in a run of the program that reads it (the table
#     below): the run never crashes, hangs or reports a sanitizer fault, and
#     names the damaged file on the error stream in exactly one line, as a
#     start-up stop (status 1) or as a file the game goes on without (status
#     0). A damage the game cannot see (the table says why) must leave the
#     run whole. The runs are split into SHARDS parts by their length; this
#     call makes part SHARD (1-based).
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
if [[ "$mode" == damaged ]]; then
  shard="$1" shards="$2"
  shift 2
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
# The settings of an online service whose port refuses connections.
refused_service() { printf '[Software\\Tarmac\\Online]\nServiceHost=sz:127.0.0.1\nServicePort=dword:00000001\n' >settings.ini; }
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
# One handler chunk of the race flow with a wrong interpreter version byte
# (the byte after its "\x1bLua" signature). Start-up reads the gameplay data
# from the compressed copy, so that copy is written again as a stored
# ("RAWW") block of the damaged file: the data still loads whole, and only
# the race's start, which loads every handler of its activity, meets the chunk.
damaged_race_script() {
  local f=GLOBAL/GAMEPLAY.BIN at size
  at=$(LC_ALL=C grep -obUaP '(?s)\x1bLuaQ.{11}@race_flow\.lua' "$f" | head -n 1 | cut -d: -f1) || true
  [[ -n "$at" ]] || { echo "EndToEnd: no race-flow chunk in $f" >&2; exit 1; }
  flip_byte "$f" $((at + 4)) 0xFF
  size=$(stat -c %s "$f")
  printf 'RAWW\001\020\000\000' >GLOBAL/GAMEPLAY.LZC
  put_word GLOBAL/GAMEPLAY.LZC 8 "$size"
  put_word GLOBAL/GAMEPLAY.LZC 12 $((size + 16))
  cat "$f" >>GLOBAL/GAMEPLAY.LZC
}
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

# Single flipped bits of the sample's sound-object modules: the first
# subscription to the channel went through the stored list head. Refused by
# name, the race runs on without their sounds.
flipped_speech_module() { flip_byte SOUND/SPEECH/MODULE.BIN 41 0x40; }
flipped_event_module() { flip_byte SOUND/evt_sys/fx_events.bin 52 0x40; }
# A flipped bit of a colour word in the race HUD's package: drawn without
# overflowing.
flipped_hud_colour() { flip_byte GLOBAL/HUD_InGameSingleRace.bun 8794 0x40; }
# The track's stream file cut short: the sections past the cut are named
# and the race goes on without them.
cut_stream_file() { truncate -s 50000 TRACKS/STREAMSAMPLE.BUN; }
# The global bundle of nothing but zero bytes: it, not the next file, is named.
zeroed_global_bundle() {
  local size
  size=$(stat -c %s GLOBAL/GLOBAL.BUN)
  truncate -s 0 GLOBAL/GLOBAL.BUN && truncate -s "$size" GLOBAL/GLOBAL.BUN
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
  rc=0
  "$here/RunCheck.sh" --timeout 110 "$status" "$regex" \
    "${emulator[@]}" "$copy" --data "$work/sample" --frames "$frames" --summary "${args[@]}" >"$work/run.log" 2>&1 ||
    rc=$?
  cat "$work/run.log"
  ((rc == 0)) || exit "$rc"
  # Every text the run's screens showed came from the sample's language
  # files: none fell back to the missing-text word or a blank label.
  if grep -q "^tarmac: texts missing: 0x" "$work/run.log"; then
    echo "EndToEnd: FAILED: the screens asked for texts the sample's language files lack ($(grep -m1 "^tarmac: texts missing:" "$work/run.log"))" >&2
    exit 1
  fi
  exit 0
fi

# --- damaged files
# The runs that read the sample's files: their frames and arguments. The
# career runs start a new career from the full front end (a documents
# folder of their own): "results" ends on the first race's results,
# "garage" goes on to the garage and its tutorial movie.
run_frames() {
  case "$1" in
  race) echo 400 ;; boot) echo 600 ;; hub) echo 1400 ;; pause) echo 2024 ;; credits) echo 1800 ;;
  results) echo 8800 ;; garage) echo 11223 ;;
  esac
}
run_args() {
  case "$1" in
  race) echo "--race SAMPLE" ;;
  boot) echo "" ;;
  hub) echo "--keys $here/ShellKeys.txt" ;;
  pause) echo "--keys $here/ShellPauseKeys.txt" ;;
  credits) echo "--full-front-end --keys $here/CreditsKeys.txt" ;;
  results | garage) echo "--full-front-end --documents DOCUMENTS --keys $here/NewCareerKeys.txt" ;;
  esac
}
# One line per run: the run, what emptying, zeroing and cutting at half
# each give, and the file(s), damaged together in that run.
#   stop   start-up stops: status 1, the file named in its one line
#   named  the game goes on: status 0, the file named in one line
#   whole  the damaged copy is still a whole file of its kind (its note
#          says why): status 0, nothing to name
#   unread no run of the sample reads what the damage changed (its note)
damaged_files() {
  cat <<'TABLE'
race   stop  stop  stop  GLOBAL/GLOBAL.BUN
race   stop  stop  stop  FRONTEND/FRONTEND.BUN
race   stop  stop  stop  GLOBAL/GAMEPLAY.LZC
# Only its size is read: the sample's one gameplay pack is resident, read
# from the compressed copy.
race   stop  unread stop GLOBAL/GAMEPLAY.BIN
race   stop  stop  stop  GLOBAL/UNIQUEBOOTTEXTURES.BIN
race   stop  stop  stop  CARS/TEXTURES.BIN
race   stop  stop  stop  LANGUAGES/ENGLISH_GLOBAL.BIN
race   stop  stop  stop  LANGUAGES/LANGUAGETEXTURES.BIN
race   named named named LANGUAGES/ENGLISH_INGAME.BIN
race   named named named GLOBAL/CarHeadersMemoryFile.bin
race   named named named GLOBAL/DYNTEX.BIN
race   named named named GLOBAL/HUDTEXRACE.BIN
race   named named named GLOBAL/HUD_InGameSingleRace.bun
race   named named named AIRaceLines/R-SAMPLE-5a3c1a01.rcl
race   named named named CARS/TESTCAR/GEOMETRY.BIN
race   named named named CARS/TESTCAR/TEXTURES.BIN
race   named named named CARS/VINYLS/VINYLS.BIN
# Half of a comment is still a comment; half of the offsets file is its
# comment alone, which holds no map (a track without one is drawn without).
race   named named whole MINI_MAPS/MinimapFlip.hoo
race   named named whole MINI_MAPS/MinimapOffsets.moo
race   named named named TRACKS/PrecullerBooBooScript.hoo
race   named named named TRACKS/SAMPLE.BUN
race   named named named TRACKS/STREAMSAMPLE.BUN
# Cut at half, the save device's texts end on a shorter text, still a
# well-formed line.
race   named named whole memcard/LOCALE_ENGLISH.loc
race   named named named SOUND/Damage/FX_SCRAPE.abk
race   named named named SOUND/Skids/FX_SKID.abk
race   named named named SOUND/evt_sys/fx_events.bin
race   named named named SOUND/evt_sys/surface_events.bin
race   named named named SOUND/Engine/ENG_TESTCAR.trk
race   named named named SOUND/Engine/EXH_TESTCAR.trk
race   named named named SOUND/MixMaps/MAPOUTPUTCIRCUIT.mxb
race   named named named SOUND/SPEECH/EVENTS.BIN
race   named named named SOUND/SPEECH/HEADERS.BIG
race   named named named SOUND/SPEECH/MODULE.BIN
race   named named named SOUND/SPEECH/STREAM.BIG
race   named named named SOUND/SPEECH/TABLES.BIG
race   named named named SOUND/SPLICER/IMPACT_CRUNCH.SPL
race   named named named SOUND/SPLICER/IMPACT_HEAVY.SPL
race   named named named SOUND/SPLICER/IMPACT_LIGHT.SPL
race   named named named SOUND/SPLICER/IMPACT_MEDIUM.SPL
race   named named named SOUND/SPLICER/WOOSH.SPL
race   named named named SOUND/WYData/MUSIC.MAP
race   named named named SOUND/WYData/MUSIC.MUS
boot   named named named LANGUAGES/ENGLISH_FRONTEND.BIN
boot   named named named MOVIES/QZ_Bumper_english_ntsc.vp6
boot   named named named MOVIES/DLC_Attract_english_ntsc.vp6
boot   named named named MOVIES/FE_BG_english_ntsc.vp6
hub    named named named GLOBAL/InGameHub.bun
hub    named named named GLOBAL/InGameMovie.bun
hub    named named named GLOBAL/PreRaceMatchup.bun
hub    named named named GLOBAL/LOADINGTEXTURES.BUN
hub    named named named NIS/INTRO01.BUN
hub    named named named SOUND/NISRevData/Intro01.bin
# The overlay bundle is one empty padding chunk, eight zero bytes: zeroed
# it is the same file.
hub    named unread named GLOBAL/NISOverlayTextures.BIN
pause  named named named GLOBAL/DemoInGamePause.bun
# Cut at half, the credits end early, on well-formed text.
credits named named whole CREDITS/NA_ENGLISH.TXT
results named named named GLOBAL/InGamePostrace.bun
garage named named named MOVIES/fmv01_career_intro_english_ntsc.vp6 MOVIES/Tutorial03_Customization_english_ntsc.vp6
# No run of the sample reads these: the two-player split screen and its
# mix map, the drag race's HUD and the drag and speed events' movies (the
# sample's events are grip races), the race-day tutorial movie, online
# matchmaking's options (read once a quick match starts, which needs the
# online service), subtitles (the English texts have none shown) and the
# damage images (read at car damage detail 1 and up; headless runs keep 0).
# Their loaders are the ones the files above go through.
none   unread unread unread GLOBAL/InGameSplitScreen.bun GLOBAL/InGameSplitScreenPlayer2.bun GLOBAL/HUDTEXSPLIT.BIN
none   unread unread unread SOUND/MixMaps/MAPOUTPUTTWOCIRC.mxb GLOBAL/HUD_InGameSingleRaceDrag.bun
none   unread unread unread MOVIES/dlc_fmv02_drag_english_ntsc.vp6 MOVIES/dlc_fmv03_speed_english_ntsc.vp6
none   unread unread unread MOVIES/Tutorial01_RaceWknd_english_ntsc.vp6 ONLINE/PLAYNOWCONFIG.TXT SUBTITLES/QZ_Bumper.sub
none   unread unread unread CARS/Damage/SAMPLE_CAR.damage CARS/Damage/TESTCAR.damage CARS/Damage/TESTCAR2.damage
# The garage's own world is read when the dyno's run starts, which no run
# of this table reaches (the program tests' dyno run does); it goes through
# the bundle loader and the world's chunk loaders, as the track's bundle.
none   unread unread unread FRONTEND/GARAGE.BUN
TABLE
}

damage_file() {
  case "$1" in
  empty) : >"$2" ;;
  zeroed) truncate -s 0 "$2" && truncate -s "$3" "$2" ;;
  half) truncate -s $(($3 / 2)) "$2" ;;
  esac
}

if [[ "$mode" == damaged ]]; then
  sample="$work/sample"
  # Every file the sample holds is in the table, once.
  listed="$(damaged_files | grep -v '^#' | awk '{for (i = 5; i <= NF; ++i) print $i}' | sort)"
  held="$(cd "$sample" && find . -type f | sed 's|^\./||' | sort)"
  if [[ "$listed" != "$held" ]]; then
    echo "EndToEnd: FAILED: the damaged-file table and the sample's files differ:" >&2
    diff <(echo "$listed") <(echo "$held") >&2 || true
    exit 1
  fi
  # The runs, each with its cost in frames (start-up counts as 300), shared
  # out longest first to the part with the least so far.
  units=()
  while read -r run empty zeroed half files; do
    [[ -z "$run" || "$run" == \#* || "$run" == none ]] && continue
    for kind in empty zeroed half; do
      case "$kind" in empty) outcome="$empty" ;; zeroed) outcome="$zeroed" ;; half) outcome="$half" ;; esac
      [[ "$outcome" == unread ]] && continue
      units+=("$(($(run_frames "$run") + 300)) $run $kind $outcome $files")
    done
  done < <(damaged_files)
  declare -a load
  for ((i = 0; i < shards; ++i)); do load[i]=0; done
  mine=()
  while read -r cost rest; do
    best=0
    for ((i = 1; i < shards; ++i)); do ((load[i] < load[best])) && best=$i; done
    load[best]=$((load[best] + cost))
    ((best + 1 == shard)) && mine+=("$rest")
  done < <(printf '%s\n' "${units[@]}" | sort -s -k1,1nr)
  echo "== part $shard of $shards: ${#mine[@]} runs"
  failures=0
  for unit in "${mine[@]}"; do
    read -r run kind outcome files <<<"$unit"
    read -r -a names <<<"$files"
    for f in "${names[@]}"; do
      cp -p "$sample/$f" "$work/keep.$(basename "$f")"
      damage_file "$kind" "$sample/$f" "$(stat -c %s "$sample/$f")"
    done
    read -r -a args <<<"$(run_args "$run")"
    documents="$work/documents"
    rm -rf "$documents"
    args=("${args[@]/DOCUMENTS/$documents}")
    out="$work/run.out"
    status=0
    timeout --kill-after=10 110 "${emulator[@]}" "$copy" --data "$sample" --frames "$(run_frames "$run")" \
      --summary "${args[@]}" >"$out" 2>&1 || status=$?
    for f in "${names[@]}"; do cp -p "$work/keep.$(basename "$f")" "$sample/$f"; done
    problem=""
    if ((status == 124 || status == 137)); then
      problem="still running after 110 s (hung)"
    elif grep -Eq '(Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:' "$out"; then
      problem="a sanitizer report"
    else
      want=0
      [[ "$outcome" == stop ]] && want=1
      ((status == want)) || problem="exit status $status, expected $want"
      for f in "${names[@]}"; do
        [[ -n "$problem" || "$outcome" == whole ]] && continue
        # The file as the game names it, in any case and either slash.
        pattern="$(printf '%s' "$f" | sed -e 's|\.|\\.|g' -e 's|/|[\\/]|g')"
        lines=$(grep -Eic "^tarmac: .*$pattern" "$out" || true)
        ((lines == 1)) || problem="$lines lines name $f, expected one"
      done
    fi
    echo "== $run: $kind $files: ${problem:-as expected ($outcome)}"
    if [[ -n "$problem" ]]; then
      echo "EndToEnd: FAILED: $kind $files in the $run run: $problem" >&2
      sed 's/^/    /' "$out" >&2
      failures=$((failures + 1))
    fi
  done
  ((failures == 0)) || exit 1
  echo "every damaged file was named or left the run whole"
  exit 0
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
