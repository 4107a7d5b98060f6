#!/usr/bin/env bash
# A race started from the full front end's main menu and the career saved
# after it, headless, on one documents folder:
#
#   A  the first start (CareerRaceKeys.txt): the memory-card level creates
#      and saves the profile and a career; "Online" opens the race-day map,
#      a race day its race, which the keys drive to its results; back in the
#      main menu the career is saved again, its data changed by the race;
#   B  the next start (SaveLoadKeys.txt): the profile and the career saved
#      after the race load, in sync.
#
#   CareerRace.sh WORK MKDATA PROGRAM KEYDIR [EMULATOR...]
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4"
shift 4
emulator=("$@")
export TARMAC_BACKEND=headless
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
documents="$work/documents"
career="$documents/Tarmac/CAREER_01/CAREER_01"
# The career's file: two 28-byte headers, then its records.
records() { tail -c +57 "$1"; }

failed=0
fail() {
  echo "CareerRace: FAILED: $*" >&2
  failed=1
}

# One run: its letter, keys and frames. The output is kept in
# WORK/run-LETTER.txt; the status is the run's.
run() {
  local name="$1" keyfile="$2" frames="$3" status
  timeout --kill-after=10 100 "${emulator[@]}" "$copy" --data "$work/sample" --frames "$frames" --summary \
    --full-front-end --documents "$documents" --keys "$keyfile" >"$work/run-$name.txt" 2>&1
  status=$?
  grep -vE '^tarmac: frame [0-9]+, race' "$work/run-$name.txt"
  ((status != 0)) || sample_texts_found "CareerRace: run $name" "$work/run-$name.txt"
  return "$status"
}

# A: created, raced, saved after the race. The career as it was created is
# kept by watching for the first save's file before the race starts.
run A "$keys/CareerRaceKeys.txt" 16140 &
pid=$!
while kill -0 "$pid" 2>/dev/null && [[ ! -s "$work/career.created" ]]; do
  [[ -s "$career" ]] && sleep 0.2 && cp "$career" "$work/career.created"
  sleep 0.05
done
wait "$pid" || fail "run A exited with $?"
out="$work/run-A.txt"
racer='[A-Za-z0-9 ]+ \(2 laps, [0-9.]+ s\)'
for want in \
  'tarmac: reached boot flow, splash, map hint, map, race SAMPLE, HUD, countdown done, race over, results, race left, front end, menu, post-race save$' \
  "tarmac: race finish order: 1 $racer, 2 $racer, 3 $racer, 4 $racer\$" \
  'tarmac: computer racers finished 3 of 3$' \
  'tarmac: memcard save ALIAS_Player One 1 0, save CAREER_01 1 0, save CAREER_01 1 0; profile Player One; in sync 1 1$'; do
  grep -qE "$want" "$out" || fail "run A lacks: $want"
done
if [[ -s "$work/career.created" && -s "$career" ]]; then
  cmp -s <(records "$work/career.created") <(records "$career") &&
    fail "the career saved after the race holds the same records as the one created before it"
else
  fail "run A left no career file (or none was seen before the race)"
fi
((failed == 0)) || exit 1
cp "$career" "$work/career.raced"

# B: the next start finds the profile and the career saved after the race.
run B "$keys/SaveLoadKeys.txt" 2700 || fail "run B exited with $?"
grep -qxF "tarmac: memcard load ALIAS_Player One 1 0, load CAREER_01 1 0; profile Player One; in sync 1 1" \
  "$work/run-B.txt" || fail "run B did not load the profile and the career"
cmp -s "$work/career.raced" "$career" || fail "run B wrote over the career"
((failed == 0)) && echo "CareerRace: a race from the main menu, its career saved after it and loaded at the next start"
exit "$failed"
