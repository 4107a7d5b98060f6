// The achievement manager against a service in memory: the login loading,
// logout, award and removal batches, the objects' awards and revokes, and
// status changes.
#include "online/service/AchievementManager.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/TitleParameters.h"
#include "online/service/tests/support/OfflineAwardRow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Zorv;
using Keys = std::vector<std::pair<std::string, std::string>>;

// The service base is given a null pointer and nothing is overridden, so this object exists only
// to have something to hand out from the link below.
struct Requests final : AchievementService {
    Requests() : AchievementService(nullptr) {}
};

// Keeps every request with its callback until the test answers it.
class FakeLink final : public AchievementLink {
public:
    // One request as the link saw it. Its callback doubles as the pending mark: set means still
    // waiting, cleared means answered or cancelled.
    struct Sent {
        std::string txn;
        std::vector<std::string> names;
        TransactionCallback callback;
        void* userData;
        bool oneWay;
    };
    // A log as much as a queue: answered requests stay in it with their callback cleared. Indexes
    // and sizes therefore count from the start of the test, or from the last clear() a test makes.
    std::vector<Sent> sent;
    std::vector<std::string> telemetry;
    TransactionCallback statusChange;
    int32_t state = kPublicServiceOpen;
    IdleClient* idle = nullptr;

    // Copies out what the tests check, since the caller's packet need not outlive the call. Value
    // initialisation leaves the callback unset, userData null and oneWay false, and the senders
    // fill in what applies.
    static Sent Describe(const Packet& p) {
        Sent s{};
        char text[64] = {};
        p.GetString("TXN", text, sizeof text);
        s.txn = text;
        // The entry count is read from "names.[]" and falls back to 0, so a request without a name
        // list gives an empty vector. With a count of 2 the keys read are "names.0" and "names.1".
        for (int32_t i = 0, n = p.GetNumber("names.[]", 0); i < n; ++i) {
            const std::string tag = "names." + std::to_string(i);
            p.GetString(tag.c_str(), text, sizeof text);
            s.names.push_back(text);
        }
        return s;
    }
    // Reports success and never answers inside the call. The callback runs later, from Answer or
    // CancelForOwner, which lets a test look at the manager while a request is still out.
    int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) override {
        Sent s = Describe(packet);
        s.callback = callback;
        s.userData = userData;
        sent.push_back(s);
        return 0;
    }
    // The callback stays unset, so Answer and CancelForOwner both pass over a one-way request.
    int32_t SendOneWay(Packet& packet) override {
        Sent s = Describe(packet);
        s.oneWay = true;
        sent.push_back(s);
        return 0;
    }
    // Keeps the status change notice alone and drops other registrations. The name is compared by
    // content because the pointer may come from another literal.
    void RegisterNotice(const char* name, const TransactionCallback& callback) override {
        if (std::strcmp(name, "AchievementStatusChange") == 0) statusChange = callback;
    }
    // Answers each pending request of one owner with -104. The tests see this reach listeners as
    // -702 when an object is freed with its request still out.
    void CancelForOwner(const void* owner) override {
        // Goes by index and reads the size again on each round, because a callback may send a new
        // request and make the vector move its elements.
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].callback.owner != owner || !sent[i].callback.IsSet()) continue;
            // The entry is cleared before the copied callback runs, so a nested cancel or answer
            // finds it already done and cannot run it twice.
            TransactionCallback c = sent[i].callback;
            sent[i].callback = TransactionCallback{};
            Packet answer;
            answer.error = -104;
            c.Run(answer, sent[i].userData);
        }
    }
    AchievementService* Requests() override { return &requests_; }
    int32_t FrameworkState() override { return state; }
    // Answers that carry ownerId "100" thus belong to the current user and change the manager's
    // own counts, while the ids 5, 7, 8 and 200 used in the tests are other owners.
    Owner CurrentUser() override { return Owner{1, 100}; }
    // The parameter type takes only arrays of five characters, so an event code of any length
    // other than four letters plus the terminator does not compile.
    void LogTelemetry(const char (&event)[5]) override { telemetry.push_back(event); }
    void SetIdle(IdleClient* client, bool on) override { idle = on ? client : nullptr; }

    // The oldest unanswered request of that name answered with the keys
    // (or a transport error); false when there is none.
    bool Answer(const std::string& txn, const Keys& keys, int32_t error = 0) {
        for (Sent& s : sent) {
            if (s.txn != txn || !s.callback.IsSet()) continue;
            // The answer is built over this stack buffer, so it is good only while the callback
            // runs. All the keys of one answer have to fit in it.
            char buffer[8192];
            Packet answer(buffer, sizeof buffer);
            for (const auto& [k, v] : keys)
                answer.SetString(k.c_str(), v.c_str());
            answer.error = error;
            // Run may send the next request, which can reallocate sent and leave s dangling. The
            // callback is therefore copied and cleared first, and s is not touched once Run has
            // been entered.
            TransactionCallback c = s.callback;
            s.callback = TransactionCallback{};
            c.Run(answer, s.userData);
            return true;
        }
        return false;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const Sent& s : sent)
            out.push_back(s.txn);
        return out;
    }

private:
    // The struct keyword is needed: inside this class the plain name Requests finds the member
    // function, not the type.
    struct Requests requests_;
};

// Turns each notification into one line of text, so a single comparison covers which calls came,
// in what order and with what results. A call that should not come shows up as an extra line.
struct Recorder : AchievementManagerListener {
    std::vector<std::string> calls;
    // Pairs each object with the error at the same index, so errors must hold at least Count()
    // entries. A lone refused award gives " first_race:-712".
    static std::string List(AchievementObjectList<Achievement>* list, const int32_t* errors) {
        std::string s;
        for (int32_t i = 0; i < list->Count(); ++i)
            s += std::string(" ") + list->At(i)->GetName() + ":" + std::to_string(errors[i]);
        return s;
    }
    void OnAchievementAwarded(Achievement* a, int32_t r) override {
        calls.push_back(std::string("awarded ") + a->GetName() + " " + std::to_string(r));
    }
    void OnAchievementRevoked(Achievement* a, int32_t r) override {
        calls.push_back(std::string("revoked ") + a->GetName() + " " + std::to_string(r));
    }
    void OnAchievementsGranted(AchievementObjectList<Achievement>* l, int32_t r, const int32_t* e) override {
        calls.push_back("granted " + std::to_string(r) + List(l, e));
    }
    void OnAchievementsRemoved(AchievementObjectList<Achievement>* l, int32_t r, const int32_t* e) override {
        calls.push_back("removed " + std::to_string(r) + List(l, e));
    }
    void OnOwnerAchievementsReceived(int32_t r) override { calls.push_back("owners " + std::to_string(r)); }
    void OnLadderPromoted(AchievementLadder* l, int32_t r) override {
        calls.push_back(std::string("promoted ") + l->GetName() + " " + std::to_string(r));
    }
    void OnLadderDemoted(AchievementLadder* l, int32_t r) override {
        calls.push_back(std::string("demoted ") + l->GetName() + " " + std::to_string(r));
    }
    // The last number is how many histories the object holds at the moment of the call, which
    // shows that they are stored before the listener hears of them: "histories win_ten 0 3".
    void OnAchievementHistoriesReceived(Achievement* a, int32_t r) override {
        calls.push_back(std::string("histories ") + a->GetName() + " " + std::to_string(r) + " " +
                        std::to_string(a->GetHistories().Count()));
    }
    void OnLadderHistoriesReceived(AchievementLadder* l, int32_t r) override {
        calls.push_back(std::string("ladder histories ") + l->GetName() + " " + std::to_string(r) + " " +
                        std::to_string(l->GetHistories().Count()));
    }
    void OnGroupHistoriesReceived(AchievementGroup* g, int32_t r) override {
        calls.push_back(std::string("group histories ") + g->GetName() + " " + std::to_string(r));
    }
    void OnOwnerLaddersReceived(int32_t r) override { calls.push_back("ladders " + std::to_string(r)); }
    // Looks at the first ladder alone, so the list must not be empty.
    void OnLaddersPromoted(AchievementObjectList<AchievementLadder>* l, int32_t r) override {
        calls.push_back("ladders up " + std::to_string(r) + " " + l->At(0)->GetName() + ":" +
                        std::to_string(l->At(0)->GetTier()));
    }
};

constexpr auto Row = svctest::OfflineAwardRow;

class AchievementClient : public ::testing::Test {
protected:
    // The offline table is loaded before the link is set, so each test begins with two known
    // achievements, neither of them awarded, and no login under way.
    void SetUp() override {
        // The two rows differ in their last argument, 1 against -1. That difference decides
        // whether a first offline award through the object is silent or reported, as
        // ObjectAwardsAndRevokes shows.
        const OfflineAward rows[] = {Row("first_race", "default", 1), Row("top_speed", "default", -1)};
        ASSERT_EQ(0, manager.OnStart(rows, 2));
        manager.SetLink(&link);
        manager.AddListener(&rec);
    }
    void TearDown() override { manager.SetLink(nullptr); }

    // The service's group, definition and owner answers of a small title:
    // a plain group with one service-only achievement, and a ladder.
    void LoadAll() {
        // Each answer makes the manager send the next request, so the order of these three is
        // fixed: Answer returns false if the step before it did not lead on. A failed ASSERT
        // leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(
            link.Answer("GetAchievementGroupDefinitions", {{"achiGrpDefs.0.name", "default"},
                                                           {"achiGrpDefs.0.attribs.{display_name}", "Career"},
                                                           {"achiGrpDefs.1.name", "ladder"}}));
        // Only the two rank entries carry a pos, and it comes back as their tier: rank_1 with pos
        // 1 has tier 1. The offline achievements are not listed here, yet they stay in the default
        // group.
        ASSERT_TRUE(link.Answer("GetAchievementDefinitionsByGroup",
                                {{"achiDefs.0.name", "win_ten"},
                                 {"achiDefs.0.groupName", "default"},
                                 {"achiDefs.0.attribs.{display_name}", "Twenty letters long!"},
                                 {"achiDefs.1.name", "rank_0"},
                                 {"achiDefs.1.groupName", "ladder"},
                                 {"achiDefs.1.pos", "0"},
                                 {"achiDefs.2.name", "rank_1"},
                                 {"achiDefs.2.groupName", "ladder"},
                                 {"achiDefs.2.pos", "1"}}));
        // The owner id is the current user's, so the count of 2 goes into the manager's own record
        // of win_ten.
        ASSERT_TRUE(link.Answer("GetOwnerAchievementsByGroup", {{"achievements.0.ownerId", "100"},
                                                                {"achievements.0.name", "win_ten"},
                                                                {"achievements.0.count", "2"},
                                                                {"achievements.0.groupName", "default"}}));
    }

    // The link and the recorder are declared before the manager, so they are destroyed after it
    // and it never holds a pointer to a dead one.
    FakeLink link;
    Recorder rec;
    AchievementManager manager;
};

TEST_F(AchievementClient, LoginLoadsTheServiceDefinitionsAndLogoutKeepsTheOfflineOnes) {
    // An award made before the login is what causes the synchronisation request. Without it the
    // login starts straight at the group definitions, as the failed-load test shows.
    manager.AwardLocally(manager.Find("first_race"));
    manager.OnLoggedIn();
    ASSERT_EQ(1u, link.sent.size());
    EXPECT_EQ("SynchAchievements", link.sent[0].txn);
    EXPECT_EQ(std::vector<std::string>{"first_race"}, link.sent[0].names) << "only awarded offline ones";
    ASSERT_TRUE(link.Answer("SynchAchievements", {}));
    // The synchronisation sits at index 0, so these three requests take 1 to 3 and the owner
    // request, whose group names are checked below, is link.sent[3].
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    EXPECT_EQ(AchievementManager::kServiceReady, manager.State());
    // Plain groups first, then the tiered ones.
    EXPECT_EQ((std::vector<std::string>{"default", "ladder"}), link.sent[3].names);
    EXPECT_EQ(2, manager.Find("win_ten")->count);
    EXPECT_EQ(1, manager.Find("first_race")->count) << "kept from the offline award";
    EXPECT_EQ(1, manager.Find("rank_1")->tier);

    // The manager never changes this value itself, so the test moves it by hand. Attributes can be
    // read only while it says logged in.
    link.state = kPublicLoggedIn;
    EXPECT_EQ(nullptr, manager.FindAchievement("rank_0")) << "ladder tiers are no plain achievements";
    Achievement* a = manager.FindAchievement("win_ten");
    ASSERT_NE(nullptr, a);
    // Eight bytes leave room for seven characters and the terminator, so "Twenty letters long!" is
    // cut to "Twenty " with its trailing space, and the call still returns true.
    char out[8];
    EXPECT_TRUE(a->GetAttribute("display_name", out, sizeof out));
    EXPECT_STREQ("Twenty ", out);
    // The buffer still holds the text of the previous call, so the empty string checked next
    // proves that a failed lookup clears it.
    EXPECT_FALSE(a->GetAttribute("missing", out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-105, manager.RestoreOfflineAwards(nullptr, 0)) << "no restore over service definitions";

    link.state = kPublicServiceOpen;
    manager.OnLoggedOut();
    EXPECT_EQ(AchievementManager::kOfflineReady, manager.State());
    EXPECT_EQ(nullptr, manager.Find("win_ten"));
    EXPECT_EQ(nullptr, manager.Find("rank_0"));
    EXPECT_EQ(1, manager.GroupCount()) << "the emptied ladder group is gone";
    EXPECT_EQ(1, manager.Find("first_race")->count);
    EXPECT_EQ(0, manager.Find("top_speed")->count);
}

TEST_F(AchievementClient, AFailedLoadStepStopsTheLogin) {
    // error is what the transport reports and GetLastError keeps; mapped is what LoadError gives
    // for it. -102 passes through unchanged, while 20 and -104 both become -702.
    struct Case {
        const char* step;
        int32_t error;
        int32_t mapped;
    };
    for (const Case& c : {Case{"GetAchievementGroupDefinitions", -102, -102},
                          Case{"GetAchievementGroupDefinitions", 20, -702},
                          Case{"GetAchievementDefinitionsByGroup", -104, -702}}) {
        SCOPED_TRACE(c.step);
        // The rounds share one fixture, so the log is emptied to make sent[0] the first request of
        // this login.
        link.sent.clear();
        manager.OnLoggedIn();
        EXPECT_EQ("GetAchievementGroupDefinitions", link.sent[0].txn) << "no synchronisation without awards";
        // For a failure in a later step, the first request is answered with success to get there.
        // In the third case the empty group answer leads on to GetAchievementDefinitionsByGroup,
        // which then fails.
        if (std::string(c.step) != link.sent[0].txn) {
            ASSERT_TRUE(link.Answer(link.sent[0].txn, {}));
        }
        ASSERT_TRUE(link.Answer(c.step, {}, c.error));
        EXPECT_EQ(AchievementManager::kFailed, manager.State());
        EXPECT_EQ(c.mapped, manager.LoadError());
        EXPECT_EQ(c.error, manager.GetLastError());
        EXPECT_FALSE(link.sent.back().callback.IsSet()) << "nothing further is sent";
        // The logout ends the failed login, so the next round can start a new one on the same
        // manager.
        manager.OnLoggedOut();
    }
}

// The framework reads the state whenever its login check reaches the
// manager: a failed start must read as failed throughout, not turn into a
// finished loading by the time a slower component lets the check look.
TEST(AchievementClientStart, ABadOfflineTableFailsEveryLogin) {
    FakeLink link;
    AchievementManager manager;
    // The first row is the same as in the good table further down, so the empty name in the second
    // is enough to have the whole table refused.
    const OfflineAward rows[] = {Row("first_race", "default", 1), Row("", "default", 2)};
    ASSERT_EQ(kAchievementBadOfflineTable, manager.OnStart(rows, 2));
    manager.SetLink(&link);
    // The first round shows that the login fails at once; the second shows that the logout in
    // between did not wipe the failure.
    for (int login = 0; login < 2; ++login) {
        SCOPED_TRACE(login);
        manager.OnLoggedIn();
        EXPECT_TRUE(link.sent.empty()) << "no loading that could end in state 3";
        EXPECT_EQ(AchievementManager::kFailed, manager.LoginStatus());
        EXPECT_EQ(kAchievementBadOfflineTable, manager.LoginErrorCode());
        manager.OnLoggedOut();
        EXPECT_EQ(AchievementManager::kFailed, manager.State()) << "a logout does not clear it";
    }
    // A good table starts afresh.
    const OfflineAward good[] = {Row("first_race", "default", 1)};
    // OnStart is called again on the same manager, and its success replaces the stored failure, so
    // the next login sends its first request.
    ASSERT_EQ(0, manager.OnStart(good, 1));
    manager.OnLoggedIn();
    ASSERT_EQ(1u, link.sent.size());
    EXPECT_EQ("GetAchievementGroupDefinitions", link.sent[0].txn);
    manager.SetLink(nullptr);
}

TEST_F(AchievementClient, GroupsHoldThePlainGroupsOnly) {
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    AchievementObjectList<AchievementGroup>* groups = manager.GetGroups();
    ASSERT_EQ(1, groups->Count()) << "the ladder is no plain group";
    EXPECT_EQ(nullptr, manager.FindGroup("ladder"));
    EXPECT_EQ(nullptr, manager.FindGroup(""));
    EXPECT_EQ(nullptr, manager.FindGroup(nullptr));
    AchievementGroup* g = manager.FindGroup("default");
    ASSERT_NE(nullptr, g);
    // Two achievements come from the offline table and win_ten from the service, merged under the
    // one group name.
    EXPECT_EQ(3, g->GetAchievementCount());
    // A group object can be built for a name the manager does not know. It then counts 0
    // achievements and reports no error.
    AchievementGroup missing(&manager, "nowhere");
    EXPECT_EQ(0, missing.GetAchievementCount());

    char out[16];
    EXPECT_FALSE(g->GetAttribute("display_name", out, sizeof out)) << "not logged in";
    link.state = kPublicLoggedIn;
    EXPECT_TRUE(g->GetAttribute("display_name", out, sizeof out));
    EXPECT_STREQ("Career", out);

    // The entries come in the order they were defined, offline rows first. The default sort would
    // have put win_ten at the front, as the only awarded one.
    AchievementObjectList<Achievement>* list = g->GetAchievements();
    std::vector<std::string> names;
    for (int32_t i = 0; i < list->Count(); ++i)
        names.push_back(list->At(i)->GetName() + std::string(":") + std::to_string(list->At(i)->GetCount()));
    EXPECT_EQ((std::vector<std::string>{"first_race:0", "top_speed:0", "win_ten:2"}), names);
    EXPECT_EQ(100u, list->At(0)->GetOwner().id) << "the current user's";

    link.sent.clear();
    EXPECT_EQ(0, g->Evaluate());
    ASSERT_EQ(1u, link.sent.size());
    EXPECT_EQ("EvalAchievementsByGroup", link.sent[0].txn);
    EXPECT_TRUE(link.sent[0].oneWay);

    manager.OnLoggedOut();
    EXPECT_EQ(1, manager.GetGroups()->Count()) << "the offline group remains";
}

TEST_F(AchievementClient, HistoryRequests) {
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    // Three entries with their dates out of order: March and January for win_ten, February for
    // first_race. The mixed names show who filters by name, and the dates give the sort something
    // to do.
    const Keys two = {{"histories.0.name", "win_ten"},
                      {"histories.0.date", "MAR-04-2026 10:00:00"},
                      {"histories.0.typeId", "1"},
                      {"histories.1.name", "win_ten"},
                      {"histories.1.date", "JAN-02-2026 10:00:00"},
                      {"histories.2.name", "first_race"},
                      {"histories.2.date", "FEB-02-2026 10:00:00"}};

    // Not logged in: an achievement hears -707 on the next idle pass, a
    // group at once; a ladder sends all the same.
    Achievement* a = manager.FindAchievement("win_ten");
    ASSERT_NE(nullptr, a);
    link.sent.clear();
    a->RequestHistories(nullptr);
    EXPECT_TRUE(rec.calls.empty());
    manager.Idle(0);
    EXPECT_EQ("histories win_ten -707 0", rec.calls.back());
    // Built by hand with tier -1, so it is the test's own object and not one of the manager's. It
    // still gets its answer, and it takes all three entries whatever achievement they name.
    AchievementLadder offline(&manager, "ladder", Owner{1, 100}, -1);
    offline.RequestHistories(nullptr);
    ASSERT_EQ(1u, link.sent.size());
    EXPECT_EQ("GetAchievementHistoriesByGroup", link.sent[0].txn);
    ASSERT_TRUE(link.Answer("GetAchievementHistoriesByGroup", two));
    EXPECT_EQ("ladder histories ladder 0 3", rec.calls.back());

    link.state = kPublicLoggedIn;
    AchievementGroup* g = manager.FindGroup("default");
    ASSERT_NE(nullptr, g);
    g->RequestHistories(nullptr);
    ASSERT_TRUE(link.Answer("GetAchievementHistoriesByGroup", two));
    EXPECT_EQ("group histories default 0", rec.calls.back());
    AchievementObjectList<Achievement>* list = g->GetAchievements();
    ASSERT_EQ(3, list->Count());
    // Rebuilt by the call above: the histories went to the list the answer built.
    g->RequestHistories(nullptr);
    // The group shares the entries out by name: one goes to first_race, two to win_ten and none to
    // top_speed.
    ASSERT_TRUE(link.Answer("GetAchievementHistoriesByGroup", two));
    EXPECT_EQ(1, list->Find("first_race")->GetHistories().Count());
    EXPECT_EQ(2, list->Find("win_ten")->GetHistories().Count());
    EXPECT_EQ(0, list->Find("top_speed")->GetHistories().Count());
    g->ClearHistories();
    EXPECT_EQ(0, list->Find("win_ten")->GetHistories().Count());

    // An achievement's own: the answered entries, sorted by date by
    // default, carried by copies; an error answer is mapped.
    a->RequestHistories(nullptr);
    // The achievement keeps all three entries of its own answer, even the one that names
    // first_race, so the answer is not filtered by name here.
    ASSERT_TRUE(link.Answer("GetAchievementHistories", two));
    EXPECT_EQ("histories win_ten 0 3", rec.calls.back());
    EXPECT_EQ(1, a->GetHistories().At(0)->typeId);
    // Before this the order is that of the answer, with the March entry and its typeId 1 in front.
    // Afterwards it is January, February, March, which puts first_race at index 1.
    a->GetHistories().Sort();
    EXPECT_EQ(1, a->GetHistories().At(0)->date.month);
    EXPECT_STREQ("first_race", a->GetHistories().At(1)->name);
    // The copy belongs to the caller, so the test has to free it with Delete.
    Achievement* copy = a->Copy();
    EXPECT_EQ(3, copy->GetHistories().Count());
    Delete(copy);
    a->RequestHistories(nullptr);
    EXPECT_EQ(0, a->GetHistories().Count()) << "emptied first";
    ASSERT_TRUE(link.Answer("GetAchievementHistories", {}, 20));
    EXPECT_EQ("histories win_ten -702 0", rec.calls.back());

    // A group freed with its request out hears -702 while it goes.
    auto* gone = New<AchievementGroup>(&manager, "default");
    gone->RequestHistories(nullptr);
    Delete(gone);
    EXPECT_EQ("group histories default -702", rec.calls.back());
    EXPECT_FALSE(link.Answer("GetAchievementHistoriesByGroup", two));
}

TEST_F(AchievementClient, OwnerLadders) {
    const Owner owners[] = {{1, 7}, {1, 8}};
    const char* groups[] = {"ladder"};
    // Refused before the login, and heard at once without an idle pass.
    manager.RequestOwnerLadders(owners, 2, groups, 1);
    EXPECT_EQ("ladders -707", rec.calls.back());
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    link.state = kPublicLoggedIn;

    manager.RequestOwnerLadders(owners, 2, groups, 1);
    // Owner 7 lists rank_1 before rank_0, so taking the last entry would give tier 0 where the
    // highest, 1, is wanted. Owner 8 has rank_0 and a rank_9 that no definition knows, which
    // leaves tier 0.
    ASSERT_TRUE(link.Answer("GetOwnerAchievementsByGroup", {{"achievements.0.ownerId", "7"},
                                                            {"achievements.0.name", "rank_1"},
                                                            {"achievements.0.groupName", "ladder"},
                                                            {"achievements.1.ownerId", "7"},
                                                            {"achievements.1.name", "rank_0"},
                                                            {"achievements.1.groupName", "ladder"},
                                                            {"achievements.2.ownerId", "8"},
                                                            {"achievements.2.name", "rank_0"},
                                                            {"achievements.2.groupName", "ladder"},
                                                            {"achievements.3.ownerId", "8"},
                                                            {"achievements.3.name", "rank_9"},
                                                            {"achievements.3.groupName", "ladder"}}));
    EXPECT_EQ("ladders 0", rec.calls.back());
    AchievementObjectList<AchievementLadder>& ladders = manager.GetOwnerLadders();
    ASSERT_EQ(2, ladders.Count()) << "one per owner; an unknown tier is left out";
    EXPECT_EQ(7u, ladders.At(0)->GetOwner().id);
    EXPECT_EQ(1, ladders.At(0)->GetTier()) << "a lower tier does not lower it";
    EXPECT_EQ(8u, ladders.At(1)->GetOwner().id);
    EXPECT_EQ(0, ladders.At(1)->GetTier());

    manager.RequestOwnerLadders(owners, 2, groups, 1);
    EXPECT_EQ(0, manager.GetOwnerLadders().Count()) << "emptied first";
    ASSERT_TRUE(link.Answer("GetOwnerAchievementsByGroup", {}, 19042));
    EXPECT_EQ("ladders -709", rec.calls.back());
}

TEST(AchievementLists, DefaultAndGivenOrders) {
    FakeLink link;
    link.state = kPublicLoggedIn;
    AchievementManager manager;
    manager.SetLink(&link);
    const Owner other{1, 5}; // another owner's objects keep their own counts and dates
    AchievementObjectList<Achievement> list;
    // Hides the outer Row helper within this test.
    struct Row {
        const char* name;
        int32_t count;
        int32_t month;
    };
    // Only early (count 2, March) and Late (count 1, September) are awarded. The other three share
    // count 0 and the same month, so the name alone decides their order.
    for (const Row& r :
         {Row{"beta", 0, 1}, Row{"Late", 1, 9}, Row{"alpha", 0, 1}, Row{"early", 2, 3}, Row{"Gamma", 0, 1}}) {
        auto* a = New<Achievement>(&manager, "g", r.name, other);
        a->SetCount(r.count);
        ZorvDateTime date;
        date.SetDateTime(r.month, 1, 2026, 0, 0, 0);
        a->SetDate(date);
        list.Append(a);
    }
    auto names = [&] {
        std::string out;
        for (int32_t i = 0; i < list.Count(); ++i)
            out += std::string(list.At(i)->GetName()) + " ";
        return out;
    };
    list.Sort();
    EXPECT_EQ("early Late alpha beta Gamma ", names()) << "awarded by date, then by name in any case";
    // strcmp puts capitals before small letters, so Gamma and Late lead here, where the default
    // order ignored case. The comparison also replaces the rule that awarded ones come first.
    list.Sort([](Achievement* a, Achievement* b) { return std::strcmp(a->GetName(), b->GetName()) < 0; });
    EXPECT_EQ("Gamma Late alpha beta early ", names());

    AchievementObjectList<AchievementLadder> ladders;
    for (const char* name : {"b", "C", "a"})
        ladders.Append(New<AchievementLadder>(&manager, name, other, -1));
    ladders.Sort();
    EXPECT_STREQ("a", ladders.At(0)->GetName());
    EXPECT_STREQ("C", ladders.At(2)->GetName());
    // The objects were built on the manager, so both lists are emptied while it still has its
    // link.
    list.Clear();
    ladders.Clear();
    manager.SetLink(nullptr);
}

TEST_F(AchievementClient, AwardBatchesOfflineAndThroughTheService) {
    // Offline: an unknown name is left out; a second award of an offline
    // one is -712 in the map.
    const char* names[] = {"first_race", "nobody_has_this"};
    manager.Award(Owner{1, 100}, names, 2);
    // The count of 1 cuts the array to first_race, which the line above has just awarded. The
    // batch result stays 0 and the refusal shows only in that name's own error.
    manager.Award(Owner{1, 100}, names, 1);
    EXPECT_EQ((std::vector<std::string>{"granted 0 first_race:0", "granted 0 first_race:-712"}), rec.calls);
    EXPECT_TRUE(link.sent.empty());

    manager.OnLoggedIn();
    ASSERT_TRUE(link.Answer("SynchAchievements", {}));
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    link.state = kPublicLoggedIn;
    rec.calls.clear();
    // One of each kind: win_ten is known only to the service, top_speed is offline and not yet
    // held, first_race is offline and already held.
    const char* online[] = {"win_ten", "top_speed", "first_race"};
    manager.Award(Owner{1, 100}, online, 3);
    EXPECT_EQ(1, manager.Find("top_speed")->count) << "an offline one is set at once";
    EXPECT_TRUE(rec.calls.empty());
    // The listener hears of the whole batch once, in the order asked for. The exception's 19023 is
    // passed on unmapped as first_race's error, while the batch result is 0.
    ASSERT_TRUE(link.Answer("SetAchievements", {{"exceptions.0.name", "first_race"},
                                                {"exceptions.0.errorCode", "19023"},
                                                {"achievements.0.ownerId", "100"},
                                                {"achievements.0.name", "win_ten"},
                                                {"achievements.0.count", "3"}}));
    EXPECT_EQ((std::vector<std::string>{"granted 0 win_ten:0 top_speed:0 first_race:19023"}), rec.calls);
    EXPECT_EQ(3, manager.Find("win_ten")->count);

    // A failed answer: 19020 is -710.
    rec.calls.clear();
    // When the whole answer fails, the error is in the batch result and the single entry keeps 0.
    manager.Award(Owner{1, 100}, online, 1);
    ASSERT_TRUE(link.Answer("SetAchievements", {}, 19020));
    EXPECT_EQ((std::vector<std::string>{"granted -710 win_ten:0"}), rec.calls);

    rec.calls.clear();
    link.state = kPublicServiceOpen;
    manager.Remove(Owner{1, 100}, online, 1);
    EXPECT_EQ((std::vector<std::string>{"removed -707 win_ten:0"}), rec.calls);
}

TEST_F(AchievementClient, ObjectAwardsAndRevokes) {
    // Offline: the first award of an offline achievement with a platform id
    // is silent, the second is -712; a service-only one is -707.
    Achievement* first = manager.FindAchievement("first_race");
    ASSERT_NE(nullptr, first);
    first->Award();
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(first->IsAwarded());
    first->Award();
    manager.FindAchievement("top_speed")->Award();
    EXPECT_EQ((std::vector<std::string>{"awarded first_race -712", "awarded top_speed 0"}), rec.calls);

    manager.OnLoggedIn();
    ASSERT_TRUE(link.Answer("SynchAchievements", {}));
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    link.state = kPublicLoggedIn;
    rec.calls.clear();
    link.sent.clear();

    // Logged in: errors found before sending arrive on the next idle pass.
    manager.FindAchievement("top_speed")->Award();
    Achievement* win = manager.FindAchievement("win_ten");
    win->Award();
    ASSERT_EQ(1u, link.sent.size()) << "only the service-only award is sent";
    EXPECT_TRUE(rec.calls.empty());
    manager.Idle(0);
    EXPECT_EQ((std::vector<std::string>{"awarded top_speed -712"}), rec.calls);
    // The answer carries no count, so the manager adds one itself: 2 becomes 3.
    ASSERT_TRUE(link.Answer("SetAchievements", {{"achievements.0.ownerId", "100"},
                                                {"achievements.0.name", "win_ten"},
                                                {"achievements.0.date", "01/02/2026 10:00:00"}}));
    EXPECT_EQ("awarded win_ten 0", rec.calls.back());
    EXPECT_EQ(3, manager.Find("win_ten")->count);
    EXPECT_EQ("EVNG", link.telemetry.back());

    // Revoke: sent while awarded; an unheld one is -717 on the next pass.
    win->Revoke();
    // An empty answer is enough for success, and the count goes back from 3 to 2.
    ASSERT_TRUE(link.Answer("UnsetAchievements", {}));
    EXPECT_EQ("revoked win_ten 0", rec.calls.back());
    EXPECT_EQ(2, manager.Find("win_ten")->count);
    // Written straight into the manager's record. The object of the current user reads its count
    // from there, so the revoke below finds nothing held.
    manager.Find("win_ten")->count = 0;
    link.sent.clear();
    win->Revoke();
    EXPECT_TRUE(link.sent.empty());
    // This is still the line of the earlier revoke, so the new refusal has not been heard yet.
    EXPECT_EQ("revoked win_ten 0", rec.calls.back());
    manager.Idle(0);
    EXPECT_EQ("revoked win_ten -717", rec.calls.back());

    // An object freed with its request pending hears -702 as it goes; a
    // deferred failure of a freed object is dropped.
    manager.Find("win_ten")->count = 1;
    win->Revoke();
    manager.FindAchievement("top_speed")->Award();
    rec.calls.clear();
    manager.OnLoggedOut();
    EXPECT_EQ((std::vector<std::string>{"revoked win_ten -702"}), rec.calls);
    manager.Idle(0);
    EXPECT_EQ(1u, rec.calls.size());
}

TEST_F(AchievementClient, StatusChanges) {
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    link.state = kPublicLoggedIn;
    ASSERT_TRUE(link.statusChange.IsSet());
    // Runs the registered notice with a packet built from the keys, in the way the service would
    // push it. Nothing has been requested, so there is no user data to pass.
    auto notice = [&](const Keys& keys) {
        char buffer[4096];
        Packet p(buffer, sizeof buffer);
        for (const auto& [k, v] : keys)
            p.SetString(k.c_str(), v.c_str());
        link.statusChange.Run(p, nullptr);
    };
    // Type 2 changes no count and reaches no listener.
    notice({{"changes.0.name", "win_ten"}, {"changes.0.typeId", "2"}});
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(2, manager.Find("win_ten")->count);

    // Types 3 and 4 both arrive as removals, gathered into one call, and the unknown name is left
    // out. The count of win_ten goes from 2 to 1.
    notice({{"changes.0.name", "win_ten"},
            {"changes.0.typeId", "3"},
            {"changes.1.name", "first_race"},
            {"changes.1.typeId", "4"},
            {"changes.2.name", "unknown"},
            {"changes.2.typeId", "3"}});
    EXPECT_EQ((std::vector<std::string>{"removed 0 win_ten:0 first_race:0"}), rec.calls);
    // The whole vector is compared: one event for the notice, not one for each of the two
    // removals.
    EXPECT_EQ((std::vector<std::string>{"EVNR"}), link.telemetry);
    EXPECT_EQ(1, manager.Find("win_ten")->count);

    rec.calls.clear();
    // Type 1 is a grant and brings win_ten back from 1 to 2.
    notice({{"changes.0.name", "first_race"},
            {"changes.0.typeId", "1"},
            {"changes.1.name", "win_ten"},
            {"changes.1.typeId", "1"}});
    EXPECT_EQ((std::vector<std::string>{"granted 0 first_race:0 win_ten:0"}), rec.calls);
    EXPECT_EQ(1, manager.Find("first_race")->count) << "an offline one holds at most one";
    EXPECT_EQ(2, manager.Find("win_ten")->count);
}

TEST_F(AchievementClient, OwnerRequests) {
    const Owner other{1, 200};
    const char* names[] = {"win_ten"};
    manager.RequestOwnerAchievements(&other, 1, names, 1);
    EXPECT_EQ("owners -707", rec.calls.back());
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    link.state = kPublicLoggedIn;

    // By group: every entry as answered; by name: the group is the
    // definition's and unknown names are left out.
    manager.RequestOwnerAchievementsByGroup(&other, 1, names, 1);
    ASSERT_TRUE(link.Answer("GetOwnerAchievementsByGroup", {{"achievements.0.ownerId", "200"},
                                                            {"achievements.0.name", "anything"},
                                                            {"achievements.0.groupName", "g"},
                                                            {"achievements.0.count", "4"}}));
    EXPECT_EQ("owners 0", rec.calls.back());
    ASSERT_EQ(1, manager.GetOwnerAchievements().Count());
    Achievement* a = manager.GetOwnerAchievements().At(0);
    EXPECT_STREQ("g", a->GetGroupName());
    EXPECT_EQ(200u, a->GetOwner().id);
    EXPECT_EQ(4, a->GetCount()) << "another owner's count is the object's own";

    manager.RequestOwnerAchievements(&other, 1, names, 1);
    EXPECT_EQ(0, manager.GetOwnerAchievements().Count()) << "emptied first";
    // No groupName is sent, so "default" can only come from the definition of win_ten. The name
    // nobody has no definition and is dropped, leaving one entry.
    ASSERT_TRUE(link.Answer("GetOwnerAchievements", {{"achievements.0.ownerId", "200"},
                                                     {"achievements.0.name", "nobody"},
                                                     {"achievements.1.ownerId", "200"},
                                                     {"achievements.1.name", "win_ten"},
                                                     {"achievements.1.count", "1"}}));
    ASSERT_EQ(1, manager.GetOwnerAchievements().Count());
    EXPECT_STREQ("default", manager.GetOwnerAchievements().At(0)->GetGroupName());

    // A successful answer without entries is recorded in the telemetry under its own event.
    manager.RequestOwnerAchievements(&other, 1, names, 1);
    ASSERT_TRUE(link.Answer("GetOwnerAchievements", {}));
    EXPECT_EQ("ENVZ", link.telemetry.back());
    manager.RequestOwnerAchievements(&other, 1, names, 1);
    ASSERT_TRUE(link.Answer("GetOwnerAchievements", {}, 99));
    EXPECT_EQ("owners -701", rec.calls.back());
}

TEST_F(AchievementClient, Ladders) {
    manager.OnLoggedIn();
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    EXPECT_EQ(nullptr, manager.GetLadders()) << "not logged in";
    link.state = kPublicLoggedIn;
    AchievementLadder* ladder = manager.FindLadder("ladder");
    ASSERT_NE(nullptr, ladder);
    EXPECT_EQ(2, ladder->GetTierCount());
    EXPECT_EQ(-1, ladder->GetTier()) << "no tier held";

    // Errors before sending: a demote without a tier, then at tier 0, and a
    // promote at the top, each heard only on the next idle pass.
    link.sent.clear();
    // The ladder holds no tier yet, so there is nothing to demote from.
    ladder->Demote();
    EXPECT_TRUE(rec.calls.empty());
    manager.Idle(0);
    EXPECT_EQ("demoted ladder -717", rec.calls.back());
    // Tier -1 goes to 0. The answer is empty, so the ladder's tier and the count of rank_0 are set
    // from the request that succeeded.
    ladder->Promote();
    ASSERT_TRUE(link.Answer("SetAchievements", {}));
    EXPECT_EQ("promoted ladder 0", rec.calls.back());
    EXPECT_EQ(0, ladder->GetTier());
    EXPECT_EQ(1, manager.Find("rank_0")->count);
    // Refused at tier 0, but no idle pass follows yet, so this failure keeps waiting while the
    // promotion after it is sent and answered.
    ladder->Demote();
    ladder->Promote();
    ASSERT_TRUE(link.Answer("SetAchievements", {}));
    EXPECT_EQ(1, ladder->GetTier());
    // Drops the lines heard so far. The waiting demote failure is not among them, so the next idle
    // pass delivers it first and then the promote refused at tier 1, the top of two.
    rec.calls.clear();
    ladder->Promote();
    manager.Idle(0);
    EXPECT_EQ((std::vector<std::string>{"demoted ladder -713", "promoted ladder -714"}), rec.calls);
    EXPECT_EQ(2u, link.sent.size()) << "only the two real promotions were sent";

    // A status change demotes it.
    char buffer[512];
    Packet p(buffer, sizeof buffer);
    p.SetString("changes.0.name", "rank_1");
    p.SetString("changes.0.typeId", "3");
    // rank_1 is taken away, its count falling from 1 to 0. rank_0 is still held, so the ladder
    // object found earlier drops to tier 0 and not to -1.
    link.statusChange.Run(p, nullptr);
    EXPECT_EQ(0, manager.Find("rank_1")->count);
    EXPECT_EQ(0, ladder->GetTier());

    // An object obtained while logged in stops answering once the state changes: the tier count
    // goes from 2 to -1 and attributes can no longer be read.
    link.state = kPublicServiceOpen;
    EXPECT_EQ(-1, ladder->GetTierCount());
    char out[8];
    EXPECT_FALSE(ladder->GetGroupAttribute("display_name", out, sizeof out));
}

} // namespace
