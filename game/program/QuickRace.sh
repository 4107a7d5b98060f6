#!/usr/bin/env bash
# The quick race played to its end, headless, by keys only (QuickRaceKeys.txt):
# the boot flow to the splash, Enter to the map, Enter on a hub to the hub's
# start screen, Enter there and on its driving question to the hub's race on
# the sample circuit with three computer racers, its intro (Enter on its
# pre-race matchup) before the countdown, the player's car driven round
# its laps by the arrows, the front end's results (2 there for the
# statistics, Escape back), and Enter there back to the front end, its
# marketing screen and its map.
#
#   QuickRace.sh WORK MKDATA PROGRAM KEYS FRAMES [--same-as FILE] [--same-cars-as FILE]
#                [--capture FILE | --replay FILE] [EMULATOR...]
#
# Writes the sample into WORK/sample and runs the program on it for FRAMES
# frames with --summary and --keys KEYS. With --capture the run's inputs and
# timing are recorded to FILE too; with --replay the run replays FILE instead
# of the keys (and must follow it to its end). Passes when it exits with 0, reached the race, its
# intro through its states (waiting, loading, loaded, the matchup, playing,
# over), the end of its countdown, its end, its results and the map after
# them, and the race is over with every racer
# finished, the player with its two lap times; the results screen's rows show
# the finish order with each racer's place, name and race time, and its
# statistics the player's race and best lap times. Its race lines (finish order, race times,
# lap times, the results and statistics shown) are kept in WORK/race.txt; with --same-as they must equal FILE's,
# an earlier run's: the simulation is deterministic. The hash of every car's
# state after every step and the car sounds' figures are kept in
# WORK/cars.txt; with --same-cars-as they must equal FILE's, the captured
# run's: a replay follows its recording (the real clock times the frame the
# race's sound banks come in in a live run, never in a replay), in this build
# or another compiler's. A live run's cars follow no real clock: on the fixed
# step each frame waits for the files earlier frames asked for.
set -uo pipefail
work="$1" mkdata="$2" program="$3" keys="$4" frames="$5"
shift 5
previous="" previous_cars="" recorder=()
while (($# >= 2)); do
  case "$1" in
    --same-as) previous="$2" ;;
    --same-cars-as) previous_cars="$2" ;;
    --capture | --replay) recorder=("$1" "$2") ;;
    *) break ;;
  esac
  shift 2
done
emulator=("$@")
input=(--keys "$keys")
[[ "${recorder[0]:-}" == --replay ]] && input=()
export TARMAC_BACKEND=headless
[[ -x "$program" && -x "$mkdata" ]] || {
  echo "QuickRace: $program or $mkdata is missing (cmake --build --preset dev builds them)" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
"${emulator[@]}" "$mkdata" "$work/sample" >/dev/null || exit 1

timeout --kill-after=10 110 "${emulator[@]}" "$program" --data "$work/sample" --frames "$frames" --summary \
  "${input[@]}" "${recorder[@]}" >"$work/run.txt" 2>&1
status=$?
cat "$work/run.txt"

failed=0
# Every racer in, the player among them (under the profile's name), with the
# player's two lap times; each computer racer's lap was estimated when the
# race was set up, by driving the race's route along the road network, and
# the race's route, found by the path search, is marked on every segment of
# the circuit's road.
player=Driver
racer='[A-Za-z0-9 ]+ \(2 laps, [0-9.]+ s\)'
finish="tarmac: race finish order: 1 $racer, 2 $racer, 3 $racer, 4 $racer\$"
[[ "$status" == 0 ]] || { echo "QuickRace: FAILED: the run exited with $status" >&2; failed=1; }
# Every text its screens showed came from the sample's language files.
if grep -q "^tarmac: texts missing: 0x" "$work/run.txt"; then
  echo "QuickRace: FAILED: the screens asked for texts the sample's language files lack" >&2
  failed=1
fi
for want in 'tarmac: reached boot flow, splash, map, hub, race SAMPLE, HUD, countdown done, race over, results, race left, marketing, front end, menu$' \
  "$finish" "$player \\(2 laps" "tarmac: player's lap times: [0-9.]+ [0-9.]+\$" 'tarmac: computer racers finished 3 of 3$' \
  'tarmac: race-time estimates: 3 of 3 computer racers$' 'tarmac: race route: ([1-9][0-9]*) of \1 road segments$' \
  'tarmac: race intro Intro01: states 1 2 3 5 6 8$'; do
  grep -qE "$want" "$work/run.txt" || { echo "QuickRace: FAILED: the run lacks: $want" >&2; failed=1; }
done
# The results screen shows the race's order: each row's place, the racer's
# name and its race time in minutes (168.78 s reads 2:48.78; the screen's
# hundredths may be one below the summary's, which rounds). Its statistics
# (2 there, Escape back) show the player's race time as the list does and
# the faster of its lap times as the best lap.
order=$(grep -E '^tarmac: race finish order: ' "$work/run.txt" | sed 's/^tarmac: race finish order: //')
shown=$(grep -E '^tarmac: results shown: ' "$work/run.txt" | sed 's/^tarmac: results shown: //')
stats=$(grep -E '^tarmac: statistics shown: ' "$work/run.txt" | sed 's/^tarmac: statistics shown: //')
# Seconds as the screen writes them ("2:48.78") in hundredths, and whether a
# screen time is the summary's seconds ("168.78") or a hundredth below.
hundredths() { [[ "$1" =~ ^([0-9]+):([0-9]+)\.([0-9]{2})$ ]] && echo $(((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}) * 100 + 10#${BASH_REMATCH[3]})); }
same_time() {
  local screen summary
  screen=$(hundredths "$1") && [[ "$2" =~ ^([0-9]+)\.([0-9]{2})$ ]] || return 1
  summary=$((10#${BASH_REMATCH[1]} * 100 + 10#${BASH_REMATCH[2]}))
  ((screen == summary || screen == summary - 1))
}
mapfile -t order_rows < <(echo "$order" | sed 's/), /)\n/g')
mapfile -t shown_rows < <(echo "$shown" | sed -E 's/, ([0-9]+ )/\n\1/g')
results_ok=1 player_time=""
((${#order_rows[@]} == 4 && ${#shown_rows[@]} == 4)) || results_ok=0
for i in "${!order_rows[@]}"; do
  [[ "${order_rows[$i]}" =~ ^([0-9]+)\ (.*)\ \([0-9]+\ laps?,\ ([0-9.]+)\ s\)$ ]] || { results_ok=0; break; }
  place="${BASH_REMATCH[1]}" name="${BASH_REMATCH[2]}" seconds="${BASH_REMATCH[3]}"
  [[ "${shown_rows[$i]:-}" =~ ^([0-9]+)\ (.*)\ ([0-9]+:[0-9.]+)$ ]] || { results_ok=0; break; }
  [[ "${BASH_REMATCH[1]}" == "$place" && "${BASH_REMATCH[2]}" == "$name" ]] || { results_ok=0; break; }
  time="${BASH_REMATCH[3]}"
  same_time "$time" "$seconds" || { results_ok=0; break; }
  [[ "$name" == "$player" ]] && player_time="$time"
done
if ((results_ok == 0)); then
  echo "QuickRace: FAILED: the results screen shows \"$shown\", not the race's order \"$order\"" >&2
  failed=1
fi
best=$(grep -E "^tarmac: player's lap times: " "$work/run.txt" | sed "s/^tarmac: player's lap times: //" | tr ' ' '\n' |
  sort -n | head -1)
if ! [[ -n "$player_time" && "$stats" =~ ^Race\ time\ ([0-9:.]+),\ Best\ lap\ ([0-9:.]+),\ Top\ speed\ [0-9]+\ (MPH|KM/H),\ Average\ speed\ [0-9]+\ (MPH|KM/H)$ &&
  "${BASH_REMATCH[1]}" == "$player_time" ]] || ! same_time "${BASH_REMATCH[2]}" "$best"; then
  echo "QuickRace: FAILED: the statistics show \"$stats\", not the player's race time $player_time and best lap $best s" >&2
  failed=1
fi
# The recorder took the whole run, or the replay followed its recording to
# the end.
case "${recorder[0]:-}" in
  --capture) want="tarmac: recorder: captured $frames frames\$" ;;
  --replay) want="tarmac: recorder: replayed $frames frames\$" ;;
  *) want="" ;;
esac
if [[ -n "$want" ]] && ! grep -qE "$want" "$work/run.txt"; then
  echo "QuickRace: FAILED: the run lacks: $want" >&2
  failed=1
fi
grep -qE '^tarmac: car states: [1-9][0-9]* steps, [1-9][0-9]* cars at most, hash [0-9a-f]{16}$' "$work/run.txt" || {
  echo "QuickRace: FAILED: the run lacks the hash of its cars' states" >&2
  failed=1
}
grep -E '^tarmac: (race finish order|player.s lap times|computer racers|results shown|statistics shown)' "$work/run.txt" >"$work/race.txt"
grep -E '^tarmac: car (states|sounds): ' "$work/run.txt" >"$work/cars.txt"
if [[ -n "$previous" ]]; then
  if [[ ! -f "$previous" ]]; then
    echo "QuickRace: FAILED: no earlier run's race to compare with ($previous)" >&2
    failed=1
  elif ! diff "$previous" "$work/race.txt"; then
    echo "QuickRace: FAILED: this run's race differs from the earlier one's" >&2
    failed=1
  else
    echo "QuickRace: the race finished as the earlier run's did"
  fi
fi
if [[ -n "$previous_cars" ]]; then
  if [[ ! -f "$previous_cars" ]]; then
    echo "QuickRace: FAILED: no earlier run's car states to compare with ($previous_cars)" >&2
    failed=1
  elif ! diff "$previous_cars" "$work/cars.txt"; then
    echo "QuickRace: FAILED: this run's cars moved or sounded otherwise than the earlier one's" >&2
    failed=1
  else
    echo "QuickRace: every car's state after every step and the car sounds were the earlier run's"
  fi
fi
exit "$failed"
