// The racer layer on a four-racer race: the local player in slot 0 and
// three computer racers, placed 2, 1, 3, 4 by slot.
#include "frontend/dal/DALRacer.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GRacerInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace DALTest;

class Racer : public World {
protected:
    void SetUp() override {
        World::SetUp();
        live = std::make_unique<LiveRace>(6);
        GRaceStatus& race = *live->status;
        race.AddRacer(player.Handle());
        for (int i = 0; i < 3; ++i)
            race.AddRacer(nullptr);
        const int places[4] = {2, 1, 3, 4};
        for (int i = 0; i < 4; ++i)
            race.Slot(i).place = places[i];
        ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    }
    void TearDown() override {
        live.reset();
        World::TearDown();
    }
    GRacerInfo& Slot(int i) { return live->status->Slot(i); }
    bool F(DALDataId id, float& out, int row, int b = -1) { return Dal().GetFloat(id, &out, row, b, -1); }
    bool I(DALDataId id, int& out, int row, int b = -1) { return Dal().GetInt(id, &out, row, b, -1); }
    void Retype(int type) {
        live->record.raceType = int8_t(type);
        live->status->SetRaceParameters(&live->Race());
    }

    RaceData data;
    TestCar player;
    std::unique_ptr<LiveRace> live;
};

TEST_F(Racer, RowsNameTheLocalPlayersAndThePlaces) {
    GRaceStatus& race = *live->status;
    EXPECT_EQ(ResolveRacerRow(&race, 0), &Slot(0));
    EXPECT_EQ(ResolveRacerRow(&race, 1), &Slot(0)) << "one local player: rows 0 and 1 are the same racer";
    EXPECT_EQ(ResolveRacerRow(&race, 2), &Slot(1)) << "place 1";
    EXPECT_EQ(ResolveRacerRow(&race, 3), &Slot(0));
    for (int none : {-1, 6, 10}) {
        EXPECT_EQ(ResolveRacerRow(&race, none), nullptr) << none;
        float untouched = 7.0f;
        EXPECT_FALSE(F(1000, untouched, none));
        EXPECT_EQ(untouched, 7.0f);
    }
    Slot(3).place = 1;
    EXPECT_EQ(ResolveRacerRow(&race, 2), &Slot(1)) << "two racers in place 1: the lower slot";

    // A drag race whose attribute 0x5C76C761 reads 0 works by slot.
    Retype(16);
    EXPECT_EQ(ResolveRacerRow(&race, 0), &Slot(0));
    EXPECT_EQ(ResolveRacerRow(&race, 1), nullptr) << "slot 1's racer has no car";
    EXPECT_EQ(ResolveRacerRow(&race, 2), nullptr) << "even though a racer holds place 1";

    // Without a race status every id answers false.
    live.reset();
    int v = 4;
    EXPECT_FALSE(I(1054, v, 0));
    EXPECT_EQ(v, 4);
}

TEST_F(Racer, ValuesAndTheirEdgeCases) {
    float f = 0.0f;
    int v = 0;
    // Completion reads 100 once finished.
    Slot(0).completion = 42.5f;
    Slot(0).results.finishReason = kCrossedLine;
    ASSERT_TRUE(F(1002, f, 0));
    EXPECT_EQ(f, 100.0f);
    // The time gap at the furthest completion both reached; a finished
    // racer's 100 reads the table's last entry.
    Slot(0).completion = 100.0f;
    Slot(1).completion = 100.0f;
    Slot(0).completionTimes[99] = 80.0f;
    Slot(1).completionTimes[99] = 78.5f;
    ASSERT_TRUE(F(1004, f, 0, 2));
    EXPECT_EQ(f, 1.5f);
    Slot(1).completion = 0.5f;
    EXPECT_FALSE(F(1004, f, 0, 2));
    EXPECT_EQ(f, 0.0f);
    // The split gap of the leader is taken against place 2 and is positive.
    Slot(1).splitTimes[0] = 10.0f;
    Slot(0).splitTimes[0] = 11.0f;
    ASSERT_TRUE(F(1013, f, 2, 0));
    EXPECT_EQ(f, 1.0f);
    ASSERT_TRUE(F(1013, f, 3, 0));
    EXPECT_EQ(f, -1.0f);
    EXPECT_FALSE(F(1013, f, 2, 4)) << "index above 3";
    // No best lap yet: -1, written, with false.
    Slot(2).results.bestLapTime = -1.0f;
    f = 0.0f;
    EXPECT_FALSE(F(1016, f, 4));
    EXPECT_EQ(f, -1.0f);
    // Points in a speed-trap race are km/h, shown in mph with imperial units.
    Retype(4);
    ASSERT_TRUE(Dal().SetInt(5052, 0, -1, -1, -1));
    Slot(0).results.points = 100.0f;
    ASSERT_TRUE(F(1006, f, 0));
    EXPECT_NEAR(f, 62.1391f, 1e-3f);
    ASSERT_TRUE(F(1023, f, 0));
    EXPECT_NEAR(f, 62.1391f, 1e-3f);
    // The best of the others walks rows 0 to racer count - 1: the racer in
    // place 3 (row 4) is not among them, the leader (row 2) is.
    Slot(2).results.points = 300.0f;
    ASSERT_TRUE(F(1028, f, 0));
    EXPECT_EQ(f, 0.0f);
    Slot(1).results.points = 150.0f;
    ASSERT_TRUE(F(1028, f, 0));
    EXPECT_NEAR(f, (100.0f - 150.0f) * 0.27778f * 2.23699f, 1e-3f);
    Retype(6);
    EXPECT_FALSE(F(1023, f, 0)) << "speed-trap races only";
    // Sector shares: outside sector races, and with no sector owners, 0 and false.
    v = 9;
    EXPECT_FALSE(I(1038, v, 0));
    EXPECT_EQ(v, 0);
    Retype(10);
    v = 9;
    EXPECT_FALSE(I(1038, v, 0)) << "no sector owners";
    EXPECT_EQ(v, 0);
    live->status->SetNumSectors(4);
    live->status->sectorOwners[0] = 0;
    ASSERT_TRUE(I(1038, v, 0));
    EXPECT_EQ(v, 25);
    // Finish reasons.
    Slot(1).results.finishReason = kKnockedOut;
    ASSERT_TRUE(I(1061, v, 2));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(I(1062, v, 2));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(I(1067, v, 2));
    EXPECT_EQ(v, 0);
    // Outside a career race the career text leaves the buffer as it was.
    char text[16] = "as it was";
    live->status->SetPlayMode(1);
    EXPECT_TRUE(Dal().GetString(1117, text, sizeof(text), 0, -1, -1));
    EXPECT_STREQ(text, "as it was");
    std::strcpy(Slot(0).name, "ALPHA RACER");
    char small[6];
    ASSERT_TRUE(Dal().GetString(1116, small, sizeof(small), 0, -1, -1));
    EXPECT_STREQ(small, "ALPHA");
}

TEST_F(Racer, TheLapToDisplayAndTheRaceCodesOfTheEventLayer) {
    StandInLayer event;
    event.ints[{3006, -1}] = 3;
    event.ints[{3013, -1}] = 12;
    ScopedLayer installed(3, event);
    int v = 0;
    Slot(0).results.lapsCompleted = 3;
    ASSERT_TRUE(I(1056, v, 0));
    EXPECT_EQ(v, 3) << "after three of three laps, not 4";
    event.ints[{3050, -1}] = 1;
    ASSERT_TRUE(I(1056, v, 0));
    EXPECT_EQ(v, 4) << "a practice event";
    event.ints.erase({3050, -1});
    Slot(0).results.lapsCompleted = 1;
    ASSERT_TRUE(I(1056, v, 0));
    EXPECT_EQ(v, 2);
    for (int code : {5, 10}) {
        event.ints[{3013, -1}] = code;
        ASSERT_TRUE(I(1056, v, 0));
        EXPECT_EQ(v, 1) << code;
    }
    // Race code 3 lets rows without a racer through the availability test.
    event.ints[{3013, -1}] = 3;
    float f = 0.0f;
    EXPECT_FALSE(F(1000, f, 9)) << "a racer value of no racer";
    ASSERT_TRUE(I(1085, v, 9)) << "the lap count does not need a racer";
    EXPECT_EQ(v, 3);
    v = 5;
    EXPECT_FALSE(I(1081, v, 9));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(I(1092, v, 9));
    EXPECT_EQ(v, -1);
    // Codes 32 to 40 read 1022 as whole points; 26 to 28 as 1007.
    event.ints[{3013, -1}] = 33;
    Slot(0).results.points = 12.75f;
    ASSERT_TRUE(F(1022, f, 0));
    EXPECT_EQ(f, 12.0f);
    event.ints[{3013, -1}] = 20;
    EXPECT_FALSE(F(1022, f, 0));
}

} // namespace
