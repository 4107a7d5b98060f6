// The online hub map: a hub race's search and its events as sub-states with
// their dialogs, the pending actions, the hand-over to car select and its
// return, and the map's signs (the traffic panel, at most 22 top-friend
// queries).
#include "online/play/screens/FEOnlineHubMap.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"
#include "game/events/EventSys.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Map final : public FEOnlineHubMapStateManager {
public:
    using FEOnlineHubMapStateManager::FEOnlineHubMapStateManager;
    bool loggedIn = true;
    uint32_t collection = 0;
    uint32_t CustomHubCollection(uint32_t) override { return collection; }

protected:
    bool LoggedIn() override { return loggedIn; }
    const char* PersonaName() override { return "me"; }
};

class Requests final : public NullDALOnlinePlay {
public:
    bool StartQuickMatch(uint32_t hub) override {
        calls.push_back("hub " + std::to_string(hub));
        return true;
    }
    bool ContinueSearchQuickMatchFreestyle() override {
        calls.push_back("continue");
        return true;
    }
    bool CancelQuickMatch() override {
        calls.push_back("cancel");
        return true;
    }
    std::vector<std::string> calls;
};

class LoggedInRanking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
};

class OnlineHubMap : public ::testing::Test {
protected:
    static constexpr int kNodes = 25;
    void SetUp() override {
        EventSys::InitQueues();
        DALManager::Get().Init();
        SetOnlineMatchmakingManager(&matchmaking);
        const char* p = FEMapScreen::kRaceDayPackage;
        screentest::PackageBuilder b(p);
        for (int n = 1; n <= kNodes; ++n) {
            char icon[16];
            std::snprintf(icon, sizeof icon, "HUB_%02d", n);
            b.Image(icon, {"UNLOCK", "HIDE"});
        }
        b.Image("TRAFFIC_INDICATOR_GRP", {"SHOW", "HIDE"});
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        parent = std::make_unique<flowtest::Parent>();
        map = new Map(parent.get(), 1);
        parent->PushChild(map, 0);
        map->SetSubState(0);
        MapTierEntry tier;
        for (int n = 1; n <= kNodes; ++n) {
            MapHubEntry node;
            node.number = n;
            node.key = 0x100u + uint32_t(n);
            node.flags = FEMapHubFlags::kUnlocked;
            tier.hubs.push_back(node);
        }
        map->GetTiers().push_back(tier);
        screen = std::make_unique<FEMapScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
        screen->LoadTiers(&map->GetTiers(), 0x101u, false);
        screen->SelectHubByKey(0x101u);
    }
    void TearDown() override {
        screen.reset();
        parent.reset();
        SetOnlineMatchmakingManager(nullptr);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    OnlineMatchmakingLink link;
    OnlineMatchmakingManager matchmaking{link, nullptr};
    Requests requests;
    DALOnlinePlayService::Scoped requestsInstalled{requests};
    LoggedInRanking ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled{ranking};
    screentest::Values values;
    ScopedScreenDataAccess access{values};
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::unique_ptr<flowtest::Parent> parent;
    Map* map = nullptr;
    std::unique_ptr<FEMapScreen> screen;
};

TEST_F(OnlineHubMap, AHubRaceSearchesAndItsEventsBecomeSubStates) {
    EXPECT_EQ(1, map->MapIndex());
    EXPECT_EQ(matchmaking.MatchmakingListener(), map) << "listening from its construction";
    ASSERT_EQ(0x101u, screen->GetSelectedHub()->key);
    map->StartHubMatch();
    EXPECT_EQ(FEOnlineHubMapStateManager::kSearching, map->GetSubState());
    EXPECT_EQ(requests.calls, std::vector<std::string>{"hub 257"});
    map->OnMatchmakingStatus(0);
    EXPECT_EQ(FEOnlineHubMapStateManager::kSearching, map->GetSubState()) << "0 is ignored";
    map->OnCreatingGame();
    EXPECT_EQ(53, map->GetSubState()) << "from a dialog: its partner goes back to it";
    map->OnGameJoining();
    EXPECT_EQ(55, map->GetSubState());
    map->OnOnlineGameLost();
    EXPECT_EQ(63, map->GetSubState());
    EXPECT_EQ(6, map->LastStatus());
    EXPECT_TRUE(map->IsListening()) << "an ending status keeps the listener";

    // 11 (and 10 off a race-day node) cancel on the next frame, once.
    requests.calls.clear();
    map->OnMatchmakingStatus(11);
    EXPECT_EQ(1, map->PendingAction());
    map->Update();
    map->Update();
    EXPECT_EQ(requests.calls, std::vector<std::string>{"cancel"});
    map->OnMatchmakingStatus(10);
    EXPECT_EQ(1, map->PendingAction());

    // Cancelling: the cancelled notice once; its button returns to the map.
    map->SetSubState(0);
    map->StartHubMatch();
    requests.calls.clear();
    map->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    EXPECT_EQ(requests.calls, std::vector<std::string>{"cancel"});
    EXPECT_EQ(59, map->GetSubState());
    map->OnMatchmakingCancelled();
    EXPECT_EQ(61, map->GetSubState());
    map->OnMatchmakingCancelled();
    EXPECT_EQ(61, map->GetSubState()) << "not again";

    // A lost login while searching (the front end tells its deepest manager
    // through the base's call); nothing is asked while logged out.
    map->SetSubState(0);
    map->StartHubMatch();
    static_cast<FEStateManager*>(map)->OnConnectionLost();
    EXPECT_EQ(FEOnlineHubMapStateManager::kConnectionLost, map->GetSubState());
    EXPECT_FALSE(map->IsListening());
    map->SetSubState(0);
    map->loggedIn = false;
    requests.calls.clear();
    map->StartHubMatch();
    EXPECT_EQ(0, map->GetSubState());
    EXPECT_TRUE(requests.calls.empty());
}

TEST_F(OnlineHubMap, TheJoinedHubGoesToCarSelectAndItsReturnLeavesTheRace) {
    map->StartHubMatch();
    map->OnHubDataReceived(0x4242, 1);
    EXPECT_EQ(nullptr, map->GetReturnTarget()) << "a custom hub that is not found: nothing";
    map->collection = 0x777;
    map->OnHubDataReceived(0x4242, 1);
    EXPECT_EQ(0x777u, map->JoinedHub());
    auto* carSelect = dynamic_cast<FEHubMapCarSelectStateManager*>(map->GetReturnTarget());
    ASSERT_NE(nullptr, carSelect);
    EXPECT_EQ(FEOnlineHubMapStateManager::kCarSelect, map->GetSubState());
    EXPECT_EQ(FEOnlineHubMapStateManager::kCarSelectByKey, carSelect->GetEntryValue());
    delete carSelect;
    map->SetReturnTarget(nullptr);

    map->SetSubState(FEOnlineHubMapStateManager::kCarSelect);
    map->OnChildFinished(0);
    EXPECT_EQ(0, map->GetSubState()) << "the race left, the map again";
    map->SetSubState(FEOnlineHubMapStateManager::kCarSelect);
    map->OnChildFinished(1);
    for (int i = 0; i < 4; ++i)
        parent->ProcessTransitions();
    EXPECT_EQ(parent->results, std::vector<int>{2});
}

// The race-day settings coming back: declined returns (the new one to the
// map, the saved one to its question); accepted races the hub, through the
// login when logged out.
TEST_F(OnlineHubMap, TheRaceDaySettingsReturnToTheMapOrStartTheRace) {
    FEFlows::ScopedRow login("FEPCOnlineLoginStateManager",
                             [](const FEFlowRequest& r) -> FEStateManager* { return new flowtest::Child(r.parent); });
    map->SetSubState(71);
    map->OnChildFinished(0);
    EXPECT_EQ(0, map->GetSubState());
    map->SetSubState(72);
    map->OnChildFinished(0);
    EXPECT_EQ(FEHubMapStates::kRaceDayQuestion, map->GetSubState());
    map->SetSubState(72);
    map->OnChildFinished(1);
    EXPECT_EQ(FEOnlineHubMapStateManager::kSearching, map->GetSubState()) << "entry 1 is eligible";
    EXPECT_EQ(requests.calls, std::vector<std::string>{"hub 257"});
    map->SetSubState(71);
    map->loggedIn = false;
    map->OnChildFinished(1);
    EXPECT_EQ(FEOnlineHubMapStateManager::kLoginForRace, map->GetSubState());
    map->loggedIn = true;
    map->OnChildFinished(1);
    EXPECT_EQ(FEOnlineHubMapStateManager::kSearching + 1, map->GetSubState())
        << "logged in: the race, its dialog through the partner state";

    // The tree's package up on the first visit while logged out: the login
    // once, its end back to the tree.
    ResetMenuLoginChoice();
    map->loggedIn = false;
    for (int visit = 0; visit < 2; ++visit) {
        map->SetSubState(1);
        map->OnScreenReady();
        EXPECT_EQ(visit == 0 ? FEOnlineHubMapStateManager::kAutomaticLogin : 1, map->GetSubState()) << visit;
        if (visit == 0) map->ChildFinished(0);
        EXPECT_EQ(1, map->GetSubState());
    }
}

TEST_F(OnlineHubMap, TheTrafficPanelTogglesAndAtMost22FriendsAreAsked) {
    map->ShowTrafficPanel(true);
    EXPECT_TRUE(map->TrafficPanelShown());
    EXPECT_EQ("SHOW", screentest::ScriptOf(FEngFindObject(FEMapScreen::kRaceDayPackage,
                                                          FEHashUpper("TRAFFIC_INDICATOR_GRP"))));
    map->OnPadButtonPressed(0);
    EXPECT_FALSE(map->TrafficPanelShown());

    map->RefreshTopFriends();
    EXPECT_EQ(size_t(FEOnlineHubMapStateManager::kMaxFriendQueries), map->FriendQueries()) << kNodes << " nodes";
    map->loggedIn = false;
    map->RefreshTopFriends();
    EXPECT_EQ(0u, map->FriendQueries()) << "logged out: the marks hidden, nothing asked";
}

// A new race day on the online map is made for one player or for online
// play; an online one comes back on the race-day map with its settings,
// a solo one takes the map's own way, and a declined one asks again.
TEST_F(OnlineHubMap, ANewRaceDayIsMadeSoloOrOnlineAndAnOnlineOneOpensItsSettingsOnTheMap) {
    DALTest::RaceDayData data;
    ASSERT_TRUE(data.loaded);
    static std::vector<FEFlowRequest> made, settings;
    made.clear();
    settings.clear();
    FEFlows::ScopedRow raceDay("FERaceDayStateManager", [](const FEFlowRequest& r) -> FEStateManager* {
        made.push_back(r);
        return new flowtest::Child(r.parent);
    });
    FEFlows::ScopedRow raceDaySettings("FERaceDaySettingsStateManager", [](const FEFlowRequest& r) -> FEStateManager* {
        settings.push_back(r);
        return new flowtest::Child(r.parent);
    });
    // The question's buttons: the first makes a solo race day, the second
    // an online one, both forward as the race-day flow.
    for (const auto& c : {std::pair<int, int>{0, 0}, std::pair<int, int>{1, 2}}) {
        map->SetSubState(0);
        map->ShowCreateRaceDayChoice();
        ASSERT_EQ(FEOnlineHubMapStateManager::kRaceDayPlayers, map->GetSubState());
        map->OnButtonSelected(FEDialogScreen::kNormalSet[c.first]);
        ASSERT_EQ(size_t(c.first + 1), made.size());
        EXPECT_EQ(c.second, made.back().entryValue) << "button " << c.first;
        EXPECT_EQ(FEHubMapStates::kRaceDayManage, map->GetSubState());
        delete map->GetReturnTarget();
        map->SetReturnTarget(nullptr);
    }
    map->SetSubState(0);
    map->ShowCreateRaceDayChoice();
    map->OnBack();
    EXPECT_EQ(0, map->GetNextSubState()) << "back leaves the question for the map";

    // Declined: the two-player choice forgotten, the question again.
    map->SetSubState(FEHubMapStates::kPlayersForNewRaceDay);
    map->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    ASSERT_TRUE(map->GetTwoPlayerChoice());
    delete map->GetReturnTarget();
    map->SetReturnTarget(nullptr);
    map->SetSubState(FEHubMapStates::kRaceDayManage);
    map->OnChildFinished(0);
    EXPECT_FALSE(map->GetTwoPlayerChoice());
    EXPECT_EQ(FEOnlineHubMapStateManager::kRaceDayPlayers, map->GetSubState());

    // Made (2): an online race day opens the race-day map as 74 on it; a
    // solo one goes the map's own way (38).
    GHub& slot = data.Slot(0);
    Gameplay::GHubRecord record;
    slot.GetHubRecord(record);
    values.values[14001] = int(slot.GetCollectionKey());
    for (uint32_t mode : {uint32_t(Gameplay::GHubRecord::PLAY_MODE_MULTIPLAYER), 0u}) {
        record.SetPlayMode(mode);
        slot.SetHubRecord(record);
        map->SetSubState(FEHubMapStates::kRaceDayManage);
        map->OnChildFinished(2);
        EXPECT_EQ(mode != 0 ? FEOnlineHubMapStateManager::kRaceDayMapOnline : FEHubMapStates::kRaceDayMapAgain,
                  map->GetSubState())
            << "play mode " << mode;
        EXPECT_STREQ(FEMapScreen::kRaceDayPackage, map->GetPackageName());
        EXPECT_EQ(slot.GetCollectionKey(), map->GetSelectedHub());
    }

    // The race-day map up again: its online settings (2) as 71.
    map->SetSubState(FEOnlineHubMapStateManager::kRaceDayMapOnline);
    map->OnActivate();
    ASSERT_EQ(1u, settings.size());
    EXPECT_EQ(2, settings[0].entryValue);
    EXPECT_EQ(71, map->GetSubState());

    map->SetSubState(FEOnlineHubMapStateManager::kTreeChildBack);
    map->OnBack();
    EXPECT_EQ(1, map->GetSubState());
}

// The data values with the cars a hub's races need and those the player
// has, per discipline.
class RequiredCars final : public screentest::Values {
public:
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* r = dynamic_cast<DALHubCommands::GetRequiredCarsToRaceHub*>(command)) {
            for (int m = 0; m < 4; ++m)
                r->mNeeded[m] = needed[m], r->mHasCars[m] = has[m];
            return true;
        }
        return screentest::Values::ExecuteCommand(command);
    }
    bool needed[4] = {}, has[4] = {};
};

// An online race day's settings accepted on the menu's race-day map (entry
// 2; the online map's own entry is always eligible): a race day whose races
// need a car the player lacks brings the not-eligible screen and asks for no
// race; with every car it needs, its race is searched for.
TEST_F(OnlineHubMap, AnOnlineRaceDayWhoseRacesNeedCarsThePlayerLacksIsNotEligible) {
    RequiredCars cars;
    ScopedScreenDataAccess carsInstalled{cars};
    Map raceDays(parent.get(), 2);
    raceDays.SetSelectedHub(0x101u);
    for (const bool hasDriftCar : {false, true}) {
        SCOPED_TRACE(hasDriftCar ? "every car" : "no drift car");
        requests.calls.clear();
        cars.needed[0] = cars.needed[1] = true;
        cars.has[0] = true;
        cars.has[1] = hasDriftCar;
        for (const int settings : {71, 72}) {
            raceDays.SetSubState(settings);
            raceDays.OnChildFinished(1);
            if (hasDriftCar) {
                EXPECT_EQ(FEOnlineHubMapStateManager::kSearching, raceDays.GetSubState()) << settings;
            } else {
                EXPECT_EQ(FEHubMapStates::kNotEligible, raceDays.GetSubState()) << settings;
                EXPECT_STREQ(FEHubMapStateManager::kNotEligiblePackage, raceDays.GetPackageName())
                    << settings;
            }
        }
        const std::vector<std::string> searches =
            hasDriftCar ? std::vector<std::string>{"hub 257", "hub 257"} : std::vector<std::string>{};
        EXPECT_EQ(requests.calls, searches);
    }
}

class CameraMoves final : public FECarSelectGarage {
public:
    void CameraMove(const char* name) override { moves.emplace_back(name); }
    std::vector<std::string> moves;
};

// Leaving the map with result 0 turns the garage camera back: to the career
// view from entry 0, to the race-day view from any other; a race leaves it.
TEST_F(OnlineHubMap, LeavingWithNoRaceMovesTheGarageCameraBack) {
    CameraMoves garage;
    FECarSelectGarageService::Scoped installed{garage};
    const struct {
        int entry, result;
        const char* move;
    } cases[] = {{0, 0, "FEICECAM_CAM2BCK"}, {1, 0, "FEICECAM_CAM8BCK"}, {2, 0, "FEICECAM_CAM8BCK"}, {1, 2, ""}};
    for (const auto& c : cases) {
        Map leaving(parent.get(), c.entry);
        garage.moves.clear();
        leaving.SetResult(c.result);
        leaving.OnExit();
        EXPECT_EQ(c.move[0] != '\0' ? std::vector<std::string>{c.move} : std::vector<std::string>{}, garage.moves)
            << "entry " << c.entry << " result " << c.result;
        EXPECT_FALSE(leaving.IsListening());
    }
}

} // namespace
