#pragma once
// Pause: sits behind the source plug-ins of a voice and pauses them. Paused,
// it fades the signal out over 64 samples and then asks the plug-ins before
// it for no samples at all, so their playback position stands still, while
// the voice plays silence; released, it fades back in over 64 samples.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Pause : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETPAUSECONTROL = 0 };
    enum PauseControl : int32_t { PAUSECONTROL_UNPAUSED = 0, PAUSECONTROL_PAUSED = 1 };
    enum State : uint8_t { STATE_PAUSED = 0, STATE_PAUSING = 1, STATE_RUNNING = 2, STATE_RESUMING = 3 };
    static constexpr uint8_t kRampSamples = 64;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[1];
    float mCurrentGain;
    uint16_t mSamplesAsked; // asked of the plug-ins before this frame's pass
    uint8_t mRampLeft;
    uint8_t mState;
    uint8_t mResynchronise; // adopt the control without a ramp
};

} // namespace xj::audio::core
