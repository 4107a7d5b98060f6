// The achievement tracker's statistics: target races, the full grid, the
// points record, and nothing of the service's while offline.
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/tests/StatsFixture.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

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

} // namespace
