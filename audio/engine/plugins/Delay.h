#pragma once
// Delay: delays every channel by a settable time with settable feedback,
// y[n] = x[n - D] + fb y[n - D]. A delay of 0 passes the signal through.
// Changes of the delay cross-fade over 128 samples in the delay line; a
// delay longer than the buffer holds grows the buffer outside the frame (in
// the "Delay" timer) and is taken once the grown buffer holds that much
// history.
#include "audio/engine/core/DelayLine.h"
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Delay : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_SETDELAYTIME = 0, ATTRIBUTE_SETFEEDBACK = 1 };
    enum State : uint32_t { STATE_OFF = 0, STATE_RUNNING = 1, STATE_WAITING = 2 };
    // Tap scratch lent to the line from the frame scratch each frame.
    static constexpr uint32_t kScratchBytes = 2816;
    static constexpr float kLongestDelay = 20.0f;
    static constexpr float kStrongestFeedback = 0.99f;

    // The element the delay line calls for every block: the ring takes
    // x + fb d, the output is d, cross-faded after a delay change.
    struct FeedbackElement : DelayLine::Callback {
        void (*mReset)(FeedbackElement* element);
        float mCurrent;
        float mPrevious;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[2];
    uint32_t mState;
    float mRate;            // the sample rate the buffer was sized for
    float mMaxDelaySeconds; // raised whenever the delay time exceeds it
    FeedbackElement mFeedback;
    DelayLine mLine;
    Timer mTimer;
    uint8_t mTimerAdded;
};

} // namespace xj::audio::core
