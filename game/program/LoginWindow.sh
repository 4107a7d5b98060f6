#!/usr/bin/env bash
# The online login's first screen in the game's window, against the local
# online service (its settings written where the window's settings are):
# the main menu's first showing brings the login up, the service asks for an
# account, and the keys of LoginKeys.txt press Down, then Enter, on the
# account choice. The second row ("create a new account") must be the one
# chosen: the account form asks the service for its country list. Enter on
# the first row would have opened the login form instead, which asks the
# service nothing.
#
#   LoginWindow.sh WORK MKDATA PROGRAM SERVICE [EMULATOR...]
#     Skipped (status 77) without an X server, where the kernel needs an
#     emulator for the program, or when the window's frames stop coming.
set -uo pipefail
work="$1" mkdata="$2" program="$3" service="$4"
shift 4
emulator=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_window_or_skip "${emulator[@]}"
sample_run_setup "$work" "$mkdata" "$program" || exit 1
sample_window_settings "$work" 640 480
mkdir -p "$work/service"
"$service" --data "$work/service" --settings "$work/config/tarmac" --verbose >"$work/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
  grep -q "^ready" "$work/service.log" && break
  sleep 0.1
done
grep -q "^ready" "$work/service.log" || { echo "LoginWindow: FAILED: the local service did not start"; exit 1; }
# The account choice is up from frame 920; Down at 1000, Enter at 1100
# (frames are counted, not timed); the account form's request follows.
sample_window_shots LoginWindow "$(dirname "${BASH_SOURCE[0]}")/LoginKeys.txt" 1250 1050
echo "the local service heard:"
cat "$work/service.log"
grep -q "acct GetCountryList" "$work/service.log" || {
  echo "LoginWindow: FAILED: Down and Enter on the account choice did not choose a new account"
  exit 1
}
echo "Down and Enter on the account choice chose a new account"
