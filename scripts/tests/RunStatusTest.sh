#!/usr/bin/env bash
# scripts/run.sh hands the program's exit status on: Ctrl-C at a terminal
# (SIGINT to the whole foreground group) gives 130, SIGTERM to the program
# 143, a switch the program refuses 2, and a clean end 0. The runs are
# headless on the sample data folder; the release build is the one the
# other tests use, so the script's own build step finds nothing to do.
#
#   RunStatusTest.sh WORK
set -uo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
work="$1"
rm -rf "$work"
mkdir -p "$work"
export TARMAC_BACKEND=headless
failed=0
expect() { # what status
  if (($3 != $2)); then
    echo "RunStatusTest: FAILED: $1: run.sh exited with $3, the program's status is $2"
    cat "$work/run.log"
    failed=1
  else
    echo "$1: $3"
  fi
}

# A run until stopped, in a session of its own (its own process group, as a
# terminal's foreground job has), signalled once the program runs.
stopped() { # signal whom
  setsid bash "$top/scripts/run.sh" >"$work/run.log" 2>&1 &
  local leader=$!
  for _ in $(seq 3000); do
    grep -q "^run.sh: running " "$work/run.log" && break
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.1
  done
  # The program itself: the script's child.
  local game=""
  for _ in $(seq 100); do
    game="$(pgrep -P "$leader" | head -1)"
    [[ -n "$game" ]] && break
    sleep 0.1
  done
  sleep 1
  if [[ "$2" == group ]]; then
    kill -s "$1" -- "-$leader"
  else
    kill -s "$1" "$game"
  fi
  wait "$leader"
}

stopped INT group
expect "Ctrl-C" 130 $?
stopped TERM program
expect "SIGTERM" 143 $?
bash "$top/scripts/run.sh" --frames 0 >"$work/run.log" 2>&1
expect "a refused switch" 2 $?
bash "$top/scripts/run.sh" --frames 30 >"$work/run.log" 2>&1
expect "30 frames" 0 $?
((failed == 0)) || exit 1
