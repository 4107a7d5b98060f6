// The game's achievements: the award step against the table's thresholds
// and flags, the held list, the once-per-process owner request, the offline
// evaluation over the local statistics, and the jobs that end in one
// evaluation.
#include "online/play/screens/AchievementManager.h"

#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/Allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each input the manager would take from the game is a public field here, and each output is
// counted or recorded. A test sets the fields, calls a trigger and then compares what was
// recorded.
class TestManager final : public AchievementManager {
public:
    // The tests that start jobs pass true, and the evaluation a finished job asks for then shows
    // up in this object's counter.
    explicit TestManager(bool process = false) {
        if (process) BecomeProcessManager();
    }
    bool loggedIn = false;
    Zorv::AchievementManager* service = nullptr; // the connection's, while connected
    std::string raceDay; // empty: not in a custom race day
    int evaluations = 0, notices = 0;
    // While false, an evaluation is merely counted; when true, the base class also runs it, which
    // offline ends in a recorded award.
    bool realEvaluation = false;
    std::vector<std::vector<std::string>> ownerRequests;
    struct Awarded {
        bool online;
        std::vector<std::string> names;
    };
    std::vector<Awarded> awards;

protected:
    bool LoggedIn() override { return loggedIn; }
    Zorv::AchievementManager* Service() override { return service; }
    void SubmitEvaluation() override {
        ++evaluations;
        if (realEvaluation) AchievementManager::SubmitEvaluation();
    }
    // The names are copied into strings, so a test can compare them after the call, whatever
    // becomes of the caller's array.
    void Award(bool online, const char* const* names, int count) override {
        awards.push_back({online, std::vector<std::string>(names, names + count)});
    }
    void RequestOwnerAchievements(const char* const* names, int count) override {
        ownerRequests.emplace_back(names, names + count);
    }
    void ShowAwardNotice() override { ++notices; }
    // An empty id stands for not being in a custom race day, so the answer and the id cannot
    // disagree.
    bool VisitedRaceDayId(std::string& id) override {
        id = raceDay;
        return !raceDay.empty();
    }
    // Zero doubles as the no answer, so a test that wants a hub must set a non-zero key; the
    // creator below works the same way.
    bool VisitedBestBlueprintHub(uint32_t& key) override {
        key = bestHub;
        return bestHub != 0;
    }
    bool CurrentBlueprintCreator(uint32_t& id) override {
        id = creator;
        return creator != 0;
    }

public:
    uint32_t bestHub = 0; // 0: not in a hub of kind 2 with a current race
    uint32_t creator = 0; // 0: the hub car has no current blueprint
};

// A transaction's values, as the statistics store hands them over (by id).
struct Values {
    // Pairs compare by statistic id first, so after the sort the results are in id order however a
    // test lists them.
    explicit Values(std::vector<std::pair<int, float>> v) : impl(nullptr) {
        impl.results = std::move(v);
        std::sort(impl.results.begin(), impl.results.end());
    }
    GStats::GStatsImpl impl;
};

bool Has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One manager runs through all the steps and its held list carries over, so their order matters:
// the cases and the several-rows step need Drag_King still unheld, the later steps need it held.
TEST(Achievements, TheAwardStepFollowsThresholdsFlagsAndTheHeldList) {
    TestManager manager;
    struct Case {
        int statistic;
        float value;
        const char* name;
        bool awarded;
    };
    // The cut is bracketed from both sides: 9999.4 earns nothing and 9999.5 does, 4.49 earns
    // nothing and 4.5 does. An award therefore starts half a unit below a whole number.
    const Case cases[] = {
        {209, 9999.4f, "Coop_Victory", false}, {209, 9999.5f, "Coop_Victory", true}, // at the threshold
        {201, 1000.0f, "domination_110", false},                                     // never by the game
        {214, 0.5f, "community_race_day_3", true},                                   // flag bit 1 of 6
        {65, 4.5f, "Shared_Blueprint_1", true},    {65, 4.49f, "Shared_Blueprint_1", false},
    };
    for (const Case& c : cases) {
        // Without this, awards[0] below would still be the record of an earlier case.
        manager.awards.clear();
        Values values({{c.statistic, c.value}});
        manager.OnRetrieved(&values.impl);
        // A value that earns nothing leads to no Award call, so the empty check has to come before
        // awards[0] is read.
        const bool awarded = !manager.awards.empty() && Has(manager.awards[0].names, c.name);
        EXPECT_EQ(awarded, c.awarded) << c.name << " at " << c.value;
    }

    // Several rows at once in table order; offline while logged out, with no notice.
    manager.awards.clear();
    // Statistic 205 at 1 earns Drag_King, and 65 at 30 earns the other three names, both blueprint
    // steps among them. Drag_King lands between them, which shows that the names don't simply
    // follow the order of the results.
    Values several({{65, 30.0f}, {205, 1.0f}});
    manager.OnRetrieved(&several.impl);
    // ASSERT rather than EXPECT: it leaves the test at a wrong count, before awards[0] is read
    // from an empty vector.
    ASSERT_EQ(manager.awards.size(), 1u);
    EXPECT_FALSE(manager.awards[0].online);
    EXPECT_EQ(manager.awards[0].names,
              (std::vector<std::string>{"Shared_Blueprint_2", "Shared_Blueprint_1", "Drag_King", "Share_A_Blueprint"}));
    EXPECT_EQ(manager.notices, 0);

    // A confirmed grant is held and not awarded again; logged in, the award
    // is the user's and a notice shows.
    Zorv::AchievementObjectList<Zorv::Achievement> granted;
    granted.Append(Zorv::New<Zorv::Achievement>(nullptr, "default", "Drag_King", Zorv::Owner{}));
    manager.OnAchievementsGranted(&granted, 0, nullptr);
    manager.OnAchievementsGranted(&granted, -1, nullptr); // a failed grant holds nothing
    ASSERT_EQ(manager.HeldCount(), 1);
    EXPECT_STREQ(manager.Held(0), "Drag_King");
    manager.loggedIn = true;
    manager.awards.clear();
    // Both statistics qualify, but Drag_King is held by now, so Coop_Victory alone is left to
    // award.
    Values again({{205, 1.0f}, {209, 10000.0f}});
    manager.OnRetrieved(&again.impl);
    ASSERT_EQ(manager.awards.size(), 1u);
    EXPECT_TRUE(manager.awards[0].online);
    EXPECT_EQ(manager.awards[0].names, std::vector<std::string>{"Coop_Victory"});
    EXPECT_EQ(manager.notices, 1);

    // Nothing earned: nothing sent.
    manager.awards.clear();
    // The one name this value earns is already held. The manager then makes no Award call, rather
    // than one with an empty list.
    Values none({{205, 1.0f}});
    manager.OnRetrieved(&none.impl);
    EXPECT_TRUE(manager.awards.empty());
}

// Duplicates are tried both within one answer, three times the same name, and across two answers;
// the second half then offers more distinct names than the list can hold.
TEST(Achievements, TheHeldListHoldsANameOnceAndNeverPassesTheTableSize) {
    TestManager manager;
    Zorv::AchievementObjectList<Zorv::Achievement> again;
    for (int i = 0; i < 3; ++i)
        again.Append(Zorv::New<Zorv::Achievement>(nullptr, "default", "Drag_King", Zorv::Owner{}));
    manager.OnAchievementsGranted(&again, 0, nullptr);
    manager.OnAchievementsGranted(&again, 0, nullptr);
    EXPECT_EQ(manager.HeldCount(), 1) << "two evaluations granting one name";
    Zorv::AchievementObjectList<Zorv::Achievement> granted;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("Award_" + std::to_string(i));
    for (const std::string& name : names)
        granted.Append(Zorv::New<Zorv::Achievement>(nullptr, "default", name.c_str(), Zorv::Owner{}));
    manager.OnAchievementsGranted(&granted, 0, nullptr);
    // The suffix makes forty new names out of the first forty. With Drag_King, 81 distinct names
    // have been offered, and the held count must stop at the capacity.
    for (std::string& name : names)
        name += "_b";
    Zorv::AchievementObjectList<Zorv::Achievement> more;
    for (const std::string& name : names)
        more.Append(Zorv::New<Zorv::Achievement>(nullptr, "default", name.c_str(), Zorv::Owner{}));
    manager.OnAchievementsGranted(&more, 0, nullptr);
    EXPECT_EQ(manager.HeldCount(), AchievementManager::kHeldCapacity);
}

// The service layer's manager exists only while connected: the process's
// manager, made before any connection, listens to each connection's from
// its login to its logout.
TEST(Achievements, TheManagerHearsEachConnectionsServiceFromLoginToLogout) {
    TestManager manager; // made at start-up: no service yet
    // The grant goes through the service's Notify instead of calling the manager, so the held
    // count moves only if the manager is registered as a listener at that moment.
    auto grant = [](Zorv::AchievementManager& service, const char* name) {
        Zorv::AchievementObjectList<Zorv::Achievement> granted;
        granted.Append(Zorv::New<Zorv::Achievement>(nullptr, "default", name, Zorv::Owner{}));
        service.Notify([&](Zorv::AchievementManagerListener* l) { l->OnAchievementsGranted(&granted, 0, nullptr); });
    };
    const char* names[] = {"Drag_King", "Coop_Victory"};
    for (int connection = 0; connection < 2; ++connection) {
        // The service lives for one pass of the loop, as a connection's does. The manager has to
        // detach before the closing brace destroys it.
        Zorv::AchievementManager service;
        manager.service = &service;
        manager.AttachToService();
        manager.AttachToService(); // once per connection
        grant(service, names[connection]);
        // The count grows by one per pass, 1 and then 2, because names held from an earlier
        // connection survive the logout.
        EXPECT_EQ(manager.HeldCount(), connection + 1) << "connection " << connection;
        manager.DetachFromService();
        manager.service = nullptr;
    }
    // After a logout the manager no longer listens.
    Zorv::AchievementManager other;
    // The new service is reachable through Service(), but AttachToService is not called for it, so
    // its grant must leave the count at 2.
    manager.service = &other;
    grant(other, "Share_A_Blueprint");
    EXPECT_EQ(manager.HeldCount(), 2);
    manager.service = nullptr;
}

TEST(Achievements, TheOwnerListIsAskedForOnceAfterALoginAndOfflineAwardsComeFromLocalStatistics) {
    TestManager manager;
    // Logged out, the request still runs an evaluation and merely leaves out the owner request;
    // that is the first of the three evaluations counted below.
    manager.RequestAchievementStats();
    EXPECT_TRUE(manager.ownerRequests.empty()) << "logged out: no owner request";
    manager.loggedIn = true;
    manager.RequestAchievementStats();
    manager.RequestAchievementStats();
    ASSERT_EQ(manager.ownerRequests.size(), 1u);
    // The single request names as many achievements as the table has rows, and entry 42
    // spot-checks their order.
    EXPECT_EQ(manager.ownerRequests[0].size(), size_t(kAchievementCount));
    EXPECT_EQ(manager.ownerRequests[0][42], "Coop_Victory");
    EXPECT_EQ(manager.evaluations, 3);

    // Offline, the evaluation reads the local store at once.
    TestManager offline;
    offline.realEvaluation = true;
    // The local store is shared by the whole process, so its content is copied here and put back
    // once the evaluation has run.
    GStats::SavableStats saved = GStats::LocalStore();
    GStats::LocalStore().Reset();
    // The store's array starts at the first local statistic, so an id has to be reduced by
    // kFirstLocal to become an index.
    GStats::LocalStore().values[222 - GStats::kFirstLocal] = 5.0f; // Manual_Clutch
    GStats::LocalStore().values[201 - GStats::kFirstLocal] = 5.0f; // domination_110
    offline.RequestAchievementStats();
    // Restored ahead of the checks, because a failing ASSERT returns from the test at once and
    // would leave the changed values for the tests after it. This works since the offline award is
    // made before RequestAchievementStats returns.
    GStats::LocalStore() = saved;
    ASSERT_EQ(offline.awards.size(), 1u);
    EXPECT_FALSE(offline.awards[0].online);
    EXPECT_EQ(offline.awards[0].names, std::vector<std::string>{"Manual_Clutch"});
}

TEST(Achievements, TriggersDoNothingLoggedOutAndAFailedJobStillEndsInOneEvaluation) {
    // Clears away any process manager an earlier test left, so that Create really makes a new one
    // here.
    AchievementManager::DestroyForTests();
    AchievementManager* manager = AchievementManager::Create();
    ASSERT_EQ(AchievementManager::Get(), manager);
    EXPECT_EQ(AchievementManager::Create(), manager) << "one for the process";
    // Logged out every trigger is refused before a job exists.
    manager->RefreshSharedMaximums();
    manager->CountSharedDownload("car", AchievementManager::kBlueprintShare, 7);
    manager->CheckCommunityRaceDays();
    EXPECT_EQ(AchievementManager::LiveJobs(), 0);
    AchievementManager::DestroyForTests();
    EXPECT_EQ(AchievementManager::Get(), nullptr);
}

// The ranking service as the jobs reach it: retrievals wait for the test to
// answer them; updates are kept as text.
class FakeRanking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    // The id 500 and the name Racer are the player's identity throughout the tests below: own
    // shares and own rows in a ranking are told by one or the other.
    Zorv::User CurrentUser() override {
        Zorv::User user{};
        user.id = 500;
        std::strcpy(user.name, "Racer");
        return user;
    }
    // Only the address of the retriever is kept, so it must live until Answer or Fail reaches it.
    // The keys and the first owner are copied and don't depend on the caller's arrays.
    uint32_t GetStatsForOwners(RVarRetriever& r, const Zorv::Owner* owners, int ownerCount, const char* const* keys,
                               int keyCount, int period, uint32_t, int*) override {
        Pending p{&r, {}, ownerCount > 0 ? owners[0] : Zorv::Owner{}, period};
        for (int i = 0; i < keyCount; ++i)
            p.keys.push_back(keys[i]);
        pending.push_back(p);
        return uint32_t(pending.size());
    }
    // Each update becomes one line of text: owner id, slash, owner type, space, key, equals sign,
    // the value cut to a whole number, then the kind. The completion callback is never called, so
    // a job that waited for it would not end in these tests.
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t, OnlineStats::UpdateDone,
                         void*, int*) override {
        for (int s = 0; s < count; ++s)
            for (int u = 0; u < sets[s].count; ++u)
                updates.push_back(std::to_string(sets[s].owner.id) + "/" + std::to_string(sets[s].owner.ownerType) +
                                  " " + sets[s].updates[u].key + "=" + std::to_string(int(sets[s].updates[u].value)) +
                                  " kind " + std::to_string(sets[s].updates[u].kind));
        return 1;
    }
    // The ranker's address is kept for the test to answer by hand. Entries are not removed, so
    // back() is the latest request.
    uint32_t RankAroundOwner(RVarRanker& r, const Zorv::Owner&, const char* key, int period, int*) override {
        rankings.push_back({&r, key, period});
        return 200 + uint32_t(rankings.size());
    }
    struct Ranking {
        RVarRanker* ranker;
        std::string key;
        int period;
    };
    std::vector<Ranking> rankings;
    // A cancelled retrieval stays in the queue, and a test can still deliver its answer late.
    void Cancel(uint32_t) override {}
    // Answers the oldest retrieval with one value for each of its keys.
    void Answer(float value) {
        // The entry is copied and removed before the callback, because the answer may start
        // another retrieval, which would change the vector. The copy also owns the key strings
        // that the answer's entries point into.
        Pending p = pending.front();
        pending.erase(pending.begin());
        std::vector<RVarAnswerEntry> entries;
        for (const std::string& key : p.keys)
            entries.push_back({p.owner.id, key.c_str(), value, ""});
        p.retriever->OnAnswer(0, entries.data(), int(entries.size()));
    }
    void Fail() {
        Pending p = pending.front();
        pending.erase(pending.begin());
        // A failure is delivered as code -1 with no entries at all.
        p.retriever->OnAnswer(-1, nullptr, 0);
    }
    struct Pending {
        RVarRetriever* retriever;
        std::vector<std::string> keys;
        Zorv::Owner owner;
        int period;
    };
    std::vector<Pending> pending;
    std::vector<std::string> updates;
};

TEST(Achievements, TriggersStartedTogetherEndInOneEvaluationAndOwnDownloadsCountNothing) {
    FakeRanking ranking;
    // Installed after the fake is built, so it is destroyed first and the service never refers to
    // a dead fake.
    OnlineRankingRequestsService::Scoped installed{ranking};
    TestManager manager(true);
    manager.loggedIn = true;
    manager.RefreshSharedMaximums();
    manager.CountSharedDownload("Skyline", AchievementManager::kBlueprintShare, 77);
    manager.CheckCommunityRaceDays();
    // The queue keeps the order of the three triggers: maximums, download, community race days.
    // The index 1 below and the order of the answers rely on it.
    ASSERT_EQ(ranking.pending.size(), 3u);
    EXPECT_EQ(AchievementManager::LiveJobs(), 3);
    // The download's counter is the title's, keyed by the item's name.
    EXPECT_EQ(ranking.pending[1].owner.id, AchievementManager::kTitleOwner);
    EXPECT_EQ(ranking.pending[1].owner.ownerType, AchievementManager::kTitleOwnerType);
    ASSERT_EQ(ranking.pending[1].keys.size(), 1u);
    EXPECT_NE(ranking.pending[1].keys[0].find("_Skyline"), std::string::npos);
    EXPECT_EQ(ranking.pending[1].period, 1);

    ranking.Answer(3.0f); // the maximums
    ranking.Answer(4.0f); // the download count
    // Two of three jobs have ended, so one is still live; the evaluation waits until that number
    // reaches zero.
    EXPECT_EQ(manager.evaluations, 0) << "a job still runs";
    ranking.Fail(); // a failed job ends too, changing nothing
    EXPECT_EQ(manager.evaluations, 1);
    EXPECT_EQ(AchievementManager::LiveJobs(), 0);
    // The creator's shared maximum is the count plus one, and the title's
    // count of the item goes up by one.
    bool creator = false, counter = false;
    // rfind with position 0 tests for a prefix. The download count was answered with 4, so creator
    // 77 must get the value 5, while the title's counter gets the step 1 and not a total.
    for (const std::string& u : ranking.updates) {
        creator |= u.rfind("77/1 ", 0) == 0 && u.find("=5 kind 1") != std::string::npos;
        counter |= u.rfind("1862008/11 ", 0) == 0 && u.find("_Skyline=1 kind 3") != std::string::npos;
    }
    EXPECT_TRUE(creator);
    EXPECT_TRUE(counter);

    // One's own shared item: no job at all.
    manager.CountSharedDownload("Mine", AchievementManager::kRaceDayShare, 500);
    EXPECT_TRUE(ranking.pending.empty());
}

TEST(Achievements, JobsRunningAtALogoutNoLongerHoldBackTheNextEvaluation) {
    FakeRanking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    TestManager manager(true);
    manager.loggedIn = true;
    manager.RefreshSharedMaximums();
    manager.CheckCommunityRaceDays();
    ASSERT_EQ(AchievementManager::LiveJobs(), 2);
    // This resets the count but does not withdraw the two retrievals, which stay in the fake's
    // queue and can still be answered.
    AchievementManager::ForgetLiveJobs(); // a logout: their answers may never come
    EXPECT_EQ(AchievementManager::LiveJobs(), 0);
    manager.RefreshSharedMaximums(); // after the next login
    ASSERT_EQ(ranking.pending.size(), 3u);
    // Rotating by two turns old, old, new into new, old, old, so the job started after the logout
    // is answered first.
    std::rotate(ranking.pending.begin(), ranking.pending.begin() + 2, ranking.pending.end());
    ranking.Answer(1.0f);
    EXPECT_EQ(manager.evaluations, 1) << "the new job alone";
    // The late answers must neither ask for a further evaluation nor take the live count below
    // zero.
    ranking.Answer(1.0f); // a forgotten job answered late asks for nothing
    ranking.Fail();
    EXPECT_EQ(manager.evaluations, 1);
    EXPECT_EQ(AchievementManager::LiveJobs(), 0);
}

TEST(Achievements, LeadingARaceDayNeedsTheTopRowOfAtLeastThree) {
    FakeRanking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    TestManager manager(true);
    manager.loggedIn = true;
    manager.CheckRaceDayLeader();
    EXPECT_TRUE(ranking.rankings.empty()) << "not in a custom race day";

    GStats::SavableStats saved = GStats::LocalStore();
    GStats::LocalStore().Reset();
    manager.raceDay = "GUID42";
    manager.CheckRaceDayLeader();
    // One trigger asks for three boards of the same race day, one for each period, and they share
    // a single evaluation.
    ASSERT_EQ(ranking.rankings.size(), 3u);
    EXPECT_EQ(ranking.rankings[0].period, 2);
    EXPECT_EQ(ranking.rankings[1].period, 4);
    EXPECT_EQ(ranking.rankings[2].period, 16);
    EXPECT_NE(ranking.rankings[0].key.find("_GUID42"), std::string::npos);
    // Rows get a name and a rank starting at 1, but no owner id, so the player's row can be told
    // here only by the name Racer.
    auto rows = [](std::vector<const char*> names) {
        std::vector<RVarRankRow> out(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            std::strcpy(out[i].name, names[i]);
            out[i].rank = int(i) + 1;
        }
        return out;
    };
    // The player is at the top here, so the row count alone, two instead of three, keeps statistic
    // 210 at zero.
    const auto two = rows({"Racer", "B"});
    ranking.rankings[0].ranker->OnAnswer(0, two.data(), 2); // too few rows
    EXPECT_EQ(GStats::GetLocal(210), 0.0f);
    // Enough rows this time, but the player stands in the second one.
    const auto tied = rows({"Other", "Racer", "C"});
    ranking.rankings[1].ranker->OnAnswer(0, tied.data(), 3); // not in row 0
    EXPECT_EQ(GStats::GetLocal(210), 0.0f);
    // Two boards are answered and neither made the player leader; the evaluation still waits for
    // the third.
    EXPECT_EQ(manager.evaluations, 0);
    const auto lead = rows({"Racer", "B", "C"});
    // Three rows with the player on top: one such board is enough to set statistic 210 to 1.
    ranking.rankings[2].ranker->OnAnswer(0, lead.data(), 3);
    EXPECT_EQ(GStats::GetLocal(210), 1.0f);
    EXPECT_EQ(manager.evaluations, 1) << "one evaluation after the last of the three";
    GStats::LocalStore() = saved;
}

// The weekly hub board's top 100 marks the current blueprint's creator;
// a place below, no own row or no current blueprint marks nobody.
TEST(Achievements, ATopHundredHubPlaceMarksTheBlueprintsCreator) {
    FakeRanking ranking;
    OnlineRankingRequestsService::Scoped installed{ranking};
    TestManager manager(true);
    manager.loggedIn = true;
    manager.CheckBestBlueprint();
    EXPECT_TRUE(ranking.rankings.empty()) << "not in a hub of kind 2 with a race";

    // The key appears in the board's name in hexadecimal, so 0xAB is looked for as _AB below.
    manager.bestHub = 0xAB;
    manager.creator = 4242;
    const struct {
        int rank;
        uint64_t owner;
        bool marked;
    } cases[] = {{101, 500, false}, {5, 77, false}, {100, 500, true}};
    for (const auto& c : cases) {
        // Drops the updates of the case before, so a mark found below was made by this one.
        ranking.updates.clear();
        manager.CheckBestBlueprint();
        ASSERT_FALSE(ranking.rankings.empty());
        EXPECT_EQ(ranking.rankings.back().period, 4);
        EXPECT_NE(ranking.rankings.back().key.find("_AB"), std::string::npos);
        std::vector<RVarRankRow> rows(1);
        rows[0].rank = c.rank;
        rows[0].SetOwnerId(c.owner);
        ranking.rankings.back().ranker->OnAnswer(0, rows.data(), 1);
        bool marked = false;
        for (const std::string& u : ranking.updates)
            marked |= u.rfind("4242/1 ", 0) == 0 && u.find("=1 kind 1") != std::string::npos;
        EXPECT_EQ(marked, c.marked) << c.rank << " " << c.owner;
    }
    // The three cases each add one evaluation, marked or not; the first call, made outside a hub,
    // started no job and added none.
    EXPECT_EQ(manager.evaluations, 3) << "each job ends in an evaluation";
}

} // namespace
