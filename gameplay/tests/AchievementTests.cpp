// The achievement tracker's statistics: target races, the full grid, the
// points record, and nothing of the service's while offline.
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/StatsFixture.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/play/stats/RVarRetriever.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using StatsTest::LoggedIn;
class Achievements : public StatsTest::StatsFixture {};

TEST_F(Achievements, TargetRacesAreBeatenByAHigherBestScore) {
    EXPECT_TRUE(GKelmorathAchievments::IsBeaten(0.0f, 5)); // no target attribute
    EXPECT_FALSE(GKelmorathAchievments::IsBeaten(10.0f, 5));
    EXPECT_FALSE(GKelmorathAchievments::IsBeaten(0.0f, -1)); // no progress entry
}

TEST_F(Achievements, EightHumanOpponentsCountAFullGrid) {
    LoggedIn online;
    OnlineGameService::Scoped installed(online);
    GStats stats;
    GKelmorathAchievments::RecordFullGrid(stats, 7);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
    GKelmorathAchievments::RecordFullGrid(stats, 8);
    ASSERT_EQ(TheOnlineStatUpdateList().Count(), 1);
    EXPECT_EQ(TheOnlineStatUpdateList().Row(0).kind, GStats::kAdd);
}

TEST_F(Achievements, ThePointsRecordOnlyGrows) {
    GStats stats;
    GKelmorathAchievments::RecordPoints(stats, 8, 500.0f);
    GKelmorathAchievments::RecordPoints(stats, 8, 300.0f);
    EXPECT_EQ(GStats::GetLocal(209), 500.0f);
    GKelmorathAchievments::RecordPoints(stats, 7, 900.0f); // too few racers
    EXPECT_EQ(GStats::GetLocal(209), 500.0f);
}

TEST_F(Achievements, OfflineTheServiceStatisticsStayUntouched) {
    GStats stats;
    GKelmorathAchievments::RecordFullGrid(stats, 8);
    GKelmorathAchievments tracker;
    tracker.Check(false); // no event, no race: nothing to judge
    tracker.Check(true);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
}

// The tracker's event branch hands over to online play's achievement parts:
// the synchronisation only online with statistics recorded and not
// restricted, the post-race updates in any case, and after the transaction
// the achievement manager's fetch.
TEST_F(Achievements, TheEventBranchRunsOnlinePlaysAchievementParts) {
    struct Values : RaceWorld {
        std::map<int, int> values;
        int GetDataValue(int item) override { return values.count(item) != 0 ? values[item] : 0; }
    } world;
    RaceWorldService::Scoped worldInstalled(world);
    struct Heard : OnlineAchievements {
        std::vector<std::string> calls;
        void SyncOnlineAchievements() override { calls.push_back("sync"); }
        void PostRaceAchievementUpdates(bool, const GRacerInfo*, int) override { calls.push_back("post"); }
        bool RequestAchievementStats() override {
            calls.push_back("request");
            return true;
        }
    } heard;
    OnlineAchievementsService::Scoped installed(heard);
    GKelmorathAchievments tracker;
    struct Case {
        int online, record, restricted;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{1, 1, 0, {"sync", "post", "request"}}, Case{1, 1, 1, {"post", "request"}},
                          Case{0, 1, 0, {"post", "request"}}, Case{1, 0, 0, {"post", "request"}}}) {
        world.values = {{3036, c.online}, {3025, c.record}, {3027, c.restricted}};
        heard.calls.clear();
        tracker.Check(true); // no race parameters: the event branch
        EXPECT_EQ(heard.calls, c.calls) << c.online << c.record << c.restricted;
    }
}

// The community race days: the first of statistics 90 to 92 above 0.5 sets
// its local statistic (212 to 214); offline nothing is fetched.
TEST_F(Achievements, CommunityRaceDaysSetTheirLocalStatistic) {
    GameplayOnlineAchievements sync;
    sync.SyncOnlineAchievements(); // offline
    struct Ranking : OnlineRankingRequests {
        bool IsLoggedIn() override { return true; }
        uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner*, int, const char* const*, int, int,
                                   uint32_t, int* error) override {
            asked.push_back(&r);
            *error = 0;
            return uint32_t(asked.size());
        }
        std::vector<RVarRetriever*> asked;
    } ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled(ranking);
    EXPECT_TRUE(ranking.asked.empty());
    LoggedIn online;
    OnlineGameService::Scoped installed(online);
    sync.SyncOnlineAchievements();
    ASSERT_EQ(ranking.asked.size(), 1u);
    RVarRetriever* r = ranking.asked[0];
    const RVarAnswerEntry answer[3] = {
        {0, r->GetKey(0), 0.0f, ""}, {0, r->GetKey(1), 1.0f, ""}, {0, r->GetKey(2), 1.0f, ""}};
    r->OnAnswer(0, answer, 3);
    EXPECT_EQ(GStats::GetLocal(212), 0.0f);
    EXPECT_EQ(GStats::GetLocal(213), 1.0f);
    EXPECT_EQ(GStats::GetLocal(214), 0.0f) << "only the first";
}

} // namespace
