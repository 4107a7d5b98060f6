#!/usr/bin/env bash
# Fuzzing campaign. Builds the fuzz targets with libFuzzer, runs each one from
# its corpus for the given time on several cores, merges what the search found
# into fuzz/corpus/<target>/ (only the inputs that add coverage), then replays
# every merged corpus through the dev build under AddressSanitizer and
# UndefinedBehaviorSanitizer. Prints one line per target.
#
#   scripts/fuzz.sh [TARGET...] [--time S] [--runs R] [--jobs N] [--asan | --native] [--no-replay]
#   scripts/fuzz.sh [TARGET...] --corpus-replay [--asan | --native]
#
# TARGET is a name from fuzz/CMakeLists.txt (codec_jdlz, bundle, ...); all by
# default. --time is each target's search time in seconds (300 by default),
# --runs ends a target's search sooner, once its processes have run R inputs
# in all, --jobs the fuzzing processes per target (the cores, 4 at most by default).
# --asan builds the fuzz-asan preset (AddressSanitizer in the search too: on
# machines that run 32-bit programs natively); the default fuzz preset leaves
# it out and also runs under qemu-i386. --native builds the fuzz-native preset:
# the targets whose code reads no stored record (codecs, crypto, XML, VP6
# packets: those with NATIVE_LIBS in fuzz/CMakeLists.txt), as x86-64 programs
# with AddressSanitizer at full speed, whatever the kernel. --no-replay leaves
# out the dev build's replay of the merged corpora. --corpus-replay searches
# nothing: it builds the preset's targets and runs each committed corpus
# through them once (Clang's build of the code, beside the dev build's GCC
# replay: a fault that only one compiler's code shows is caught).
#
# Failures of the last run are kept in build/fuzz-runs/<target>/: the input (crash-*, oom-*,
# timeout-*) and the log beside it. libFuzzer's own runtime sometimes dies in
# its mutation step (a floating-point exception in MutateAndTestOne, saving an
# empty input) under the emulator: such a run is restarted and counted apart,
# as "runtime", never as a failure of the target.
set -euo pipefail
cd "$(dirname "$0")/.."

time_per=300
runs_per=0
jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then jobs=4; fi
preset=fuzz
replay=1
corpus_replay=0
jobs_given=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_per="$2"; shift ;;
    --runs) runs_per="$2"; shift ;;
    --jobs) jobs="$2" jobs_given=1; shift ;;
    --asan) preset=fuzz-asan ;;
    --native) preset=fuzz-native ;;
    --no-replay) replay=0 ;;
    --corpus-replay) corpus_replay=1 replay=0 ;;
    -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown switch $1 (see --help)" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

all=$(sed -n 's/^tm_fuzz(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
if [ "$preset" = fuzz-native ]; then
  all=$(sed -n 's/^tm_fuzz(\([a-z0-9_]*\) .*NATIVE_LIBS.*/\1/p' fuzz/CMakeLists.txt)
fi
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets <<<"$all"
fi
for t in "${targets[@]}"; do
  if ! grep -qx "$t" <<<"$all"; then
    echo "no fuzz target $t in the $preset build (see fuzz/CMakeLists.txt)" >&2
    exit 2
  fi
done

cmake --preset "$preset" >/dev/null
# A replay of the corpora builds on every core (CI's) unless told otherwise.
build_jobs=$jobs
if [ "$corpus_replay" = 1 ] && [ "$jobs_given" = 0 ]; then build_jobs=$(nproc); fi
cmake --build --preset "$preset" -j "$build_jobs" --target "${targets[@]/#/fuzz_}"
if [ "$replay" -eq 1 ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j "$jobs" --target fuzz_replay
fi

runs=build/fuzz-runs
bin=build/$preset/fuzz
mkdir -p "$runs"
# Where the kernel cannot run 32-bit programs the targets run under qemu-i386.
runner=()
# The emulator brings three limits of its own, worked round below:
# - a thread returning from a signal handler comes back with the thread-local
#   storage of the newest thread (its segment is reloaded from a table all
#   threads share), so after libFuzzer's per-input alarm the fuzzing thread
#   shares its identity, locks and malloc caches with a worker of the target
#   or libFuzzer's own memory thread: heaps and pools break at random. Under
#   the emulator there is no alarm (-timeout=0); a hanging input is caught by
#   the outer time limit instead, counted as a failure without its input.
# - 32-bit directory reads fail on this file system (64-bit entry cookies), so
#   libFuzzer sees empty folders: the corpora are staged in a memory file
#   system while they are read.
# - -merge=1 starts the target again as a child process, which the kernel
#   cannot run: the merge runs the target's inner merge step itself and picks
#   the inputs from its record (merge_corpus below).
alarm=(-timeout=10)
stage_root=
if [ "$preset" != fuzz-native ] && ! "build/$preset/probe-i386" 2>/dev/null; then
  runner=(cmake/run-i386.sh)
  alarm=(-timeout=0)
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    stage_root=$(mktemp -d /dev/shm/tarmac-fuzz.XXXXXX)
    trap 'rm -rf "$stage_root"' EXIT
  else
    echo "no memory file system: libFuzzer may not see the corpora under the emulator" >&2
  fi
fi

# The committed corpora through the preset's targets, each input once (files
# named one by one: no directory is read, which the emulator cannot).
if [ "$corpus_replay" = 1 ]; then
  failed=0
  for t in "${targets[@]}"; do
    mapfile -t files < <(find "fuzz/corpus/$t" -maxdepth 1 -type f | sort)
    log=$runs/$t/corpus-replay.log
    mkdir -p "$runs/$t"
    if [ ${#files[@]} -eq 0 ] || "${runner[@]}" "$bin/fuzz_$t" "${alarm[@]}" -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 "${files[@]}" >"$log" 2>&1; then
      printf '%-24s %5d inputs  clean\n' "$t" "${#files[@]}"
    else
      printf '%-24s %5d inputs  FAILED (see %s)\n' "$t" "${#files[@]}" "$log"
      grep -E 'runtime error|ERROR:|^Running: ' "$log" | tail -n 3 | sed 's/^/    /'
      failed=$((failed + 1))
    fi
  done
  echo "corpus replay through the $preset build: ${#targets[@]} targets, $failed failed"
  [ "$failed" -eq 0 ]
  exit
fi

# Merges the inputs of <from> that reach edges <into> does not into <into>.
merge_corpus() { # merge_corpus <target> <into> <from> <log>
  local t=$1 into=$2 from=$3 log=$4
  if [ ${#runner[@]} -eq 0 ]; then
    "$bin/fuzz_$t" -merge=1 -use_counters=0 "$into" "$from" >"$log" 2>&1
    return
  fi
  # The inner step records the features of every file, in the order of the
  # control file: the corpus first, then the new inputs smallest first. An
  # input that ends the target is skipped and the step resumes after it.
  local control=$stage_root/$t.control into_abs from_abs
  into_abs=$(realpath "$into")
  from_abs=$(realpath "$from")
  {
    echo $(($(count_files "$into") + $(count_files "$from")))
    count_files "$into"
    find "$into_abs" -maxdepth 1 -type f | sort
    find "$from_abs" -maxdepth 1 -type f -printf '%s %p\n' | sort -n | cut -d' ' -f2-
  } >"$control"
  : >"$log"
  local total tries=0
  total=$(head -n 1 "$control")
  while [ "$tries" -le "$total" ]; do
    tries=$((tries + 1))
    "${runner[@]}" "$bin/fuzz_$t" -merge_inner=1 -merge_control_file="$control" -use_counters=0 \
      "$into_abs" "$from_abs" >>"$log" 2>&1 && break
  done
  # Greedy as libFuzzer's own merge: every input that adds a feature joins.
  awk -v first="$(sed -n 2p "$control")" -v total="$total" -v into="$into_abs" '
    NR > 2 && NR <= total + 2 { file[NR - 3] = $0; next }
    $1 == "FT" { ft[$2] = $0 }
    END {
      for (i = 0; i < first; i++) { n = split(ft[i], f, " "); for (k = 3; k <= n; k++) seen[f[k]] = 1 }
      for (i = first; i < total; i++) {
        if (!(i in ft)) continue
        n = split(ft[i], f, " "); add = 0
        for (k = 3; k <= n; k++) if (!(f[k] in seen)) { add = 1; seen[f[k]] = 1 }
        if (add) print file[i]
      }
    }' "$control" | while read -r f; do
    cp "$f" "$into/$(sha1sum "$f" | cut -d' ' -f1)"
  done
}

# Runs of one fuzzing process until its time is up, restarting it after a
# fault of libFuzzer's runtime. Writes "<inputs> <runtime faults> <failures>"
# to its result file.
worker() { # worker <target> <number> <end time> <work corpus> <seed corpus>
  local t=$1 n=$2 end=$3 work=$4 seeds=$5 dir=$runs/$1
  local inputs=0 runtime=0 failures=0 round=0
  while :; do
    local left=$((end - $(date +%s)))
    [ "$left" -ge 5 ] || break
    round=$((round + 1))
    local log=$dir/worker-$n-$round.log
    local dict=()
    [ -e "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
    # With --runs this process's share of the inputs, less what it ran.
    local budget=()
    if [ "$runs_per" -gt 0 ]; then
      local share=$(((runs_per + jobs - 1) / jobs - inputs))
      [ "$share" -gt 0 ] || break
      budget=(-runs="$share")
    fi
    local status=0
    # The outer time limit ends a run whose crash handler hangs (after heap
    # damage it may wait for ever on the allocator's lock).
    timeout -k 10 $((left + 120)) "${runner[@]}" "$bin/fuzz_$t" "$work" "$seeds" "${dict[@]}" \
      -max_total_time="$left" "${budget[@]}" "${alarm[@]}" \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/" >"$log" 2>&1 || status=$?
    local done_runs
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ -z "$done_runs" ]; then
      done_runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#')
    fi
    inputs=$((inputs + ${done_runs:-0}))
    [ "$status" -eq 0 ] && break
    local artifact
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    # libFuzzer's own fault: the stack of the deadly signal runs through
    # its mutation step and never reaches the target; the saved input is empty.
    # A heap the target damaged may also fail there: the C library's report
    # of it makes the run a failure of the target.
    if grep -q 'MutateAndTestOne' "$log" && ! grep -q 'LLVMFuzzerTestOneInput' "$log" &&
      ! grep -qE 'corrupted|double free|malloc\(\)|free\(\)' "$log" &&
      { [ -z "$artifact" ] || [ ! -s "$artifact" ]; }; then
      runtime=$((runtime + 1)) # libFuzzer's own fault: start again
      [ -n "$artifact" ] && rm -f "$artifact"
      mv "$log" "$dir/runtime-$n-$round.log"
      continue
    fi
    failures=$((failures + 1))
    [ -n "$artifact" ] && cp "$log" "$artifact.log"
    break # a real failure repeats: one input of it is enough
  done
  echo "$inputs $runtime $failures" >"$dir/worker-$n.result"
}

count_files() { find "$1" -maxdepth 1 -type f | wc -l; }
kib() { find "$1" -maxdepth 1 -type f -printf "%s\n" | awk "{ s += \$1 } END { printf \"%d\", (s + 1023) / 1024 }"; }

declare -a lines=()
total_failures=0
for t in "${targets[@]}"; do
  dir=$runs/$t
  mkdir -p "$dir/search"
  find "$dir" -maxdepth 1 -type f -delete # the last run's logs; its search corpus stays
  before_files=$(count_files "fuzz/corpus/$t")
  before_kib=$(kib "fuzz/corpus/$t")
  start=$(date +%s)
  end=$((start + time_per))
  work=$dir/search seeds=fuzz/corpus/$t
  if [ -n "$stage_root" ]; then
    work=$stage_root/$t/search seeds=$stage_root/$t/seeds
    mkdir -p "$work" "$seeds"
    cp -p "$dir/search/." "$work/" -r
    cp -p "fuzz/corpus/$t/." "$seeds/" -r
  fi
  for n in $(seq "$jobs"); do
    worker "$t" "$n" "$end" "$work" "$seeds" &
  done
  wait
  if [ -n "$stage_root" ]; then
    cp -p "$work/." "$dir/search/" -r
    rm -rf "${stage_root:?}/$t"
  fi
  elapsed=$(($(date +%s) - start))
  inputs=0 runtime=0 failures=0
  for r in "$dir"/worker-*.result; do
    read -r i rt f <"$r"
    inputs=$((inputs + i)); runtime=$((runtime + rt)); failures=$((failures + f))
  done
  # Only the inputs that reach code the committed corpus does not join it
  # (edges, not hit counts: the corpus stays small); the search's own corpus
  # stays in $dir/search for the next run.
  merge_corpus "$t" "fuzz/corpus/$t" "$dir/search" "$dir/merge.log" || {
    echo "merge of $t failed: see $dir/merge.log" >&2
    failures=$((failures + 1))
  }
  after_files=$(count_files "fuzz/corpus/$t")
  after_kib=$(kib "fuzz/corpus/$t")
  replayed=skipped
  if [ "$replay" -eq 1 ]; then
    if "${runner[@]}" build/dev/fuzz/fuzz_replay "$t" "fuzz/corpus/$t" >"$dir/replay.log" 2>&1; then
      replayed=clean
    else
      replayed=FAILED
      failures=$((failures + 1))
    fi
  fi
  total_failures=$((total_failures + failures))
  rate=$((inputs / (elapsed > 0 ? elapsed : 1)))
  lines+=("$(printf '%-20s %11d %8d/s %5d -> %-5d %5d -> %-5d %8d %8d  %s' "$t" "$inputs" "$rate" \
    "$before_files" "$after_files" "$before_kib" "$after_kib" "$failures" "$runtime" "$replayed")")
  echo "${lines[-1]}"
done

echo
printf '%-20s %11s %10s %14s %14s %8s %8s  %s\n' target inputs rate files KiB failures runtime replay
printf '%s\n' "${lines[@]}"
# The slow ones, whose harness may be what holds them back.
slow=$(printf '%s\n' "${lines[@]}" | awk '{ r = $3; sub("/s", "", r); if (r + 0 < 1000) printf " %s (%s/s)", $1, r }')
[ -z "$slow" ] || echo "under 1000 inputs per second:$slow"
[ "$total_failures" -eq 0 ]
