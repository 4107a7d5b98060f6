// The event layer over a small race database and a live race.
#include "core/Hash.h"
#include "frontend/dal/DALEvent.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace DALTest;

// The table is written out because it can't be computed from the type: types 26 to 28 carry 38 to
// 40, while 29 to 31 go back to 35 to 37. Each type is also mapped back from its mode id, so both
// directions must change together.
TEST(EventCodes, ModeIdsDisciplinesAndKindsOfEveryRaceType) {
    // Mode ids by race type 0..31 (0 for 15 and 22).
    const int modeIds[32] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0,
                             26, 27, 28, 29, 30, 31, 0,  32, 33, 34, 38, 39, 40, 35, 36, 37};
    // Types 0 to 5 give 4, 6 to 15 give 1, 16 to 22 give 3 and 23 to 31 give 2. Types 15 and 22
    // have a discipline although their mode id is 0.
    const int disciplines[32] = {4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    for (int type = 0; type < 32; ++type) {
        EXPECT_EQ(RaceTypeToModeId(type), modeIds[type]) << type;
        EXPECT_EQ(RaceTypeToDiscipline(type), disciplines[type]) << type;
        // Mode id 0 stands for two types, 15 and 22, so it has no way back and is checked for -1
        // below.
        if (modeIds[type] != 0) {
            EXPECT_EQ(ModeIdToRaceType(modeIds[type]), type) << type;
        }
    }
    for (int other : {-1, 32, 99}) {
        EXPECT_EQ(RaceTypeToModeId(other), 0);
        EXPECT_EQ(RaceTypeToDiscipline(other), 0);
    }
    for (int notModeId : {0, 10, 41, -5})
        EXPECT_EQ(ModeIdToRaceType(notModeId), -1) << notModeId;
    EXPECT_EQ(RaceTypeToEventKind(15), -1) << "a type without a kind keeps -1";
    EXPECT_EQ(RaceTypeToEventKind(33), 3);
    EXPECT_EQ(RaceTypeToEventKind(30), 10);
}

class Event : public World {
protected:
    RaceData data;
    // Reads an id and also fails the test when the layer doesn't answer. The failure isn't fatal,
    // so the odd start value is what shows up in the caller's comparison if nothing was written.
    int Get(DALDataId id, int a = -1) {
        int v = -12345;
        EXPECT_TRUE(Dal().GetInt(id, &v, a, -1, -1)) << id;
        return v;
    }
    bool Answers(DALDataId id, int a = -1) {
        int v = 0;
        return Dal().GetInt(id, &v, a, -1, -1);
    }
};

TEST_F(Event, ItsRaceIsTheLiveRaceOrTheRaceOfAnEventHash) {
    const uint32_t grip = data.Race(kGripRace).GetEventIDHash();
    EXPECT_EQ(grip, Attrib::StringToKey("dal.grip"));
    EXPECT_FALSE(Answers(3006)) << "no live race, none being started";
    EXPECT_EQ(Get(3006, int(grip)), 3);
    EXPECT_EQ(Get(3013, int(data.Race(kDragRace).GetEventIDHash())), 26);
    EXPECT_EQ(Get(3057, int(data.Race(kDriftRace).GetEventIDHash())), 2);
    // This id goes the other way: it takes the race's key and returns the event hash.
    EXPECT_EQ(Get(3024, int(kGripRace)), int(grip));
    EXPECT_EQ(Get(3047, int(grip)), int(FEHashFormat("RACE_NAME_%03d", 7)));
    EXPECT_FALSE(Answers(3006, 0x1234)) << "no such race";

    // From here on the default argument -1 finds a race; the same call failed above.
    LiveRace live(15);
    live.record.numLaps = 4;
    EXPECT_EQ(Get(3006), 4);
    EXPECT_EQ(Get(3013), 0) << "race type 15 has no mode id";
    live.record.raceType = 22;
    EXPECT_EQ(Get(3013), 0);
    // Mode id 0 has no race type, so the call fails, yet it still overwrites the 5 with 0.
    int v = 5;
    EXPECT_FALSE(Dal().GetInt(3059, &v, 0, -1, -1));
    EXPECT_EQ(v, 0);
    // Mode id 26 is race type 16, whose discipline is 3.
    EXPECT_EQ(Get(3059, 26), 3);
    EXPECT_EQ(Get(3008), 4);
    live.record.raceType = 25;
    live.status->SetRaceParameters(&live.Race());
    // The record still holds 4 laps, so the 1 comes from the race type and isn't numLaps.
    EXPECT_EQ(Get(3008), 1) << "a drift race";
    EXPECT_EQ(Get(3009), 0);
    EXPECT_FALSE(Answers(3039)) << "mode ids are never 3 or 4";
}

TEST_F(Event, LengthsFollowTheUnitsAndTextsAreBuilt) {
    LiveRace live(6);
    live.record.raceLength = 1000.0f;
    live.record.trackLayoutKey = kNamedLayout;
    // Setting 0 selects feet: 1000 * 3.2808 = 3280.8, compared with a float tolerance. Setting 1
    // returns the stored metres unconverted, so that comparison is exact.
    ASSERT_TRUE(Dal().SetInt(5052, 0, -1, -1, -1));
    float length = 0.0f;
    ASSERT_TRUE(Dal().GetFloat(3000, &length, -1, -1, -1));
    EXPECT_FLOAT_EQ(length, 3280.8f);
    ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    ASSERT_TRUE(Dal().GetFloat(3000, &length, -1, -1, -1));
    EXPECT_EQ(length, 1000.0f);

    // The layout text of the race the event hash names.
    char text[32] = {};
    const int grip = int(data.Race(kGripRace).GetEventIDHash());
    ASSERT_TRUE(Dal().GetString(3066, text, sizeof(text), grip, -1, -1));
    EXPECT_STREQ(text, "MM_LAYOUT_B_LOOP");
    char small[8] = {};
    ASSERT_TRUE(Dal().GetString(3066, small, sizeof(small), grip, -1, -1));
    EXPECT_STREQ(small, "MM_LAYO") << "cut to the buffer";
    ASSERT_TRUE(Dal().GetString(3062, text, sizeof(text), grip, -1, -1));
    EXPECT_STREQ(text, "dal.grip");
    ASSERT_TRUE(Dal().GetString(3068, text, sizeof(text), -1, -1, -1));
    EXPECT_EQ(std::string(text), "MINIMAP_" + std::to_string(kNamedLayout));

    // Preview keys at random: only the ten listed ones.
    std::set<int> allowed;
    for (const char* name :
         {"PREVIEW_853950415", "PREVIEW_3383941398", "PREVIEW_3437449292", "PREVIEW_3488923179",
          "PREVIEW_3045352211", "PREVIEW_3902544830", "PREVIEW_221826545", "PREVIEW_4039593830",
          "PREVIEW_156508365", "PREVIEW_494267789"})
        allowed.insert(int(FEHashFormat(name)));
    // Eleven draws from ten keys must repeat at least one, so repeats are accepted; the loop
    // checks membership and not that each key turns up.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(allowed.count(Get(3052)), 1u);
}

TEST_F(Event, NewFlagsPlayModesAndThePlaySituation) {
    const uint32_t grip = data.Race(kGripRace).GetEventIDHash();
    data.Database().Progress().FindOrAdd(grip)->flags |= kProgressNew;
    EXPECT_EQ(Get(3030, int(grip)), 1);
    EXPECT_FALSE(Dal().SetInt(3030, 1, int(grip), -1, -1));
    EXPECT_EQ(Get(3030, int(grip)), 1) << "a value other than 0 changes nothing";
    EXPECT_TRUE(Dal().SetInt(3030, 0, int(grip), -1, -1));
    EXPECT_EQ(Get(3030, int(grip)), 0);

    data.Database().SetEventRace(&data.Race(kGripRace), 3);
    EXPECT_EQ(Get(3015), 1);
    EXPECT_EQ(Get(3016), 0);
    EXPECT_EQ(Get(3035), 0) << "the hub layer does not answer the player count";
    EXPECT_EQ(Get(3036), 0);
    EXPECT_EQ(Get(3041), 1);
    EXPECT_EQ(Get(3033), 1);

    StandInLayer hub;
    hub.ints[{14026, -1}] = 2;
    hub.ints[{14021, -1}] = 1;
    // Declared after hub, so it is destroyed before the layer it refers to.
    ScopedLayer installed(14, hub);
    EXPECT_EQ(Get(3035), 1);
    EXPECT_EQ(Get(3037), 1);
    EXPECT_EQ(Get(3033), 0);
    EXPECT_EQ(Get(3025), 0) << "a hub race outside a race day";
    // The value 3 reaches the hub layer under another id, 14024, reduced to 1.
    EXPECT_TRUE(Dal().SetInt(3035, 3, -1, -1, -1));
    ASSERT_FALSE(hub.sets.empty());
    EXPECT_EQ(hub.sets.back().id, 14024);
    EXPECT_EQ(hub.sets.back().value, 1);
    EXPECT_TRUE(DALEvent::GetTwoPlayerFlag());
}

// A plain TEST, without the fixture's race database; the assertion stops the test if another one
// left a database behind. The 7s show that a refused read writes nothing.
TEST(EventWithoutDatabase, EveryIdIsUnavailable) {
    ASSERT_EQ(GRaceDatabase::Get(), nullptr);
    DALEvent layer;
    int v = 7;
    float f = 7.0f;
    EXPECT_FALSE(layer.GetInt(3036, &v, -1, -1, -1));
    EXPECT_FALSE(layer.GetFloat(3000, &f, -1, -1, -1));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(f, 7.0f);
}

TEST_F(Event, TheScoresRecordOfACustomHubIsThePlayersValue) {
    GKelmorathGame game;
    GHub hub(kHubRaceDay);
    ASSERT_TRUE(hub.IsCustomHub());
    game.SetCurrentHub(&hub);
    const uint32_t grip = data.Race(kGripRace).GetEventIDHash();
    data.Database().Progress().FindOrAdd(grip)->bestEventScore = 120;
    DALEventCommands::GetEventScoresRecordsInfo info(kGripRace);
    // Execute returns false here and the fields are filled all the same, with the player's own 120
    // as the record.
    EXPECT_FALSE(info.Execute()) << "the hub holds no record entry for the race";
    EXPECT_EQ(info.mRecordValue, 120);
    EXPECT_EQ(info.mRecordLabel, 0x44885A91u);
    EXPECT_EQ(info.mPlayerValue, 120);
    EXPECT_EQ(info.mTargetLabel, 0x881F8EFAu);
    game.SetCurrentHub(nullptr);

    // A career hub compares with the race's target (500 here).
    GHub career(kHubCareer);
    game.SetCurrentHub(&career);
    KeyTexts texts;
    texts.present[StringHash("HOLDER")] = true;
    DALTextsService::Scoped installed(texts);
    DALEventCommands::GetEventScoresRecordsInfo below(kGripRace);
    below.Execute();
    // 120 is below the target, so 500 is the record under the HOLDER label; the score of 600
    // further down beats it and becomes the record under the player's own label.
    EXPECT_EQ(below.mRecordValue, 500);
    EXPECT_EQ(below.mRecordLabel, StringHash("HOLDER"));
    data.Database().Progress().FindOrAdd(grip)->bestEventScore = 600;
    DALEventCommands::GetEventScoresRecordsInfo above(kGripRace);
    above.Execute();
    EXPECT_EQ(above.mRecordValue, 600);
    EXPECT_EQ(above.mRecordLabel, 0x44885A91u);
    // The hubs are locals declared after game and are destroyed first, so game must not keep
    // pointing at one.
    game.SetCurrentHub(nullptr);
}

} // namespace
