// The game's messenger side of two players against the local service's
// messenger over loopback: a buddy request and its answer, presence in the
// user records, a chat line with its history, a game notice and a declined
// invitation, each reaching the other player's notices.
#include "online/play/screens/GameMessenger.h"
#include "online/play/screens/tests/NoticeRecorder.h"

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

using Sink = NoticeRecorder;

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
        std::string error;
        ASSERT_TRUE(local.Start(&error)) << error;
        GameMessenger::SetNoticeSink(&sink);
    }
    void TearDown() override { GameMessenger::SetNoticeSink(nullptr); }
    bool Until(const std::function<bool()>& done) { return local.Until(done); }
    bool LogIn(Player& p) { return local.LogIn(p.link, *p.comm); }

    localmessenger::LocalMessengerService local;
    localservice::LocalService& service = local.service;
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
