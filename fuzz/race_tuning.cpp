// Reads race tuning from any bytes: the curve string (any characters, any
// length), the skill range and extra skill with a car's three performance
// ratings, and the skill-range keys of any race type and tier. Curves hold
// at most their room of samples and a string of finite numbers gives finite
// samples; the skill figure of finite inputs is finite.
#include "gameplay/GRaceStatus.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

float FloatAt(const uint8_t* data, size_t size, size_t at) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        w |= uint32_t(at + i < size ? data[at + i] : 0) << (8 * i);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    float samples[GRaceStatus::kMaxTuningSamples + 1];
    samples[GRaceStatus::kMaxTuningSamples] = 12345.0f; // guard
    const int n = GRaceStatus::ParseTuningCurve(text.c_str(), samples, GRaceStatus::kMaxTuningSamples);
    if (n < 0 || n > GRaceStatus::kMaxTuningSamples || samples[GRaceStatus::kMaxTuningSamples] != 12345.0f)
        std::abort();
    for (int i = 0; i < n; ++i)
        if (std::isnan(samples[i]) || samples[i] < 0.0f) std::abort();

    const float lo = FloatAt(data, size, 0), hi = FloatAt(data, size, 4), extra = FloatAt(data, size, 8);
    const float r0 = FloatAt(data, size, 12), r1 = FloatAt(data, size, 16), r2 = FloatAt(data, size, 20);
    const float s = GRaceStatus::SkillPercent(lo, hi, extra, r0, r1, r2);
    const bool finiteIn = std::isfinite(lo) && std::isfinite(hi) && std::isfinite(extra) &&
                          std::isfinite(r0) && std::isfinite(r1) && std::isfinite(r2) &&
                          std::fabs(lo) < 1e6f && std::fabs(hi) < 1e6f && std::fabs(extra) < 1e6f;
    if (finiteIn && !std::isfinite(s)) std::abort();

    uint32_t a = 0, b = 0;
    const int type = size > 24 ? int(int8_t(data[24])) : 0;
    const int tier = size > 25 ? int(int8_t(data[25])) : 0;
    GRaceStatus::SkillRangeKeys(type, tier, size > 26 && (data[26] & 1), size > 26 && (data[26] & 2), a, b);
    if ((tier < 0 || tier > 3) && size > 26 && (data[26] & 1) && (a != 0 || b != 0)) std::abort();
    return 0;
}
