#pragma once
// SinePlayer: a source that generates a sine tone on every channel of its
// voice, starting at an exact system time. The phase runs on through the
// silent samples before the start, so the tone is the same sine whatever
// the frame boundaries.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class SinePlayer : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETFREQUENCY = 0 };
    enum Event : int32_t { EVENT_PLAY = 0, EVENT_STOP = 1 };

    struct PlayParams {
        double startTime; // system seconds
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    double mStartTime;
    ParameterSlot mSlots[1];
    float mPhase; // radians
    uint8_t mPlaying;
    uint32_t mMaxPerCall;
};

} // namespace xj::audio::core
