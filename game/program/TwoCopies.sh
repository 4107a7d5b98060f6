#!/usr/bin/env bash
# Copies of the program side by side, headless on the sample data folder.
# The check that stops a second copy counts only the copies that share one
# settings file (what two windows of one person would write):
#   A  runs for ten seconds of the machine's clock with settings a.ini;
#   B  starts meanwhile with the same a.ini: it gives up after its counts
#      (one second apart) with the message that another copy runs, exit 1;
#   C  starts meanwhile with b.ini, beside a.ini in the same folder, and
#   D  with no settings file (kept in memory): both run to their end;
#   A  ends as it would have alone.
# No copy runs under another name.
#
#   TwoCopies.sh WORK MKDATA PROGRAM [EMULATOR...]
set -uo pipefail
work="$1" mkdata="$2" program="$3"
shift 3
emulator=("$@")
source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" "${emulator[@]}" || exit 1
export TARMAC_BACKEND=headless
: >"$work/a.ini"
: >"$work/b.ini"
mark="$work/a.ini.tarmac-$(id -u).running"

"${emulator[@]}" "$program" --data "$work/sample" --settings "$work/a.ini" --paced --frames 600 >"$work/A.log" 2>&1 &
a=$!
trap 'kill "$a" 2>/dev/null' EXIT
# A holds its mark once its start-up has counted the copies.
for _ in $(seq 200); do
  [[ -e "$mark" ]] && break
  sleep 0.05
done
[[ -e "$mark" ]] || { echo "TwoCopies: FAILED: copy A made no mark beside its settings"; cat "$work/A.log"; exit 1; }

failed=0
run() { # name settings-argument...
  local name="$1"
  shift
  timeout -s KILL 60 "${emulator[@]}" "$program" --data "$work/sample" --frames 30 "$@" >"$work/$name.log" 2>&1
}
run B --settings "$work/a.ini"
status=$?
kill -0 "$a" 2>/dev/null || { echo "TwoCopies: FAILED: copy A ended before B's counts were done"; failed=1; }
if ((status != 1)) || ! grep -q "^tarmac: another copy of the game is running" "$work/B.log"; then
  echo "TwoCopies: FAILED: copy B with A's settings ran beside it (exit $status)"
  cat "$work/B.log"
  failed=1
fi
run C --settings "$work/b.ini" || { echo "TwoCopies: FAILED: copy C with settings of its own was stopped"; cat "$work/C.log"; failed=1; }
run D || { echo "TwoCopies: FAILED: copy D without a settings file was stopped"; cat "$work/D.log"; failed=1; }
wait "$a"
status=$?
trap - EXIT
((status == 0)) || { echo "TwoCopies: FAILED: copy A ended with $status"; cat "$work/A.log"; failed=1; }
((failed == 0)) || exit 1
echo "a second copy with the same settings gave up; copies with other settings ran beside it"
