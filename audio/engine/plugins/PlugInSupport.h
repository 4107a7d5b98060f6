#pragma once
// Small helpers the signal-processing plug-ins share.
#include "audio/engine/core/FrameContext.h"

#include <cstdint>

namespace xj::audio::core {

// The frame buffers hold kMaxChannels channels; a larger count from a voice
// entry is processed only that far.
inline uint32_t FrameChannels(uint32_t channels) {
    return channels < kMaxChannels ? channels : kMaxChannels;
}

// The normalised angle of a frequency, float(2 pi f / rate) with 2 pi as the
// single-precision 6.2831855.
inline float NormalisedAngle(float frequency, float rate) {
    return 6.2831855f * frequency / rate;
}

// Single-precision pi as the filter designs use it.
constexpr float kPiFloat = 3.1415927f;

} // namespace xj::audio::core
