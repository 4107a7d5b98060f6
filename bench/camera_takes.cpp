// Speed of the take player: one set time of a 12-key take with keys on all
// 18 channels, stepping by 1/60 of the take (the values are decoded from
// the packed record as they are needed).
#include "camera/ice/ICETake.h"
#include "camera/writers/ICETakeWriter.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TakeSetTime(benchmark::State& state) {
    CameraWriters::Take take;
    take.duration = 10.0f;
    std::vector<float> times;
    for (int k = 1; k < 12; ++k)
        times.push_back(float(k) / 12.0f);
    for (uint32_t c = 0; c < ICE::kNumChannels; ++c)
        take.Keys(c, times);
    for (uint32_t e = 0; e < ICE::kNumCurveElements; ++e) {
        std::vector<float> v;
        for (int s = 0; s < 13; ++s)
            v.push_back(ICE::ElementRange(e, 2) + 0.01f * float(s % 3));
        take.Set(e, v);
    }
    std::vector<uint8_t> record = CameraWriters::WriteTake(take);
    ICE::ICETake player;
    player.Attach(reinterpret_cast<ICE::ICETakeData*>(record.data()), false);
    player.SetTime(0.0f, true);
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        if (t > 1.0f) t = 0.0f;
        player.SetTime(t, false);
        benchmark::DoNotOptimize(player.Value(ICE::kEyeX));
    }
}
BENCHMARK(BM_TakeSetTime);

} // namespace
