// Voice blocking: the players' voice-blocked flags follow the messenger's
// block list, requests go to the messenger, and only its results change a
// flag; nothing in a LAN game or without a messenger online.
#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/SystemPackets.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/messenger/tests/support/FakeMessengerLink.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using messengertest::FakeMessengerLink;
using Zorv::Communicator;
using Zorv::GameManagerHostedGame;
using Zorv::GameManagerPlayer;

// The name matters most here, because the block list is matched by user name. It is cut to the
// size of the field if too long.
Zorv::RosterElement Element(int32_t id, const char* name) {
    Zorv::RosterElement e;
    e.playerId = id;
    e.userId = id * 100;
    std::snprintf(e.userName, sizeof(e.userName), "%s", name);
    e.address.kind = 2;
    e.address.address[0] = uint32_t(id);
    e.voiceOn = true;
    return e;
}

class VoiceBlocking : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        Zorv::TitleParameters* title = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        ASSERT_EQ(0, Zorv::Init(title));
        hub = Zorv::GetServiceHub();
        users = Zorv::CindraUserManager::Create(nullptr);
        users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "me", 100);
        // Built but not yet given to the hub, so a test that has not called Online runs without a
        // messenger.
        comm = new Communicator(users, &link, nullptr);
        comm->SetMessagingDomain("d.net");
        // The 5 and 500 follow Element's pattern of id times 100, and no test joins a player 5.
        game->Configure(nullptr, 1, 2, 5, 500);
    }
    // Undoes SetUp from the last step back. The game goes first because it is registered with the
    // messenger, and the communicator goes before the user manager it was built with.
    void TearDown() override {
        game.reset();
        // Clears the hub's pointer before the object is deleted, so Shutdown does not meet a
        // dangling one. The check covers tests that never went online.
        if (hub->GetCommunicator() == comm) hub->SetCommunicator(nullptr);
        delete comm;
        users->Destroy();
        Zorv::Shutdown();
        SocketModuleStop(0);
    }
    // The messenger online with the blocked users and their list codes
    // ("A" mode 1, "M" mode 2, "I" mode 3).
    void Online(const std::vector<std::pair<std::string, std::string>>& blocked) {
        hub->SetCommunicator(comm);
        // Starts the login, which the fake link then answers step by step. The answers must keep
        // this order, since each one needs its request to be pending already.
        comm->OnConnected();
        ASSERT_TRUE(link.Answer("AUTH", {{"USER", "me@d.net/PC/lobby"}, {"TITL", "Tarmac"}, {"TIID", "7"}}));
        ASSERT_TRUE(link.Answer("RGET", {{"SIZE", "0"}}));
        // The first list was answered as empty; this second one is the block list. Its SIZE must
        // match the number of ROST notices that follow, for example 3 for three blocked users.
        ASSERT_TRUE(link.Answer("RGET", {{"SIZE", std::to_string(blocked.size())}}));
        for (const auto& [name, attr] : blocked)
            link.Notice("ROST", {{"USER", name}, {"ATTR", attr}});
        ASSERT_TRUE(link.Answer("EPGT", {{"ADDR", "me@mail"}, {"ENAB", "T"}}));
        // Answers these requests until none is pending, so that none is left to disturb a later
        // check.
        while (link.Answer("PADD", {})) {
        }
        ASSERT_EQ(Communicator::kOnline, comm->GetState());
    }
    // Players arrive by the host's hello (player 1) and roster elements.
    GameManagerPlayer* Join(int32_t id, const char* name) {
        // An empty game accepts its first player through the host's hello, which also brings the
        // properties and capacities. Later players need a roster element alone.
        if (game->PlayerCount() == 0) {
            Zorv::HostHelloPacket hello;
            hello.properties.meshMode = 1;
            hello.properties.participantCapacity = 4;
            hello.rosterCount = 4;
            hello.hasHostElement = true;
            hello.host = Element(id, name);
            hello.host.slotIndex = 0;
            hello.host.state = 6;
            Zorv::SystemPacket p(Zorv::kPacketHostHello);
            hello.Write(p);
            Feed(p);
        } else {
            Zorv::SystemPacket p(Zorv::kPacketRosterElement);
            Element(id, name).WriteTo(p);
            Feed(p);
        }
        return game->FindPlayer(id);
    }
    void Feed(const Zorv::GameManagerPacketBuffer& packet) {
        // The sender is given as -1 instead of a player id, since the first hello arrives before
        // the game has any players.
        game->ReceiveFromLink(-1, packet.Data(), packet.Length(), true, false);
        game->ProcessIncomingSystemPackets();
    }

    svctest::LogCapture log;
    Zorv::ServiceHubImpl* hub = nullptr;
    FakeMessengerLink link;
    Zorv::CindraUserManager* users = nullptr;
    Communicator* comm = nullptr;
    // Destroyed before the layer shuts down: it leaves the messenger's
    // listeners.
    std::unique_ptr<GameManagerHostedGame> game = std::make_unique<GameManagerHostedGame>();
};

// The flag is set as a player arrives, so the list has to be loaded before the joins. Modes 1 and
// 2 block voice while mode 3 and a missing entry do not, and "MUTED" finds "muted", so letter case
// is ignored.
TEST_F(VoiceBlocking, NewPlayersTakeTheirFlagFromTheBlockList) {
    // A failed ASSERT inside Online leaves that helper alone, so the wrapper is needed to end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(Online({{"all", "A"}, {"muted", "M"}, {"ignored", "I"}}));
    struct Case {
        int32_t id;
        const char* name;
        bool blocked;
        int32_t state;
    };
    const Case cases[] = {
        {1, "all", true, 3}, {2, "MUTED", true, 3}, {3, "ignored", false, 1}, {4, "friend", false, 1}};
    for (const Case& k : cases) {
        GameManagerPlayer* p = Join(k.id, k.name);
        ASSERT_NE(nullptr, p) << k.name;
        EXPECT_EQ(k.blocked, p->voiceBlocked) << k.name;
        EXPECT_EQ(k.state, p->GetVoiceState()) << k.name;
    }
    // Changes the field directly and asks again: the voice state is worked out from the flags on
    // each call, with 3 for blocked, 2 for voice off and 1 otherwise.
    game->FindPlayer(4)->voiceOn = false;
    EXPECT_EQ(2, game->FindPlayer(4)->GetVoiceState()) << "voice off";
}

// Mode 1 acts as modes 2 and 3 together. Blocking the voice of a mode 3 user therefore gives mode
// 1, and lifting it from mode 1 falls back to 3, so the other block survives. Mode 2 holds nothing
// else, so its entry is removed.
TEST_F(VoiceBlocking, RequestsGoToTheMessengerAndOnlyResultsChangeTheFlag) {
    ASSERT_NO_FATAL_FAILURE(Online({{"all", "A"}, {"muted", "M"}, {"ignored", "I"}}));
    GameManagerPlayer* all = Join(1, "all");
    GameManagerPlayer* muted = Join(2, "muted");
    GameManagerPlayer* ignored = Join(3, "ignored");
    GameManagerPlayer* fresh = Join(4, "fresh");

    struct Case {
        GameManagerPlayer* player;
        bool block;
        const char* kind; // the request sent
        const char* attr; // its list code, "" for a removal
        bool after;       // the flag once the messenger agreed
    };
    const Case cases[] = {
        {fresh, true, "RADD", "M", true},   // no entry: added with mode 2
        {ignored, true, "RADD", "A", true}, // mode 3: changed to mode 1
        {all, false, "RADD", "I", false},   // mode 1: changed to mode 3
        {muted, false, "RDEL", "", false},  // mode 2: removed
    };
    for (const Case& k : cases) {
        const bool before = k.player->voiceBlocked;
        k.player->SetVoiceBlocked(k.block);
        Zorv::GameManagerPlayer* p = k.player;
        messengertest::SentRequest* sent = link.Pending(k.kind);
        ASSERT_NE(nullptr, sent) << p->userName;
        EXPECT_NE(std::string::npos, sent->body.find(std::string("USER=") + p->userName)) << sent->body;
        // A removal names the user and has no list code to compare.
        if (k.attr[0] != 0) {
            EXPECT_NE(std::string::npos, sent->body.find(std::string("ATTR=") + k.attr)) << sent->body;
        }
        EXPECT_EQ(before, p->voiceBlocked) << "unchanged until the result";
        ASSERT_TRUE(link.Answer(k.kind, {}));
        EXPECT_EQ(k.after, p->voiceBlocked) << p->userName;
    }

    // Asking for the flag a player already has sends nothing; a refused
    // request changes nothing.
    fresh->SetVoiceBlocked(true);
    // Adds both kinds, because a needless request could be either an add or a removal.
    EXPECT_EQ(0, link.PendingCount("RADD") + link.PendingCount("RDEL"));
    // The player is blocked with mode 2 by now, so this asks for a removal. The error answer below
    // leaves both the request undone and the flag set.
    fresh->SetVoiceBlocked(false);
    ASSERT_TRUE(link.Answer("RDEL", {}, Zorv::MessengerCode("netw")));
    EXPECT_TRUE(fresh->voiceBlocked);
    // A result for a user who plays no part in the game changes nothing.
    comm->AddBlock("stranger", 2);
    ASSERT_TRUE(link.Answer("RADD", {}));
    EXPECT_TRUE(fresh->voiceBlocked);
    EXPECT_FALSE(all->voiceBlocked);
}

// Covers three ways the flag must stay false: no messenger in the hub, a LAN game at the time of
// joining, and a LAN game when a result arrives.
TEST_F(VoiceBlocking, NothingInALanGameOrWithoutAMessengerOnline) {
    // Joins before Online is called, so there is no list to read even though "all" is blocked in
    // it later.
    GameManagerPlayer* offline = Join(1, "all");
    EXPECT_FALSE(offline->voiceBlocked);
    offline->SetVoiceBlocked(true);
    EXPECT_TRUE(link.Kinds().empty()) << "no messenger";

    ASSERT_NO_FATAL_FAILURE(Online({{"all", "A"}, {"other", "A"}}));
    // The messenger stays online from here on, so the LAN setting alone explains why the list,
    // requests and results are ignored.
    game->SetLanGame(true);
    GameManagerPlayer* lan = Join(2, "other");
    EXPECT_FALSE(lan->voiceBlocked) << "a LAN game does not read the list";
    lan->SetVoiceBlocked(true);
    EXPECT_EQ(0, link.PendingCount("RADD"));
    GameManagerPlayer* third = Join(3, "third");
    // Goes to the communicator directly, since a LAN game sends no request of its own. The answer
    // then produces a real result for a player who is in the game.
    comm->AddBlock("third", 2);
    ASSERT_TRUE(link.Answer("RADD", {}));
    EXPECT_FALSE(third->voiceBlocked) << "nor takes its results";
}

} // namespace
