#pragma once
// TimeStretch: lengthens or shortens a signal without changing its pitch.
// Input collects in two windows of N samples (9 ms by default); once both
// are full a correlation search finds the lag at which the waveform repeats
// best, and the section between is looped (stretching) or cut (shortening)
// with a linear cross-fade at the join, whichever keeps the running drift
// from the ratio smaller. Output comes from a FIFO of 3N samples per
// channel. At a ratio of exactly 1 it passes its input through untouched;
// going back to 1 plays out what it holds first.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class TimeStretch : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_STRETCHRATIO = 0 };
    enum MultiChannelMode : int32_t {
        MULTICHANNELMODE_INDEPENDENT_CHANNELS = 0,
        MULTICHANNELMODE_COMBINED_CHANNELS = 1,
    };
    enum State : uint32_t {
        STATE_PASSTHROUGH = 0,
        STATE_STRETCHING = 1,
        STATE_DRAINING = 2,
        STATE_DRAINED = 3
    };

    struct CreationParams {
        float windowSize;       // milliseconds, 5 to 10
        float multiChannelMode; // a MultiChannelMode value
        float efficiency;       // coarse search step, 1 to 32
    };

    struct Channel {
        float mDrift;
        float* mWindows[2];
        float* mFifo; // 3N samples
        uint32_t mLastLag;
        uint32_t mFifoCount;
        uint32_t mFifoRead;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // N = trunc(rate x milliseconds / 1000) rounded to a multiple of 8 (a
    // remainder above 4 rounds up).
    static uint32_t WindowLength(float rate, float milliseconds);
    // The correlation search over the current window x and the other window
    // y (N samples each) with coarse step `step`: the lag in [N/2, N) with
    // the best score found.
    static uint32_t FindLag(const float* x, const float* y, uint32_t n, uint32_t step);
    // The search's correlations of x with x, y joined, four lags (in 1..n - 1)
    // at a time, as FindLag makes them: each the bits of Dot(x, x + lag,
    // n - lag) + Dot(x + n - lag, y, lag), where Dot is four interleaved
    // partial sums added ((p0 + p1) + (p2 + p3)) on 16-byte aligned rows of a
    // length that is a multiple of 4, else one running sum.
    static void Correlate(const float* x, const float* y, uint32_t n, const uint32_t* lags, float* out);

    Channel* Channels() {
        return reinterpret_cast<Channel*>(reinterpret_cast<uint8_t*>(this) + mChannelsOffset);
    }

    float* mCombined[2];
    void* mSamples;
    ParameterSlot mSlots[1];
    uint32_t mMode;
    float mRatio;
    float mWindowMilliseconds;
    uint32_t mWindow;     // N
    uint32_t mFifoLength; // 3N
    uint32_t mCoarseStep;
    uint32_t mChannelCount;
    uint32_t mFill; // samples held in the windows
    uint32_t mRequested;
    uint32_t mInputAsked;
    uint32_t mSmallestFifo;
    uint32_t mState;
    uint32_t mFifoBytes;
    uint32_t mWindowBytes;
    uint32_t mDroppedSamples; // segment samples that did not fit a FIFO, or input beyond the windows
    uint8_t mCurrentWindow;
    uint16_t mChannelsOffset;
};

} // namespace xj::audio::core
