#pragma once
// Resample: converts a voice's source rate to the engine's output rate,
// scaled by a pitch ratio, by linear interpolation with a 16.16 step. The
// step is limited to 4.0; it multiplies the frame's rate factor by the
// ratio in use while samples are requested, so the sources before it read
// it as their pitch. Each channel keeps up to six samples of history.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Resample : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETPITCH = 0 };
    static constexpr uint32_t kHistory = 6;
    static constexpr uint32_t kLargestStep = 0x40000;
    // The float nearest 1.5258e-05, slightly below 1/65536.
    static constexpr float kFractionScale = 1.5258e-05f;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    float* History(uint32_t channel) {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mHistoryOffset) +
               channel * kHistory;
    }

    ParameterSlot mSlots[1];
    float mEffectiveRatio;
    float mLastRatio;
    float mInputRate;
    uint32_t mStep;     // 16.16
    uint32_t mFraction; // low 16 bits used
    uint16_t mHistoryOffset;
    uint16_t mRequested;
    uint8_t mHistoryCount;
    uint8_t mMargin;
};

} // namespace xj::audio::core
