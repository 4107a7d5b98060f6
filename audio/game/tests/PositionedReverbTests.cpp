// The loudspeaker reverb: the four nearest speakers followed by the slots,
// the delays from the distances, the mixer-driven values, the presets by
// zone, pause and cinematic, and the cinematic's own speakers.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/mixer/DMixIO.h"
#include "audio/game/world/PositionedReverb.h"
#include "audio/game/world/WorldControllers.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, float>>;

// Preset i: word 40 (the delay factor) 1, word 39 (feedback) i; the extra
// words given per preset. Cinematic preset row 0 names preset 5 and puts
// its speaker points at (10, 0), (0, 10), (-10, 0), (0, -10).
std::unique_ptr<Attrib::Test::LoadedVault> Presets(const std::map<int, Words>& extra = {}) {
    using namespace PositionedReverbKey;
    Attrib::VaultWriter w("posreverbs");
    w.AddClass(kPresetClass, kPresetWords * 4);
    for (int i = 0; i < SFXObj_PositionedReverb::kPresets; ++i) {
        w.AddCollection(kPresetClass, kPresetKeys[i]);
        Words words = {{40, 1.0f}, {39, float(i)}};
        if (auto it = extra.find(i); it != extra.end())
            words.insert(words.end(), it->second.begin(), it->second.end());
        for (const auto& [word, value] : words)
            w.SetLayout(kPresetClass, kPresetKeys[i], uint32_t(word) * 4u, value);
    }
    w.AddClass(kCinematicClass, kCinematicWords * 4);
    const uint32_t row0 = kSceneTable[0].presetKey;
    w.AddCollection(kCinematicClass, row0);
    w.SetLayout(kCinematicClass, row0, 0u, kPresetClass);
    w.SetLayout(kCinematicClass, row0, 4u, kPresetKeys[5]);
    const float points[4][2] = {{10.0f, 0.0f}, {0.0f, 10.0f}, {-10.0f, 0.0f}, {0.0f, -10.0f}};
    for (int k = 0; k < 4; ++k) {
        w.SetLayout(kCinematicClass, row0, uint32_t(10 - 2 * k) * 4u, points[k][0]);
        w.SetLayout(kCinematicClass, row0, uint32_t(9 - 2 * k) * 4u, points[k][1]);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("posreverbs", w.Build());
}

struct Speakers : AudioWorldServices {
    int FindMarkers(uint32_t nameHash, float (*out)[3], int capacity) override {
        ++asked;
        if (nameHash != StringHash("SpeakerPosition")) return 0;
        int n = 0;
        for (const auto& p : points)
            if (n < capacity) {
                out[n][0] = p[0];
                out[n][1] = p[1];
                out[n][2] = p[2];
                ++n;
            }
        return n;
    }
    std::vector<std::array<float, 3>> points;
    int asked = 0;
};

struct Cinematic : AudioCinematicServices {
    int StateWord() override { return state; }
    uint32_t SceneKey() override { return scene; }
    bool SceneStart(float position[3], uint16_t& h) override {
        position[0] = 100.0f;
        position[1] = 200.0f;
        position[2] = 5.0f;
        h = heading;
        return true;
    }
    int state = 13;
    uint32_t scene = 0x12345678u; // in no row: row 0
    uint16_t heading = 0x4000;    // a quarter turn
};

class PositionedReverbTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSoundClasses();
        previousWorld = InstallAudioService<AudioWorldServices>(&world);
        io.SetInputBlock(inputs);
        io.SetOutputBlock(&outputs);
        reverb.mMixIO = &io;
        static const char* const names[4] = {"SFXCTL_3DLoudSpeakPos_0", "SFXCTL_3DLoudSpeakPos_1",
                                             "SFXCTL_3DLoudSpeakPos_2", "SFXCTL_3DLoudSpeakPos_3"};
        for (int k = 0; k < 4; ++k) {
            loudspeakers.push_back(new ("test") SFXCTL_3DObjPos(FindSoundClassRecord(names[k])));
            reverb.SetDependency(loudspeakers.back());
        }
        path.Init();
        reverb.SetDependency(&path);
        AudioListeners[0] = AudioListener{};
    }
    void TearDown() override {
        InstallAudioService<AudioWorldServices>(previousWorld);
        TheAudioPause.reasons = 0;
        for (SFXCTL_3DObjPos* l : loudspeakers)
            delete l;
    }
    void Start(const std::map<int, Words>& extra = {}) {
        vault = Presets(extra);
        reverb.Init();
    }
    void ListenAt(float x, float y = 0.0f) { AudioListeners[0].cameraPosition = Vector3{x, y, 0.0f}; }
    // The distances of the speakers the slots hold (-1 for an empty slot).
    std::vector<float> SlotDistances() const {
        std::vector<float> out;
        for (const auto& s : reverb.mSlots)
            out.push_back(s.speaker < 0 ? -1.0f : std::round(reverb.mSpeakers[s.speaker].distance));
        return out;
    }

    Speakers world;
    AudioWorldServices* previousWorld = nullptr;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    std::vector<SFXCTL_3DObjPos*> loudspeakers;
    SFXCTL_TrackPath path;
    SFXObj_PositionedReverb reverb;
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixOutputBlock outputs{};
    Zandrel::DMixIO io;
};

TEST_F(PositionedReverbTest, TheFourNearestSpeakersKeepTheirSlots) {
    // 30, 10, 50, 20 and 40 m from the origin, the 50 m one across the road.
    world.points = {{30.0f, 0.0f, 0.0f},
                    {10.0f, 0.0f, 0.0f},
                    {0.0f, 50.0f, 0.0f},
                    {20.0f, 0.0f, 0.0f},
                    {-40.0f, 0.0f, 0.0f}};
    Start();
    EXPECT_EQ(reverb.mSpeakersPresent, 1);
    ListenAt(0.0f);
    reverb.Update(0.1f);
    EXPECT_EQ(SlotDistances(), (std::vector<float>{10.0f, 20.0f, 30.0f, 40.0f}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(loudspeakers[size_t(k)]->mSource, reverb.mSpeakers[reverb.mSlots[k].speaker].position) << k;
    // The 50 m speaker comes nearer than the 40 m one: only that slot moves.
    const std::vector<int> before = {reverb.mSlots[0].speaker, reverb.mSlots[1].speaker,
                                     reverb.mSlots[2].speaker, reverb.mSlots[3].speaker};
    ListenAt(0.0f, 15.0f);
    reverb.Update(0.1f);
    for (int k = 0; k < 4; ++k) {
        if (before[size_t(k)] == 4) // the 40 m speaker
            EXPECT_EQ(reverb.mSlots[k].speaker, 2) << k;
        else
            EXPECT_EQ(reverb.mSlots[k].speaker, before[size_t(k)]) << k;
    }
    // The markers are collected once; Stop empties the list and they come
    // back on the next update.
    EXPECT_EQ(world.asked, 1);
    reverb.Stop();
    EXPECT_EQ(reverb.mSpeakers.Size(), 0);
    reverb.Update(0.1f);
    EXPECT_EQ(world.asked, 2);
    EXPECT_EQ(reverb.mSpeakers.Size(), 5);
}

TEST_F(PositionedReverbTest, FewerThanFourSpeakersInEmptySlotsBindNone) {
    for (float x : {10.0f, 20.0f, 30.0f})
        world.points.push_back({x, 0.0f, 0.0f});
    Start();
    reverb.Update(0.1f);
    // The unfilled fourth place is held by every empty slot.
    EXPECT_EQ(SlotDistances(), (std::vector<float>{-1.0f, -1.0f, -1.0f, -1.0f}));
    for (const auto& l : loudspeakers)
        EXPECT_EQ(l->mSource, nullptr);
    // Slots with no speaker use the farthest distance: 150 / 343 s.
    reverb.Process();
    EXPECT_NEAR(reverb.mProcessDelay[0], 0.42f, 1e-6f);
}

TEST_F(PositionedReverbTest, DelaysFollowTheDistanceInWholeStepsUpToTheLongest) {
    // Speakers at 10, 68.6, 75.117 (0.219 s) and 200 m; preset 4 halves the
    // speed factor (word 40 of 2).
    for (float x : {10.0f, 68.6f, 0.219f * 343.0f, 200.0f})
        world.points.push_back({x, 0.0f, 0.0f});
    Start({{4, {{40, 2.0f}}}, {5, {{40, 0.5f}}}});
    reverb.Update(0.1f);
    ASSERT_EQ(SlotDistances(), (std::vector<float>{10.0f, 69.0f, 75.0f, 200.0f}));
    const struct {
        float exact;   // at a preset change
        float stepped; // in Process: whole 20 ms steps
    } cases[] = {{10.0f / 343.0f, 0.02f}, {0.2f, 0.2f}, {0.219f, 0.2f}, {150.0f / 343.0f, 0.42f}};
    path.mInZone = 1;
    path.mPositionedPreset = 3;
    reverb.Update(0.1f);
    reverb.Process();
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(reverb.mParams[kPrSpeaker + 7 * k + kSpkDelay], cases[k].exact, 1e-5f) << k;
        EXPECT_NEAR(reverb.mProcessDelay[k], cases[k].stepped, 1e-6f) << k;
    }
    // With word 40 at 2 the 200 m speaker's delay is 150 / 686 s; with 0.5
    // (preset 5) every delay doubles, up to the longest, 0.45 s.
    path.mPositionedPreset = 4;
    reverb.Update(0.1f);
    EXPECT_NEAR(reverb.mParams[kPrSpeaker + 21 + kSpkDelay], 150.0f / 686.0f, 1e-5f);
    path.mPositionedPreset = 5;
    reverb.Update(0.1f);
    EXPECT_NEAR(reverb.mParams[kPrSpeaker + 7 + kSpkDelay], 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + 21 + kSpkDelay], 0.45f);
}

TEST_F(PositionedReverbTest, TheZonePausesAndMixerOutputsChooseWhatIsSet) {
    world.points.push_back({0.0f, 0.0f, 0.0f});
    Start({{3, {{38, 500.0f}, {37, 4000.0f}}}});
    EXPECT_EQ(reverb.mPresetIndex, 0);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + kSpkFeedback], 0.0f);
    // In a zone naming preset 3 (the low four bits).
    path.mInZone = 1;
    path.mPositionedPreset = 0x13;
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mPresetIndex, 3);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + kSpkFeedback], 3.0f);
    // Paused for the pause menu's reason 11 (and the loading screens' 14,
    // 20, 22): preset 8, back to the zone's once the reason clears.
    for (int reason : {11, 14, 20, 22}) {
        TheAudioPause.reasons = 1u << reason;
        reverb.Update(0.1f);
        EXPECT_EQ(reverb.mPresetIndex, 8) << reason;
        TheAudioPause.reasons = 0;
        reverb.Update(0.1f);
        EXPECT_EQ(reverb.mPresetIndex, 3) << reason;
    }
    // Out of the zone the preset stays.
    path.mInZone = 0;
    path.mPositionedPreset = 6;
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mPresetIndex, 3);
    // The mixer's outputs: levels, azimuths, filters floored and capped by
    // the preset.
    outputs.mOutputs[0] = 16384; // azimuth of slot 0
    outputs.mOutputs[4] = 32767; // speech to the reverberator
    outputs.mOutputs[5] = 0x8000 | 16384;
    outputs.mOutputs[15] = 200;  // below the floor of 500
    outputs.mOutputs[16] = 900;  // speaker 1: no floor
    outputs.mOutputs[19] = 9000; // above the cap of 4000
    reverb.Process();
    EXPECT_NEAR(reverb.mParams[kPrSpeaker + kSpkAzimuth], 16384.0f / 65535.0f * 360.0f, 1e-3f);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeechReverbSend], 1.0f);
    EXPECT_NEAR(reverb.mParams[kPrMusicGain], 16384.0f / 32767.0f, 1e-6f);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + kSpkHighPass], 500.0f);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + 7 + kSpkHighPass], 900.0f);
    EXPECT_FLOAT_EQ(reverb.mParams[kPrSpeaker + kSpkLowPass], 4000.0f);
}

TEST_F(PositionedReverbTest, NoMarkersLeaveTheSlotsUnboundAndProcessIdle) {
    Start();
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mSpeakersPresent, 0);
    EXPECT_EQ(SlotDistances(), (std::vector<float>{-1.0f, -1.0f, -1.0f, -1.0f}));
    // At a preset change the delays use 150 m: 150 / 343 s.
    EXPECT_NEAR(reverb.mParams[kPrSpeaker + kSpkDelay], 150.0f / 343.0f, 1e-6f);
    reverb.mProcessDelay[0] = -1.0f;
    reverb.Process();
    EXPECT_EQ(reverb.mProcessDelay[0], -1.0f);
}

TEST_F(PositionedReverbTest, ACinematicPlacesItsFourSpeakersAndPreset) {
    world.points.push_back({0.0f, 0.0f, 0.0f});
    Start();
    Cinematic cinematic;
    AudioCinematicServices* previous = InstallAudioService<AudioCinematicServices>(&cinematic);
    ListenAt(100.0f, 200.0f);
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mCinematicSeen, 1);
    EXPECT_EQ(reverb.mPresetIndex, 5);
    // Each point turned a quarter turn about the scene's start.
    const float expected[4][2] = {{100.0f, 210.0f}, {90.0f, 200.0f}, {100.0f, 190.0f}, {110.0f, 200.0f}};
    ASSERT_EQ(reverb.mSpeakers.Size(), 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(reverb.mSpeakers[k].position[0], expected[k][0], 1e-3f) << k;
        EXPECT_NEAR(reverb.mSpeakers[k].position[1], expected[k][1], 1e-3f) << k;
        EXPECT_FLOAT_EQ(reverb.mSpeakers[k].position[2], 5.0f);
        EXPECT_EQ(reverb.mSlots[k].speaker, k);
        EXPECT_EQ(loudspeakers[size_t(k)]->mSource, reverb.mSpeakers[k].position);
        EXPECT_NEAR(reverb.mSpeakers[k].distance, std::sqrt(125.0f), 1e-3f);
    }
    // Paused during the scene: preset 8.
    TheAudioPause.reasons = 1u << 11;
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mPresetIndex, 8);
    TheAudioPause.reasons = 0;
    // The scene ends: the world's one speaker again, and the slots past it
    // emptied.
    cinematic.state = 0;
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mCinematicSeen, 0);
    EXPECT_EQ(reverb.mSpeakers.Size(), 1);
    for (const auto& s : reverb.mSlots)
        EXPECT_LT(s.speaker, 1);
    InstallAudioService<AudioCinematicServices>(previous);
}

} // namespace
