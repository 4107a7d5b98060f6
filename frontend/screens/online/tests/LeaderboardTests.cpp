// The leaderboard's controls on a loaded board package: the scope and view
// sequences, races stepped through "all races", events across race days
// with the event test, the discipline board's wrap, the labels, the page
// text's gate before a request and the failure notice.
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/online/FELeaderboard.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using screentest::PackageBuilder;
using screentest::ScriptOf;

class Days final : public LeaderboardRaceDays {
public:
    void Build(std::vector<LBRaceDay>& days) override {
        days = {{0xA, {{11, 12, 13}, {14}}}, {0xB, {}}, {0xC, {{15}}}};
    }
    // The second event of the first race day fails the test.
    bool EventPasses(const LBRaceDay& day, int event) override { return !(day.hubKey == 0xA && event == 1); }
    uint32_t EventTitle(const LBRaceDay& day, int event) override {
        return day.hubKey * 16 + uint32_t(event);
    }
};

constexpr uint32_t kGate = 0xB428FC8Cu;

class Leaderboard : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        const char* p = FeOnlineLeaderboard::kPackage;
        PackageBuilder b(p);
        for (int line = 1; line <= 2; ++line)
            for (int c = 2; c <= 4; ++c)
                b.Text("COLUMN_" + std::to_string(c) + "_DATA_" + std::to_string(line));
        for (uint32_t h : {FeOnlineLeaderboard::kScopeLabel, FeOnlineLeaderboard::kViewLabel,
                           FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::kSubtitle,
                           FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::kPageText, 0x6FBADA12u})
            b.Text(h);
        b.Text("TITLE_DATA").Image(kGate, {"SHOW"}).Image(0x4530BBA3u, {"HIDE"}).Image(0x13F8350Cu, {"HIDE"});
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        screen =
            std::make_unique<FeOnlineLeaderboard>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }
    void TearDown() override {
        FEDialogConfig::SetPending(nullptr);
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::InitQueues();
    }
    static FEObject* Object(uint32_t hash) { return FEngFindObject(FeOnlineLeaderboard::kPackage, hash); }
    static uint32_t LanguageOf(uint32_t hash) {
        const FEObject* o = Object(hash);
        return o != nullptr && o->type == FEObjType_String ? static_cast<const FEString*>(o)->languageHash
                                                           : 0;
    }
    std::unique_ptr<FELeaderboardStateManager> Open(int entry) {
        auto board = std::make_unique<FELeaderboardStateManager>(&parent, entry);
        board->SetSubState(2);
        board->OnActivate();
        return board;
    }
    // Lets the gate's "SHOW" run to its end.
    static void FinishGate() {
        FEObject* gate = Object(kGate);
        if (gate != nullptr && gate->currentScript != nullptr)
            gate->currentScript->time = int32_t(gate->currentScript->length) + 1;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    Days days;
    LeaderboardRaceDaysService::Scoped daysInstalled{days};
    std::unique_ptr<FeOnlineLeaderboard> screen;
    flowtest::Parent parent;
};

TEST_F(Leaderboard, ScopeAndViewSequences) {
    auto board = Open(0);
    std::vector<std::pair<int, int>> seen;
    // Scope from 16 with view 0: 1, then 2, 4, 16.
    for (int i = 0; i < 4; ++i) {
        board->OnButtonPressed5();
        seen.push_back({screen->mScope, screen->mView});
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {4, 0}, {16, 0}}));
    board->OnButtonPressed5(); // 1
    board->OnButtonPressed4(); // view 2 with scope 1: scope 2
    EXPECT_EQ(screen->mView, 2);
    EXPECT_EQ(screen->mScope, 2);
    board->OnButtonPressed5();
    board->OnButtonPressed5();
    board->OnButtonPressed5(); // 4, 16, then 2 with view 2
    EXPECT_EQ(screen->mScope, 2);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kScopeLabel), 0xE29A380Bu);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kViewLabel), 0xAF297461u);
    board->OnButtonPressed4();
    EXPECT_EQ(screen->mView, 0);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kViewLabel), 0x974BE33Bu);
    const struct {
        int scope;
        uint32_t label;
    } labels[] = {{2, 0xE29A380Bu},  {4, 0x62796849u},  {8, 0xE2835B54u}, {16, 0xC7DB61C3u},
                  {32, 0x9B2D7481u}, {64, 0x6721A5CEu}, {1, 0x24FCE220u}};
    for (const auto& l : labels)
        EXPECT_EQ(FeOnlineLeaderboard::ScopeLabel(l.scope), l.label) << l.scope;
}

TEST_F(Leaderboard, RacesStepThroughAllRaces) {
    auto board = Open(1);
    EXPECT_EQ(board->GetRace(), FELeaderboardStateManager::kAllRaces);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kSubtitle), 0x266ADD24u);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kTitle), 0xA0u);
    EXPECT_EQ(LanguageOf(FEHashUpper("TITLE_DATA")), 0x00B86B06u);
    EXPECT_TRUE(screen->mScopeText);
    std::vector<int> next, previous;
    for (int i = 0; i < 4; ++i) {
        board->OnButtonPressed1();
        next.push_back(board->GetRace());
    }
    for (int i = 0; i < 4; ++i) {
        board->OnButtonPressed0();
        previous.push_back(board->GetRace());
    }
    EXPECT_EQ(next, (std::vector<int>{0, 1, 2, 255}));
    EXPECT_EQ(previous, (std::vector<int>{2, 1, 0, 255}));
    board->OnButtonPressed1();
    EXPECT_EQ(screen->mRaceKey, 11u);
    board->OnButtonPressed0();
    EXPECT_EQ(screen->mRaceKey, 0u);
    EXPECT_EQ(ScriptOf(Object(0x13F8350Cu)), "HIDE");
}

TEST_F(Leaderboard, EventsCrossRaceDaysAndSkipFailedEvents) {
    auto board = Open(0);
    EXPECT_EQ(LanguageOf(FEHashUpper("TITLE_DATA")), 0xD9FEA200u);
    board->OnButtonPressed1();
    // Next: the first day's second event fails the test; the empty day has
    // none; the third day's event; then round to the first.
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 2; ++i) {
        board->OnRightTriggerPressed();
        seen.push_back({board->GetDay(), board->GetEvent()});
        EXPECT_EQ(board->GetRace(), FELeaderboardStateManager::kAllRaces);
    }
    board->OnLeftTriggerPressed();
    seen.push_back({board->GetDay(), board->GetEvent()});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 0}, {0, 0}, {2, 0}}));
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kTitle), 0xC0u);
    // A single race: next goes to it and back to all races.
    board->OnButtonPressed1();
    EXPECT_EQ(screen->mRaceKey, 15u);
    board->OnButtonPressed1();
    EXPECT_EQ(board->GetRace(), FELeaderboardStateManager::kAllRaces);
}

TEST_F(Leaderboard, DisciplineBoardWrapsAndIgnoresRaceButtons) {
    auto board = Open(FELeaderboardStateManager::kDisciplineEntry);
    EXPECT_TRUE(screen->mDisciplineBoard);
    EXPECT_EQ(screen->mModeText, 0x20BB9E62u);
    EXPECT_EQ(LanguageOf(0x6FBADA12u), 0x01566439u);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kBoardTitle), 0x76480989u);
    board->OnLeftTriggerPressed();
    EXPECT_EQ(board->GetDiscipline(), 5);
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kTitle), 0x2719CADAu);
    board->OnRightTriggerPressed();
    EXPECT_EQ(board->GetDiscipline(), 1);
    board->OnButtonPressed1();
    board->OnButtonPressed0();
    EXPECT_EQ(board->GetRace(), FELeaderboardStateManager::kAllRaces);
    EXPECT_EQ(FeOnlineLeaderboard::DisciplineLabel(9), 0x881F8EFAu);
    // Outside sub-states 0 and 2 nothing changes.
    board->SetSubState(3);
    board->OnLeftTriggerPressed();
    EXPECT_EQ(board->GetDiscipline(), 1);
}

TEST_F(Leaderboard, PageTextGatesTheRequest) {
    auto board = Open(0);
    // Activation printed the page text and started the gate's "SHOW": no
    // request yet.
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kPageText), 0x1C36B3BCu);
    EXPECT_EQ(ScriptOf(Object(kGate)), "SHOW");
    EXPECT_EQ(board->GetRequests(), 0);
    // While "SHOW" still runs a change restarts it.
    board->OnButtonPressed4();
    EXPECT_EQ(board->GetRequests(), 0);
    FinishGate();
    FEDialogConfig::SetPending(nullptr);
    board->OnButtonPressed4();
    EXPECT_EQ(board->GetRequests(), 1);
    EXPECT_NE(board->GetCommand(), nullptr);
    EXPECT_EQ(ScriptOf(Object(0x4530BBA3u)), "HIDE");
    // Without the online service the request fails: its notice.
    EXPECT_EQ(board->GetSubState(), 3);
    ASSERT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(FEDialogConfig::Pending()->buttonCount, 1);
    // The screen's own message asks again.
    screen->NotificationMessage(FeOnlineLeaderboard::kRequestAgain, nullptr, 1, screen->GetPackage());
    EXPECT_EQ(board->GetRequests(), 2);
}

TEST_F(Leaderboard, ScreenTableRow) {
    RegisterLeaderboard();
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(FeOnlineLeaderboard::kPackage));
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->factory, nullptr);
    EXPECT_EQ(screen->GetSlotCount(), 2);
}

TEST_F(Leaderboard, DoneNoticeAndTheFirstVisit) {
    screentest::Values data;
    ScopedScreenDataAccess access{data};
    auto races = Open(0);
    races->OnRowsAnswered(true);
    EXPECT_EQ(races->GetSubState(), 0);
    EXPECT_EQ(data.values.count(6048), 0u);
    auto board = Open(FELeaderboardStateManager::kDisciplineEntry);
    FEDialogConfig::SetPending(nullptr);
    board->OnRowsAnswered(true);
    EXPECT_EQ(board->GetSubState(), 6);
    EXPECT_NE(FEDialogConfig::Pending(), nullptr);
    EXPECT_EQ(data.values[6048], 1);
    // Seen once: later answers show the rows only.
    board->SetSubState(2);
    board->OnRowsAnswered(true);
    EXPECT_EQ(board->GetSubState(), 0);
}

} // namespace
