// Statistics transactions, the local store and the race-statistics keeper's
// career totals.
#include "gameplay/GEvent.h"
#include "gameplay/GKelmorathRaceStats.h"
#include "gameplay/GStats.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/tests/StatsFixture.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace RaceRig;

namespace {

struct Recorder : GStatsListener {
    std::vector<std::string> heard;
    std::vector<std::pair<int, float>> retrieved;
    void OnUpdated(GStats::GStatsImpl*) override { heard.push_back("updated"); }
    void OnRetrieved(GStats::GStatsImpl* impl) override {
        heard.push_back("retrieved");
        retrieved = impl->results;
        EXPECT_EQ(GStats::GStatsImpl::GetResult(impl, 12), 0.0f); // not asked for
    }
    void OnComplete(GStats::GStatsImpl*) override { heard.push_back("complete"); }
};

using StatsTest::LoggedIn;
class Statistics : public StatsTest::StatsFixture {};

TEST_F(Statistics, LocalCountersAndIgnoredIds) {
    GStats stats;
    stats.Record(200, 5.0f, GStats::kRaise);
    stats.Record(200, 3.0f, GStats::kRaise);
    EXPECT_EQ(GStats::GetLocal(200), 5.0f);
    stats.Record(201, 4.0f, GStats::kLower);
    EXPECT_EQ(GStats::GetLocal(201), 0.0f);
    stats.IncrementStat(222, 2.0f);
    stats.IncrementStat(222, 2.0f);
    EXPECT_EQ(GStats::GetLocal(222), 4.0f);
    stats.Record(179, 9.0f, 7); // an unknown operation leaves it
    EXPECT_EQ(GStats::GetLocal(179), 0.0f);
    // Derived ids, ids past the table and service ids offline do nothing.
    stats.StoreStat(170, 1.0f);
    stats.StoreStat(223, 1.0f);
    stats.StoreStat(-1, 1.0f);
    stats.StoreStat(39, 1.0f);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
}

TEST_F(Statistics, LocalRequestsCompleteInsideSubmitSortedById) {
    Recorder listener;
    GStats::LocalStore().values[210 - GStats::kFirstLocal] = 7.0f;
    GStats::LocalStore().values[180 - GStats::kFirstLocal] = 2.0f;
    {
        GStats stats(&listener);
        stats.RequestStat(210);
        stats.RequestStat(180);
        stats.RequestStat(39); // offline: not requested
        stats.Submit();
    }
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"retrieved", "complete"}));
    EXPECT_EQ(listener.retrieved, (std::vector<std::pair<int, float>>{{180, 2.0f}, {210, 7.0f}}));
    // Nothing asked: complete at once.
    Recorder quiet;
    GStats empty(&quiet);
    empty.Submit();
    EXPECT_EQ(quiet.heard, (std::vector<std::string>{"complete"}));
}

TEST_F(Statistics, ServiceUpdatesQueueWhileLoggedInAndTheFortiethSends) {
    LoggedIn online;
    OnlineGameService::Scoped installed(online);
    GStats stats;
    for (int i = 0; i < 39; ++i)
        stats.IncrementStat(50, 1.0f);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 39);
    stats.IncrementStat(50, 1.0f);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
    // The transaction whose updates already left completes its update part
    // in Submit.
    Recorder listener;
    GStats late(&listener);
    late.IncrementStat(50, 1.0f);
    TheOnlineStatUpdateList().Clear();
    late.Submit();
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"complete"}));
}

TEST_F(Statistics, TheLocalStoreRefusesAnotherVersion) {
    GStats::SavableStats& store = GStats::LocalStore();
    store.values[3] = 12.5f;
    uint8_t saved[GStats::SavableStats::kSavedSize];
    ASSERT_TRUE(store.Save(saved, sizeof saved));
    int32_t version = 0;
    std::memcpy(&version, saved, 4);
    EXPECT_EQ(version, 44);
    store.Reset();
    ASSERT_TRUE(store.Load(saved, sizeof saved));
    EXPECT_EQ(store.values[3], 12.5f);
    version = 43;
    std::memcpy(saved, &version, 4);
    store.values[3] = 1.0f;
    EXPECT_FALSE(store.Load(saved, sizeof saved));
    EXPECT_FALSE(store.Load(saved, sizeof saved - 1));
    EXPECT_EQ(store.values[3], 1.0f);
}

struct Totals : CareerStatTotals {
    std::map<int, float> values;
    void AddStat(int index, float value) override { values[index] += value; }
    float GetStat(int index) override { return values[index]; }
};

class CareerStatistics : public RaceFixture {};

TEST_F(CareerStatistics, DragEventsCountTheirLastHeatOnly) {
    Totals totals;
    CareerStatTotalsService::Scoped installed(totals);
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    GOpponent player(GOpponent::kLocal | GOpponent::kHuman, 7);
    ASSERT_TRUE(event->AddEntrant(&player));
    UseRace(17); // drag
    event->SetHeatCount(3);
    GKelmorathRaceStats keeper;
    GHeatResult won{1, 0, 0, 0, 0, 30.0f, 0x6};
    for (int heat = 0; heat < 3; ++heat) {
        event->SetHeat(heat);
        event->SetRacerHeatResult(&player, won);
        if (heat == 2) *event->GetRacerHeatResult(&player, GEvent::kOverall) = won;
        keeper.RecordCareerStats(&player);
        EXPECT_EQ(totals.values[GKelmorathRaceStats::kDragRaces], heat == 2 ? 1.0f : 0.0f) << heat;
    }
    EXPECT_EQ(totals.values[GKelmorathRaceStats::kRaces], 1.0f);
    EXPECT_EQ(totals.values[GKelmorathRaceStats::kDragWins], 1.0f);
    EXPECT_EQ(totals.values[GKelmorathRaceStats::kTimeRaced], 90.0f);
    // Without an opponent nothing is recorded.
    keeper.RecordCareerStats(nullptr);
    EXPECT_EQ(totals.values[GKelmorathRaceStats::kRaces], 1.0f);
    GEvent::Destroy();
}

} // namespace
