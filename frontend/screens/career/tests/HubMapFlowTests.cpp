// The hub map flow over a served map (a custom tier with an empty and a
// saved race-day slot; a career tier with an open, a locked and a showdown
// hub) and recording child rows: where each entry starts, the tree menu's
// items and their children, eligibility and the not-eligible screen, the
// race-day dialogs and the deletion's save, the children's returns, the
// one-time hints and the unlock animation's save.
#include "frontend/screens/career/FEHubMap.h"

#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapInfoPanel.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/RVarRanker.h"

#include "game/events/EventSys.h"
#include "input/ActionQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace FEHubMapStates;
using namespace DALHubCommands;
using Flow = FEHubMapStateManager;
const uint32_t kFirst = FEDialogScreen::kNormalSet[0];
const uint32_t kSecond = FEDialogScreen::kNormalSet[1];

constexpr uint32_t kEmptySlot = 0x1600, kSavedDay = 0x1700, kOpenHub = 0x500, kLockedHub = 0x600,
                   kShowdownHub = 0x700;

// The children the flow asked for: flow name, entry value, second value.
struct Asked {
    std::string name;
    int entry;
    int variant;
    bool flag;
};
std::vector<Asked>& AskedChildren() {
    static std::vector<Asked> asked;
    return asked;
}
constexpr const char* kChildNames[] = {
    "FEShowdownKingStateManager",    "FECareerOverviewStateManager", "FEMarkerManagementStateManager",
    "FEPersonalStatsStateManager",   "FECodeEntryStateManager",      "FECarLotStateManager",
    "FECustomizeStateManager",       "FERaceDayStateManager",        "FERaceDaySettingsStateManager",
    "FEHubMapCarSelectStateManager", "FEMoviesStateManager",         "FEMemcardStateManager"};
template <int I> FEStateManager* Record(const FEFlowRequest& r) {
    AskedChildren().push_back({kChildNames[I], r.entryValue, r.variant, r.flag});
    if (r.movie != nullptr) AskedChildren().back().name += std::string(":") + r.movie;
    return new flowtest::Child(r.parent);
}
template <int... I> struct Rows {
    FEFlows::ScopedRow rows[sizeof...(I)] = {FEFlows::ScopedRow(kChildNames[I], &Record<I>)...};
};

// The info panel's layouts (plain, supplied cars, locked) and texts.
constexpr uint32_t kLayouts[3] = {0x356E9C6Au, 0x63969463u, 0xE7F68E6Au};
constexpr uint32_t kPreviewTitle = 0xC99562B5u, kPreviewSubtitle = 0x292792F3u, kRecordValue = 0x30A0F138u,
                   kRecordName = 0xA05CD9FCu;

MapHubEntry Hub(uint32_t key, int number, uint32_t flags, int races = 0) {
    MapHubEntry h;
    h.key = key;
    h.number = number;
    h.flags = flags;
    h.events.resize(size_t(races));
    return h;
}

class MapValues final : public screentest::Values {
public:
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* c = dynamic_cast<GetMapHubs*>(command)) {
            MapTierEntry custom;
            custom.index = 1;
            custom.tierKey = kEmptySlot;
            custom.hubs = {Hub(kEmptySlot, 16, 0x61), Hub(kSavedDay, 17, 0x241)};
            MapTierEntry career;
            career.index = 2;
            career.tierKey = kOpenHub;
            career.hubs = {Hub(kOpenHub, 5, 0x201, 3), Hub(kLockedHub, 6, 0x220),
                           Hub(kShowdownHub, 7, 0x101)};
            c->mTiers = {custom, career};
            c->mCurrentHub = 0;
            careerFlags.push_back(c->mAllTiers);
            return true;
        }
        if (auto* n = dynamic_cast<GetNewlyUnlockedHubs*>(command)) {
            n->mFirst.clear();
            n->mSecond.clear();
            n->mSpecial = n->mHubEntry = nullptr;
            if (n->mMap != nullptr && !n->mMap->empty()) {
                const std::vector<MapHubEntry>& career = n->mMap->back().hubs;
                if (news) n->mFirst.push_back(&career[0]);
                if (newsTenStep) n->mSecond.push_back(&career[1]);
                if (newsRow) n->mSpecial = &n->mMap->front().hubs[1];
                if (newsProgress) n->mHubEntry = &career[2];
            }
            peeks.push_back(n->mKeep);
            return true;
        }
        if (auto* d = dynamic_cast<DALHubCommands::GetHubPreviewDisplay*>(command)) {
            std::snprintf(d->mTitle, sizeof d->mTitle, "%s", "DOWNTOWN");
            return true;
        }
        if (auto* h = dynamic_cast<DALHubCommands::GetHubRecordHolder*>(command)) {
            std::snprintf(h->mName, sizeof h->mName, "%s", "ACE");
            h->mValue = 420;
            return true;
        }
        if (auto* r = dynamic_cast<GetRequiredCarsToRaceHub*>(command)) {
            for (int m = 0; m < 4; ++m) {
                r->mNeeded[m] = needed[m];
                r->mHasCars[m] = has[m];
            }
            return true;
        }
        if (dynamic_cast<CreateHubCars*>(command) != nullptr) return true;
        if (auto* d = dynamic_cast<DeleteCustomMapHub*>(command)) {
            deleted.push_back(d->mEntry.key);
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    bool GetString(DALDataId id, char* buffer, int size, int, int, int) override {
        if (id != 6053 || size < 1) return false;
        std::snprintf(buffer, size_t(size), "%s", "fmv_career");
        return true;
    }
    bool news = false, newsTenStep = false, newsRow = false, newsProgress = false;
    bool needed[4] = {}, has[4] = {};
    std::vector<bool> careerFlags, peeks;
    std::vector<uint32_t> deleted;
};

// A logged-in player "ME" whose friends' rankings stay unanswered until the
// test answers them.
class FriendRanks final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User me;
        me.id = 7;
        std::snprintf(me.name, sizeof me.name, "%s", "ME");
        return me;
    }
    uint32_t RankOwnerList(RVarRanker&, const char* key, int, int*) override {
        keys.push_back(key);
        return uint32_t(keys.size());
    }
    std::vector<std::string> keys;
};
class OnlineShell final : public FEShellServices {
public:
    bool IsOnlineLoggedIn() override { return loggedIn; }
    bool loggedIn = true;
};

class HubMapFlow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {FEMapScreen::kCareerPackage, FEMapScreen::kRaceDayPackage}) {
            screentest::PackageBuilder p(name);
            for (int n : {5, 6, 7, 16, 17, 21}) {
                char icon[16];
                std::snprintf(icon, sizeof icon, "HUB_%02d", n);
                p.Image(icon, {"LOCK", "UNLOCK", "LOCK_SEL", "UNLOCK_SEL", "HIDE"});
            }
            // Hubs 5 and 6 have highlights (and so their looks); 7 has none.
            p.Image("HUB_HIGHLIGHT_05", {"UNLOCK", "UNLOCK_SEL", "HIDE"});
            p.Image("HUB_HIGHLIGHT_06", {"LOCK", "LOCK_SEL"});
            p.Image("CR_17", {"DELAY", "HIDE", "APPEAR"});
            // Lock signs and the key objects the directional moves place
            // hubs by.
            for (const char* lock : {"LOCK_06", "LOCK_16"})
                p.Image(lock, {"SHOW", "HIDE"});
            for (const char* key : {"HUB_KEY_05", "HUB_KEY_06", "HUB_KEY_16", "HUB_KEY_17", "HUB_MOUSETARGET_05",
                                    "HUB_MOUSETARGET_16"})
                p.Image(key);
            // The info panel: its group, the three layouts, the race slots,
            // the preview texts and the record.
            p.Image("INFO_PANEL_GROUP", {"SHOW", "HIDE"}).Image("INFOBOX_POINTER");
            p.Image("L1", {"ENABLE", "DISABLE"}).Image("R1", {"ENABLE", "DISABLE"});
            // The online signs of hubs 5 and 6, and the online marker.
            for (const char* sign : {"TI_05", "TI_06", "TAG_ONLINE_FRIENDS5", "TAG_ONLINE_FRIENDS6"})
                p.Image(sign, {"SHOW", "HIDE"});
            for (const char* bar : {"TI_BAR_05", "TI_BAR_06"})
                p.Image(bar, {"LOW", "MEDIUM", "HIGH", "NONE"});
            p.Image(0x95847BB4u, {"SHOW", "HIDE"});
            for (int n = 1; n <= 13; ++n)
                for (const char* row : {"ROW1_", "ROW2_"})
                    p.Image(row + std::to_string(n), {"ACTIVE", "INACTIVE", "HIDE"});
            for (uint32_t layout : kLayouts)
                p.Image(layout, {"SHOW", "HIDE"});
            for (int n = 1; n <= 8; ++n)
                p.Image("RACE_BACKING" + std::to_string(n), {"NORMAL", "HIGHLIGHT"})
                    .Image("MODE_ICON" + std::to_string(n), {"NORMAL", "HIGHLIGHT", "HIDE"});
            for (uint32_t text : {kPreviewTitle, kPreviewSubtitle, kRecordValue, kRecordName})
                p.Text(text);
            // The online top friend's records.
            for (uint32_t text : {0x566BF78Cu, 0x566BF78Au, 0x566BF78Bu, 0x566BF789u})
                p.Text(text);
            for (uint32_t record : {0x2626673Du, 0xFE43CA46u})
                p.Image(record, {"SHOW", "HIDE"});
            p.Image(0x3FC1833Au, {"INIT"});
            p.Image("DIM_PANEL", {"SHOW"});
            // The templates hubs without a backer borrow their animations
            // from.
            p.Image(0x75829DBDu, {"UNLOCK_ANI", "WIN_ANI", "DOMINATE_ANI"});
            p.Image(0xAA716814u, {"UNLOCK_ANI", "WIN_ANI", "DOMINATE_ANI"});
            records.images[name] = p.Build();
        }
        records.images[Flow::kTreePackage] = FEWriters::TreeMenuPackageImage(Flow::kTreePackage);
        screentest::PackageBuilder ne(Flow::kNotEligiblePackage);
        for (int n = 1; n <= 4; ++n)
            ne.spec.objects.push_back(screentest::PackageObject(
                2, ne.guid++, FEHashUpper(("MODE_" + std::to_string(n) + "_DATA").c_str()), {"SHOW"}));
        for (const char* icon : {"MODE_ICON_GRIP", "MODE_ICON_DRIFT", "MODE_ICON_DRAG", "MODE_ICON_SPEED"})
            ne.Image(icon, {"ELIGIBLE"});
        ne.Text(FEHubNotEligible::kText);
        records.images[Flow::kNotEligiblePackage] = ne.Build();
        cFEng::CreateFEng();
        CreateFECareer();
        AskedChildren().clear();
    }
    void TearDown() override {
        // A child the flow went forward to without the screens' pops that
        // would attach it.
        if (flow != nullptr && dynamic_cast<flowtest::Child*>(flow->GetReturnTarget()) != nullptr &&
            flow->GetReturnTarget() != flow->GetChild()) {
            delete flow->GetReturnTarget();
            flow->SetReturnTarget(nullptr);
        }
        flow = nullptr;
        map.reset();
        tree.reset();
        notEligible.reset();
        root.SetChild(nullptr);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // The flow entered at `entry`; the package it switched to brought up
    // with its screen.
    Flow* Enter(int entry) {
        parent = new flowtest::Parent();
        root.SetChild(parent);
        root.StartChild();
        flow = new Flow(parent, entry);
        parent->PushChild(flow, 1);
        BringUp();
        return flow;
    }
    // The race-day map with its hint seen before.
    void EnterRaceDayMap() {
        data.values[6045] = 1;
        Enter(1);
        ASSERT_NE(map, nullptr);
    }
    void BringUp() {
        cFEng::Get()->UpdateEngineNow();
        const char* name = flow->GetPackageName();
        FEPackage* package = cFEng::Get()->FindPackage(name);
        if (package == nullptr) return;
        const std::string n = name;
        ScreenConstructorData data{name, package, 0};
        if (n == FEMapScreen::kCareerPackage || n == FEMapScreen::kRaceDayPackage) {
            map.reset();
            map = std::make_unique<FEMapScreen>(data);
        } else if (n == Flow::kTreePackage) {
            tree = std::make_unique<FEMapTreeMenu>(data);
        } else if (n == Flow::kNotEligiblePackage) {
            notEligible = std::make_unique<FEHubNotEligible>(data);
        }
        flow->OnActivate();
    }
    std::string ScriptOf(const char* package, const std::string& name) {
        return screentest::ScriptOf(FEngFindObject(package, FEHashUpper(name.c_str())));
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const Asked& a : AskedChildren())
            names.push_back(a.name);
        return names;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    MapValues data;
    ScopedScreenDataAccess access{data};
    Rows<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11> rows;
    FEManager root;
    flowtest::Parent* parent = nullptr;
    Flow* flow = nullptr;
    std::unique_ptr<FEMapScreen> map;
    std::unique_ptr<FEMapTreeMenu> tree;
    std::unique_ptr<FEHubNotEligible> notEligible;
};

TEST_F(HubMapFlow, EachEntryStartsWhereItSays) {
    struct Case {
        int entry;
        bool news, movie;
        int subState;
        const char* package; // or null when a child starts
        std::vector<std::string> children;
    };
    const std::vector<Case> cases = {
        {0, false, false, kTree, Flow::kTreePackage, {}},
        {0, true, false, kUnlockAnimation, FEMapScreen::kCareerPackage, {}},
        {0, false, true, kMovie, nullptr, {"FEMoviesStateManager:fmv_career"}},
        {1, false, false, kRaceDayHint, FEMapScreen::kRaceDayPackage, {}},
        {2, false, false, kCarSelectDirect, nullptr, {"FEHubMapCarSelectStateManager"}},
        {3, false, false, kShowdownA, nullptr, {"FEShowdownKingStateManager"}},
        {4, false, false, kShowdownB, nullptr, {"FEShowdownKingStateManager"}},
        {5, false, false, kShowdownFinal, nullptr, {"FEShowdownKingStateManager"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TearDown();
        SetUp();
        data.news = c.news;
        data.values[6026] = c.movie ? 1 : 0;
        data.values[14001] = 0x4242;
        Enter(c.entry);
        EXPECT_EQ(flow->GetSubState(), c.subState);
        if (c.package != nullptr) {
            EXPECT_STREQ(flow->GetPackageName(), c.package);
        }
        EXPECT_EQ(Names(), c.children);
    }
    // The direct car select gets entry 6, the current hub and the online
    // flag; the showdown's mode 2 the current hub.
    TearDown();
    SetUp();
    data.values[14001] = 0x4242;
    Enter(2);
    ASSERT_EQ(AskedChildren().size(), 1u);
    EXPECT_EQ(AskedChildren()[0].entry, 6);
    EXPECT_EQ(AskedChildren()[0].variant, 0x4242);
    EXPECT_TRUE(AskedChildren()[0].flag);
    flow->OnChildFinished(1);
    EXPECT_EQ(parent->results, std::vector<int>{1});
    TearDown();
    SetUp();
    data.values[14001] = 0x4242;
    Enter(5);
    EXPECT_EQ(AskedChildren()[0].entry, 2);
    EXPECT_EQ(AskedChildren()[0].variant, 0x4242);
    EXPECT_EQ(flow->GetEntryValue(), 0);
    // The movie's return starts again, now without the movie.
    TearDown();
    SetUp();
    data.values[6026] = 1;
    Enter(0);
    data.values[6026] = 0;
    flow->OnChildFinished(0);
    BringUp();
    EXPECT_EQ(flow->GetSubState(), kTree);
    EXPECT_EQ(data.peeks.back(), true) << "the flow's news check only peeks";
}

TEST_F(HubMapFlow, TreeItemsOpenTheirChildrenAndReturnToTheTree) {
    Enter(0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetTitleHash(), Flow::kTreeTitle);
    std::vector<int32_t> ids;
    for (const FETreeDataNode* node : tree->GetFrontLevel()->GetNodes())
        ids.push_back(int32_t(node->mId));
    EXPECT_EQ(ids, (std::vector<int32_t>{45, 46, 47, 48, 35, 32, 118}));

    struct Item {
        uint32_t id;
        int subState;
        const char* child;
        int entry;
    };
    const std::vector<Item> items = {{46, kOverview, "FECareerOverviewStateManager", 0},
                                     {48, kTreeChild, "FEMarkerManagementStateManager", 0},
                                     {35, kTreeChild, "FEPersonalStatsStateManager", 0},
                                     {32, kCodeEntry, "FECodeEntryStateManager", 0},
                                     {49, kTreeChild, "FECarLotStateManager", 0},
                                     {50, kCustomiseFromTree, "FECustomizeStateManager", 0},
                                     {118, kTreeSave, "FEMemcardStateManager", 23}};
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        AskedChildren().clear();
        flow->SetSubState(kTree);
        flow->OnItemChosen(item.id, 14);
        flow->ProcessTransitions();
        ASSERT_EQ(Names(), std::vector<std::string>{item.child});
        EXPECT_EQ(AskedChildren()[0].entry, item.entry);
        EXPECT_EQ(flow->HasSavedTree(), item.id != 118) << "every item but the save keeps the menu";
        flow->SetSubState(item.subState);
        flow->OnChildFinished(0);
        EXPECT_EQ(flow->GetSubState(), kTree);
        BringUp();
        EXPECT_FALSE(flow->HasSavedTree());
    }
    // The garage folder opens on highlight and closes with left; back on
    // the tree leaves with 0.
    flow->OnItemChosen(47, 14);
    EXPECT_EQ(flow->GetSubState(), kGarageFolder);
    flow->OnLeft(0);
    EXPECT_EQ(flow->GetSubState(), kTree);
    flow->OnSelectionChanged(47);
    ASSERT_NE(tree->GetLookAhead(), nullptr);
    EXPECT_EQ(tree->GetLookAhead()->GetCount(), 2);
    // A code entered saves (mode 1) before the map comes back.
    AskedChildren().clear();
    flow->SetSubState(kCodeEntry);
    flow->OnChildFinished(1);
    EXPECT_EQ(Names(), std::vector<std::string>{"FEMemcardStateManager"});
    EXPECT_EQ(AskedChildren()[0].entry, 1);
    flow->SetSubState(kTree);
    flow->OnBack();
    EXPECT_EQ(parent->results, std::vector<int>{0});
}

TEST_F(HubMapFlow, TheCareerMapOpensTheHubsItsCarsAllow) {
    data.news = true;
    Enter(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(data.careerFlags, std::vector<bool>{true}) << "the entry fetches the hubs once";
    map->NotificationMessage(FEMapScreen::kScreenReady, nullptr, 0, nullptr);
    // The animation's end (the unlock shown), then the unlock save once
    // (statistic 14).
    for (int i = 0; i < 120; ++i)
        map->Tick(1.0f / 60);
    ASSERT_EQ(map->AnimationStep(), FEMapScreen::kAnimationEnd);
    flow->Update();
    EXPECT_EQ(flow->GetSubState(), kUnlockSave);
    EXPECT_EQ(AskedChildren().back().entry, 2);
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), kUnlockHint) << "the unlock hint, once";
    EXPECT_EQ(data.values[6044], 1);
    flow->OnAccept();
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kMap);
    flow->SetSubState(kUnlockSave);
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), kMap);
    flow->SetSubState(kUnlockAnimation);
    flow->Update();
    EXPECT_EQ(flow->GetSubState(), kMap) << "the unlock save is made once";

    // A locked hub: accept and button 4 do nothing.
    map->SelectHubByKey(kLockedHub);
    const int mode = map->InfoMode();
    AskedChildren().clear();
    flow->OnAccept();
    flow->OnButtonPressed4();
    EXPECT_TRUE(AskedChildren().empty());
    EXPECT_EQ(map->InfoMode(), mode);

    // Eligibility of the open hub.
    struct Case {
        bool needed[4], has[4];
        bool eligible;
    };
    const std::vector<Case> cases = {
        {{false, false, false, false}, {}, true},
        {{true, false, true, false}, {true, false, true, false}, true},
        {{true, true, false, false}, {true, false, false, false}, false},
        {{false, false, false, true}, {}, false},
    };
    map->SelectHubByKey(kOpenHub);
    EXPECT_EQ(flow->GetSelectedHub(), kOpenHub);
    for (const Case& c : cases) {
        for (int m = 0; m < 4; ++m) {
            data.needed[m] = c.needed[m];
            data.has[m] = c.has[m];
        }
        EXPECT_EQ(flow->IsEligible(), c.eligible);
    }
    // A challenge hub supplies its cars.
    flow->GetTiers()[1].hubs[0].flags |= FEMapHubFlags::kChallenge;
    EXPECT_TRUE(flow->IsEligible());
    flow->GetTiers()[1].hubs[0].flags &= ~FEMapHubFlags::kChallenge;

    // Eligible: the hub becomes current and the car select starts (entry 0).
    for (int m = 0; m < 4; ++m)
        data.has[m] = true;
    AskedChildren().clear();
    flow->OnAccept();
    EXPECT_EQ(data.values[14001], int(kOpenHub));
    ASSERT_EQ(Names(), std::vector<std::string>{"FEHubMapCarSelectStateManager"});
    EXPECT_EQ(AskedChildren()[0].entry, 0);
    EXPECT_EQ(AskedChildren()[0].variant, int(kOpenHub));
    EXPECT_FALSE(AskedChildren()[0].flag);

    // Not eligible: the screen names the two missing modes (drift, speed).
    for (int m = 0; m < 4; ++m)
        data.needed[m] = true, data.has[m] = m == 0 || m == 2;
    flow->SetSubState(kMap);
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kNotEligible);
    BringUp();
    ASSERT_NE(notEligible, nullptr);
    auto label = [&](const char* name) {
        const FEObject* o = FEngFindObject(Flow::kNotEligiblePackage, FEHashUpper(name));
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0u;
    };
    EXPECT_EQ(label("MODE_1_DATA"), FEHubNotEligible::kModeTexts[1]);
    EXPECT_EQ(label("MODE_2_DATA"), FEHubNotEligible::kModeTexts[3]);
    EXPECT_EQ(ScriptOf(Flow::kNotEligiblePackage, "MODE_2_DATA"), "SHOW");
    EXPECT_NE(ScriptOf(Flow::kNotEligiblePackage, "MODE_3_DATA"), "SHOW");
    EXPECT_EQ(ScriptOf(Flow::kNotEligiblePackage, "MODE_ICON_GRIP"), "ELIGIBLE");
    EXPECT_EQ(ScriptOf(Flow::kNotEligiblePackage, "MODE_ICON_DRAG"), "ELIGIBLE");
    EXPECT_NE(ScriptOf(Flow::kNotEligiblePackage, "MODE_ICON_DRIFT"), "ELIGIBLE");
    flow->OnBack();
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kMap);
}

// The unlock animation plays the news in turn: the progressed current hub's
// win, the plain tiers' unlocks, the row tier's hub, then the ten-step
// tiers', each selected and then animated after its wait (the map of these
// packages never pans, so the waits that end when it settles pass at once).
TEST_F(HubMapFlow, TheUnlockAnimationPlaysTheNewsInTurn) {
    struct Step {
        int step;
        uint32_t selected;
        int tick;
    };
    struct Case {
        bool unlocked, tenStep, row, progress;
        std::vector<std::pair<int, uint32_t>> steps;
    };
    const std::vector<Case> cases = {
        {true,
         true,
         true,
         true,
         {{1, 0},
          {4, kShowdownHub},
          {6, kShowdownHub},
          {2, kOpenHub},
          {3, kOpenHub},
          {8, kOpenHub},
          {9, kSavedDay},
          {10, kSavedDay},
          {11, kLockedHub},
          {12, kLockedHub},
          {13, kEmptySlot}}},
        // Only a ten-step unlock: straight to its node.
        {false, true, false, false, {{1, 0}, {11, kLockedHub}, {12, kLockedHub}, {13, kEmptySlot}}},
        // The row tier's hub alone is no news: the tree opens, nothing plays.
        {false, false, true, false, {}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        data.news = c.unlocked;
        data.newsTenStep = c.tenStep;
        data.newsRow = c.row;
        data.newsProgress = c.progress;
        Enter(0);
        if (c.steps.empty()) {
            EXPECT_EQ(map, nullptr);
            EXPECT_STREQ(flow->GetPackageName(), Flow::kTreePackage);
            continue;
        }
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(map->HasNews());
        // Nothing plays before the package says it is up.
        for (int tick = 0; tick < 30; ++tick)
            map->Tick(1.0f / 60);
        ASSERT_EQ(map->AnimationStep(), 1);
        map->NotificationMessage(FEMapScreen::kScreenReady, nullptr, 0, nullptr);
        std::vector<Step> seen = {{map->AnimationStep(), 0, 0}};
        for (int tick = 1; tick <= 600 && map->AnimationStep() != FEMapScreen::kAnimationEnd; ++tick) {
            map->Tick(1.0f / 60);
            if (map->AnimationStep() != seen.back().step) {
                const MapHubEntry* hub = map->GetSelectedHub();
                seen.push_back({map->AnimationStep(), hub != nullptr ? hub->key : 0, tick});
            }
        }
        ASSERT_EQ(seen.size(), c.steps.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].step, c.steps[i].first) << i;
            EXPECT_EQ(seen[i].selected, c.steps[i].second) << "step " << seen[i].step;
            // An animation plays for 1.25 s before the next hub's turn.
            if (i > 0 && (seen[i - 1].step == 3 || seen[i - 1].step == 6 || seen[i - 1].step == 12)) {
                EXPECT_NEAR(seen[i].tick - seen[i - 1].tick, 75, 1) << "after step " << seen[i - 1].step;
            }
        }
    }
}

TEST_F(HubMapFlow, AnAnimationTheHubLacksIsBorrowedAndGivenBackAtItsNextState) {
    data.news = true;
    Enter(0);
    ASSERT_NE(map, nullptr);
    const char* P = FEMapScreen::kCareerPackage;
    FEObject* icon = FEngFindObject(P, FEHashUpper("HUB_05"));
    FEObject* highlight = FEngFindObject(P, FEHashUpper("HUB_HIGHLIGHT_05"));
    const uint32_t iconScripts = icon->scripts.GetCount(), highlightScripts = highlight->scripts.GetCount();
    const uint32_t templateScripts = FEngFindObject(P, 0x75829DBDu)->scripts.GetCount();
    map->NotificationMessage(FEMapScreen::kScreenReady, nullptr, 0, nullptr);
    for (int tick = 0; tick < 600 && map->AnimationStep() != 3; ++tick)
        map->Tick(1.0f / 60);
    ASSERT_EQ(map->AnimationStep(), 3);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK_ANI");
    EXPECT_EQ(ScriptOf(P, "HUB_HIGHLIGHT_05"), "UNLOCK_ANI");
    EXPECT_EQ(icon->scripts.GetCount(), iconScripts + 1);
    EXPECT_EQ(FEngFindObject(P, 0x75829DBDu)->scripts.GetCount(), templateScripts)
        << "the template keeps its own";
    for (int tick = 0; tick < 600 && map->AnimationStep() != FEMapScreen::kAnimationEnd; ++tick)
        map->Tick(1.0f / 60);
    // The icon refresh leaves a hub with a borrowed script alone.
    map->SelectHubByKey(0);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK_ANI");
    // Its next state gives the borrowed scripts back.
    map->SelectHubByKey(kOpenHub);
    EXPECT_EQ(icon->scripts.GetCount(), iconScripts);
    EXPECT_EQ(highlight->scripts.GetCount(), highlightScripts);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK_SEL");
}

TEST_F(HubMapFlow, BackOnTheCareerMapGoesToTheTreeAndOnTheRaceDayMapLeaves) {
    data.news = true;
    Enter(0);
    map->SelectHubByKey(kOpenHub);
    flow->SetSubState(kMap);
    flow->OnBack();
    EXPECT_EQ(flow->GetSelectedHub(), 0u);
    EXPECT_TRUE(parent->results.empty());
    EXPECT_STREQ(flow->GetPendingPackage(), Flow::kTreePackage);
    EXPECT_EQ(flow->GetNextSubState(), kTree);

    TearDown();
    SetUp();
    data.values[6045] = 1;
    Enter(1);
    EXPECT_EQ(flow->GetSubState(), kMap) << "the hint was shown before";
    EXPECT_EQ(data.careerFlags.back(), false);
    flow->OnBack();
    EXPECT_EQ(parent->results, std::vector<int>{0});
    // The map screen outliving the flow keeps nothing of its tiers.
    ASSERT_NE(map, nullptr);
    map->SelectHubByKey(kOpenHub);
    root.SetChild(nullptr);
    EventSys::PumpGeneralQueue();
    flow = nullptr;
    EXPECT_EQ(map->GetSelectedHub(), nullptr);
    EXPECT_FALSE(map->NextTier());
}

TEST_F(HubMapFlow, RaceDayDialogsCreateEditAndDeleteRaceDays) {
    Enter(1);
    ASSERT_NE(map, nullptr);
    // The hint once per career, with the camera message owed.
    EXPECT_EQ(flow->GetSubState(), kRaceDayHint);
    EXPECT_EQ(data.values[6045], 1);
    EXPECT_TRUE(flow->GetCameraDonePending());
    flow->OnAccept();
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kMap);
    EXPECT_FALSE(flow->GetCameraDonePending());

    // An empty slot without a save device: the notice; with one: players.
    map->SelectHubByKey(kEmptySlot);
    EXPECT_EQ(map->CustomSlot(), 0);
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kCannotCreate);
    flow->OnButtonSelected(kFirst);
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kMap);
    data.values[19003] = 1;
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kPlayersForNewRaceDay);
    flow->OnButtonSelected(kSecond);
    EXPECT_TRUE(flow->GetTwoPlayerChoice());
    ASSERT_EQ(Names(), std::vector<std::string>{"FERaceDayStateManager"});
    EXPECT_EQ(AskedChildren()[0].entry, 1) << "split screen";
    EXPECT_EQ(AskedChildren()[0].variant, 0) << "the slot";
    flow->ProcessTransitions();
    flow->SetSubState(kRaceDayManage);
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), kPlayersForNewRaceDay);
    EXPECT_FALSE(flow->GetTwoPlayerChoice());

    // A saved race day: the question; its first button does nothing for a
    // hub the game does not know; the second leads to the deletion.
    flow->SetSubState(kMap);
    map->SelectHubByKey(kSavedDay);
    EXPECT_EQ(map->CustomSlot(), 1);
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kRaceDayQuestion);
    AskedChildren().clear();
    flow->OnButtonSelected(kFirst);
    EXPECT_EQ(flow->GetSubState(), kRaceDayQuestion);
    EXPECT_TRUE(AskedChildren().empty());
    flow->OnButtonSelected(kSecond);
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kDeleteQuestion);
    flow->OnBack();
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kRaceDayQuestion) << "back on the delete question asks again";
    flow->OnButtonSelected(kSecond);
    flow->ProcessTransitions();
    flow->OnButtonSelected(kSecond);
    flow->ProcessTransitions();
    EXPECT_EQ(data.deleted, std::vector<uint32_t>{kSavedDay});
    EXPECT_EQ(ScriptOf(FEMapScreen::kRaceDayPackage, "CR_17"), "HIDE");
    EXPECT_EQ(flow->GetSubState(), kDeletedNotice);
    flow->OnButtonSelected(kFirst);
    flow->ProcessTransitions();
    EXPECT_EQ(flow->GetSubState(), kDeleteSaving);
    ASSERT_FALSE(AskedChildren().empty());
    EXPECT_EQ(AskedChildren().back().name, "FEMemcardStateManager");
    EXPECT_EQ(AskedChildren().back().entry, 18);
    flow->OnChildFinished(0);
    EXPECT_EQ(flow->GetSubState(), kMap);

    // Any other hub on the race-day map: players, then the car select.
    map->SelectHubByKey(kOpenHub);
    AskedChildren().clear();
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kPlayersForHub);
    flow->OnButtonSelected(kFirst);
    ASSERT_EQ(Names(), std::vector<std::string>{"FEHubMapCarSelectStateManager"});
    EXPECT_EQ(AskedChildren()[0].entry, 1) << "race-day map, one player";
}

// The race day the race-day flow made (result 2) brings the race-day map up
// again on it, unless it plays online; the map up again opens the new race
// day's settings in its play mode, split screen with the two-player choice.
TEST_F(HubMapFlow, AMadeRaceDayReopensTheMapWithItsSettings) {
    DALTest::RaceDayData days;
    ASSERT_TRUE(days.loaded);
    EnterRaceDayMap();
    GHub& slot = days.Slot(0);
    data.values[14001] = int(slot.GetCollectionKey());
    using Record = Gameplay::GHubRecord;
    struct Case {
        uint32_t playMode;
        int next;
        int settingsMode; // the settings' entry; -1: none asked
    };
    const Case cases[] = {
        {Record::PLAY_MODE_SOLO, kRaceDayMapAgain, 0},
        {Record::PLAY_MODE_SPLIT, kRaceDayMapAgain, 1},
        {Record::PLAY_MODE_MULTIPLAYER, kRaceDayManage, -1},
    };
    for (const Case& c : cases) {
        Record record;
        slot.GetHubRecord(record);
        record.SetPlayMode(c.playMode);
        slot.SetHubRecord(record);
        flow->SetSubState(kRaceDayManage);
        flow->SetSelectedHub(0);
        AskedChildren().clear();
        flow->OnChildFinished(2);
        EXPECT_EQ(flow->GetSubState(), c.next) << "play mode " << c.playMode;
        if (c.settingsMode < 0) {
            EXPECT_EQ(flow->GetSelectedHub(), 0u);
            continue;
        }
        EXPECT_STREQ(flow->GetPackageName(), FEMapScreen::kRaceDayPackage);
        EXPECT_EQ(flow->GetSelectedHub(), slot.GetCollectionKey());
        flow->OnActivate();
        ASSERT_EQ(Names(), std::vector<std::string>{"FERaceDaySettingsStateManager"})
            << "play mode " << c.playMode;
        EXPECT_EQ(AskedChildren()[0].entry, c.settingsMode);
        EXPECT_EQ(flow->GetSubState(), kRaceDaySettingsNew);
        EXPECT_EQ(flow->GetTwoPlayerChoice(), c.settingsMode == 1);
        flow->OnChildFinished(0);
        EXPECT_FALSE(flow->GetTwoPlayerChoice());
        // The settings child goes before the race days' data does.
        flow->SetChild(nullptr);
        EventSys::PumpGeneralQueue();
    }
}

TEST_F(HubMapFlow, ChildrenReturnToWhereTheTableSays) {
    data.news = true;
    Enter(0);
    struct Case {
        int subState, result;
        int next;       // the sub-state after, or -1 when the flow left
        int exitResult; // the flow's result when it left
        const char* package;
        bool race = false; // the flow leaves for a race
    };
    const std::vector<Case> cases = {
        {kCustomiseFromMap, 0, kMap, 0, FEMapScreen::kCareerPackage},
        {kCarSelect, 1, -1, 1, nullptr, true},
        {kCarSelect, 0, kMap, 0, FEMapScreen::kCareerPackage},
        {kCarSelectDirect, 0, -1, 0, nullptr},
        {kCarSelectDirect, 1, -1, 1, nullptr, true},
        {kShowdownA, 0, -1, 1, nullptr, true},
        {kShowdownB, 1, kMap, 0, FEMapScreen::kCareerPackage},
        {kShowdownFinal, 0, kShowdownSaved, 0, nullptr},
        {kShowdownSaved, 0, kMap, 0, FEMapScreen::kCareerPackage},
        {kRaceDaySettingsNew, 0, kMap, 0, nullptr},
        {kRaceDaySettingsSaved, 0, kRaceDayQuestion, 0, nullptr},
        {kTreeSave, 0, kTree, 0, nullptr},
        {kCodeEntry, 0, kMap, 0, FEMapScreen::kCareerPackage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subState);
        TearDown();
        SetUp();
        data.news = true;
        Enter(0);
        flow->SetSubState(c.subState);
        EXPECT_EQ(Flow::LeavesForRace(c.subState, c.result), c.race);
        flow->OnChildFinished(c.result);
        if (c.next < 0) {
            EXPECT_EQ(parent->results, std::vector<int>{c.exitResult});
            continue;
        }
        EXPECT_TRUE(parent->results.empty());
        EXPECT_EQ(flow->GetSubState(), c.next);
        if (c.package != nullptr) {
            EXPECT_STREQ(flow->GetPackageName(), c.package);
        }
    }
}

TEST_F(HubMapFlow, TheMainMenuOpensTheBaseMapByTheOnlineName) {
    RegisterHubMap();
    FEStateManager* made = FEFlows::Create(FEMainStateManager::kOnlineHubMap, {nullptr, 1});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, FEHubMapStateManager::Get());
    delete made;
    EXPECT_EQ(FEHubMapStateManager::Get(), nullptr);
}

} // namespace

namespace {

TEST_F(HubMapFlow, TheMapReadsFlagsSlotsTiersAndRacesOfTheHubsItHas) {
    data.values[6045] = 1;
    Enter(1);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->IsRaceDayMap());
    std::vector<MapTierEntry>& tiers = flow->GetTiers();
    // Without its icon a hub has no flags; the garage icon always 0x1021.
    MapHubEntry noIcon = Hub(0x900, 9, 0x201);
    EXPECT_EQ(map->FlagsOf(&noIcon), 0u);
    MapHubEntry garage = Hub(0x990, 99, 0);
    EXPECT_EQ(map->FlagsOf(&garage), 0x1021u);

    // The custom slot: the number minus 16 within the five slots.
    struct Slot {
        int number;
        uint32_t flags;
        int slot;
    };
    for (const Slot& s : std::vector<Slot>{{16, 0x61, 0}, {17, 0x41, 1}, {17, 0x201, 255}}) {
        tiers[0].hubs[1].number = s.number;
        tiers[0].hubs[1].flags = s.flags;
        map->SelectHubByKey(kSavedDay);
        EXPECT_EQ(map->CustomSlot(), s.slot) << s.number;
    }
    // A race day numbered outside the five slots is no slot.
    tiers[0].hubs[1].number = 21;
    tiers[0].hubs[1].flags = 0x41;
    ASSERT_NE(map->SelectedFlags(), 0u);
    EXPECT_EQ(map->CustomSlot(), 255);

    // Tiers: forward to the career tier's gate, no further; back again.
    map->SelectHubByKey(kEmptySlot);
    EXPECT_TRUE(map->NextTier());
    EXPECT_EQ(map->GetSelectedHub()->key, kOpenHub);
    EXPECT_FALSE(map->NextTier());
    EXPECT_TRUE(map->PreviousTier());
    EXPECT_EQ(map->GetSelectedHub()->key, kEmptySlot);
    EXPECT_FALSE(map->PreviousTier());
    // Where the data layer names a tier's lead hub, that is its gate hub:
    // the tier step and the first selection go to it.
    tiers[0].leadHub = kSavedDay;
    tiers[1].leadHub = kShowdownHub;
    map->SelectHubByKey(kEmptySlot);
    EXPECT_TRUE(map->NextTier());
    EXPECT_EQ(map->GetSelectedHub()->key, kShowdownHub);
    map->LoadTiers(&tiers, 0, false);
    map->SelectDefault(false, false);
    EXPECT_EQ(map->GetSelectedHub()->key, kSavedDay);
    tiers[0].leadHub = tiers[1].leadHub = 0;

    // The race list (three races) steps within its ends, only as a list.
    map->SelectHubByKey(kOpenHub);
    ASSERT_EQ(map->InfoMode(), 2);
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(map->RaceIndex(), 0);
    for (int i = 0; i < 4; ++i)
        flow->OnRightTriggerPressed();
    EXPECT_EQ(map->RaceIndex(), 2);
    flow->OnButtonPressed4();
    EXPECT_EQ(map->InfoMode(), 1) << "the list closes to the info box";
    flow->OnButtonPressed4();
    EXPECT_EQ(map->InfoMode(), 2);
    // A locked hub opens as the info box.
    map->SelectHubByKey(kLockedHub);
    EXPECT_EQ(map->InfoMode(), 1);

    // The selected hub shows its selected look, the one before its normal
    // look again; a hub without a highlight keeps what it runs.
    const char* P = FEMapScreen::kRaceDayPackage;
    map->SelectHubByKey(kOpenHub);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK_SEL");
    EXPECT_EQ(ScriptOf(P, "HUB_HIGHLIGHT_05"), "UNLOCK_SEL");
    EXPECT_EQ(ScriptOf(P, "HUB_06"), "LOCK");
    map->SelectHubByKey(kLockedHub);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK");
    EXPECT_EQ(ScriptOf(P, "HUB_HIGHLIGHT_06"), "LOCK_SEL");
    const std::string before = ScriptOf(P, "HUB_07");
    map->SelectHubByKey(kShowdownHub);
    EXPECT_EQ(ScriptOf(P, "HUB_07"), before);
    EXPECT_EQ(ScriptOf(P, "HUB_06"), "LOCK");
}

TEST_F(HubMapFlow, NewTiersStartHiddenAndTheStickMovesTheSelectionInItsDirection) {
    EnterRaceDayMap();
    if (map == nullptr) return;
    const char* P = FEMapScreen::kRaceDayPackage;
    std::vector<MapTierEntry>& tiers = flow->GetTiers();
    // Taken again, every hub's icon hides until the map shows it; only a
    // locked career hub shows its lock sign (an empty race-day slot is
    // locked too).
    map->LoadTiers(&tiers, 0, false);
    for (const char* icon : {"HUB_05", "HUB_06", "HUB_16", "HUB_HIGHLIGHT_05"})
        EXPECT_EQ(ScriptOf(P, icon), "HIDE") << icon;
    EXPECT_EQ(ScriptOf(P, "LOCK_06"), "SHOW");
    EXPECT_NE(ScriptOf(P, "LOCK_16"), "SHOW");

    // The empty slot (a tier's gate hub) at (100, 100), the saved race day
    // 80 to its right, the open hub 80 below it, the locked hub 200 to
    // its right.
    const std::pair<const char*, std::pair<float, float>> places[] = {
        {"HUB_KEY_16", {100, 100}}, {"HUB_KEY_17", {180, 100}}, {"HUB_KEY_05", {100, 180}},
        {"HUB_KEY_06", {300, 100}}};
    for (const auto& [name, at] : places)
        FEngSetTopLeft(FEngFindObject(P, FEHashUpper(name)), at.first, at.second);
    map->SelectHubByKey(kEmptySlot);
    auto push = [&](int action, float value) {
        ASSERT_TRUE(map->DirectionQueue()->Enqueue({action, 0, value}, false));
        map->Tick(1.0f / 60);
    };
    auto selected = [&] { return map->GetSelectedHub() != nullptr ? map->GetSelectedHub()->key : 0u; };
    // Until the package is up the stick moves nothing.
    push(FEMapScreen::kActionRight, 1.0f);
    EXPECT_EQ(selected(), kEmptySlot);
    map->NotificationMessage(FEMapScreen::kScreenReady, nullptr, 0, nullptr);
    for (int i = 0; i < 20; ++i)
        map->Tick(1.0f / 60);
    push(FEMapScreen::kActionRight, 1.0f);
    EXPECT_EQ(selected(), kSavedDay);
    EXPECT_EQ(ScriptOf(P, "HUB_16"), "LOCK") << "the hub left shows its normal look";
    // Within a quarter of a second of a move the stick waits.
    push(FEMapScreen::kActionLeft, 1.0f);
    EXPECT_EQ(selected(), kSavedDay);
    for (int i = 0; i < 20; ++i)
        map->Tick(1.0f / 60);
    // From a hub that leads no tier the search reaches 92.5 only: the hub
    // 120 to the right is out of reach; a push shorter than 0.95 is none.
    push(FEMapScreen::kActionRight, 1.0f);
    EXPECT_EQ(selected(), kSavedDay);
    push(FEMapScreen::kActionLeft, 0.9f);
    EXPECT_EQ(selected(), kSavedDay);
    push(FEMapScreen::kActionLeft, 1.0f);
    EXPECT_EQ(selected(), kEmptySlot);
    for (int i = 0; i < 20; ++i)
        map->Tick(1.0f / 60);
    // Down from the gate hub, as two half pushes in one frame.
    ASSERT_TRUE(map->DirectionQueue()->Enqueue({FEMapScreen::kActionDown, 0, 0.5f}, false));
    push(FEMapScreen::kActionDown, 0.5f);
    EXPECT_EQ(selected(), kOpenHub);
    // Outside the map's own sub-state the actions are dropped.
    for (int i = 0; i < 20; ++i)
        map->Tick(1.0f / 60);
    flow->SetSubState(FEHubMapStates::kPlayersForHub);
    push(FEMapScreen::kActionUp, 1.0f);
    EXPECT_EQ(selected(), kOpenHub);
}

TEST_F(HubMapFlow, TheInfoPanelFollowsTheSelectedHub) {
    const bool ownStack = FESoundSetStack::Get() == nullptr;
    FESoundSetStack::Create();
    EnterRaceDayMap();
    if (map == nullptr) return;
    const char* P = FEMapScreen::kRaceDayPackage;
    auto layout = [&] {
        std::string shown;
        for (int i = 0; i < 3; ++i)
            if (screentest::ScriptOf(FEngFindObject(P, kLayouts[i])) == "SHOW") shown += std::to_string(i);
        return shown;
    };
    auto text = [&](uint32_t hash) { return screentest::TextOf(FEngFindObject(P, hash)); };
    auto object = [&](const std::string& name) { return FEngFindObject(P, FEHashUpper(name.c_str())); };

    // An open hub of three races: the race list with its sound set, the
    // hub's preview title (its empty subtitle hidden) and record holder,
    // three full race slots and five empty ones, the first highlighted.
    map->SelectHubByKey(kOpenHub);
    const FEMapInfoPanel& panel = map->InfoPanel();
    EXPECT_EQ(panel.Mode(), 2);
    EXPECT_EQ(ScriptOf(P, "INFO_PANEL_GROUP"), "SHOW");
    EXPECT_EQ(FESoundSetStack::Get()->GetTopKey(), FEMapInfoPanel::kPanelSounds);
    EXPECT_EQ(text(kPreviewTitle), "DOWNTOWN");
    EXPECT_NE(FEngFindObject(P, kPreviewSubtitle)->flags & FEObjFlag_Hidden, 0u);
    EXPECT_EQ(text(kRecordValue), "420");
    EXPECT_EQ(text(kRecordName), "ACE");
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(object("RACE_BACKING" + std::to_string(n))->handle,
                  FEHashUpper(n <= 3 ? "FULL_FIELD" : "EMPTY_FIELD"))
            << n;
    EXPECT_EQ(ScriptOf(P, "RACE_BACKING1"), "HIGHLIGHT");
    EXPECT_EQ(ScriptOf(P, "MODE_ICON4"), "HIDE");
    EXPECT_EQ(layout(), "") << "no info-box layout while the list shows";
    // Stepping the list moves the highlight.
    map->NextRace();
    EXPECT_EQ(panel.SelectedRace(), 1);
    EXPECT_EQ(ScriptOf(P, "RACE_BACKING1"), "NORMAL");
    EXPECT_EQ(ScriptOf(P, "RACE_BACKING2"), "HIGHLIGHT");
    // Back to the info box: the list's sound set goes, the plain layout.
    map->ToggleInfoPanel();
    EXPECT_EQ(panel.Mode(), 1);
    EXPECT_EQ(ScriptOf(P, "INFO_PANEL_GROUP"), "HIDE");
    EXPECT_NE(FESoundSetStack::Get()->GetTopKey(), FEMapInfoPanel::kPanelSounds);
    EXPECT_EQ(layout(), "0");

    // The info box's layout by the hub's kind: a race day (supplied cars),
    // a locked career hub, a locked showdown hub.
    struct Case {
        uint32_t key;
        uint32_t flags;
        const char* shown;
    };
    std::vector<MapTierEntry>& tiers = flow->GetTiers();
    for (const Case& c : {Case{kEmptySlot, 0x61, "1"}, Case{kLockedHub, 0x220, "2"}, Case{kShowdownHub, 0x121, "0"}}) {
        for (MapTierEntry& t : tiers)
            for (MapHubEntry& h : t.hubs)
                if (h.key == c.key) h.flags = c.flags;
        map->SelectHubByKey(c.key);
        ASSERT_EQ(panel.Mode(), (c.flags & 0x20) != 0 ? 1 : 2) << c.key;
        if (panel.Mode() == 2) map->ToggleInfoPanel();
        EXPECT_EQ(layout(), c.shown) << c.key;
    }

    // A locked career hub shows what opens it: with the attribute in a
    // row tier after the first, the tier before's two rows (won 5 of 3,
    // clamped; dominated 1 of 4); in a ten-step tier its count of 10
    // (12, clamped) over one row, the other empty.
    struct Row {
        const char* object;
        const char* script;
    };
    tiers[0].words[0] = 5;
    tiers[0].words[1] = 1;
    tiers[0].attributes[0] = 3;
    tiers[0].attributes[1] = 4;
    tiers[1].firstFlag = true;
    tiers[1].hubs[1].flags = 0x230;
    map->SelectHubByKey(kLockedHub);
    for (const Row& r : {Row{"ROW1_3", "ACTIVE"}, Row{"ROW1_4", "HIDE"}, Row{"ROW2_1", "ACTIVE"},
                         Row{"ROW2_4", "INACTIVE"}, Row{"ROW2_5", "HIDE"}})
        EXPECT_EQ(ScriptOf(P, r.object), r.script) << "rows: " << r.object;
    tiers[1].firstFlag = false;
    tiers[1].secondFlag = true;
    tiers[1].recordCount = 12;
    map->SelectHubByKey(kOpenHub);
    map->SelectHubByKey(kLockedHub);
    for (const Row& r : {Row{"ROW1_10", "ACTIVE"}, Row{"ROW1_11", "HIDE"}, Row{"ROW2_1", "HIDE"}})
        EXPECT_EQ(ScriptOf(P, r.object), r.script) << "ten steps: " << r.object;
    tiers[1].secondFlag = false;

    // The shoulder buttons by the tiers either side, the panel beside the
    // selection: at its side of the screen, its pointer at the hub's
    // height on the map as it is zoomed and moved.
    map->SelectHubByKey(kEmptySlot);
    EXPECT_EQ(ScriptOf(P, "L1"), "DISABLE");
    EXPECT_EQ(ScriptOf(P, "R1"), "ENABLE");
    ASSERT_TRUE(map->NextTier());
    EXPECT_EQ(ScriptOf(P, "L1"), "ENABLE");
    EXPECT_EQ(ScriptOf(P, "R1"), "DISABLE");
    map->NotificationMessage(FEMapScreen::kScreenReady, nullptr, 0, nullptr);
    FEngSetTopLeft(object("HUB_05"), 40.0f, 30.0f);
    map->Tick(1.0f / 60);
    const FEMapTarget at = map->Target();
    for (int i = 0; i < 60; ++i)
        map->Tick(1.0f / 60);
    EXPECT_NEAR(FEngGetCenterX(object("INFO_PANEL_GROUP")), FEMapInfoPanel::kPanelX, 0.01f);
    EXPECT_NEAR(FEngGetCenterY(object("INFO_PANEL_GROUP")), FEMapInfoPanel::kPanelY, 0.01f);
    EXPECT_NEAR(FEngGetCenterY(object("INFOBOX_POINTER")),
                FEngGetCenterY(object("HUB_05")) * at.zoom + (at.y - 0.5f) * 480.0f, 0.01f);
    // The flow reloading its tiers takes the panel's hub with them.
    ASSERT_NE(panel.Hub(), nullptr);
    map->ReleaseTiers();
    EXPECT_EQ(panel.Hub(), nullptr);
    if (ownStack) FESoundSetStack::Destroy();
}

TEST_F(HubMapFlow, AClickSelectsTheHubUnderThePointerAndASecondOpensIt) {
    EnterRaceDayMap();
    if (map == nullptr) return;
    const char* P = FEMapScreen::kRaceDayPackage;
    FEPackage* package = cFEng::Get()->FindPackage(P);
    ASSERT_NE(package, nullptr);
    for (const char* target : {"HUB_MOUSETARGET_05", "HUB_MOUSETARGET_16"})
        FEngFindObject(P, FEHashUpper(target))->flags |= FEObjFlag_MouseTarget;
    package->BuildMouseEntries();
    auto pointAt = [&](const char* target) {
        for (const char* t : {"HUB_MOUSETARGET_05", "HUB_MOUSETARGET_16"})
            package->FindMouseEntry(FEngFindObject(P, FEHashUpper(t)))->state =
                std::string(t) == target ? uint32_t(FEMouseEntry_Inside) : 0u;
    };
    map->SelectHubByKey(kEmptySlot);
    // Over the open hub: it becomes the selection; clicked again, the map
    // asks the flow to open it; over nothing, nothing changes.
    pointAt("HUB_MOUSETARGET_05");
    map->NotificationMessage(FEMessages::kMouseLeftReleased, nullptr, 0, package);
    ASSERT_NE(map->GetSelectedHub(), nullptr);
    EXPECT_EQ(map->GetSelectedHub()->key, kOpenHub);
    EXPECT_EQ(ScriptOf(P, "HUB_05"), "UNLOCK_SEL");
    map->NotificationMessage(FEMessages::kMouseLeftReleased, nullptr, 0, package);
    EXPECT_EQ(map->GetSelectedHub()->key, kOpenHub);
    pointAt("");
    map->NotificationMessage(FEMessages::kMouseLeftReleased, nullptr, 0, package);
    EXPECT_EQ(map->GetSelectedHub()->key, kOpenHub);
    pointAt("HUB_MOUSETARGET_16");
    map->NotificationMessage(FEMessages::kMouseLeftReleased, nullptr, 0, package);
    EXPECT_EQ(map->GetSelectedHub()->key, kEmptySlot);
}

TEST_F(HubMapFlow, ARaceDaysRecordWaitsForTheBestFriendOnline) {
    FriendRanks ranks;
    OnlineRankingRequestsService::Scoped ranksInstalled{ranks};
    OnlineShell shell;
    FEShellServicesService::Scoped shellInstalled{shell};
    EnterRaceDayMap();
    const char* P = FEMapScreen::kRaceDayPackage;
    // The numbers without the grouping the language tables may give them.
    auto text = [&](uint32_t hash) {
        std::string t = screentest::TextOf(FEngFindObject(P, hash));
        std::erase(t, ',');
        return t;
    };
    auto script = [&](uint32_t hash) { return screentest::ScriptOf(FEngFindObject(P, hash)); };
    auto answer = [&](std::vector<std::pair<const char*, float>> rows) {
        std::vector<RVarRankRow> r(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            std::snprintf(r[i].name, sizeof r[i].name, "%s", rows[i].first);
            r[i].value = rows[i].second;
        }
        auto* ranker = const_cast<RVarRanker*>(map->InfoPanel().TopFriendRequest()->GetRanker());
        ranker->OnAnswer(0, r.data(), int(r.size()));
    };
    // The saved race day: the record waits, under the player's name.
    map->SelectHubByKey(kSavedDay);
    ASSERT_NE(map->InfoPanel().TopFriendRequest(), nullptr);
    EXPECT_FALSE(ranks.keys.empty());
    EXPECT_EQ(text(kRecordValue), "...");
    EXPECT_EQ(text(kRecordName), "ME");
    EXPECT_EQ(script(0x2626673Du), "SHOW");
    EXPECT_EQ(script(0xFE43CA46u), "HIDE");

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> rows;
        const char* own;
        const char* holderValue;
        const char* answered;
        const char* crown;
    };
    const Case cases[] = {
        {"a friend leads", {{"RIVAL", 900.0f}, {"ME", 420.7f}}, "420", "900", "SHOW", "HIDE"},
        {"the player leads, huge", {{"ME", 1e30f}}, "2147483647", "", "HIDE", "DELAY"},
        {"a friend leads, NaN", {{"RIVAL", std::nanf("")}}, "0", "0", "SHOW", "HIDE"},
    };
    for (const Case& c : cases) {
        map->SelectHubByKey(kSavedDay);
        FEngSetScript(FEngFindObject(P, 0xFE43CA46u), FEHashUpper("HIDE"), true);
        FEngSetScript(FEngFindObject(P, FEHashUpper("CR_17")), FEHashUpper("HIDE"), true);
        FEPrintfObject(FEngFindObject(P, 0x566BF78Bu), "{0:s}", "");
        answer(c.rows);
        EXPECT_EQ(text(kRecordValue), c.own) << c.what;
        EXPECT_EQ(text(0x566BF78Cu), c.own) << c.what;
        EXPECT_EQ(text(0x566BF78Au), "ME") << c.what;
        EXPECT_EQ(text(0x566BF78Bu), c.holderValue) << c.what;
        EXPECT_EQ(script(0xFE43CA46u), c.answered) << c.what;
        EXPECT_EQ(ScriptOf(P, "CR_17"), c.crown) << c.what;
    }
    // No rows: the record shows 0. A failure goes back to waiting.
    map->SelectHubByKey(kSavedDay);
    answer({});
    EXPECT_EQ(text(kRecordValue), "0");
    map->SelectHubByKey(kSavedDay);
    auto* ranker = const_cast<RVarRanker*>(map->InfoPanel().TopFriendRequest()->GetRanker());
    ranker->OnAnswer(-3, nullptr, 0);
    EXPECT_EQ(script(0x2626673Du), "SHOW");
    EXPECT_EQ(script(0xFE43CA46u), "HIDE");

    // An answer arriving after the panel moved to a career hub is not shown
    // there.
    map->SelectHubByKey(kSavedDay);
    map->SelectHubByKey(kOpenHub);
    ASSERT_NE(map->InfoPanel().TopFriendRequest(), nullptr);
    answer({{"RIVAL", 900.0f}});
    EXPECT_EQ(text(kRecordValue), "420");
    EXPECT_EQ(text(kRecordName), "ACE");

    // Logged out: the record stays the hub's.
    shell.loggedIn = false;
    const size_t asked = ranks.keys.size();
    map->SelectHubByKey(kSavedDay);
    EXPECT_EQ(ranks.keys.size(), asked);
    EXPECT_EQ(text(kRecordValue), "420");
}

TEST_F(HubMapFlow, OnlineSignsGoOnOpenHubsAndASlotIsSelectedByNumber) {
    EnterRaceDayMap();
    if (map == nullptr) return;
    const char* P = FEMapScreen::kRaceDayPackage;
    std::vector<MapTierEntry>& tiers = flow->GetTiers();
    MapHubEntry* open = &tiers[1].hubs[0];   // hub 5, open
    MapHubEntry* locked = &tiers[1].hubs[1]; // hub 6, locked and not open
    for (const auto& [level, bar] : std::vector<std::pair<int, const char*>>{
             {1, "LOW"}, {2, "MEDIUM"}, {3, "HIGH"}, {0, "NONE"}, {7, "NONE"}}) {
        map->ShowTraffic(open, level);
        EXPECT_EQ(ScriptOf(P, "TI_BAR_05"), bar) << level;
    }
    EXPECT_EQ(ScriptOf(P, "TI_05"), "SHOW");
    map->ShowFriendsTag(open, true);
    EXPECT_EQ(ScriptOf(P, "TAG_ONLINE_FRIENDS5"), "SHOW");
    map->ShowFriendsTag(open, false);
    EXPECT_EQ(ScriptOf(P, "TAG_ONLINE_FRIENDS5"), "HIDE");
    const std::string before = ScriptOf(P, "TI_BAR_06");
    map->ShowTraffic(locked, 3);
    map->ShowFriendsTag(locked, true);
    EXPECT_EQ(ScriptOf(P, "TI_BAR_06"), before) << "a hub that is not open shows no traffic";
    EXPECT_NE(ScriptOf(P, "TAG_ONLINE_FRIENDS6"), "SHOW");
    map->SetOnlineMarker(true);
    EXPECT_EQ(screentest::ScriptOf(FEngFindObject(P, 0x95847BB4u)), "SHOW");

    // Slot 1 is hub 17, a saved race day; slot 2 has none; outside 0-4 none.
    map->SelectHubByKey(kOpenHub);
    ASSERT_NE(map->SelectRaceDaySlot(1), nullptr);
    EXPECT_EQ(map->GetSelectedHub()->key, kSavedDay);
    for (int slot : {2, -1, 5, 255})
        EXPECT_EQ(map->SelectRaceDaySlot(slot), nullptr) << slot;
    EXPECT_EQ(map->GetSelectedHub()->key, kSavedDay);
}

} // namespace
