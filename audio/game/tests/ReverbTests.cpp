// The world reverb: its presets by zone, the cross-fade to a new preset, the
// side chains' delays and gains from the room to either side, and the preset
// words it reports.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/SoundServices.h"
#include "audio/game/mixer/DMixIO.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Words = std::vector<std::pair<int, float>>;

// Presets 0..15: preset i's output gain (word 9) is i, its reference
// distance 10 and side-delay factor 1; the extra words given per preset.
std::unique_ptr<Attrib::Test::LoadedVault> Presets(const std::map<int, Words>& extra) {
    // Vault records are keyed with Attrib::StringToKey, while a zone refers to a preset by
    // StringHash (see ZoneKey). Both start from the text PresetName writes, so the two sides agree
    // only through that name.
    Attrib::VaultWriter w("worldreverbs");
    w.AddClass(WorldReverbKey::kPresetClass, WorldReverbKey::kRecordSize);
    for (int i = 0; i < SFXObj_WorldReverb::kPresets; ++i) {
        char name[16];
        SFXObj_WorldReverb::PresetName(i, name);
        const uint32_t key = Attrib::StringToKey(name);
        w.AddCollection(WorldReverbKey::kPresetClass, key);
        Words words = {{9, float(i)}, {14, 10.0f}, {18, 1.0f}};
        if (auto it = extra.find(i); it != extra.end())
            words.insert(words.end(), it->second.begin(), it->second.end());
        // Word numbers count from one, so word 9 lands at byte offset (9 - 1) * 4 = 32 and word 13
        // at 48.
        for (const auto& [word, value] : words)
            w.SetLayout(WorldReverbKey::kPresetClass, key, uint32_t(word - 1) * 4u, value);
    }
    return std::make_unique<Attrib::Test::LoadedVault>("worldreverbs", w.Build());
}

uint32_t ZoneKey(int preset) {
    char name[16];
    SFXObj_WorldReverb::PresetName(preset, name);
    return StringHash(name);
}

// The vault is declared first and so destroyed last, after the reverb that was initialised while
// it was loaded.
class WorldReverbTest : public ::testing::Test {
protected:
    // The order matters: the side distances are written after path.Init, and the reverb is given
    // its path and its mix input block before its own Init runs.
    void Start(const std::map<int, Words>& extra = {}) {
        vault = Presets(extra);
        io.SetInputBlock(inputs);
        reverb.mMixIO = &io;
        path.Init();
        path.mLeft = path.mRight = 40.0f;
        reverb.SetDependency(&path);
        reverb.Init();
    }
    // One frame: the zone (if any) taken this update, then the reverb.
    void Frame(float dt, int preset = -1) {
        // The flag is written every frame, so a zone counts as new for a single frame. With the
        // default of -1 the key is left alone and the running fade simply goes on.
        path.mZoneChanged = preset >= 0 ? 1 : 0;
        if (preset >= 0) path.mWorldReverbKey = ZoneKey(preset);
        reverb.Update(dt);
        reverb.Process();
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    SFXCTL_TrackPath path;
    SFXObj_WorldReverb reverb;
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
};

TEST_F(WorldReverbTest, TheNamesRunFromZeroZeroToFifteen) {
    char name[16];
    SFXObj_WorldReverb::PresetName(0, name);
    EXPECT_STREQ(name, "world_reverb_00");
    SFXObj_WorldReverb::PresetName(3, name);
    EXPECT_STREQ(name, "world_reverb_03");
    SFXObj_WorldReverb::PresetName(15, name);
    EXPECT_STREQ(name, "world_reverb_15");
}

// The delay is the distance divided by 343, with the distance held between the reference distance
// 10 and the zone's maximum. The gain is 10 divided by the unlimited distance and at most 1: 40
// gives 10 / 40 = 0.25, and 500 gives 10 / 500 = 0.02.
TEST_F(WorldReverbTest, SideChainsDelayByTheRoomAndFallOffPastTheReference) {
    Start();
    path.mMinimum = 1.0f; // the zone's limits
    path.mMaximum = 100.0f;
    struct Case {
        float distance;
        float delay;
        float gain;
    } cases[] = {{40.0f, 40.0f / 343.0f, 0.25f},
                 {10.0f, 10.0f / 343.0f, 1.0f},
                 {4.0f, 10.0f / 343.0f, 1.0f},
                 {500.0f, 100.0f / 343.0f, 0.02f}}; // limited to the zone's maximum; the gain from 500
    for (const Case& c : cases) {
        path.mLeft = c.distance;
        path.mRight = 40.0f;
        Frame(1.0f / 60.0f);
        EXPECT_NEAR(reverb.mApplied[kWrLeftDistance + kSideDelay], c.delay, 1e-6f) << c.distance;
        EXPECT_NEAR(reverb.mApplied[kWrLeftDistance + kSideGain], c.gain, 1e-6f) << c.distance;
        // The right side stays at 40 in each case, 40 / 343 = 0.1166, so a change on the left must
        // not reach it.
        EXPECT_NEAR(reverb.mApplied[kWrRightDistance + kSideDelay], 0.1166f, 1e-4f);
    }
}

TEST_F(WorldReverbTest, ANewPresetFadesInLinearlyOverItsFadeTime) {
    Start({{5, {{13, 2.0f}}}, {3, {{13, 1.0f}}}});
    // A step of zero seconds takes the new preset without moving its fade on, which lets the next
    // frame cover the whole fade time.
    Frame(0.0f, 3);
    EXPECT_EQ(reverb.mPresetIndex, 3);
    Frame(1.0f); // preset 3's own fade of 1 s ends
    EXPECT_FLOAT_EQ(reverb.mApplied[kWrOutputGain], 3.0f);
    EXPECT_EQ(reverb.mFading, 0);
    Frame(0.0f, 5);
    EXPECT_EQ(reverb.mFading, 1);
    // The fade lasts the 2 s of the incoming preset 5, not the 1 s of preset 3. Each half-second
    // is a quarter of the way from 3 to 5: 3.5, 4, 4.5, 5.
    for (int step = 1; step <= 4; ++step) {
        Frame(0.5f);
        EXPECT_NEAR(reverb.mApplied[kWrOutputGain], 3.0f + 2.0f * float(step) / 4.0f, 1e-5f) << step;
    }
    EXPECT_EQ(reverb.mFading, 0);
    // A zone naming no preset keeps the one in use.
    path.mZoneChanged = 1;
    // The key is set by hand because Frame can only name keys built from a preset number.
    path.mWorldReverbKey = 0x1234;
    reverb.Update(0.1f);
    EXPECT_EQ(reverb.mPresetIndex, 5);
    EXPECT_EQ(reverb.mFading, 0);
}

// Not-a-number fails every ordered comparison, so a plain test for a time of zero or less would
// let it through into the fade. Each frame here lasts 0.25 s and must already end on the full
// preset.
TEST_F(WorldReverbTest, AFadeTimeOfZeroOrNoNumberTakesThePresetAtOnce) {
    Start({{7, {{13, NAN}}}, {8, {{13, 0.0f}}}, {9, {{13, -1.0f}}}});
    for (int preset : {7, 8, 9}) {
        Frame(0.25f, preset);
        EXPECT_FLOAT_EQ(reverb.mApplied[kWrOutputGain], float(preset)) << preset;
        EXPECT_EQ(reverb.mFading, 0) << preset;
    }
}

struct InCinematic : AudioCinematicServices {
    int StateWord() override { return 13; }
};

// Presets 10, 11, 14 and 15 raise words 0 to 3 to full scale, 32767. All four words are checked
// for each preset, so a word left over from the previous case shows up; preset 12 expects none.
TEST_F(WorldReverbTest, FourPresetsAreReportedExceptWhileACinematicPlays) {
    Start();
    const struct {
        int preset;
        int word;
    } cases[] = {{10, 0}, {11, 1}, {14, 2}, {15, 3}, {12, -1}};
    for (const auto& c : cases) {
        Frame(0.0f, c.preset);
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(inputs[w], w == c.word ? 32767 : 0) << c.preset << " " << w;
    }
    Frame(0.0f, 10);
    InCinematic cinematic;
    AudioCinematicServices* previous = InstallAudioService<AudioCinematicServices>(&cinematic);
    // No zone is named in this frame, so preset 10 is still in use and only the cinematic's state
    // word can have cleared its report.
    Frame(0.0f);
    EXPECT_EQ(inputs[0], 0);
    // The service is a local object, so the previous one has to be put back before the test
    // returns.
    InstallAudioService<AudioCinematicServices>(previous);
}

} // namespace
