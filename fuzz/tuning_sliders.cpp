// Tuning values and their unlocked ranges come from blueprints and vaults.
// The input gives a value, a range and a sequence of steps; every step must
// keep a value that started inside its range inside it, stay finite, and
// the statistics texts must fit their buffer.
//
// Input: value, lower and upper (floats, any bit pattern), then step bytes
// (bit 0: direction) and, every eighth step, a float rating delta.
#include "frontend/garage/TuningRules.h"
#include "fuzz/InputReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    float value = in.Float();
    const float lower = in.Float();
    const float upper = in.Float();
    if (!std::isfinite(lower) || !std::isfinite(upper)) return 0;
    for (int steps = 0; !in.Done() && steps < 4096; ++steps) {
        const uint8_t b = in.Byte();
        const bool inside = value >= lower && value <= upper;
        value = Garage::StepTuningValue(value, (b & 1) ? 1 : -1, lower, upper);
        if (!std::isfinite(value)) std::abort();
        if (inside && (value < lower || value > upper)) std::abort();
        if ((b & 7) == 7) {
            char text[12];
            std::memset(text, 'x', sizeof(text));
            Garage::FormatStatsDelta(in.Float(), text, sizeof(text));
            if (std::memchr(text, 0, sizeof(text)) == nullptr) std::abort();
        }
        const float f = Garage::StatsBarFraction(value, lower, upper);
        if (!(f >= 0.0f && f <= 1.0f)) std::abort();
    }
    return 0;
}
