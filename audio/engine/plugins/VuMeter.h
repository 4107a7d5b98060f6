#pragma once
// VuMeter: measures its voice's signal without changing it. For every
// speaker it publishes the RMS and the peak of the last 10 ms window and the
// largest peak since the last reset, as output attributes. A timer clears
// the window readings one frame after the voice stops being processed; the
// reset event clears everything.
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

namespace xj::audio::core {

class VuMeter : public PlugIn {
public:
    // RMS slots 0-5, window peaks 6-11, largest peaks 12-17, each in the
    // order front left, centre, front right, rear left, rear right, LFE.
    enum Attribute : uint32_t {
        ATTRIBUTE_GETRMS_FRONTLEFT = 0,
        ATTRIBUTE_GETPEAK_FRONTLEFT = 6,
        ATTRIBUTE_GETLARGESTPEAK_FRONTLEFT = 12,
    };
    enum Event : int32_t { EVENT_RESET = 0 };
    static constexpr uint32_t kAttributes = 18;
    static constexpr uint32_t kChannels = 6;

    struct ChannelState {
        float mSumOfSquares;
        float mRms;
        float mPeak;     // of the window being measured
        float mLastPeak; // of the last complete window
        float mLargestPeak;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[kAttributes];
    ChannelState mChannels[kChannels];
    uint16_t mWindowLength;
    uint16_t mWindowPosition;
    uint8_t mProcessed;
    Timer mTimer;
    uint8_t mTimerAdded;
};

} // namespace xj::audio::core
