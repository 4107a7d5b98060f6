/*
 * Checks what reaches a SubMix from its sends and routes: how channels are folded, how gains ramp,
 * how departing contributors fade, and how names are matched. A test builds a bus and its
 * contributors with the rig, posts a connect event, runs a frame and compares the captured
 * samples. Gains, connections and destroyed voices take effect in the next frame, so the sample
 * checks come after a RunFrame. The levels and captures are locals that the voices point to, and
 * must live as long as frames process those voices.
 */
#include "audio/engine/tests/submix_rig.h"

#include <string>

namespace xj::audio::core::testing_rig {
namespace {

class SubMixTest : public MixRig {};

// Six-channel layout: L, C, R, Ls, Rs, LFE.
TEST_F(SubMixTest, SendFoldsIntoTheSubMixLayout) {
    struct Case {
        uint8_t sourceChannels, busChannels;
        SourceLevels levels;
        std::vector<float> expected;
    };
    // From six channels to two, the centre joins both sides at 0.707 and each surround its own
    // side at full level: left is 0.1 + 0.707 * 0.2 + 0.01 = 0.2514, right 0.3 + 0.1414 + 0.02 =
    // 0.4614. Four channels to one is a plain sum, 0.1 + 0.2 + 0.3 + 0.4 = 1.0.
    const Case cases[] = {
        {1, 6, {{0.5f}}, {0, 0.5f, 0, 0, 0, 0}},                              // mono: centre only
        {2, 6, {{0.25f, 0.5f}}, {0.25f, 0, 0.5f, 0, 0, 0}},                   // stereo: L and R
        {1, 2, {{0.5f}}, {0.3535f, 0.3535f}},                                 // mono to stereo at 0.707
        {6, 2, {{0.1f, 0.2f, 0.3f, 0.01f, 0.02f, 0.9f}}, {0.2514f, 0.4614f}}, // LFE dropped
        {4, 1, {{0.1f, 0.2f, 0.3f, 0.4f}}, {1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sourceChannels) << " -> " << int(c.busChannels));
        Captured captured{};
        // The case is const, and the source needs a mutable pointer.
        SourceLevels levels = c.levels;
        SubMix* bus = AddBus(200, c.busChannels, "Bus", &captured);
        ASSERT_NE(bus, nullptr);
        Voice* voice = nullptr;
        Send* send = AddContributor<Send>(10, c.sourceChannels, &levels, &voice);
        ASSERT_NE(send, nullptr);
        Send::ConnectByPointerParams connect{bus};
        Event(send, Send::EVENT_CONNECTBYPOINTER, &connect);
        RunFrame();
        // The first, a middle and the last sample must agree, so the first connected frame already
        // has its full level throughout.
        for (uint32_t ch = 0; ch < c.busChannels; ++ch)
            for (uint32_t k : {0u, 100u, 255u})
                EXPECT_NEAR(captured.samples[ch][k], c.expected[ch], 1e-4) << ch;
        DestroyVoice(voice);
        DestroyVoice(voices.back());
        // Carries out both removals while `captured` and `levels` are still in scope, since the
        // next case has its own.
        RunFrame();
    }
}

TEST_F(SubMixTest, GainChangesRampByOneSixtyFifth) {
    Captured captured{};
    SubMix* master = AddBus(255, 6, "Master", &captured);
    SourceLevels levels{{1.0f}};
    Send* send = AddContributor<Send>(10, 1, &levels);
    Send::ConnectByNameParams byName{"Master"};
    Event(send, Send::EVENT_CONNECTBYNAME, &byName);
    RunFrame();
    ASSERT_EQ(send->mConnection.mTarget, master);
    // A mono source lands in channel 1, the centre, of the six-channel bus.
    EXPECT_EQ(captured.samples[1][0], 1.0f);

    SetGain(send, 0.0f);
    RunFrame(); // the new gain arrives with this frame's commands
    // Each sample moves by 1/65 of the change, starting from the old gain: 1.0 at k = 0, 64/65 at
    // k = 1 and 2/65 at k = 63.
    for (int k = 0; k < 64; ++k)
        EXPECT_NEAR(captured.samples[1][k], 1.0f - float(k) / 65.0f, 1e-5) << k;
    // The ramp ends one step short of the target and holds 1/65 for the rest of the frame.
    for (int k = 64; k < 256; ++k)
        EXPECT_NEAR(captured.samples[1][k], 1.0f / 65.0f, 1e-5) << k;
    // The new frame starts at the target itself, so the comparison can be exact.
    RunFrame();
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(captured.samples[1][k], 0.0f) << k;

    // Disconnected, the gain changes; the first connected frame uses it at
    // once, without a ramp.
    Send::ConnectByPointerParams none{nullptr};
    Event(send, Send::EVENT_CONNECTBYPOINTER, &none);
    RunFrame();
    SetGain(send, 0.5f);
    RunFrame();
    Send::ConnectByPointerParams connect{master};
    Event(send, Send::EVENT_CONNECTBYPOINTER, &connect);
    RunFrame();
    // Samples on both sides of the 64-sample ramp length, where a ramp from the old gain of 0
    // would show.
    for (int k : {0, 1, 63, 64, 255})
        EXPECT_EQ(captured.samples[1][k], 0.5f) << k;
}

// A contributor that goes away fades its last values out of the bin over
// the next 16 samples: by disconnecting, or with its voice.
TEST_F(SubMixTest, DepartingSendsFadeOutOverSixteenSamples) {
    // Both ways of leaving must give the same fade, so one set of expected values serves for the
    // two passes.
    for (bool destroyVoice : {false, true}) {
        SCOPED_TRACE(destroyVoice ? "voice destroyed" : "disconnected");
        Captured captured{};
        SubMix* master = AddBus(255, 6, "Master", &captured);
        SourceLevels levels{{0.8f, 0.4f}};
        Voice* voice = nullptr;
        Send* send = AddContributor<Send>(10, 2, &levels, &voice);
        // Set before the connection, so the first connected frame has it without a ramp: 0.8 * 0.5
        // = 0.4 on the left and 0.4 * 0.5 = 0.2 on the right.
        SetGain(send, 0.5f);
        Send::ConnectByPointerParams connect{master};
        Event(send, Send::EVENT_CONNECTBYPOINTER, &connect);
        RunFrame();
        EXPECT_FLOAT_EQ(captured.samples[0][255], 0.4f);
        EXPECT_FLOAT_EQ(captured.samples[2][255], 0.2f);

        if (destroyVoice) {
            DestroyVoice(voice);
        } else {
            Send::ConnectByPointerParams none{nullptr};
            Event(send, Send::EVENT_CONNECTBYPOINTER, &none);
        }
        RunFrame();
        for (int k = 0; k < 256; ++k) {
            // Steps of 1/17 down from the last value: the left channel goes from 0.4 * 16/17 =
            // 0.3765 at k = 0 to 0.4 * 1/17 = 0.0235 at k = 15, then 0.
            const float fade = k < 16 ? float(16 - k) / 17.0f : 0.0f;
            ASSERT_NEAR(captured.samples[0][k], 0.4f * fade, 1e-6) << k;
            ASSERT_NEAR(captured.samples[2][k], 0.2f * fade, 1e-6) << k;
            ASSERT_EQ(captured.samples[1][k], 0.0f) << k;
        }
        // A second frame shows that the fade is not played again.
        RunFrame();
        EXPECT_EQ(captured.samples[0][0], 0.0f);
        if (!destroyVoice) DestroyVoice(voice);
        DestroyVoice(voices.back());
        RunFrame();
    }
}

TEST_F(SubMixTest, DestroyingTheSubMixDisconnectsItsContributorsSilently) {
    Captured captured{};
    SubMix* bus = AddBus(200, 6, "Bus", &captured);
    SourceLevels levels{{0.5f, 0.5f, 0.5f, 0.5f}};
    Send* send = AddContributor<Send>(10, 1, &levels);
    Route* route = AddContributor<Route>(11, 4, &levels);
    Send::ConnectByPointerParams connect{bus};
    Event(send, Send::EVENT_CONNECTBYPOINTER, &connect);
    Route::ConnectByPointerParams routeTo{bus, 0, 2, 4};
    Event(route, Route::EVENT_CONNECTBYPOINTER, &routeTo);
    RunFrame();
    ASSERT_TRUE(send->mConnection.IsConnected());
    ASSERT_TRUE(route->mConnection.IsConnected());
    // Only the bus goes. The two contributors live on, and must lose their target instead of
    // keeping a pointer to it.
    DestroyVoice(voices.back());
    RunFrame();
    EXPECT_FALSE(send->mConnection.IsConnected());
    EXPECT_FALSE(route->mConnection.IsConnected());
    EXPECT_EQ(SubMix::FindByName("Bus"), nullptr);
    // Mixes both contributors once more, now without a target.
    RunFrame();
}

TEST_F(SubMixTest, NamesAreFoundNewestFirstAndCutTo63Characters) {
    Captured first{}, second{}, unnamed{}, longOne{};
    SubMix* older = AddBus(200, 2, "Reverb", &first);
    SubMix* newer = AddBus(201, 2, "Reverb", &second);
    SubMix* noName = AddBus(202, 2, nullptr, &unnamed);
    const std::string longName(70, 'x');
    SubMix* cut = AddBus(203, 2, longName.c_str(), &longOne);
    ASSERT_TRUE(older && newer && noName && cut);
    // The cut is visible as soon as the voice exists, while lookup by name has to wait for a
    // frame.
    EXPECT_EQ(std::string(cut->GetName()), longName.substr(0, 63));
    EXPECT_EQ(SubMix::FindByName("Reverb"), nullptr) << "registered by the next frame's commands";

    SourceLevels levels{{0.5f}};
    Send* send = AddContributor<Send>(10, 1, &levels);
    Send::ConnectByNameParams reverb{"Reverb"};
    Event(send, Send::EVENT_CONNECTBYNAME, &reverb);
    RunFrame();
    EXPECT_EQ(send->mConnection.mTarget, newer);
    // The send reached the newer bus: 0.5 * 0.707 = 0.3535 in each of its two channels.
    EXPECT_NEAR(second.samples[0][0], 0.3535f, 1e-4);
    EXPECT_EQ(first.samples[0][0], 0.0f);

    struct Case {
        const char* name;
        SubMix* expected;
    };
    // Matching is by case and by whole name, so neither "reverb" nor "Reverb2" finds "Reverb". The
    // 70-character name still finds the SubMix that kept 63 of them.
    for (Case c : {Case{"reverb", nullptr}, Case{"Reverb2", nullptr}, Case{"", noName},
                   Case{longName.c_str(), cut}, Case{"Reverb", newer}}) {
        SCOPED_TRACE(c.name);
        Send::ConnectByNameParams byName{c.name};
        Event(send, Send::EVENT_CONNECTBYNAME, &byName);
        RunFrame();
        // A name that matches nothing leaves the send with no target, even if it was connected
        // before.
        EXPECT_EQ(send->mConnection.mTarget, c.expected);
    }
}

TEST_F(SubMixTest, FailedVoiceCreationLeavesNoRegistration) {
    PlugInDescriptor failing = MakeDescriptor("Failing", CaptureSize, FailCreate, CaptureProcess, 0x4661696C);
    SubMixParams params{"Ghost"};
    // The SubMix stands before the failing plug-in, so the failure comes after its own creation
    // and has to undo it.
    const VoiceEntry entries[2] = {{&params, SubMix::GetDescriptor(), 2}, {nullptr, &failing, 2}};
    PlugIn** instances = nullptr;
    system->Lock();
    EXPECT_EQ(Voice::Create(100, 2, entries, &instances, system), nullptr);
    system->Unlock();
    // Runs any command left over from the failed creation, which would otherwise register the name
    // unnoticed.
    RunFrame();
    EXPECT_EQ(SubMix::FindByName("Ghost"), nullptr);
    EXPECT_EQ(system->GetVoiceCount(), 0);
}

} // namespace
} // namespace xj::audio::core::testing_rig
