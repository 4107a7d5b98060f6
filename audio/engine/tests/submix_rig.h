/*
 * Builds voices of two plug-ins and mixes them on the calling thread, so that a test can compare
 * exact samples after each frame. Levels owned by the test go through a source into a Send or
 * Route, from there into a SubMix, and the capture behind the SubMix copies the bus into the
 * test's memory. Voices, events and gains are changed under the system lock and take effect with
 * the commands of the next RunFrame.
 */
#pragma once
// A System driven frame by frame without an output thread, with a constant
// test source and a capture plug-in, for the mixing-topology tests.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Route.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace xj::audio::core::testing_rig {

// Writes level[c] into every sample of its output channels.
struct SourceLevels {
    float level[8];
};

// The last frame a capture plug-in saw on its input channels.
struct Captured {
    float samples[8][kFrameSamples];
    uint32_t frames;
};

// Holds a pointer to the test's levels, not a copy, so they must outlive the voice.
struct TestSource : PlugIn {
    SourceLevels* mLevels;
};

struct TestCapture : PlugIn {
    Captured* mCaptured;
};

inline uint32_t SourceSize(const VoiceEntry*) {
    return sizeof(TestSource);
}
inline bool SourceCreate(PlugIn* p, const void* params) {
    // Creation parameters arrive as const void*, while the instance keeps a mutable pointer. Null
    // is not handled: SourceProcess reads through it.
    static_cast<TestSource*>(p)->mLevels = static_cast<SourceLevels*>(const_cast<void*>(params));
    return true;
}
inline uint32_t SourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<TestSource*>(p);
    for (uint32_t c = 0; c < s->mOutputChannels; ++c) {
        // The samples go straight into the context's input buffer, which is where the next stage
        // of the voice reads.
        float* out = ctx->GetInput()->GetChannel(c);
        for (uint32_t k = 0; k < kFrameSamples; ++k)
            out[k] = s->mLevels->level[c];
    }
    ctx->SetChannelCount(s->mOutputChannels);
    return 1;
}

inline uint32_t CaptureSize(const VoiceEntry*) {
    return sizeof(TestCapture);
}
inline bool CaptureCreate(PlugIn* p, const void* params) {
    static_cast<TestCapture*>(p)->mCaptured = static_cast<Captured*>(const_cast<void*>(params));
    return true;
}
// Copies whole frames, overwriting the previous one. Channels beyond the plug-in's input count
// keep what they held, and the limit of 8 is the size of the sample array.
inline uint32_t CaptureProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* c = static_cast<TestCapture*>(p);
    for (uint32_t ch = 0; ch < c->mInputChannels && ch < 8; ++ch)
        std::memcpy(c->mCaptured->samples[ch], ctx->GetInput()->GetChannel(ch),
                    sizeof(float) * kFrameSamples);
    ++c->mCaptured->frames;
    return 1;
}
// Refuses creation, to make a voice fail after the plug-ins before it in the chain were set up.
inline bool FailCreate(PlugIn*, const void*) {
    return false;
}

inline PlugInDescriptor MakeDescriptor(const char* name, InstanceSizeFunction size, CreateFunction create,
                                       ProcessFunction process, uint32_t id) {
    // Value-initialised, so the members not set below, such as the request function and the event
    // table, are null or zero.
    PlugInDescriptor d{};
    d.mName = name;
    d.mInstanceSize = size;
    d.mCreate = create;
    d.mProcess = process;
    d.mId = id;
    d.mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 0);
    return d;
}

class MixRig : public ::testing::Test {
protected:
    void SetUp() override {
        system = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
        ASSERT_NE(system, nullptr);
        system->SetSampleRate(48000.0f);
        context = FrameContext::Create(system);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // The context was created from the system, so it goes first.
        FrameContext::Destroy(context);
        System::DestroyInstance();
    }

    // One frame: commands, then every voice in priority order.
    void RunFrame() {
        system->Process();
        // Filled after Process, because the commands run there can change the voice list and its
        // count.
        MixContext mix{};
        mix.mEngineTime = system->GetTime();
        mix.mVoiceList = system->GetVoiceList();
        mix.mVoiceCount = system->GetVoiceCount();
        mix.mSampleRate = system->GetSampleRate();
        MixVoices(context, &mix);
        system->AdvanceTime();
    }

    // A voice {SubMix, capture}; returns the SubMix.
    SubMix* AddBus(uint8_t priority, uint8_t channels, const char* name, Captured* captured) {
        SubMixParams params{name};
        // Without a name the SubMix gets null parameters rather than parameters holding a null
        // name. The tests give a bus a higher priority value than its contributors, so it is mixed
        // after them and captures their samples in the same frame.
        const VoiceEntry entries[2] = {{name ? &params : nullptr, SubMix::GetDescriptor(), channels},
                                       {captured, &capture, channels}};
        PlugIn** instances = nullptr;
        system->Lock();
        Voice* v = Voice::Create(priority, 2, entries, &instances, system);
        system->Unlock();
        if (!v) return nullptr;
        // Makes voices.back() the newest bus, which the tests use to destroy it.
        voices.push_back(v);
        return static_cast<SubMix*>(instances[0]);
    }

    // A voice {source, contributor}; returns the contributor.
    template <class Contributor>
    Contributor* AddContributor(uint8_t priority, uint8_t channels, SourceLevels* levels,
                                Voice** out = nullptr) {
        // The order matters: the source fills the frame first, and instances[1] is cast to
        // Contributor below.
        const VoiceEntry entries[2] = {{levels, &source, channels},
                                       {nullptr, Contributor::GetDescriptor(), channels}};
        PlugIn** instances = nullptr;
        system->Lock();
        Voice* v = Voice::Create(priority, 2, entries, &instances, system);
        system->Unlock();
        if (!v) return nullptr;
        if (out) *out = v;
        return static_cast<Contributor*>(instances[1]);
    }

    // The caller sees the effect only after the next RunFrame.
    void Event(PlugIn* instance, int32_t index, void* params) {
        system->Lock();
        instance->HandleEvent(index, params);
        system->Unlock();
    }

    void SetGain(Send* send, float gain) {
        system->Lock();
        EXPECT_TRUE(send->SetParameter(Send::ATTRIBUTE_SETGAIN, gain));
        system->Unlock();
    }

    void DestroyVoice(Voice* v) {
        system->Lock();
        Voice::Destroy(v);
        system->Unlock();
    }

    System* system = nullptr;
    FrameContext* context = nullptr;
    // Bus voices only, oldest first; a contributor's voice is returned through `out` instead.
    // DestroyVoice does not remove entries, so a destroyed bus leaves a stale pointer here.
    std::vector<Voice*> voices;
    PlugInDescriptor source =
        MakeDescriptor("TestSource", SourceSize, SourceCreate, SourceProcess, 0x54537263);
    PlugInDescriptor capture =
        MakeDescriptor("TestCapture", CaptureSize, CaptureCreate, CaptureProcess, 0x54436170);
};

} // namespace xj::audio::core::testing_rig
