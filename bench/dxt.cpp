// Block compression of a 512 x 512 vinyl-like image (flat areas, edges,
// gradients and an alpha ramp) at the quality car skins use: DXT1 and DXT5
// on the calling thread, beside libsquish's default cluster fit and its
// range fit where it is installed, and the image spread over one to three
// job threads. Blocks per second.
#include "core/Jobs.h"
#include "render/dxt/DxtEncoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#if TM_BENCH_SQUISH
#include <squish.h>
#endif

namespace {

constexpr int kSide = 512;
// 128 x 128 = 16,384 blocks of 4 x 4 pixels, the item count behind each rate reported here.
constexpr int64_t kBlocks = int64_t(kSide / 4) * (kSide / 4);

// 0xAARRGGBB words.
const std::vector<uint32_t>& Image() {
    // Built on the first call and then shared. The benchmarks fetch it before their loops, so
    // painting it is not timed.
    static const std::vector<uint32_t> image = [] {
        std::vector<uint32_t> px(size_t(kSide) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The tests below run in painting order: where several hold for a pixel, the last
                // one wins.
                uint32_t c = 0xFF2050A0;
                const int dx = x - kSide / 2, dy = y - kSide / 3;
                // A disc of radius 128 around (256, 170), compared in squares: 512 * 512 / 16 =
                // 128 * 128.
                if (dx * dx + dy * dy < kSide * kSide / 16) c = 0xFFF0D020;
                // Diagonal bands of 24-pixel tiles; pixel (48, 72) is in tile (2, 3), and 2 + 3 =
                // 5 selects it. As 24 is a multiple of 4, tile borders fall on block borders,
                // while the disc and the diagonal line cut through blocks.
                if ((x / 24 + y / 24) % 5 == 0)
                    c = 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 0x40;
                if (std::abs(x - y) < 3) c = 0xFFFFFFFF;
                // The bottom 39 rows are the only ones with alpha below 255; the ramp runs from 0
                // to 255 twice across the width.
                if (y > kSide - 40) c = uint32_t(x & 255) << 24 | 0x00C03060;
                px[size_t(y) * kSide + size_t(x)] = c;
            }
        return px;
    }();
    return image;
}

// Encodes the whole image in one call per pass. The output is sized from the format and allocated
// once, outside the timing.
void BM_Encode(benchmark::State& state, int32_t format) {
    const std::vector<uint32_t>& image = Image();
    std::vector<uint8_t> out(size_t(kBlocks) * size_t(Dxt::BlockSize(format)));
    for (auto _ : state) {
        uint32_t error = 0;
        Dxt::EncodeImage(image.data(), kSide, kSide, format, 10, out.data(), &error);
        benchmark::DoNotOptimize(error);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
void BM_Dxt1(benchmark::State& state) {
    BM_Encode(state, Dxt::kDxt1);
}
void BM_Dxt5(benchmark::State& state) {
    BM_Encode(state, Dxt::kDxt5);
}
BENCHMARK(BM_Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt5)->Unit(benchmark::kMillisecond);

void BM_JobThreads(benchmark::State& state) {
    const std::vector<uint32_t>& image = Image();
    // The second argument is 1 for DXT1; any other value, here 5, means DXT5.
    const int32_t format = state.range(1) == 1 ? Dxt::kDxt1 : Dxt::kDxt5;
    std::vector<uint8_t> out(size_t(kBlocks) * size_t(Dxt::BlockSize(format)));
    QZ::Jobs::LocalBackend scheduler;
    // The threads start before the loop and stop after it, so their creation is not timed.
    scheduler.Start(int(state.range(0)));
    for (auto _ : state) {
        // Making and releasing the encoder is part of each pass. Wait comes before Release and
        // before the next pass, which writes to the same output.
        DxtEncoder encoder(format, 10, image.data(), kSide, kSide, &scheduler, 0);
        encoder.Start(out.data());
        encoder.Wait();
        encoder.Release();
    }
    scheduler.Shutdown();
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
// Six runs, each thread count with each format. Rates use wall-clock time, because the calling
// thread's CPU time would miss the work done on the job threads.
BENCHMARK(BM_JobThreads)
    ->ArgsProduct({{1, 2, 3}, {1, 5}})
    ->ArgNames({"threads", "dxt"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if TM_BENCH_SQUISH
// libsquish reads red, green, blue, alpha bytes.
const std::vector<uint8_t>& ImageRgba() {
    static const std::vector<uint8_t> rgba = [] {
        std::vector<uint8_t> out;
        // The word 0xFF2050A0 becomes the bytes 20 50 A0 FF.
        for (uint32_t c : Image())
            out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        return out;
    }();
    return rgba;
}
void BM_Squish(benchmark::State& state, int flags) {
    const std::vector<uint8_t>& rgba = ImageRgba();
    // The size depends on the format in the flags: 8 bytes a block for DXT1, 16 for DXT5.
    std::vector<uint8_t> out(size_t(squish::GetStorageRequirements(kSide, kSide, flags)));
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), kSide, kSide, out.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the same blocks as the encoder's own benchmarks, so the rates compare directly.
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
void BM_SquishClusterFitDxt1(benchmark::State& state) {
    BM_Squish(state, squish::kDxt1 | squish::kColourClusterFit);
}
void BM_SquishClusterFitDxt5(benchmark::State& state) {
    BM_Squish(state, squish::kDxt5 | squish::kColourClusterFit);
}
void BM_SquishRangeFitDxt1(benchmark::State& state) {
    BM_Squish(state, squish::kDxt1 | squish::kColourRangeFit);
}
void BM_SquishRangeFitDxt5(benchmark::State& state) {
    BM_Squish(state, squish::kDxt5 | squish::kColourRangeFit);
}
BENCHMARK(BM_SquishClusterFitDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishClusterFitDxt5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishRangeFitDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquishRangeFitDxt5)->Unit(benchmark::kMillisecond);
#endif

} // namespace
