#include "audio/engine/core/Kernels.h"
#include "audio/engine/plugins/DuraZidozUderozo.h"
#include "audio/engine/plugins/MapChannels.h"
#include "audio/engine/plugins/MatrixPanner.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/tests/core_TestPlugIns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using namespace audio_test;

// An instance built outside a voice, for calling its process directly.
class Standalone {
public:
    Standalone(System* system, PlugInDescriptor* d, uint8_t outputs, const void* params = nullptr) {
        VoiceEntry entry{params, d, outputs};
        const uint32_t size = d->mInstanceSize(&entry);
        memory_ = std::aligned_alloc(16, AlignUp(size, 16));
        std::memset(memory_, 0, size);
        p_ = static_cast<PlugIn*>(memory_);
        PlugIn::Construct(p_);
        p_->mSystem = system;
        p_->mDescriptor = d;
        p_->mOutputChannels = outputs;
        created_ = d->mCreate(p_, params);
    }
    ~Standalone() { std::free(memory_); }
    PlugIn* get() const { return p_; }
    bool created() const { return created_; }

private:
    void* memory_;
    PlugIn* p_;
    bool created_;
};

class ChannelPlugIns : public MixFixture {
protected:
    // Fills `channels` input channels: channel c holds (c + 1) / 16 at every
    // sample, and the frame context says `samples` samples of them.
    void Fill(uint32_t channels, uint32_t samples) {
        context->ResetBufferSets();
        for (uint32_t c = 0; c < kMaxChannels; ++c)
            for (uint32_t i = 0; i < kFrameSamples; ++i)
                context->GetInput()->GetChannel(c)[i] = c < channels ? float(c + 1) / 16.0f : -9.0f;
        context->SetSampleCount(samples);
        context->SetChannelCount(uint8_t(channels));
    }
    uint32_t Run(PlugIn* p, bool first = false) { return p->mDescriptor->mProcess(p, context, first); }
    float In(uint32_t c, uint32_t i = 0) { return context->GetInput()->GetChannel(c)[i]; }
};

TEST_F(ChannelPlugIns, MatrixPannerLayoutsTakeTheirGains) {
    struct Case {
        uint8_t outputs;
        std::vector<uint32_t> attributes; // per output channel
    } cases[] = {{2, {0, 2}}, {4, {0, 2, 3, 4}}, {6, {0, 1, 2, 3, 4, 5}}};
    const float gains[6] = {0.5f, -0.25f, 1.5f, 0.125f, 2.0f, -1.0f};
    for (const Case& c : cases) {
        Standalone m(system, MatrixPanner::GetDescriptor(), c.outputs);
        ASSERT_TRUE(m.created());
        for (uint32_t a = 0; a < 6; ++a)
            m.get()->mParameters[a].mFloat = gains[a];
        Fill(1, kFrameSamples);
        EXPECT_EQ(Run(m.get(), true), 1u);
        EXPECT_EQ(context->GetChannelCount(), c.outputs);
        for (uint32_t o = 0; o < c.outputs; ++o)
            for (uint32_t i : {0u, 63u, 64u, 255u})
                EXPECT_EQ(In(o, i), gains[c.attributes[o]] / 16.0f) << int(c.outputs) << " output " << o;
    }
}

TEST_F(ChannelPlugIns, MatrixPannerRampsOverSixtyFourSamplesAndHoldsItsLimits) {
    Standalone m(system, MatrixPanner::GetDescriptor(), 2);
    Fill(1, kFrameSamples);
    Run(m.get(), true);
    m.get()->mParameters[MatrixPanner::ATTRIBUTE_SETGAIN_FRONTLEFT].mFloat = 0.0f;
    // The centre is not one of the two outputs: its change is ignored.
    m.get()->mParameters[MatrixPanner::ATTRIBUTE_SETGAIN_CENTER].mFloat = 0.0f;
    Fill(1, kFrameSamples);
    Run(m.get());
    EXPECT_EQ(In(0, 0), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(In(0, 63), (1.0f / 64.0f) / 16.0f);
    for (uint32_t i = 64; i < kFrameSamples; ++i)
        ASSERT_EQ(In(0, i), 0.0f) << i;
    for (uint32_t i = 0; i < kFrameSamples; ++i)
        ASSERT_EQ(In(1, i), 1.0f / 16.0f) << i;

    // Out of range: held at +-2 and written back; NaN keeps the 1.0 it was
    // created with.
    m.get()->mParameters[0].mFloat = 5.0f;
    m.get()->mParameters[2].mFloat = std::numeric_limits<float>::quiet_NaN();
    Fill(1, kFrameSamples);
    Run(m.get(), true);
    EXPECT_EQ(m.get()->mParameters[0].mFloat, 2.0f);
    EXPECT_EQ(m.get()->mParameters[2].mFloat, 1.0f);
    EXPECT_EQ(In(0, 100), 2.0f / 16.0f);
    EXPECT_EQ(In(1, 100), 1.0f / 16.0f);
}

TEST_F(ChannelPlugIns, MapChannelsSwapsSilencesAndMapsIdentityInPlace) {
    MapChannels::CreationParams swap{}, silence{}, clamped{};
    swap.outputChannel[0] = 1.0f;
    swap.outputChannel[1] = 0.0f;
    silence.outputChannel[0] = 0.0f;
    silence.outputChannel[1] = -1.0f;
    clamped.outputChannel[0] = 1.9f; // truncated toward zero
    clamped.outputChannel[1] = 1e9f; // held at 63: no such input, silent
    struct Case {
        const char* what;
        const MapChannels::CreationParams* params;
        float left, right;
    } cases[] = {{"swap", &swap, 2.0f / 16, 1.0f / 16},
                 {"silence", &silence, 1.0f / 16, 0.0f},
                 {"clamped", &clamped, 2.0f / 16, 0.0f}};
    for (const Case& c : cases) {
        Standalone m(system, MapChannels::GetDescriptor(), 2, c.params);
        Fill(2, 100);
        const BufferSet* before = context->GetInput();
        EXPECT_EQ(Run(m.get()), 1u);
        EXPECT_NE(context->GetInput(), before) << c.what << ": a mapping writes the other set";
        EXPECT_EQ(In(0, 99), c.left) << c.what;
        EXPECT_EQ(In(1, 99), c.right) << c.what;
        EXPECT_EQ(context->GetChannelCount(), 2) << c.what;
    }
    const int8_t* map = nullptr;
    Standalone clampedMap(system, MapChannels::GetDescriptor(), 2, &clamped);
    map = static_cast<MapChannels*>(clampedMap.get())->Map();
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 63);

    // Mono into a four-channel identity map: channel 0 stays where it is,
    // channels 1 to 3 are cleared over the block's samples.
    Standalone identity(system, MapChannels::GetDescriptor(), 4);
    Fill(1, 200);
    const BufferSet* before = context->GetInput();
    Run(identity.get());
    EXPECT_EQ(context->GetInput(), before);
    EXPECT_EQ(In(0, 199), 1.0f / 16);
    for (uint32_t ch = 1; ch < 4; ++ch) {
        EXPECT_EQ(In(ch, 0), 0.0f);
        EXPECT_EQ(In(ch, 199), 0.0f);
        EXPECT_EQ(In(ch, 200), -9.0f) << "only the block's samples are cleared";
    }
    EXPECT_EQ(context->GetChannelCount(), 4);

    // An empty block records the channel count it came with.
    Standalone empty(system, MapChannels::GetDescriptor(), 2, &swap);
    Fill(3, 0);
    Run(empty.get());
    EXPECT_EQ(empty.get()->mInputChannels, 3);
    EXPECT_EQ(context->GetChannelCount(), 2);
}

TEST_F(ChannelPlugIns, RechannelFoldsToTheVoiceCount) {
    const float kFold = 0.707f;
    struct Case {
        const char* what;
        uint8_t outputs;
        uint32_t inputs;
        std::vector<float> expected; // per output channel
        bool inPlace;
    } cases[] = {
        {"6 -> 6 unchanged", 6, 6, {1, 2, 3, 4, 5, 6}, true},
        {"mono -> 6 on the centre", 6, 1, {0, 1, 0, 0, 0, 0}, false},
        {"8 -> 6 keeps 0 to 5", 6, 8, {1, 2, 3, 4, 5, 6}, false},
        {"mono -> stereo", 2, 1, {kFold, kFold}, false},
        {"3 -> 2 copies the common channels", 2, 3, {1, 2}, false},
        {"2 -> 8 copies and clears", 8, 2, {1, 2, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Standalone r(system, Rechannel::GetDescriptor(), c.outputs);
        Fill(c.inputs, 256);
        const BufferSet* before = context->GetInput();
        EXPECT_EQ(Run(r.get()), 1u);
        EXPECT_EQ(context->GetInput() == before, c.inPlace) << c.what;
        EXPECT_EQ(context->GetChannelCount(), c.outputs) << c.what;
        for (uint32_t o = 0; o < c.outputs; ++o)
            EXPECT_FLOAT_EQ(In(o, 255), c.expected[o] / 16.0f) << c.what << " channel " << o;
    }
    Standalone r(system, Rechannel::GetDescriptor(), 2);
    Fill(1, 0);
    Run(r.get());
    EXPECT_EQ(r.get()->mInputChannels, 1);
    EXPECT_EQ(context->GetChannelCount(), 2);
}

TEST_F(ChannelPlugIns, DuraZidozUderozoPassesTheSignalThrough) {
    Standalone u(system, DuraZidozUderozo::GetDescriptor(), 2);
    ASSERT_TRUE(u.created());
    Fill(2, kFrameSamples);
    const BufferSet* before = context->GetInput();
    EXPECT_EQ(Run(u.get()), 1u);
    EXPECT_EQ(context->GetInput(), before);
    EXPECT_EQ(In(1, 255), 2.0f / 16);
    EXPECT_EQ(DuraZidozUderozo::GetDescriptor()->GetAttributeCount(), 0);
    EXPECT_EQ(DuraZidozUderozo::GetDescriptor()->GetEventCount(), 0);
}

TEST_F(ChannelPlugIns, RechannelBehindASourceInAVoice) {
    // The voice's source section ends with the Rechannel: a stereo source
    // reaches the rest of the voice as six channels.
    SourceScript script;
    script.channels = 2;
    script.values[0] = 0.5f;
    script.values[1] = 0.25f;
    TestSourceParams sp{&script};
    ASSERT_NE(MakeVoice(1, {{&sp, TestSourceDescriptor(), 2}, {nullptr, Rechannel::GetDescriptor(), 6}}),
              nullptr);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(context->GetChannelCount(), 6);
    EXPECT_EQ(Out(0)[10], 0.5f);
    EXPECT_EQ(Out(2)[10], 0.25f);
}

} // namespace
