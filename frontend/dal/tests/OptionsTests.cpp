// The options layer over a fresh profile: stored forms, wrapped steps,
// defaults, lists and texts, the renderer's options and the jukebox.
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace DALTest;

class Options : public World {};

TEST_F(Options, ValuesAreStoredConvertedAndClampedAsTheScreensSeeThem) {
    DALManager& dal = Dal();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Chooses between SetFloat and AddFloat for the second step of a row.
    enum Op { kSet, kAdd };
    // {id, value set first, operation, its value, answered, float read after, int read after (-1 none)}
    struct Case {
        DALDataId id;
        float start;
        Op op;
        float value;
        bool answered;
        float expected;
        int expectedInt;
    } cases[] = {
        {5007, 0.9f, kAdd, 0.3f, true, 1.0f, -1},   // adds clamp to 0..1
        {5007, 0.2f, kAdd, -0.5f, true, 0.0f, -1},  //
        {5017, 0.5f, kAdd, 0.1f, false, 0.5f, -1},  // a volume without an add
        {5008, 0.5f, kSet, nan, false, 0.5f, -1},   // NaN refused, nothing changed
        {5008, 0.5f, kAdd, nan, false, 0.5f, -1},   //
        {5006, 1.0f, kSet, 0.1f, true, 0.3f, -1},   // the force-feedback floor
        {5095, 0.0f, kSet, 0.42f, true, 0.45f, 45}, // brightness stored exact, read rounded up
        {5009, 1.0f, kAdd, 0.0f, true, 3.0f, -1},   // audio detail toggles 1 <-> 3
        {5009, 3.0f, kAdd, 0.0f, true, 1.0f, -1},   //
    };
    for (const Case& c : cases) {
        // The start value goes in through the layer as well, so it must be one that the option
        // accepts, even in rows whose second step is refused.
        ASSERT_TRUE(dal.SetFloat(c.id, c.start, -1, -1, -1)) << c.id;
        const bool answered =
            c.op == kSet ? dal.SetFloat(c.id, c.value, -1, -1, -1) : dal.AddFloat(c.id, c.value, -1, -1, -1);
        EXPECT_EQ(answered, c.answered) << c.id << " " << c.start << " " << c.value;
        // Compared with a small tolerance, because sums such as 0.5 + 0.1 are not exact in a
        // float.
        EXPECT_FLOAT_EQ(Float(c.id), c.expected) << c.id << " " << c.start << " " << c.value;
        if (c.expectedInt >= 0) {
            EXPECT_EQ(Int(c.id), c.expectedInt) << c.id;
        }
    }
    // Left over from the brightness row: 0.42 is kept as 42, while reads go up to the next step of
    // five, 0.45 or 45. Adding a row that sets 5095 or 5006 later in the table would change what
    // these two checks see.
    EXPECT_EQ(RenderPlatform::GetOption(11), 42) << "the exact brightness is kept";
    EXPECT_FLOAT_EQ(DALOptionWords::GetForceFeedbackStrength(), 0.3f) << "and handed on";
    // 5010 is 5008 (the volume stored before it) times the master volume.
    ASSERT_TRUE(dal.SetFloat(5007, 0.5f, -1, -1, -1));
    ASSERT_TRUE(dal.SetFloat(5008, 0.8f, -1, -1, -1));
    // 0.8 times the master volume of 0.5.
    EXPECT_FLOAT_EQ(Float(5010), 0.4f);
    EXPECT_FALSE(dal.SetFloat(5010, 0.1f, -1, -1, -1)) << "an effective volume has no set";
}

// The remainder operator keeps the sign of the left side, so -1 % 3 is -1. A step below 0 needs a
// correction to land on the top value: 5036 has three values and goes from 0 to 2, 5103 has four
// and goes from 0 to 3.
TEST_F(Options, StepsWrapWithAPositiveRemainder) {
    DALManager& dal = Dal();
    struct Case {
        DALDataId id;
        int start, delta, expected;
    } cases[] = {
        {5036, 2, 1, 0},
        {5036, 0, -1, 2},
        {5042, 2, 1, 0},
        {5102, 0, -1, 2},
        {5103, 0, -1, 3},
        {5046, 1, 1, 0},
        {5104, 0, 3, 1},
        {5066, 0, -1, 2},
        {5036, 1, std::numeric_limits<int>::max(), 2}, // 2^31 wraps to 2, no overflow
    };
    for (const Case& c : cases) {
        // The rows use player 0. In the last one 1 + 2147483647 does not fit an int, so the sum
        // must be formed in a wider or unsigned type; 2147483648 leaves 2 when divided by 3.
        ASSERT_TRUE(dal.SetInt(c.id, c.start, 0, -1, -1)) << c.id;
        ASSERT_TRUE(dal.AddInt(c.id, c.delta, 0, -1, -1)) << c.id;
        EXPECT_EQ(Int(c.id, 0), c.expected) << c.id << " from " << c.start << " by " << c.delta;
    }
    // 5037 steps the player's configuration in 0..1, or only 0 with c = 1.
    ASSERT_TRUE(dal.SetInt(5037, 1, 2, -1, -1));
    // With two configurations, 1 + 1 wraps to 0, and the step down after it wraps from 0 to 1.
    ASSERT_TRUE(dal.AddInt(5037, 1, 2, -1, 0));
    EXPECT_EQ(Player(2).mControllerConfig, 0);
    ASSERT_TRUE(dal.AddInt(5037, -1, 2, -1, 0));
    EXPECT_EQ(Player(2).mControllerConfig, 1);
    ASSERT_TRUE(dal.AddInt(5037, -1, 2, -1, 1));
    EXPECT_EQ(Player(2).mControllerConfig, 0) << "below 0 gives the top, 0 with c = 1";
    // A player outside 0..3 is refused.
    int out = 7;
    EXPECT_FALSE(dal.GetInt(5025, &out, 4, -1, -1));
    EXPECT_FALSE(dal.SetInt(5025, 1, -1, -1, -1));
    // A refused read leaves the caller's value as it was.
    EXPECT_EQ(out, 7);
}

TEST_F(Options, TwoPlayersChangeTheCameraAndMinimapReadsAndSteps) {
    StandInLayer event;
    event.ints[{3035, -1}] = 1;
    ScopedLayer installed(3, event);
    DALManager& dal = Dal();
    // A stored 1 reads as 0 while two players play.
    ASSERT_TRUE(dal.SetInt(5108, 1, 0, -1, -1));
    // The read is changed, not the write: SetInt accepted the 1 above.
    EXPECT_EQ(Int(5108, 0), 0);
    // Setting 5103 also sets 5117.
    ASSERT_TRUE(dal.SetInt(5103, 2, 1, -1, -1));
    EXPECT_EQ(Int(5117, 1), 2);
    // 5054 reads 1 while two players play; its step wraps once more.
    Settings().mGameplay.mMinimap = 0;
    EXPECT_EQ(Int(5054), 1);
    ASSERT_TRUE(dal.AddInt(5054, 1, -1, -1, -1));
    EXPECT_EQ(Settings().mGameplay.mMinimap, 0) << "0 + 1 wraps to 1, plus 1 again wraps to 0";
    // 5053 reads 5055 when the event layer has no race code.
    Settings().mGameplay.mByte5055 = 0;
    EXPECT_EQ(Int(5053), 0);
    // mMinimap is 0 at this point, so the 1 read below comes from the two-player rule of 5054 and
    // not from the stored setting.
    event.ints[{3013, -1}] = 12;
    EXPECT_EQ(Int(5053), 1) << "with a race code it reads 5054";
}

TEST_F(Options, BitsReversedOptionsAndTheLiveAspect) {
    DALManager& dal = Dal();
    ASSERT_TRUE(dal.SetInt(5056, 0, -1, -1, -1));
    // For 5057 the first argument is a bit mask and the value says whether to set or clear those
    // bits. 0x12 sets two bits in 5056; clearing 0x02 afterwards leaves 0x10.
    ASSERT_TRUE(dal.SetInt(5057, 1, 0x12, -1, -1));
    EXPECT_EQ(Int(5056), 0x12);
    EXPECT_EQ(Int(5057, 0x10), 1);
    ASSERT_TRUE(dal.SetInt(5057, 0, 0x02, -1, -1));
    EXPECT_EQ(Int(5056), 0x10);
    // The car detail is render option 5 shown reversed.
    for (auto [stored, shown] : std::vector<std::pair<int, int>>{{0, 3}, {1, 2}, {2, 1}, {7, 1}}) {
        // The shown value is 3 less the stored one: 0 gives 3 and 2 gives 1. The stored 7 would
        // give -4 and reads as the lowest shown value, 1.
        RenderPlatform::SetOption(5, stored);
        EXPECT_EQ(Int(5087), shown) << stored;
    }
    ASSERT_TRUE(dal.SetInt(5087, 3, -1, -1, -1));
    EXPECT_EQ(RenderPlatform::GetOption(5), 0);
    // The set still answers true, so the result does not tell a caller whether the value was
    // taken.
    ASSERT_TRUE(dal.SetInt(5087, 9, -1, -1, -1)) << "other values are ignored";
    EXPECT_EQ(RenderPlatform::GetOption(5), 0);
    // 5065 reads the live aspect test, not the stored byte.
    ASSERT_TRUE(dal.SetInt(5065, 0, -1, -1, -1));
    // The expected value is asked from the renderer too, so the check holds on a wide and on a
    // normal screen.
    EXPECT_EQ(Int(5065), RenderPlatform::IsWideScreen() ? 1 : 0);
    // The pending display mode is read from the renderer the first time.
    EXPECT_EQ(DALOptionWords::GetPendingDisplayMode(), -1);
    // The pending mode is still -1 before this read, which then has to fetch the current index.
    EXPECT_EQ(Int(5080), RenderPlatform::CurrentDisplayModeIndex());
    // A video step that sets the custom level.
    ASSERT_TRUE(dal.SetInt(5079, 1, -1, -1, -1));
    // Changing a single video option moves the performance level away from the preset 1: it is
    // stored as 4 and shown as 3.
    ASSERT_TRUE(dal.AddInt(5090, 1, -1, -1, -1));
    EXPECT_EQ(DALOptionWords::GetPerformanceLevel(), 4);
    EXPECT_EQ(Int(5079), 3) << "the custom level shows as 3";
    // Placeholders answer without effect.
    EXPECT_EQ(Int(5120), 0);
    int out = 5;
    // The answer of 5136 depends on the first argument: 1 is refused, 5125 is accepted.
    EXPECT_FALSE(dal.GetInt(5136, &out, 1, -1, -1));
    EXPECT_TRUE(dal.GetInt(5136, &out, 5125, -1, -1));
    EXPECT_FALSE(dal.GetInt(5111, &out, 0, -1, -1));
}

TEST_F(Options, DefaultsResetTheProfileAndRestoreDefaultsLeavesTheExceptions) {
    // Defaults straight after the reset.
    EXPECT_EQ(Settings().mGameplay.mValue5000, 127.5f);
    EXPECT_EQ(Settings().mAudio.mVolumes[6], 0.5f) << "5019";
    EXPECT_EQ(Settings().mGameplay.mMask, -1);
    for (int p = 0; p < SettingsSet::kNumPlayers; ++p) {
        EXPECT_EQ(Player(p).mPlayerIndex, p);
        EXPECT_EQ(Player(p).mCameraView, 3);
        EXPECT_EQ(Player(p).mAids[PlayerSettings::kCameraGrip], 3);
        EXPECT_EQ(Player(p).mByte5040, 0);
    }
    int out = 9;
    // The false answer matters further down: restoring the defaults leaves 5048 alone, although a
    // 0 was written here.
    EXPECT_FALSE(Dal().GetDefaultInt(5048, &out, -1, -1, -1));
    EXPECT_EQ(out, 0) << "5048 writes 0 but answers false";

    // Change every option a screen shows, then restore its defaults.
    std::vector<DALDataId> ids;
    // Takes in the whole id range. Ids without a readable value fail their read in the loop below
    // and are passed over.
    for (DALDataId id = 5000; id <= 5136; ++id)
        ids.push_back(id);
    DALManager& dal = Dal();
    for (DALDataId id : ids) {
        int v = 0;
        // 5072 is left out because setting it plays a jukebox entry.
        if (dal.GetInt(id, &v, 0, -1, -1) && id != 5072 && id != 5078)
            dal.SetInt(id, v == 0 ? 2 : 0, 0, -1, -1);
        float f = 0.0f;
        // An id can have both an integer and a float form, so both are tried.
        if (dal.GetFloat(id, &f, -1, -1, -1)) dal.SetFloat(id, 0.7f, -1, -1, -1);
    }
    // Set by hand after the loop, which may have left other values here, so that the checks below
    // know what must survive.
    Settings().mGameplay.mRearView = 1;
    RenderPlatform::SetOption(14, 2);
    RestoreOptionDefaults(ids.data(), int(ids.size()));
    EXPECT_EQ(Settings().mGameplay.mAutoSave, 1) << "restore-defaults sets 5047 to 1";
    EXPECT_EQ(Settings().mGameplay.mRearView, 1) << "5048 keeps its value";
    EXPECT_EQ(RenderPlatform::GetOption(14), 2) << "video options default to their current values";
    EXPECT_EQ(Settings().mAudio.mVolumes[0], 1.0f);
    // The same 0.5 that was read right after the reset.
    EXPECT_EQ(Settings().mAudio.mVolumes[6], 0.5f);
    EXPECT_EQ(Settings().mGameplay.mByte5059, 2);
    for (int p = 0; p < SettingsSet::kNumPlayers; ++p) {
        EXPECT_EQ(Player(p).mInt5036, 1) << p;
        EXPECT_EQ(Player(p).mAids[PlayerSettings::kAntiLock], 1) << p;
    }
}

TEST_F(Options, OptionListsAndLabelTexts) {
    KeyTexts texts;
    DALTextsService::Scoped installed(texts);
    // Runs the list command at once, so its items are ready on the next line, and returns their
    // values in list order. It also expects success, so an unknown id such as 5999 must give an
    // empty list and not a failure.
    auto values = [](DALDataId id) {
        DALOptionsCommands::GetOptionList list(id);
        EXPECT_TRUE(DALManager::Get().ExecuteCommand(&list, DALManager::kExecuteNow));
        std::vector<float> v;
        for (const FETreeOptionItem& item : list.mItems)
            v.push_back(item.mValue);
        return v;
    };
    // The antialiasing list follows the renderer's largest level.
    for (auto [largest, expected] : std::vector<std::pair<uint32_t, std::vector<float>>>{
             {0, {0.0f}}, {1, {0.0f, 1.0f}}, {4, {0.0f, 1.0f, 2.0f, 3.0f}}}) {
        // The largest level is not the number of entries: 0 gives one, 1 gives two and 4 gives
        // four, with values up to 3.
        RenderPlatform::OptionMaxima().fsaaLevel = largest;
        EXPECT_EQ(values(5081), expected) << largest;
    }
    EXPECT_EQ(values(5087), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // The order is part of the check, as this list does not run by number.
    EXPECT_EQ(values(5103), (std::vector<float>{2.0f, 3.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(values(5999).empty());
    DALOptionsCommands::GetOptionList onOff(5025);
    onOff.Execute();
    ASSERT_EQ(onOff.mItems.size(), 2u);
    // KeyTexts stands in for the real texts and writes a K and the text's key in hex, so a label
    // can be checked by its key.
    EXPECT_EQ(onOff.mItems[0].mName, "K417B2604");

    char text[32];
    ASSERT_TRUE(Dal().SetInt(5042, 2, 0, -1, -1));
    ASSERT_TRUE(Dal().GetString(5042, text, sizeof(text), -1, -1, -1));
    EXPECT_STREQ(text, "KDD697FF5");
    // 0.29f lies slightly below 0.29, so a hundred times it is just under 29. The label must show
    // 29 and not a truncated 28.
    ASSERT_TRUE(Dal().SetFloat(5008, 0.29f, -1, -1, -1));
    ASSERT_TRUE(Dal().GetString(5008, text, sizeof(text), -1, -1, -1));
    EXPECT_STREQ(text, "K1141B47D:29");
    // Texts are cut to the buffer.
    char small[4] = "xyz";
    ASSERT_TRUE(Dal().GetString(5042, small, sizeof(small), -1, -1, -1));
    EXPECT_STREQ(small, "KDD");
    // 5102 writes nothing for a value without a label.
    ASSERT_TRUE(Dal().SetInt(5102, 7, 0, -1, -1));
    char untouched[8] = "same";
    // 7 was accepted and stored; it just has no label. The old content of the buffer must survive
    // the refusal.
    EXPECT_FALSE(Dal().GetString(5102, untouched, sizeof(untouched), -1, -1, -1));
    EXPECT_STREQ(untouched, "same");
}

TEST_F(Options, JukeboxPlaysMovesAndFlagsEntriesInsideTheList) {
    Jukebox& jukebox = *GetJukebox();
    // Three entries with the tracks 10, 11 and 12, so a track number tells which entry was played
    // or moved.
    jukebox.mCount = 3;
    for (int i = 0; i < 3; ++i)
        jukebox.mEntries[i] = {10 + i, 0, 0, {}};
    // Playing an entry sends the music control message at once.
    static std::vector<int32_t> heard;
    // Static, so that the handler below can fill it without capturing anything; cleared because
    // static data outlives a single run of the test.
    heard.clear();
    const uint32_t subscription = Hermes::SubscribeFunction(
        [](const Hermes::Message& m) {
            // The message's own data starts right behind its header, and two 32-bit words of it
            // are copied out before the handler returns. The second is the track: playing entry 1
            // gives 11.
            const int32_t* words = reinterpret_cast<const int32_t*>(&m + 1);
            heard.assign(words, words + 2);
        },
        Hermes::Kinds::kMControlWayreave, Hermes::Ports::kWayreave5);
    EXPECT_TRUE(Dal().SetInt(5072, 1, -1, -1, -1));
    EXPECT_EQ(heard, (std::vector<int32_t>{1, 11}));
    // 3 equals the count, so it is the first index outside the list.
    EXPECT_FALSE(Dal().SetInt(5072, 3, -1, -1, -1)) << "past the list";
    Hermes::Unsubscribe(subscription);

    // The entry is passed as the second argument and the value gives the direction: 0 is up, 1 is
    // down. Entry 0 cannot go up and entry 2, the last, cannot go down.
    EXPECT_TRUE(Dal().AddInt(5073, 0, -1, 1, -1)) << "entry 1 one place up";
    EXPECT_EQ(jukebox.mEntries[0].mTrack, 11);
    EXPECT_FALSE(Dal().AddInt(5073, 0, -1, 0, -1)) << "would leave the list";
    EXPECT_FALSE(Dal().AddInt(5073, 1, -1, 2, -1));
    EXPECT_TRUE(Dal().SetInt(5074, 5, -1, 2, -1));
    // The flag stays within 0..2: a 5 is stored as 2, and one step on from 2 wraps to 0.
    EXPECT_EQ(jukebox.mEntries[2].mPlayFlag, 2);
    EXPECT_TRUE(Dal().AddInt(5074, 1, -1, 2, -1));
    EXPECT_EQ(jukebox.mEntries[2].mPlayFlag, 0);
    EXPECT_FALSE(Dal().SetInt(5074, 1, -1, -1, -1));
    jukebox.mCount = 999; // a damaged count never reaches past the table
    // 40 is below the damaged count, so a check against mCount alone would let it through; the
    // size of the table must limit it as well.
    EXPECT_FALSE(Dal().SetInt(5074, 1, -1, 40, -1));
    int track = 3;
    EXPECT_FALSE(Dal().GetInt(5075, &track, -1, -1, -1)) << "no track yet";
    ASSERT_TRUE(Dal().SetInt(5075, 6, -1, -1, -1));
    EXPECT_EQ(Int(5075), 6);
}

TEST_F(Options, TheCameraViewStepsOverAvailableViewsOnly) {
    // No car and no camera set: no view is available, the view stays.
    ResetCameraSetLookup();
    Player(0).mCameraView = 2;
    // The step answers true although the view stays at 2, and CameraChanged reports no change.
    ASSERT_TRUE(Dal().AddInt(5038, 1, 0, -1, -1));
    EXPECT_EQ(Player(0).GetCameraForRace(), 2);
    EXPECT_FALSE(DALOptionWords::CameraChanged());
    EXPECT_FALSE(Dal().AddInt(5038, 1, 5, -1, -1)) << "no such player";
}

TEST_F(Options, TheHumanDriverReadsThePlayersSettingsRecord) {
    DALHumanDriverData& data = TheDALHumanDriverData();
    // The options below are read from the record passed in, here player 1's, so changes to it
    // count at once.
    PlayerSettings& p = Player(1);
    p.mAids[PlayerSettings::kTransmission] = 2;
    p.mAids[PlayerSettings::kAntiLock] = 0;
    int32_t v = -1;
    ASSERT_TRUE(data.GetOption(HumanDriverData::kTransmission, p, v));
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(data.GetOption(HumanDriverData::kAntiLockBrakes, p, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(data.GetOption(HumanDriverData::kTractionControl, p, v));
    EXPECT_EQ(v, 0) << "no race: no traction control";
    // The key depends on the configuration, on the second argument and on the last one, which
    // forces the default. Forced, configuration 1 gives the same key as configuration 0; with 0 as
    // the second argument it gives a third key.
    EXPECT_EQ(data.GetControlConfigKey(p, 1, false), 0x038BCA31u) << "configuration 0 with clutch";
    p.mControllerConfig = 1;
    EXPECT_EQ(data.GetControlConfigKey(p, 1, false), 0x38D80E96u);
    EXPECT_EQ(data.GetControlConfigKey(p, 1, true), 0x038BCA31u) << "forced default";
    EXPECT_EQ(data.GetControlConfigKey(p, 0, false), 0x26190AC6u);
    DALOptionsCommands::GetCameraType camera(nullptr);
    camera.Execute();
    // The same number as the camera view each player has after a reset.
    EXPECT_EQ(camera.mResult, 3);
}

} // namespace
