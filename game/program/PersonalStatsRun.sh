#!/usr/bin/env bash
# The hub map's personal statistics by keys (PersonalStatsKeys.txt): the
# release program headless against the local online service (its settings
# file named by --settings), on an account the service knows. A new career
# is raced to its map; the career tree's personal statistics show their
# first page, and the second asks for the login, then shows the service's
# statistics. The run's output and the service's log never show the
# password. The login also hands the telemetry client its server: the
# machine's and the login's events reach the service's telemetry port, and
# the online news text comes through the service layer's HTTP file service.
#
#   PersonalStatsRun.sh WORK MKDATA PROGRAM SERVICE KEYS [EMULATOR...]
#     Skipped (status 77) where the kernel needs an emulator.
set -uo pipefail
work="$1" mkdata="$2" program="$3" service="$4" keys="$5"
shift 5
if (($# > 0)); then
  echo "an emulated kernel: skipped"
  exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/SampleRun.sh"
sample_run_setup "$work" "$mkdata" "$program" || { echo "PersonalStatsRun: FAILED: no sample"; exit 1; }
sample_service_account
sample_local_service PersonalStatsRun "$service"

# The script ends the run; the frames are the most it may take.
sample_headless_run PersonalStatsRun "$keys" 60000 "$work/run.log" "$work/config/tarmac/settings.ini" --summary --verbose
grep "reached" "$work/run.log"
echo "--- the local service heard:"
grep -v "^achi\|^telemetry\|^blob\|^http" "$work/service.log"
stages="career map, personal statistics page 1, connecting again, login selection again, login form again, logged in, personal statistics page 2"
grep -qE "^tarmac: reached .*$stages" "$work/run.log" || {
  echo "PersonalStatsRun: FAILED: the run did not reach \"$stages\""
  exit 1
}
if ! grep -q "^acct Login$" "$work/service.log" || ! grep -q "^rank GetStatsForOwners" "$work/service.log" ||
  grep -q "refused" "$work/service.log"; then
  echo "PersonalStatsRun: FAILED: the service took no login or was not asked for the statistics"
  exit 1
fi
if grep -qi "secret" "$work/run.log" "$work/service.log"; then
  echo "PersonalStatsRun: FAILED: the password shows"
  exit 1
fi
# The login fetched the telemetry token, and the events logged since the
# layer's start (the machine's at creation, the login's after the token)
# reached the service's telemetry port under the account that was given it;
# the buddy count (HDWR/FRND) is logged once the messenger took the login's
# key (AUTH) and answered the roster's size (RGET).
echo "--- telemetry the service recorded:"
cat "$work/service/telemetry.txt" 2>/dev/null
for event in HDWR/OPSY/ HDWR/HDSP/ HDWR/CNTR/US HDWR/LOCL/en_US HDWR/FRND/0; do
  if ! grep -q "^acct GetTelemetryToken$" "$work/service.log" ||
    ! grep -q "^zed $event" "$work/service/telemetry.txt" 2>/dev/null; then
    echo "PersonalStatsRun: FAILED: the service recorded no $event telemetry for the login"
    exit 1
  fi
done
# The online news text came over HTTP through the service layer's file
# service (its transfer manager, not the service connection).
grep -q "^http GET 200$" "$work/service.log" || {
  echo "PersonalStatsRun: FAILED: the news text was not fetched over HTTP"
  exit 1
}
echo "the career tree's personal statistics showed their career page, and their online page after the login"
