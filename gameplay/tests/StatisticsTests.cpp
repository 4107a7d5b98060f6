// Statistics transactions, the local store and the race-statistics keeper's
// career totals.
#include "game/flow/GameMode.h"
#include "gameplay/GEvent.h"
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/GKelmorathRaceStats.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GStats.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/tests/StatsFixture.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineSkillLevel.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace RaceRig;

namespace {

// Keeps the callbacks in the order they came. The results are copied out because the tests compare
// them after the transaction has gone out of scope.
struct Recorder : GStatsListener {
    std::vector<std::string> heard;
    std::vector<std::pair<int, float>> retrieved;
    void OnUpdated(GStats::GStatsImpl*) override { heard.push_back("updated"); }
    void OnRetrieved(GStats::GStatsImpl* impl) override {
        heard.push_back("retrieved");
        retrieved = impl->results;
        // An id that is not among the results reads as 0 and is not an error.
        EXPECT_EQ(GStats::GStatsImpl::GetResult(impl, 12), 0.0f); // not asked for
    }
    void OnComplete(GStats::GStatsImpl*) override { heard.push_back("complete"); }
};

using StatsTest::LoggedIn;
class Statistics : public StatsTest::StatsFixture {};

// Shows what each operation does to a local counter that starts at 0, and which ids are passed
// over without effect.
TEST_F(Statistics, LocalCountersAndIgnoredIds) {
    GStats stats;
    stats.Record(200, 5.0f, GStats::kRaise);
    // Raise keeps the larger value, so 3 after 5 leaves 5.
    stats.Record(200, 3.0f, GStats::kRaise);
    EXPECT_EQ(GStats::GetLocal(200), 5.0f);
    // Lower keeps the smaller value: the counter starts at 0, so 4 does not replace it.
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
    // Id 39 belongs to the service and nobody is logged in, so the queue of updates stays empty.
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
}

TEST_F(Statistics, LocalRequestsCompleteInsideSubmitSortedById) {
    Recorder listener;
    // The store is indexed from the first local id, so kFirstLocal has to be subtracted from a
    // statistic's id.
    GStats::LocalStore().values[210 - GStats::kFirstLocal] = 7.0f;
    GStats::LocalStore().values[180 - GStats::kFirstLocal] = 2.0f;
    {
        GStats stats(&listener);
        // Asked for as 210 and then 180; the results arrive as 180 and then 210, in order of id
        // and not of request.
        stats.RequestStat(210);
        stats.RequestStat(180);
        stats.RequestStat(39); // offline: not requested
        stats.Submit();
    }
    // No "updated" is heard because this transaction only asked for values and changed none.
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"retrieved", "complete"}));
    EXPECT_EQ(listener.retrieved, (std::vector<std::pair<int, float>>{{180, 2.0f}, {210, 7.0f}}));
    // Nothing asked: complete at once.
    Recorder quiet;
    GStats empty(&quiet);
    empty.Submit();
    // With no requests "retrieved" is skipped too, and "complete" alone ends the transaction.
    EXPECT_EQ(quiet.heard, (std::vector<std::string>{"complete"}));
}

TEST_F(Statistics, ServiceUpdatesQueueWhileLoggedInAndTheFortiethSends) {
    LoggedIn online;
    OnlineGameService::Scoped installed(online);
    GStats stats;
    // The same id 39 times gives 39 entries: updates to one statistic are queued separately and
    // not merged.
    for (int i = 0; i < 39; ++i)
        stats.IncrementStat(50, 1.0f);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 39);
    // The fortieth entry sends the whole queue, which is why the count drops to 0 and does not
    // reach 40.
    stats.IncrementStat(50, 1.0f);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
    // The transaction whose updates already left completes its update part
    // in Submit.
    Recorder listener;
    GStats late(&listener);
    late.IncrementStat(50, 1.0f);
    // Stands in for a send that happened between the increment and Submit, leaving the transaction
    // with no queued update to wait for.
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
    // The version is the first four bytes of the saved data. It is copied out because a byte array
    // need not be aligned for an int32_t.
    std::memcpy(&version, saved, 4);
    EXPECT_EQ(version, 44);
    // Wipes the store so that 12.5 can only come back through Load.
    store.Reset();
    ASSERT_TRUE(store.Load(saved, sizeof saved));
    EXPECT_EQ(store.values[3], 12.5f);
    version = 43;
    std::memcpy(saved, &version, 4);
    // The saved bytes still hold 12.5, so 1.0 surviving below shows that a refused Load leaves the
    // store untouched.
    store.values[3] = 1.0f;
    EXPECT_FALSE(store.Load(saved, sizeof saved));
    EXPECT_FALSE(store.Load(saved, sizeof saved - 1));
    EXPECT_EQ(store.values[3], 1.0f);
}

// Career totals in a map. Indexing creates a missing entry as 0, so adding to or reading an unused
// total needs no setup.
struct Totals : CareerStatTotals {
    std::map<int, float> values;
    void AddStat(int index, float value) override { values[index] += value; }
    float GetStat(int index) override { return values[index]; }
};

class CareerStatistics : public RaceFixture {};

// Runs three won heats of 30 seconds each. Races and wins are counted once, at the last heat,
// while the time adds up over the heats to 3 x 30 = 90.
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
        // The overall result is a separate entry from the heats. It is written by hand, through
        // the returned pointer, just before the last heat is recorded.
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

// The online statistics fetches, recorded (the logged-in user is 7).
struct FetchRecorder : OnlineRankingRequests {
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 7;
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner* owners, int, const char* const*, int, int,
                               uint32_t, int* error) override {
        // Only the retriever and the first owner's id are noted. The fetch stays open until the
        // test calls OnAnswer on that retriever.
        asked.push_back({&r, owners[0].id});
        *error = 0;
        // The size after the push serves as the request number, so numbers start at 1 and differ
        // for as long as the list is not cleared.
        return uint32_t(asked.size());
    }
    std::vector<std::pair<RVarRetriever*, uint64_t>> asked;
};

// The keeper's telemetry and blueprint results, as the services above
// gameplay hear them.
struct HeardStats : RaceStatsServices {
    std::vector<std::string> logged;
    std::vector<std::pair<int, std::vector<float>>> blueprint; // mode, values
    bool won = false;
    void LogTelemetry(const char* category, const char* event, const char* text) override {
        logged.push_back(std::string(category) + "/" + event + "/" + text);
    }
    // Only car 5 has an active blueprint. The slot is filled in even when the answer is false, so
    // the return value has to be checked first.
    bool GetActiveBlueprint(int car, int& slot) override {
        slot = 2;
        return car == 5;
    }
    // The four values arrive as a reference to an array and are copied into the vector, so the
    // list does not depend on the keeper's storage.
    void SetBlueprintStats(int mode, int, int slot, bool w, bool, const float (&values)[4]) override {
        EXPECT_EQ(slot, 2);
        won = w;
        blueprint.push_back({mode, {values[0], values[1], values[2], values[3]}});
    }
};

TEST_F(CareerStatistics, DrivingOptionsAndDragResultsReachTheServices) {
    HeardStats heard;
    RaceStatsServicesService::Scoped installed(heard);
    // The front end's drag mode: the clutch option and its two assists.
    mWorld.values = {{3057, 3}, {5113, 1}, {5114, 0}, {5115, 1}, {5045, 1}, {5038, 0x2A}, {6002, 5}};
    GKelmorathRaceStats::LogDrivingOptions();
    // Event codes are padded to four characters, hence the space in "CLU " and "CAM ". The value
    // 0x2A is logged as hex digits without a prefix.
    EXPECT_EQ(heard.logged, (std::vector<std::string>{"OPTN/CLU /yes", "OPTN/TRAC/no", "OPTN/ELEC/yes",
                                                      "OPTN/BSLN/yes", "OPTN/ARWS/no", "OPTN/CAM /2A"}));
    heard.logged.clear();
    mWorld.values[3057] = 9; // no such mode
    GKelmorathRaceStats::LogDrivingOptions();
    // With an unknown mode the list opens with MANU in place of CLU, and the option is logged as
    // no.
    EXPECT_EQ(heard.logged.front(), "OPTN/MANU/no");
    EXPECT_EQ(heard.logged[1], "OPTN/TRAC/no");
    // No current hub: the start's way of play is not logged.
    heard.logged.clear();
    GKelmorathRaceStats::LogRaceStart();
    EXPECT_TRUE(heard.logged.empty());
    // This function gives DRAG for 6, while UseRace picks a drag race with 17; the two arguments
    // are numbered differently.
    EXPECT_STREQ(GKelmorathRaceStats::RaceEventCode(6), "DRAG");
    EXPECT_STREQ(GKelmorathRaceStats::RaceEventCode(9), "DFSL");
    EXPECT_STREQ(GKelmorathRaceStats::RaceEventCode(0), "GRIP");

    // A won drag heat goes to the active blueprint of car 5.
    UseRace(17);
    GRacerInfo& racer = AddRacer(1, true);
    // The first two values are passed on unchanged. Top speed goes from metres per second to miles
    // per hour, 50 x 2.23694 = 111.85, and the wheelie distance from metres to feet, 10 x 3.2808 =
    // 32.808.
    racer.time60Ft = 2.0f;
    racer.timeQuarterMile = 11.5f;
    racer.results.topSpeed = 50.0f;
    racer.results.wheelieDistance = 10.0f;
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->AddEntrant(racer.opponent));
    event->SetHeatCount(1);
    event->SetHeat(0);
    event->SetRacerHeatResult(racer.opponent, GHeatResult{1, 0, 0, 0, 0, 12.0f, 0x6});
    GKelmorathRaceStats keeper;
    keeper.RecordBlueprintStats(racer);
    ASSERT_EQ(heard.blueprint.size(), 1u);
    EXPECT_EQ(heard.blueprint[0].first, 3);
    EXPECT_TRUE(heard.won);
    EXPECT_FLOAT_EQ(heard.blueprint[0].second[0], 2.0f);
    EXPECT_FLOAT_EQ(heard.blueprint[0].second[1], 11.5f);
    EXPECT_NEAR(heard.blueprint[0].second[2], 111.85f, 0.01f);  // mph
    EXPECT_NEAR(heard.blueprint[0].second[3], 32.808f, 0.001f); // feet
    // Another car has no active blueprint here: nothing is recorded.
    mWorld.values[6002] = 4;
    keeper.RecordBlueprintStats(racer);
    EXPECT_EQ(heard.blueprint.size(), 1u);
    GEvent::Destroy();
}

// An online race's start and finish events carry the race's number, which
// every race start takes anew.
TEST_F(CareerStatistics, OnlineRacesLogTheirNumberAtStartAndFinish) {
    HeardStats heard;
    RaceStatsServicesService::Scoped services(heard);
    struct Online : OnlineGame {
        bool IsOnlineRaceActive() override { return true; }
    } online;
    OnlineGameService::Scoped installed(online);
    // 3036 is the setting that makes the race count as online for the log; the end of the test
    // sets it to 0.
    mWorld.values = {{3036, 1}, {3014, 17}};
    UseRace(17);
    mRace->StartRace();
    const uint32_t first = mRace->GetRaceNumber();
    mRace->StartRace();
    // The race is started twice, so the logged number has to be the later one and not the number
    // of the first start.
    ASSERT_EQ(mRace->GetRaceNumber(), first + 1);
    char number[16];
    // Hex digits without leading zeros, the same form as in the logged text.
    std::snprintf(number, sizeof number, "%X", unsigned(first + 1));
    // Drops whatever the starts above may have logged, leaving just the direct call to compare.
    heard.logged.clear();
    GKelmorathRaceStats::LogRaceStart();
    // No current hub: the way of play is not logged, the online start is.
    EXPECT_EQ(heard.logged, std::vector<std::string>{std::string("OSTT/DRAG/") + number});

    // The finish fetches the skill levels of the race's online humans
    // again: the player (user 7) and a remote player; the computer driver
    // and a human without an online identity are left out.
    struct Ids : OpponentWorld {
        int64_t OnlineUserIdOf(const char* name) override { return std::strcmp(name, "me") == 0 ? 7 : 8; }
    } ids;
    OpponentWorldService::Scoped idsInstalled(ids);
    // The mode flags matter while the opponents are constructed: the two made under the online
    // flag get an online identity, and the one made after the flag is cleared does not.
    SetGameModeFlags(kGameMode_Online);
    GLocalHumanOpponent me(0, 1, "me");
    GRemoteHumanOpponent you(1, 2, "you");
    SetGameModeFlags(0);
    GLocalHumanOpponent offline(2, 3, "offline");
    AddRacer(1).opponent = &me;
    AddRacer(2).opponent = &you;
    // No human opponent is assigned to this racer, so it stands for the computer driver.
    AddRacer(3);
    AddRacer(4).opponent = &offline;
    OnlineSkillRacer collected[GRaceStatus::kMaxRacers];
    // All four racers are collected. Which of them get a fetch is decided later, from the human
    // and onlineIdentity fields.
    ASSERT_EQ(GKelmorathRaceStats::CollectSkillRacers(collected, GRaceStatus::kMaxRacers), 4);
    EXPECT_TRUE(collected[1].human && collected[1].onlineIdentity);
    EXPECT_EQ(collected[1].ownerId, 8u);
    EXPECT_FALSE(collected[2].human);
    EXPECT_FALSE(collected[3].onlineIdentity);
    FetchRecorder ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled(ranking);
    heard.logged.clear();
    GKelmorathRaceStats keeper;
    keeper.RecordRacerFinish(mRace->Slot(0));
    // Two fetches, in racer order: user 7 and then user 8.
    ASSERT_EQ(ranking.asked.size(), 2u);
    EXPECT_EQ(ranking.asked[0].second, 7u);
    EXPECT_EQ(ranking.asked[1].second, 8u);
    ranking.asked[0].first->OnAnswer(-102, nullptr, 0); // a failed fetch ends the request
    ASSERT_FALSE(heard.logged.empty());
    EXPECT_EQ(heard.logged.front(), std::string("OFIN/DRAG/") + number);
    // Offline neither is logged.
    mWorld.values[3036] = 0;
    heard.logged.clear();
    GKelmorathRaceStats::LogRaceStart();
    EXPECT_TRUE(heard.logged.empty());
}

// The post-race achievement updates: a won event with a manual gearbox
// outside drag counts in 221 (the second manual setting also in 222); in an
// online game each online player behind the player has statistic 68
// fetched (above 0.5 it sets local 220), and every other online player the
// statistic of the race's mode (above 0.5 it sets the player's own).
TEST_F(CareerStatistics, PostRaceAchievementUpdatesCountManualWinsAndFetchOtherPlayers) {
    // The local store and the update list are shared by the whole program, so they are emptied
    // here and again at the end to keep other tests' counts apart.
    GStats::LocalStore().Reset();
    TheOnlineStatUpdateList().Clear();
    struct Gearbox : RaceWorld {
        int transmission = 0;
        int GetPlayerTransmission() override { return transmission; }
    } gearbox;
    {
        RaceWorldService::Scoped installed(gearbox);
        // One finished event: manual and second are the amounts it should add to 221 and 222, not
        // the totals.
        struct Case {
            bool won;
            int mode, transmission;
            float manual, second;
        };
        float manual = 0.0f, second = 0.0f;
        // The running totals for 221 are 1, 2, 2, 2, 2 and for 222 they are 1, 1, 1, 1, 1. The
        // third case is a drag win, the fourth a loss, and the fifth a win with transmission 0,
        // which is not a manual setting.
        for (const Case& c : {Case{true, 1, 2, 1, 1}, Case{true, 2, 1, 1, 0}, Case{true, 3, 1, 0, 0},
                              Case{false, 1, 2, 0, 0}, Case{true, 4, 0, 0, 0}}) {
            gearbox.transmission = c.transmission;
            // No racer is passed, so this loop tests the gearbox counters without sending a fetch.
            GameplayOnlineAchievements::PostRaceUpdates(c.won, nullptr, c.mode);
            manual += c.manual;
            second += c.second;
            EXPECT_EQ(GStats::GetLocal(221), manual) << c.mode << "/" << c.transmission;
            EXPECT_EQ(GStats::GetLocal(222), second) << c.mode << "/" << c.transmission;
        }
    }
    // The numbers do not follow the modes in order: 2 gives 72 and 3 gives 71. Mode 4 has no
    // statistic, shown by -1.
    EXPECT_EQ(GameplayOnlineAchievements::ModeStatistic(1), 70);
    EXPECT_EQ(GameplayOnlineAchievements::ModeStatistic(3), 71);
    EXPECT_EQ(GameplayOnlineAchievements::ModeStatistic(2), 72);
    EXPECT_EQ(GameplayOnlineAchievements::ModeStatistic(4), -1);

    struct Ids : OpponentWorld {
        int64_t OnlineUserIdOf(const char* name) override {
            return name[0] == 'm' ? 7 : name[0] == 'y' ? 8 : 9;
        }
    } ids;
    OpponentWorldService::Scoped idsInstalled(ids);
    // Set only while the opponents are constructed, which is when they take their online identity.
    SetGameModeFlags(kGameMode_Online);
    GLocalHumanOpponent me(0, 1, "me");
    GRemoteHumanOpponent you(1, 2, "you");
    GRemoteHumanOpponent other(2, 3, "other");
    SetGameModeFlags(0);
    GRacerInfo& mine = AddRacer(1);
    mine.opponent = &me;
    mine.place = 1;
    GRacerInfo& behind = AddRacer(2);
    behind.opponent = &you;
    behind.place = 2;
    // Marks the second racer as finished. The third has no finish reason and counts as still
    // racing, so statistic 68 is not fetched for it.
    behind.results.finishReason = 0x2;
    GRacerInfo& racing = AddRacer(3);
    racing.opponent = &other;
    racing.place = 3;
    // Both conditions are needed for the fetches: LoggedIn supplies the login and the override
    // adds the running online race.
    struct Online : StatsTest::LoggedIn {
        bool IsOnlineRaceActive() override { return true; }
    } online;
    OnlineGameService::Scoped onlineInstalled(online);
    FetchRecorder ranking;
    OnlineRankingRequestsService::Scoped rankingInstalled(ranking);
    GameplayOnlineAchievements::PostRaceUpdates(false, &mine, 1);
    ASSERT_EQ(ranking.asked.size(), 3u) << "68 and 70 of the player behind, 70 of the one still racing";
    EXPECT_EQ(ranking.asked[0].second, 8u);
    EXPECT_EQ(ranking.asked[1].second, 8u);
    EXPECT_EQ(ranking.asked[2].second, 9u);
    // Works on a copy, so a request made from within OnAnswer could not move the entries being
    // walked.
    const std::vector<std::pair<RVarRetriever*, uint64_t>> asked = ranking.asked;
    // In the order asked: 68 of user 8 is 1.0, above 0.5, and sets 220. Statistic 70 is 0.0 for
    // user 8 and 0.2 for user 9, both too low to set the player's own.
    const float values[3] = {1.0f, 0.0f, 0.2f};
    for (size_t i = 0; i < asked.size(); ++i) {
        // The key is read before OnAnswer is called, because an answered fetch is freed and its
        // retriever must not be used afterwards.
        const RVarAnswerEntry entry{asked[i].second, asked[i].first->GetKey(0), values[i], ""};
        asked[i].first->OnAnswer(0, &entry, 1);
    }
    EXPECT_EQ(GStats::GetLocal(220), 1.0f) << "the player behind holds statistic 68";
    EXPECT_EQ(GameplayOnlineAchievements::WaitingChecks(), 0) << "answered fetches are freed";

    // Fetches sent just before a logout are never answered: the next
    // event's updates free them, whether logged in or not.
    ranking.asked.clear();
    GameplayOnlineAchievements::PostRaceUpdates(false, &mine, 1);
    ASSERT_EQ(ranking.asked.size(), 3u);
    EXPECT_EQ(GameplayOnlineAchievements::WaitingChecks(), 3);
    {
        OnlineGame loggedOut;
        // Covers the logged-in service for this block only. The earlier one is back afterwards, as
        // the three new fetches below show.
        OnlineGameService::Scoped out(loggedOut);
        GameplayOnlineAchievements::PostRaceUpdates(false, &mine, 1);
        EXPECT_EQ(GameplayOnlineAchievements::WaitingChecks(), 0);
    }
    GameplayOnlineAchievements::PostRaceUpdates(false, &mine, 1);
    EXPECT_EQ(GameplayOnlineAchievements::WaitingChecks(), 3);
    // Without a racer there is nothing new to fetch, yet the fetches still waiting are freed.
    GameplayOnlineAchievements::PostRaceUpdates(false, nullptr, 1);
    EXPECT_EQ(GameplayOnlineAchievements::WaitingChecks(), 0) << "the round before ends";
    GStats::LocalStore().Reset();
    TheOnlineStatUpdateList().Clear();
}

} // namespace
