// The packet player over the codec library: packets of 16-bit samples
// decoded in order through its block entries.
#include "audio/codecs/CodecList.h"
#include "audio/engine/core/CodecService.h"
#include "audio/engine/plugins/PacketPlayer.h"
#include "audio/engine/tests/dsp_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace dsp_test;

namespace {

using Packet = PacketPlayer::Packet;

// The codec service goes in before the rig starts and comes out after the rig is torn down, so the
// player never outlives the library it takes its decoders from. Tests queue events with Play,
// Submit and Event, then call Pull once per frame and look at what that pass gave.
class Packets : public DspRig {
protected:
    void SetUp() override {
        codecs = std::make_unique<ScopedCodecService>(GetCodecLibraryService());
        DspRig::SetUp();
        system->Lock();
        system->RegisterBuiltIns();
        system->Unlock();
        player = Make<PacketPlayer>(PacketPlayer::GetDescriptor(), 0, 2);
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        DspRig::TearDown();
        codecs.reset();
    }
    // One frame: commands and timers, then the player asked for 256.
    struct Pass {
        uint32_t result;
        uint32_t samples;
        Frame out;
    };
    Pass Pull() {
        system->Process();
        context->ResetBufferSets();
        context->mVoiceTime = system->GetTime();
        context->SetRateFactor(1.0f);
        // The request for samples comes before the process call within the same pass, and
        // system->Process() ran ahead of both, so events queued since the last Pull are already in
        // effect.
        player->mDescriptor->mRequestSamples(player, context, false, kFrameSamples);
        Pass r{};
        r.result = player->mDescriptor->mProcess(player, context, false);
        r.samples = context->GetSampleCount();
        r.out = Output(2);
        // Trimmed to the count this pass reported, so a short pass leaves no stale samples to
        // compare and an empty one leaves empty channels.
        for (auto& c : r.out)
            c.resize(r.samples);
        system->AdvanceTime();
        return r;
    }
    void Event(int32_t index, void* params) {
        system->Lock();
        player->HandleEvent(index, params);
        system->Unlock();
    }
    void Play(float rate = 48000.0f, float channels = 2.0f) {
        PacketPlayer::PlayParams p{0.0f, rate, channels};
        Event(PacketPlayer::EVENT_PLAY, &p);
    }
    void Submit(Packet* packet) {
        PacketPlayer::SubmitParams s{packet};
        Event(PacketPlayer::EVENT_SUBMIT, &s);
    }
    bool Done(Packet* packet) {
        // The answer starts at -1, which is neither yes nor no, so an event that writes nothing
        // fails the check below.
        PacketPlayer::IsPacketDoneParams q{packet, -1.0f};
        Event(PacketPlayer::EVENT_ISPACKETDONE, &q);
        EXPECT_TRUE(q.isPacketDone == 0.0f || q.isPacketDone == 1.0f);
        return q.isPacketDone == 1.0f;
    }
    // A stereo packet: left n, right -n, from `first`.
    Packet MakePacket(std::vector<int16_t>& data, uint32_t frames, int16_t first) {
        data.resize(frames * 2);
        for (uint32_t i = 0; i < frames; ++i) {
            data[2 * i] = int16_t(first + int16_t(i));
            data[2 * i + 1] = int16_t(-(first + int16_t(i)));
        }
        return Packet{frames, 0, data.data(), nullptr};
    }

    std::unique_ptr<ScopedCodecService> codecs;
    PacketPlayer* player = nullptr;
};

TEST_F(Packets, PacketsQueuedBeforeThePlayStartWithTheFirstFrameAfterIt) {
    std::vector<int16_t> a, b;
    Packet pa = MakePacket(a, 300, 100);
    Packet pb = MakePacket(b, 100, 1000);
    Submit(&pa);
    Submit(&pb);
    EXPECT_EQ(Pull().result, 0u); // idle: nothing plays
    EXPECT_FALSE(Done(&pa));
    Play();
    Pass p = Pull();
    ASSERT_EQ(p.result, 1u);
    ASSERT_EQ(p.samples, kFrameSamples);
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        // The comparison is exact, so the scale is written as a multiplication by the reciprocal;
        // dividing by 32767 could round differently in the last bit.
        ASSERT_EQ(p.out[0][i], float(int16_t(100 + i)) * (1.0f / 32767.0f)) << i;
        ASSERT_EQ(p.out[1][i], -p.out[0][i]);
    }
    EXPECT_FALSE(Done(&pa)); // still being decoded
    EXPECT_FALSE(Done(&pb)); // in its entry, not yet reached
    // One entry per call: the rest of the first packet, then the second.
    p = Pull();
    // 300 - 256 = 44 frames. The pass stays short although the second packet is waiting.
    ASSERT_EQ(p.samples, 44u);
    EXPECT_EQ(p.out[0][43], float(int16_t(399)) * (1.0f / 32767.0f));
    EXPECT_TRUE(Done(&pa));
    p = Pull();
    ASSERT_EQ(p.samples, 100u);
    EXPECT_EQ(p.out[0][0], float(int16_t(1000)) * (1.0f / 32767.0f));
    EXPECT_TRUE(Done(&pb));
    double played = 0.0;
    EXPECT_TRUE(player->GetParameterDouble(PacketPlayer::ATTRIBUTE_GETTIMEPLAYED, &played));
    // The 100 frames handed out by the last pass are not counted yet; the next Pull brings the
    // time to 400 frames, even though it yields nothing.
    EXPECT_DOUBLE_EQ(played, 300.0 / 48000.0);
    // The queue empty: nothing, until the next packet.
    EXPECT_EQ(Pull().result, 0u);
    EXPECT_TRUE(player->GetParameterDouble(PacketPlayer::ATTRIBUTE_GETTIMEPLAYED, &played));
    EXPECT_DOUBLE_EQ(played, 400.0 / 48000.0);
    // A packet that is done can be submitted again, and it plays without another Play.
    Submit(&pa);
    EXPECT_EQ(Pull().samples, kFrameSamples);
}

TEST_F(Packets, AStopFadesOutDropsTheQueueAndMakesEveryPacketDone) {
    std::vector<int16_t> a, b;
    Packet pa = MakePacket(a, 1000, 16000);
    Packet pb = MakePacket(b, 100, 5);
    Play();
    Submit(&pa);
    Pull();
    // The first pass gave frames 0 to 255, so the last left value heard is 16255, and the fade has
    // to start from there.
    const float last = float(int16_t(16000 + 255)) / 32767.0f;
    Submit(&pb);
    Event(PacketPlayer::EVENT_STOP, nullptr);
    const Pass fade = Pull();
    ASSERT_EQ(fade.samples, 16u);
    // The ramp begins one step down, at 15/16 of the last value, and reaches zero on its sixteenth
    // sample.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(fade.out[0][i], last * (15.0f - float(i)) / 16.0f, 1e-6f) << i;
    EXPECT_NEAR(fade.out[0][15], 0.0f, 1e-6f);
    EXPECT_TRUE(Done(&pa));
    EXPECT_TRUE(Done(&pb));
    EXPECT_EQ(pb.link, nullptr);
    EXPECT_EQ(Pull().result, 0u);
    EXPECT_EQ(player->mState, PacketPlayer::STATE_STOPPED);
}

TEST_F(Packets, ANewFormatCostsOneEmptyPassAndAnUnknownFormatRetries) {
    std::vector<int16_t> a;
    Packet pa = MakePacket(a, 64, 1);
    Play(24000.0f, 1.0f);
    Submit(&pa);
    const Pass adapt = Pull();
    // A result of 1 with no samples means the pass only took on the new rate and channel count;
    // the packet is untouched and comes out whole in the next pass.
    EXPECT_EQ(adapt.result, 1u);
    EXPECT_EQ(adapt.samples, 0u);
    EXPECT_EQ(player->mOutputRate, 24000.0f);
    EXPECT_EQ(player->mOutputChannels, 1u);
    EXPECT_EQ(Pull().samples, 64u);

    // Without the codec library no decoder can be made: the play stays
    // requested and its packets wait.
    ScopedCodecService none(nullptr);
    Play();
    Submit(&pa);
    // Unlike the format change above, this pass reports 0.
    EXPECT_EQ(Pull().result, 0u);
    EXPECT_EQ(player->mState, PacketPlayer::STATE_REQUESTED);
    EXPECT_FALSE(Done(&pa));
}

TEST_F(Packets, CreationFailsWithoutItsRecord) {
    // The rig's allocator refuses the allocation of this name. The fixture's own player was made
    // in SetUp and is not affected, and the refusal is lifted again before teardown.
    allocator.refuse = "PacketPlayer RequestExternal array";
    EXPECT_EQ(Make<PacketPlayer>(PacketPlayer::GetDescriptor(), 0, 2), nullptr);
    allocator.refuse = nullptr;
}

} // namespace
