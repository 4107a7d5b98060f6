// The local messenger with two messenger clients over loopback: login by
// the service's key, buddy request and answer, presence, chat with inbox
// and conversations, invitations, blocking, search, broadcast and the
// administrative notice.
#include "online/service/CindraUserManager.h"
#include "online/service/MessageServices.h"
#include "online/service/Packet.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/tests/support/PacketText.h"
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Body.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/Messenger.h"
#include "tools/localservice/tests/LocalMessengerLink.h"
#include "tools/localservice/tests/LocalServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

using localmessenger::SocketLink;

// Drives real messenger clients against a local service and checks what each one hears. Listener
// callbacks become lines of text in calls, holding names and codes in a fixed layout, and a test
// acts on one client, then pumps with Until until the expected line turns up on the other. The
// literals in the tests must match these layouts character for character. The second fixture,
// further down, uses no clients: it hands login frames straight to the messenger and collects the
// answers under a clock it moves itself.
struct Events : CommListener {
    std::vector<std::string> calls;
    // Compares whole lines and searches the full history, so a line left from an earlier step also
    // counts. A test waiting for the same event twice has to clear calls first or count lines.
    bool Has(const std::string& s) const {
        for (const auto& c : calls)
            if (c == s) return true;
        return false;
    }
    void OnPresenceUpdated(ManagedUser* u) override {
        if (u != nullptr)
            calls.push_back(std::string("presence ") + u->Name() + " " + std::to_string(u->PresenceCode()));
    }
    // The entry may be null, which is written as "-"; the code at the end still tells the outcome.
    void OnBuddyAdded(BuddyEntry* b, int32_t e) override {
        calls.push_back(std::string("buddy added ") + (b ? b->Name() : "-") + " " + std::to_string(e));
    }
    void OnOwnBuddyRequestSettled(BuddyEntry* b, int32_t a) override {
        calls.push_back(std::string("own settled ") + b->Name() + " " + std::to_string(a));
    }
    void OnReceivedBuddyRequestEnded(BuddyEntry* b, int32_t a, int32_t e) override {
        calls.push_back(std::string("their ended ") + b->Name() + " " + std::to_string(a) + " " +
                        std::to_string(e));
    }
    void OnBlockAdded(BlockEntry* b, int32_t e) override {
        calls.push_back(std::string("block added ") + (b ? b->Name() : "-") + " " + std::to_string(e));
    }
    void OnMessageSent(ManagedUser* u, MessengerMessage*, int32_t e) override {
        calls.push_back(std::string("sent ") + (u ? u->Name() : "-") + " " + std::to_string(e));
    }
    void OnMessageReceived(MessengerMessage* m) override {
        calls.push_back(std::string("received ") + (m->User() ? m->User()->Name() : "-") + " " + m->Body());
    }
    // Writes the code, the number of entries and each entry's reason, but not the users.
    // "broadcast 0 1 -402" is code 0 with one entry whose reason is -402.
    void OnBroadcastSent(int32_t e, int32_t n, ManagedUser* const*, const int32_t* reasons) override {
        std::string s = "broadcast " + std::to_string(e) + " " + std::to_string(n);
        for (int32_t i = 0; i < n; ++i)
            s += " " + std::to_string(reasons[i]);
        calls.push_back(s);
    }
    void OnInvitationSent(ManagedUser* u, int32_t e) override {
        calls.push_back(std::string("invite sent ") + u->Name() + " " + std::to_string(e));
    }
    void OnRevocationSent(ManagedUser* u, int32_t e) override {
        calls.push_back(std::string("revoke sent ") + u->Name() + " " + std::to_string(e));
    }
    void OnInvitationReceived(ManagedUser* u) override {
        calls.push_back(std::string("invited by ") + u->Name());
    }
    void OnInvitationWithdrawn(ManagedUser* u) override {
        calls.push_back(std::string("withdrawn ") + u->Name());
    }
    void OnInvitationAnswered(ManagedUser* u, int32_t a) override {
        calls.push_back(std::string("answered ") + u->Name() + " " + std::to_string(a));
    }
    // A null result list leaves just the code, while found users follow it by name, as in "search
    // 0 Cy".
    void OnUserSearchFinished(PooledList<ManagedUser>* r, int32_t e) override {
        std::string s = "search " + std::to_string(e);
        if (r != nullptr) r->ForEach([&](ManagedUser* u) { s += std::string(" ") + u->Name(); });
        calls.push_back(s);
    }
};

// One messenger user: its registry, client and connection.
struct Player {
    // The communicator is built on the registry and the link, so the current user and the key are
    // set before it exists.
    Player(uint16_t port, const std::string& key, const std::string& name, uint64_t id) : link(port) {
        link.key = key;
        users = CindraUserManager::Create(nullptr);
        users->AddUserRef(CindraUserManager::kRoleCurrentUser, name.c_str(), id);
        comm = new Communicator(users, &link, nullptr);
        comm->AddListener(&events);
    }
    ~Player() {
        // The communicator goes first because it was given the registry and the link. The link and
        // events are members, so they outlive this body.
        delete comm;
        users->Destroy();
    }
    SocketLink link;
    CindraUserManager* users;
    Communicator* comm;
    Events events;
};

class LocalMessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(local.Start(&error)) << error;
    }
    bool Until(const std::function<bool()>& done, int ms = 5000) { return local.Until(done, ms); }
    bool LogIn(Player& p) { return local.LogIn(p.link, *p.comm); }

    localmessenger::LocalMessengerService local;
    // Refers into local, which therefore has to be declared before it.
    localservice::LocalService& service = local.service;
};

TEST_F(LocalMessengerTest, WrongKeyIsRefused) {
    Player mallory(service.MessengerPort(), "guessed", "Al", 5000000001ull);
    // The list takes the address of a link on this test's stack, so it must not be used once
    // mallory is gone.
    local.links.push_back(&mallory.link);
    mallory.comm->OnConnected();
    ASSERT_TRUE(Until([&] { return mallory.comm->GetState() == Communicator::kFailed; }));
    EXPECT_EQ(MessengerCode("auth"), mallory.comm->FailedError());
}

// The steps build on each other: presence, chat and invitations all go through the buddy entries
// made at the start, and the block comes late because it cuts off al's chat.
TEST_F(LocalMessengerTest, TwoPlayersBecomeBuddiesChatInviteAndBlock) {
    Player al(service.MessengerPort(), "key-al", "Al", 5000000001ull);
    Player bo(service.MessengerPort(), "key-bo", "Bo", 5000000101ull);
    ASSERT_TRUE(LogIn(al));
    ASSERT_TRUE(LogIn(bo));
    EXPECT_EQ(0, al.comm->GetBuddyList().Count());

    // A buddy request, accepted.
    al.comm->AddBuddy("bo");
    // One request creates an entry on both sides: bo's stands for a request from Al, al's for the
    // one still unanswered.
    ASSERT_TRUE(Until([&] { return bo.events.Has("buddy added Al 0"); }));
    ASSERT_TRUE(Until([&] { return al.events.Has("buddy added Bo 0"); }));
    BuddyEntry* request = bo.comm->FindBuddy("al");
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(kBuddyTheirRequest, request->State());
    // Passing 0 accepts, yet the callbacks report acceptance as 1: "own settled Bo 1" at al,
    // "their ended Al 1 0" at bo. Invitations below use the same reversed pair.
    request->AnswerBuddyRequest(0);
    ASSERT_TRUE(Until([&] { return al.events.Has("own settled Bo 1"); }));
    EXPECT_TRUE(bo.events.Has("their ended Al 1 0"));
    EXPECT_EQ(kBuddyConfirmed, al.comm->FindBuddy("bo")->State());

    // Presence.
    bo.comm->GetLocalUser()->SetShow(6);
    bo.comm->GetLocalUser()->PublishPresence();
    // The 6 is the value given to SetShow, coming back through PresenceCode on al's copy of the
    // user.
    ASSERT_TRUE(Until([&] { return al.events.Has("presence Bo 6"); }));
    EXPECT_TRUE(al.comm->FindBuddy("bo")->User()->PlaysLocalTitle());

    // Chat both ways, into inbox and conversations.
    al.comm->FindBuddy("bo")->Chat()->SendChat("", "race?", 0);
    ASSERT_TRUE(Until([&] { return bo.events.Has("received Al race?"); }));
    bo.comm->FindBuddy("al")->Chat()->SendChat("", "go", 0);
    ASSERT_TRUE(Until([&] { return al.events.Has("received Bo go"); }));
    // Al sent one message and received one, so a count of 2 shows that the inbox keeps sent
    // messages as well as received ones.
    EXPECT_EQ(2, al.comm->GetInbox().Count());
    EXPECT_EQ(2, al.comm->FindBuddy("bo")->Chat()->Messages().Count());

    // Invitations: accepted, declined, revoked.
    GameInvitation* toBo = al.comm->FindBuddy("bo")->Invitation();
    toBo->Invite();
    ASSERT_TRUE(Until([&] { return bo.events.Has("invited by Al"); }));
    bo.comm->FindBuddy("al")->Invitation()->AnswerInvitation(0);
    ASSERT_TRUE(Until([&] { return al.events.Has("answered Bo 1"); }));
    // Without clearing, the first round's "invited by Al" would satisfy the next wait at once.
    al.events.calls.clear();
    bo.events.calls.clear();
    toBo->Invite();
    ASSERT_TRUE(Until([&] { return bo.events.Has("invited by Al"); }));
    bo.comm->FindBuddy("al")->Invitation()->AnswerInvitation(1);
    ASSERT_TRUE(Until([&] { return al.events.Has("answered Bo 0"); }));
    toBo->Invite();
    // The second round already left "invited by Al" in bo's log, so this waits for a second line
    // instead. The invitation must also be pending before it can be revoked.
    ASSERT_TRUE(Until([&] { return toBo->SentPending() && bo.events.calls.size() >= 2; }));
    toBo->RevokeInvitation();
    ASSERT_TRUE(Until([&] { return bo.events.Has("withdrawn Al"); }));

    // Search, and a broadcast with one recipient offline.
    al.comm->SearchUsers("c", true, 10);
    ASSERT_TRUE(Until([&] { return al.events.Has("search 0 Cy"); }));
    // No Player exists for Cy, which makes this the offline recipient. The call supplies the
    // ManagedUser the recipient array needs.
    ManagedUser* cy = al.users->AddUserRef(CindraUserManager::kKindSearch, "Cy", 0);
    ManagedUser* recipients[] = {al.comm->FindBuddy("bo")->User(), cy};
    al.comm->BroadcastMessage(recipients, 2, 1, "", "all", 0);
    // The broadcast as a whole reports 0 and lists only the recipient it could not reach: one
    // entry out of two, reason -402.
    ASSERT_TRUE(Until([&] { return al.events.Has("broadcast 0 1 -402"); }));
    ASSERT_TRUE(Until([&] { return bo.events.Has("received Al all"); }));

    // Blocked: al's chat reaches bo no more.
    bo.comm->AddBlock("al", 1);
    ASSERT_TRUE(Until([&] { return bo.events.Has("block added Al 0"); })) << bo.events.calls.back();
    bo.events.calls.clear();
    al.comm->FindBuddy("bo")->Chat()->SendChat("", "hello?", 0);
    // Al is told 0 although bo has blocked him, so the sender does not learn of the block. Has is
    // tested first, which keeps back() from running on an empty list.
    ASSERT_TRUE(Until([&] { return al.events.Has("sent Bo 0") && al.events.calls.back() == "sent Bo 0"; }));
    // The condition can never hold, so this pumps for the full 300 ms, and its false result is
    // expected and dropped.
    Until([] { return false; }, 300); // give a stray message every chance
    EXPECT_FALSE(bo.events.Has("received Al hello?"));

    // The service boots al.
    ASSERT_TRUE(service.Messenger().PushAdmin("al", "BOOT"));
    // The notice arrives at the link as a code and a text, not through the listener, so the wait
    // looks there.
    ASSERT_TRUE(Until([&] { return !al.link.reported.empty(); }));
    EXPECT_EQ(-208, al.link.reported[0].first);
    EXPECT_EQ("Admin Notice: Boot", al.link.reported[0].second);
}

} // namespace

namespace {

// Logins by name and password straight to the messenger, on a clock the
// test moves: each failure is answered late, counted for its account and
// its address, and past either count the logins stop being checked.
class MessengerPasswordLogin : public ::testing::Test {
protected:
    void SetUp() override {
        folder = localservicetest::MakeFolder();
        ASSERT_FALSE(folder.empty());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Load reads it.
        std::ofstream(folder + "/accounts.txt")
            << localservice::AccountLine("al", "salt1", "right one", 5000000001ull, "Al", {})
            << localservice::AccountLine("bo", "salt2", "bo's own", 5000000101ull, "Bo", {});
        std::string error;
        ASSERT_TRUE(accounts.Load(folder + "/accounts.txt", &error)) << error;
        messenger.SetAccounts(&accounts);
        // The messenger reads time through this lambda, so adding to now is all it takes to move
        // its clock.
        messenger.SetClock([this] { return now; });
        messenger.SetLog([this](const std::string& line) { log.push_back(line); });
        // Files each answer under its connection and the ID from its body, which lets AnswerOf
        // tell thousands of pending logins apart.
        messenger.SetSender([this](void* c, const localservice::Frame& f) {
            const localservice::Body body = localservice::Body::Parse(f.body);
            answers[{c, body.GetNumber("ID", -1)}] = int32_t(f.code);
        });
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::filesystem::remove_all(folder, ec);
    }
    // A login on its own connection; its answer's code once answered
    // (0 taken, the "auth" code refused), or -1 while it waits.
    int64_t Login(const std::string& user, const std::string& pass, const std::string& peer) {
        // Ids start at 1 and double as the connection's pointer value, which serves only as a
        // distinct, non-null key and must not be dereferenced. The first login is filed under
        // {0x1, 1}.
        const int64_t id = ++next;
        void* connection = reinterpret_cast<void*>(intptr_t(id));
        messenger.Serve(connection,
                        {localservice::KindOf("AUTH"), 0,
                         localservice::Body().Set("ID", id).Set("USER", user).Set("PASS", pass).Text()},
                        peer);
        // The caller gets the id, not the answer; AnswerOf or Settled turns it into a code.
        return id;
    }
    int32_t AnswerOf(int64_t id) {
        auto it = answers.find({reinterpret_cast<void*>(intptr_t(id)), id});
        return it == answers.end() ? -1 : it->second;
    }
    // Runs the delayed answers out and gives the login's.
    int32_t Settled(int64_t id) {
        // The clock has to move before Tick, since a failure falls due a full 1000 ms after its
        // login. Each call thus also ages earlier failures by a second.
        now += 1000;
        messenger.Tick();
        return AnswerOf(id);
    }
    size_t LogLines(const std::string& part) const {
        size_t n = 0;
        for (const std::string& line : log)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string folder;
    localservice::Accounts accounts;
    // Declared after accounts, whose address it is given, so it is destroyed first.
    localservice::LocalMessenger messenger;
    int64_t now = 100000;
    int64_t next = 0;
    std::map<std::pair<void*, int64_t>, int32_t> answers;
    std::vector<std::string> log;
    const int32_t refused = MessengerCode("auth");
};

TEST_F(MessengerPasswordLogin, AFailureIsAnsweredAfterTheDelay) {
    const int64_t wrong = Login("al", "guess", "10.0.0.1");
    messenger.Tick();
    // Tests both sides of the limit: the login fails at 100000, is still unanswered at 100999 and
    // is answered at 101000.
    now += 999;
    messenger.Tick();
    EXPECT_EQ(-1, AnswerOf(wrong)) << "not before its second";
    now += 1;
    messenger.Tick();
    EXPECT_EQ(refused, AnswerOf(wrong));
    const int64_t right = Login("al", "right one", "10.0.0.1");
    // No Tick runs between the login and this check, so the answer must have come from within
    // Serve.
    EXPECT_EQ(0, AnswerOf(right)) << "a right password is answered at once";
}

TEST_F(MessengerPasswordLogin, GuessesPastTheCountsLockTheAccountOrTheAddressAndAreLogged) {
    // 2,000 guesses at one account from one address: five are checked.
    std::vector<int64_t> guesses;
    for (int i = 0; i < 2000; ++i)
        guesses.push_back(Login("al", "guess " + std::to_string(i), "10.0.0.1"));
    // All the guesses were made at one clock value, so a single second brings every answer due,
    // whether the guess was checked or turned away unchecked.
    now += 1000;
    messenger.Tick();
    for (const int64_t id : guesses)
        ASSERT_EQ(refused, AnswerOf(id));
    // The other 1,995 guesses leave no failure line. They do not count against the address either,
    // or bo's login from it below would be refused.
    EXPECT_EQ(5u, LogLines("failed login for \"al\" from 10.0.0.1"));
    // The lock is logged once, not for each guess it turns away, so a flood cannot fill the log.
    EXPECT_EQ(1u, LogLines("logins for \"al\" refused for now"));
    // The account is locked from every address, its right password too.
    EXPECT_EQ(refused, Settled(Login("al", "right one", "10.0.0.9")));
    // Another account from the same address still logs in.
    EXPECT_EQ(0, Settled(Login("bo", "bo's own", "10.0.0.1")));

    // Twenty failures from one address on names of every kind lock the
    // address, for every account; other addresses are not touched.
    for (int i = 0; i < 25; ++i)
        Settled(Login("nobody" + std::to_string(i), "x", "10.0.0.2"));
    // Each name is tried once, so no account count is reached: 20 tries are checked and the last 5
    // refused unchecked. The leading quote in the pattern closes the name and keeps the address's
    // own lock line from matching.
    EXPECT_EQ(20u, LogLines("\" from 10.0.0.2"));
    EXPECT_EQ(1u, LogLines("logins from 10.0.0.2 refused for now"));
    EXPECT_EQ(refused, Settled(Login("bo", "bo's own", "10.0.0.2")));
    // Shows that the refusal just before came from the address, since bo's account is open from
    // elsewhere.
    EXPECT_EQ(0, Settled(Login("bo", "bo's own", "10.0.0.3")));

    // Once the failures are older than the window, both log in again.
    now += 5 * 60 * 1000;
    // The clock now reads 430000. Al's failures date from 100000 and the twentieth from the other
    // address from 122000, so even the newest counted one is 308 seconds old.
    messenger.Tick();
    EXPECT_EQ(0, Settled(Login("al", "right one", "10.0.0.1")));
    EXPECT_EQ(0, Settled(Login("bo", "bo's own", "10.0.0.2")));
    // Each wrong password tried on al contains "guess", so one search per line covers all 2,000.
    for (const std::string& line : log)
        EXPECT_EQ(std::string::npos, line.find("guess")) << "no password in the log: " << line;
}

} // namespace
