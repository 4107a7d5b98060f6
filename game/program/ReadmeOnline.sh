#!/usr/bin/env bash
# The README's commands for playing online on one machine, run exactly as
# its section "Online on one machine" gives them, from the clone's top
# folder: the build, the accounts, the local service, the race host, the
# players' settings and the two games. Only the players are stood in for:
# each game runs headless, paced to the machine's clock, with a key script
# (written here) that presses what the README tells a player to press. The
# run passes when both games logged in, met in the host's game, entered its
# hub and started their race at the host's start time.
#
#   ReadmeOnline.sh WORK SOURCE [EMULATOR...]
#     Skipped (status 77) where the kernel needs an emulator for the program.
set -uo pipefail
work="$1" source="$2"
shift 2
if (($# > 0)); then
  echo "an emulated kernel: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DOCUMENTS_DIR

# The section's command lines (indented by four spaces), in order.
mapfile -t commands < <(awk '/^## /{on = ($0 == "## Online on one machine")} on && /^    [^ ]/{sub(/^    /, ""); print}' \
  "$source/README.md")
((${#commands[@]} > 0)) || { echo "ReadmeOnline: FAILED: the README has no commands for online play"; exit 1; }

pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap stop_all EXIT

# What one player presses, from the README: the splash; the login's first
# row, the name field, the name, the password, Down to "Log in"; once
# logged in, the online item and its quick match; the car. The frames leave the
# service and the search the seconds their answers take on loopback.
keys() { # file first-letter second-letter password
  cat >"$1" <<KEYS
900 RETURN 5
1000 RETURN 3
1060 RETURN 3
1100 $2 2
1120 $3 2
1160 RETURN 3
1200 ${4:0:1} 2
1220 ${4:1:1} 2
1240 ${4:2:1} 2
1260 RETURN 3
1300 DOWN 2
1340 RETURN 3
2020 RETURN 3
2080 RETURN 3
2360 RETURN 3
KEYS
}
# A line's program output goes to WORK/NAME.log; a service line waits for
# the word it prints once it serves.
wait_for() { # log word
  for _ in $(seq 300); do
    grep -q "^$2" "$1" && return 0
    sleep 0.1
  done
  echo "ReadmeOnline: FAILED: no \"$2\" in $1"
  cat "$1"
  exit 1
}
cd "$source" || exit 1
players=()
for line in "${commands[@]}"; do
  echo "\$ $line"
  case "$line" in
  *"tarmac-localservice --race-host"*)
    bash -c "exec $line" >"$work/host.log" 2>&1 &
    pids+=($!)
    wait_for "$work/host.log" hosting
    ;;
  *tarmac-localservice*)
    bash -c "exec $line --verbose" >"$work/service.log" 2>&1 &
    pids+=($!)
    wait_for "$work/service.log" ready
    ;;
  *game/program/tarmac*)
    player="$(sed -E 's/.*--documents [^ ]*\/([a-z]+)$/\1/' <<<"$line")"
    password=pw1
    [[ "$player" == bo ]] && password=pw2
    keys "$work/$player.keys" "${player:0:1}" "${player:1:1}" "$password"
    TARMAC_BACKEND=headless timeout -s KILL 150 bash -c "exec $line --paced --frames 3900 --keys $work/$player.keys --summary --verbose" \
      >"$work/$player.log" 2>&1 &
    players+=("$player:$!")
    ;;
  *)
    bash -c "$line" >"$work/step.log" 2>&1 || {
      cat "$work/step.log"
      echo "ReadmeOnline: FAILED: the README's command failed: $line"
      exit 1
    }
    ;;
  esac
done
((${#players[@]} == 2)) || { echo "ReadmeOnline: FAILED: the README starts ${#players[@]} games, not two"; exit 1; }

failed=0
for entry in "${players[@]}"; do
  player="${entry%%:*}"
  wait "${entry#*:}"
  status=$?
  ((status == 0)) || { echo "ReadmeOnline: FAILED: $player's game exited with $status"; failed=1; }
  echo "--- $player:"
  grep "reached" "$work/$player.log"
  grep -q "^tarmac: reached .*logged in, quick match, online game, car select.*, hub, .*host's start, countdown done" \
    "$work/$player.log" || { echo "ReadmeOnline: FAILED: $player did not log in, meet in the host's game and start the race"; failed=1; }
done
echo "--- the race host:"
cat "$work/host.log"
(($(grep -c "^joined" "$work/host.log") == 2)) && grep -q "^race starts at" "$work/host.log" || {
  echo "ReadmeOnline: FAILED: the host's game did not take both players and start their race"
  failed=1
}
((failed == 0)) || exit 1
echo "the README's online commands: two games logged in, met at the host's hub and started their race"
