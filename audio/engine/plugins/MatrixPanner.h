#pragma once
// MatrixPanner: spreads a mono signal over 2, 4 or 6 speakers with one
// gain per speaker. A gain change ramps over the first 64 samples of a
// frame and holds after; negative gains invert the signal.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

class MatrixPanner : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETGAIN_FRONTLEFT = 0,
        ATTRIBUTE_SETGAIN_CENTER = 1,
        ATTRIBUTE_SETGAIN_FRONTRIGHT = 2,
        ATTRIBUTE_SETGAIN_REARLEFT = 3,
        ATTRIBUTE_SETGAIN_REARRIGHT = 4,
        ATTRIBUTE_SETGAIN_LFE = 5,
    };
    static constexpr uint32_t kAttributes = 6;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[kAttributes];
    float mGains[6]; // per output channel
    uint8_t mLayout; // 0: two outputs, 1: four, 2: six
};

} // namespace xj::audio::core
