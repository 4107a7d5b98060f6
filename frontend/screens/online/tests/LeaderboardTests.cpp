// The leaderboard's controls on a loaded board package: the scope and view
// sequences, races stepped through "all races", events across race days
// with the event test, the discipline board's wrap, the labels, the page
// text's gate before a request and the failure notice.
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/online/FELeaderboard.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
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

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using screentest::PackageBuilder;
using screentest::ScriptOf;

class Days final : public LeaderboardRaceDays {
public:
    void Build(std::vector<LBRaceDay>& days, bool allTiers) override {
        askedAllTiers = allTiers;
        days = {{0xA, {{11, 12, 13}, {14}}, {0xA1, 0xA2}}, {0xB, {}, {}}, {0xC, {{15}}, {}}};
    }
    // The second event of the first race day fails the test.
    bool EventPasses(const LBRaceDay& day, int event) override { return !(day.hubKey == 0xA && event == 1); }
    uint32_t EventTitle(const LBRaceDay& day, int event) override {
        return day.hubKey * 16 + uint32_t(event);
    }
    // The third race day's hub is a custom race day.
    Header EventHeader(const LBRaceDay& day, int) override {
        Header h;
        h.custom = day.hubKey == 0xC;
        h.name = h.custom ? "Night Run" : "";
        h.track = h.custom ? 0x7A0u : 0;
        h.organisation = h.custom ? "" : "Street League";
        return h;
    }
    bool askedAllTiers = false;
};

constexpr uint32_t kGate = 0xB428FC8Cu;
constexpr int kColumns = 4; // value columns 2 to 5

class Leaderboard : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        const char* p = FeOnlineLeaderboard::kPackage;
        PackageBuilder b(p);
        for (int line = 1; line <= FeOnlineLeaderboard::kLines; ++line) {
            for (int c = 1; c <= kColumns + 1; ++c)
                b.Text("COLUMN_" + std::to_string(c) + "_DATA_" + std::to_string(line));
            b.Text("RANK_DATA_" + std::to_string(line));
            b.Text(FeOnlineLeaderboard::kFirstRowObject + uint32_t(line - 1));
        }
        for (int c = 2; c <= kColumns + 1; ++c)
            b.Text("COLUMN_" + std::to_string(c) + "_HEADER_DATA");
        b.Image(FeOnlineLeaderboard::kPlayerMarker).Text(FeOnlineLeaderboard::kHeaderLine);
        b.Image(FeOnlineLeaderboard::kBuddiesNotice, {"SHOW", "HIDE"});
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
    EXPECT_FALSE(days.askedAllTiers) << "the online map's hubs";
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
    EXPECT_TRUE(days.askedAllTiers) << "every tier's hubs";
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
    // The custom race day's header: its name and its track's name.
    EXPECT_EQ(screentest::TextOf(Object(FeOnlineLeaderboard::kTitle)), "Night Run");
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kBoardTitle), 0x7A0u);
    board->OnRightTriggerPressed();
    EXPECT_EQ(LanguageOf(FeOnlineLeaderboard::kTitle), 0xA0u);
    EXPECT_EQ(screentest::TextOf(Object(FeOnlineLeaderboard::kBoardTitle)), "Street League");
    board->OnLeftTriggerPressed();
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
    // One slot per value cell.
    EXPECT_EQ(screen->GetColumns(), kColumns);
    EXPECT_EQ(screen->GetSlotCount(), kColumns * FeOnlineLeaderboard::kLines);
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

// The page's rows: a fixture answer of `n` ranked rows.
LBPage PageOf(LBPage::Shape shape, int n, int events = 0) {
    LBPage page;
    page.shape = shape;
    for (int e = 0; e < events; ++e)
        page.eventHeaders.push_back(0xE000u + uint32_t(e));
    for (int r = 0; r < n; ++r) {
        LBPage::Row row;
        row.rank = r + 1;
        row.owner = 100u + uint64_t(r);
        std::snprintf(row.name, sizeof row.name, "racer%d", r + 1);
        row.ranked = 500.0f - float(r); // below any digit grouping
        row.first = 10.0f;              // one event: races
        row.second = float(r);          // one event: wins
        for (int e = 0; e < events; ++e)
            row.events.push_back(r * 10 + e);
        page.rows.push_back(row);
    }
    return page;
}

std::string Cell(int column, int row) {
    return screentest::TextOf(FEngFindObject(
        FeOnlineLeaderboard::kPackage,
        FEHashUpper(("COLUMN_" + std::to_string(column) + "_DATA_" + std::to_string(row)).c_str())));
}
FEObject* Named(const std::string& name) {
    return FEngFindObject(FeOnlineLeaderboard::kPackage, FEHashUpper(name.c_str()));
}

// Seven rows of one event: ranks and names of rows 8 to 10 hidden and their
// values "-", each column's value, header and title, and the player's own
// row marked and selected.
TEST_F(Leaderboard, OneEventRowsFillTheColumnsAndMarkThePlayersRow) {
    screen->FillRows(PageOf(LBPage::kOneEvent, 7), false, "racer3");
    EXPECT_EQ(screen->GetRowCount(), 7);
    for (int row = 1; row <= FeOnlineLeaderboard::kLines; ++row) {
        const bool filled = row <= 7;
        EXPECT_EQ(screentest::Shown(Named("RANK_DATA_" + std::to_string(row))), filled) << row;
        EXPECT_EQ(screentest::Shown(Named("COLUMN_1_DATA_" + std::to_string(row))), filled) << row;
        for (int c = 2; c <= kColumns + 1 && !filled; ++c)
            EXPECT_EQ(Cell(c, row), "-") << c << "," << row;
    }
    EXPECT_EQ(screentest::TextOf(Named("RANK_DATA_2")), "2");
    EXPECT_EQ(Cell(1, 2), "racer2");
    // Ranked value, wins, races, and wins per race as a percentage.
    EXPECT_EQ(Cell(2, 2), "499");
    EXPECT_EQ(Cell(3, 2), "1");
    EXPECT_EQ(Cell(4, 2), "10");
    EXPECT_EQ(Cell(5, 2), "10");
    const struct {
        int column;
        uint32_t header;
    } headers[] = {{2, 0x93217273u}, {3, 0xB7552658u}, {4, 0x4B6D5B7Du}, {5, 0x8B0E1E1Au}};
    for (const auto& h : headers)
        EXPECT_EQ(LanguageOf(FEHashUpper(("COLUMN_" + std::to_string(h.column) + "_HEADER_DATA").c_str())),
                  h.header)
            << h.column;
    EXPECT_EQ(screen->OwnRow(), 2);
    EXPECT_EQ(screen->SelectedRow(), 2);
    EXPECT_TRUE(screentest::Shown(Named(FeOnlineLeaderboard::kPlayerMarker)));
    float x = 0.0f, rankY = 0.0f, markerY = 0.0f;
    FEngGetTopLeft(Named("RANK_DATA_3"), &x, &rankY);
    FEngGetTopLeft(Named(FeOnlineLeaderboard::kPlayerMarker), &x, &markerY);
    EXPECT_FLOAT_EQ(markerY, rankY + 7.0f);
    // The selected cell's column title is the header line's.
    EXPECT_EQ(LanguageOf(FEHashUpper(FeOnlineLeaderboard::kHeaderLine)), 0xD030DA98u);

    // A page without the player hides the marker; no races count as 0 %.
    LBPage other = PageOf(LBPage::kOneEvent, 1);
    other.rows[0].first = 0.0f;
    screen->FillRows(other, false, "nobody");
    EXPECT_EQ(screen->OwnRow(), -1);
    EXPECT_FALSE(screentest::Shown(Named(FeOnlineLeaderboard::kPlayerMarker)));
    EXPECT_EQ(Cell(5, 1), "0");
}

// The ranking board: the pair's second stat, its first, then the ranked
// value. The whole hub: the ranked value, one column per event headed by its
// race type, blank columns after; the buddies notice only on the hub board
// of all time while the whole hub is shown.
TEST_F(Leaderboard, RankingAndWholeHubColumnsAndTheBuddiesNotice) {
    screen->FillRows(PageOf(LBPage::kRanking, 2), false, "");
    EXPECT_EQ(Cell(2, 1), "0");
    EXPECT_EQ(Cell(3, 1), "10");
    EXPECT_EQ(Cell(4, 1), "500");
    EXPECT_EQ(Cell(5, 1), "-");
    EXPECT_EQ(ScriptOf(Object(FeOnlineLeaderboard::kBuddiesNotice)), "HIDE");

    screen->FillRows(PageOf(LBPage::kWholeHub, 3, 2), true, "");
    EXPECT_EQ(Cell(2, 3), "498");
    EXPECT_EQ(Cell(3, 3), "20");
    EXPECT_EQ(Cell(4, 3), "21");
    EXPECT_EQ(Cell(5, 3), "-");
    EXPECT_EQ(LanguageOf(FEHashUpper("COLUMN_4_HEADER_DATA")), 0xE001u);
    // Only the hub boards (entries 1 and 3) at period 16 and buddies show it.
    EXPECT_EQ(ScriptOf(Object(FeOnlineLeaderboard::kBuddiesNotice)), "HIDE");
    screen->mScopeText = true;
    screen->FillRows(PageOf(LBPage::kWholeHub, 1), true, "");
    EXPECT_EQ(ScriptOf(Object(FeOnlineLeaderboard::kBuddiesNotice)), "SHOW");
    screen->mScope = 2;
    screen->FillRows(PageOf(LBPage::kWholeHub, 1), true, "");
    EXPECT_EQ(ScriptOf(Object(FeOnlineLeaderboard::kBuddiesNotice)), "HIDE");
}

class Account final : public PCAccountConnection {
public:
    bool IsLoggedIn() override { return loggedIn; }
    bool loggedIn = false;
};

class Players final : public LeaderboardPlayers {
public:
    const char* OwnName() override { return "racer1"; }
    bool HasMessenger() override { return true; }
    FEStateManager* MakeUserPopup(FEStateManager* parent, const char* name, uint64_t owner) override {
        asked.push_back({name, owner});
        return new flowtest::Child(parent);
    }
    std::vector<std::pair<std::string, uint64_t>> asked;
};

// Logged out the login comes first: a failed one closes the board with 0, a
// successful one shows it; 666 from a child leaves; a chosen row opens the
// popup for its player, the player's own row does not.
TEST_F(Leaderboard, LoginChildAndTheRowsPopup) {
    Account account;
    PCAccountConnectionService::Scoped accountInstalled{account};
    const FEFlowCreate before = FEFlows::Find(FELeaderboardStateManager::kLoginFlow);
    FEFlows::Register(FELeaderboardStateManager::kLoginFlow, [](const FEFlowRequest& r) -> FEStateManager* {
        return new flowtest::Child(r.parent);
    });
    {
        FELeaderboardStateManager board(&parent, 0);
        board.Start();
        EXPECT_EQ(board.GetSubState(), FELeaderboardStateManager::kLoginChild);
        EXPECT_NE(board.GetChild(), nullptr);
        account.loggedIn = true;
        board.OnChildFinished(0);
        EXPECT_EQ(board.GetSubState(), 2) << "the board's package";
    }
    account.loggedIn = false;
    parent.results.clear();
    parent.PushChild(new FELeaderboardStateManager(&parent, 0), 0);
    ASSERT_NE(parent.GetChild(), nullptr);
    parent.GetChild()->OnChildFinished(0); // still logged out
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(parent.results, std::vector<int>{0});
    parent.PushChild(nullptr, 0);
    EventSys::PumpGeneralQueue();
    FEFlows::Register(FELeaderboardStateManager::kLoginFlow, before);

    account.loggedIn = true;
    Players players;
    LeaderboardPlayersService::Scoped playersInstalled{players};
    auto board = Open(1);
    board->ShowPage(PageOf(LBPage::kOneEvent, 3));
    EXPECT_EQ(board->GetSubState(), 0);
    EXPECT_EQ(screen->SelectedRow(), 0) << "the player's own row";
    board->OnItemChosen(LBScoreDatum::kChooseRow, 0);
    EXPECT_TRUE(players.asked.empty());
    screen->SetSelection(2 * screen->GetColumns(), 0);
    board->OnItemChosen(LBScoreDatum::kChooseRow, 0);
    ASSERT_EQ(players.asked.size(), 1u);
    EXPECT_EQ(players.asked[0], (std::pair<std::string, uint64_t>{"racer3", 102u}));
    EXPECT_EQ(board->GetSubState(), FELeaderboardStateManager::kPopupChild);
    board->OnChildFinished(0);
    EXPECT_EQ(board->GetSubState(), 0);
    EXPECT_TRUE(board->IsStateType(11));
}

} // namespace
