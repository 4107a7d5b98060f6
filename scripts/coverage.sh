#!/usr/bin/env bash
# Line and function coverage of the program's own libraries by the runs of
# the whole program: builds the coverage preset (GCC's counters, which the
# program writes as it ends), runs every end-to-end run on the sample data
# folder (the ctest tests sample.* and tarmac.*) with its program, and prints
# one row per folder of the program's code (tests, benchmarks, fuzz targets
# and the tools left out), then the total.
#
#   scripts/coverage.sh [--jobs N] [--keep]
#
# --jobs is the number of runs side by side (the processors by default);
# --keep leaves the counters of earlier runs in place, so their coverage adds
# up. The per-file report is written to build/coverage/coverage.json.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh --coverage
build=build/coverage
cmake --preset coverage >/dev/null
# The program and what its runs start beside it.
cmake --build --preset coverage -j "$jobs" --target tarmac tarmac-mkdata tarmac-localservice \
  tarmac_engine_tone tarmac_race_frames
[ "$keep" = 1 ] || find "$build" -name '*.gcda' -delete

# The runs in the window draw in an X server: without a display, a virtual
# one (as scripts/test.sh starts it); where none can be had they skip.
source "$(dirname "${BASH_SOURCE[0]}")/test-display.sh"
start_test_display 120 149

# A run that fails still counts what it ran; it is run once more (a machine
# busy with other copies of the game can turn a run away), and what still
# fails is named.
status=0
ctest --test-dir "$build" -R '^(sample|tarmac)\.' -j "$jobs" --timeout 600 >"$build/coverage-runs.log" 2>&1 ||
  ctest --test-dir "$build" --rerun-failed -j "$jobs" --timeout 600 >>"$build/coverage-runs.log" 2>&1 || status=$?
grep -E '^[0-9]+% tests passed|\*\*\*Failed|\*\*\*Timeout|Not Run' "$build/coverage-runs.log" || true

# The program's own sources: every folder but the tests', benchmarks', fuzz
# targets' and tools', and no build folder.
# (A run killed at its time limit may leave a counter file that disagrees
# with itself: such lines are left out rather than the report.)
gcovr --root . --object-directory "$build" --gcov-ignore-parse-errors \
  --exclude '(.*/)?tests/' --exclude 'bench/' --exclude 'fuzz/' --exclude 'tools/' --exclude 'build/' \
  --exclude '(.*/)?writers/' --json-summary "$build/coverage.json" >/dev/null
python3 - "$build/coverage.json" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1]))
folders = {}
for f in report["files"]:
    top = f["filename"].split("/")[0]
    t = folders.setdefault(top, [0, 0, 0, 0])
    t[0] += f["line_covered"]; t[1] += f["line_total"]
    t[2] += f["function_covered"]; t[3] += f["function_total"]
def pct(a, b):
    return 100.0 * a / b if b else 0.0
print(f"{'folder':<12} {'lines':>17} {'':>6}  {'functions':>13} {'':>6}")
for name in sorted(folders):
    lc, lt, fc, ft = folders[name]
    print(f"{name:<12} {lc:>8}/{lt:<8} {pct(lc, lt):5.1f}%  {fc:>6}/{ft:<6} {pct(fc, ft):5.1f}%")
lc = sum(t[0] for t in folders.values()); lt = sum(t[1] for t in folders.values())
fc = sum(t[2] for t in folders.values()); ft = sum(t[3] for t in folders.values())
print(f"{'total':<12} {lc:>8}/{lt:<8} {pct(lc, lt):5.1f}%  {fc:>6}/{ft:<6} {pct(fc, ft):5.1f}%")
EOF
exit "$status"
