// The hub's progress, first-visit / won / dominated, forced repair and win
// dialog screens on loaded packages: which status and marks the progress
// shows, the amounts, the repair rows' bars, prompts and highlight moves,
// and the win dialog's focus filter.
#include "frontend/screens/career/FEHubScreens.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace screentest;

// Holds what the tests share: in-memory packages built with the text and image objects the checks
// look up, an engine created on top of them, and the screens a test has opened. A test opens a
// screen with Open, calls it directly, then reads the result back from the package's objects
// through TextOf, ScriptOf and LanguageOf.
class HubScreens : public ::testing::Test {
protected:
    void SetUp() override {
        PackageBuilder progress(FEHubProgress::kPackage);
        progress.Text(FEHubProgress::kStatus);
        for (uint32_t h : {FEHubProgress::kToWin, FEHubProgress::kToDominate, FEHubProgress::kScore,
                           FEHubProgress::kBest, FEHubProgress::kOnlineBest, FEHubProgress::kHolder})
            progress.Text(h);
        // The names in braces are the scripts the image is built with. The tests read the one that
        // was set with ScriptOf, so a screen that shows or hides a mark needs both to exist here.
        for (uint32_t h : {FEHubProgress::kWinGroup, FEHubProgress::kWonMark, FEHubProgress::kDominatedMark})
            progress.Image(h, {"SHOW", "HIDE"});
        records.images[FEHubProgress::kPackage] = progress.Build();

        PackageBuilder sdominate(FeFESdominate::kPackage);
        for (uint32_t h :
             {FeFESdominate::kFirstVisitTexts[0], FeFESdominate::kFirstVisitTexts[1],
              FeFESdominate::kWonTitle, FeFESdominate::kAmountTexts[0], FeFESdominate::kAmountTexts[1]})
            sdominate.Text(h);
        sdominate.Image(FeFESdominate::kAnimated, {"ANIMATE"})
            .Image(FeFESdominate::kWonMark, {"SHOW"})
            .Image(FeFESdominate::kDominatedMark, {"SHOW"});
        records.images[FeFESdominate::kPackage] = sdominate.Build();

        PackageBuilder repair(FeForcedCarRepairScreen::kPackage);
        repair.Text("TITLE_DATA")
            .Text(FeForcedCarRepairScreen::kFreeRepairs)
            .Text(FeForcedCarRepairScreen::kFreeTotalRepairs)
            .Text(FeForcedCarRepairScreen::kTitle)
            .Text(FeForcedCarRepairScreen::kCash);
        repair.Image(FeForcedCarRepairScreen::kTitleGroup, {"SHOW", "HIDE"})
            .Image(FeForcedCarRepairScreen::kCashPrompt, {"SHOW", "HIDE"})
            .Image(FeForcedCarRepairScreen::kFreePrompt, {"SHOW", "HIDE"})
            .Image(FeForcedCarRepairScreen::kFreePromptInit, {});
        // Five rows of three bars, named by row and then bar: DAMAGE_BAR_2_1 is the first bar of
        // the second row. Rows count from 1 in these names, as the highlight does.
        for (int n = 1; n <= 5; ++n) {
            const std::string s = std::to_string(n);
            repair.Image("UNDER_HIGHLIGHT_" + s, {"HIGHLIGHT", "UNHIGHLIGHT"});
            repair.Text("CAR_DATA_" + s).Text("COST_" + s + "_DATA").Text("DAMAGE_HEADER_" + s);
            for (int bar = 1; bar <= 3; ++bar)
                repair.Image("DAMAGE_BAR_" + s + "_" + std::to_string(bar), {"FILLED", "UNFILLED"});
        }
        records.images[FeForcedCarRepairScreen::kPackage] = repair.Build();
        cFEng::CreateFEng();
    }
    // The screens go first, while the engine and the packages they were built on still exist. The
    // last pump delivers events that are still queued, so they don't run in the next test.
    void TearDown() override {
        screens.clear();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // Pushes the package, updates the engine so that the push takes effect, and builds the screen
    // directly instead of through the factory. The fixture owns the screen, so the returned
    // pointer is good until screens is cleared. A missing package is reported but doesn't stop the
    // test, and the screen is then built with null.
    template <class Screen> Screen* Open(const char* name) {
        cFEng::Get()->PushPackage(name, 0);
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(name);
        EXPECT_NE(package, nullptr) << name;
        auto* screen = new Screen(ScreenConstructorData{name, package, 0});
        screens.emplace_back(screen);
        return screen;
    }
    static FEObject* Find(const char* package, uint32_t hash) { return FEngFindObject(package, hash); }
    // Hashes the name first, so an object built from a string can be looked up by that same
    // string.
    static FEObject* Find(const char* package, const std::string& name) {
        return FEngFindObject(package, FEHashUpper(name.c_str()));
    }
    // Returns 0 for a missing object or one that isn't a string. The type check has to come before
    // the cast, as languageHash belongs to FEString.
    static uint32_t LanguageOf(const FEObject* object) {
        return object != nullptr && object->type == FEObjType_String
                   ? static_cast<const FEString*>(object)->languageHash
                   : 0;
    }

    // The order of these members matters. Each Scoped object follows the data it installs, and
    // members are destroyed in reverse, so the service is withdrawn before its data goes.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    Values data;
    ScopedScreenDataAccess access{data};
    std::vector<std::unique_ptr<MenuScreen>> screens;
};

TEST_F(HubScreens, ProgressShowsWhatIsLeftOrTheStatusReached) {
    const char* p = FEHubProgress::kPackage;
    // The amounts are goal minus score: 100 against 300 and 500 leaves 200 and 400. A goal that is
    // met leaves an empty text, so 300 against 300 shows nothing to win and 200 to dominate. The
    // last case repeats the first with noWinGoal set, which blanks the 200 but keeps the 400.
    const struct {
        int score, win, dominate;
        bool noWinGoal;
        uint32_t status;
        const char* toWin;
        const char* toDominate;
        bool wonMark, dominatedMark;
    } cases[] = {
        {100, 300, 500, false, FEHubProgress::kStatusPlain, "200", "400", false, false},
        {300, 300, 500, false, FEHubProgress::kStatusWon, "", "200", true, false},
        // Past both: the dominated status is set last and wins.
        {900, 300, 500, false, FEHubProgress::kStatusDominated, "", "", true, true},
        {100, 300, 500, true, FEHubProgress::kStatusPlain, "", "400", false, false},
    };
    // Every case gets a newly loaded package and a new screen, because scripts and texts set by
    // one case would otherwise still be there for the next.
    for (const auto& c : cases) {
        auto* screen = Open<FEHubProgress>(p);
        // Get() follows the living screen: it returns this one now, and null after the loop when
        // the last one has been destroyed.
        EXPECT_EQ(FEHubProgress::Get(), screen);
        // Numbers below 1,000: no group separator whatever the language.
        screen->Show(c.score, c.win, c.dominate, 123, 567, "HOLDER", c.noWinGoal);
        EXPECT_EQ(LanguageOf(Find(p, FEHubProgress::kStatus)), c.status) << c.score;
        EXPECT_EQ(TextOf(Find(p, FEHubProgress::kToWin)), c.toWin) << c.score;
        EXPECT_EQ(TextOf(Find(p, FEHubProgress::kToDominate)), c.toDominate) << c.score;
        EXPECT_EQ(ScriptOf(Find(p, FEHubProgress::kWonMark)) == "SHOW", c.wonMark) << c.score;
        EXPECT_EQ(ScriptOf(Find(p, FEHubProgress::kDominatedMark)) == "SHOW", c.dominatedMark) << c.score;
        if (c.noWinGoal) {
            EXPECT_EQ(ScriptOf(Find(p, FEHubProgress::kWinGroup)), "HIDE");
        }
        EXPECT_EQ(TextOf(Find(p, FEHubProgress::kScore)), std::to_string(c.score));
        EXPECT_EQ(TextOf(Find(p, FEHubProgress::kOnlineBest)), "567");
        EXPECT_EQ(TextOf(Find(p, FEHubProgress::kHolder)), "HOLDER");
        // The screen must be destroyed before its package is unloaded, since it was built on that
        // package.
        screens.clear();
        cFEng::Get()->UnloadPackage(p);
    }
    EXPECT_EQ(FEHubProgress::Get(), nullptr);
}

TEST_F(HubScreens, WonAndDominatedShowTheAmountAndTheirMark) {
    const char* p = FeFESdominate::kPackage;
    auto* screen = Open<FeFESdominate>(p);
    screen->ShowWon(150);
    EXPECT_EQ(TextOf(Find(p, FeFESdominate::kAmountTexts[0])), " 150") << "no label text in the tests";
    EXPECT_EQ(TextOf(Find(p, FeFESdominate::kAmountTexts[1])), " 150");
    EXPECT_EQ(ScriptOf(Find(p, FeFESdominate::kWonMark)), "SHOW");
    // The same screen is used for both amounts. The dominated mark must be unset at this point, or
    // the SHOW found after ShowDominated would prove nothing.
    EXPECT_NE(ScriptOf(Find(p, FeFESdominate::kDominatedMark)), "SHOW");
    screen->ShowDominated(300);
    EXPECT_EQ(TextOf(Find(p, FeFESdominate::kAmountTexts[1])), " 300");
    EXPECT_EQ(ScriptOf(Find(p, FeFESdominate::kDominatedMark)), "SHOW");
    screen->ShowFirstVisit();
    EXPECT_EQ(ScriptOf(Find(p, FeFESdominate::kAnimated)), "ANIMATE");
}

// The repair's choice reaches the deepest flow.
class Chooser final : public FEStateManager {
public:
    explicit Chooser(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
    // Packs the item and the button into one number, so item 2 with button 14 is stored as 214.
    // This stays unambiguous while buttons are below 100.
    void OnItemChosen(uintptr_t item, int button) override { chosen.push_back(int(item) * 100 + button); }
    std::vector<int> chosen;
};

TEST_F(HubScreens, RepairRowsShowTheirDamageAndTheHighlightStaysWithinTheRows) {
    // The root is local to the test and is destroyed before TearDown runs, which is why the test
    // clears its screens and detaches the chooser itself at the end.
    FEManager root;
    auto* chooser = new Chooser(&root);
    root.SetChild(chooser);
    root.StartChild();
    const char* p = FeForcedCarRepairScreen::kPackage;
    auto* screen = Open<FeForcedCarRepairScreen>(p);
    // The second value is the damage, and it picks the bars: 3 fills the third bar, 1 fills the
    // first and leaves the second unfilled, 0 fills none. The two flags decide the prompts, the
    // first for the free repair and the second for cash. The first row therefore hides the cash
    // prompt although 5000 would cover its 900.
    std::vector<FEHubRepairRow> rows = {
        {0, 3, 11, 900, true, false}, // totalled, a free total repair only
        {0, 1, 12, 100, true, true},  // both payments
        {0, 0, 13, 0, false, false},  // not damaged
    };
    screen->SetUp(rows, 5000, 1000, 1, 1, 0, 0, false);
    screen->Refresh();
    // The highlight counts from 1, so a fresh set-up stands on row 1 and not on 0.
    EXPECT_EQ(screen->GetHighlight(), 1);
    const struct {
        const char* bar;
        const char* script;
    } bars[] = {{"DAMAGE_BAR_1_3", "FILLED"},
                {"DAMAGE_BAR_2_1", "FILLED"},
                {"DAMAGE_BAR_2_2", "UNFILLED"},
                {"DAMAGE_BAR_3_1", "UNFILLED"}};
    for (const auto& b : bars)
        EXPECT_EQ(ScriptOf(Find(p, b.bar)), b.script) << b.bar;
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kTitleGroup)), "HIDE");
    EXPECT_EQ(ScriptOf(Find(p, "UNDER_HIGHLIGHT_1")), "HIGHLIGHT");
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kCashPrompt)), "HIDE");
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kFreePrompt)), "SHOW");
    EXPECT_EQ(TextOf(Find(p, FeForcedCarRepairScreen::kFreeTotalRepairs)), "1");

    // Up at the first row only sounds; down walks to the last row and stops.
    screen->NotificationMessage(FeForcedCarRepairScreen::kUp, nullptr, 0, nullptr);
    // Still on the first row: moving up doesn't wrap round to the third.
    EXPECT_EQ(screen->GetHighlight(), 1);
    screen->NotificationMessage(FeForcedCarRepairScreen::kDown, nullptr, 0, nullptr);
    // Row 2 accepts both payments, so the cash prompt that row 1 hid has to come back with the
    // move.
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kCashPrompt)), "SHOW");
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kFreePrompt)), "SHOW");
    EXPECT_EQ(ScriptOf(Find(p, "UNDER_HIGHLIGHT_1")), "UNHIGHLIGHT");
    // The highlight is on row 2 here. The first of these four moves takes it to row 3 and the
    // other three must leave it there.
    for (int i = 0; i < 4; ++i)
        screen->NotificationMessage(FeForcedCarRepairScreen::kDown, nullptr, 0, nullptr);
    EXPECT_EQ(screen->GetHighlight(), 3);
    screen->NotificationMessage(FeForcedCarRepairScreen::kAccept, nullptr, 0, nullptr);
    // The chosen item counts from 0 while the highlight counts from 1, so accepting on row 3
    // reports item 2. With button 14 that is stored as 214.
    EXPECT_EQ(chooser->chosen, std::vector<int>{2 * 100 + 14});
    // A new set-up returns the highlight to the first row; rows past five
    // are dropped.
    rows.resize(7, FEHubRepairRow{});
    // Seven rows go in and five are kept, as many as the package has objects for. The highlight
    // was left on row 3, so finding it on 1 shows that SetUp resets it.
    screen->SetUp(rows, 0, 0, 0, 0, 0x92CA055Du, 0, true);
    screen->Refresh();
    EXPECT_EQ(screen->GetHighlight(), 1);
    EXPECT_EQ(screen->GetRowCount(), 5);
    EXPECT_EQ(ScriptOf(Find(p, FeForcedCarRepairScreen::kTitleGroup)), "SHOW");
    // The screen goes while its flow is still attached, then the flow is detached, and the pump
    // runs while the root still exists.
    screens.clear();
    root.SetChild(nullptr);
    EventSys::PumpGeneralQueue();
}

TEST_F(HubScreens, TheWinDialogPassesAFocusChangeOnlyWhenTheFocusMoved) {
    // This package is added after the engine was created, which works because its image is needed
    // only when Open pushes it.
    records.images[FESSHubWinDialog::kPackage] =
        PackageBuilder(FESSHubWinDialog::kPackage).Image("A").Build();
    auto* screen = Open<FESSHubWinDialog>(FESSHubWinDialog::kPackage);
    FEPackage* package = screen->GetPackage();
    ASSERT_NE(package, nullptr);
    const uint32_t change = FESSHubWinDialog::kFocusMessages[0];
    // A result of -1 means the sound is dropped, and otherwise the value passed in comes back
    // unchanged.
    EXPECT_EQ(screen->OnFEngMsgSound(change, 5), -1) << "no focused button";
    package->focusedButton = FEngFindObject(FESSHubWinDialog::kPackage, FEHashUpper("A"));
    EXPECT_EQ(screen->OnFEngMsgSound(change, 5), 5);
    // A different focus message, but the button is still A. The dialog compares against the last
    // button it let through whichever focus message arrives, so this one is dropped.
    EXPECT_EQ(screen->OnFEngMsgSound(FESSHubWinDialog::kFocusMessages[1], 5), -1) << "unchanged";
    // The focus hasn't moved here either, which shows that the filter applies to the focus
    // messages alone.
    EXPECT_EQ(screen->OnFEngMsgSound(0x12345678u, 7), 7) << "other messages pass";
    package->focusedButton = nullptr;
}

} // namespace
