#!/usr/bin/env bash
# Installs what the build needs, builds the dev configuration (i386,
# sanitizers) and runs every test. Prints how long each phase took and the
# ten slowest tests, then one closing line with the count of test cases.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# A container can be given less processor time than it sees processors (a
# cgroup quota): run no more jobs than the quota's processors.
if [[ -r /sys/fs/cgroup/cpu.max ]]; then
  read -r quota period </sys/fs/cgroup/cpu.max || true
  if [[ "${quota:-max}" =~ ^[0-9]+$ && "${period:-0}" =~ ^[0-9]+$ ]] && ((period > 0)); then
    cpus=$(((quota + period - 1) / period))
    if ((cpus >= 1 && cpus < jobs)); then jobs=$cpus; fi
  fi
fi
build=build/dev
results=$build/test-results

declare -a phases=()
phase() { # phase <name> <command>... ; returns the command's status
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  phases+=("$(printf '%-10s %5d s' "$name" $((SECONDS - start)))")
  return "$rc"
}

phase install scripts/deps.sh

# The OpenGL device's tests draw in an X server: without a display, start a
# virtual one (Xvfb) for the run. Only those tests are told of it
# (TARMAC_TEST_DISPLAY): the others keep running without a display.
source "$(dirname "${BASH_SOURCE[0]}")/test-display.sh"
start_test_display 90 119
phase configure cmake --preset dev
phase build cmake --build --preset dev -j "$jobs"

# Every GoogleTest executable runs in a few shards, each writing an XML report
# of its cases; other tests (fuzz replays, the program's checks) are reported
# by ctest's JUnit file. A test that fails is not run again.
rm -rf "$results"
mkdir -p "$results"
status=0
phase test ctest --preset dev -j "$jobs" --output-junit "$PWD/$results/ctest.junit" || status=$?

echo
echo "Phase times:"
printf '  %s\n' "${phases[@]}"

# Cases: "<seconds> <name>" for every case run and "FAILED <name>" for each
# failed one, from the GoogleTest reports; ctest's own tests that are not
# GoogleTest shards or cases (their names hold no "_tests.") are added from
# the JUnit file. A shard that failed without writing its report (a crash)
# gives "CRASHED <shard>": one failure more.
cases=$(
  cd "$results"
  for f in *.xml; do
    [ -e "$f" ] || continue
    awk '
      /<testcase / {
        name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
        cls = $0; sub(/.* classname="/, "", cls); sub(/".*/, "", cls)
        t = $0; sub(/.* time="/, "", t); sub(/".*/, "", t)
        current = cls "." name
        if ($0 ~ /status="run"/ && $0 !~ /result="skipped"/) print t, current
      }
      /<failure/ { print "FAILED", current }
    ' "$f"
  done
  if [ -e ctest.junit ]; then awk '
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      t = $0; sub(/.* time="/, "", t); sub(/".*/, "", t)
      st = $0; sub(/.* status="/, "", st); sub(/".*/, "", st)
      gtest = name ~ /_tests\./
      if (!gtest && st != "notrun" && st != "disabled") print t, name
      if (st == "fail" && !gtest) print "FAILED", name
      if (st == "fail" && gtest && system("test -e \"" name ".xml\"") != 0) print "CRASHED", name
    }
  ' ctest.junit; fi
)
echo
echo "Ten slowest tests (seconds):"
grep -Ev '^(FAILED|CRASHED) ' <<<"$cases" | sort -rn | awk 'NR <= 10 { printf "  %8.2f  %s\n", $1, $2 }'
run=$(grep -Evc '^(FAILED|CRASHED) ' <<<"$cases" || true)
failedRun=$(grep -c '^FAILED ' <<<"$cases" || true)
crashed=$(grep -c '^CRASHED ' <<<"$cases" || true)
failed=$((failedRun + crashed))
if [ "$failed" -gt 0 ]; then
  echo
  echo "Failed:"
  grep -E '^(FAILED|CRASHED) ' <<<"$cases" | sort -u | sed -e 's/^FAILED /  /' -e 's/^CRASHED \(.*\)/  \1 (ended without its report: see its output above)/'
fi
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  failed=1 # ctest failed without a failing case: count the run as one failure
fi
echo
echo "cases: $((run - failedRun)) passed, $failed failed"
exit "$status"
