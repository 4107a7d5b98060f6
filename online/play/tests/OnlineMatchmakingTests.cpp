/*
 * Runs the matchmaking manager through whole searches with no service behind it: the tests
 * themselves make the callbacks that a play-now service and a statistics reader would make. A
 * search goes from a Start call through the statistics to the OnPlayNow callbacks and, when a game
 * is found, to OnGameJoined and the hub data. The fake link, retriever and listener write to one
 * log, so a test checks the order of calls across all three. The later tests check the hub table
 * built into the search options, and the writing and loading of the options text.
 */
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineMatchmakingSample.h"

#include "files/bFile.h"
#include "online/play/race/OnlineMessage.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using M = OnlineMatchmakingManager;

std::vector<std::string> gLog;

// Answers nothing by itself: after each StartPlayNow the test has to call OnPlayNowStarted and
// then the finishing callback, or the search stays where it is. The session types of all starts
// are kept, the threshold counts only of the latest.
class Link final : public OnlineMatchmakingLink {
public:
    void StartPlayNow(const Zorv::PlayNowOptions& o) override {
        gLog.push_back("start " + std::to_string(o.GetSessionType()));
        sessionTypes.push_back(o.GetSessionType());
        fitThresholds = o.GetPlayerFitThresholds().Count();
        countThresholds = o.GetPlayerCountThresholds().Count();
    }
    void CancelPlayNow() override { gLog.push_back("cancel"); }
    void JoinGame(int32_t lobby, int32_t game) override {
        gLog.push_back("join " + std::to_string(lobby) + " " + std::to_string(game));
    }
    std::vector<int32_t> sessionTypes;
    int fitThresholds = 0, countThresholds = 0;
};

class Retriever final : public OnlineStatsRetriever {
public:
    // Logs the first and last id only, which gives the "stats 51 164" seen in the tests, and needs
    // at least one id. The values come later, when the test calls the kept listener.
    void Start(const uint32_t* ids, int count, OnlineStatsListener& l) override {
        gLog.push_back("stats " + std::to_string(ids[0]) + " " + std::to_string(ids[count - 1]));
        gListener = &l;
    }
    void Cancel() override { gLog.push_back("stats cancelled"); }
    // Static because the manager gets its retriever from the factory and the test has no handle on
    // it. It is not cleared between tests, so use it only after the same test has started a
    // search.
    static inline OnlineStatsListener* gListener = nullptr;
};

std::unique_ptr<OnlineStatsRetriever> MakeRetriever() {
    return std::make_unique<Retriever>();
}

class Listener final : public OnlineMatchmakingEventListener {
public:
    void OnMatchmakingStatus(int s) override { gLog.push_back("status " + std::to_string(s)); }
    void OnCreatingGame() override { gLog.push_back("creating"); }
    void OnGameJoining() override { gLog.push_back("joining"); }
    void OnHubDataReceived(int32_t hub, int custom) override {
        gLog.push_back("hub " + std::to_string(hub) + " " + std::to_string(custom));
    }
    void OnMatchmakingCancelled() override { gLog.push_back("cancelled"); }
};

// Three hubs with the keys 100, 101 and 102, which return as the first labels of the hub table.
class Career final : public OnlineMatchmakingCareer {
public:
    int MatchHubCount() override { return 3; }
    uint32_t MatchHubKey(int i) override { return 100u + uint32_t(i); }
};

// Written once and kept for the whole run, so the pointer given to SetOptionsText stays valid
// through each test.
const std::string& Options() {
    static const std::string text = [] {
        std::string t;
        EXPECT_TRUE(WriteSampleMatchmakingOptions(t));
        return t;
    }();
    return text;
}

// The link is declared before the manager that is built on it, so it is made first and destroyed
// last.
class Matchmaking : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        OnlineMatchmakingCareerService::Install(&career);
        manager.SetOptionsText(Options().data(), Options().size());
        ASSERT_TRUE(manager.SetMatchmakingListener(&listener));
        EXPECT_FALSE(manager.SetMatchmakingListener(&other)) << "one listener at a time";
    }
    void TearDown() override {
        // The career is a member of the fixture, so the service must let go of it before the
        // fixture is destroyed.
        OnlineMatchmakingCareerService::Install(nullptr);
        ClearOnlineMessageQueue();
    }
    // Swapping leaves the log empty, so the next Take shows only what happened after this one.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(gLog);
        return out;
    }
    // Plays the retriever's success answer, with skill first and disc second. A search must have
    // been started before, because that is what sets the listener.
    void Stats(float skill, float disc) {
        const float v[] = {skill, disc};
        Retriever::gListener->OnStatsRetrieved(v, 2);
    }
    Link link;
    Listener listener, other;
    Career career;
    M manager{link, &MakeRetriever};
};

using Log = std::vector<std::string>;

TEST_F(Matchmaking, CancelWhileReadingStatisticsIsReportedAtOnce) {
    manager.StartQuickMatch(7);
    manager.StartQuickMatch(8); // a search runs: ignored
    EXPECT_EQ(manager.Request().hubId, 7);
    // No play-now search has been started yet, so there is no answer to wait for: the retriever is
    // stopped and the listener told within this call.
    manager.CancelQuickMatch();
    // A single "stats" entry also shows that the second StartQuickMatch did not read the
    // statistics again.
    EXPECT_EQ(Take(), (Log{"stats 51 164", "stats cancelled", "cancelled"}));
    EXPECT_EQ(manager.CurrentState(), M::kIdle);
}

TEST_F(Matchmaking, FailedStatisticsWaitThenContinueWithTheDefaults) {
    manager.StartQuickMatchFreestyle(0);
    // A failed read does not end the search. The listener gets status 10 and the manager waits
    // until the player continues.
    Retriever::gListener->OnStatsFailed(-102);
    EXPECT_EQ(manager.CurrentState(), M::kWaitingForInput);
    manager.ContinueSearchQuickMatchFreestyle();
    EXPECT_EQ(manager.CurrentState(), M::kFindExistingGame);
    Zorv::PlayNowOptions* o = manager.SearchOptions();
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->GetIntegerPreference("skill"), nullptr) << "skill comes from the options text";
    // With no statistics read, the request goes out with skill 1500 and disc 0.
    EXPECT_EQ(manager.Request().skill, 1500);
    EXPECT_EQ(manager.Request().disc, 0);
    EXPECT_EQ(Take(), (Log{"stats 51 164", "status 10", "start 0"}));
}

TEST_F(Matchmaking, AFreestyleMatchWithoutAGameWaitsForThePlayer) {
    manager.StartQuickMatchFreestyle(0);
    Stats(2200.0f, 30.0f);
    EXPECT_EQ(manager.Request().skill, 2200);
    manager.OnPlayNowStarted(0);
    // Result 1, no game found, makes a freestyle search report status 11 and wait, where a hub
    // quick match goes on to create a game.
    manager.OnPlayNowFinished(0, 1, nullptr);
    EXPECT_EQ(manager.CurrentState(), M::kWaitingForInput);
    // Continuing starts the search again with the statistics already read: the log has two "start
    // 0" entries but one "stats" entry.
    manager.ContinueSearchQuickMatchFreestyle();
    manager.OnPlayNowStarted(0);
    manager.OnPlayNowFinished(0, 2, nullptr);
    manager.CancelQuickMatch();
    EXPECT_EQ(manager.CurrentState(), M::kIdle);
    EXPECT_EQ(Take(), (Log{"stats 51 164", "start 0", "status 11", "start 0", "status 11"}))
        << "cancelling from the wait reports nothing";
}

// The longest path: search, creation, join, hub data. Each StartPlayNow needs its own
// OnPlayNowStarted, which is why that call comes twice.
TEST_F(Matchmaking, AHubQuickMatchCreatesAGameJoinsItAndSendsTheHub) {
    manager.StartQuickMatch(101);
    Stats(1800.0f, 2.0f);
    manager.OnPlayNowStarted(0);
    manager.OnPlayNowFinished(0, 1, nullptr); // nothing to join: create
    EXPECT_EQ(manager.CurrentState(), M::kMatchPlayersAndCreateGame);
    // The creating search is a second StartPlayNow with another session type, logged as "start 2"
    // after the first "start 0".
    EXPECT_EQ(link.sessionTypes.back(), Zorv::PlayNowSessionType::ResetServer);
    EXPECT_EQ(link.countThresholds, 8);
    EXPECT_EQ(link.fitThresholds, 8);
    Zorv::PlayNowOptions* o = manager.SearchOptions();
    EXPECT_EQ(o->GetPoolMaxPlayers(), 8u);
    EXPECT_EQ(o->GetPoolTimeoutSeconds(), 40u);
    // Index 7 is the last of the eight player fit thresholds.
    EXPECT_EQ(o->GetPlayerFitThresholds().At(7).value, 1000u);
    EXPECT_STREQ(o->GetGameProtocolVersion(), "3_5_0_0_prod_server+2501422c");
    EXPECT_EQ(o->GetFilter("game_type")->Values(), std::vector<std::string>{"1"});
    manager.OnPlayNowStarted(0);
    manager.OnPlayNowJoinGame(4, 9, nullptr, 0.5f);
    manager.OnGameJoined(0, 0);
    // Once in the game the manager queues the hub it was asked for, so that key 101 from
    // StartQuickMatch reaches the host in this message.
    IOnlineMessage* sent = TakeQueuedOnlineMessage();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->GetTypeId(), uint32_t(OLMSGType_FreestyleHubData));
    EXPECT_EQ(static_cast<OLMSG_FreestyleHubData*>(sent)->hubId, 101u);
    FreeOnlineMessage(sent);
    // The search ends only with this notice: it produces the "hub 101 0" entry and brings the
    // manager back to idle.
    manager.OnFreestyleHubDataApplied(101);
    EXPECT_EQ(Take(),
              (Log{"stats 51 164", "start 0", "creating", "start 2", "join 4 9", "joining", "hub 101 0"}));
    EXPECT_EQ(manager.CurrentState(), M::kIdle);
}

TEST_F(Matchmaking, ACustomHostNeverSearchesExistingGames) {
    manager.StartCustomRaceDayMultiplayerHub(0, 2, 3, 1, 4, 1);
    Stats(1500.0f, 0.0f);
    // The statistics are still read, but the state for finding a game is skipped, so the log holds
    // "start 2" and no "start 0". The pool is for one player, and the game_type filter is "0"
    // where the hub quick match has "1".
    EXPECT_EQ(manager.CurrentState(), M::kMatchPlayersAndCreateGame);
    Zorv::PlayNowOptions* o = manager.SearchOptions();
    EXPECT_EQ(o->GetPoolMaxPlayers(), 1u);
    EXPECT_EQ(o->GetFilter("game_type")->Values(), std::vector<std::string>{"0"});
    manager.OnPlayNowStarted(0);
    manager.OnPlayNowJoinGame(1, 2, nullptr, 0.0f);
    manager.OnGameJoined(0, 0);
    IOnlineMessage* sent = TakeQueuedOnlineMessage();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->GetTypeId(), uint32_t(OLMSGType_CustomHubData));
    EXPECT_EQ(static_cast<OLMSG_CustomHubData*>(sent)->customOption, 1) << "the value's lowest bit";
    FreeOnlineMessage(sent);
    // A custom hub is reported with the custom flag set, here "hub -1 1", against "hub 101 0" for
    // a freestyle hub.
    manager.OnCustomHubDataApplied(-1);
    EXPECT_EQ(Take(), (Log{"stats 51 164", "start 2", "join 1 2", "joining", "hub -1 1"}));
}

TEST_F(Matchmaking, StatusCodesOfTheSearchAndTheJoin) {
    struct Case {
        const char* what;
        // When this is not 0 the search ends at its start, and the error and result of the row are
        // not used.
        int32_t startError;
        bool create; // in the create state
        int32_t error, result, joinCode;
        // The same code means different things by stage: -102 gives status 2 while starting,
        // searching or creating, but status 5 while joining. An error goes before a result:
        // "create timed out" also has result 1, yet gives 2 and not the 3 of "no match creating".
        std::string last;
    } cases[] = {
        {"start timed out", -102, false, 0, 0, 0, "status 2"},
        {"start failed", -7, false, 0, 0, 0, "status 4"},
        {"search timed out", 0, false, -102, 0, 0, "status 2"},
        {"search ended", 0, false, 0, 3, 0, "status 1"},
        {"no match creating", 0, true, 0, 1, 0, "status 3"},
        {"no server creating", 0, true, 0, 2, 0, "status 8"},
        {"create timed out", 0, true, -102, 1, 0, "status 2"},
        {"join timed out", 0, false, 0, -1, -102, "status 5"},
        {"join failed", 0, false, 0, -1, -605, "status 6"},
    };
    // All rows share one manager, so each has to end in idle; a Start call during a running search
    // is ignored and would spoil the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.create)
            manager.StartCustomRaceDayMultiplayerHub(1, 0, 0, 0, 0, 0);
        else
            manager.StartQuickMatch(5);
        Stats(1.0f, 1.0f);
        manager.OnPlayNowStarted(c.startError);
        // The result -1 is the table's own mark for a game that was found: the join callbacks are
        // made in place of OnPlayNowFinished.
        if (c.result == -1) {
            manager.OnPlayNowJoinGame(1, 1, nullptr, 0.0f);
            manager.OnGameJoined(c.joinCode, 0);
        } else if (c.startError == 0) {
            manager.OnPlayNowFinished(c.error, c.result, nullptr);
        }
        EXPECT_EQ(Take().back(), c.last);
        EXPECT_EQ(manager.CurrentState(), M::kIdle);
    }
}

TEST_F(Matchmaking, ACancelDuringTheStartIsCarriedOutWhenItIsAnswered) {
    manager.StartQuickMatch(5);
    Stats(1.0f, 1.0f);
    // The start has not been answered, so the cancel is only remembered: the state stays the same
    // and the link is not called yet.
    manager.CancelQuickMatch();
    EXPECT_EQ(manager.CurrentState(), M::kFindExistingGame);
    // Now the remembered cancel goes to the link and the manager waits in kCancelling. The
    // listener hears "cancelled" only when OnPlayNowFinished follows.
    manager.OnPlayNowStarted(0);
    EXPECT_EQ(manager.CurrentState(), M::kCancelling);
    manager.OnPlayNowFinished(0, 0, nullptr);
    EXPECT_EQ(Take(), (Log{"stats 51 164", "start 0", "cancel", "cancelled"}));
    // The game's loss returns any state to Idle.
    manager.StartQuickMatch(5);
    manager.OnGameLost();
    EXPECT_EQ(manager.CurrentState(), M::kIdle);
}

TEST_F(Matchmaking, ThreeHubsMakeAFiveByFiveHubTable) {
    OnlineMatchmakingRequest request;
    const struct {
        OnlineMatchmakingVariant variant;
        float yes, no;
    } variants[] = {{OnlineMatchmakingVariant::MatchAndCreateNewGame, 1.0f, -1.0f},
                    {OnlineMatchmakingVariant::CreateNewCustomMatchGame, 0.0f, 0.0f}};
    for (const auto& v : variants) {
        OnlineMatchmakingOptions holder(v.variant, Options().data(), Options().size(), request);
        // The career's three keys come first, then "0" and "ABSTAIN", so index 3 is "0" and index
        // 4 is "ABSTAIN" in the fit table below.
        EXPECT_EQ(holder.HubLabels(), (std::vector<std::string>{"100", "101", "102", "0", "ABSTAIN"}));
        Zorv::PlayNowStringPreference* hub = holder.Options()->GetStringPreference("hub_key");
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(hub->Values(), std::vector<std::string>{"ABSTAIN"}) << "no hub asked";
        for (size_t i = 0; i < 5; ++i)
            for (size_t j = 0; j < 5; ++j) {
                // A hub fits itself, and ABSTAIN fits everything in both directions, but "0" does
                // not fit itself. So (0,0) and (3,4) fit, while (0,1) and (3,3) do not. For the
                // custom variant both values are 0, which makes the whole table flat.
                const bool fits = (i == j && i != 3) || i == 4 || j == 4;
                EXPECT_EQ(hub->Fit(i, j), fits ? v.yes : v.no) << i << "," << j;
            }
        EXPECT_EQ(holder.Options()->GetFilter("playnow_partition")->Values(), std::vector<std::string>{"0"});
    }
}

} // namespace

namespace {

TEST(MatchmakingOptionsFile, TheSampleDataFoldersTextIsTheWritersOwn) {
    std::string text;
    ASSERT_TRUE(WriteSampleMatchmakingOptions(text));
    EXPECT_EQ(text, kSampleMatchmakingOptionsText);
}

TEST(MatchmakingOptionsFile, TheSampleTextIsLoadedWholeAndValidates) {
    platform::fs::testing::TempFolder folder;
    bSetDataFolder(folder.Path().c_str());
    std::string text;
    ASSERT_TRUE(WriteSampleMatchmakingOptions(text));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back(); // no final newline: the last byte is part of the text
    folder.Write("ONLINE/PLAYNOWCONFIG.TXT", text);
    Link link;
    // Built after the file is written, because the text is loaded during construction;
    // SetOptionsText is not called here. The retriever factory can be null since no search is
    // started.
    OnlineMatchmakingManager manager(link, nullptr);
    EXPECT_EQ(manager.OptionsText(), text);
    // CreateFromString gives a new object to its caller, so it is put under a unique_ptr at once.
    std::unique_ptr<Zorv::PlayNowOptions> options(
        Zorv::PlayNowOptions::CreateFromString(manager.OptionsText().data(), manager.OptionsText().size()));
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->Validate());
    for (const char* filter : {"game_type", "matchmaking_state"})
        EXPECT_EQ(options->GetFilter(filter)->PossibleValues(), (std::vector<std::string>{"0", "1"}))
            << filter;
    for (const char* preference : {"skill", "player_disc"}) {
        ASSERT_NE(options->GetIntegerPreference(preference), nullptr) << preference;
        EXPECT_STREQ(options->GetIntegerPreference(preference)->GetMatchingGameAttrib(), preference);
    }
    // The data folder is a global setting and must not go on pointing into the temporary folder
    // after this test.
    bSetDataFolder(nullptr);
}

} // namespace
