// The main state's game and world controllers: the pause categories, the
// game flow and the volumes as mixer input words, and the reverb zone's room
// to either side of the player's car.
#include "audio/game/AudioListeners.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SoundServices.h"
#include "audio/game/mixer/DMixIO.h"
#include "audio/game/world/GameControllers.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/writers/SoundZoneWriter.h"
#include "core/Chunk.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "world/streaming/TrackPathManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// Ties a node to an input block of its own, so a test can read the words the node writes. It is
// declared after the node and so dies first; each test therefore sets mMixIO to null before
// leaving the scope.
struct Connected {
    explicit Connected(SndBase& node) {
        io.SetInputBlock(inputs);
        node.mMixIO = &io;
    }
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
};

TEST(GameControllers, PauseCategoriesBecomeFullWords) {
    SFXCTL_GameState state;
    Connected c(state);
    // Starts from 5, a value the controller does not write, so a cleared word can be told from an
    // untouched one.
    for (int32_t& w : c.inputs)
        w = 5;
    // The pause words are global. They are put back right after the update, before any check, so a
    // failing check cannot leave them changed.
    const AudioPauseWords saved = TheAudioPause;
    TheAudioPause.categories = (1u << 0) | (1u << 3);
    state.PostUpdate();
    TheAudioPause = saved;
    // Bit i of the categories drives word i: bits 0 and 3 give full words there and zeros in the
    // other thirteen.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(c.inputs[i], i == 0 || i == 3 ? 32767 : 0) << i;
    state.mMixIO = nullptr;
}

TEST(GameControllers, TheFlowWordsWithoutARaceAndWithStaging) {
    SFXCTL_GameFlow flow;
    Connected c(flow);
    // Starting from full shows which words are cleared, and that word 4 is not written while no
    // staging reader is set.
    for (int32_t& w : c.inputs)
        w = 32767;
    flow.PostUpdate();
    // No race: the mode words cleared; no sound system: low detail.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.inputs[i], 0) << i;
    EXPECT_EQ(c.inputs[4], 32767) << "left as it was";
    EXPECT_EQ(c.inputs[5], 0);
    EXPECT_EQ(c.inputs[6], 32767);
    // Zeroed first, so that the full value below must come from the reader's answer.
    c.inputs[4] = 0;
    SetAudioStagingReader([] { return true; });
    flow.PostUpdate();
    EXPECT_EQ(c.inputs[4], 32767);
    // The reader is global, so it is removed for later tests; without one, staging counts as not
    // exited.
    SetAudioStagingReader(nullptr);
    EXPECT_FALSE(AudioStagingExited());
    flow.mMixIO = nullptr;
}

// Zones loaded into the track-path manager for the life of the object.
class LoadedZones {
public:
    // The buffer is filled before loading and kept as a member, because unloading must pass the
    // same header address as loading did.
    explicit LoadedZones(const std::vector<SoundZoneWriter::Zone>& zones)
        : mBytes(SoundZoneWriter::Container(zones)) {
        mLoaded = TrackPathManager::LoadChunk(Header()) != 0;
    }
    ~LoadedZones() { TrackPathManager::UnloadChunk(Header()); }
    bool loaded() const { return mLoaded; }

private:
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(mBytes.data()); }
    std::vector<uint8_t> mBytes;
    bool mLoaded = false;
};

// left and right are distances from a car at the origin. ReverbZone(12, 500, ...) covers x from
// -50 to 50 and y from -12 to 500.
SoundZoneWriter::Zone ReverbZone(float left, float right, int32_t minimum, int32_t maximum) {
    SoundZoneWriter::Zone z;
    z.type = kReverbZoneType;
    z.worldReverbKey = 0xABCD;
    z.minimumDistance = minimum;
    z.maximumDistance = maximum;
    z.positionedPreset = 5;
    // The car at the origin looks along +x: left is -y, right +y.
    z.corners = SoundZoneWriter::Rect(-50.0f, -left, 50.0f, right);
    return z;
}

class TrackPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAudioListeners();
        // Gives the listener the +x heading that ReverbZone relies on for its sides.
        AudioListeners[0].cameraHeading[0][0] = 1.0f;
        path.Init();
    }
    void TearDown() override { ResetAudioListeners(); }
    SFXCTL_TrackPath path;
};

TEST_F(TrackPathTest, ASingleZoneSettlesAtItsLimitsOverEightUpdates) {
    // The left side, 12, lies under the minimum and is raised to 20; the right side, 500, lies
    // over the maximum and is cut to 100.
    LoadedZones zones({ReverbZone(12.0f, 500.0f, 20, 100)});
    ASSERT_TRUE(zones.loaded());
    path.Update(0.0f);
    EXPECT_EQ(path.mZoneChanged, 1);
    EXPECT_EQ(path.mInZone, 1);
    EXPECT_EQ(path.mWorldReverbKey, 0xABCDu);
    EXPECT_EQ(path.mPositionedPreset, 5u);
    // The sides are averaged over eight updates starting from zeros, so the first update gives 20
    // / 8 = 2.5 and 100 / 8 = 12.5, and the eighth reaches the full values.
    EXPECT_FLOAT_EQ(path.mLeft, 20.0f / 8);
    EXPECT_FLOAT_EQ(path.mRight, 100.0f / 8);
    for (int i = 1; i < 8; ++i) {
        path.Update(0.0f);
        // The change flag lasts one update; staying in the same zone does not raise it again.
        EXPECT_EQ(path.mZoneChanged, 0);
    }
    EXPECT_FLOAT_EQ(path.mLeft, 20.0f);
    EXPECT_FLOAT_EQ(path.mRight, 100.0f);
    EXPECT_FLOAT_EQ(path.mAverageMinimum, 20.0f);
    EXPECT_FLOAT_EQ(path.mAverageMaximum, 100.0f);
    // Off the zone: everything published stays.
    AudioListeners[0].carPosition = Vector3{0.0f, 900.0f, 0.0f};
    // y = 900 is past the zone's edge at 500. Only the in-zone flag drops, so the reverb does not
    // jump as the car leaves.
    path.Update(0.0f);
    EXPECT_EQ(path.mInZone, 0);
    EXPECT_FLOAT_EQ(path.mRight, 100.0f);
    // A position that is not a number is in no zone.
    AudioListeners[0].carPosition = Vector3{std::nanf(""), 0.0f, 0.0f};
    path.Update(0.0f);
    EXPECT_EQ(path.mInZone, 0);
}

TEST_F(TrackPathTest, LimitsBelowOneTakeTheirDefaultsAndOverlappingZonesTakeTheLargerSide) {
    LoadedZones zones({ReverbZone(30.0f, 40.0f, 0, 0), ReverbZone(60.0f, 25.0f, 5, 200)});
    ASSERT_TRUE(zones.loaded());
    for (int i = 0; i < 8; ++i)
        path.Update(0.0f);
    // The zeros of the first zone become 1 and 100, and these are published, not the 5 and 200 of
    // the second. The sides are picked one by one: left is the larger of 30 and 60, right the
    // larger of 40 and 25.
    EXPECT_FLOAT_EQ(path.mMinimum, 1.0f);
    EXPECT_FLOAT_EQ(path.mMaximum, 100.0f);
    EXPECT_FLOAT_EQ(path.mLeft, 60.0f);
    EXPECT_FLOAT_EQ(path.mRight, 40.0f);
}

TEST(ZoneSides, NearestCrossingAndZonesThatCrossNothing) {
    std::vector<SoundZoneWriter::Zone> list = {ReverbZone(10.0f, 20.0f, 1, 100)};
    SoundZoneWriter::Zone line;
    // Two corners make a line, which has no inside.
    line.corners = {{0.0f, 0.0f}, {10.0f, 0.0f}};
    list.push_back(line);
    const std::vector<uint8_t> bytes = SoundZoneWriter::Records(list);
    const auto* box = reinterpret_cast<const TrackPathZone*>(bytes.data());
    // Records lie end to end, and each one's size leads to the next. Both pointers look into
    // bytes, which must outlive them.
    const auto* two = reinterpret_cast<const TrackPathZone*>(bytes.data() + box->size);
    float d = -1.0f;
    // From the origin towards +y the edge at y = 20 is met first; towards +x it is the one at x =
    // 50.
    ASSERT_TRUE(ZoneSideDistance(*box, 0.0f, 0.0f, 0.0f, 1.0f, d));
    EXPECT_FLOAT_EQ(d, 20.0f);
    ASSERT_TRUE(ZoneSideDistance(*box, 0.0f, 0.0f, 1.0f, 0.0f, d));
    EXPECT_FLOAT_EQ(d, 50.0f);
    EXPECT_FALSE(ZoneSideDistance(*box, 0.0f, 0.0f, std::nanf(""), 1.0f, d));
    EXPECT_FALSE(ZoneSideDistance(*box, INFINITY, 0.0f, 0.0f, 1.0f, d));
    // The ray from (5, -1) towards +y would meet the line after 1, yet the result is false, as a
    // zone of two corners has no sides to cross.
    EXPECT_FALSE(ZoneSideDistance(*two, 5.0f, -1.0f, 0.0f, 1.0f, d));
    const ZoneSoundParams p = ReadZoneSoundParams(*box);
    EXPECT_EQ(p.worldReverbKey, 0xABCDu);
    EXPECT_EQ(p.minimumDistance, 1);
    EXPECT_EQ(p.maximumDistance, 100);
}

// Options by data id.
struct Options : AudioFrontEndServices {
    // An id without a value answers false and leaves out as it was.
    bool GetFloat(int id, float* out) override {
        auto it = values.find(id);
        if (it == values.end()) return false;
        *out = it->second;
        return true;
    }
    // Unlike GetFloat, this always answers true: a missing id is added as 0, and fractions are cut
    // off.
    bool GetInt(int id, int* out) override {
        *out = int(values[id]);
        return true;
    }
    void SetFloat(int id, float value) override {
        values[id] = value;
        ++writes;
    }
    int MasterVolumeWord() override { return word; }
    std::map<int, float> values;
    int word = 10;
    int writes = 0;
};

TEST(GameControllers, MasterVolumeAttenuationsAndTheMusicFlowWord) {
    Options options;
    AudioFrontEndServices* previous = InstallAudioService<AudioFrontEndServices>(&options);
    {
        // The inner block ends the controller's life before the options service is replaced.
        SFXCTL_MasterVol master;
        Connected c(master);
        const int attenuated[] = {0, 1, 2, 3, 4, 5};
        struct Case {
            float master;
            float option;
            int32_t word0;
        };
        // Word 0 is an attenuation, full when silent: it falls as master times option rises. A
        // product of 0.5 gives half of 32767, cut to 16383.
        const Case cases[] = {{0.0f, 1.0f, 32767}, {1.0f, 1.0f, 0}, {1.0f, 0.0f, 32767}, {1.0f, 0.5f, 16383}};
        for (const Case& k : cases) {
            // The whole table is set afresh for each case, since Update writes option 5007 back.
            options.values = {{5007, k.master}, {5012, k.option}, {5014, 1.0f}, {5010, 1.0f},
                              {5016, 1.0f},     {5020, 1.0f},     {3035, 0.0f}};
            master.Update(0.0f);
            EXPECT_EQ(c.inputs[0], k.word0) << k.master << " " << k.option;
            // The start-up master setting of 10 writes the option back as it was.
            EXPECT_FLOAT_EQ(options.values[5007], k.master);
            if (k.master == 0.0f) {
                for (int w : attenuated)
                    EXPECT_EQ(c.inputs[w], 32767) << w;
            }
        }
        EXPECT_EQ(c.inputs[6], 0); // audio time runs
        EXPECT_EQ(c.inputs[8], 0); // not the track-car view
        EXPECT_EQ(c.inputs[11], 32767);
        EXPECT_EQ(c.inputs[14], 0);
        options.values[3035] = 1.0f;
        // The setting counts against 10, so 5 halves the option: 0.8 x 5 / 10 = 0.4 is written
        // back.
        options.word = 5; // half the master setting
        options.values[5007] = 0.8f;
        master.Update(0.0f);
        EXPECT_EQ(c.inputs[14], 32767);
        EXPECT_FLOAT_EQ(options.values[5007], 0.4f);
        // Word 9 from the music flow's first word, never negative.
        Hermes::MNotifyMusicFlow m;
        m.Part = 1234;
        // The word is checked with no Update in between, so the handler must write it during Send.
        m.Send(Hermes::Ports::kPostRaceFlow);
        EXPECT_EQ(c.inputs[9], 1234);
        m.Part = -5;
        m.Send(Hermes::Ports::kPostRaceFlow);
        EXPECT_EQ(c.inputs[9], 0);
        master.mMixIO = nullptr;
    }
    InstallAudioService<AudioFrontEndServices>(previous);
}

} // namespace
