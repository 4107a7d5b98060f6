// The game's messenger side of two players against the local service's
// messenger over loopback: a buddy request and its answer, presence in the
// user records, a chat line with its history, a game notice and a declined
// invitation, each reaching the other player's notices.
#include "online/play/screens/GameMessenger.h"

#include "tools/localservice/Accounts.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/tests/LocalMessengerLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zorv::CindraUserManager;
using Zorv::Communicator;

struct Sink final : MessengerNoticeSink {
    std::vector<std::string> calls;
    bool Has(const std::string& s) const {
        for (const auto& c : calls)
            if (c == s) return true;
        return false;
    }
    void ShowMessengerNotice(int code, int) override { calls.push_back("notice " + std::to_string(code)); }
    void OnBuddyRequest(const char* n) override { calls.push_back(std::string("request ") + n); }
    void OnChatMessage(const char* n) override { calls.push_back(std::string("chat ") + n); }
    void OnGameInvitation(const char* n) override { calls.push_back(std::string("invited ") + n); }
    void OnInvitationDeclined(const char* n) override { calls.push_back(std::string("declined ") + n); }
    void OnInvitationRevoked(const char* n) override { calls.push_back(std::string("revoked ") + n); }
    void OnGameNotice(const char* n, const char* c) override {
        calls.push_back(std::string("game notice ") + n + " " + c);
    }
};

struct Player {
    Player(uint16_t port, const std::string& key, const std::string& name, uint64_t id) : link(port) {
        link.key = key;
        users = CindraUserManager::Create(nullptr);
        users->AddUserRef(CindraUserManager::kRoleCurrentUser, name.c_str(), id);
        comm = new Communicator(users, &link, nullptr);
        glue = new GameMessenger(comm);
        comm->AddListener(glue);
    }
    ~Player() {
        comm->RemoveListener(glue);
        delete glue;
        delete comm;
        users->Destroy();
    }
    int32_t Number(const char* name) { return users->FindUserByName(name)->Number(); }
    localmessenger::SocketLink link;
    CindraUserManager* users;
    Communicator* comm;
    GameMessenger* glue;
};

class GameMessengerLocalService : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarmac-glue-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        folder = pattern;
        std::ofstream accounts(folder + "/accounts.txt");
        accounts << localservice::AccountLine("al", "s1", "pw", 5000000001ull, "Al", {}) << "\n"
                 << localservice::AccountLine("bo", "s2", "pw", 5000000101ull, "Bo", {}) << "\n";
        accounts.close();
        localservice::Options options;
        options.dataFolder = folder;
        std::string error;
        ASSERT_TRUE(service.Start(options, &error)) << error;
        service.Messenger().RememberKey("key-al", 5000000001ull, "Al");
        service.Messenger().RememberKey("key-bo", 5000000101ull, "Bo");
        GameMessenger::SetNoticeSink(&sink);
    }
    void TearDown() override {
        GameMessenger::SetNoticeSink(nullptr);
        std::system(("rm -rf " + folder).c_str());
    }
    bool Until(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            service.Poll(2);
            for (Player* p : players)
                p->link.Pump();
            if (done()) return true;
        }
        return false;
    }
    bool LogIn(Player& p) {
        players.push_back(&p);
        if (!p.link.Connected()) return false;
        p.comm->OnConnected();
        return Until([&] { return p.comm->GetState() == Communicator::kOnline; });
    }

    std::string folder;
    localservice::LocalService service;
    std::vector<Player*> players;
    Sink sink;
};

TEST_F(GameMessengerLocalService, TwoPlayersBecomeBuddiesChatAndAnswerAnInvitation) {
    Player al(service.MessengerPort(), "key-al", "Al", 5000000001ull);
    Player bo(service.MessengerPort(), "key-bo", "Bo", 5000000101ull);
    ASSERT_TRUE(LogIn(al));
    ASSERT_TRUE(LogIn(bo));

    ASSERT_TRUE(al.glue->AddBuddy("bo"));
    ASSERT_TRUE(Until([&] { return sink.Has("request Al"); }));
    ASSERT_TRUE(Until([&] { return al.comm->FindBuddy("bo") != nullptr; }));
    EXPECT_TRUE(al.glue->FindUserInfoByNumber(al.Number("Bo")).actions & MessengerActions::kOwnRequest);
    EXPECT_TRUE(bo.glue->FindUserInfoByNumber(bo.Number("Al")).actions & MessengerActions::kTheirRequest);
    ASSERT_TRUE(bo.glue->AnswerBuddyRequest(bo.Number("Al"), 0));
    ASSERT_TRUE(Until([&] { return al.comm->FindBuddy("bo")->State() == Zorv::kBuddyConfirmed; }));

    // Bo comes online: Al's record of Bo may chat.
    bo.comm->GetLocalUser()->SetShow(2);
    bo.comm->GetLocalUser()->PublishPresence();
    ASSERT_TRUE(Until([&] { return al.glue->FindUserInfoByNumber(al.Number("Bo")).online == 1; }));
    EXPECT_TRUE(al.glue->FindUserInfoByNumber(al.Number("Bo")).actions & MessengerActions::kMayChat);

    // A chat line: announced, unread until its history is read.
    ASSERT_TRUE(al.glue->SendChat(al.Number("Bo"), "race?"));
    ASSERT_TRUE(Until([&] { return sink.Has("chat Al"); }));
    EXPECT_TRUE(bo.glue->FindUserInfoByNumber(bo.Number("Al")).actions & MessengerActions::kUnread);
    EXPECT_STREQ("<Al> race?\n", bo.glue->GetChatHistory(bo.Number("Al"), 10));
    EXPECT_FALSE(bo.glue->FindUserInfoByNumber(bo.Number("Al")).actions & MessengerActions::kUnread);

    // A game notice arrives as one, not as a chat line.
    ASSERT_TRUE(al.glue->SendNoticeMessage("bo", "0", "Al shared a blueprint"));
    ASSERT_TRUE(Until([&] { return sink.Has("game notice Al 0"); }));
    EXPECT_STREQ("<Al> race?\n", bo.glue->GetChatHistory(bo.Number("Al"), 10));

    // An invitation, declined.
    ASSERT_TRUE(al.glue->InviteToGame(al.Number("Bo")));
    ASSERT_TRUE(Until([&] { return sink.Has("invited Al"); }));
    EXPECT_TRUE(bo.glue->HasInvitationFrom(bo.Number("Al")));
    ASSERT_TRUE(bo.glue->AnswerInvitation(bo.Number("Al"), 1));
    ASSERT_TRUE(Until([&] { return sink.Has("declined Bo"); }));
}

} // namespace
