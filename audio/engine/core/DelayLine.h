#pragma once
// A multi-channel delay line: a ring of history per channel with a block
// cycle of gather, process and write. For each block the line copies the
// history the effect needs (its taps) into lent scratch memory, hands the
// effect's block callback contiguous pointers, and writes what the callback
// produced for the ring back into it. A delay change cross-fades the old and
// the new tap over 128 samples. Samples before the first one written since
// a reset, and samples of the block being processed (a delay shorter than
// the block), read as zeros.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

class DelayLine {
public:
    static constexpr uint32_t kCrossfadeSamples = 128;

    // The pointers of one callback; all advance together by the samples
    // processed after each call.
    struct Taps {
        const float* mInput;        // this channel of the input set
        const float* mMainTap;      // history from `delay` samples back
        const float* mCrossfadeTap; // history from `previous delay` back, or null
        const float* mRamp;         // cross-fade gains 127/128 ... 0, or null
        float* mRingInput;          // what the callback writes into the ring
        float* mOutput;             // this channel of the output set
    };

    // The callback object begins with its function; the effect's own data
    // follows it.
    struct Callback;
    using BlockFunction = void (*)(Callback* object, uint32_t count, uint32_t userValue, uint32_t channel,
                                   Taps* taps);
    struct Callback {
        BlockFunction mFunction;
    };

    // Maximum delay = max(maximumDelay, taps + 255); the ring holds
    // AlignUp(maximum + 1, 32) + AlignUp(taps - 1, 32) samples per channel,
    // cleared. False when memory is short (the line is left unchanged).
    bool Init(System* system, uint32_t channels, uint32_t maximumDelay, uint32_t taps);
    // Grows the ring (never shrinks it), keeping the newest samples at its
    // end; false when memory is short (the line is left unchanged).
    bool SetMaxDelay(uint32_t maximumDelay);
    void Free();
    // A different delay starts the cross-fade from the current one.
    void SetDelay(uint32_t samples);
    // Forgets the history; the new delay applies without a cross-fade.
    void Reset(uint32_t samples);
    void SetTapScratch(float* scratch, uint32_t floats) {
        mTapScratch = scratch;
        mScratchSize = floats;
    }
    void SetCallback(Callback* callback) { mCallback = callback; }
    // The longest delay that can be read now: min(capacity, maximum delay).
    uint32_t MaxReadable() const { return mCapacity < mMaxDelay ? mCapacity : mMaxDelay; }
    // Floats of scratch a block of n samples needs (both tap windows).
    uint32_t ScratchNeeded(uint32_t n) const;
    // One block of n samples from the input set to the output set. False
    // (nothing done) without a ring, a callback or enough scratch.
    bool Process(uint32_t n, const BufferSet* input, BufferSet* output, uint32_t userValue);
    // Asks the processor to bring in the ring runs the next Process(n) reads
    // at the current delay and writes: a hint only, which changes nothing.
    void Prefetch(uint32_t n) const;

    uint32_t GetDelay() const { return mDelay; }
    uint32_t GetRingLength() const { return mRingLength; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetMaxDelay() const { return mMaxDelay; }
    uint32_t GetFilled() const { return mFilled; }

    float* mRing;
    Callback* mCallback;
    float* mTapScratch;
    uint32_t mMaxDelay;
    uint32_t mTaps;
    uint32_t mRingLength;
    uint32_t mScratchSize;
    uint32_t mCapacity;
    uint32_t mFilled;
    uint32_t mDelay;
    uint32_t mPreviousDelay;
    uint32_t mChannels;
    uint32_t mWriteIndex;
    System* mSystem;
    uint8_t mCrossfadePending;

private:
    // Copies `count` samples of channel c's history starting `back` samples
    // before the write position into dest, zeros where nothing was written
    // since the reset.
    void Gather(uint32_t channel, uint32_t back, uint32_t count, float* dest, uint32_t writeIndex,
                uint32_t written) const;
    // The same samples in place where they lie in the ring in one run, all
    // written, and apart from the `writing` samples at `write` the callback
    // fills; else gathered into dest. Returns where they are.
    const float* Window(uint32_t channel, uint32_t back, uint32_t count, float* dest, uint32_t writeIndex,
                        uint32_t written, const float* write, uint32_t writing) const;
};

} // namespace xj::audio::core
