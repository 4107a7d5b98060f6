#pragma once
// Runs audio-core frames without an output thread for the tests and the
// tool: a System over a counting allocator with the codec library
// installed and the built-ins registered, one voice whose source section
// carries a pass recorder right behind the source, and a frame step
// (commands and timers, then the mix). Every pass of the source section is
// recorded with its sample count, channel count, rate and samples.
#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace audio_tool {

using namespace xj::audio::core;

class CountingAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment, unsigned offset) override;
    void* Alloc(size_t size, const char* name, unsigned flags) override;
    void Free(void* block, size_t size) override;
    size_t Live();
    uint32_t Calls();

    // The main pool's size: larger requests are refused.
    static constexpr size_t kLargestBlock = 0x8000000;

    const char* failName = nullptr; // allocations of this name fail
    // Allocations of these names are not counted in Calls.
    std::vector<const char*> uncounted;
    bool foreignFree = false; // a block not allocated here was freed

private:
    struct Block {
        size_t bytes;
        unsigned alignment;
    };
    std::mutex mutex_;
    std::map<void*, Block> live_;
    uint32_t calls_ = 0;
};

struct Pass {
    uint32_t frame;
    uint32_t count;
    uint8_t channels;
    float rate;
    std::vector<std::vector<float>> samples; // per channel
};

class Rig {
public:
    explicit Rig(float sampleRate = 48000.0f);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Ok() const { return mSystem != nullptr && mContext != nullptr; }
    // Takes the System down (the destructor does it too); what the
    // allocator still holds afterwards was leaked.
    void Shutdown();
    System* GetSystem() const { return mSystem; }

    // The voice: the source, the pass recorder, then the entries after it.
    // False when the voice cannot be built.
    bool Build(const VoiceEntry& source, const std::vector<VoiceEntry>& after = {}, uint8_t priority = 1);
    // A further voice of the entries (a master SubMix, more players); null
    // when it cannot be built.
    Voice* AddVoice(const std::vector<VoiceEntry>& entries, uint8_t priority, PlugIn*** instances = nullptr);
    PlugIn* Source() const { return mInstances ? mInstances[0] : nullptr; }
    PlugIn* Instance(uint32_t index) const { return mInstances ? mInstances[index] : nullptr; }
    Voice* GetVoice() const { return mVoice; }
    FrameContext* Context() const { return mContext; }
    // Sends an event under the System lock.
    void Event(int32_t index, void* params);
    bool SetParameter(uint32_t index, float value);

    // One frame; the result of the mix.
    int Frame();
    uint32_t FrameNumber() const { return mFrame; }
    // The voice's last frame, channel by channel.
    const float* Output(uint32_t channel) const { return mContext->GetInput()->GetChannel(channel); }
    uint8_t OutputChannels() const { return mContext->GetChannelCount(); }
    // Allocations made inside the last frame's mix (the process calls).
    uint32_t MixAllocations() const { return mMixAllocations; }

    std::vector<Pass>& Passes() { return mPasses; }
    // Every pass's samples of one channel, joined (passes of another
    // channel count give zeros for missing channels).
    std::vector<float> Joined(uint32_t channel) const;

    CountingAllocator allocator;

private:
    std::unique_ptr<ScopedCodecService> mCodecs;
    System* mSystem = nullptr;
    FrameContext* mContext = nullptr;
    MixContext mMix{};
    Voice* mVoice = nullptr;
    PlugIn** mInstances = nullptr;
    uint32_t mFrame = 0;
    uint32_t mMixAllocations = 0;
    std::vector<Pass> mPasses;

    friend uint32_t RecorderProcess(PlugIn*, FrameContext*, bool);
};

// The recorder's descriptor (stage kind 1, passes its input on untouched).
PlugInDescriptor* PassRecorderDescriptor();

} // namespace audio_tool
