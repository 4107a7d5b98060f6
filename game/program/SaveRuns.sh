#!/usr/bin/env bash
# The career's progress saved and found again at the next start, headless,
# through the full front end's main menu on one documents folder:
#
#   A  the first start: the memory-card level's "create" makes the profile
#      and a career and saves both (SaveCreateKeys.txt);
#   B  the next start: the memory-card level's "load" finds the profile (its
#      name from the file: a start without saves is "Driver"), the career
#      level's "load" the career (SaveLoadKeys.txt): both in sync;
#   C  with a byte of the career's data flipped, the career's load is refused
#      with the library's message, nothing is written over the file and the
#      profile stays loaded;
#   D  with the good file back, the career loads again.
#
# After every run the career holds the starting garage (the summary's
# "garage N cars" line, N at least 1).
#
#   SaveRuns.sh WORK MKDATA PROGRAM KEYDIR [RUNS] [EMULATOR...]
#
# RUNS is the runs to make, "ABCD" (the default) or a prefix of it. Each run
# has 2,700 frames.
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4"
shift 4
runs=ABCD
if [[ "${1:-}" =~ ^A[BCD]*$ ]]; then
  runs="$1"
  shift
fi
emulator=("$@")
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/SampleRun.sh"
export TARMAC_BACKEND=headless
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
documents="$work/documents"
saves="$documents/Tarmac"
profile="$saves/ALIAS_Player One/ALIAS_Player One"
career="$saves/CAREER_01/CAREER_01"

# One run: its letter, its keys and the memory-card line it must print.
run() {
  local name="$1" keyfile="$2" line="$3" output status
  sample_checked_run saves "$name" 100 "tarmac: memcard " "$work/run-$name.txt" "$program" \
    --data "$work/sample" --frames 2700 --summary --full-front-end --documents "$documents" --keys "$keyfile"
  status=$?
  output="$(cat "$work/run-$name.txt")"
  printf '== run %s\n%s\n' "$name" "$output"
  ((status == 0)) || exit 1
  grep -qxF "$line" <<<"$output" || {
    echo "SaveRuns: FAILED: run $name: expected the line \"$line\"" >&2
    exit 1
  }
  # A created, loaded or defaulted career holds the starting garage.
  grep -qxE "tarmac: memcard garage [1-9][0-9]* cars" <<<"$output" || {
    echo "SaveRuns: FAILED: run $name: the career's garage is empty" >&2
    exit 1
  }
}

# A: created and saved.
run A "$keys/SaveCreateKeys.txt" \
  "tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0; profile Player One; in sync 1 1"
[[ -s "$profile" && -s "$career" ]] || { echo "SaveRuns: FAILED: run A wrote no profile or career file" >&2; exit 1; }
cp "$career" "$work/career.good"
[[ "$runs" == A ]] && exit 0

# B: both found again.
run B "$keys/SaveLoadKeys.txt" \
  "tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0; profile Player One; in sync 1 1"
[[ "$runs" == AB ]] && exit 0

# C: a damaged career refused; the file is left as it was.
size=$(stat -c %s "$career")
at=$((size / 2))
byte=$(od -An -tu1 -j "$at" -N 1 "$career" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte ^ 255) & 255)))" | dd of="$career" bs=1 seek="$at" conv=notrunc status=none
cp "$career" "$work/career.damaged"
run C "$keys/SaveLoadKeys.txt" \
  "tarmac: memcard load ALIAS_Player One 1 0, fail CAREER_01 1 8; profile Player One; in sync 1 0"
cmp -s "$career" "$work/career.damaged" || { echo "SaveRuns: FAILED: run C wrote over the damaged career" >&2; exit 1; }
[[ "$runs" == ABC ]] && exit 0

# D: the good career found again.
cp "$work/career.good" "$career"
run D "$keys/SaveLoadKeys.txt" \
  "tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0; profile Player One; in sync 1 1"
echo "SaveRuns: created, found again, a damaged career refused and the good one found again"
