// The crowd's frame and the sparks' step. The crowd's frame over a full set
// of 4,096 places around the camera with 80 characters to match (the
// places are placed straight into the crowd's buffer: the frame's bucketing
// and matching read no stored record, so the native build times them too,
// as the three steps the frame runs); UpdateSparks over 2,000 live sparks,
// reported, since each spark's impact prediction asks the collision world.
#include "render/world/Crowd.h"
#if !defined(TARMAC_NATIVE)
#include "render/frame/FrameBuild.h"
#include "render/frame/Sparks.h"
#include "render/resources/Views.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace render;

// A scene of 80 characters that takes every call and does nothing.
struct QuietScene final : Crowd::CrowdScene {
    int scene = 0;
    std::vector<int> characters = std::vector<int>(80);
    void* StartScene(int) override { return &scene; }
    int CharacterCount(void*) override { return int(characters.size()); }
    void* Character(void*, int i) override { return &characters[size_t(i)]; }
};

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// 4,096 places spread over 300 m around the camera, half of them ahead.
void FillPlaces(Crowd::Buffer& b) {
    uint32_t random = 12345;
    for (b.placeCount = 0; b.placeCount < Crowd::kMaxPlaces; ++b.placeCount) {
        const float x = float(Next(random) % 60000) / 100.0f - 300.0f;
        const float y = float(Next(random) % 60000) / 100.0f - 300.0f;
        b.places[b.placeCount] = Crowd::Place{x, y, 0, uint16_t(Next(random)), 0, uint8_t(Next(random) % 10)};
    }
}

#if defined(TARMAC_NATIVE)
// The frame's steps over a buffer of 80 characters, the camera at the
// origin looking along +x.
void BM_CrowdFrame4096Places(benchmark::State& state) {
    QuietScene scene;
    Crowd::CrowdSceneService::Scoped installed(scene);
    auto b = std::make_unique<Crowd::Buffer>();
    b->Clear();
    for (int& c : scene.characters)
        b->characters[b->characterCount++] = Crowd::Character{-1000, -1000, &c, 0, 255, 0};
    FillPlaces(*b);
    const float eye[3] = {0, 0, 0}, ahead[3] = {1, 0, 0};
    for (auto _ : state) {
        Crowd::FindBuckets(*b, eye, ahead);
        Crowd::MatchCharacters(*b);
        Crowd::PlaceRemaining(*b);
        benchmark::DoNotOptimize(b->billboardCount);
    }
    state.counters["billboards"] = double(b->billboardCount);
    state.counters["matched"] = double(b->matched);
}
BENCHMARK(BM_CrowdFrame4096Places)->Unit(benchmark::kMicrosecond);
#else
void BM_CrowdFrame4096Places(benchmark::State& state) {
    QuietScene scene;
    Crowd::CrowdSceneService::Scoped installed(scene);
    Crowd::ResetCrowd();
    Crowd::RequestCrowd();
    Crowd::StartCrowd();
    if (Crowd::State() != 2) {
        state.SkipWithError("the crowd did not start");
        return;
    }
    ViewRenderState& view = GetViewRenderState(kPlayer1View);
    const ViewRenderState saved = view;
    view.hasCamera = 1;
    view.eyePosition[0] = view.eyePosition[1] = view.eyePosition[2] = 0;
    view.direction[0] = 1, view.direction[1] = 0, view.direction[2] = 0;
    Crowd::UpdateCrowdFrame(); // collects the (no) world markers once
    Crowd::Buffer& b = *Crowd::GetBuffer();
    FillPlaces(b);
    for (auto _ : state) {
        Crowd::UpdateCrowdFrame();
        benchmark::DoNotOptimize(b.billboardCount);
    }
    state.counters["billboards"] = double(b.billboardCount);
    state.counters["matched"] = double(b.matched);
    Crowd::ReleaseCrowd();
    Crowd::ResetCrowd();
    view = saved;
}
BENCHMARK(BM_CrowdFrame4096Places)->Unit(benchmark::kMicrosecond);

void BM_Sparks2000Live(benchmark::State& state) {
    ResetSparks();
    InitSparks();
    uint32_t random = 777;
    auto fill = [&] {
        while (SparkCount() < kMaxSparks) {
            Spark s{};
            s.position[0] = float(Next(random) % 1000) / 10.0f;
            s.position[1] = float(Next(random) % 1000) / 10.0f;
            s.position[2] = 2.0f;
            s.velocity[0] = 3.0f, s.velocity[2] = 1.0f;
            s.accel = -4.9f;
            s.life = 100.0f;
            s.duration = 100.0f;
            s.colour = 0xFFFF8040u;
            s.elasticity = 128;
            s.width = 20;
            s.streak = 40;
            AddSpark(s);
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        UpdateSparks(1.0f / 60.0f);
        benchmark::DoNotOptimize(SparkCount());
    }
    state.counters["live"] = double(SparkCount());
    ResetSparks();
}
BENCHMARK(BM_Sparks2000Live)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
