#!/usr/bin/env bash
# Speed figures. Builds the i386 `release` and the x86-64 `native` presets,
# runs every benchmark with interleaved repetitions (medians of at least
# three, each program pinned to one processor) and prints one table: each
# goal's figure natively (the verdict), on this machine's i386 (where the
# kernel runs 32-bit programs) and under qemu-i386, beside its goal. A
# benchmark whose code reads stored records is i386 only: its row says so,
# its goal is judged on the i386 figure, and an emulated figure is never a
# verdict.
#
#   scripts/bench.sh [--native-only | --no-emulated] [--repetitions N] [--filter REGEX] [--report]
#   scripts/bench.sh --smoke [--filter REGEX]
#
# --native-only skips the two i386 columns, --no-emulated the qemu-i386 one
# (its figures are never a verdict); --filter runs only the benchmark
# programs whose name matches (the others keep their last figures); --report
# writes the table of the results in build/bench-results/ as Markdown (also
# to build/bench-results/report.md) instead of measuring. --smoke builds
# every benchmark program of both builds and runs each once with a minimal
# time (the i386 ones under qemu-i386 where the kernel runs no 32-bit
# programs): it fails when a program fails, a benchmark reports an error or
# a program reports no figure, and it judges no time (with --filter, only
# the programs whose name matches).
set -euo pipefail
cd "$(dirname "$0")/.."

reps=3
native_only=0
no_emulated=0
filter='.'
report_only=0
smoke=0
usage="usage: scripts/bench.sh [--native-only | --no-emulated] [--repetitions N] [--filter REGEX] [--report] | --smoke [--filter REGEX]"
while [ $# -gt 0 ]; do
  case "$1" in
    --native-only) native_only=1 ;;
    --no-emulated) no_emulated=1 ;;
    --repetitions) reps="$2"; shift ;;
    --filter) filter="$2"; shift ;;
    --report) report_only=1 ;;
    --smoke) smoke=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [ "$reps" -lt 3 ]; then reps=3; fi

if [ "$smoke" = 1 ]; then
  scripts/deps.sh --bench
  jobs=${JOBS:-$(nproc)}
  # The native build's benchmark programs are those of its preset (the code
  # that reads no stored record); the i386 build has them all.
  mapfile -t native_benches < <(python3 -c '
import json
for p in json.load(open("CMakePresets.json"))["buildPresets"]:
    if p["name"] == "native":
        print("\n".join(t for t in p["targets"] if t.startswith("bench_")))' | grep -E "$filter" || true)
  cmake --preset native >/dev/null
  if [ "${#native_benches[@]}" -gt 0 ]; then cmake --build build/native -j"$jobs" --target "${native_benches[@]}"; fi
  cmake --preset release >/dev/null
  if [ "$filter" = . ]; then
    cmake --build build/release -j"$jobs" --target benchmarks
    release_benches=(build/release/bench/bench_*)
  else
    # Only the programs the filter names (the benchmarks' target list is
    # the build's own).
    mapfile -t release_names < <(cmake --build build/release --target help | sed -n 's/^\(bench_[a-z0-9_]*\):.*/\1/p' |
      grep -E "$filter" || true)
    release_benches=("${release_names[@]/#/build/release/bench/}")
    if [ "${#release_names[@]}" -gt 0 ]; then cmake --build build/release -j"$jobs" --target "${release_names[@]}"; fi
  fi
  smoke_out=build/bench-smoke
  rm -rf "$smoke_out"
  mkdir -p "$smoke_out"
  # The OpenGL device's benchmarks draw in an X server: without a display,
  # a virtual one, as for the tests.
  source "$(dirname "${BASH_SOURCE[0]}")/test-display.sh"
  start_test_display 120 149
  launcher=()
  if ! build/release/probe-i386 2>/dev/null; then launcher=(qemu-i386 -L /); fi
  failed=0
  for prog in "${native_benches[@]/#/build/native/bench/}" "${release_benches[@]}"; do
    if [ ! -x "$prog" ]; then
      echo "bench smoke: $prog was not built" >&2
      failed=1
      continue
    fi
    column=$([[ "$prog" == build/native/* ]] && echo native || echo i386)
    name="$column-$(basename "$prog")"
    run=("$prog")
    if [ "$column" = i386 ] && [ "${#launcher[@]}" -gt 0 ]; then run=("${launcher[@]}" "$prog"); fi
    if ! "${run[@]}" --benchmark_min_time=0.001 --benchmark_out="$smoke_out/$name.json" \
      --benchmark_out_format=json >"$smoke_out/$name.txt" 2>&1; then
      echo "bench smoke: $name failed (see $smoke_out/$name.txt)" >&2
      failed=1
      continue
    fi
    if ! why=$(python3 - "$smoke_out/$name.json" 2>&1 <<'EOF'
import json, sys
try:
    data = json.load(open(sys.argv[1]))
except (OSError, ValueError) as e:
    sys.exit(f"no results: {e}")
runs = data.get("benchmarks", [])
if not runs:
    sys.exit("no benchmark reported a figure")
# A benchmark that this machine cannot run says so ("not measured here: ...").
bad = [f"{b['name']}: {b.get('error_message', 'no time')}" for b in runs
       if (b.get("error_occurred") and not b.get("error_message", "").startswith("not measured here"))
       or (not b.get("error_occurred") and not b.get("real_time", 0) > 0)]
if bad:
    sys.exit("; ".join(bad))
EOF
    ); then
      echo "bench smoke: $name: $why" >&2
      failed=1
    fi
  done
  if [ "$failed" = 0 ]; then echo "bench smoke: every benchmark program ran and reported its figures"; fi
  exit "$failed"
fi

out=build/bench-results
# Benchmarks of code that reads stored records (32-bit pointer slots): built
# and run in the i386 build only.
i386_only=(bench_vehicle_racers bench_quick_race bench_ai_race bench_audio_environment bench_particles
  bench_rigid_bodies)
if [ "$report_only" = 0 ]; then
  scripts/deps.sh --bench
  jobs=${JOBS:-$(nproc)}
  cmake --preset native >/dev/null
  cmake --build --preset native -j"$jobs"
  if [ "$native_only" = 0 ]; then
    # The same benchmark programs (and what they link) from the i386 build.
    cmake --preset release >/dev/null
    mapfile -t release_benches < <( (cd build/native/bench && ls bench_*; printf '%s\n' "${i386_only[@]}") |
      grep -E "$filter" || true)
    if [ "${#release_benches[@]}" -gt 0 ]; then
      cmake --build --preset release -j"$jobs" --target "${release_benches[@]}"
    fi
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
  if [ "$no_emulated" = 1 ]; then qemu=""; fi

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
  if [ "$native_only" = 0 ]; then
    for name in "${i386_only[@]}"; do
      [[ "$name" =~ $filter ]] || continue
      rel=build/release/bench/$name
      [ -x "$rel" ] || continue
      rm -f "$out"/*-"$name".*
      if [ "$i386_native" = 1 ]; then run i386 "$rel"; fi
      if [ -n "$qemu" ]; then run emulated "$rel" "$qemu" -L /; fi
    done
  fi
fi

python3 - "$out" "$report_only" <<'EOF'
import json, os, sys

out, markdown = sys.argv[1], sys.argv[2] == "1"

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
    return med or None

def seconds(b):
    # Processor time, which other load on the machine disturbs least; the
    # two-thread benchmarks are timed by the clock, and those that time
    # themselves (a program in a child process) by their own.
    return b["real_time"] if b["run_name"].endswith(("/real_time", "/manual_time")) else b["cpu_time"]

def scaled(b, unit):
    factor = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}
    return seconds(b) * factor[b["time_unit"]] / factor[unit]

# A figure from one column's medians, or None when a benchmark is missing.
#   ratio    the reference's time over ours: above 1 ours is faster
#   fps      our frames per second over the reference's
#   GB/s     our decoded bytes per second
#   ns, us   our time per iteration
#   %        a counter of ours (the "reference" field) that is a fraction, in per cent
#   x        a counter of ours that is a factor (lower is better)
#   worst-x  the highest such counter over the benchmarks whose names start with ours
#   worst    the lowest ratio over the benchmarks ours and ref name with {} for each
#            stream, and the lowest PSNR among ours
#   worst-fps  the lowest fps ratio over such streams
#   per-s, counter-us, counter-ms  a counter of ours: a rate, or a time
def figure(med, kind, ours, ref, extra):
    if med is None:
        return None
    try:
        if kind == "worst":
            indices, floor = extra
            ratios, psnr = [], []
            for i in indices:
                o, r = med[ours.format(i)], med[ref.format(i)]
                ratios.append(seconds(r) / seconds(o))
                psnr.append(o.get("psnr_db", float("inf")))
            return (min(ratios), min(psnr), floor)
        if kind == "worst-fps":
            indices, floor = extra
            return (min(med[ours.format(i)]["fps"] / med[ref.format(i)]["fps"] for i in indices), float("inf"),
                    floor)
        if kind == "worst-x":
            names = [n for n in med if n.startswith(ours)]
            return max(med[n][ref] for n in names) if names else None
        o = med[ours]
        if kind == "ratio":
            return seconds(med[ref]) / seconds(o)
        if kind == "fps":
            return o["fps"] / med[ref]["fps"]
        if kind == "GB/s":
            return o["bytes_per_second"] / 1e9
        if kind in ("ns", "us", "ms"):
            return scaled(o, kind)
        if kind == "%":
            return 100.0 * o[ref]
        if kind in ("x", "counter-us", "counter-ms", "count", "per-s"):
            return o[ref]
        if kind == "counter-ns":
            return o[ref] * 1e9  # a counter of seconds per item
    except KeyError:
        return None
    raise ValueError(kind)

def show(f, kind):
    if f is None:
        return "-"
    if kind in ("worst", "worst-fps"):
        return "{:.2f}x at {:.1f} dB".format(f[0], f[1]) if f[2] else "{:.2f}x".format(f[0])
    return {"ratio": "{:.2f}x", "fps": "{:.2f}x", "GB/s": "{:.2f} GB/s", "ns": "{:.1f} ns", "us": "{:.0f} us",
            "ms": "{:.2f} ms",
            "%": "{:.2f} %", "x": "{:.2f}x", "worst-x": "{:.2f}x", "counter-us": "{:.1f} us",
            "counter-ms": "{:.2f} ms", "counter-ns": "{:.2f} ns", "count": "{:.3f}",
            "per-s": "{:.0f} /s"}[kind].format(f)

def meets(f, goal):
    if f is None:
        return False
    op, bound = goal
    v = f[0] if isinstance(f, tuple) else f
    ok = v >= bound if op == ">=" else v <= bound if op == "<=" else v < bound
    if isinstance(f, tuple) and f[2] is not None:
        ok = ok and f[1] >= f[2]
    return ok

I386 = "i386 only"
chain = "BM_SixtyFourVoices/"
# Layer III: every stream of the test set (the chord at every rate and mode,
# a sweep, a tone), each at least 96 dB from libmpg123's output; the 'MP30'
# records (16-bit samples, which hold them near 96 dB) on the five chord
# streams at 90 dB.
layer3 = ([0, 1, 2, 3, 4, 5, 6], 96.0)
mp30 = ([0, 1, 2, 3, 4], 90.0)
vp6 = ([0, 1, 2, 3, 4, 5], None)
CORPORA = [(0, "made-up corpus"), (1, "real files (system headers, shared libraries)")]
# Each goal once: benchmark, program, ours, reference (or counter), kind,
# goal (op, bound) or None, extra, note.
rows = [
    ("FastMem vs glibc calloc, batch of 16-1,024 B zeroed blocks", "memory", "BM_FastMem", "BM_Calloc",
     "ratio", (">=", 2.0), None, ""),
    ("FastMem vs mimalloc, batch", "memory", "BM_FastMem", "BM_Mimalloc", "ratio", (">=", 1.0), None, ""),
    ("FastMem vs glibc malloc, batch", "memory", "BM_FastMem", "BM_Malloc", "ratio", None, None,
     "malloc does not zero: calloc is the peer"),
]
for corpus, what in CORPORA:
    rows += [
        (f"JDLZ decode vs LZ4 decode, {what}", "codecs", f"BM_DecodeJdlz/corpus:{corpus}",
         f"BM_DecodeLz4/corpus:{corpus}", "ratio", (">=", 1.0), None, "LZ4 at its default level"),
        (f"JDLZ decode, {what}", "codecs", f"BM_DecodeJdlz/corpus:{corpus}", None, "GB/s", (">=", 3.0), None,
         ""),
        (f"JDLZ decode in place (the loaders' path), {what}", "codecs", f"BM_DecodeJdlzInPlace/corpus:{corpus}",
         None, "GB/s", (">=", 3.0), None, ""),
    ]
rows += [
    ("JDLZ decode vs zlib inflate, made-up corpus", "codecs", "BM_DecodeJdlz/corpus:0", "BM_InflateZlib/corpus:0",
     "ratio", (">=", 3.0), None, ""),
    ("HUFF decode, out of place", "codecs", "BM_DecodeHuff/corpus:0", None, "GB/s", (">=", 1.0), None, ""),
    ("HUFF decode, in place (the loaders' path)", "codecs", "BM_DecodeHuffInPlace/corpus:0", None, "GB/s",
     (">=", 1.0), None, ""),
    ("COMP decode, out of place", "codecs", "BM_DecodeComp/corpus:0", None, "GB/s", (">=", 1.0), None, ""),
    ("COMP decode, in place (the loaders' path)", "codecs", "BM_DecodeCompInPlace/corpus:0", None, "GB/s",
     (">=", 1.0), None, ""),
    ("attribute look-up through two parents", "attrib", "ReadThroughTwoParents", None, "ns", ("<", 8.0), None,
     ""),
    ("sphere-box vs ODE", "shapes", "BM_SphereBox", "BM_SphereBoxOde", "ratio", (">=", 1.5), None, ""),
    ("box-box vs ODE", "shapes", "BM_BoxBox", "BM_BoxBoxOde", "ratio", (">=", 1.5), None, ""),
    ("render list sort vs std::stable_sort", "render_lists", "BM_SortRenderListEntries", "BM_StdStableSort",
     "ratio", (">=", 1.0), None, ""),
    ("command buffer vs Boost spsc queue", "render_commands", "BM_CommandBufferFilling/real_time",
     "BM_BoostSpscQueueFilling/real_time", "ratio", (">=", 2.0), None,
     "writer and reader on two cores; the reader's sum checked"),
    ("voice chain: 64 voices, each through every signal plug-in, share of a core", "audio_dsp",
     chain + "uniform", "realtime_fraction", "%", ("<=", 5.0), None,
     "the processor's widest path; the same settings on every voice"),
    ("voice chain on the 32-byte (AVX2) path, share of a core", "audio_dsp", chain + "uniform_avx2",
     "realtime_fraction", "%", ("<=", 5.0), None, "the 64-byte path switched off"),
    ("voice chain on the 16-byte (SSE) path, share of a core", "audio_dsp", chain + "uniform_sse",
     "realtime_fraction", "%", None, None, "the 32-byte paths switched off: reported"),
    ("voice chain, varied settings, share of a core", "audio_dsp", chain + "varied", "realtime_fraction", "%",
     None, None, "a stage at its identity on one voice in four"),
    ("signal plug-ins alone vs straight loops, worst", "audio_dsp", "BM_PlugIn/", "vs_reference", "worst-x",
     ("<=", 1.5), None, "our time over the loops'"),
    ("audio mix only: 64 voices into four buses, share of a core", "audio_mix", "BM_AudioMixEngine",
     "realtime_fraction", "%", ("<=", 2.0), None, ""),
    ("audio mix only vs straight loops", "audio_mix", "BM_AudioMixEngine", "vs_reference", "x", ("<=", 2.0),
     None, "our time over the loops'"),
    ("convolution reverb vs FFTW overlap-add, B 1,024", "audio_reverb", "BM_Convolution/1024",
     "speed_vs_reference", "x", (">=", 0.7), None, "96,000-sample stereo response"),
    ("convolution reverb vs FFTW overlap-add, B 4,096", "audio_reverb", "BM_Convolution/4096",
     "speed_vs_reference", "x", (">=", 0.7), None, "96,000-sample stereo response"),
    ("convolution reverb, costliest step over the mean, worst", "audio_reverb", "BM_Convolution/",
     "peak_vs_mean", "worst-x", ("<=", 2.0), None, ""),
    ("ReverbModel1 stereo vs straight loops", "audio_reverb", "BM_ReverbModel1Stereo", "vs_reference", "x",
     ("<=", 1.5), None, "our time over the loops'"),
    ("Compressor1 on six channels vs straight loops, worst", "audio_reverb", "BM_Compressor1Six/",
     "vs_reference", "worst-x", ("<=", 1.5), None, "our time over the loops'"),
    ("Layer III accurate path vs libmpg123, worst stream", "layer3", "Accurate/{}", "Libmpg123/{}", "worst",
     (">=", 1.0), layer3, "seven streams, each at least 96 dB from libmpg123's output"),
    ("Layer III 'MP30' records vs libmpg123, worst stream", "layer3", "MP30/{}", "Libmpg123/{}", "worst",
     (">=", 1.0), mp30, "the five chord streams, each at least 90 dB from libmpg123's output (16-bit samples)"),
    ("MD5 vs libcrypto", "crypto", "BM_Md5", "BM_Md5Libcrypto", "ratio", None, None, ""),
    ("SHA-1 vs libcrypto", "crypto", "BM_Sha1", "BM_Sha1Libcrypto", "ratio", None, None, ""),
    ("RC4 vs libcrypto", "crypto", "BM_Rc4", "BM_Rc4Libcrypto", "ratio", None, None, ""),
    ("events, general queue (10,000)", "events", "BM_GeneralQueue", None, "ns", None, None, ""),
    ("driver re-plan: line over 20 nodes, speeds over 78", "ai_solver", "BM_Replan", None, "ns", ("<", 15000.0),
     None, ""),
    ("line band solve of 78 nodes vs LAPACK sgbsv", "ai_solver", "BM_BandSolve", "BM_BandSolveLapack", "ratio",
     (">=", 1.0), None, ""),
    ("camera noise, 90 values", "camera", "BM_CameraApplyNoise", None, "ns", ("<", 2000.0), None, ""),
    ("avoidance step, 64 moving squares, vs Bullet btAxisSweep3 with its pair pass", "avoidance",
     "BM_AvoidanceStep64", "BM_BulletAxisSweep64", "ratio", (">=", 1.0), None, "the same pairs found"),
    ("crowd frame: 4,096 places, 80 characters", "crowd_sparks", "BM_CrowdFrame4096Places", None, "us",
     ("<=", 300.0), None, ""),
    ("animation: blend and bone matrices, 64 bones", "anim", "BM_BlendAndMatrices64", None, "ns",
     ("<=", 3000.0), None, ""),
]
rows.append(("VP6 vs libavcodec, worst stream (intra, pan and varied motion; boolean and Huffman coding)", "vp6",
             "Vp6Ours/stream:{}", "Vp6Libavcodec/stream:{}", "worst-fps", (">=", 1.5), vp6,
             "six streams, every picture the same as libavcodec's"))
for i, kind in enumerate(["intra/bool", "intra/Huffman", "pan/bool", "pan/Huffman", "motion/bool",
                          "motion/Huffman"]):
    rows.append((f"VP6 vs libavcodec, {kind}", "vp6", f"Vp6Ours/stream:{i}", f"Vp6Libavcodec/stream:{i}", "fps",
                 None, None, "reported"))
rows.append(("animation: 64-bone compound one frame and its controller", "anim", "BM_PlayCompound64", None, "ns",
             ("<=", 20000.0), I386, "reads a linked bank: i386 only"))
rows.append(("rigid-body world pass: 12 cars and 50 props vs ODE's quick-step world", "rigid_bodies",
             "BM_RigidBodyPass", "BM_RigidBodyPassOde", "ratio", (">=", 1.0), I386,
             "reads collision trees: i386 only"))
rows.append(("race of 12 computer racers, whole step (AI, physics)", "ai_race", "BM_TwelveRacersRace/iterations:1800",
             None, "us", ("<=", 1000.0), I386, "reads stored records: i386 only"))
rows.append(("race of 12 computer racers: heap allocations per step", "ai_race",
             "BM_TwelveRacersRace/iterations:1800", "allocations_per_step", "count", None, I386,
             "after warm-up: reported"))
rows.append(("particles: 30 groups, 1,024 live sprite and trail particles and a full smoke-ball ring, update and "
             "drawing", "particles", "BM_ParticleFrame", None, "us", ("<=", 500.0), I386,
             "reads attribute layouts: i386 only"))
rows.append(("sparks: 2,000 live, one step", "crowd_sparks", "BM_Sparks2000Live", None, "us", None, I386,
             "asks the collision world: i386 only, reported"))
rows += [
    ("Pan3D: 32 reflections and a Doppler-shifted direct path, share of a core", "pan3d", "BM_Pan3D",
     "core_fraction", "%", ("<=", 2.0), None, "256-sample frames at 48 kHz"),
    ("Pan3D vs straight loops", "pan3d", "BM_Pan3D", "vs_reference", "x", ("<=", 1.5), None,
     "our time over the loops'"),
    ("VuMeter on six channels, per sample and channel", "pan3d", "BM_VuMeterSixChannels",
     "ns_per_sample_channel", "counter-ns", None, None, "reported"),
    ("SampleCapture 48 to 24 kHz, per input sample", "pan3d", "BM_CaptureTo24kHz", "ns_per_input_sample",
     "counter-ns", None, None, "reported"),
]
rows.append(("environment sounds: 512 emitters, 100 grandstands, two listeners and one clustering step",
             "audio_environment", "EnvironmentFrame", "us_per_frame", "counter-us", ("<=", 60.0), I386,
             "reads stored records: i386 only"))
rows.append(("environment sounds: allocations per frame", "audio_environment", "EnvironmentFrame",
             "allocations_per_frame", "count", None, I386, "voices remade when a crowd state changes emitter"))
rows.append(("loudspeaker reverb: the nearest four of 200 speakers", "audio_environment", "NearestFourSpeakers",
             "us_per_choice", "counter-us", ("<=", 20.0), I386, "reads stored records: i386 only"))
rows.append(("12-racer simulation step", "vehicle_racers", "BM_TwelveRacersStep/iterations:3000",
             "steps_per_second", "per-s", (">=", 5000.0), I386, "reads stored records: i386 only"))
rows.append(("quick race frame: the sample race with three computer racers (simulation, AI, sound, "
             "render hand-off; no GPU)", "quick_race", "BM_QuickRaceFrame/iterations:1/manual_time", None, "ms",
             ("<=", 0.8), I386, "the whole program's frame, every thread on one core, reached through the "
             "shell by the quick race's key script: i386 only"))
rows.append(("frame cost of each computer racer (the sample track booted into, alone and with three)",
             "quick_race", "BM_FrameCostPerRacer/iterations:1/manual_time", "us_per_racer", "counter-us",
             ("<=", 50.0), I386, "i386 only"))
rows.append(("frame of the sample track booted into, the player alone", "quick_race",
             "BM_FrameCostPerRacer/iterations:1/manual_time", "alone_ms", "counter-ms", None, I386,
             "i386 only, reported"))
# Measured by scripts/window-bench.sh (not by this script): the window quick
# race's frame drawn by Mesa's software rasteriser, over a base build's on the
# same key script.
rows.append(("quick race frame in the window under Mesa's software rasteriser, over a base build's "
             "(scripts/window-bench.sh)", "window_frame", "WindowFrame", "vs_base", "x", ("<=", 1.3), I386,
             "the release program, every frame shown; a row without figures has not been measured"))

cache = {}
def med(column, prog):
    if (column, prog) not in cache:
        cache[(column, prog)] = load(column, prog)
    return cache[(column, prog)]

header = ("benchmark", "native x86-64", "i386", "emulated i386", "goal", "met", "note")
table = []
missed = 0
unjudged = 0
for name, prog, ours, ref, kind, goal, extra, note in rows:
    i386_only = extra == I386
    n = None if i386_only else figure(med("native", prog), kind, ours, ref, extra)
    i = figure(med("i386", prog), kind, ours, ref, extra)
    e = figure(med("emulated", prog), kind, ours, ref, extra)
    # An i386-only goal is judged on this machine's i386 figure; where the
    # kernel runs no 32-bit programs it is not judged: the emulator slows
    # each program by its own factor, so no emulated figure stands for one.
    verdict = i if i386_only else n
    if goal is None:
        g, met = "-", ""
    else:
        op, bound = goal
        g = f"{op} " + (f"{bound:.2f}x" + (f" at {extra[1]:.0f} dB" if extra[1] else "")
                        if kind in ("worst", "worst-fps") else show(bound, kind))
        if verdict is None and i386_only and e is not None:
            met = "not judged"
            unjudged += 1
        else:
            ok = meets(verdict, goal)
            met = "yes" if ok else "NO"
            missed += 0 if ok else 1
    table.append((name, I386 if i386_only else show(n, kind), show(i, kind), show(e, kind), g, met, note))

goals = sum(1 for r in rows if r[5] is not None)
judged = goals - unjudged
footer = (f"Ratios: the reference's time over ours (above 1: ours is faster), from medians of interleaved "
          f"repetitions, each program pinned to one processor (the two-thread ones to two). The verdict is the "
          f"native column; the i386 and emulated columns are shown for information, except for an i386-only "
          f"goal, judged on the i386 column (not judged where the kernel runs no 32-bit programs). "
          f"Goals met: {judged - missed} of {judged} judged ({goals} goals).")
if markdown:
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join(":---" if c in (0, 6) else "---:" for c in range(len(header))) + "|"]
    for r in table:
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |")
    text = "\n".join(lines) + "\n\n" + footer + "\n"
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write(text)
    print(text, end="")
else:
    shown = [header] + table
    widths = [max(len(r[c]) for r in shown) for c in range(len(header))]
    for k, r in enumerate(shown):
        print("  ".join(cell.ljust(widths[c]) if c in (0, 6) else cell.rjust(widths[c])
                        for c, cell in enumerate(r)).rstrip())
        if k == 0:
            print("  ".join("-" * w for w in widths))
    print("\n" + footer)
EOF
