#pragma once
// Gain: a linear gain set by the game; every change is smoothed over the
// first 64 samples of the next frame (none on the first frame).
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Gain : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETGAIN = 0 };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[1];
    float mCurrentGain; // reached at the end of the previous frame
};

} // namespace xj::audio::core
