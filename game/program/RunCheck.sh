#!/usr/bin/env bash
# Runs one command and checks all of what it did, for the program's ctest
# checks: ctest's own properties look either at the exit status alone (any
# non-zero status passes WILL_FAIL, a sanitizer's included) or at the output
# alone (PASS_REGULAR_EXPRESSION ignores the status).
#
#   RunCheck.sh [--timeout SECONDS] EXIT REGEX COMMAND...
#
# Passes when COMMAND exits with exactly EXIT, its output (standard output and
# error together) matches the extended regular expression REGEX, and the
# output holds no sanitizer report; a COMMAND still running after SECONDS
# (default 300) is stopped and fails the check as hung.
set -uo pipefail
limit=300
if [[ "${1:-}" == --timeout ]]; then
  limit="$2"
  shift 2
fi
if (($# < 3)); then
  echo "usage: RunCheck.sh [--timeout SECONDS] EXIT REGEX COMMAND..." >&2
  exit 2
fi
want="$1"
regex="$2"
shift 2

output="$(timeout --kill-after=10 "$limit" "$@" 2>&1)"
status=$?
printf '%s\n' "$output"
if ((status == 124 || status == 137)) && [[ "$want" != "$status" ]]; then
  echo "RunCheck: FAILED: still running after ${limit} s (hung): $*" >&2
  exit 1
fi
if [[ "$output" =~ (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime\ error: ]]; then
  echo "RunCheck: FAILED: sanitizer report in the output of: $*" >&2
  exit 1
fi
if [[ "$status" != "$want" ]]; then
  echo "RunCheck: FAILED: exit status $status, expected $want: $*" >&2
  exit 1
fi
if ! [[ "$output" =~ $regex ]]; then
  echo "RunCheck: FAILED: the output does not match \"$regex\": $*" >&2
  exit 1
fi
