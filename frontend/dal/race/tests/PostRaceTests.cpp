// The post-race result commands over a finished race, its event and its
// opponents.
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRacerInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace DALTest;
using namespace DALPostRace;

// The row memory of the process, counting what is out; it refuses the
// allocations whose numbers (from 1) it is told.
class CountingRows final : public DALRowMemory {
public:
    // Every request is counted before the refusal check, so a refused request uses up a number
    // too. The live count rises only for blocks really handed out, which lets a test compare it
    // with 0 once its commands are gone.
    void* Alloc(size_t size, const char* label) override {
        ++made;
        labels.insert(label);
        if (refuse.count(made) != 0) return nullptr;
        ++live;
        return mPool.Alloc(size, label);
    }
    // The count drops on every call, so it returns to 0 only when a command frees exactly the
    // blocks it was given. A missed row leaves it above 0, and a row freed twice takes it below.
    void Free(void* block) override {
        --live;
        mPool.Free(block);
    }
    int made = 0, live = 0;
    std::set<int> refuse;
    std::set<std::string> labels;

private:
    PoolRowMemory mPool;
};

// Fixture holding an event and a live race, with the text and row memory services replaced for as
// long as the fixture lives. The event and the race are separate: a test can swap the race through
// Race() and keep the event's entrants and their heat results.
class PostRace : public World {
protected:
    void SetUp() override {
        World::SetUp();
        CreateOpponentManager();
        event = GEvent::Create();
        Race(0);
    }
    void TearDown() override {
        // Teardown runs against the order of SetUp: the race goes first, then the event, then the
        // manager whose opponents the event lists as entrants, and the world last.
        live.reset();
        GEvent::Destroy();
        DestroyOpponentManager();
        World::TearDown();
    }
    void Race(int type) {
        // The old race is destroyed before the new one is built. A plain assignment would
        // construct the second while the first still existed. References taken from Slot() before
        // this call are dead afterwards.
        live.reset();
        live = std::make_unique<LiveRace>(type);
        // The player's car takes slot 0 and three more racers follow, which is where the tests'
        // counts of four come from.
        live->AddRacers(player.Handle(), 3);
    }
    GRacerInfo& Slot(int i) { return live->status->Slot(i); }
    // An entrant of the event; the player's own opponent when asked.
    GOpponent* Entrant(uint32_t key, bool mine = false) {
        GOpponent* o = GOpponentManager::Get()->CreateOpponent(mine ? "Me" : "Them", key);
        // Tying the opponent to the fixture's player is what makes the commands treat this entrant
        // as the local player's own.
        if (mine) QueryOpponent<GILocalHumanOpponent>(o)->SetPlayer(player.player.get());
        event->AddEntrant(o);
        return o;
    }
    // The result is returned by reference, so tests write straight into the event's record. The
    // opponent must already be an entrant.
    GHeatResult& Result(GOpponent* o, int heat) { return *event->GetRacerHeatResult(o, heat); }

    RaceData data;
    TestCar player;
    GEvent* event = nullptr;
    KeyTexts texts;
    // Members are built in declaration order, so each service object has to stay above the Scoped
    // member that installs it. On destruction the Scoped member then goes before the object it
    // refers to.
    DALTextsService::Scoped textsInstalled{texts};
    CountingRows rows;
    DALRowMemoryService::Scoped rowsInstalled{rows};
    std::unique_ptr<LiveRace> live;
};

// Each race type is run twice, once with a crossed line and once with reason 0x4A. The number of
// rows and the first label must stay the same, and only the value column may change.
TEST_F(PostRace, StatRowsByRaceTypeWithAndWithoutAFinish) {
    const struct {
        int type;
        size_t rows;
        uint32_t first;
    } cases[] = {{0, 3, 0x23699915},  {2, 3, 0xEBC52B1E},  {3, 6, 0x105F165D},
                 {6, 4, 0xEBC52B1E},  {9, 6, 0xD021646E},  {16, 6, 0xEBC52B1E},
                 {19, 1, 0x93217273}, {23, 2, 0x83EF9AC4}, {15, 0, 0}};
    for (const auto& c : cases) {
        Race(c.type);
        for (uint32_t reason : {uint32_t(kCrossedLine), uint32_t(0x4A)}) {
            Slot(0).results.finishReason = reason;
            // A new command for each reason, destroyed at the end of the pass, so the later check
            // for leaked rows covers all of these lists.
            DL_PR_GetStatsList stats(0);
            ASSERT_TRUE(stats.Execute());
            ASSERT_EQ(size_t(stats.GetRowCount()), c.rows) << "type " << c.type;
            // Type 15 has no rows, so there is no text to compare.
            if (c.rows == 0) continue;
            char label[16];
            // The test texts render a key without a registered format as K and its eight hex
            // digits. Expected strings of that shape therefore check which key was chosen, not any
            // wording.
            std::snprintf(label, sizeof(label), "K%08X", unsigned(c.first));
            EXPECT_STREQ(stats.GetText(0, 0), label) << c.type;
            if (reason == 0x4A) {
                EXPECT_STREQ(stats.GetText(0, 2), "KDBD14921") << c.type;
                // Type 19 has a single row, so the second row's text can be checked only for the
                // other types.
                if (c.rows > 1) {
                    EXPECT_STREQ(stats.GetText(1, 2), "K9A0E1AB8") << c.type;
                }
            } else {
                EXPECT_STRNE(stats.GetText(0, 2), "KDBD14921") << c.type;
            }
        }
    }
    // This command is never executed and holds no rows, so both lookups must give the placeholder
    // text instead of reading out of range.
    DL_PR_GetStatsList stats(0);
    EXPECT_STREQ(stats.GetText(-1, 0), "----");
    EXPECT_STREQ(stats.GetText(0, -1), "----");
    EXPECT_EQ(rows.live, 0) << "every row freed";
    EXPECT_EQ(rows.labels.count(DL_PR_GetStatsList::kRowLabel), 1u);
}

TEST_F(PostRace, DragRowsFollowTheSpeedUnits) {
    Race(16);
    Slot(0).results.finishReason = kCrossedLine;
    // Setting 5052 picks the units, 0 for imperial and 1 for metric. It is set before each command
    // runs, and the label of the fourth row must follow it.
    ASSERT_TRUE(Dal().SetInt(5052, 0, -1, -1, -1));
    DL_PR_GetStatsList imperial(0);
    imperial.Execute();
    EXPECT_STREQ(imperial.GetText(3, 0), "K338DCECB");
    ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    DL_PR_GetStatsList metric(0);
    metric.Execute();
    EXPECT_STREQ(metric.GetText(3, 0), "KADF7B18E");
}

TEST_F(PostRace, FailedRowsAreSkippedAndEveryRowIsFreed) {
    Race(6);
    // Race type 6 asks for four rows. Refusing the second request leaves rows 1, 3 and 4, so the
    // list must close the gap and hold three.
    rows.refuse = {2};
    {
        DL_PR_GetStatsList stats(0);
        stats.Execute();
        EXPECT_EQ(stats.GetRowCount(), 3) << "the refused row is left out";
        // The request numbers run on from the first pass, so number 2 does not come up again and
        // all four rows succeed. A count of 7 here would mean the old rows had been kept.
        stats.Execute();
        EXPECT_EQ(stats.GetRowCount(), 4) << "a second run starts from an empty list";
        // The command still owns its rows at this point. They are released only when the block
        // ends and its destructor runs, which the check after the block relies on.
        EXPECT_GT(rows.live, 0);
    }
    EXPECT_EQ(rows.live, 0);
    Entrant(1);
    Entrant(2);
    // Restarting the count makes number 1 the first request of the next block, whatever was asked
    // for before.
    rows.made = 0;
    rows.refuse = {1};
    {
        DL_PR_GetSeriesStandings standings(false);
        standings.Execute();
        // There are two entrants and the first one's row is refused, so one row remains. The
        // matchup command's requests come later in the count, so it gets all four of its rows.
        EXPECT_EQ(standings.mRows.size(), 1u);
        GetMatchupResults matchup;
        matchup.Execute();
        EXPECT_EQ(matchup.mRows.size(), 4u);
    }
    EXPECT_EQ(rows.live, 0);
}

TEST_F(PostRace, StandingsSortByPlaceAndMarkNoFinishes) {
    Race(19);
    GOpponent* a = Entrant(1);
    GOpponent* b = Entrant(2, true);
    GOpponent* c = Entrant(3);
    Result(a, GEvent::kOverall).place = 2;
    Result(b, GEvent::kOverall).place = 1;
    Result(c, GEvent::kOverall).place = 2;
    // Only the first heat of entrant 3 is marked as out. Its total and its third heat must show
    // the same mark, although neither record was given that reason.
    Result(c, 0).finishReason = kTotalled;
    // Heats count from 0, so heat 1 is the second one and the third column, index 2, still lies
    // ahead for the entrants that are not out.
    event->SetHeat(1);
    DL_PR_GetSeriesStandings standings(false);
    ASSERT_TRUE(standings.Execute());
    EXPECT_STREQ(standings.mTitle, "K938AE112");
    EXPECT_STREQ(standings.mHeaders[4], "K121FE688") << "the wheelie races' total";
    ASSERT_EQ(standings.mRows.size(), 3u);
    EXPECT_EQ(standings.mRows[0]->opponentKey, 2u);
    // Entrants 1 and 3 share place 2 and the sort promises no order between them, so the two keys
    // are compared as a set.
    std::set<uint32_t> tied = {standings.mRows[1]->opponentKey, standings.mRows[2]->opponentKey};
    EXPECT_EQ(tied, (std::set<uint32_t>{1, 3})) << "equal places in either order";
    // Entrant 2 is the player's and has place 1, so the player's first row is row 0 although it
    // was added second.
    EXPECT_EQ(standings.mFirstPlayerRow, 0);
    for (const SeriesRow* row : standings.mRows) {
        if (row->opponentKey == 3) {
            EXPECT_STREQ(row->total, "KDBD14921") << "a heat out of the race marks every score";
            EXPECT_STREQ(row->heats[2], "KDBD14921");
        } else {
            EXPECT_STREQ(row->heats[2], "KC49BA956") << "the third heat is not raced yet";
        }
    }
    DL_PR_GetSeriesStandings title(true);
    title.Execute();
    EXPECT_STREQ(title.mTitle, "K2A65B522");
    GEvent::Destroy();
    // Destroy leaves this pointer dangling, so it is cleared while no event exists. Without an
    // event the command reports failure but still fills in its headers.
    event = nullptr;
    DL_PR_GetSeriesStandings none(false);
    EXPECT_FALSE(none.Execute());
    EXPECT_TRUE(none.mRows.empty());
    EXPECT_STREQ(none.mHeaders[0], "K76E9C8FA") << "the headers only";
    // An event is put back so that TearDown finds one to destroy, as it does after the other
    // tests.
    event = GEvent::Create();
}

TEST_F(PostRace, MatchupResultTextsByFinishReason) {
    const struct {
        uint32_t reason;
        const char* text;
    } cases[] = {{0x1A, "KDBD14921"}, // knocked out has every bit of 0xA
                 {0x2A, "K5ABE2E76"},
                 {0x4A, "KC1447D20"},
                 {0x20A, "K6D83E1DC"},
                 {0x40A, "K6AA125C1"}};
    for (const auto& c : cases) {
        // Each case starts from a new race, so no finish reason is left over from the case before.
        Race(0);
        Slot(1).results.finishReason = c.reason;
        GetMatchupResults matchup;
        ASSERT_TRUE(matchup.Execute());
        ASSERT_EQ(matchup.mRows.size(), 4u);
        EXPECT_STREQ(matchup.mRows[1]->result, c.text) << std::hex << c.reason;
        EXPECT_STREQ(matchup.mTitles[0], "KCCCA8DB3");
        EXPECT_EQ(matchup.mRows[0]->side, 1);
    }
    // Race type 8 races two groups under two titles.
    Race(8);
    // Moving one of the four racers to the other group must not lose a row: both groups share one
    // list, and each has its own title.
    Slot(2).group = 1;
    Slot(2).place = 1;
    GetMatchupResults pairs;
    pairs.Execute();
    EXPECT_STREQ(pairs.mTitles[1], "K3F70F7C9");
    ASSERT_EQ(pairs.mRows.size(), 4u);
    // No format is registered for this key in this fixture, so the place text is the bare key and
    // the place number itself is not visible.
    EXPECT_EQ(std::string(pairs.mRows[3]->place), "K22040970");
    live.reset();
    GetMatchupResults none;
    EXPECT_FALSE(none.Execute());
    EXPECT_STREQ(none.mTitles[0], "");
}

TEST_F(PostRace, RewardsByRaceType) {
    GOpponent* me = Entrant(9, true);
    // The positional values that the checks below read back are place 2, the event score 120, the
    // result time of 80 seconds and the finish reason.
    Result(me, GEvent::kOverall) = GHeatResult{2, 0, 0, 120.0f, 0.0f, 80.0f, kCrossedLine};
    // The target time is the reference the result is set against: 90 seconds reads as 1:30.00 and
    // the result of 80 seconds as 1:20.00.
    me->SetTargetTime(90.0f);
    texts.formats[0xD87B77D5] = "{0:d} of {1:d}";
    const struct {
        int type;
        bool extra;
        const char* counter3;
        const char* label1;
        const char* label2;
        bool difference;
    } cases[] = {{8, false, "K1108F114", "K44B8433E", "K3A3E3378", true},
                 {17, false, "K1108F114", "K44B8433E", "K78695305", true},
                 {20, true, "K1B2481D2", "K1D594779", "K3A3E3378", true},
                 {24, true, "KA868D3AB", "K44B8433E", "K3A3E3378", false}};
    for (const auto& c : cases) {
        // Only the race changes between cases. The entrant and its overall result belong to the
        // event and carry over.
        Race(c.type);
        DL_PR_GetRewards rewards(0);
        ASSERT_TRUE(rewards.Execute()) << c.type;
        EXPECT_EQ(rewards.mExtraFlag, c.extra) << c.type;
        EXPECT_STREQ(rewards.mCounterLabels[2], c.counter3) << c.type;
        EXPECT_STREQ(rewards.mTimeLabel1, c.label1) << c.type;
        EXPECT_STREQ(rewards.mTimeLabel2, c.label2) << c.type;
        EXPECT_EQ(rewards.mDifference[0] != '\0', c.difference) << c.type;
        EXPECT_STREQ(rewards.mName, "Me");
        EXPECT_STREQ(rewards.mPlaceLabel, "KE8ECBF9A") << "second place";
    }
    Race(20);
    DL_PR_GetRewards wheelie(0);
    wheelie.Execute();
    // The same command is run again after the switch to metric, so it must read the units on each
    // execution and not keep those of its first run.
    ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    wheelie.Execute();
    EXPECT_STREQ(wheelie.mDifference, "120 KA33BBF05") << "the event score as a distance";
    Race(0);
    DL_PR_GetRewards circuit(0);
    circuit.Execute();
    EXPECT_STREQ(circuit.mReferenceTime, "1:30.00");
    EXPECT_STREQ(circuit.mResultTime, "1:20.00");
    EXPECT_STREQ(circuit.mPlaceOfCount, "2 of 4");
    // Two players or online: a heat-3 record not ended normally shows no
    // finish.
    ASSERT_TRUE(Dal().SetInt(3035, 1, -1, -1, -1));
    circuit.Execute();
    EXPECT_STREQ(circuit.mPlaceOfCount, "2 of 4") << "the race was ended normally";
    Result(me, GEvent::kOverall).finishReason = kTotalled;
    // The command already holds "2 of 4" from the run before, so this run has to clear that text
    // and not just leave it unwritten.
    circuit.Execute();
    EXPECT_STREQ(circuit.mTotalText, "KDBD14921");
    EXPECT_STREQ(circuit.mPlaceOfCount, "");
    Dal().SetInt(3035, 0, -1, -1, -1);
}

TEST_F(PostRace, TheLocalRacersSummaryResult) {
    DL_PR_GetLocalRacerResult none;
    EXPECT_FALSE(none.Execute()) << "no racer of the local player";
    GOpponent* mine = Entrant(0x51, true);
    // The second entrant is not the player's. Getting key 0x51 back shows that the command looks
    // for the local player's entrant among several.
    Entrant(0x52);
    DL_PR_GetLocalRacerResult found;
    ASSERT_TRUE(found.Execute());
    EXPECT_EQ(found.mKey, 0x51);
    ASSERT_TRUE(found.mHasResult);
    Result(mine, GEvent::kOverall).finishReason = 0xA;
    Result(mine, GEvent::kOverall).score = 12.5f;
    // The result was changed after the first command ran, so a new command is executed to read it.
    DL_PR_GetLocalRacerResult again;
    ASSERT_TRUE(again.Execute());
    EXPECT_EQ(again.mFinishReason, 0xAu);
    EXPECT_FLOAT_EQ(again.mScore, 12.5f);
}

TEST_F(PostRace, SmallCommandsAndTheStatValueFormatter) {
    const struct {
        int type, matchup;
    } types[] = {{8, 2}, {16, 1}, {21, 1}, {0, 0}, {31, 0}, {15, 7}, {22, 7}};
    for (const auto& t : types) {
        Race(t.type);
        GetEventMatchupType matchup;
        // The 7 is a marker that the command must overwrite. Types 15 and 22 expect it back, which
        // shows that Execute leaves the field alone for them.
        matchup.mType = 7;
        matchup.Execute();
        EXPECT_EQ(matchup.mType, t.matchup) << t.type;
    }
    GetPostRaceInfo info;
    ASSERT_TRUE(info.Execute());
    EXPECT_EQ(info.mResult, 8);
    DL_PR_GetStandingsList standings;
    // An index equal to the count is the first one past the end, so it must give null just as -1
    // does.
    EXPECT_EQ(standings.GetEntry(standings.GetEntryCount()), nullptr);
    EXPECT_EQ(standings.GetEntry(-1), nullptr);

    ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    // Type 1 cuts the fraction off, 7.9 to 7, and so does type 5, 120.9 to 120, while type 2
    // rounds 99.6 up to 100. Types 3, 4 and 10 give dashes. Not a number reads as 0, and a huge
    // time reads as 0.00.
    const struct {
        float v;
        int type;
        const char* text;
    } values[] = {{83.5f, 0, "1:23.50"},      {7.9f, 1, "7"},    {99.6f, 2, "100 KA33BBF05"},
                  {1.0f, 3, "---"},           {1.0f, 4, "---"},  {120.9f, 5, "120 K6127965B"},
                  {12.0f, 9, "12 K9F1C086E"}, {1.0f, 10, "---"}, {std::nanf(""), 1, "0"},
                  {1e30f, 0, "0.00"}};
    for (const auto& v : values) {
        // The buffer is left uninitialised on purpose of the check: the formatter must write and
        // terminate it for each type, or the comparison reads garbage.
        char out[32];
        DALFormatStatValue(v.v, v.type, out, sizeof(out));
        EXPECT_STREQ(out, v.text) << v.type;
    }
    // Practice in the points races shows the points, no label nor time.
    Race(23);
    DL_PR_GetPracticeResults practice;
    ASSERT_TRUE(practice.Execute());
    EXPECT_STREQ(practice.mTitle, "KC2A4B8FC");
    EXPECT_STREQ(practice.mLabel, "");
    EXPECT_STREQ(practice.mTime, "");
}

} // namespace
