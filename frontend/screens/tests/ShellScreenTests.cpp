// Shell and pause screens on loaded packages: the language select's curtain,
// hidden object and unplug answer while it lives, the splash's watch for
// bonus-code sequences, and the pause menu's list of online players.
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FEPause.h"
#include "frontend/screens/shell/FEBootFlow.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/EasterEggs.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEAnimMenu.h"

#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace screentest;
using namespace FEBootStates;

int gCurtains = 0;

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

class ShellScreens : public ::testing::Test {
protected:
    void SetUp() override {
        PackageBuilder garage("FeGarageMain.fng");
        garage.Image(FENames::kBlackPolyFrame, {"SHOW", "HIDE"});
        records.images["FeGarageMain.fng"] = garage.Build();
        PackageBuilder language(LanguageSelectScreen::kPackage);
        language.Image(LanguageSelectScreen::kHiddenObject);
        records.images[LanguageSelectScreen::kPackage] = language.Build();
        records.images[kPausePackage] =
            PackageBuilder(kPausePackage).Image(kPauseHelpGroup, {"SHOW", "HIDE"}).Build();
        cFEng::CreateFEng();
        for (const char* name : {"FeGarageMain.fng", LanguageSelectScreen::kPackage, kPausePackage})
            cFEng::Get()->PushPackage(name, 0);
        cFEng::Get()->UpdateEngineNow();
        gCurtains = 0;
        EMagicBlackCurtain::SetAction([](EMagicBlackCurtain&) { ++gCurtains; });
        EasterEggs::Get().Reset();
    }
    void TearDown() override {
        EasterEggs::Get().Reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EMagicBlackCurtain::SetAction(nullptr);
    }
    static std::string CurtainScript() {
        return ScriptOf(FEngFindObject("FeGarageMain.fng", FENames::kBlackPolyFrame));
    }
    // The sequence watch's own action queue, found by its name.
    static ActionQueue* CodeQueue() {
        for (unsigned i = 0; i < UTL::Listable<ActionQueue, 32>::Count(); ++i) {
            ActionQueue* q = UTL::Listable<ActionQueue, 32>::Get(i);
            if (q != nullptr && std::string(q->GetName()) == "movie q") return q;
        }
        return nullptr;
    }

    static constexpr const char* kPausePackage = "FePauseMain.fng";
    static constexpr uint32_t kPauseHelpGroup = 0xCE386166u;
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    Values data;
    ScopedScreenDataAccess access{data};
};

TEST_F(ShellScreens, LanguageSelectHoldsTheCurtainAndRefusesTheUnplugErrorWhileItLives) {
    FEPackage* package = cFEng::Get()->FindPackage(LanguageSelectScreen::kPackage);
    ASSERT_NE(package, nullptr);
    const int before = FEUnplugAllowList::Count();
    {
        LanguageSelectScreen screen(ScreenConstructorData{LanguageSelectScreen::kPackage, package, 0});
        EXPECT_EQ(LanguageSelectScreen::Get(), &screen);
        EXPECT_FALSE(
            Shown(FEngFindObject(LanguageSelectScreen::kPackage, LanguageSelectScreen::kHiddenObject)));
        EXPECT_EQ(CurtainScript(), "HIDE");
        EXPECT_EQ(FEUnplugAllowList::Count(), before + 1);
        EXPECT_FALSE(FEUnplugAllowList::Allowed());
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(gCurtains, 1);
    }
    EXPECT_EQ(LanguageSelectScreen::Get(), nullptr);
    EXPECT_EQ(CurtainScript(), "SHOW");
    EXPECT_EQ(FEUnplugAllowList::Count(), before);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCurtains, 2);
}

TEST_F(ShellScreens, TheSplashTakesCodeSequencesUntilItGoes) {
    Parent parent;
    {
        FEDemoBootFlowStateManager flow(&parent, 1);
        flow.Start();
        flow.AdvanceNow();
        ASSERT_EQ(flow.GetSubState(), kSplashShown);
        EXPECT_FALSE(EasterEggs::Get().IsWatching());
        flow.OnActivate();
        ASSERT_TRUE(EasterEggs::Get().IsWatching());
        // Pressed actions reach the table through the flow's update.
        ActionQueue* queue = CodeQueue();
        ASSERT_NE(queue, nullptr);
        for (const char* c = EasterEggs::SequenceText(3); *c != '\0'; ++c) {
            queue->Enqueue({*c, 0, 1.0f}, false);
            queue->Enqueue({*c, 0, 0.0f}, false); // releases count for nothing
        }
        flow.Update();
        EXPECT_TRUE(EasterEggs::Get().IsCodeActive(3));
        flow.OnPop();
        EXPECT_FALSE(EasterEggs::Get().IsWatching());
        // Back on the splash; the flow then ends while it is up.
        flow.OnActivate();
        EXPECT_TRUE(EasterEggs::Get().IsWatching());
    }
    EXPECT_FALSE(EasterEggs::Get().IsWatching()) << "the watch ends with the flow";
}

FEStateManager* MakeControllerOptions(const FEFlowRequest& request) {
    class Options final : public FEStateManager {
    public:
        explicit Options(FEStateManager* parent) : FEStateManager(parent) {}
        void Start() override {}
    };
    return new Options(request.parent);
}

TEST_F(ShellScreens, ThePauseMenuHelpsWithValuesAndComesBackFromAChildAsItWas) {
    Parent parent;
    FEFlows::ScopedRow options("PCFeControllerOptionsStateManager", &MakeControllerOptions);
    auto* pause = new FEPauseStateManager(&parent);
    parent.PushChild(pause, 6);
    FePauseMain menu(ScreenConstructorData{kPausePackage, cFEng::Get()->FindPackage(kPausePackage), 0});
    pause->OnActivate();
    // A slider shows the help line; a plain item hides it.
    pause->OnSelectionChanged(181);
    EXPECT_EQ(ScriptOf(FEngFindObject(kPausePackage, kPauseHelpGroup)), "SHOW");
    pause->OnSelectionChanged(56);
    EXPECT_EQ(ScriptOf(FEngFindObject(kPausePackage, kPauseHelpGroup)), "HIDE");
    // A level of options keeps each row's kind and data id.
    menu.CloseLookAhead();
    pause->OnSelectionChanged(164);
    ASSERT_NE(menu.GetLookAhead(), nullptr);
    const FETreeDataNode* slider = menu.GetLookAhead()->GetNodes().GetHead();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->mId, 181u);
    EXPECT_EQ(slider->mKind, FETreeDataNode::kSlider);
    EXPECT_EQ(slider->mDalId, 5015);
    menu.CloseLookAhead();
    // The controller options go forward from the second level; back in
    // front, the menu keeps the item that was focused.
    FEAnimMenuLevel* root = menu.GetFrontLevel();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetNodes().CountElements(), 2); // quit and restart
    root->SelectItem(1, true);
    pause->SetSubState(1);
    pause->OnItemChosen(168, 12);
    EXPECT_EQ(pause->GetSubState(), 10);
    for (int i = 0; i < 3 && pause->GetChild() == nullptr; ++i)
        pause->ProcessTransitions();
    ASSERT_NE(pause->GetChild(), nullptr);
    menu.GetFrontLevel()->SelectItem(0, true);
    pause->GetChild()->ExitWithResult(0, false);
    EXPECT_EQ(pause->GetSubState(), 1);
    pause->OnActivate();
    ASSERT_NE(menu.GetFrontLevel(), nullptr);
    EXPECT_EQ(menu.GetFrontLevel()->GetSelected(), 1);
    // Without a saved menu the root level is built anew.
    pause->OnActivate();
    EXPECT_NE(menu.GetFrontLevel()->GetSelected(), 1);
    parent.PushChild(nullptr, 0);
    EventSys::PumpGeneralQueue();
}

// The online game's other players and the flags of their records.
class OnlineRace final : public FEShellServices {
public:
    std::vector<std::string> OnlinePlayerNames() override { return names; }
    int OnlinePlayerFlag(int index) override { return flags.at(size_t(index)); }
    void SetOnlinePlayerFlag(int index, int flag) override { flags.at(size_t(index)) = flag; }
    std::vector<std::string> names = {std::string(60, 'N'), "Bo"};
    std::vector<int> flags = {1, 0};
};

TEST_F(ShellScreens, ThePauseListsTheOnlinePlayersWithTheirRecordsFlagsAndStoresAChange) {
    OnlineRace race;
    FEShellServicesService::Scoped installed{race};
    data.values[3036] = 1; // an online race
    Parent parent;
    FEPauseStateManager pause(&parent);
    pause.Start();
    FePauseMain menu(ScreenConstructorData{kPausePackage, cFEng::Get()->FindPackage(kPausePackage), 0});
    pause.OnActivate(); // the root level first
    pause.OnSelectionChanged(61);
    // The list opens as the menu's next level.
    const FEAnimMenuLevel* level = menu.GetLookAhead();
    ASSERT_NE(level, nullptr);
    std::vector<std::string> labels;
    std::vector<float> values;
    for (const FETreeDataNode* n = level->GetNodes().GetHead(); n != nullptr;
         n = level->GetNodes().GetNext(n)) {
        labels.push_back(n->GetLabel() != nullptr ? n->GetLabel() : "");
        values.push_back(n->mValue);
        EXPECT_EQ(n->mKind, FETreeDataNode::kList);
        EXPECT_EQ(n->mDalId, 5136);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{std::string(55, 'N'), "Bo"})) << "names end at 55 characters";
    EXPECT_EQ(values, (std::vector<float>{1.0f, 0.0f}));
    // The second player's item switched on: the record and the list keep it.
    pause.SetOnlinePlayerOption(63, 1.0f);
    EXPECT_EQ(race.flags, (std::vector<int>{1, 1}));
    EXPECT_EQ(pause.GetOnlinePlayerFlag(63), 1);
    EXPECT_EQ(data.values.count(5136), 0u) << "not written as an option";
    pause.SetOnlinePlayerOption(74, 0.0f); // past the list: nothing
    EXPECT_EQ(race.flags, (std::vector<int>{1, 1}));
}

class MenuChild final : public FEStateManager {
public:
    explicit MenuChild(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
};

std::vector<uint32_t> LookAheadIds(const FEAnimMenu& menu) {
    std::vector<uint32_t> ids;
    if (const FEAnimMenuLevel* level = menu.GetLookAhead())
        for (const FETreeDataNode* n = level->GetNodes().GetHead(); n != nullptr; n = level->GetNodes().GetNext(n))
            ids.push_back(n->mId);
    return ids;
}

TEST_F(ShellScreens, TheMainMenuBackFromAChildOpensTheHighlightedItemsLevelAgain) {
    records.images[FEMainStateManager::kMenuPackage] = PackageBuilder(FEMainStateManager::kMenuPackage).Build();
    cFEng::Get()->PushPackage(FEMainStateManager::kMenuPackage, 0);
    cFEng::Get()->UpdateEngineNow();
    FEManager top; // the menu answers the root's deepest flow
    auto* main = new FEMainStateManager(&top, 3);
    top.SetChild(main);
    top.StartChild();
    FEMainStateManager& flow = *main;
    FeMainMenu menu(ScreenConstructorData{FEMainStateManager::kMenuPackage,
                                          cFEng::Get()->FindPackage(FEMainStateManager::kMenuPackage), 0});
    flow.OnActivate();
    FEAnimMenuLevel* root = menu.GetFrontLevel();
    ASSERT_NE(root, nullptr);
    // The memory-card item (the seventh) highlighted: its level is the
    // look-ahead that a choice enters.
    const std::vector<uint32_t> cardLevel = {120, 122};
    // The login child (0), the one after it (12), the options (15, result
    // 0) and a memory-card step that moves to the selection (8).
    for (int subState : {0, 12, 15, 8}) {
        root->SelectItem(6, true);
        ASSERT_EQ(LookAheadIds(menu), cardLevel);
        flow.PushChild(new MenuChild(&flow), subState);
        menu.CloseLookAhead(); // the child's screens took the look-ahead down
        flow.GetChild()->ExitWithResult(0, false);
        EXPECT_EQ(flow.GetSubState(), FEMainStates::kMenu) << subState;
        EXPECT_EQ(root->GetSelected(), 6) << subState;
        EXPECT_EQ(LookAheadIds(menu), cardLevel) << "the item's level is open again after " << subState;
    }
    EventSys::PumpGeneralQueue();
}

} // namespace
