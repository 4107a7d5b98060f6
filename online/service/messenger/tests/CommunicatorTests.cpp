// The messenger client against a connection in memory: the start-up
// sequence, the notices that concern the whole client, presence, the user
// registry's subscriptions, the lists, invitations and messages.
#include "online/service/CindraUserManager.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/messenger/tests/support/FakeMessengerLink.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

using namespace Zorv;
using messengertest::FakeMessengerLink;
using Keys = std::vector<std::pair<std::string, std::string>>;

// The server's own code, which MapMessengerError turns into -402. Tests use it to tell a mapped
// error from a raw one.
const int32_t kUser = MessengerCode("user");

// Writes down every listener call.
struct Recorder : CommListener {
    // Holds the calls in order of arrival. Tests compare whole lines, and some count back from the
    // end to check which of two calls came first.
    std::vector<std::string> calls;
    void Add(const std::string& s) { calls.push_back(s); }
    std::string Last() const { return calls.empty() ? "" : calls.back(); }
    // A null user is written as "-", the form in which ready listeners hear that the client is
    // online.
    void OnPresenceUpdated(ManagedUser* u) override { Add(std::string("presence ") + (u ? u->Name() : "-")); }
    void OnPresenceSubscribed(ManagedUser* u, int32_t e) override {
        Add(std::string("subscribed ") + u->Name() + " " + std::to_string(e));
    }
    void OnPresencePublished(LocalPresence*, int32_t e) override { Add("published " + std::to_string(e)); }
    // A failed add has no entry to hand over, so the name becomes "-"; removals and settlements
    // always name an existing entry.
    void OnBuddyAdded(BuddyEntry* b, int32_t e) override {
        Add(std::string("buddy added ") + (b ? b->Name() : "-") + " " + std::to_string(e));
    }
    void OnBuddyRemoved(BuddyEntry* b, int32_t e) override {
        Add(std::string("buddy removed ") + b->Name() + " " + std::to_string(e));
    }
    void OnOwnBuddyRequestSettled(BuddyEntry* b, int32_t a) override {
        Add(std::string("own settled ") + b->Name() + " " + std::to_string(a));
    }
    void OnReceivedBuddyRequestEnded(BuddyEntry* b, int32_t a, int32_t e) override {
        Add(std::string("their ended ") + b->Name() + " " + std::to_string(a) + " " + std::to_string(e));
    }
    void OnBlockAdded(BlockEntry* b, int32_t e) override {
        Add(std::string("block added ") + (b ? b->Name() : "-") + " " + std::to_string(e));
    }
    void OnRecentPlayerAdded(RecentPlayerEntry* r) override { Add(std::string("recent added ") + r->Name()); }
    void OnRecentPlayerRemoved(RecentPlayerEntry* r, int32_t) override {
        Add(std::string("recent removed ") + r->Name());
    }
    // "stored" shows that a message record came with the call, which separates chat from
    // announcements in the expected lines.
    void OnMessageSent(ManagedUser* u, MessengerMessage* m, int32_t e) override {
        Add(std::string("sent ") + (u ? u->Name() : "-") + (m ? " stored " : " ") + std::to_string(e));
    }
    void OnBroadcastSent(int32_t e, int32_t n, ManagedUser* const* users, const int32_t* reasons) override {
        std::string s = "broadcast " + std::to_string(e) + " " + std::to_string(n);
        // The two arrays run in parallel, and a recipient that has no user record is written as
        // "?".
        for (int32_t i = 0; i < n; ++i)
            s += std::string(" ") + (users[i] ? users[i]->Name() : "?") + ":" + std::to_string(reasons[i]);
        Add(s);
    }
    void OnMessageReceived(MessengerMessage* m) override {
        Add(std::string("received ") + (m->User() ? m->User()->Name() : "-") + " " + m->Body());
    }
    void OnAnnouncementReceived(const char* s, const char* b) override {
        Add(std::string("announcement ") + s + " " + b);
    }
    void OnInvitationSent(ManagedUser* u, int32_t e) override {
        Add(std::string("invite sent ") + u->Name() + " " + std::to_string(e));
    }
    void OnRevocationSent(ManagedUser* u, int32_t e) override {
        Add(std::string("revoke sent ") + u->Name() + " " + std::to_string(e));
    }
    void OnInvitationReceived(ManagedUser* u) override { Add(std::string("invited by ") + u->Name()); }
    void OnInvitationWithdrawn(ManagedUser* u) override { Add(std::string("withdrawn ") + u->Name()); }
    void OnInvitationAnswered(ManagedUser* u, int32_t a) override {
        Add(std::string("answered ") + u->Name() + " " + std::to_string(a));
    }
    void OnInvitationAnswerSent(ManagedUser* u, int32_t a, int32_t e) override {
        Add(std::string("answer sent ") + u->Name() + " " + std::to_string(a) + " " + std::to_string(e));
    }
    void OnUserSearchFinished(PooledList<ManagedUser>* r, int32_t e) override {
        // A null list is written as -1, which keeps a search that failed apart from one that found
        // nobody.
        Add("search " + std::to_string(r ? r->Count() : -1) + " " + std::to_string(e));
    }
    void OnGagChanged(LocalPresence*, int32_t g) override { Add("gag " + std::to_string(g)); }
    void OnAddressSettingsSaved(LocalPresence* l, int32_t e) override {
        Add(std::string("address ") + l->Address() + " " + std::to_string(e));
    }
};

// Each test gets its own registry, in-memory link and client. The link and the recorder are
// members, so they outlive the client, which holds pointers to both.
class CommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        users = CindraUserManager::Create(nullptr);
        // The current user is registered before the client is made, since the client works on this
        // registry from its construction.
        users->AddUserRef(CindraUserManager::kRoleCurrentUser, "me", 100);
        comm = new Communicator(users, &link, nullptr);
        comm->SetMessagingDomain("d.net");
        comm->AddListener(&rec);
    }
    void TearDown() override {
        // The client goes first because it was built on the registry and may still need it while
        // it is torn down.
        delete comm;
        users->Destroy();
    }
    // Start-up with the buddies ("name", uid, attr) and blocked users.
    void Online(const std::vector<std::tuple<std::string, int, std::string>>& buddies = {},
                const std::vector<std::string>& blocked = {}) {
        std::vector<messengertest::RosterBuddy> roster;
        for (const auto& [name, uid, attr] : buddies)
            roster.push_back({name + "@d.net/PC", uid, attr});
        // A failed ASSERT leaves only this helper, not the test that called it, so a failed
        // start-up shows first here and then in whatever the test checks next.
        ASSERT_TRUE(messengertest::StartOnline(link, *comm, roster, blocked));
    }

    FakeMessengerLink link;
    CindraUserManager* users = nullptr;
    Communicator* comm = nullptr;
    Recorder rec;
};

TEST_F(CommunicatorTest, EmptyListsReachOnlineWithoutRoster) {
    Recorder ready;
    comm->AddReadyListener(&ready);
    EXPECT_EQ(Communicator::kDisconnected, comm->GetState());
    comm->OnConnected();
    EXPECT_EQ(Communicator::kConnecting, comm->GetState());
    ASSERT_NE(nullptr, link.Pending("AUTH"));
    EXPECT_EQ("LKEY=key-1\nPROD=tarmac\nVERS=2.0\nPRES=1.0\nRSRC=/PC\n", link.Pending("AUTH")->body);
    link.Answer("AUTH", {{"USER", "me@d.net/PC/lobby"}, {"TITL", "Tarmac"}, {"TIID", "7"}});
    EXPECT_EQ("LIST=B\nLRSC=PC\nPRES=Y\nPEND=Y\n", link.Pending("RGET")->body);
    link.Answer("RGET", {{"SIZE", "0"}});
    EXPECT_EQ("LIST=I\nLRSC=PC\nPRES=N\nPEND=N\n", link.Pending("RGET")->body);
    link.Answer("RGET", {{"SIZE", "0"}});
    link.Answer("EPGT", {{"ADDR", "me@mail"}, {"ENAB", "TRUE"}});
    EXPECT_EQ(Communicator::kOnline, comm->GetState());
    // The exact list also proves that no step was repeated and nothing else was sent on the way.
    EXPECT_EQ((std::vector<std::string>{"AUTH", "RGET", "RGET", "EPGT"}), link.Kinds());
    // A ready listener hears one call without a user, and only this one for the whole start-up.
    EXPECT_EQ((std::vector<std::string>{"presence -"}), ready.calls);
    ASSERT_NE(nullptr, comm->GetLocalUser());
    EXPECT_STREQ("me", comm->GetLocalUser()->Name());
    // The resource is everything after the domain in the AUTH answer, not the "/PC" the client
    // itself had sent.
    EXPECT_STREQ("/PC/lobby", comm->GetLocalUser()->Resource());
    EXPECT_STREQ("Tarmac", comm->GetLocalUser()->Title());
    EXPECT_EQ(7, comm->GetLocalUser()->TitleId());
    EXPECT_TRUE(comm->GetLocalUser()->AddressEnabled());
    EXPECT_STREQ("me@mail", comm->GetLocalUser()->Address());
    EXPECT_EQ((std::vector<std::string>{"HDWR/FRND=0"}), link.telemetry);
}

// The roster letters A, S and R become confirmed, own request and their request. Only the
// confirmed buddy is tracked for presence, so bo has none although bo is on the list.
TEST_F(CommunicatorTest, RosterFillsListsAndSubscribesConfirmedBuddiesOnce) {
    Online({{"al", 11, "A"}, {"bo", 12, "S"}, {"cy", 13, "R"}}, {"zed"});
    EXPECT_EQ(Communicator::kOnline, comm->GetState());
    ASSERT_EQ(3, comm->GetBuddyList().Count());
    EXPECT_EQ(kBuddyConfirmed, comm->GetBuddyList().At(0)->State());
    EXPECT_EQ(kBuddyOwnRequest, comm->GetBuddyList().At(1)->State());
    EXPECT_EQ(kBuddyTheirRequest, comm->GetBuddyList().At(2)->State());
    EXPECT_EQ(11u, comm->GetBuddyList().At(0)->UserId());
    ASSERT_EQ(1, comm->GetBlockList().Count());
    // A user blocked by the downloaded list has mode 1.
    EXPECT_EQ(1, comm->GetBlockList().At(0)->Mode());
    // The confirmed buddy's presence came with the roster: nothing to ask.
    EXPECT_EQ(0, link.PendingCount("PADD"));
    EXPECT_TRUE(users->FindUserByName("al")->PresenceSubscribed());
    EXPECT_FALSE(users->FindUserByName("bo")->PresenceSubscribed());
    // A ROST after the download is ignored.
    link.Notice("ROST", {{"USER", "late"}});
    EXPECT_EQ(3, comm->GetBuddyList().Count());
}

// Each case refuses one step after letting the earlier ones succeed; step is an index into kinds,
// so 3 refuses EPGT.
TEST_F(CommunicatorTest, RefusedStepsStopInFailed) {
    struct Case {
        int step;
        int32_t error;
    } cases[] = {{0, MessengerCode("auth")}, {1, MessengerCode("bsod")}, {3, -102}};
    for (const Case& c : cases) {
        // Every case needs its own link and client, because a failed client stays in its state.
        // The link is declared first so that it outlives the client.
        FakeMessengerLink l;
        Communicator x(users, &l, nullptr);
        x.OnConnected();
        const char* kinds[] = {"AUTH", "RGET", "RGET", "EPGT"};
        for (int i = 0; i < c.step; ++i)
            l.Answer(kinds[i], {{"USER", "me"}, {"SIZE", "0"}});
        l.Answer(kinds[c.step], {}, c.error);
        EXPECT_EQ(Communicator::kFailed, x.GetState()) << c.step;
        // The raw code is kept: "bsod" would map to -401 but is reported here as it came.
        EXPECT_EQ(c.error, x.FailedError()) << c.step;
        EXPECT_EQ(c.error, x.LoginErrorCode());
        // With step 1 refused, two requests have gone out, AUTH and the first RGET. A larger
        // number would mean that the client went on after the refusal.
        EXPECT_EQ(size_t(c.step + 1), l.sent.size());
    }
}

// The list announces two buddies and only one arrives, so the download stays open and its timer
// decides.
TEST_F(CommunicatorTest, RosterStallClosesTheConnection) {
    comm->OnConnected();
    link.Answer("AUTH", {{"USER", "me"}});
    link.Answer("RGET", {{"SIZE", "2"}});
    link.Notice("ROST", {{"USER", "al"}});
    link.now += Communicator::kRosterStallMs;
    comm->OnTick(link.now); // exactly at the deadline: still waiting
    EXPECT_TRUE(link.closed.empty());
    // One millisecond past the limit is enough: the wait is allowed to last exactly
    // kRosterStallMs.
    link.now += 1;
    comm->OnTick(link.now);
    EXPECT_EQ((std::vector<int32_t>{-102}), link.closed);
    // A later tick must not close again, even though the connection has not yet reported its end.
    comm->OnTick(link.now + 10000);
    EXPECT_EQ(1u, link.closed.size());
    // The end of the connection drops what the session had loaded, so a new login starts from
    // empty lists.
    comm->OnDisconnected();
    EXPECT_EQ(Communicator::kDisconnected, comm->GetState());
    EXPECT_EQ(0, comm->GetBuddyList().Count());
    EXPECT_EQ(nullptr, comm->GetLocalUser());
}

TEST_F(CommunicatorTest, AdminNoticesAndPing) {
    Online();
    link.Notice("ADMN", {{"TYPE", "GAG"}});
    // A repeated GAG is reported again; the client does not compare it with the state it already
    // has.
    link.Notice("ADMN", {{"TYPE", "GAG"}});
    link.Notice("ADMN", {{"TYPE", "UNGAG"}});
    // An unknown type reads as code 0 and reaches no listener.
    link.Notice("ADMN", {{"TYPE", "NOPE"}});
    EXPECT_EQ((std::vector<std::string>{"gag 1", "gag 1", "gag 0"}), rec.calls);
    // BOOT and DUPL go to the link as errors with their own codes and not to the listeners, whose
    // calls were checked just above.
    link.Notice("ADMN", {{"TYPE", "BOOT"}});
    link.Notice("ADMN", {{"TYPE", "DUPL"}});
    ASSERT_EQ(2u, link.reported.size());
    EXPECT_EQ(-208, link.reported[0].first);
    EXPECT_EQ("Admin Notice: Boot", link.reported[0].second);
    EXPECT_EQ(-204, link.reported[1].first);
    EXPECT_EQ("Admin Notice: Duplicate", link.reported[1].second);
    // The reply repeats the body byte for byte and goes one way, so no answer is awaited. An empty
    // PING gets an empty reply.
    link.NoticeRaw("PING", "T=5\n");
    link.NoticeRaw("PING", "");
    ASSERT_GE(link.sent.size(), 2u);
    EXPECT_EQ("T=5\n", link.sent[link.sent.size() - 2].body);
    EXPECT_TRUE(link.sent[link.sent.size() - 2].oneWay);
    EXPECT_EQ("", link.sent.back().body);
}

TEST_F(CommunicatorTest, PublishAndReceivePresence) {
    Online({{"al", 11, "A"}});
    LocalPresence* me = comm->GetLocalUser();
    // 6 is the position of "GAME" in the table of ReadShowCode, and it is sent as that word.
    me->SetShow(6);
    me->SetD(true);
    me->SetV(true);
    me->SetProduct("tarmac");
    me->PublishPresence();
    // The equals sign inside STAT is sent as %3d, and a value with a space is put in quotes. ATTR
    // has a fixed order: V stands before D although D was set first.
    EXPECT_EQ("RSRC=/PC/lobby\nSHOW=GAME\nSTAT=\"en%3dPlaying "
              "Tarmac\"\nPROD=tarmac\nATTR=VD\nTITL=Tarmac\nTIID=7\n",
              link.Pending("PSET")->body);
    link.Answer("PSET", {}, kUser);
    // The listener gets the mapped error, while GetLastError keeps the server's own code.
    EXPECT_EQ("published -402", rec.Last());
    EXPECT_EQ(kUser, comm->GetLastError());
    // Cleared values leave their fields out altogether: SHOW, ATTR and TITL are gone from the next
    // body. STAT keeps its fixed beginning and TIID is still sent.
    me->SetTitle("");
    me->SetD(false);
    me->SetV(false);
    me->SetShow(0);
    me->PublishPresence();
    EXPECT_EQ("RSRC=/PC/lobby\nSTAT=\"en%3dPlaying \"\nPROD=tarmac\nTIID=7\n", link.Pending("PSET")->body);

    // The wire's P becomes bit 3 (P), its D bit 2 (D).
    link.Notice(
        "PGET",
        {{"USER", "al@d.net/PC"}, {"SHOW", "CHAT"}, {"ATTR", "P"}, {"TITL", "Tarmac"}, {"RICH", "lap 2"}});
    EXPECT_EQ("presence al", rec.Last());
    ManagedUser* al = users->FindUserByName("al");
    // "CHAT" is the second word of the table and so reads as 2.
    EXPECT_EQ(2, al->PresenceCode());
    EXPECT_TRUE(al->P());
    EXPECT_FALSE(al->D());
    EXPECT_STREQ("lap 2", al->Rich());
    EXPECT_FALSE(al->PlaysLocalTitle()); // the local title is empty now
    // The comparison is made when asked, so a change of the local title shows without a new notice
    // from al.
    me->SetTitle("Tarmac");
    EXPECT_TRUE(al->PlaysLocalTitle());
    // A notice replaces the whole presence: TITL is missing here, and the title from the notice
    // before does not survive.
    link.Notice("PGET", {{"USER", "al"}, {"ATTR", "A"}});
    EXPECT_TRUE(al->V() && al->J() && al->D() && al->P());
    EXPECT_STREQ("", al->Title());
    EXPECT_FALSE(al->PlaysLocalTitle()); // no title: never the local one
    // A user in the registry but not tracked, and one unknown: nothing.
    users->AddUserRef(CindraUserManager::kKindSearch, "quiet", 0);
    const size_t before = rec.calls.size();
    link.Notice("PGET", {{"USER", "quiet"}, {"SHOW", "CHAT"}});
    link.Notice("PGET", {{"USER", "stranger"}, {"SHOW", "CHAT"}});
    EXPECT_EQ(before, rec.calls.size());
    EXPECT_EQ(0, users->FindUserByName("quiet")->PresenceCode());
}

// The new address is only a request until the server agrees. The refused try must leave both the
// old address and the enabled flag, and the listener is called after either outcome.
TEST_F(CommunicatorTest, AddressSettingChangesOnlyWhenSaved) {
    Online();
    LocalPresence* me = comm->GetLocalUser();
    me->SetAddressSetting(false, "new@mail");
    EXPECT_EQ("ADDR=new@mail\nENAB=F\nTSEP=T\n", link.Pending("EPST")->body);
    link.Answer("EPST", {}, MessengerCode("addr"));
    // "addr" is not among the mapped codes, so the listener sees it unchanged.
    EXPECT_EQ("address me@mail " + std::to_string(MessengerCode("addr")), rec.Last());
    EXPECT_TRUE(me->AddressEnabled());
    me->SetAddressSetting(false, "new@mail");
    link.Answer("EPST", {});
    EXPECT_EQ("address new@mail 0", rec.Last());
    EXPECT_FALSE(me->AddressEnabled());
}

// Subscriptions are counted per user: only the first tracker sends PADD and only the last one to
// leave sends PDEL.
TEST_F(CommunicatorTest, RegistryCountsSubscriptions) {
    Online();
    ManagedUser* u = users->AddUserRef(CindraUserManager::kKindBuddy, "al", 11);
    // The same name gives the same record with a second reference, which is why two releases are
    // needed below.
    users->AddUserRef(CindraUserManager::kKindBuddy, "al", 11);
    // Two resolver requests for one user: one PADD.
    users->QueueRequest(CindraUserManager::kKindBuddy, u, nullptr);
    users->QueueRequest(CindraUserManager::kKindBuddy, u, nullptr);
    EXPECT_EQ(1, link.PendingCount("PADD"));
    EXPECT_EQ("USER=al\n", link.Pending("PADD")->body);
    // One answer settles both waiting requests, and each of them leaves its own tracking count
    // behind.
    link.Answer("PADD", {});
    EXPECT_EQ(0, users->QueuedRequests());
    EXPECT_EQ(0, link.PendingCount("PADD"));
    EXPECT_EQ(2, u->trackRefs);
    EXPECT_TRUE(u->PresenceSubscribed());
    users->ReleaseUserRef(CindraUserManager::kKindBuddy, u);
    // One holder is left after the first release, so dropping the subscription now would cut off
    // its presence.
    EXPECT_EQ(0, link.PendingCount("PDEL"));
    users->ReleaseUserRef(CindraUserManager::kKindBuddy, u);
    EXPECT_EQ(1, link.PendingCount("PDEL"));
    EXPECT_EQ(nullptr, users->FindUserByName("al"));
    link.Answer("PDEL", {}); // the user is gone: the answer finds nothing

    // A refused PADD takes the presence record away again.
    ManagedUser* bo = users->AddUserRef(CindraUserManager::kKindBuddy, "bo", 12);
    bo->SetPresenceTracking(true);
    // The user counts as subscribed as soon as the request is out; the refusal below takes that
    // back.
    EXPECT_TRUE(bo->PresenceSubscribed());
    link.Answer("PADD", {}, kUser);
    EXPECT_FALSE(bo->PresenceSubscribed());
    EXPECT_EQ(0, bo->PresenceCode());
    EXPECT_EQ("subscribed bo -402", rec.Last());
}

TEST(CindraUserManager, FindsAndReferences) {
    CindraUserManager* users = CindraUserManager::Create(nullptr);
    ManagedUser* zero = users->AddUserRef(CindraUserManager::kKindSearch, "nobody", 0);
    ASSERT_NE(nullptr, zero);
    // An id of 0 means no id, so a user without one can be found by name or number but never by
    // id.
    EXPECT_EQ(nullptr, users->FindUserById(0));
    // This id is negative when read as a signed 64-bit number. Such a user is kept, but a search
    // by id does not find it.
    ManagedUser* neg = users->AddUserRef(CindraUserManager::kKindSearch, "neg", 0x8000000000000001ull);
    EXPECT_EQ(nullptr, users->FindUserById(0x8000000000000001ull));
    EXPECT_EQ(neg, users->FindUserByName("neg"));
    // Registry names are compared exactly, unlike the buddy list, where FindBuddy ignores case.
    EXPECT_EQ(nullptr, users->FindUserByName("NEG"));
    EXPECT_EQ(nullptr, users->FindUserByName(""));
    EXPECT_EQ(neg, users->FindUserByNumber(neg->Number()));
    // Kind 12 fills the scratch record.
    ManagedUser* scratch = users->AddUserRef(CindraUserManager::kRoleAccount, "acct", 900);
    EXPECT_EQ(users->GetScratchUser(), scratch);
    EXPECT_EQ(900u, users->AccountOwner().id);
    // A request waiting for a user goes with its last reference, its
    // completion never called.
    int called = 0;
    UserCompletion c;
    c.object = &called;
    // Counts the completions, which is how the test tells a dropped request from a finished one.
    c.function = [](void* o, int32_t, void*) { ++*static_cast<int*>(o); };
    // A resolver that does nothing keeps its requests waiting, so the test can look at the queue
    // before anything is answered.
    struct Holding : UserResolver {
        void ResolveUser(int32_t, int32_t, ManagedUser*) override {}
        void ResolveAll(int32_t, int32_t) override {}
        void UserLeft(int32_t, ManagedUser*) override {}
    } holding;
    users->RegisterResolver(0, &holding, nullptr);
    // Empties whatever is already queued, so that the count below covers only the two requests of
    // this test.
    while (users->QueuedRequests() > 0)
        users->RunRequests(false);
    users->QueueRequest(CindraUserManager::kKindBuddy, neg, &c);
    users->QueueRequest(CindraUserManager::kKindBuddy, neg, &c);
    EXPECT_EQ(2, users->QueuedRequests());
    // This was the only reference to neg, so the record goes and takes both requests with it.
    users->ReleaseUserRef(CindraUserManager::kKindSearch, neg);
    EXPECT_EQ(0, users->QueuedRequests());
    EXPECT_EQ(0, called);
    EXPECT_EQ(nullptr, users->FindUserByName("neg"));
    // A kind no resolver handles completes at once.
    users->QueueRequest(7, zero, &c);
    // The count is 1 and not 3: the two dropped requests above never reported.
    EXPECT_EQ(1, called);
    users->Destroy();
}

// Follows requests in both directions through the same list, with each entry's state deciding
// which step is allowed next.
TEST_F(CommunicatorTest, BuddyRequestsBothWays) {
    Online({{"al", 11, "A"}});
    // A request from another user arrives, we accept it.
    link.Notice("RNOT", {{"USER", "cy@d.net"}, {"UID", "13"}, {"CHNG", "A"}, {"ATTR", "R"}});
    EXPECT_EQ("buddy added cy 0", rec.Last());
    BuddyEntry* cy = comm->FindBuddy("CY");
    ASSERT_NE(nullptr, cy);
    EXPECT_EQ(kBuddyTheirRequest, cy->State());
    // The argument 0 accepts, 1 refuses, and 2 refuses and blocks. The listener gets it the other
    // way round: 1 for accepted and 0 for refused.
    cy->AnswerBuddyRequest(0);
    EXPECT_EQ("USER=cy\nLRSC=PC\nANSW=Y\nPRES=Y\n", link.Pending("RRSP")->body);
    link.Answer("RRSP", {});
    EXPECT_EQ("their ended cy 1 0", rec.Last());
    EXPECT_EQ(kBuddyConfirmed, cy->State());
    // Answering a confirmed buddy is refused at once.
    cy->AnswerBuddyRequest(1);
    EXPECT_EQ("their ended cy 0 -402", rec.Last());
    // The listener hears the general refusal, while the last error holds the exact cause,
    // kMessengerWrongState.
    EXPECT_EQ(-403, comm->GetLastError());
    // Our own request: the server accepts it, later the user agrees.
    comm->AddBuddy("dee");
    EXPECT_EQ("USER=dee\nLRSC=PC\nPRES=Y\n", link.Pending("RADM")->body);
    // The accepted request puts dee on the list at once, although no id is known yet; it comes
    // with the notice below.
    link.Answer("RADM", {{"USER", "dee@d.net/PC"}});
    EXPECT_EQ("buddy added dee 0", rec.Last());
    // The same change letter that added cy settles dee, because dee is already on the list as our
    // own request.
    link.Notice("RNOT", {{"USER", "dee"}, {"UID", "14"}, {"CHNG", "A"}});
    EXPECT_EQ("own settled dee 1", rec.Last());
    EXPECT_EQ(14u, comm->FindBuddy("dee")->UserId());
    // A refused request keeps its code unmapped.
    comm->AddBuddy("nobody");
    link.Answer("RADM", {}, MessengerCode("exst"));
    EXPECT_EQ("buddy added - " + std::to_string(MessengerCode("exst")), rec.Last());
    // The server removes a buddy; an unknown name or change letter does nothing.
    link.Notice("RNOT", {{"USER", "al"}, {"CHNG", "D"}});
    EXPECT_EQ("buddy removed al 0", rec.Last());
    const size_t before = rec.calls.size();
    link.Notice("RNOT", {{"USER", "ghost"}, {"CHNG", "D"}});
    link.Notice("RNOT", {{"USER", "cy"}, {"CHNG", "Q"}});
    EXPECT_EQ(before, rec.calls.size());
    // cy and dee are left: al was removed, and neither the ghost nor the unknown letter changed
    // anything.
    EXPECT_EQ(2, comm->GetBuddyList().Count());
    // Refuse and block.
    link.Notice("RNOT", {{"USER", "eve"}, {"UID", "15"}, {"CHNG", "A"}, {"ATTR", "R"}});
    comm->FindBuddy("eve")->AnswerBuddyRequest(2);
    link.Answer("RRSP", {});
    // Blocking moves the user from one list to the other, and only after the server has agreed.
    EXPECT_EQ(nullptr, comm->FindBuddy("eve"));
    ASSERT_NE(nullptr, comm->FindBlock("eve"));
    EXPECT_EQ(1, comm->FindBlock("eve")->Mode());
}

TEST_F(CommunicatorTest, BlockListAndRecentPlayers) {
    Online();
    comm->AddBlock("troll", 3);
    // The mode 3 given here is sent as ATTR=I.
    EXPECT_EQ("LIST=I\nUSER=troll\nLRSC=PC\nPRES=N\nATTR=I\nRPLC=Y\n", link.Pending("RADD")->body);
    link.Answer("RADD", {});
    EXPECT_EQ("block added troll 0", rec.Last());
    comm->AddBlock("again", 1);
    link.Answer("RADD", {}, MessengerCode("full"));
    EXPECT_EQ("block added - " + std::to_string(MessengerCode("full")), rec.Last());
    // The refused user is not kept, so the list still holds only troll.
    EXPECT_EQ(1, comm->GetBlockList().Count());

    comm->SetMaxRecentPlayers(2);
    comm->AddRecentPlayer("a1", 21);
    comm->AddRecentPlayer("a2", 22);
    // Meeting a1 again moves the entry to the front and leaves a2 as the oldest, which decides who
    // has to go when a3 arrives.
    comm->AddRecentPlayer("a1", 21); // once, at the front
    ASSERT_EQ(2, comm->GetRecentPlayers().Count());
    EXPECT_STREQ("a1", comm->GetRecentPlayers().At(0)->Name());
    comm->AddRecentPlayer("a3", 23);
    // The removal is reported before the addition, so a listener keeping its own copy never holds
    // more than the maximum of 2.
    EXPECT_EQ("recent removed a2", rec.calls[rec.calls.size() - 2]);
    EXPECT_EQ("recent added a3", rec.Last());
    comm->SetMaxRecentPlayers(0);
    // Lowering the maximum removes the surplus at once, and 0 empties the list.
    EXPECT_EQ(0, comm->GetRecentPlayers().Count());
}

// The size answer of the roster throws away the invitation records, but the recent player stays.
// Its entry must then hand out a new record and not a pointer to the one that went.
TEST_F(CommunicatorTest, ARecentPlayerKeepsAnInvitationWhenTheRosterEmptiesTheRegistry) {
    comm->OnConnected();
    link.Answer("AUTH", {{"USER", "me@d.net/PC/lobby"}});
    comm->AddRecentPlayer("pal", 31); // met before the roster's size came
    RecentPlayerEntry* pal = comm->GetRecentPlayers().At(0);
    ASSERT_NE(nullptr, pal);
    pal->Invitation()->Invite();
    link.Answer("GINV", {});
    link.Answer("RGET", {{"SIZE", "0"}}); // empties the invitation registry
    GameInvitation* invitation = pal->Invitation();
    ASSERT_NE(nullptr, invitation);
    EXPECT_FALSE(invitation->SentPending()); // a fresh record
    // The new record has to be tied to the same user, or the invitation that follows could not
    // name its receiver.
    EXPECT_EQ(pal->User(), invitation->user);
    invitation->Invite();
    EXPECT_NE(nullptr, link.Pending("GINV"));
}

TEST_F(CommunicatorTest, SearchEndsShortAfterItsStall) {
    Online();
    comm->SearchUsers("a", false, 10);
    EXPECT_EQ("USER=a\nRSRC=/PC/lobby\nDIST=F\nMAXR=10\n", link.Pending("USCH")->body);
    link.Answer("USCH", {{"SIZE", "3"}});
    link.Notice("USER", {{"USER", "a1"}});
    link.Notice("USER", {{"USER", "a2"}});
    // The limit is 1000 ms since the last result and must be passed, so the search still waits
    // here and ends one millisecond later.
    link.now += 1000;
    comm->OnIdle(link.now);
    EXPECT_NE("search 2 -102", rec.Last());
    link.now += 1;
    comm->OnIdle(link.now);
    // The two results that did arrive are delivered together with the timeout error, so a listener
    // should not ignore the list when the error is not 0.
    EXPECT_EQ("search 2 -102", rec.Last());
    // The results live only for the callback; a listener that wants to keep a user has to take its
    // own reference there.
    EXPECT_EQ(0, comm->GetSearchResults().Count());
    EXPECT_EQ(nullptr, users->FindUserByName("a1")); // its reference went with the results
    comm->SearchUsers("b", true, 5);
    link.Answer("USCH", {{"SIZE", "0"}});
    // A size of 0 finishes the search right from the answer, without waiting for notices.
    EXPECT_EQ("search 0 0", rec.Last());
    comm->SearchUsers("c", true, 5);
    link.Answer("USCH", {}, MessengerCode("netw"));
    // "netw" maps to -401, and a refused search passes no list at all.
    EXPECT_EQ("search -1 -401", rec.Last());
}

TEST_F(CommunicatorTest, InvitationsBothWays) {
    Online({{"al", 11, "A"}, {"bo", 12, "R"}}, {"zed"});
    // This reference makes zed known to the registry, so the ignored invitation below proves the
    // block and not just an unknown name.
    users->AddUserRef(CindraUserManager::kKindBuddy, "zed", 0); // blocked, and also known
    GameInvitation* al = comm->FindBuddy("al")->Invitation();
    comm->GetLocalUser()->SetProduct("tarmac");
    al->Invite();
    EXPECT_EQ("USER=al\nSESS=0\nTITL=7\nRSRC=/PC/lobby\nGSTR=tarmac\n", link.Pending("GINV")->body);
    al->Invite(); // still waiting for the first
    // An invitation still waiting for its answer makes a second one fail at once, without another
    // request on the link.
    EXPECT_EQ("invite sent al -402", rec.Last());
    link.Answer("GINV", {});
    EXPECT_EQ("invite sent al 0", rec.Last());
    EXPECT_TRUE(al->SentPending());
    link.Notice("GNOT", {{"USER", "al"}, {"TYPE", "D"}});
    // 0 stands for declined here, the letter D in the notice.
    EXPECT_EQ("answered al 0", rec.Last());
    EXPECT_FALSE(al->SentPending());
    // After the answer the client withdraws its invitation at the server by itself.
    EXPECT_EQ("GRVK", messengertest::KindText(link.sent.back().kind));
    al->RevokeInvitation();
    // Nothing is pending any more, so the call is refused without waiting for the server.
    EXPECT_EQ("revoke sent al -402", rec.Last());

    // bo's request is pending, so bo's presence is not tracked: an
    // invitation from bo tracks it until the invitation ends.
    const size_t before = rec.calls.size();
    link.Notice("GNOT", {{"HOST", "bo"}, {"TYPE", "R"}});  // nothing pending
    link.Notice("GNOT", {{"HOST", "zed"}, {"TYPE", "I"}}); // blocked
    link.Notice("GNOT", {{"HOST", "me"}, {"TYPE", "I"}});  // the local user
    link.Notice("GNOT", {{"HOST", "stranger"}, {"TYPE", "I"}});
    EXPECT_EQ(before, rec.calls.size());
    // In an invitation HOST names the one who invites, while in an answer USER names the one who
    // replies.
    link.Notice("GNOT", {{"HOST", "bo"}, {"TYPE", "I"}});
    EXPECT_EQ("invited by bo", rec.Last());
    GameInvitation* bo = comm->FindBuddy("bo")->Invitation();
    EXPECT_TRUE(bo->ReceivedPending());
    EXPECT_TRUE(bo->temporaryTracking);
    EXPECT_EQ(1, link.PendingCount("PADD"));
    link.Answer("PADD", {});
    // 0 accepts here too, as for buddy requests: ANSW=Y is sent and the listener gets 1.
    bo->AnswerInvitation(0);
    EXPECT_EQ("USER=bo\nANSW=Y\nRSRC=/PC/lobby\n", link.Pending("GRSP")->body);
    link.Answer("GRSP", {});
    EXPECT_EQ("answer sent bo 1 0", rec.Last());
    EXPECT_FALSE(bo->temporaryTracking);
    // The tracking started for the invitation ends with it. A missing PDEL would leave bo
    // subscribed for good.
    EXPECT_EQ(1, link.PendingCount("PDEL"));

    // Revoking every pending own invitation when a game ends.
    al->Invite();
    link.Answer("GINV", {});
    comm->RevokeAllInvitations();
    link.Answer("GRVK", {});
    EXPECT_EQ("revoke sent al 0", rec.Last());
}

TEST_F(CommunicatorTest, MessagesInboxAndConversations) {
    Online({{"al", 11, "A"}});
    Conversation* chat = comm->FindBuddy("al")->Chat();
    chat->SendChat("hi", "ready?", 30);
    EXPECT_EQ("TYPE=C\nUSER=al\nSUBJ=hi\nBODY=ready?\nSECS=30\n", link.Pending("SEND")->body);
    // A sent message enters the inbox at once, before the server has answered; a failed one is
    // taken out again.
    EXPECT_EQ(1, comm->GetInbox().Count());
    link.Answer("SEND", {});
    EXPECT_EQ("sent al stored 0", rec.Last());
    chat->SendChat("", "lost", 0);
    link.Answer("SEND", {}, kMessengerGagged);
    // -408 is already a client result and passes the mapping unchanged.
    EXPECT_EQ("sent al stored -408", rec.Last());
    EXPECT_EQ(1, comm->GetInbox().Count()); // the failed copy went again
    chat->SendAnnouncement("note");
    link.Answer("SEND", {});
    // An announcement leaves no copy, so the listener gets no message record.
    EXPECT_EQ("sent al 0", rec.Last());

    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "al@d.net/PC"}, {"BODY", "go"}, {"TIME", "5"}});
    EXPECT_EQ("received al go", rec.Last());
    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "stranger"}, {"BODY", "psst"}});
    EXPECT_EQ("received - psst", rec.Last()); // no conversation: not tied to a user
    EXPECT_EQ(1, comm->GetUnthreadedMessages().Count());
    // The sent "hi" and the received "go" share the conversation; the lost message is gone from it
    // as well.
    EXPECT_EQ(2, chat->Messages().Count());
    link.Notice("RECV", {{"TYPE", "A"}, {"USER", "admin"}, {"BODY", "maintenance"}});
    EXPECT_EQ("announcement admin maintenance", rec.Last());
    // The three are "hi", "go" and "psst". The announcement was only reported, not stored.
    EXPECT_EQ(3, comm->GetInbox().Count());
    // New messages go to the front, so index 0 is the latest one.
    EXPECT_TRUE(comm->GetInbox().At(0)->Unread());

    // A full inbox evicts the oldest, from its conversation too.
    comm->SetMaxInbox(3);
    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "al"}, {"BODY", "newest"}});
    EXPECT_EQ(3, comm->GetInbox().Count());
    EXPECT_EQ(2, chat->Messages().Count());
    EXPECT_STREQ("newest", chat->Messages().At(0)->Body());
    EXPECT_STREQ("go", chat->Messages().At(1)->Body());
    comm->SetMaxInbox(0);
    EXPECT_EQ(0, comm->GetInbox().Count());
    // The messages belong to the inbox, so the conversation must not keep pointers to those that
    // were removed.
    EXPECT_EQ(0, chat->Messages().Count());
    // Room is made again, so that the silence below comes from the gag and not from an inbox of
    // size 0.
    comm->SetMaxInbox(128);

    // Gagged: chat in is dropped, chat out fails from the next pump.
    link.Notice("ADMN", {{"TYPE", "GAG"}});
    // Taken after the GAG notice, which makes a listener call of its own.
    const size_t before = rec.calls.size();
    link.Notice("RECV", {{"TYPE", "C"}, {"USER", "al"}, {"BODY", "x"}});
    EXPECT_EQ(before, rec.calls.size());
    chat->SendChat("", "y", 0);
    // The refusal is not reported from inside SendChat, so a caller is not called back before its
    // own call has returned.
    EXPECT_EQ(before, rec.calls.size());
    comm->OnIdle(link.now);
    EXPECT_EQ("sent al -408", rec.Last());
}

TEST_F(CommunicatorTest, BroadcastRefusalsAndFailedRecipients) {
    Online({{"al", 11, "A"}, {"bo", 12, "A"}});
    comm->BroadcastMessage(nullptr, 0, 1, "", "x", 0);
    comm->OnIdle(link.now);
    // An empty list of recipients fails with -407 from the next pump, and nobody is named as
    // failed.
    EXPECT_EQ("broadcast -407 0", rec.Last());
    comm->BroadcastToBuddies(1, "s", "b", 0);
    // All recipients go into one request, each as name and resource, separated by commas inside
    // the quotes.
    EXPECT_EQ("TYPE=C\nUSER=\"al/PC/lobby,bo/PC/lobby\"\nSUBJ=s\nBODY=b\nSECS=0\n",
              link.Pending("BRDC")->body);
    link.Answer("BRDC", {{"ERRS", "bo/PC/lobby:user"}});
    // The broadcast as a whole succeeded, hence the 0, while the list names the one refused
    // recipient. The address from ERRS was matched back to bo.
    EXPECT_EQ("broadcast 0 1 bo:-402", rec.Last());
}

// Removing a listener during a call must neither break the walk nor make it skip the next one.
TEST_F(CommunicatorTest, ListenerRemovedInItsOwnCallback) {
    struct Leaving : Recorder {
        Communicator* c = nullptr;
        void OnGagChanged(LocalPresence* l, int32_t g) override {
            Recorder::OnGagChanged(l, g);
            // The call is recorded first; after this line the client may no longer call this
            // object.
            c->RemoveListener(this);
        }
    };
    Online();
    Leaving first;
    first.c = comm;
    Recorder last;
    // Taken out and added again, so that rec stands directly behind the listener that leaves,
    // where a skip would show.
    comm->RemoveListener(&rec);
    comm->AddListener(&first);
    comm->AddListener(&rec);
    comm->AddListener(&last);
    link.Notice("ADMN", {{"TYPE", "GAG"}});
    link.Notice("ADMN", {{"TYPE", "UNGAG"}});
    EXPECT_EQ((std::vector<std::string>{"gag 1"}), first.calls);
    EXPECT_EQ((std::vector<std::string>{"gag 1", "gag 0"}), rec.calls);
    EXPECT_EQ((std::vector<std::string>{"gag 1", "gag 0"}), last.calls);
}

} // namespace

namespace {

using namespace Zorv;

TEST(CindraUserManagerLookups, AnswersMakeOrMarkRecords) {
    struct Heard : UserManagerListener {
        std::vector<std::string> names;
        // Starts at 1, so the 0 expected below can only come from a real call.
        int32_t error = 1;
        void OnUsersLookedUp(ManagedUser* const* users, int32_t count, int32_t e) override {
            error = e;
            for (int32_t i = 0; i < count; ++i)
                names.push_back(users[i]->Name());
        }
    } heard;
    CindraUserManager* users = CindraUserManager::Create(nullptr);
    users->AddListener(&heard);
    EXPECT_EQ(-707, users->LookupUserById(5, nullptr)); // no service to ask
    ManagedUser* known = users->AddUserRef(CindraUserManager::kKindBuddy, "al", 11);
    char buffer[512];
    // The packet writes into the buffer given to it, so the buffer has to stay alive as long as
    // the answer is used.
    Packet answer(buffer, sizeof buffer);
    // Gives the number of entries; each one is then addressed by its index, here 0 to 2.
    answer.SetNumber("userInfo.[]", 3);
    answer.SetString("userInfo.0.userName", "al");
    answer.SetInt64("userInfo.0.userId", 11);
    answer.SetString("userInfo.1.userName", "bo");
    answer.SetInt64("userInfo.1.userId", 12);
    answer.SetInt64("userInfo.1.xuid", 99);
    // The entry is counted in the size but has a negative id, so it makes no record and is missing
    // from the names heard.
    answer.SetInt64("userInfo.2.userId", -4); // no user
    users->OnLookupAnswer(answer);
    EXPECT_EQ((std::vector<std::string>{"al", "bo"}), heard.names);
    EXPECT_EQ(0, heard.error);
    // al was known already: the existing record gets a look-up reference and no second record is
    // made.
    EXPECT_TRUE(known->ReferencedUnder(CindraUserManager::kKindLookup));
    ManagedUser* bo = users->FindUserById(12);
    ASSERT_NE(nullptr, bo);
    EXPECT_EQ(bo, users->FindUserByAltId(99));
    // The second id and the extra block read back only when set.
    uint64_t alt = 1;
    EXPECT_FALSE(known->AltIdIfSet(&alt));
    // The 1 put in before the call is still there, so an unset id leaves the caller's variable
    // alone.
    EXPECT_EQ(1u, alt);
    EXPECT_TRUE(bo->AltIdIfSet(&alt));
    EXPECT_EQ(99u, alt);
    uint8_t extra[ManagedUser::kExtraSize] = {7};
    EXPECT_FALSE(bo->ExtraIfSet(&extra));
    const uint8_t block[ManagedUser::kExtraSize] = {1, 2, 3};
    bo->SetExtra(&block);
    // The whole block is compared, and the entries not listed above are 0, so the 7 from the first
    // try would show up.
    ASSERT_TRUE(bo->ExtraIfSet(&extra));
    EXPECT_EQ(0, std::memcmp(extra, block, sizeof extra));
    // The same answer again adds no second look-up reference.
    users->OnLookupAnswer(answer);
    // One reference comes from the buddy kind and one from the look-up.
    EXPECT_EQ(2, known->Total());
    ManagedUser* both[] = {known, bo};
    users->ReleaseLookedUpUsers(both, 2);
    // Only the look-up held bo, so bo goes, while al stays with the buddy reference.
    EXPECT_EQ(nullptr, users->FindUserById(12));
    EXPECT_EQ(1, known->Total());
    // An answer with an error makes nothing and reports none.
    heard.names.clear();
    // The entries are still in the packet; the error alone must keep them from being read.
    answer.error = -102;
    users->OnLookupAnswer(answer);
    EXPECT_TRUE(heard.names.empty());
    EXPECT_EQ(-102, heard.error);
    users->Destroy();
}

// The size comes from the server, so it only hints at the pool: 2000000000 is cut to 256 nodes and
// the list grows by steps as entries really arrive.
TEST_F(CommunicatorTest, HugeRosterSizeDoesNotPreallocate) {
    comm->OnConnected();
    link.Answer("AUTH", {{"USER", "me"}});
    link.Answer("RGET", {{"SIZE", "2000000000"}});
    EXPECT_LE(comm->GetBuddyList().PoolFree(), 256);
    link.Notice("ROST", {{"USER", "al"}, {"ATTR", "A"}});
    // The count follows the entries received, not the announced size.
    EXPECT_EQ(1, comm->GetBuddyList().Count());
}

// The change is matched to the entry without regard to case, and the entry then takes the server's
// spelling, so "al" becomes "AL".
TEST_F(CommunicatorTest, RosterChangeRenamesAndSettles) {
    Online({{"al", 11, "S"}, {"Zed", 12, "A"}, {"bo", 13, "A"}});
    link.Notice("RNOT", {{"USER", "AL@d.net/PC"}, {"CHNG", "X"}});
    // The registry subscribes the buddy's presence first.
    EXPECT_EQ("USER=AL\n", link.Pending("PADD")->body);
    link.Answer("PADD", {});
    // The settlement is reported only after the presence request is answered, so a listener finds
    // the buddy already tracked.
    EXPECT_EQ("own settled AL 1", rec.Last());
    EXPECT_EQ(kBuddyConfirmed, comm->FindBuddy("al")->State());
    // Online buddies first, then by name without regard to case.
    link.Notice("PGET", {{"USER", "Zed"}, {"SHOW", "CHAT"}});
    comm->SortBuddiesByPresence();
    // By name Zed would come last; being the only one online puts Zed in front of the other two.
    EXPECT_STREQ("Zed", comm->GetBuddyList().At(0)->Name());
    EXPECT_STREQ("AL", comm->GetBuddyList().At(1)->Name());
    EXPECT_STREQ("bo", comm->GetBuddyList().At(2)->Name());
}

} // namespace
