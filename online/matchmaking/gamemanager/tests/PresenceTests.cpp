// What an online game shows through the messenger: the local presence
// follows the game (in game while it runs, joinable as the host allows,
// chat again when it goes), and the players met in it become recent
// players unless they are buddies; nothing of it in a LAN game.
#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LanLobbyRules.h"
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

// The user id is the player id times 100, so Element(2) is user 200, the buddy set up below, and
// Element(5) is user 500, the local user. The name is cut to fit its buffer and stays terminated.
Zorv::RosterElement Element(int32_t id, const char* name, int32_t slot) {
    Zorv::RosterElement e;
    e.playerId = id;
    e.userId = id * 100;
    e.slotIndex = slot;
    std::snprintf(e.userName, sizeof(e.userName), "%s", name);
    e.address.kind = 2;
    e.address.address[0] = uint32_t(id);
    return e;
}

// Runs one game against a real communicator whose link is a fake, so each presence change can be
// read back as a PSET request. Hub, users and communicator are raw pointers that SetUp fills and
// TearDown releases by hand.
class GamePresence : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        Zorv::TitleParameters* title = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        ASSERT_EQ(0, Zorv::Init(title));
        hub = Zorv::GetServiceHub();
        users = Zorv::CindraUserManager::Create(nullptr);
        users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "me", 500);
        comm = new Communicator(users, &link, nullptr);
        comm->SetMessagingDomain("d.net");
        hub->SetCommunicator(comm);
        ASSERT_TRUE(messengertest::StartOnline(link, *comm, {{"pal", 200, "A"}}));
        // Gives the user a show other than the game's, so a test can see it replaced by GAME and
        // put back as CHAT.
        comm->GetLocalUser()->SetShow(2); // chatting
    }
    // The order matters: the game goes while the hub still has its communicator, the hub lets go
    // of the communicator before it is deleted, and the users, which the communicator was built
    // on, go after it.
    void TearDown() override {
        game.reset();
        hub->SetCommunicator(nullptr);
        delete comm;
        users->Destroy();
        Zorv::Shutdown();
        SocketModuleStop(0);
    }
    // Delivers a packet with -1 as the sender's player id and processes it in the same call, so a
    // test can check the outcome as soon as this returns.
    void Feed(const Zorv::GameManagerPacketBuffer& packet) {
        game->ReceiveFromLink(-1, packet.Data(), packet.Length(), true, false);
        game->ProcessIncomingSystemPackets();
    }
    // The host's hello (the host is player 1) announcing a roster of four.
    void HostHello(const Zorv::GameProperties& properties) {
        Zorv::HostHelloPacket hello;
        hello.properties = properties;
        hello.rosterCount = 4;
        hello.hasHostElement = true;
        hello.host = Element(1, "boss", 0);
        // State 6 marks the host as fully connected, the state a joiner reaches when its mesh is
        // complete.
        hello.host.state = 6;
        Zorv::SystemPacket p(Zorv::kPacketHostHello);
        hello.Write(p);
        Feed(p);
    }
    void Roster(int32_t id, const char* name, int32_t slot) {
        Zorv::SystemPacket p(Zorv::kPacketRosterElement);
        Element(id, name, slot).WriteTo(p);
        Feed(p);
    }
    // The bodies of the presence requests sent since the last call.
    std::vector<std::string> Published() {
        std::vector<std::string> bodies;
        // Answering a request takes it off the pending ones, which is what moves the loop on. The
        // body is copied first because the pointer is not to be relied on after the answer.
        while (messengertest::SentRequest* sent = link.Pending("PSET")) {
            bodies.push_back(sent->body);
            link.Answer("PSET", {});
        }
        return bodies;
    }
    std::vector<std::string> RecentNames() {
        std::vector<std::string> names;
        comm->GetRecentPlayers().ForEach([&](Zorv::RecentPlayerEntry* e) { names.push_back(e->Name()); });
        return names;
    }
    // The added newline ties the match to the end of a line, so a longer value that merely starts
    // with the wanted text does not count.
    static bool Has(const std::string& body, const char* line) {
        return body.find(std::string(line) + "\n") != std::string::npos;
    }

    svctest::LogCapture log;
    Zorv::ServiceHubImpl* hub = nullptr;
    FakeMessengerLink link;
    Zorv::CindraUserManager* users = nullptr;
    Communicator* comm = nullptr;
    std::unique_ptr<GameManagerHostedGame> game = std::make_unique<GameManagerHostedGame>();
};

TEST_F(GamePresence, AJoinedGameShowsInThePresenceAndMeetsRecentPlayers) {
    // No port is given, so the game makes no links and hears only what Feed hands it. Player 5
    // with user 500 matches the element sent for "me" later.
    game->Configure(nullptr, 1, 2, 5, 500);
    Zorv::GameProperties properties;
    properties.participantCapacity = 4;
    HostHello(properties);
    std::vector<std::string> published = Published();
    // The hello alone publishes once, and already as joinable, before the local player's own
    // roster element has arrived.
    ASSERT_EQ(1u, published.size());
    EXPECT_TRUE(Has(published[0], "SHOW=GAME")) << published[0];
    EXPECT_TRUE(Has(published[0], "ATTR=J")) << published[0];

    // The local player, a buddy and a stranger: only the stranger is recent.
    Roster(5, "me", 1);
    Roster(2, "pal", 2);
    Roster(3, "rival", 3);
    // Users 500, 200 and 300 were met: the first is the local user and the second the buddy "pal",
    // which leaves "rival".
    EXPECT_EQ((std::vector<std::string>{"rival"}), RecentNames());

    // A host that stops taking joins makes the presence not joinable.
    properties.joinPolicy = 0;
    Zorv::HostPropertyChangePacket change;
    change.properties = properties;
    Zorv::SystemPacket p(Zorv::kPacketHostPropertyChange);
    change.Write(p);
    Feed(p);
    published = Published();
    ASSERT_EQ(1u, published.size());
    EXPECT_TRUE(Has(published[0], "SHOW=GAME")) << published[0];
    // Not joinable is expressed by leaving the attribute line out, so the search is for any ATTR
    // at all and not for a different value.
    EXPECT_EQ(std::string::npos, published[0].find("ATTR=")) << published[0];

    // The game goes: chat again, not joinable.
    game.reset();
    // Destroying the game is enough to publish; no leave or end call comes first.
    published = Published();
    ASSERT_EQ(1u, published.size());
    EXPECT_TRUE(Has(published[0], "SHOW=CHAT")) << published[0];
    EXPECT_EQ(std::string::npos, published[0].find("ATTR=")) << published[0];
}

TEST_F(GamePresence, AnObserverIsNeverJoinableAndALanGameShowsNothing) {
    struct Case {
        uint32_t lobbyId;
        bool observer;
        size_t published; // the host's hello, the join's completion, the start
    } cases[] = {
        {1, true, 3},
        {1, false, 3},
        {uint32_t(Zorv::kLanLobbyId), false, 0},
    };
    for (const Case& c : cases) {
        game = std::make_unique<GameManagerHostedGame>();
        // The communicator is shared by all the cases, so each starts again from chatting.
        comm->GetLocalUser()->SetShow(2);
        game->Configure(nullptr, c.lobbyId, 2, 5, 500);
        Zorv::GameProperties properties;
        properties.participantCapacity = 4;
        properties.observerCapacity = 2;
        HostHello(properties);
        Zorv::RosterElement self = Element(5, "me", 1);
        // Type 1 is an observer and 0 a participant; the observer capacity of 2 above gives the
        // former a place.
        self.type = c.observer ? 1 : 0;
        Zorv::SystemPacket own(Zorv::kPacketRosterElement);
        self.WriteTo(own);
        Feed(own);
        Roster(3, "rival", 2);
        Feed(Zorv::SystemPacket(Zorv::kPacketJoinComplete, 5));
        Feed(Zorv::SystemPacket(Zorv::kPacketGameStart));
        const std::vector<std::string> published = Published();
        // Three steps publish and the two roster elements add nothing. The loop below starts at
        // index 1 because entry 0 came from the hello, when the game could not yet know that its
        // player observes.
        ASSERT_EQ(c.published, published.size()) << c.lobbyId;
        // Once the local player is known, an observer is not joinable.
        for (size_t i = 1; i < published.size(); ++i)
            EXPECT_EQ(!c.observer, Has(published[i], "ATTR=J")) << published[i];
        EXPECT_EQ(c.published == 0, RecentNames().empty()) << c.lobbyId;
        game.reset();
        // Throws away what the game's end published, so the next case counts from zero.
        Published();
        // Recent players outlive the game, so they are cleared between cases. First is asked again
        // each time because the previous entry has just been removed.
        while (Zorv::RecentPlayerEntry* e = comm->GetRecentPlayers().First())
            comm->RemoveRecentPlayer(e);
    }
}

TEST_F(GamePresence, TheHostsSettersStartAndEndRefreshThePresence) {
    game->Configure(nullptr, 1, 2, 5, 500);
    Zorv::GameProperties properties;
    std::snprintf(properties.name, sizeof(properties.name), "%s", "docks");
    properties.participantCapacity = 4;
    ASSERT_EQ(0, game->HostGame(properties, Element(5, "me", 0)));
    game->SetPresenceJoinableFlag(false);
    // A repeated value must not cost a request; if it did, the total below would be five.
    game->SetPresenceJoinableFlag(false); // unchanged: nothing
    game->StartGame();
    game->SetJoinMode(1);
    game->EndGame();
    const std::vector<std::string> published = Published();
    // The requests are read once at the end, so the count covers everything from HostGame on. With
    // the flag cleared, neither the start, the join mode nor the end brings the attribute back,
    // and an ended game still shows as GAME while its object lives.
    ASSERT_EQ(4u, published.size());
    for (const std::string& body : published) {
        EXPECT_TRUE(Has(body, "SHOW=GAME")) << body;
        EXPECT_EQ(std::string::npos, body.find("ATTR=")) << body;
    }
}

} // namespace
