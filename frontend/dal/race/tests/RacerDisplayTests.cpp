// The HUD's display commands over a scripted race status: the player in
// slot 0 and three computer racers.
#include "core/TickTime.h"
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/events/EventSys.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRacerInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace DALTest;
using namespace DALRacerCommands;

// Fixture with a player's car, a live race, fixed text formats and the event queues. Tests change
// the race data directly, run a command and read its public fields.
class Display : public World {
protected:
    void SetUp() override {
        World::SetUp();
        EventSys::InitQueues();
        // These three formats make the numbers visible in the results. Any other key comes out as
        // K and its hex digits.
        texts.formats[0x773768F4] = "{0:f.0} m";
        texts.formats[0xD87B77D5] = "{0:d}/{1:d}";
        texts.formats[0x41AE67FE] = "{0:s} mile";
        Race(0);
    }
    void TearDown() override {
        // The race goes before the world is torn down, since its player racer was made from the
        // fixture's car.
        live.reset();
        EventSys::InitQueues();
        World::TearDown();
    }
    // A race of the type: the player in slot 0, three more racers.
    void Race(int type) {
        // Releasing the old race first keeps two from existing together. A command initialised
        // before this call may still hold pointers into the old race, so tests make a new command
        // after it.
        live.reset();
        live = std::make_unique<LiveRace>(type);
        live->AddRacers(player.Handle(), 3);
    }
    // 1 is metric and 0 imperial. A failed ASSERT in a helper leaves only the helper, so the
    // calling test would run on with the old units.
    void Units(int metric) { ASSERT_TRUE(Dal().SetInt(5052, metric, -1, -1, -1)); }
    GRacerInfo& Slot(int i) { return live->status->Slot(i); }
    GRacerInfo& Me() { return Slot(0); }
    // This is the number of events waiting, not the number posted by one command, so tests take it
    // before and after and compare the difference.
    uint32_t Queued() { return EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(); }
    IPlayer* Player() { return player.player.get(); }

    RaceData data;
    TestCar player;
    KeyTexts texts;
    DALTextsService::Scoped textsInstalled{texts};
    std::unique_ptr<LiveRace> live;
};

TEST_F(Display, DistanceAnnouncementsOncePerWindowInTheUnitsShown) {
    // Speed-trap races announce the distance to go.
    const struct {
        int metric;
        float distance; // km or miles to go
        const char* text;
    } cases[] = {{1, 1.0f, "1000 m"},   {1, 0.75f, nullptr},    {1, 0.5f, "500 m"},
                 {1, 0.25f, "250 m"},   {0, 1.0f, nullptr},     {0, 0.752f, "3/4 mile"},
                 {0, 0.5f, "1/2 mile"}, {0, 0.25f, "1/4 mile"}, {1, 0.996f, "1000 m"},
                 {1, 0.994f, nullptr},  {1, 0.3f, nullptr}};
    for (const auto& c : cases) {
        Race(3);
        Units(c.metric);
        // The race length is in metres, so the wanted distance is converted back. Half a mile
        // becomes 500 / 0.621504, about 804.5 m, which the command turns into 0.5 again. With
        // nothing completed yet, the whole length is still to go.
        live->status->raceLength = c.distance * 1000.0f / (c.metric == 1 ? 1.0f : 0.621504f);
        RaceInformationCmd info;
        info.Init(Player(), 0);
        const uint32_t before = Queued();
        // Three refreshes inside the same window must post a single event. The flag stays set in
        // between, and that is what holds back the repeats.
        for (int refresh = 0; refresh < 3; ++refresh)
            ASSERT_TRUE(info.Execute());
        EXPECT_EQ(Queued() - before, c.text != nullptr ? 1u : 0u) << c.distance << " metric " << c.metric;
        EXPECT_EQ(info.mAnnouncementShown, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_STREQ(info.mAnnouncement, c.text);
        }
    }
    // Leaving the window clears the flag; coming back announces again.
    Race(3);
    Units(1);
    live->status->raceLength = 500.0f;
    RaceInformationCmd info;
    info.Init(Player(), 0);
    info.Execute();
    EXPECT_EQ(info.mAnnounceThreshold, 1.0f) << "the next mark below the distance at the start";
    Me().completion = 10.0f; // 0.45 km to go
    info.Execute();
    EXPECT_FALSE(info.mAnnouncementShown);
    // Half a percent of 500 m leaves 497.5 m, or 0.4975 km. That is inside the 500 m window
    // without being exactly on the mark.
    Me().completion = 0.5f;
    const uint32_t before = Queued();
    info.Execute();
    EXPECT_EQ(Queued() - before, 1u);
}

TEST_F(Display, RaceInformationTextsAndLabelsByKind) {
    Units(1);
    texts.formats[0x3794E1F3] = "of {0:d}";
    Race(6); // race kind 3, three laps
    // With three laps completed the running lap would be number 4, so this checks that the display
    // stops at the lap count of 3.
    Me().results.lapsCompleted = 3;
    Me().lapTimer.Reset(std::numeric_limits<float>::quiet_NaN());
    RaceInformationCmd info;
    info.Init(Player(), 0);
    ASSERT_TRUE(info.Execute());
    EXPECT_STREQ(info.mTexts[RaceInformationCmd::kLap], "3") << "at most the lap count";
    EXPECT_STREQ(info.mTexts[RaceInformationCmd::kLabelValue], "of 3");
    EXPECT_STREQ(info.mTexts[RaceInformationCmd::kTimer], "0.00")
        << "a lap time that is not a number shows none";
    EXPECT_EQ(info.GetLabelA(), 0x8569A51Cu);
    EXPECT_EQ(info.GetLabelC(), 0x7A6F9F0Au);
    EXPECT_FALSE(info.HasLabelB());
    EXPECT_EQ(info.GetLabelE(), kNoLabel);
    // Staging overrides the labels.
    player.vehicle->flagC = true;
    info.Execute();
    EXPECT_EQ(info.GetLabelC(), 0xDD729F67u);
    EXPECT_FALSE(info.HasLabelA());
    // Kind 5: the best lap of all racers and a change of its holder.
    player.vehicle->flagC = false;
    Race(12);
    // Two racers have a best lap and two have none. The lower time, 59.5, must win, and the racers
    // without a time must not count as faster.
    Slot(2).results.bestLapTime = 61.0f;
    Slot(3).results.bestLapTime = 59.5f;
    RaceInformationCmd laps;
    laps.Init(Player(), 0);
    laps.Execute();
    EXPECT_STREQ(laps.mTexts[RaceInformationCmd::kValue], "59.50");
    // The holder is kept as a pointer into the race's slots and compared on the next execution, so
    // it means something only while this race exists.
    EXPECT_EQ(laps.mBestLapHolder, &Slot(3));
    EXPECT_TRUE(laps.mBestLapChanged);
    EXPECT_TRUE(laps.mAnyBestLap);
    // No racer for the player: the results stay as they were.
    Me().simable = nullptr;
    std::strcpy(laps.mTexts[0], "kept");
    EXPECT_FALSE(laps.Execute());
    EXPECT_STREQ(laps.mTexts[0], "kept");
}

TEST_F(Display, SplitMarksStartFromTheLapCompletion) {
    // Type 0 has a mark every 10 percent and type 6 every 20. The start mark is the first at or
    // above the completion, so 20 gives 20 and 20.5 gives 30. At 0 the mark is 10, and past the
    // last mark, as at 95 or 85, it wraps to the first.
    const struct {
        int type;
        float completion;
        int mark;
    } cases[] = {{0, 95.0f, 10}, {0, 20.0f, 20}, {0, 20.5f, 30},
                 {0, 0.0f, 10},  {6, 85.0f, 20}, {6, 41.0f, 60}};
    for (const auto& c : cases) {
        Race(c.type);
        Me().lapCompletion = c.completion;
        SplitTimeCmd split;
        split.Init(Player());
        EXPECT_EQ(split.mNextMark, c.mark) << c.type << " at " << c.completion;
    }
    // Exactly 20: due once the completion passes it.
    Race(0);
    Me().lapCompletion = 20.0f;
    SplitTimeCmd split;
    split.Init(Player());
    EXPECT_FALSE(split.Execute());
    // Racers 1 and 2 of the player's group, one ahead by 5 s and one behind
    // by 4 s; racer 3 is in another group.
    Me().completion = 50.0f;
    Me().completionTimes[50] = 30.0f;
    Me().completionTimes[40] = 20.0f;
    Slot(1).completion = 60.0f;
    Slot(1).completionTimes[50] = 25.0f;
    Slot(2).completion = 40.0f;
    Slot(2).completionTimes[40] = 24.0f;
    Slot(3).group = 1;
    // The completion has now passed 20, so the pending mark falls due, the gaps are taken and the
    // next mark becomes 30.
    Me().lapCompletion = 20.5f;
    EXPECT_TRUE(split.Execute());
    EXPECT_EQ(split.mNextMark, 30);
    EXPECT_EQ(split.mGapAhead, 5.0f);
    EXPECT_EQ(split.mGapBehind, -4.0f);
    EXPECT_EQ(split.mLabel, SplitTimeCmd::kSplitLabel);
    // A new lap brings the first mark back.
    Me().results.lapsCompleted = 1;
    split.Execute();
    EXPECT_EQ(split.mNextMark, 10);
    EXPECT_EQ(split.mLapsSeen, 1);
}

TEST_F(Display, LapTimesLabelTheLapAndSkipTheLast) {
    Race(6); // kind 3, three laps
    LapTimeCmd lap;
    lap.Init(Player());
    // The command compares this count with the laps it has already seen, so raising it is what
    // signals that a lap has ended.
    Me().results.lapsCompleted = 1;
    Me().lastLapTime = 60.0f;
    ASSERT_TRUE(lap.Execute());
    EXPECT_EQ(lap.mLabel, LapTimeCmd::kFirstLap);
    Me().results.lapsCompleted = 2;
    Me().lastLapTime = 58.0f;
    // The racer's best already includes the lap just ended, so a new best shows up as equality. A
    // strict comparison would never find one.
    Me().results.bestLapTime = 58.0f;
    ASSERT_TRUE(lap.Execute());
    EXPECT_EQ(lap.mLabel, LapTimeCmd::kNewBest) << "a lap equal to the best is a new best";
    lap.BuildMessage();
    // Two of three laps are done, so the message opens with the final-lap text and then gives the
    // lap's own label and time on the next line.
    EXPECT_EQ(std::string(lap.mMessage), "\nK8F138CC5\nKDC6CCFE0 58.00") << "the final lap begins";
    EXPECT_EQ(lap.mMessageKind, kFlasherStyle);
    Me().results.lapsCompleted = 3;
    Me().lastLapTime = 70.0f;
    // The third lap is the last one, so label and time stay as they were, which is why 58 is still
    // there below. The lap is counted as seen all the same.
    EXPECT_FALSE(lap.Execute()) << "the last lap outside practice shows nothing";
    EXPECT_EQ(lap.mLapTime, 58.0f);
    EXPECT_EQ(lap.mLapsSeen, 3);
}

TEST_F(Display, LeaderboardGapSigns) {
    Units(1);
    GOpponent reference(GOpponent::kLocal | GOpponent::kHuman, 1);
    reference.SetTargetTime(100.0f);
    // The slot holds only a pointer, so the reference opponent has to stay in scope for as long as
    // the board is executed.
    Me().opponent = &reference;
    Me().completion = 50.0f;
    Me().raceTimer.Reset(45.0f); // expected 50: ahead by 5
    Me().completionTimes[50] = 30.0f;
    Slot(1).completion = 60.0f;
    // Both racers reached 50 percent at 30 seconds, so the gap is exactly zero. This is the case
    // that decides which sign a zero gets.
    Slot(1).completionTimes[50] = 30.0f; // level
    Slot(2).completion = 40.0f;
    Slot(2).completionTimes[40] = 24.0f;
    Me().completionTimes[40] = 20.0f; // behind by 4
    // A racer who is out has a text in place of a gap, so no split times are needed for this slot.
    Slot(3).results.finishReason = kKnockedOut;
    LeaderboardCmd board;
    // Before Init and Execute the rows must already be readable, slots without a racer included.
    // The constructor fills them with a blank text and the default style.
    EXPECT_STREQ(board.GetValueText(0), " ");
    EXPECT_EQ(board.GetStyleKey(5), LeaderboardCmd::kStyleKey);
    board.Init(Player());
    EXPECT_STREQ(board.GetGapText(), "-----");
    ASSERT_TRUE(board.Execute());
    EXPECT_STREQ(board.GetGapText(), "-5.00");
    EXPECT_TRUE(board.mAhead);
    EXPECT_STREQ(board.GetValueText(0), "-----") << "the player's own row";
    EXPECT_EQ(board.GetRowKey(0), LeaderboardCmd::kPlayerRowKey);
    EXPECT_STREQ(board.GetValueText(1), "+0.00") << "a zero gap takes the plus";
    EXPECT_STREQ(board.GetValueText(2), "-4.00") << "a negative gap carries only the time's own minus";
    EXPECT_STREQ(board.GetValueText(3), "K140DA5F5");
    EXPECT_FALSE(board.HasSecondText(1));

    Slot(2).results.finishReason = kTotalled;
    // For a totalled racer the first text gives the reason and the second the place, so this row
    // now has a second text, unlike row 1.
    Slot(2).place = 3;
    texts.formats[0x22040970] = "#{0:d}";
    board.Execute();
    EXPECT_STREQ(board.GetValueText(2), "K195F04B8");
    EXPECT_STREQ(board.GetSecondText(2), "#3");
    EXPECT_TRUE(board.HasSecondText(2));
    // Half of the 100 second target is 50 seconds. At 55 the player is 5 behind, so the sign turns
    // to plus and the ahead flag drops.
    Me().raceTimer.Reset(55.0f);
    board.Execute();
    EXPECT_STREQ(board.GetGapText(), "+5.00");
    EXPECT_FALSE(board.mAhead);
}

TEST_F(Display, PositionsAndSectors) {
    // Type 3 shows a dash until a trap is passed and type 12 until a lap is completed. Type 16 has
    // its place text at once but is still not to be shown, so text and visibility are checked
    // separately.
    const struct {
        int type;
        int traps, laps;
        const char* text;
        bool shown;
    } cases[] = {{3, 0, 0, "-", false},
                 {3, 1, 0, "1", true},
                 {12, 0, 0, "-", false},
                 {12, 0, 1, "1", true},
                 {16, 0, 0, "1", false}};
    for (const auto& c : cases) {
        Race(c.type);
        Me().checkpointsThisLap = c.traps;
        Me().results.lapsCompleted = c.laps;
        PositionCmd position;
        position.Init(Player());
        ASSERT_TRUE(position.Execute());
        EXPECT_STREQ(position.mPlace, c.text) << c.type;
        EXPECT_EQ(position.IsShown(), c.shown) << c.type;
    }
    Race(9);
    GRaceStatus& race = *live->status;
    race.raceLength = 1000.0f;
    // Sectors and owners are numbered from 1 here, while the command's getters count sectors from
    // 0. Owner 1 is slot 0 and owner 3 is slot 2.
    race.SetSectorOwner(1, 1);
    race.SetSectorOwner(2, 3);
    race.SetSectorBestPoints(1, 12.4f);
    // The distances are where the sectors end, in metres. At 37.5 percent of 1000 m the player is
    // at 375 m: the first sector is full and the second is (375 - 250) / 250, or 50 percent. The
    // third has no end set, so its progress must stay 0.
    race.sectorDistances[0] = 250.0f;
    race.sectorDistances[1] = 500.0f;
    Me().completion = 37.5f; // half-way through sector 2
    std::strcpy(Me().name, "Me");
    std::strcpy(Slot(2).name, "Other");
    SectorDisplayCmd sectors;
    sectors.Init(Player());
    ASSERT_TRUE(sectors.Execute());
    EXPECT_STREQ(sectors.mTexts[0], "12");
    EXPECT_STREQ(sectors.GetOwnerName(0), "Me");
    EXPECT_EQ(sectors.GetOwnerStyle(0), SectorDisplayCmd::kOwnStyle);
    EXPECT_STREQ(sectors.GetOwnerName(1), "Other");
    EXPECT_EQ(sectors.GetOwnerStyle(1), SectorDisplayCmd::kOtherStyle);
    EXPECT_FALSE(sectors.HasOwner(2));
    EXPECT_EQ(sectors.GetProgress(0), 100.0f);
    EXPECT_EQ(sectors.GetProgress(1), 50.0f);
    EXPECT_EQ(sectors.GetProgress(2), 0.0f) << "a sector without an end";
}

TEST_F(Display, TachometerGoesLiveOnceUnderWay) {
    Units(0);
    // A car rolling backwards shows a positive speed, and half a metre per second is too little to
    // count as under way.
    player.vehicle->speed = -0.5f;
    player.gearbox->gear = 2;
    TachCmd tach;
    tach.Init(Player());
    EXPECT_FALSE(tach.mLive);
    const uint32_t before = Queued();
    ASSERT_TRUE(tach.Execute());
    // The factor here is 2.23699, not the 2.237 that DisplaySpeedFromKmh uses. The two differ by
    // more than EXPECT_FLOAT_EQ tolerates, so they cannot be exchanged.
    EXPECT_FLOAT_EQ(tach.mSpeed, 0.5f * 2.23699f);
    EXPECT_FALSE(tach.mNoticeSent);
    player.vehicle->speed = 10.0f;
    tach.Execute();
    // The second run at speed is there to show that the sent flag holds the notice back.
    tach.Execute();
    EXPECT_TRUE(tach.mLive);
    EXPECT_TRUE(tach.mNoticeSent);
    EXPECT_EQ(Queued() - before, 1u) << "the notice goes once";
    EXPECT_EQ(tach.mGear, 2);
    EXPECT_EQ(tach.mEngineSpeed, 3000.0f);

    StagingTachCmd staging;
    staging.Init(Player());
    ASSERT_TRUE(staging.Execute());
    EXPECT_EQ(staging.mBandLow, 2500.0f);
    EXPECT_EQ(staging.mBandHigh, 3500.0f);
    // The band edge is measured from idle over the engine's span: idle is 900 and the span 7100,
    // so 2500 gives 1600 / 7100, about 0.225.
    EXPECT_FLOAT_EQ(staging.mBandEdges[0], (2500.0f - 900.0f) / 7100.0f);
    // The fraction is set by hand to separate the announcements from the engine data. Going
    // straight to 0.8 passes several marks at once, and only the highest is announced. The lower
    // ones are not made up for on the next call.
    staging.mFraction = 0.8f;
    EXPECT_EQ(staging.NextAnnouncement(), StagingTachCmd::kAlmost);
    EXPECT_EQ(staging.NextAnnouncement(), 0u) << "each mark once";
    staging.mFraction = 1.0f;
    EXPECT_EQ(staging.NextAnnouncement(), StagingTachCmd::kLaunchNow);
}

TEST_F(Display, DragTimesShowOnlyRealTimes) {
    // The 0.4 seconds are stored as 1600 ticks, so a second is 4000 ticks. The fields set here are
    // stats 0 to 4, and stat 5 is left without a time.
    Me().launchTime = 0.4f;
    Me().time0To60 = std::numeric_limits<float>::quiet_NaN();
    Me().time0To100 = 1e30f;
    Me().time60Ft = -1e30f;
    Me().timeEighthMile = 5.5f;
    DragRaceExtraStats drag;
    drag.Init(Player());
    ASSERT_TRUE(drag.Execute());
    EXPECT_EQ(drag.mTicks[0], 1600);
    EXPECT_TRUE(drag.IsStatShown(0));
    EXPECT_FALSE(drag.IsStatShown(1)) << "not a number is no time";
    EXPECT_FALSE(drag.IsStatShown(2)) << "a huge time saturates to no time";
    // A huge negative time saturates at the other end of the range, so it is stored as the negated
    // no-time value.
    EXPECT_EQ(drag.mTicks[3], -TickTime::kUntimed);
    EXPECT_FALSE(drag.IsStatShown(5));
    char text[16];
    drag.GetStatText(4, text, sizeof(text));
    EXPECT_STREQ(text, "5.50");
    EXPECT_EQ(DragRaceExtraStats::GetStatLabel(5), 0xDFDD8346u);
    // There are six stats, so index 6 is the first one out of range and has no label.
    EXPECT_EQ(DragRaceExtraStats::GetStatLabel(6), kNoLabel);
    EXPECT_FALSE(drag.mStrongEngine);
}

TEST_F(Display, CarInputAndFlasherKeys) {
    TogglePlayerCarInput off(true);
    ASSERT_TRUE(off.Execute());
    // Execute reaches the input through the first local player and not through an argument, so the
    // effect is checked on the fixture's car.
    EXPECT_TRUE(player.inputPlayer->disabled);
    ASSERT_TRUE(TogglePlayerCarInput(false).Execute());
    EXPECT_FALSE(player.inputPlayer->disabled);

    TweakableFlashers flashers;
    EXPECT_EQ(flashers.mKeys[3], kFlasherStyle) << "ZOOMINWHITE";
    // The table is checked at its first and last entries with different hash functions. Both give
    // the same key because the names are already upper case.
    EXPECT_EQ(flashers.mKeys[0], FEHashUpper("DAMAGE_HEAVY"));
    EXPECT_EQ(flashers.mKeys[17], StringHash("NEWSCRIPT10"));
    // The speed shown for a km/h figure.
    EXPECT_EQ(DisplaySpeedFromKmh(100.0f, true), 100.0f);
    // 100 km/h goes through 27.78 m/s to about 62.14 mph. The expected value multiplies in the
    // same order and precision as the conversion.
    EXPECT_FLOAT_EQ(DisplaySpeedFromKmh(100.0f, false), 100.0f * 0.2777778f * 2.237f);
}

} // namespace
