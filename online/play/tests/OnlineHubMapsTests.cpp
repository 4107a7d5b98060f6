// The hub maps: the lobby's games folded into per-hub counts, traffic by the
// thresholds, the 30 s refresh of the race-day map, the leaders learnt by
// ranking a hub, the player's hub from the map's statistic, and the finder's
// refusals.
#include "online/play/OnlineHubMaps.h"

#include "online/play/OnlineStartup.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A null hub leaves the attribute out altogether, which is a different case from a hub of "0".
std::shared_ptr<Zorv::BrowserGame> Game(const char* hub, int players) {
    auto game = std::make_shared<Zorv::BrowserGame>();
    if (hub != nullptr) game->attributes["hub_key"] = hub;
    game->activePlayers = players;
    return game;
}

// Calls of the three kinds share one list, so their order can be checked too.
class Screen final : public OnlineHubMapListener {
public:
    void OnTrafficUpdated(int type) override { calls.push_back("traffic " + std::to_string(type)); }
    void OnLeaderChanged(int type, const char* name) override {
        calls.push_back("leader " + std::to_string(type) + " " + name);
    }
    void OnHubQuery(int type, int mode, uint32_t key) override {
        calls.push_back("query " + std::to_string(type) + " " + std::to_string(mode) + " " + std::to_string(key));
    }
    std::vector<std::string> calls;
};

// The ranking service: rankings and retrievals wait for the test.
class Ranking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User user{};
        user.id = 5;
        std::strcpy(user.name, "Racer");
        return user;
    }
    uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner*, int, const char* const* keys, int,
                               int, uint32_t, int*) override {
        // The retriever is kept unanswered, and the test later calls OnAnswer on it to choose the
        // moment and the result. Of the keys only the first is recorded. Ids count up from 1 here
        // and from 101 for rankings, which keeps the two kinds apart.
        retrievals.push_back(&r);
        retrievalKeys.push_back(keys[0]);
        return uint32_t(retrievals.size());
    }
    uint32_t RankAroundOwner(RVarRanker& r, const Zorv::Owner&, const char* key, int, int*) override {
        rankings.push_back(&r);
        rankKeys.push_back(key);
        return 100 + uint32_t(rankings.size());
    }
    // A cancelled request stays in the lists, so a test must not answer one whose owner is gone.
    void Cancel(uint32_t) override {}
    std::vector<RVarRetriever*> retrievals;
    std::vector<std::string> retrievalKeys;
    std::vector<RVarRanker*> rankings;
    std::vector<std::string> rankKeys;
};

TEST(HubMaps, GamesFoldIntoNodesAndTrafficFollowsTheThresholds) {
    OnlineHubMap map(1, "Racer");
    // Games of hub 7 apart give two nodes; games without a hub count nowhere.
    map.OnGamesListed({Game("7", 3), Game("7", 4), Game("9", 24), Game(nullptr, 50), Game("0", 9),
                       Game("7", 1), Game("11", 25), Game("12", 75), Game("13", 0)});
    // Only neighbours in the list are folded: 3 + 4 make the first node of hub 7, and its later
    // game with 1 player gets a node of its own after hub 9. Hubs 11, 12 and 13 bring the count to
    // six, with none for the missing hub or "0".
    ASSERT_EQ(map.Nodes().size(), 6u);
    EXPECT_EQ(map.Nodes()[0].hubKey, 7u);
    EXPECT_EQ(map.Nodes()[0].players, 7);
    EXPECT_EQ(map.Nodes()[2].hubKey, 7u);
    EXPECT_EQ(map.Nodes()[2].players, 1);
    struct Case {
        uint32_t hub;
        int traffic;
    };
    // Without a threshold object the levels step up at 25 and 75 players: 24 gives 1, 25 gives 2
    // and 75 gives 3. An empty hub and the unlisted hub 42 both give 0.
    const Case cases[] = {{9, 1}, {11, 2}, {12, 3}, {13, 0}, {7, 1}, {42, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(map.GetHubTraffic(c.hub, nullptr), c.traffic) << c.hub;
    OnlineHubTrafficThreshold* none = nullptr;
    EXPECT_EQ(map.GetHubTraffic(9, none), 1);
    // By index with no maps (logged out): nothing.
    EXPECT_EQ(GetHubTraffic(1, 9), 0);
    EXPECT_FALSE(FindHubLeader(0, 9, 2, nullptr, 0, nullptr));
    EXPECT_EQ(GetPlayerHubValue(1, "Racer"), 0u);
}

TEST(HubMaps, OnlyTheRaceDayMapIsDueAndThirtySecondsAfterItsLastAnswer) {
    OnlineHubMap career(0, ""), raceDay(1, "");
    Screen screen;
    career.AttachListener(&screen, 0);
    raceDay.AttachListener(&screen, 0);
    // The career map has a screen attached and a very late time, so only its type can be what
    // holds it back.
    EXPECT_FALSE(career.IsDue(1000000)) << "the career map is never asked for";
    EXPECT_TRUE(raceDay.IsDue(OnlineHubMap::kRefreshMs));
    raceDay.RefreshIfDue(OnlineHubMap::kRefreshMs); // no finder: nothing asked
    // A refresh that could not be asked for must not leave the map busy, as no answer would come
    // to end that.
    EXPECT_FALSE(raceDay.IsBusy());
    // A failure counts as an answer too, so the next request waits the full interval after it.
    raceDay.OnGamesFailed();
    const uint32_t last = raceDay.LastAnswer();
    // The limit is inclusive: one millisecond short is too early, the exact interval is due.
    EXPECT_FALSE(raceDay.IsDue(last + OnlineHubMap::kRefreshMs - 1));
    EXPECT_TRUE(raceDay.IsDue(last + OnlineHubMap::kRefreshMs));
    raceDay.DetachListener();
    EXPECT_FALSE(raceDay.IsDue(last + OnlineHubMap::kRefreshMs)) << "no screen";

    // The finder refuses without a browser.
    OnlineGameFinder finder(nullptr);
    EXPECT_FALSE(finder.RequestGames(&raceDay, 1, "hub_key"));
    EXPECT_FALSE(finder.IsBusy());
}

TEST(HubMaps, LeadersComeFromRankingAndThePlayersHubFromTheMapsStatistic) {
    Ranking ranking;
    // The service has to be installed before the map is made, because the map sends its first
    // request while being constructed.
    OnlineRankingRequestsService::Scoped installed{ranking};
    Screen screen;
    OnlineHubMap map(1, "Racer");
    ASSERT_EQ(ranking.retrievals.size(), 1u) << "the player's hub is asked for when made";
    map.AttachListener(&screen, 0);
    EXPECT_EQ(map.GetPlayerHubValue("racer"), 0u) << "still pending";
    // The owner id 5 matches CurrentUser. The hub key comes from the text field, not the float,
    // which could not hold 305419896 exactly.
    const RVarAnswerEntry entry{5, ranking.retrievalKeys[0].c_str(), 0.0f, "305419896"};
    ranking.retrievals[0]->OnAnswer(0, &entry, 1);
    // The map was made for "Racer", so asking as "racer" shows that case is ignored in the name.
    EXPECT_EQ(map.GetPlayerHubValue("racer"), 305419896u);
    EXPECT_EQ(map.GetPlayerHubValue("Other"), 0u);

    // The hub goes into the ranking key in hex, as "_1A", while the screen's record below shows
    // the same hub as 26.
    map.RankHub(0x1A, 2);
    ASSERT_EQ(ranking.rankings.size(), 1u);
    EXPECT_NE(ranking.rankKeys[0].find("_1A"), std::string::npos);
    RVarRankRow row{};
    std::strcpy(row.name, "Fast");
    row.rank = 1;
    row.value = 812.0f;
    ranking.rankings[0]->OnAnswer(0, &row, 1);
    char name[32] = {};
    float score = 0.0f;
    EXPECT_TRUE(map.FindHubLeader(0x1A, 2, name, sizeof name, &score));
    EXPECT_STREQ(name, "Fast");
    EXPECT_EQ(score, 812.0f);
    // Leaders are kept per hub and mode, so the answer for mode 2 says nothing about mode 0. The
    // null name and score show that a caller may ask without wanting either.
    EXPECT_FALSE(map.FindHubLeader(0x1A, 0, nullptr, 0, nullptr)) << "another mode";
    map.RankHub(0x1A, 2);
    EXPECT_EQ(ranking.rankings.size(), 1u) << "a known leader is not asked for again";
    // The leader call carries the player's own name, not "Fast", and comes before the query. One
    // query in the list also shows that the repeated RankHub reported nothing.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"leader 1 Racer", "query 1 2 26"}));
    map.DetachListener();
    EXPECT_FALSE(map.FindHubLeader(0x1A, 2, nullptr, 0, nullptr)) << "leaders go with the screen";
}

TEST(HubMaps, AFailedRetrievalClearsThePlayersHubAndTheLoginMakesTheSet) {
    Ranking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    OnlineObject& finder = OnlineGameFinderObject();
    OnlineObject& maps = OnlineHubMapsObject();
    // The finder is created before the maps and destroyed after them.
    finder.Create();
    maps.Create();
    ASSERT_NE(GetOnlineHubMap(0), nullptr);
    ASSERT_NE(GetOnlineHubMap(1), nullptr);
    ASSERT_NE(GetOnlineHubTrafficThreshold(), nullptr);
    ASSERT_NE(GetOnlineGameFinder(), nullptr);
    // Retrievals: the two maps' hubs, then the thresholds.
    ASSERT_EQ(ranking.retrievals.size(), 3u);
    // Index 1 is the race-day map's request. It fails with no entries at all, so the answer's
    // pointer must not be read.
    ranking.retrievals[1]->OnAnswer(-1, nullptr, 0);
    EXPECT_EQ(GetPlayerHubValue(1, ""), 0u);
    // A threshold of 0 keeps its default.
    OnlineHubTrafficThreshold* threshold = GetOnlineHubTrafficThreshold();
    RVarRetriever* r = ranking.retrievals[2];
    // The keys are taken from the retriever itself, so the two values reach the low and high
    // thresholds in its own order. The 10 replaces the low one; the 0 is passed over and the high
    // one stays at 75.
    const RVarAnswerEntry values[] = {{uint64_t(1862008), r->GetKey(0), 10.0f, ""},
                                      {uint64_t(1862008), r->GetKey(1), 0.0f, ""}};
    r->OnAnswer(0, values, 2);
    EXPECT_EQ(threshold->low, 10);
    EXPECT_EQ(threshold->high, 75);
    maps.Destroy();
    finder.Destroy();
    // Destroying the objects also clears the global lookups, so nothing can reach a freed map or
    // finder through them.
    EXPECT_EQ(GetOnlineHubMap(1), nullptr);
    EXPECT_EQ(GetOnlineGameFinder(), nullptr);
}

} // namespace
