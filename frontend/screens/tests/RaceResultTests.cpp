// The race result flow and the post-race screens on loaded packages: the
// finishing order on the match-up screen by layout, the statistics switch,
// the online countdown on synchronised frames only, the wrecked player's
// question and notice, and the statistics, standings and practice fills.
#include "frontend/screens/race/FECarRepair.h"
#include "frontend/screens/race/FEEventMatchup.h"
#include "frontend/screens/race/FEPostRace.h"
#include "frontend/screens/race/FEPostRaceFlows.h"
#include "frontend/screens/race/FEPostRaceScreens.h"
#include "frontend/screens/race/FEPreRaceMatchup.h"
#include "frontend/screens/race/FERaceResult.h"
#include "frontend/screens/race/FeSaveShadowDialog.h"
#include "frontend/screens/race/RaceFlows.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "tools/mkdata/RaceFlowSample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fetest;
using namespace FERaceResultStates;

using screentest::PackageBuilder;
using screentest::ScriptOf;
using screentest::Shown;
using screentest::TextOf;

// The match-up package with all three layouts' rows.
Bytes MatchupPackage() {
    PackageBuilder b(FEEventMatchup::kPackage);
    b.Image("MAIN_GROUP", {"SINGLE", "DOUBLE", "DIVIDED"});
    for (uint32_t h :
         {FEEventMatchup::kSingleTitle, FEEventMatchup::kDoubleTitle, FEEventMatchup::kDividedTitles[0],
          FEEventMatchup::kDividedTitles[1], FEPostRaceTimer::kText})
        b.Text(h);
    for (uint32_t h : {FEEventMatchup::kSingleLines, FEEventMatchup::kOtherLines, 0x7119FDAAu, 0xFCEC9630u,
                       0x83C77238u, 0x7C9A19C6u, FEPostRaceTimer::kCaption})
        b.Image(h, {"HIDE", "SHOW"});
    b.Image(FEPostRaceTimer::kGroup, {"Show"});
    // Rows exist for the single and the double layout, eight of each, but none for the divided
    // one. The divided test relies on that when it expects no slots.
    for (int r = 1; r <= 8; ++r) {
        const std::string n = std::to_string(r);
        b.Image("SINGLE_LINE_DATA_ROW_" + n, {"HIGHLIGHT", "UNHIGHLIGHT"});
        b.Image("BG_R" + n, {"HIGHLIGHT_P1", "HIGHLIGHT_P2"}).Image("ORG_ICON_R" + n);
        b.Text("COLUMN_ONE_R" + n).Text("COLUMN_TWO_R" + n).Text("COLUMN_THREE_R" + n);
        b.Image("DOUBLE_LINE_DATA_ROW_" + n, {"HIGHLIGHT", "UNHIGHLIGHT"});
        b.Image("DL_BG_LEFT_R" + n, {"HIGHLIGHT_P1", "HIGHLIGHT_P2"});
        b.Image("DL_BG_RIGHT_R" + n, {"HIGHLIGHT_P1", "HIGHLIGHT_P2"});
        b.Image("DL_ORG_ICON_LEFT_R" + n);
        for (const char* t : {"DL_COLUMN_TWO_TEXT1_R", "DL_COLUMN_TWO_TEXT2_R", "DL_COLUMN_THREE_TEXT1_R",
                              "DL_COLUMN_FOUR_TEXT1_R", "DL_COLUMN_FOUR_TEXT2_R"})
            b.Text(t + n);
    }
    return BuildPackage(b.spec);
}

// The statistics package: eight rows, the middle column only on odd rows.
Bytes StatsPackage(const std::string& name) {
    PackageBuilder b(name);
    b.Image("MAIN_GROUP")
        .Image("HELP_STANDINGS_GROUP")
        .Text(FePostRaceStats::kTitle)
        .Text(FEPostRaceTimer::kText);
    b.Image(FEPostRaceTimer::kGroup, {"Show"}).Image(FEPostRaceTimer::kCaption);
    for (uint32_t h :
         {0xD9872AE0u, 0xAE1271D4u, 0x7D2E6A5Bu, 0x8E3CB48Eu, 0x00148C79u, 0x57699B2Bu, 0x3968B8F5u,
          0x7EEBB9B3u, 0x323194FDu, 0x7C73CA77u, 0xC51DE7DBu, 0x017C879Bu, 0x7ACB4C10u, 0x794EEE23u})
        b.Image(h);
    b.Image(0xC6AFDD7Eu, {"ITEMS2"}).Image(0x88C7F0CEu, {"ITEMS2"});
    for (int r = 1; r <= 8; ++r) {
        const std::string n = std::to_string(r);
        b.Image("DATA_ROW_" + n, {"HIGHLIGHT", "UNHIGHLIGHT"})
            .Text("COLUMN_ONE_R" + n)
            .Text("COLUMN_THREE_R" + n);
        // Even rows lack the middle column. The screen still has to bind all eight rows, which the
        // test of the statistics screen checks.
        if (r % 2 == 1) b.Text("COLUMN_TWO_R" + n);
    }
    return BuildPackage(b.spec);
}

Bytes PlayerListPackage() {
    PackageBuilder b(PlayerList::kPackage);
    b.Image("HELP_STANDINGS_GROUP", {"HIDE"}).Text(0x2BD9F6BDu).Image(0x7C9A19C6u);
    b.Image(FEPostRaceTimer::kGroup, {"Show"}).Text(FEPostRaceTimer::kText).Text(FEPostRaceTimer::kCaption);
    // The position scripts go up to 3, which is enough for the three standings rows that RaceData
    // hands out.
    b.Image(0x27C5F4ABu, {"POS1", "POS2", "POS3"}).Image(0x53D0D76Cu, {"APOS1", "APOS2", "APOS3"});
    for (int t = 2; t <= 6; ++t)
        b.Text("COLUMN_" + std::to_string(t) + "_TITLE");
    for (int r = 1; r <= 12; ++r) {
        const std::string n = std::to_string(r);
        b.Image("DATA_ROW_" + n, {"HIGHLIGHT", "UNHIGHLIGHT"});
        for (const char* c : {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"})
            b.Text(std::string("COLUMN_") + c + "_R" + n);
    }
    return BuildPackage(b.spec);
}

// The layout object needs a script for each number of buttons, because the flow chooses between
// them by playing one; the test expects TWO_BUTTON.
Bytes PracticePackage() {
    PackageBuilder b(FEPostRacePractice::kPackage);
    b.Image("MAIN_GROUP")
        .Image(FEPostRacePractice::kLayoutObject, {"ONE_BUTTON", "TWO_BUTTON", "THREE_BUTTON"});
    for (uint32_t h : FEPostRacePractice::kButtons)
        b.Image(h);
    for (uint32_t h : {FEHashUpper("TEXT_GROUP_1"), FEHashUpper("TEXT_GROUP_2"), 0x19D0D5E2u, 0x2F06236Bu,
                       FEHashUpper("MAIN_STRING"), 0x2F06236Cu, 0x2F06236Au})
        b.Text(h);
    return BuildPackage(b.spec);
}

Bytes DamageDialogPackage() {
    PackageBuilder b(FixTotaledCarStateManager::kDialogPackage);
    for (uint32_t h : FeDamageDialog::kButtons)
        b.Text(h);
    // Each lamp needs both scripts: SetDamageLevel() plays FILLED or UNFILLED on every lamp, not
    // just on those that are lit.
    for (uint32_t h : FeDamageDialog::kLamps)
        b.Image(h, {"FILLED", "UNFILLED"});
    for (uint32_t h : {0xD125EBA2u, 0x65CF62EDu, 0x666AE0D7u, 0x845FCE99u, 0x10EA19FFu, 0x55769933u,
                       0x04DA37D9u, 0x3554DEB1u})
        b.Text(h);
    return BuildPackage(b.spec);
}

// The data values and the commands' answers the flows read.
class RaceData final : public screentest::Values {
public:
    // Recognises a command by its type, fills in its answer and returns true. A command that is
    // not listed here returns false, so a flow that needs a new one has to get a branch of its
    // own.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* type = dynamic_cast<GetEventMatchupType*>(command)) {
            type->mType = layout;
            return true;
        }
        if (auto* results = dynamic_cast<GetMatchupResults*>(command)) {
            std::strcpy(results->mTitles[0], "RESULTS");
            std::strcpy(results->mTitles[1], "SECOND");
            for (size_t i = 0; i < racers.size(); ++i) {
                // The row is built by placement new in a block from the row memory service and
                // then handed to the command's list. It must not be released with a plain delete.
                void* block = DALRowMemoryService::Get().Alloc(sizeof(DALPostRace::MatchupRow), "test");
                auto* row = new (block) DALPostRace::MatchupRow{};
                std::snprintf(row->place, sizeof row->place, "%zu", i + 1);
                std::snprintf(row->name, sizeof row->name, "%s", racers[i].c_str());
                // The index becomes the last digit of the seconds, so the racers get 1:00.00,
                // 1:01.00 and 1:02.00. From the eleventh racer on, the text would no longer look
                // like a time.
                std::snprintf(row->result, sizeof row->result, "1:0%zu.00", i);
                row->orderIndex = int(i);
                // The first racer is marked as player 1's. This is what the highlight checks lead
                // back to: HIGHLIGHT_P1 on the row or half that shows "YOU".
                row->side = i == 0 ? 1 : 0;
                results->mRows.push_back(row);
            }
            return true;
        }
        if (auto* damage = dynamic_cast<DALCareerCommands::CarDamageInfoFromRace*>(command)) {
            damage->mTotalRepairMarkers = totalRepairMarkers;
            return true;
        }
        if (auto* practice = dynamic_cast<DL_PR_GetPracticeResults*>(command)) {
            std::strcpy(practice->mTitle, "LAP");
            std::strcpy(practice->mTime, "1:02.50");
            return true;
        }
        if (auto* stats = dynamic_cast<DL_PR_GetStatsList*>(command)) {
            // The title and the values both carry the row number asked for, so the text on the
            // screen shows whose statistics the flow requested.
            std::snprintf(stats->mName, sizeof stats->mName, "PLAYER %d", stats->mRow);
            for (const char* label : {"TOP SPEED", "BEST LAP"}) {
                void* block = DALRowMemoryService::Get().Alloc(sizeof(DALPostRace::StatRow), "test");
                auto* row = new (block) DALPostRace::StatRow{};
                std::snprintf(row->label, sizeof row->label, "%s", label);
                std::strcpy(row->middle, "M");
                std::snprintf(row->value, sizeof row->value, "%d", stats->mRow);
                stats->mRows.push_back(row);
            }
            return true;
        }
        if (auto* standings = dynamic_cast<DL_PR_GetSeriesStandings*>(command)) {
            for (int i = 0; i < 3; ++i) {
                void* block = DALRowMemoryService::Get().Alloc(sizeof(DALPostRace::SeriesRow), "test");
                auto* row = new (block) DALPostRace::SeriesRow{};
                std::snprintf(row->name, sizeof row->name, "RACER %d", i);
                standings->mRows.push_back(row);
            }
            // Row numbers count from 0, so 1 means the second line of the table. The second
            // player's row is -1 when there is none.
            standings->mFirstPlayerRow = 1;
            standings->mLastPlayerRow = secondPlayerRow;
            return true;
        }
        return false;
    }
    // The match-up layout returned to the flow; 0 gives the single table.
    int layout = 0;
    int totalRepairMarkers = 0;
    int secondPlayerRow = -1;
    std::vector<std::string> racers = {"YOU", "RIVAL", "THIRD"};
};

// The online clock: synchronised or not, a quarter second a frame.
class OnlineClock final : public NullDALOnlinePlay {
public:
    bool ClockDelta(float& seconds) override {
        // The quarter second is written even when the clock is not synchronised. A countdown that
        // ignored the return value would run on, and the tests with 200 unsynchronised updates
        // would catch it.
        seconds = 0.25f;
        return synchronised;
    }
    bool synchronised = false;
};

// A parent that does nothing on Start(), used both above the flows under test and as a child that
// stays open until a test ends it.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

// Loads the packages, answers the data commands through RaceData and keeps the opened screens
// alive. The data values have to be set before a flow starts, since they decide which branch it
// takes.
class RaceResult : public ::testing::Test {
protected:
    void SetUp() override {
        records.images[FEEventMatchup::kPackage] = MatchupPackage();
        records.images[FERaceResultStateManager::kStatsPackage] =
            StatsPackage(FERaceResultStateManager::kStatsPackage);
        records.images[PlayerList::kPackage] = PlayerListPackage();
        records.images[FEPostRacePractice::kPackage] = PracticePackage();
        records.images[FixTotaledCarStateManager::kDialogPackage] = DamageDialogPackage();
        PackageBuilder split(SplitPostRaceStateManager::kPackage);
        split.Image("MAIN_GROUP");
        records.images[SplitPostRaceStateManager::kPackage] = BuildPackage(split.spec);
        cFEng::CreateFEng();
    }
    void TearDown() override {
        // The screens were built on packages loaded by cFEng, so they are destroyed first.
        screens.clear();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        // The layout is kept outside the fixture and would otherwise carry over, so a double or
        // divided table from one test could change the next.
        FEMatchupLayout::Set(0);
    }
    FEPackage* Load(const char* name) {
        cFEng::Get()->PushPackage(name, 0);
        // The pushed package is loaded by this update; without it FindPackage() could not be
        // relied on to return the package on the next line.
        cFEng::Get()->UpdateEngineNow();
        return cFEng::Get()->FindPackage(name);
    }

public:
    // A public way to Open(), which is protected. StartSmallFlow() is a free function that only
    // has a reference to the fixture and needs it.
    template <class Screen> Screen* OpenScreen(const char* name) { return Open<Screen>(name); }

protected:
    template <class Screen> Screen* Open(const char* name) {
        FEPackage* package = Load(name);
        EXPECT_NE(package, nullptr) << name;
        auto* screen = new Screen(ScreenConstructorData{name, package, 0});
        // The list owns the screen from here on. The returned pointer is valid until the list is
        // cleared.
        screens.emplace_back(screen);
        return screen;
    }
    FEObject* Find(const char* package, const std::string& name) {
        return FEngFindObject(package, FEHashUpper(name.c_str()));
    }
    // The flow started with its first screen up and activated.
    std::unique_ptr<FERaceResultStateManager> StartFlow() {
        auto flow = std::make_unique<FERaceResultStateManager>(&parent);
        flow->Start();
        // Start() has already chosen the branch: a wrecked player begins on the statistics and
        // others on the match-up. The matching screen must be up before OnActivate() fills it.
        if (flow->IsWrecked())
            Open<FePostRaceStats>(FERaceResultStateManager::kStatsPackage);
        else
            Open<FEEventMatchup>(FEEventMatchup::kPackage);
        flow->OnActivate();
        return flow;
    }

    ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    RaceData data;
    ScopedScreenDataAccess access{data};
    Parent parent;
    std::vector<std::unique_ptr<MenuScreen>> screens;
};

TEST_F(RaceResult, OfflineResultsListTheFinishingOrderUntilAccepted) {
    auto flow = StartFlow();
    EXPECT_EQ(flow->GetSubState(), kMatchup);
    EXPECT_EQ(FEMatchupLayout::Get(), FEMatchupLayout::kSingle);
    const char* p = FEEventMatchup::kPackage;
    EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R1")), "YOU");
    // Row n shows racer n - 1, so row 2 belongs to index 1 and its time is 1:01.00. With three
    // racers, row 4 has nothing to show and is hidden.
    EXPECT_EQ(TextOf(Find(p, "COLUMN_THREE_R2")), "1:01.00");
    EXPECT_EQ(TextOf(Find(p, "COLUMN_ONE_R3")), "3");
    EXPECT_FALSE(Shown(Find(p, "SINGLE_LINE_DATA_ROW_4")));
    EXPECT_EQ(ScriptOf(Find(p, "BG_R1")), "HIGHLIGHT_P1");
    EXPECT_EQ(TextOf(FEngFindObject(p, FEEventMatchup::kSingleTitle)), "RESULTS");
    EXPECT_FALSE(Shown(FEngFindObject(p, FEPostRaceTimer::kGroup)));
    // Time passes without a synchronised clock: nothing moves.
    for (int i = 0; i < 100; ++i)
        flow->Update();
    EXPECT_FALSE(flow->HasLeft());
    flow->OnAccept();
    EXPECT_TRUE(flow->HasLeft());
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitContinue);
    // A second accept after the flow has left must not change the exit that was chosen.
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitContinue);
}

// The sample's own packages hold what the flow fills.
TEST_F(RaceResult, SamplePackagesShowTheResultsAndTheStatistics) {
    // The sample's images replace the fixture's before StartFlow() loads them. The sample has four
    // match-up rows where the fixture has eight, which the slot count confirms.
    records.images[FEEventMatchup::kPackage] = SampleData::RaceMatchupPackage();
    records.images[FERaceResultStateManager::kStatsPackage] = SampleData::RaceStatsPackage();
    auto flow = StartFlow();
    EXPECT_EQ(FEEventMatchup::Get()->GetSlotCount(), 4);
    const char* p = FEEventMatchup::kPackage;
    EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R1")), "YOU");
    EXPECT_EQ(TextOf(Find(p, "COLUMN_THREE_R3")), "1:02.00");
    EXPECT_EQ(TextOf(FEngFindObject(p, FEEventMatchup::kSingleTitle)), "RESULTS");
    // The sub-state is set directly and the new screen opened by hand, which replaces waiting for
    // the package change. OnActivate() then fills the screen as it would after a real change.
    flow->SetSubState(kStats);
    FePostRaceStats* stats = Open<FePostRaceStats>(FERaceResultStateManager::kStatsPackage);
    EXPECT_EQ(stats->GetSlotCount(), 8);
    flow->OnActivate();
    EXPECT_EQ(TextOf(Find(FERaceResultStateManager::kStatsPackage, "COLUMN_ONE_R1")), "TOP SPEED");
}

TEST_F(RaceResult, DragPairsEndWithTheOddRacerAlone) {
    data.layout = FEMatchupLayout::kDouble;
    auto flow = StartFlow();
    FEEventMatchup* screen = FEEventMatchup::Get();
    ASSERT_NE(screen, nullptr);
    // Two racers share a line, so three racers make two lines: the first two together and the
    // third alone.
    ASSERT_EQ(screen->GetDatumCount(), 2);
    // Without the hub's side attribute at 2 the second racer of a pair is
    // the upper line.
    auto* pair = dynamic_cast<FEDoubleLineDatum*>(screen->GetDatum(0));
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kLeftName), "RIVAL");
    EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kRightName), "YOU");
    // "YOU" stands on the right of the pair, so the highlight of player 1 has to move to the right
    // half with the name.
    EXPECT_EQ(pair->rightHighlight, 1);
    auto* alone = dynamic_cast<FEDoubleLineDatum*>(screen->GetDatum(1));
    ASSERT_NE(alone, nullptr);
    // The racer without a partner takes the left half, whichever way round the full pairs are
    // drawn.
    EXPECT_STREQ(alone->GetTextAt(FEDoubleLineDatum::kLeftName), "THIRD");
    EXPECT_STREQ(alone->GetTextAt(FEDoubleLineDatum::kRightName), "");
    const char* p = FEEventMatchup::kPackage;
    EXPECT_EQ(TextOf(Find(p, "DL_COLUMN_FOUR_TEXT1_R1")), "YOU");
    EXPECT_EQ(ScriptOf(Find(p, "DL_BG_RIGHT_R1")), "HIGHLIGHT_P1");
    EXPECT_FALSE(Shown(Find(p, "DOUBLE_LINE_DATA_ROW_3")));
    // With the hub's side attribute at 2 the first racer is the upper line.
    GetMatchupResults results;
    data.ExecuteCommand(&results);
    // Filling the same screen a second time has to replace the lines, not add to them; the count
    // of 2 at the end would be 4 otherwise.
    FERaceResultStateManager::FillMatchupResults(screen, results, 2);
    pair = dynamic_cast<FEDoubleLineDatum*>(screen->GetDatum(0));
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kLeftName), "YOU");
    EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kRightName), "RIVAL");
    EXPECT_EQ(screen->GetDatumCount(), 2);
}

TEST_F(RaceResult, DividedLayoutTitlesBothTables) {
    data.layout = FEMatchupLayout::kDivided;
    // The divided table's rows are not in the fixture's single rows: the
    // screen binds the divided names only.
    auto flow = StartFlow();
    EXPECT_EQ(TextOf(FEngFindObject(FEEventMatchup::kPackage, FEEventMatchup::kDividedTitles[0])), "RESULTS");
    EXPECT_EQ(TextOf(FEngFindObject(FEEventMatchup::kPackage, FEEventMatchup::kDividedTitles[1])), "SECOND");
    // No divided rows could be bound, so there are no slots, but the three racers are still held
    // as data. The two counts are independent.
    EXPECT_EQ(FEEventMatchup::Get()->GetSlotCount(), 0);
    EXPECT_EQ(FEEventMatchup::Get()->GetDatumCount(), 3);
}

TEST_F(RaceResult, StatisticsAreAButtonAwayAndBack) {
    auto flow = StartFlow();
    // The button only requests the change. The flow stays where it is until the other package is
    // up, which the test brings about with SetSubState(), Open() and OnActivate().
    flow->OnButtonPressed4();
    EXPECT_EQ(flow->GetNextSubState(), kStats);
    flow->SetSubState(kStats);
    Open<FePostRaceStats>(FERaceResultStateManager::kStatsPackage);
    flow->OnActivate();
    const char* p = FERaceResultStateManager::kStatsPackage;
    EXPECT_EQ(TextOf(FEngFindObject(p, FePostRaceStats::kTitle)), "PLAYER 0");
    EXPECT_EQ(TextOf(Find(p, "COLUMN_ONE_R2")), "BEST LAP");
    // One local player: no player switch.
    EXPECT_FALSE(Shown(FEngFindObject(p, FePostRaceStats::kToggles[0])));
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetStatsPlayer(), 0);
    // Setting this value to 1 gives the flow a second local player. It is read at each press, so
    // the trigger that did nothing a moment ago now switches from player 0 to player 1.
    data.values[3035] = 1;
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetStatsPlayer(), 1);
    EXPECT_EQ(TextOf(FEngFindObject(p, FePostRaceStats::kTitle)), "PLAYER 1");
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->GetStatsPlayer(), 0);
    // Accept does not leave from the statistics when they were opened from the match-up. Back
    // returns there, and the race can be left from that screen.
    flow->OnAccept();
    EXPECT_FALSE(flow->HasLeft());
    flow->OnBack();
    EXPECT_EQ(flow->GetNextSubState(), kMatchup);
}

TEST_F(RaceResult, OnlineCountdownRunsOnSynchronisedFramesOnly) {
    OnlineClock clock;
    DALOnlinePlayService::Scoped installed(clock);
    data.values[3036] = 1;
    auto flow = StartFlow();
    EXPECT_TRUE(Shown(FEngFindObject(FEEventMatchup::kPackage, FEPostRaceTimer::kGroup)));
    EXPECT_EQ(TextOf(FEngFindObject(FEEventMatchup::kPackage, FEPostRaceTimer::kText)), "10.00");
    flow->OnAccept();
    EXPECT_FALSE(flow->HasLeft());
    // Two hundred updates would be 50 seconds if they counted, far more than the 10 on the timer.
    for (int i = 0; i < 200; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), FERaceResultStateManager::kCountdownTicks);
    clock.synchronised = true;
    // A frame is 0.25 s, so 36 frames take 9 of the 10 seconds. The remaining second is 4000
    // ticks, which makes a frame worth 1000.
    for (int i = 0; i < 36; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), 4000);
    // The last second keeps the screens.
    flow->OnButtonPressed4();
    EXPECT_NE(flow->GetNextSubState(), kStats);
    EXPECT_FALSE(flow->HasLeft());
    // Four more frames of 1000 ticks use up the last 4000. The flow then continues by itself, the
    // same exit that accept gives offline.
    for (int i = 0; i < 4; ++i)
        flow->Update();
    EXPECT_TRUE(flow->HasLeft());
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitContinue);
}

TEST_F(RaceResult, WreckedPlayerIsAskedOrToldAndLeaves) {
    // With a repair marker the player is asked whether to restart, and the answer decides between
    // restart and quit. Without one there is just a notice, and even the confirming button quits.
    struct Case {
        int markers;
        bool confirm;
        int question;
        int exit;
    } cases[] = {{1, true, kRestartQuestion, FEPostRaceStates::kExitRestart},
                 {1, false, kRestartQuestion, FEPostRaceStates::kExitQuit},
                 {0, true, kWreckedNotice, FEPostRaceStates::kExitQuit}};
    for (const Case& c : cases) {
        // The value 1 here makes Start() take the wrecked branch, so StartFlow() opens the
        // statistics instead of the match-up.
        data.values[1059] = 1;
        data.totalRepairMarkers = c.markers;
        auto flow = StartFlow();
        EXPECT_EQ(flow->GetSubState(), kWreckedStats);
        const char* p = FERaceResultStateManager::kStatsPackage;
        EXPECT_TRUE(Shown(FEngFindObject(p, 0x00148C79u)));
        EXPECT_FALSE(Shown(FEngFindObject(p, FePostRaceStats::kPair[0])));
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), c.question) << c.markers;
        flow->OnButtonSelected(c.confirm ? FEDialogScreen::kNormalSet[1] : FEDialogScreen::kNormalSet[0]);
        EXPECT_EQ(flow->GetSubState(), c.exit) << c.markers << c.confirm;
        // The front end is rebuilt for the next case, so its package is loaded afresh and no
        // script or visibility carries over. The screens have to go before cFEng does.
        screens.clear();
        cFEng::DestroyFEng();
        cFEng::CreateFEng();
    }
}

TEST_F(RaceResult, StatisticsScreenBindsRowsWithoutTheMiddleColumn) {
    FePostRaceStats* screen = Open<FePostRaceStats>(FERaceResultStateManager::kStatsPackage);
    EXPECT_EQ(screen->GetSlotCount(), 8);
    SinglePlayerPostRaceStateManager flow(&parent);
    // The fill is called without starting the flow, as it needs just the screen that is up.
    flow.ShowStats(0);
    const char* p = FERaceResultStateManager::kStatsPackage;
    EXPECT_EQ(TextOf(Find(p, "COLUMN_THREE_R2")), "0");
    EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R1")), "M");
    EXPECT_EQ(ScriptOf(FEngFindObject(p, 0xC6AFDD7Eu)), "ITEMS2");
    // Only players 0 and 1 have statistics.
    flow.ShowStats(2);
    // A request for player 2 is dropped before anything is written, so the title is still that of
    // the earlier call.
    EXPECT_EQ(TextOf(FEngFindObject(p, FePostRaceStats::kTitle)), "PLAYER 0");
}

TEST_F(RaceResult, StandingsHighlightTheLocalPlayersRows) {
    // First without a second local player, then with one in row index 2. Index 1 plays POS2 and
    // highlights DATA_ROW_2, index 2 plays APOS3 and highlights DATA_ROW_3; at -1 those objects
    // stay on INIT.
    for (int second : {-1, 2}) {
        data.secondPlayerRow = second;
        Open<PlayerList>(PlayerList::kPackage);
        SinglePlayerPostRaceStateManager flow(&parent);
        flow.ShowSeriesStandings(false);
        const char* p = PlayerList::kPackage;
        EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R3")), "RACER 2");
        EXPECT_EQ(ScriptOf(FEngFindObject(p, 0x27C5F4ABu)), "POS2");
        EXPECT_EQ(ScriptOf(Find(p, "DATA_ROW_2")), "HIGHLIGHT");
        EXPECT_EQ(ScriptOf(FEngFindObject(p, 0x53D0D76Cu)), second == -1 ? "INIT" : "APOS3");
        EXPECT_EQ(ScriptOf(Find(p, "DATA_ROW_3")), second == -1 ? "INIT" : "HIGHLIGHT");
        // Without a fresh front end the scripts played in the first pass would still be on the
        // objects and hide a missing highlight in the second.
        screens.clear();
        cFEng::DestroyFEng();
        cFEng::CreateFEng();
    }
}

TEST_F(RaceResult, PracticeMenuOpensWithTwoButtonsAndTheFirstFocused) {
    FEPostRacePractice* screen = Open<FEPostRacePractice>(FEPostRacePractice::kPackage);
    FEPackage* package = cFEng::Get()->FindPackage(FEPostRacePractice::kPackage);
    ASSERT_NE(package, nullptr);
    // The package's focus and the screen's own record of it have to agree as soon as the screen is
    // built, before a flow has filled anything.
    EXPECT_EQ(package->focusedButton,
              FEngFindObject(FEPostRacePractice::kPackage, FEPostRacePractice::kButtons[0]));
    EXPECT_EQ(screen->GetFocused(), package->focusedButton);
    SinglePlayerPostRaceStateManager flow(&parent);
    flow.FillPracticeResults();
    const char* p = FEPostRacePractice::kPackage;
    EXPECT_EQ(ScriptOf(FEngFindObject(p, FEPostRacePractice::kLayoutObject)), "TWO_BUTTON");
    // The two-button layout does not remove the third button, so it is disabled to keep it from
    // being chosen; the second one has to stay usable.
    EXPECT_NE(FEngFindObject(p, FEPostRacePractice::kButtons[2])->flags & FEObjFlag_Disabled, 0u);
    EXPECT_EQ(FEngFindObject(p, FEPostRacePractice::kButtons[1])->flags & FEObjFlag_Disabled, 0u);
    EXPECT_EQ(TextOf(FEngFindObject(p, 0x2F06236Bu)), "LAP");
    EXPECT_EQ(TextOf(FEngFindObject(p, 0x2F06236Au)), "1:02.50");
    EXPECT_EQ(TextOf(FEngFindObject(p, 0x19D0D5E2u)), "BUTTON 3");
}

TEST_F(RaceResult, MatchupListDoesNotScroll) {
    auto flow = StartFlow();
    FEEventMatchup* screen = FEEventMatchup::Get();
    FEPackage* package = cFEng::Get()->FindPackage(FEEventMatchup::kPackage);
    // The four direction messages reach the screen directly. The finishing order has no selection
    // to move, so the index must still be 0 after them.
    for (uint32_t m :
         {FEStateMessages::kDown, FEStateMessages::kUp, FEStateMessages::kRight, FEStateMessages::kLeft})
        screen->NotificationMessage(m, nullptr, 0, package);
    EXPECT_EQ(screen->GetSelectedIndex(), 0);
}

TEST_F(RaceResult, CrashOverlayLeavesOnceAndRemembersAnEarlyAccept) {
    CrashFlowStateManager flow(&parent);
    flow.Start();
    EXPECT_TRUE(flow.IsStateType(14));
    flow.OnActivate();
    EXPECT_FALSE(flow.IsScreenReady()) << "ready only when the package says so";
    // OnActivate() does not make this screen ready; OnScreenReady() does. An accept in between is
    // kept as pending and carried out at that moment.
    flow.OnAccept();
    EXPECT_FALSE(flow.HasLeft());
    EXPECT_TRUE(flow.IsLeavePending());
    flow.OnScreenReady();
    EXPECT_TRUE(flow.HasLeft());
    // The result tells the two ways apart: 2 for a leave that had to wait for the screen, and 1
    // for an accept given when it was ready.
    EXPECT_EQ(flow.GetResult(), 2);

    CrashFlowStateManager ready(&parent);
    ready.Start();
    ready.OnScreenReady();
    ready.OnAccept();
    // The second accept comes after the flow has left and must change neither the result nor the
    // sub-state.
    ready.OnAccept();
    EXPECT_TRUE(ready.HasLeft());
    EXPECT_EQ(ready.GetResult(), 1);
    EXPECT_EQ(ready.GetSubState(), 1);
}

TEST_F(RaceResult, RepairFlowFollowsTheDamageRecord) {
    DALCareerCommands::CarDamageInfoFromRace record(0);
    // Levels 1 and 2 give the damaged flow, even when repairs do not apply. Level 3 gives the
    // totalled flow, but only if repairs apply and the challenge value is 0; otherwise no flow is
    // made.
    struct Case {
        int level;
        int repairsApply;
        int challenge;
        const char* flow;
    } cases[] = {{0, 1, 0, "none"},     {1, 1, 0, "damaged"}, {2, 0, 0, "damaged"},
                 {3, 1, 0, "totalled"}, {3, 0, 0, "none"},    {3, 1, 1, "none"}};
    for (const Case& c : cases) {
        record.mDamageLevel = c.level;
        data.values[3034] = c.repairsApply;
        data.values[14018] = c.challenge;
        // CreateCarRepairFlow() may return null, which here counts as "none". What it does return
        // belongs to the caller.
        std::unique_ptr<FEStateManager> flow(CreateCarRepairFlow(&parent, &record));
        const char* made = flow == nullptr                                                   ? "none"
                           : dynamic_cast<FixTotaledCarStateManager*>(flow.get()) != nullptr ? "totalled"
                                                                                             : "damaged";
        EXPECT_STREQ(made, c.flow) << c.level << c.repairsApply << c.challenge;
    }
    FixDamagedCarStateManager damaged(&parent, &record);
    // The damaged car's flow has its result of 0 right after Start(), without a screen or a
    // question. The restart test builds on this.
    damaged.Start();
    EXPECT_EQ(damaged.GetResult(), 0);
}

TEST_F(RaceResult, TotalledCarQuestionPathsAndTheirResults) {
    DALCareerCommands::CarDamageInfoFromRace record(0);
    // The flows get a pointer to this record, so raising the markers further down changes what the
    // next flow finds in Start().
    record.mDamageLevel = 3;
    // No totalled marker: only the notice, result 1.
    {
        FixTotaledCarStateManager flow(&parent, &record);
        flow.Start();
        EXPECT_EQ(flow.GetSubState(), FixTotaledCarStateManager::kNoMarker);
        // Either button ends the notice with result 1; here it is the second, and the restart test
        // uses the first.
        flow.OnButtonSelected(FEDialogScreen::kNormalSet[1]);
        flow.ProcessTransitions();
        EXPECT_EQ(flow.GetResult(), 1);
    }
    record.mTotalRepairMarkers = 2;
    // The first button declines without the damage dialog.
    {
        FixTotaledCarStateManager flow(&parent, &record);
        flow.Start();
        EXPECT_EQ(flow.GetSubState(), FixTotaledCarStateManager::kAsk);
        flow.OnButtonSelected(FEDialogScreen::kNormalSet[0]);
        flow.ProcessTransitions();
        // Declining and having no marker both give 1, so a parent cannot tell them apart by the
        // result. MarkerOfferShown() tells whether the dialog was reached.
        EXPECT_EQ(flow.GetResult(), 1);
        EXPECT_FALSE(flow.MarkerOfferShown());
    }
    // The other button opens the dialog; its third button repairs, result 0.
    FixTotaledCarStateManager flow(&parent, &record);
    flow.Start();
    flow.OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    flow.ProcessTransitions();
    EXPECT_EQ(flow.GetSubState(), FixTotaledCarStateManager::kDialog);
    // The way to the dialog leads through kToDialog, which ProcessTransitions() passes in the same
    // call. The dialog's screen has to be opened before OnActivate() can fill it.
    EXPECT_EQ(flow.GetPreviousSubState(), FixTotaledCarStateManager::kToDialog);
    FeDamageDialog* dialog = Open<FeDamageDialog>(FixTotaledCarStateManager::kDialogPackage);
    flow.OnActivate();
    EXPECT_TRUE(flow.MarkerOfferShown());
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(dialog->GetFocused(), FeDamageDialog::kButtons[1]);
    const char* p = FixTotaledCarStateManager::kDialogPackage;
    // The first button is disabled, so the focus starts on the second. The damage level is 3,
    // which lights all three lamps.
    EXPECT_NE(FEngFindObject(p, FeDamageDialog::kButtons[0])->flags & FEObjFlag_Disabled, 0u);
    for (uint32_t lamp : FeDamageDialog::kLamps)
        EXPECT_EQ(ScriptOf(FEngFindObject(p, lamp)), "FILLED");
    flow.OnButtonSelected(FeDamageDialog::kButtons[2]);
    flow.ProcessTransitions();
    EXPECT_EQ(flow.GetResult(), 0);
}

// Restart from the rewards: a damaged car's flow returns at once and the
// race restarts; the totalled car's notice returns 1 and the rewards come
// back.
TEST_F(RaceResult, RestartAfterTheRaceGoesThroughTheRepairFlow) {
    DALCareerCommands::CarDamageInfoFromRace record(0);
    record.mDamageLevel = 2;
    // Damage level 2 makes a flow that finishes as soon as it starts, so RepairOrRestart() has
    // already left for the restart when it returns.
    SinglePlayerPostRaceStateManager damaged(&parent);
    damaged.Start();
    damaged.OnActivate();
    damaged.RepairOrRestart(&record);
    EXPECT_TRUE(damaged.HasLeft());
    EXPECT_EQ(damaged.GetSubState(), FEPostRaceStates::kExitRestart);

    // Without this value the repair flow for level 3 would not be made at all, and there would be
    // no notice to answer.
    data.values[3034] = 1;
    record.mDamageLevel = 3;
    SinglePlayerPostRaceStateManager totalled(&parent);
    totalled.Start();
    totalled.OnActivate();
    totalled.RepairOrRestart(&record);
    EXPECT_EQ(totalled.GetSubState(), FEPostRaceStates::kRepair);
    auto* repair = dynamic_cast<FixTotaledCarStateManager*>(totalled.GetDeepestActive());
    ASSERT_NE(repair, nullptr);
    EXPECT_EQ(repair->GetSubState(), FixTotaledCarStateManager::kNoMarker);
    // The notice ends with result 1, which the rewards take as "not repaired": they come back and
    // the race is not restarted. Result 0 is the one that allows the restart.
    repair->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    repair->ProcessTransitions();
    EXPECT_EQ(totalled.GetSubState(), FEPostRaceStates::kRewards);
    EXPECT_FALSE(totalled.HasLeft());
    EventSys::PumpGeneralQueue();
}

TEST_F(RaceResult, DamageLampsFollowTheLevel) {
    FeDamageDialog* dialog = Open<FeDamageDialog>(FixTotaledCarStateManager::kDialogPackage);
    const char* p = FixTotaledCarStateManager::kDialogPackage;
    for (int level = 0; level <= 3; ++level) {
        // A lamp is lit when its index is below the level. At level 2 lamps 0 and 1 are filled and
        // lamp 2 is not; at 0 none is filled.
        dialog->SetDamageLevel(level);
        for (int lamp = 0; lamp < 3; ++lamp)
            EXPECT_EQ(ScriptOf(FEngFindObject(p, FeDamageDialog::kLamps[lamp])),
                      lamp < level ? "FILLED" : "UNFILLED")
                << level << " " << lamp;
    }
}

// The time returned by SimNow(). It is global because SetClock() takes a plain function, and a
// test sets its starting value before use.
int32_t gSimNow = 0;
int32_t SimNow() {
    return gSimNow;
}

// The pre-race table straight from the match-up entries.
TEST_F(RaceResult, PreRaceDragTableShowsTheOddRacerAloneOnTheLeft) {
    using Entry = FEPreRaceMatchupStateManager::Entry;
    // The layout is set by hand, as no flow is running here to do it.
    FEMatchupLayout::Set(FEMatchupLayout::kDouble);
    FEEventMatchup* screen = Open<FEEventMatchup>(FEEventMatchup::kPackage);
    // The array has eight places, but racerCount decides how many count. The last field is the
    // highlight expected on the half where the racer lands: 0 for ANNA, 3 for BEN and 1 for YOU.
    Entry entries[8] = {{"ANNA", "A", 1.0f, true, false, 0},
                        {"BEN", "B", 2.0f, true, false, 3},
                        {"YOU", "C", 3.0f, true, true, 1}};
    // With side 2 the first racer of a pair goes left, otherwise the second one does. At 0 the
    // left half therefore reads BEN with highlight 3, and at 2 it reads ANNA with highlight 0.
    for (int side : {0, 2}) {
        FEPreRaceMatchupStateManager::TableContext context;
        context.racerCount = 3;
        context.hubSide = side;
        FEPreRaceMatchupStateManager::FillTable(*screen, entries, context);
        ASSERT_EQ(screen->GetDatumCount(), 2);
        auto* pair = dynamic_cast<FEDoubleLineDatum*>(screen->GetDatum(0));
        ASSERT_NE(pair, nullptr);
        EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kLeftName), side == 2 ? "ANNA" : "BEN");
        EXPECT_STREQ(pair->GetTextAt(FEDoubleLineDatum::kRightName), side == 2 ? "BEN" : "ANNA");
        EXPECT_EQ(pair->leftHighlight, side == 2 ? 0 : 3);
        auto* alone = dynamic_cast<FEDoubleLineDatum*>(screen->GetDatum(1));
        ASSERT_NE(alone, nullptr);
        EXPECT_STREQ(alone->GetTextAt(FEDoubleLineDatum::kLeftName), "YOU");
        EXPECT_STREQ(alone->GetTextAt(FEDoubleLineDatum::kRightName), "");
        EXPECT_EQ(alone->leftHighlight, 1);
    }
    const char* p = FEEventMatchup::kPackage;
    EXPECT_EQ(TextOf(Find(p, "DL_COLUMN_TWO_TEXT1_R2")), "YOU");
    EXPECT_EQ(ScriptOf(Find(p, "DL_BG_LEFT_R2")), "HIGHLIGHT_P1");
    EXPECT_EQ(ScriptOf(Find(p, "DL_ORG_ICON_LEFT_R1")), "INIT");
}

TEST_F(RaceResult, PreRaceSingleTableHasALinePerRacerWithNamesCut) {
    using Entry = FEPreRaceMatchupStateManager::Entry;
    FEEventMatchup* screen = Open<FEEventMatchup>(FEEventMatchup::kPackage);
    // Eighty characters have to come out as 49. The string must outlive the entries, since they
    // hold only a pointer to its characters.
    const std::string longName(80, 'N');
    Entry entries[8] = {{longName.c_str(), "A", 1.0f, true, true, 1}, {"RIVAL", "B", 2.0f, true, false, 3}};
    FEPreRaceMatchupStateManager::TableContext context;
    context.racerCount = 2;
    FEPreRaceMatchupStateManager::FillTable(*screen, entries, context);
    ASSERT_EQ(screen->GetDatumCount(), 2);
    auto* first = dynamic_cast<FEMatchupLineDatum*>(screen->GetDatum(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->GetTextAt(1)), std::string(49, 'N'));
    const char* p = FEEventMatchup::kPackage;
    EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R2")), "RIVAL");
    EXPECT_EQ(ScriptOf(Find(p, "BG_R1")), "HIGHLIGHT_P1");
    EXPECT_EQ(ScriptOf(Find(p, "ORG_ICON_R2")), "INIT");
    EXPECT_FALSE(Shown(Find(p, "SINGLE_LINE_DATA_ROW_3")));
}

TEST_F(RaceResult, PreRaceMatchupClosesItselfOnlineAfterFiveSeconds) {
    // The clock is shared by all flows of this type, so it is put back at the end of the test;
    // otherwise a later test would run on the frozen gSimNow.
    FEPreRaceMatchupStateManager::SetClock(&SimNow);
    for (bool online : {false, true}) {
        data.values[3036] = online ? 1 : 0;
        gSimNow = 1000;
        Open<FEEventMatchup>(FEEventMatchup::kPackage);
        // Start() is left out because without a race it would leave at once, as the next test
        // shows. OnActivate() alone is enough to begin the countdown.
        FEPreRaceMatchupStateManager flow(&parent);
        EXPECT_EQ(FEPreRaceMatchupStateManager::Live(), &flow);
        flow.OnActivate();
        EXPECT_EQ(flow.IsCountingDown(), online);
        EXPECT_EQ(Shown(FEngFindObject(FEEventMatchup::kPackage, 0x7C9A19C6u)), !online);
        if (online) {
            flow.OnAccept();
            EXPECT_FALSE(flow.HasLeft()) << "accept does nothing online";
            // The clock counts 4000 ticks to the second. One second after the start the timer
            // reads 4.00 of its five; another 16000 ticks make up the full 20000, and the flow
            // leaves.
            gSimNow += 4000;
            flow.Tick();
            EXPECT_EQ(TextOf(FEngFindObject(FEEventMatchup::kPackage, FEPostRaceTimer::kText)), "4.00");
            EXPECT_FALSE(flow.HasLeft());
            gSimNow += 16000;
            flow.Tick();
            EXPECT_FALSE(flow.IsCountingDown());
        } else {
            flow.OnAccept();
        }
        EXPECT_TRUE(flow.HasLeft());
        screens.clear();
        cFEng::DestroyFEng();
        cFEng::CreateFEng();
    }
    // The flow of the last pass is gone by now, and its destructor has cleared Live().
    EXPECT_EQ(FEPreRaceMatchupStateManager::Live(), nullptr);
    FEPreRaceMatchupStateManager::SetClock(nullptr);
}

TEST_F(RaceResult, PreRaceMatchupWithoutARaceLeavesAtOnce) {
    FEPreRaceMatchupStateManager flow(&parent);
    flow.Start();
    EXPECT_TRUE(flow.HasLeft());
    // With no race the kind and the result both stay at -1, so a parent can tell this exit from a
    // match-up that was shown.
    EXPECT_EQ(flow.GetRaceKind(), -1);
    EXPECT_EQ(flow.GetResult(), -1);
}

TEST_F(RaceResult, TheGhostSaveDialogShowsDashesForAnEmptySlot) {
    PackageBuilder b(FeSaveShadowDialog::kPackage);
    for (uint32_t h : {FeSaveShadowDialog::kSlotObject, FeSaveShadowDialog::kNewScoreObject,
                       FeSaveShadowDialog::kCarNameObject, FeSaveShadowDialog::kOldNameObject,
                       FeSaveShadowDialog::kOldScoreObject})
        b.Text(h);
    // The fixture's SetUp() does not provide this package, so its image has to be in place before
    // Open() pushes it.
    records.images[FeSaveShadowDialog::kPackage] = BuildPackage(b.spec);
    auto* dialog = Open<FeSaveShadowDialog>(FeSaveShadowDialog::kPackage);
    EXPECT_EQ(FeSaveShadowDialog::Get(), dialog);
    auto text = [&](uint32_t hash) { return TextOf(FEngFindObject(FeSaveShadowDialog::kPackage, hash)); };
    // The arguments are the slot, the old score, the old name, the new score and the car. A
    // missing old name is passed as null and has to show as five dashes.
    dialog->SetTexts("Ghost of SF11", "", nullptr, "3", "Coupe");
    EXPECT_EQ(text(FeSaveShadowDialog::kSlotObject), "Ghost of SF11");
    EXPECT_EQ(text(FeSaveShadowDialog::kOldScoreObject), "-----");
    EXPECT_EQ(text(FeSaveShadowDialog::kOldNameObject), "-----");
    EXPECT_EQ(text(FeSaveShadowDialog::kNewScoreObject), "3");
    EXPECT_EQ(text(FeSaveShadowDialog::kCarNameObject), "Coupe");
    // The second call has to replace the dashes of the first with the real old entry, as the same
    // dialog may be given new texts while it is up.
    dialog->SetTexts("Ghost of SF11", "12", "Old coupe", "3", "Coupe");
    EXPECT_EQ(text(FeSaveShadowDialog::kOldScoreObject), "12");
    EXPECT_EQ(text(FeSaveShadowDialog::kOldNameObject), "Old coupe");
}

} // namespace

// --- the series, split-screen and practice flows -------------------------------

namespace {

// A flow of the three started with its screen up and activated.
template <class Flow, class Screen>
std::unique_ptr<Flow> StartSmallFlow(RaceResult& test, FEStateManager* parent, const char* package) {
    auto flow = std::make_unique<Flow>(parent);
    // Start() first chooses the sub-state and package, then the screen goes up, and OnActivate()
    // fills it. Activated earlier, the flow would have no objects to write to.
    flow->Start();
    test.OpenScreen<Screen>(package);
    flow->OnActivate();
    return flow;
}

} // namespace

TEST_F(RaceResult, SeriesOfflineWaitsForAcceptThenLeavesTheHeat) {
    OnlineClock clock;
    // The clock is synchronised on purpose of the check below: offline, 100 frames of 0.25 s must
    // still not move the flow, so the online value decides and not the clock.
    clock.synchronised = true;
    DALOnlinePlayService::Scoped installed(clock);
    auto flow = StartSmallFlow<SeriesPostRaceStateManager, PlayerList>(*this, &parent, PlayerList::kPackage);
    const char* p = PlayerList::kPackage;
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kSeriesStandings);
    EXPECT_EQ(TextOf(Find(p, "COLUMN_TWO_R2")), "RACER 1");
    EXPECT_FALSE(Shown(FEngFindObject(p, FEPostRaceTimer::kGroup)));
    EXPECT_TRUE(Shown(FEngFindObject(p, SeriesPostRaceStateManager::kOnlineHidden)));
    for (int i = 0; i < 100; ++i)
        flow->Update();
    EXPECT_FALSE(flow->HasLeft()) << "offline there is no countdown";
    // The triggers move the named player; one local player stays 0.
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetShownPlayer(), 0);
    // With a second local player both triggers change the shown player. Left from 0 leads to 1, so
    // the choice wraps instead of stopping at the end.
    data.values[3035] = 1;
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->GetShownPlayer(), 1);
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetShownPlayer(), 0);
    EXPECT_FALSE(flow->HasLeft());
    flow->OnAccept();
    EXPECT_TRUE(flow->HasLeft());
    // The series leaves the heat on accept, where the race result flow continues.
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitLeaveHeat);
}

// The sample's standings package holds what the series flow fills.
TEST_F(RaceResult, SampleStandingsPackageShowsTheSeries) {
    records.images[PlayerList::kPackage] = SampleData::RaceStandingsPackage();
    auto flow = StartSmallFlow<SeriesPostRaceStateManager, PlayerList>(*this, &parent, PlayerList::kPackage);
    EXPECT_EQ(PlayerList::Get()->GetSlotCount(), 4);
    EXPECT_EQ(TextOf(Find(PlayerList::kPackage, "COLUMN_TWO_R3")), "RACER 2");
    EXPECT_FALSE(Shown(FEngFindObject(PlayerList::kPackage, FEPostRaceTimer::kGroup)));
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitLeaveHeat);
}

TEST_F(RaceResult, SeriesOnlineCountsDownOnSynchronisedFramesAndLeavesTheHeat) {
    OnlineClock clock;
    DALOnlinePlayService::Scoped installed(clock);
    data.values[3036] = 1;
    auto flow = StartSmallFlow<SeriesPostRaceStateManager, PlayerList>(*this, &parent, PlayerList::kPackage);
    const char* p = PlayerList::kPackage;
    EXPECT_TRUE(Shown(FEngFindObject(p, FEPostRaceTimer::kGroup)));
    EXPECT_FALSE(Shown(FEngFindObject(p, SeriesPostRaceStateManager::kOnlineHidden)));
    EXPECT_EQ(TextOf(FEngFindObject(p, FEPostRaceTimer::kText)), "5.00");
    flow->OnAccept();
    EXPECT_FALSE(flow->HasLeft()) << "online, accept does nothing";
    for (int i = 0; i < 200; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), SeriesPostRaceStateManager::kCountdownTicks);
    clock.synchronised = true;
    // Five seconds are 20 frames of 0.25 s. After 19 of them 1000 ticks are left, shown as 0.25,
    // and the flow is still there; the twentieth makes it leave.
    for (int i = 0; i < 19; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), 1000);
    EXPECT_EQ(TextOf(FEngFindObject(p, FEPostRaceTimer::kText)), "0.25");
    EXPECT_FALSE(flow->HasLeft());
    flow->Update();
    EXPECT_TRUE(flow->HasLeft());
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitLeaveHeat);
}

TEST_F(RaceResult, SeriesLeavesTheHeatOnTheFrontEndsExitMessage) {
    const Hermes::PortKey port = Hermes::Ports::kFrontend;
    // Handlers of other objects may already be registered on this port, so the test compares with
    // the count before the flow and not with a fixed number.
    const uint32_t before = Hermes::CountHandlers(port, Hermes::MNotifyExitHeat::kKind);
    {
        auto flow =
            StartSmallFlow<SeriesPostRaceStateManager, PlayerList>(*this, &parent, PlayerList::kPackage);
        EXPECT_EQ(Hermes::CountHandlers(port, Hermes::MNotifyExitHeat::kKind), before + 1);
        Hermes::MNotifyExitHeat exit;
        exit.Send(Hermes::Ports::kGameplay);
        EXPECT_FALSE(flow->HasLeft()) << "only the front end's port is heard";
        exit.Send(port);
        EXPECT_TRUE(flow->HasLeft());
        EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitLeaveHeat);
    }
    // The flow's handler must go with it, or a later message would call into a destroyed object.
    EXPECT_EQ(Hermes::CountHandlers(port, Hermes::MNotifyExitHeat::kKind), before);
    // Before the list is up the leave waits, and is carried out as a
    // continue once the screen is ready.
    SeriesPostRaceStateManager early(&parent);
    // Started but without its screen, so the exit message can only be noted as pending. Once the
    // screen is ready it is carried out as kExitContinue and not as kExitLeaveHeat.
    early.Start();
    Hermes::MNotifyExitHeat exit;
    exit.Send(port);
    EXPECT_TRUE(early.IsLeavePending());
    OpenScreen<PlayerList>(PlayerList::kPackage);
    early.OnActivate();
    early.OnScreenReady();
    EXPECT_TRUE(early.HasLeft());
    EXPECT_EQ(early.GetSubState(), FEPostRaceStates::kExitContinue);
}

// The online race's post-race: 30 seconds on the online clock from the
// rewards, standing still while the clock is not synchronised, then it
// continues by itself; the shadow upload once; accept on the rewards
// continues, on the other pages goes back to the rewards; the triggers turn
// the result pages.
class OnlinePostRace : public RaceResult {
protected:
    using O = OnlinePostRaceStateManager;
    void SetUp() override {
        PackageBuilder rewards(FEPostRaceRewards::kPackage);
        rewards.Image(FEPostRaceTimer::kGroup, {"Show"}).Text(FEPostRaceTimer::kText).Text(FEPostRaceTimer::kCaption);
        records.images[FEPostRaceRewards::kPackage] = BuildPackage(rewards.spec);
        // The base class creates cFEng and adds its own packages. The rewards image is added to
        // the same records before that.
        RaceResult::SetUp();
        Uploads() = 0;
    }
    // Static because MakeUpload is a plain function without access to the fixture. SetUp() puts it
    // back to 0, as it would otherwise count on from test to test.
    static int& Uploads() {
        static int count = 0;
        return count;
    }
    static FEStateManager* MakeUpload(const FEFlowRequest& r) {
        ++Uploads();
        (void)r;
        return new Parent(); // a child that only starts
    }
    // By the time this returns, the activation has already offered the upload, so the flow is in
    // kUpload. A test that wants the rewards themselves calls ChildFinished(0) first.
    std::unique_ptr<O> Begin() {
        auto flow = std::make_unique<O>(&parent);
        flow->Start();
        OpenScreen<FEPostRaceRewards>(FEPostRaceRewards::kPackage);
        flow->OnActivate();
        return flow;
    }
    std::string Time() { return TextOf(FEngFindObject(FEPostRaceRewards::kPackage, FEPostRaceTimer::kText)); }

    OnlineClock clock;
    DALOnlinePlayService::Scoped clockInstalled{clock};
    FEFlows::ScopedRow uploadRow{O::kUploadFlow, &MakeUpload};
};

// The single-player rewards ask the same upload flow as the online ones.
TEST_F(OnlinePostRace, TheSinglePlayerRewardsOfferTheGhostUploadByTheSameName) {
    SinglePlayerPostRaceStateManager flow(&parent);
    flow.SetSubState(FEPostRaceStates::kRewards);
    OpenScreen<FEPostRaceRewards>(FEPostRaceRewards::kPackage);
    flow.OnActivate();
    // The upload is offered on activation here too, and through the same row: MakeUpload is
    // registered under the online flow's name and still gets the call.
    EXPECT_EQ(Uploads(), 1);
    EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kUpload);
}

TEST_F(OnlinePostRace, ThirtySecondsOnTheOnlineClockThenItContinues) {
    auto flow = Begin();
    EXPECT_STREQ(flow->GetPackageName(), FEPostRaceRewards::kPackage);
    EXPECT_TRUE(flow->IsScreenReady());
    EXPECT_EQ(Uploads(), 1);
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kUpload);
    flow->ChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kRewards);
    // Activating the rewards again, as happens when they come back, must not offer the upload a
    // second time.
    flow->OnActivate();
    EXPECT_EQ(Uploads(), 1) << "the shadow upload is offered once";
    EXPECT_EQ(Time(), "30.00");
    const FEObject* caption = FEngFindObject(FEPostRaceRewards::kPackage, FEPostRaceTimer::kCaption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(static_cast<const FEString*>(caption)->languageHash, O::kCountdownCaption);

    for (int i = 0; i < 200; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), O::kCountdownTicks) << "not synchronised: it stands still";
    clock.synchronised = true;
    // Thirty seconds are 120 frames of 0.25 s. After 119 the last 1000 ticks are left, and the
    // flow goes on the next update.
    for (int i = 0; i < 119; ++i)
        flow->Update();
    EXPECT_EQ(flow->GetCountdown(), 1000);
    EXPECT_EQ(Time(), "0.25");
    EXPECT_FALSE(flow->HasLeft());
    flow->Update();
    EXPECT_TRUE(flow->HasLeft());
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitContinue);
}

TEST_F(OnlinePostRace, AcceptAndTheResultPages) {
    auto flow = Begin();
    flow->ChildFinished(0);
    // The result pages: accept goes back to the rewards; the triggers turn
    // the pages the base gives (one player: none).
    flow->SetSubState(O::kResultPages);
    // With one local player there are no pages to turn and the page stays 0. Once the value below
    // is 1, the right trigger leads to page 1 and the left one back.
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetPage(), 0);
    data.values[3035] = 1;
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetPage(), 1);
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->GetPage(), 0);
    // Accept on the result pages does not leave. It requests the rewards and their package, and
    // the sub-state changes only when ProcessTransitions() runs.
    flow->OnAccept();
    EXPECT_FALSE(flow->HasLeft());
    ASSERT_NE(flow->GetPendingPackage(), nullptr);
    EXPECT_STREQ(flow->GetPendingPackage(), FEPostRaceRewards::kPackage);
    EXPECT_EQ(flow->GetNextSubState(), FEPostRaceStates::kRewards);
    // Back on the rewards, the triggers do nothing and accept continues.
    flow->ProcessTransitions();
    ASSERT_EQ(flow->GetSubState(), FEPostRaceStates::kRewards);
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetPage(), 0);
    flow->OnAccept();
    EXPECT_TRUE(flow->HasLeft());
    EXPECT_EQ(flow->GetSubState(), FEPostRaceStates::kExitContinue);

    // Kind 5's row makes this flow.
    RegisterPostRaceFlows();
    // The created flow belongs to the caller. The cast shows that the table's row leads to the
    // online flow and not to another post-race flow.
    std::unique_ptr<FEStateManager> made(FEFlows::Create(FEFlows::kOnlinePostRace, {&parent, 0}));
    EXPECT_NE(dynamic_cast<O*>(made.get()), nullptr);
}

TEST_F(RaceResult, SplitScreenRewardsContinueOnAcceptAndRestartOnBack) {
    const char* p = SplitPostRaceStateManager::kPackage;
    // One screen serves both cases, while each case has a flow of its own.
    Open<FEPostRaceRewardsSplit>(p);
    struct Case {
        bool accept;
        int exit;
    } cases[] = {{true, FEPostRaceStates::kExitContinue}, {false, FEPostRaceStates::kExitRestart}};
    for (const Case& c : cases) {
        SplitPostRaceStateManager flow(&parent);
        flow.Start();
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kSplitRewards);
        flow.OnActivate();
        EXPECT_TRUE(flow.IsScreenReady());
        FEObject* main = Find(p, "MAIN_GROUP");
        FEngSetVisible(main, false);
        // An unknown message changes nothing on the screen, while the show message brings the main
        // group back. In both cases the second argument comes back unchanged.
        EXPECT_EQ(flow.OnFEngMsg(0x12345678u, 7), 7);
        EXPECT_FALSE(Shown(main));
        EXPECT_EQ(flow.OnFEngMsg(SplitPostRaceStateManager::kShowMainGroupMessage, 7), 7);
        EXPECT_TRUE(Shown(main));
        if (c.accept)
            flow.OnAccept();
        else
            flow.OnBack();
        EXPECT_TRUE(flow.HasLeft());
        EXPECT_EQ(flow.GetSubState(), c.exit);
    }
}

TEST_F(RaceResult, PracticeButtonsRestartOrContinueAndAcceptWithoutFocusLeavesTheHeat) {
    const char* p = PracticePostRaceStateManager::kPackage;
    FEPostRacePractice* screen = Open<FEPostRacePractice>(p);
    // The two known buttons have exits of their own, and the third button does nothing. Accept
    // leaves the heat only when no button has the focus; with one focused it stays.
    struct Case {
        uint32_t button; // 0: accept
        bool focused;
        int exit; // -1: stays
    } cases[] = {{PracticePostRaceStateManager::kRestartButton, true, FEPostRaceStates::kExitRestart},
                 {PracticePostRaceStateManager::kContinueButton, true, FEPostRaceStates::kExitContinue},
                 {FEPostRacePractice::kButtons[2], true, -1},
                 {0, true, -1},
                 {0, false, FEPostRaceStates::kExitLeaveHeat}};
    for (const Case& c : cases) {
        PracticePostRaceStateManager flow(&parent);
        flow.Start();
        EXPECT_EQ(flow.GetSubState(), FEPostRaceStates::kPracticeResults);
        flow.OnActivate();
        EXPECT_EQ(TextOf(FEngFindObject(p, 0x2F06236Au)), "1:02.50") << "the practice results are filled";
        if (!c.focused) {
            // The focus is not given back inside the loop, so the case without focus has to stay
            // the last one.
            cFEng::Get()->FindPackage(p)->focusedButton = nullptr;
            screen->SetMainGroupVisible(true);
        }
        if (c.button == 0)
            flow.OnAccept();
        else
            flow.OnButtonSelected(c.button);
        EXPECT_EQ(flow.HasLeft(), c.exit != -1) << std::hex << c.button;
        if (c.exit != -1) {
            EXPECT_EQ(flow.GetSubState(), c.exit);
        }
    }
}

// The root's post-race choice names these flows.
TEST_F(RaceResult, PostRaceChoiceFindsTheSeriesSplitAndPracticeFlows) {
    // The race's flows for this case only: the table is the process's.
    FEFlows::ScopedTable flows;
    // The flows are installed into the scoped table, so the rows are gone again when the test
    // ends.
    InstallRaceFlows();
    for (const char* name : {FEFlows::kSeriesPostRace, FEFlows::kSplitPostRace, FEFlows::kPracticePostRace}) {
        std::unique_ptr<FEStateManager> flow(FEFlows::Create(name, {&parent, 0}));
        ASSERT_NE(flow, nullptr) << name;
        // The type check covers what the root relies on: whichever of the three is made, it has to
        // count as a post-race flow.
        EXPECT_TRUE(flow->IsStateType(FEStateType_PostRace)) << name;
    }
}
