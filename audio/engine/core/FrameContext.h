#pragma once
// The per-frame processing context every process and request-samples call
// receives: three channel-major sample buffers (64 channels x 256 floats)
// and the input, output and accumulator buffer sets that point into them.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

constexpr uint32_t kMaxChannels = 64;
// The most voices the mix runs side by side (see MixVoices).
constexpr uint32_t kMixLanes = 8;

// A view of one sample buffer: channel c starts at data + c * stride.
struct BufferSet {
    System* mSystem;
    float* mData;
    uint16_t mStartOffset;
    uint16_t mChannelStride;
    uint8_t mChannelCapacity;

    float* GetChannel(uint32_t channel) const { return mData + channel * mChannelStride; }
};

// Filled by the output plug-in before each mix.
struct MixContext {
    double mEngineTime;
    VoiceListEntry* mVoiceList;
    float mSampleRate;
    uint16_t mVoiceCount;
    uint8_t mChannelSwitch;
};

struct alignas(128) FrameContext {
    float mBuffers[3][kMaxChannels * kFrameSamples];
    double mVoiceTime;
    System* mSystem;
    BufferSet* mInput;
    BufferSet* mOutput;
    BufferSet* mAccumulator;
    MixContext* mMixContext;
    uint32_t mMixCycles;
    uint32_t mSampleCount;
    float mSampleRate;
    float mRateFactor;
    uint8_t mChannelCount;
    // The buffer sets the input, output and accumulator pointers take.
    BufferSet mSets[3];
    // The contexts of the voices the mix runs beside the one in this
    // context, made the first time voices run side by side.
    FrameContext* mLanes[kMixLanes - 1];

    // Allocates and builds a context from the System allocator (128-byte
    // aligned); null when out of memory. Destroy frees its lane contexts too.
    static FrameContext* Create(System* system);
    static void Destroy(FrameContext* context);
    // Points the buffer sets at their buffers (input 0, output 1,
    // accumulator 2).
    void ResetBufferSets();

    void SetSystem(System* system) { mSystem = system; }
    double GetVoiceTime() const { return mVoiceTime; }
    uint32_t GetMixCycles() const { return mMixCycles; }

    BufferSet* GetInput() const { return mInput; }
    BufferSet* GetOutput() const { return mOutput; }
    BufferSet* GetAccumulator() const { return mAccumulator; }
    void SwapBuffers() {
        BufferSet* t = mInput;
        mInput = mOutput;
        mOutput = t;
    }
    uint32_t GetSampleCount() const { return mSampleCount; }
    void SetSampleCount(uint32_t count) { mSampleCount = count; }
    uint8_t GetChannelCount() const { return mChannelCount; }
    void SetChannelCount(uint8_t count) { mChannelCount = count; }
    // The rate of the data in the input set, set by source-section plug-ins.
    float GetDataRate() const { return mSampleRate; }
    void SetDataRate(float rate) { mSampleRate = rate; }
    float GetRateFactor() const { return mRateFactor; }
    void SetRateFactor(float factor) { mRateFactor = factor; }
    // The engine's output rate, held by the mix context.
    float GetSampleRate() const { return mMixContext ? mMixContext->mSampleRate : 0.0f; }
};

} // namespace xj::audio::core
