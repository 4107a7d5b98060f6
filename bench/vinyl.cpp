// The vinyl compositor on a 512 x 512 target with a 20-layer vinyl whose
// every layer has a fill, a stroke, a blurred shadow, both bands and a
// gradient: each stage alone (the stage the car's vinyl builder runs in one
// frame), the whole vinyl one stage per call with its slowest call reported,
// the whole vinyl in plain mode, and the palette quantiser on the result.
#include "car/vinyl/VinylCompositor.h"
#include "car/writers/VinylWriters.h"
#include "core/Timer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 512;
constexpr int kLayers = 20;

// A closed blob of eight cubic segments around (cx, cy) in point units.
void AddBlob(VinylWriters::LayerSpec& layer, float cx, float cy, float radius, int seed) {
    // The path refers to its points by index: a blob has 8 x 3 + 1 = 25 points, so a layer's
    // second blob starts at index 25.
    const auto first = uint16_t(layer.points.size());
    const int segments = 8;
    for (int s = 0; s <= segments * 3; ++s) {
        // The last point is a copy of the first, so the outline closes exactly; computing it from
        // the full angle could round to a different place.
        if (s == segments * 3) {
            layer.points.push_back(layer.points[first]);
            break;
        }
        const float angle = float(s) * 6.2831853f / float(segments * 3);
        // Every third point lies on the curve at the plain radius; the two control points between
        // are pushed out by up to 35%. With radius 6000, s = 1 and seed 1 the factor is 1 + 0.35 x
        // 2 / 3, giving 7400.
        const float r = radius * (s % 3 == 0 ? 1.0f : 1.0f + 0.35f * float((s + seed) % 4) / 3.0f);
        const float x = cx + r * std::cos(angle), y = cy + r * std::sin(angle);
        // Clamped first, because converting a float outside the range of uint16_t is undefined.
        layer.points.push_back({uint16_t(std::fmin(std::fmax(x, 0.0f), 65535.0f)),
                                uint16_t(std::fmin(std::fmax(y, 0.0f), 65535.0f))});
    }
    layer.paths.push_back({first, uint16_t(segments)});
}

struct Vinyl {
    std::vector<uint8_t> chunk;
    uint8_t* base = nullptr;
    VinylShapeSet* set = nullptr;

    Vinyl() {
        VinylWriters::ShapeSetSpec spec;
        spec.key = 0xBE9C4u;
        for (int i = 0; i < kLayers; ++i) {
            VinylWriters::LayerSpec l;
            // The remainders scatter the centres between 12000 and 51999, the same way on every
            // run: layer 6 has 47514 % 40000 = 7514, so cx is 19514.
            const float cx = 12000.0f + float((i * 7919) % 40000),
                        cy = 12000.0f + float((i * 104729) % 40000);
            AddBlob(l, cx, cy, 6000.0f + float(i % 5) * 1500.0f, i);
            AddBlob(l, cx + 2000.0f, cy - 1500.0f, 2500.0f, i + 1);
            using VinylWriters::FileColour;
            // The first colour argument wraps at 256: layer 7 has 280, stored as 24.
            l.fill = VinylFill{FileColour(uint8_t(40 * i), 90, 200, 255)};
            l.stroke = VinylStroke{FileColour(10, 10, 10, 255), 0.004f, int32_t(i % 3)};
            l.shadow = VinylShadow{FileColour(0, 0, 0, 140), 0.01f, -0.01f, 0.006f};
            l.innerBand = VinylInnerBand{FileColour(255, 255, 255, 200), uint8_t(i & 1), {}, 0.01f, 0.4f};
            l.offsetBand = VinylOffsetBand{FileColour(30, 30, 90, 180), 0.004f, 0.004f, 0.012f, 0.5f};
            l.gradient = VinylGradient{float(i * 18),
                                       0,
                                       FileColour(255, 0, 0, 255),
                                       FileColour(0, 0, 255, 128),
                                       0.2f,
                                       0.8f,
                                       0.0f,
                                       1.0f,
                                       0.0f,
                                       0.0f};
            spec.layers.push_back(l);
        }
        const std::vector<uint8_t> bytes = VinylWriters::ShapeSetChunk(spec);
        chunk.resize(bytes.size() + 16);
        // Moves up to the next 16-byte boundary, by 8 if the address ends in 8 and by 0 if it is
        // aligned already; the 16 spare bytes leave room for the shift. The vector must not be
        // resized afterwards, as base points into it.
        base = chunk.data() + (16 - reinterpret_cast<uintptr_t>(chunk.data()) % 16) % 16;
        std::memcpy(base, bytes.data(), bytes.size());
        if (LoadVinylShapeSetChunk(reinterpret_cast<ChunkHeader*>(base)) != 1) std::abort();
        set = VinylRegistry::Find(spec.key);
    }
    // Runs before the members are destroyed, so the chunk's bytes still exist while it is
    // unloaded.
    ~Vinyl() { UnloadVinylShapeSetChunk(reinterpret_cast<ChunkHeader*>(base)); }
};

// Scratch memory, the target and a compositor set up for the vinyl.
struct Rig {
    // Has to stay declared above bitmap, whose initialiser takes the address of these pixels.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kSize * kSize);
    std::vector<uint32_t> scratch = std::vector<uint32_t>(4 * (kSize * kSize + 16));
    VinylSystem::BitMap32 bitmap{pixels.data(), kSize, kSize, kSize};
    VinylCompositor compositor;

    void Start(const VinylShapeSet& set, bool plain) {
        // A fresh compositor, so that no stage or setting is left from the previous iteration.
        compositor = VinylCompositor();
        compositor.Setup(kSize, kSize);
        uint32_t* at = scratch.data();
        // Skips at most three words to reach a 16-byte boundary, well within the 64 spare words.
        // Each of the four blocks is 512 x 512 x 4 = 1,048,576 bytes, a multiple of 16, so the
        // later ones are aligned too.
        while (reinterpret_cast<uintptr_t>(at) % 16)
            ++at;
        void* memory[4];
        uint32_t sizes[4];
        for (int i = 0; i < 4; ++i)
            memory[i] = at + i * kSize * kSize, sizes[i] = kSize * kSize * 4;
        if (!compositor.BindScratchMemory(memory, sizes, true)) std::abort();
        compositor.target = &bitmap;
        compositor.shape = &set;
        compositor.placement = {0.9f, 0.05f, -0.05f, 0.9f, 0.05f, 0.05f};
        compositor.plainMode = plain;
        compositor.plainColour = 0xFF808080u;
    }
};

// Built on first use and shared by all the vinyl benchmarks, so the shape set is loaded once.
Vinyl& TheVinyl() {
    static Vinyl vinyl;
    return vinyl;
}

// One stage of the first layer, its earlier stages run outside the timing.
void BM_VinylStage(benchmark::State& state) {
    const int stage = int(state.range(0));
    Rig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Start(*TheVinyl().set, false);
        // A stage needs what the earlier ones left behind: for stage 5, stages 1 to 4 run here
        // while the clock is paused.
        for (int s = 1; s < stage; ++s)
            rig.compositor.RunStage(s);
        state.ResumeTiming();
        rig.compositor.RunStage(stage);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VinylStage)->DenseRange(1, 14)->Unit(benchmark::kMillisecond);

// The whole vinyl one stage per call, as the builder spreads it over frames.
void BM_VinylWhole(benchmark::State& state) {
    Rig rig;
    double slowest = 0.0;
    int slowestStage = 0;
    for (auto _ : state) {
        rig.Start(*TheVinyl().set, false);
        for (;;) {
            // Read before the call, since Step moves the state on; this is the stage the measured
            // time belongs to.
            const int before = rig.compositor.state;
            const auto t0 = std::chrono::steady_clock::now();
            const bool done = rig.compositor.Step(0.0f);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            // Keeps the worst call over all iterations, not an average, so a single interruption
            // by the system can show up here.
            if (ms > slowest) slowest = ms, slowestStage = before;
            if (done) break;
        }
    }
    state.counters["slowest_call_ms"] = slowest;
    state.counters["slowest_call_state"] = slowestStage;
}
BENCHMARK(BM_VinylWhole)->Unit(benchmark::kMillisecond);

void BM_VinylPlain(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.Start(*TheVinyl().set, true);
        // Zero makes Step stop after each stage; this large argument lets it run on, and the loop
        // still goes by its result.
        while (!rig.compositor.Step(1e9f)) {
        }
    }
}
BENCHMARK(BM_VinylPlain)->Unit(benchmark::kMillisecond);

void BM_QuantizeToPalette(benchmark::State& state) {
    Rig rig;
    rig.Start(*TheVinyl().set, false);
    // The vinyl is composed once, untimed, so the quantiser works on a real picture rather than a
    // blank target.
    while (!rig.compositor.Step(0.0f)) {
    }
    // One byte per pixel is enough, because the palette has 256 entries.
    std::vector<uint8_t> indices(kSize * kSize), scratch(VinylSystem::kQuantizeScratchSize);
    std::vector<uint32_t> palette(256);
    for (auto _ : state) {
        rig.bitmap.QuantizeToPalette(indices.data(), palette.data(), 256, scratch.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_QuantizeToPalette)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so only one file linked into the benchmark program may contain this line.
BENCHMARK_MAIN();
