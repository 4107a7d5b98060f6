#!/usr/bin/env bash
# The quick race played to its end, headless, by the shell's key script: the
# boot flow to the splash, Enter to the map, Enter on a hub to its race on the
# sample circuit with three computer racers, which run their laps to the
# finish while the player's car stands on the grid.
#
#   QuickRace.sh WORK MKDATA PROGRAM KEYS FRAMES [EMULATOR...]
#
# Writes the sample into WORK/sample and runs the program on it twice side by
# side (each under a name of its own, so the game's single-instance check
# lets them be), for FRAMES frames with --summary and --keys KEYS. Passes when
# both exit with 0, reached the race, the race is over with every computer
# racer finished in the finish order and with the player's line, and the two
# runs' race lines (finish order, race times, lap times) are the same: the
# simulation is deterministic.
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4" frames="$5"
shift 5
emulator=("$@")
export TARMAC_BACKEND=headless
[[ -x "$program" && -x "$mkdata" ]] || {
  echo "QuickRace: $program or $mkdata is missing (cmake --build --preset dev builds them)" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
"${emulator[@]}" "$mkdata" "$work/sample" >/dev/null || exit 1

run() {
  local copy="$work/tarmac-quick-race-$1"
  ln -f "$program" "$copy" 2>/dev/null || cp -f "$program" "$copy"
  timeout --kill-after=10 110 "${emulator[@]}" "$copy" --data "$work/sample" --frames "$frames" --summary \
    --keys "$keys" >"$work/run$1.txt" 2>&1
  echo $? >"$work/status$1.txt"
}
run 1 &
run 2 &
wait

failed=0
finish='tarmac: race finish order: 1 RACER [123] \(2 laps, [0-9.]+ s\), 2 RACER [123] \(2 laps, [0-9.]+ s\), 3 RACER [123] \(2 laps, [0-9.]+ s\), 4 TESTCAR \([0-9] laps?, not finished\)$'
for n in 1 2; do
  echo "== run $n"
  cat "$work/run$n.txt"
  status=$(cat "$work/status$n.txt")
  [[ "$status" == 0 ]] || { echo "QuickRace: FAILED: run $n exited with $status" >&2; failed=1; }
  out="$(cat "$work/run$n.txt")"
  for want in 'tarmac: reached boot flow, splash, map, race SAMPLE' "$finish" \
    "tarmac: player's lap times:" 'tarmac: computer racers finished 3 of 3$'; do
    grep -qE "$want" <<<"$out" || { echo "QuickRace: FAILED: run $n lacks: $want" >&2; failed=1; }
  done
  grep -E '^tarmac: (race finish order|player.s lap times|computer racers)' "$work/run$n.txt" >"$work/race$n.txt"
done
if ! diff "$work/race1.txt" "$work/race2.txt"; then
  echo "QuickRace: FAILED: the two runs' races differ" >&2
  failed=1
fi
((failed == 0)) && echo "QuickRace: both runs finished the race alike"
exit "$failed"
