#!/usr/bin/env bash
# Two players online: the local online service (ports of the system's
# choosing), a race host logged in to it with a game open at once on the
# sample career's first hub, and two copies of the program under the full
# front end, headless and paced to the machine's clock, each with a copy of
# the service's settings and its own key script (written here):
#   - the main menu's first showing brings the login up: the first row, the
#     account's name and password typed in, and "Log in";
#   - once logged in, the main menu's quick match (back from the login,
#     the highlighted item's level is open), whose search finds the host's
#     game and joins it; the hub's data reaches both and the car select comes up;
#   - the player's car taken, the hub comes up and tells the host that the
#     player entered it; the host's hub countdown (two seconds) runs on both,
#     and its end loads the event on both, which begins the race; each
#     race's intro shows its pre-race matchup, which reports the heat loaded
#     and waits there for the host's start of the heat; once both heats are
#     loaded the host starts the heat, both matchups count down and both
#     intros play; each grid then reports its racer ready, and the host's
#     start time ends both countdowns.
# Both runs must reach every stage, play the intro through its matchup and
# start the race at the host's start time; the host must have let both
# players in, sent both the hub, heard both enter it, loaded the event for
# both, started the heat and set the start; the service must have heard both
# log in and publish a presence that shows the game.
#
#   OnlineTwoPlayers.sh WORK MKDATA PROGRAM SERVICE [EMULATOR...]
#     Skipped (status 77) where the kernel needs an emulator for the program
#     (two paced programs beside a service and a host do not keep to the
#     clock there).
set -uo pipefail
work="$1" mkdata="$2" program="$3" service="$4"
shift 4
emulator=("$@")
if ((${#emulator[@]} > 0)); then
  echo "an emulated kernel: skipped"
  exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" || { echo "OnlineTwoPlayers: FAILED: no sample"; exit 1; }

# The accounts (salt and the SHA-256 of salt and password): the two players'
# and the race host's.
account() { # name salt password id
  echo "$1 $2 $(printf '%s%s' "$2" "$3" | sha256sum | cut -d' ' -f1) $4 ${1^} ${1^} $1@example.org"
}
mkdir -p "$work/service" "$work/service-settings"
{
  account al s1 pw 5000000001
  account bo s2 pw 5000000002
  account host s3 hp 5000000101
} >"$work/service/accounts.txt"
echo hp >"$work/service/host-password"

pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap stop_all EXIT

"$service" --data "$work/service" --settings "$work/service-settings" --verbose >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "^ready" "$work/service.log" && break
  sleep 0.1
done
grep -q "^ready" "$work/service.log" || { echo "OnlineTwoPlayers: FAILED: the local service did not start"; exit 1; }
# The sample career's first hub (its event is the sample circuit's race).
"$service" --race-host --settings "$work/service-settings" --account host --password-file "$work/service/host-password" \
  --hub 0x055DB9CA --hub-seconds 2 >"$work/host.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  grep -q "^hosting" "$work/host.log" && break
  sleep 0.1
done
grep -q "^hosting" "$work/host.log" || { echo "OnlineTwoPlayers: FAILED: the race host did not log in"; cat "$work/host.log"; exit 1; }

# One player's key script: the splash, the login form (name, then password),
# "Log in"; the quick match once the login is through (about four seconds
# after "Log in" on loopback: the keys leave eleven); the car (the search and
# the join take half a second: the keys leave four). The race then comes
# from the host's event load, with no key, and its intro's matchup leaves
# by itself online.
keys() { # file first-letter second-letter
  cat >"$1" <<EOF
900 RETURN 5
1000 RETURN 3
1060 RETURN 3
1100 $2 2
1120 $3 2
1160 RETURN 3
1200 P 2
1220 W 2
1260 RETURN 3
1300 DOWN 2
1340 RETURN 3
2020 RETURN 3
2080 RETURN 3
2360 RETURN 3
EOF
}
frames=3400
run=()
for player in al bo; do
  keys "$work/$player.keys" "${player:0:1}" "${player:1:1}"
  cp "$work/service-settings/settings.ini" "$work/$player.ini"
  # Each copy with its own settings file, as two people's games would be.
  TARMAC_BACKEND=headless timeout -s KILL 100 "$copy" --data "$work/sample" --frames "$frames" \
    --paced --full-front-end --documents "$work/$player-documents" --settings "$work/$player.ini" \
    --keys "$work/$player.keys" --summary --verbose >"$work/$player.log" 2>&1 &
  run+=($!)
done
failed=0
for i in 0 1; do
  wait "${run[$i]}"
  status=$?
  ((status == 0)) || { echo "OnlineTwoPlayers: FAILED: player $i's run exited with $status"; failed=1; }
done
for player in al bo; do
  if grep -q "^tarmac: texts missing: 0x" "$work/$player.log"; then
    echo "OnlineTwoPlayers: FAILED: $player's screens asked for texts the sample's language files lack ($(grep -m1 "^tarmac: texts missing:" "$work/$player.log"))"
    failed=1
  fi
done
for player in al bo; do
  echo "--- $player:"
  grep "reached" "$work/$player.log"
done
echo "--- the local service heard:"
grep -v "^rank\|^achi\|^telemetry\|^blob\|^http" "$work/service.log"
echo "--- the race host:"
cat "$work/host.log"

stages="boot flow, splash, connecting, login selection, login form, logged in, quick match, online game, car select, player's car offered, hub, host's countdown, host's event load, race SAMPLE, HUD, host's start, countdown done"
for player in al bo; do
  grep -q "^tarmac: reached $stages" "$work/$player.log" || {
    echo "OnlineTwoPlayers: FAILED: $player did not reach every stage ($stages)"
    failed=1
  }
done
(($(grep -c "^lobby USER" "$work/service.log") >= 2)) || {
  echo "OnlineTwoPlayers: FAILED: the service did not hear both players log in"
  failed=1
}
(($(grep -c "^joined" "$work/host.log") == 2 && $(grep -c "^hub data to" "$work/host.log") == 2)) || {
  echo "OnlineTwoPlayers: FAILED: the host's game did not take both players and send both the hub"
  failed=1
}
# Each player's game showed in its presence: chatting became in game and
# joinable, as the host's game allows.
for player in al bo; do
  grep -qi "^messenger PSET $player GAME J$" "$work/service.log" || {
    echo "OnlineTwoPlayers: FAILED: $player's presence did not show the game"
    failed=1
  }
done
# Both players' hub entries reached the host, whose countdown's end loaded
# the event for the two of them.
(($(grep -c "^in hub " "$work/host.log") == 2)) && grep -q "^event loaded for 2 racers$" "$work/host.log" || {
  echo "OnlineTwoPlayers: FAILED: the host did not hear both enter the hub and load the event for both"
  failed=1
}
# Both intros' matchups reported their heat loaded before the host started
# the heat, and both grids their racer ready before it set the start.
[[ "$(grep -E "^(event loaded|heat starts|race starts at)" "$work/host.log" | cut -c1-10 | tr '\n' ,)" == "event load,heat start,race start," ]] || {
  echo "OnlineTwoPlayers: FAILED: the host did not load the event, start the heat once and then set the start"
  failed=1
}
# Each race played its intro: its matchup, then its scene (the states are
# seen once a frame, so a paced run that plays several steps in a frame may
# miss a short one, such as the last), and both races went at the host's
# start time by their online clocks (within a few frames of it).
starts=()
for player in al bo; do
  grep -qE "^tarmac: race intro [A-Za-z0-9]+: states( [0-9])* 5( [0-9])* 6( [0-9])*$" "$work/$player.log" || {
    echo "OnlineTwoPlayers: FAILED: $player's race did not play its intro through the matchup"
    failed=1
  }
  started=$(grep -E "online race started at" "$work/$player.log" | head -1)
  [[ "$started" =~ started\ at\ ([0-9.]+)\ s\ of\ the\ online\ clock,\ the\ host\'s\ start\ ([0-9.]+)$ ]] &&
    awk -v at="${BASH_REMATCH[1]}" -v go="${BASH_REMATCH[2]}" 'BEGIN { exit !(at >= go && at - go <= 0.5) }' || {
    echo "OnlineTwoPlayers: FAILED: $player's race did not go at the host's start time (${started:-no start})"
    failed=1
  }
  starts+=("${BASH_REMATCH[2]:-}")
  # The player races under the name its online account goes by.
  grep -qE "^tarmac: race finish order: (.*, )?[0-9]+ ${player^} \(" "$work/$player.log" || {
    echo "OnlineTwoPlayers: FAILED: $player's race does not name its player ${player^}"
    failed=1
  }
done
[[ -n "${starts[0]}" && "${starts[0]}" == "${starts[1]}" ]] || {
  echo "OnlineTwoPlayers: FAILED: the two races had different start times (${starts[*]})"
  failed=1
}
((failed == 0)) || exit 1
echo "both players logged in by keys, met in the host's game by the quick match, entered its hub, played the intro of the event its countdown loaded and started it together at the host's start time"
