#!/usr/bin/env bash
# Speed figures. Builds the i386 `release` and the x86-64 `native` presets,
# runs every benchmark with interleaved repetitions and prints one table: each
# comparison's ratio natively (the verdict), on this machine's i386 (where the
# kernel runs 32-bit programs) and under qemu-i386, beside its goal.
#
#   scripts/bench.sh [--native-only] [--repetitions N] [--filter REGEX] [--report]
#
# --native-only skips the two i386 columns; --filter runs only the benchmark
# programs whose name matches (the others keep their last figures); --report
# prints the table again from the results in build/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."

reps=3
native_only=0
filter='.'
report_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --native-only) native_only=1 ;;
    --repetitions) reps="$2"; shift ;;
    --filter) filter="$2"; shift ;;
    --report) report_only=1 ;;
    *) echo "usage: scripts/bench.sh [--native-only] [--repetitions N] [--filter REGEX] [--report]" >&2; exit 2 ;;
  esac
  shift
done
if [ "$reps" -lt 3 ]; then reps=3; fi

out=build/bench-results
if [ "$report_only" = 0 ]; then
  scripts/deps.sh --bench
  jobs=${JOBS:-$(nproc)}
  cmake --preset native >/dev/null
  cmake --build --preset native -j"$jobs"
  if [ "$native_only" = 0 ]; then
    # The same benchmark programs (and what they link) from the i386 build.
    cmake --preset release >/dev/null
    mapfile -t release_benches < <(cd build/native/bench && ls bench_* | grep -E "$filter")
    cmake --build --preset release -j"$jobs" --target "${release_benches[@]}"
  fi

  mkdir -p "$out"

  # Two processors on different physical cores, the last ones (the first
  # takes most interrupts): the two-thread benchmarks run their writer and
  # reader there, the others run on the first of the two.
  cpus=$(ls -d /sys/devices/system/cpu/cpu[0-9]* | sed 's/.*cpu//' | sort -rn)
  first=$(echo "$cpus" | head -1)
  second=""
  siblings=$(cat /sys/devices/system/cpu/cpu"$first"/topology/thread_siblings_list 2>/dev/null || echo "$first")
  for c in $cpus; do
    [ "$c" = "$first" ] && continue
    if ! echo ",$siblings," | tr '-' ',' | grep -q ",$c,"; then second=$c; break; fi
  done
  [ -n "$second" ] || second=$first
  two_thread='render_commands'

  # Can the kernel run 32-bit programs? Then the i386 column is measured too.
  i386_native=0
  if [ "$native_only" = 0 ] && build/release/probe-i386 2>/dev/null; then i386_native=1; fi
  qemu=$(command -v qemu-i386 || true)

  run() { # run <column> <program> [launcher...]
    local column=$1 prog=$2
    shift 2
    local name cores
    name=$(basename "$prog")
    cores=$first
    if [[ "$name" == *"$two_thread"* ]]; then cores="$first,$second"; fi
    echo "bench: $column $name" >&2
    taskset -c "$cores" "$@" "$prog" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_out="$out/$column-$name.json" \
      --benchmark_out_format=json >"$out/$column-$name.txt" 2>&1 || echo "bench: $column $name failed" >&2
  }

  # A program's figures are replaced as a whole; those of programs the
  # filter leaves out stay from their last run.
  for prog in build/native/bench/bench_*; do
    [[ "$(basename "$prog")" =~ $filter ]] || continue
    rm -f "$out"/*-"$(basename "$prog")".*
    run native "$prog"
    rel=build/release/bench/$(basename "$prog")
    if [ "$native_only" = 0 ] && [ -x "$rel" ]; then
      if [ "$i386_native" = 1 ]; then run i386 "$rel"; fi
      if [ -n "$qemu" ]; then run emulated "$rel" "$qemu" -L /; fi
    fi
  done
fi

python3 - "$out" <<'EOF'
import json, os, sys

out = sys.argv[1]

def load(column, prog):
    path = os.path.join(out, f"{column}-bench_{prog}.json")
    if not os.path.exists(path):
        return None
    try:
        data = json.load(open(path))
    except ValueError:
        return None
    med = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name") == "median":
            med[b["run_name"]] = b
    return med

def seconds(b):
    # Processor time, which other load on the machine disturbs least; the
    # two-thread benchmarks are timed by the clock.
    return b["real_time"] if b["run_name"].endswith("/real_time") else b["cpu_time"]

def figure(med, kind, ours, ref):
    if med is None or ours not in med or (ref and ref not in med):
        return None
    o = med[ours]
    if kind == "ratio":  # the reference's time over ours: > 1 is faster
        return seconds(med[ref]) / seconds(o)
    if kind == "fps":
        return o["fps"] / med[ref]["fps"]
    if kind == "GB/s":
        return o["bytes_per_second"] / 1e9
    if kind == "ns":
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[o["time_unit"]]
        return seconds(o) * scale
    if kind == "%core":  # one 256-sample frame at 48 kHz lasts 5.33 ms
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[o["time_unit"]]
        return 100.0 * seconds(o) * scale / (256.0 / 48000.0)
    raise ValueError(kind)

def show(value, kind):
    if value is None:
        return "-"
    return {"ratio": "{:.2f}x", "fps": "{:.2f}x", "GB/s": "{:.2f} GB/s", "ns": "{:.1f} ns",
            "%core": "{:.2f} %"}[kind].format(value)

# benchmark, program, ours, reference, kind, goal (op, bound) or None
rows = [
    ("FastMem vs calloc, batch 16-1,024 B", "memory", "BM_FastMem", "BM_Calloc", "ratio", (">=", 2.0)),
    ("FastMem vs mimalloc, batch", "memory", "BM_FastMem", "BM_Mimalloc", "ratio", (">=", 1.0)),
    ("FastMem vs malloc, batch (not zeroed)", "memory", "BM_FastMem", "BM_Malloc", "ratio", None),
    ("JDLZ decode vs zlib inflate", "codecs", "BM_DecodeJdlz", "BM_InflateZlib", "ratio", (">=", 3.0)),
    ("JDLZ decode", "codecs", "BM_DecodeJdlz", None, "GB/s", (">=", 1.0)),
    ("JDLZ decode vs LZ4 decode", "codecs", "BM_DecodeJdlz", "BM_DecodeLz4", "ratio", (">=", 0.7)),
    ("HUFF decode", "codecs", "BM_DecodeHuff", None, "GB/s", (">=", 1.0)),
    ("COMP decode", "codecs", "BM_DecodeComp", None, "GB/s", (">=", 1.0)),
    ("attribute look-up through two parents", "attrib", "ReadThroughTwoParents", None, "ns", ("<", 50.0)),
    ("sphere-box vs ODE", "shapes", "BM_SphereBox", "BM_SphereBoxOde", "ratio", (">=", 1.0)),
    ("box-box vs ODE", "shapes", "BM_BoxBox", "BM_BoxBoxOde", "ratio", None),
    ("command buffer vs Boost spsc", "render_commands", "BM_CommandBufferFilling/real_time",
     "BM_BoostSpscQueueFilling/real_time", "ratio", (">=", 1.0)),
    ("audio 64 voices, share of a core", "audio_mix", "BM_AudioMixEngine", None, "%core", ("<", 2.0)),
    ("MD5 vs libcrypto", "crypto", "BM_Md5", "BM_Md5Libcrypto", "ratio", None),
    ("SHA-1 vs libcrypto", "crypto", "BM_Sha1", "BM_Sha1Libcrypto", "ratio", None),
    ("RC4 vs libcrypto", "crypto", "BM_Rc4", "BM_Rc4Libcrypto", "ratio", None),
    ("events, general queue (10,000)", "events", "BM_GeneralQueue", None, "ns", None),
    ("driver re-plan: line over 20 nodes, speeds over 78", "ai_solver", "BM_Replan", None, "ns", ("<", 15000.0)),
    ("line band solve of 78 nodes vs LAPACK sgbsv", "ai_solver", "BM_BandSolve", "BM_BandSolveLapack", "ratio",
     (">=", 1.0)),
    ("camera noise, 90 values", "camera", "BM_CameraApplyNoise", None, "ns", ("<", 2000.0)),
]
for i, kind in enumerate(["intra/bool", "intra/Huffman", "pan/bool", "pan/Huffman"]):
    rows.append((f"VP6 vs libavcodec, {kind}", "vp6", f"Vp6Ours/stream:{i}", f"Vp6Libavcodec/stream:{i}",
                 "fps", (">=", 1.0)))

cache = {}
def med(column, prog):
    if (column, prog) not in cache:
        cache[(column, prog)] = load(column, prog)
    return cache[(column, prog)]

table = [("benchmark", "native x86-64", "i386", "emulated i386", "goal", "met")]
missed = 0
for name, prog, ours, ref, kind, goal in rows:
    if med("native", prog) is None:
        continue
    n = figure(med("native", prog), kind, ours, ref)
    i = figure(med("i386", prog), kind, ours, ref)
    e = figure(med("emulated", prog), kind, ours, ref)
    if goal is None:
        g, met = "-", ""
    else:
        op, bound = goal
        g = f"{op} {show(bound, kind)}"
        ok = n is not None and (n >= bound if op == ">=" else n < bound)
        met = "yes" if ok else "NO"
        missed += 0 if ok else 1
    table.append((name, show(n, kind), show(i, kind), show(e, kind), g, met))

widths = [max(len(r[c]) for r in table) for c in range(len(table[0]))]
for k, r in enumerate(table):
    print("  ".join(cell.ljust(widths[c]) if c == 0 else cell.rjust(widths[c]) for c, cell in enumerate(r)))
    if k == 0:
        print("  ".join("-" * w for w in widths))
print(f"\nratios: the reference's time over ours (above 1: ours is faster). The verdict is the native column; "
      f"the i386 and emulated columns are shown for information. Goals missed natively: {missed}")
EOF
