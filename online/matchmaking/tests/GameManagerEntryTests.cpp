/*
 * Drives the registration entry that puts the matchmaking managers into a service hub and takes
 * them out again, with a new hub for each test and lobby notices delivered by hand. Create comes
 * first, then an idle of the hub connects the managers to a new lobby connection, and
 * DestroyObjects undoes both while the hub lives on. The last test goes round the entry: it puts a
 * game manager of its own into the hub and reads the bytes sent to another player.
 */
#include "online/matchmaking/GameManagerEntry.h"

#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/matchmaking/gamemanager/SystemPackets.h"
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/matchmaking/playnow/PlayNowHubPort.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/service/Allocator.h"
#include "online/service/AttributeMap.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A notice as the lobby server pushes it.
void Push(Zorv::TransactionManager* lobby, const char* kind, const std::string& body) {
    svctest::Deliver(lobby, Zorv::LobbyKind(kind), 0, body);
}

// A game is named by LID and GID together; the tests change GID alone to mean another game.
std::string GameIds(int32_t lid, int32_t gid) {
    Zorv::Packet notice;
    notice.SetNumber("LID", lid);
    notice.SetNumber("GID", gid);
    return svctest::BodyText(notice);
}

struct Games final : Zorv::GameBrowserListener {
    std::vector<std::string> seen;
    void OnGameReceived(Zorv::BrowserGame* game, int32_t result) override {
        seen.push_back(game->name + " " + std::to_string(result));
    }
};

class GameManagerEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub = Zorv::ServiceHubImpl::Create();
        ASSERT_NE(nullptr, hub);
        entry = Zorv::CreateGameManagerEntry();
        ASSERT_NE(nullptr, entry);
    }
    // The managers go before the entry, and the entry before the hub they were put into. Some
    // tests have called DestroyObjects themselves, so it runs here a second time with nothing left
    // to take away.
    void TearDown() override {
        entry->DestroyObjects(hub);
        entry->Destroy();
        hub->Destroy();
    }
    Zorv::ServiceHubImpl* hub = nullptr;
    Zorv::ServiceRegistrationEntry* entry = nullptr;
};

// With a connection the entry puts the play-now service, the play-now
// manager and the game manager into the hub; the lobby connection's notices
// reach the game manager and the game browser from the next idle on; when
// the connection goes all three leave the hub and the lobby's handler table.
TEST_F(GameManagerEntryTest, MakesTheManagersWithAConnectionAndTakesThemAwayWithIt) {
    EXPECT_STREQ("GameManager", entry->Name());
    entry->Create(hub);
    Zorv::GameManager* games = hub->GetGameManager();
    Zorv::PlayNowManager* playNow = hub->GetPlayNowManager();
    ASSERT_NE(nullptr, games);
    ASSERT_NE(nullptr, playNow);
    EXPECT_NE(nullptr, hub->Accessor(31)) << "the play-now service";
    EXPECT_EQ(hub->ServiceForKind(0x706e6f77u), hub->Accessor(31)); // "pnow"
    EXPECT_NE(nullptr, hub->GetLanLobbyMaker());
    entry->Create(hub); // a second call makes nothing new
    EXPECT_EQ(games, hub->GetGameManager());
    EXPECT_EQ(playNow, hub->GetPlayNowManager());

    ASSERT_TRUE(hub->CreateLobbyConnection());
    // The managers were made before there was a lobby connection; this idle hooks them up to its
    // notices.
    hub->Idle();
    Zorv::TransactionManager* lobby = hub->Manager(Zorv::HubConnection::Lobby);
    ASSERT_NE(nullptr, lobby);
    Zorv::GameManagerHostedGame* game = games->JoinGame(7, 9, 1);
    ASSERT_NE(nullptr, game);
    Push(lobby, "GREM", GameIds(7, 10)); // another game
    EXPECT_EQ(0, game->EndRecord().reason);
    Push(lobby, "GREM", GameIds(7, 9));
    EXPECT_EQ(1, game->EndRecord().reason);

    // The browser hears the lobby's game-list push.
    Games listed;
    playNow->Browser().AddListener(&listed);
    Zorv::Packet record;
    record.SetNumber("LID", 1);
    record.SetNumber("GID", 4);
    record.SetString("N", "docks");
    Push(lobby, "GDAT", svctest::BodyText(record));
    EXPECT_EQ(std::vector<std::string>{"docks 0"}, listed.seen);
    playNow->Browser().RemoveListener(&listed);

    entry->DestroyObjects(hub);
    EXPECT_EQ(nullptr, hub->GetGameManager());
    EXPECT_EQ(nullptr, hub->GetPlayNowManager());
    EXPECT_EQ(nullptr, hub->GetLanLobbyMaker());
    EXPECT_EQ(nullptr, hub->Accessor(31));
    Push(lobby, "GREM", GameIds(7, 9)); // reaches nobody
    static char names[Zorv::TransactionManager::kHandlerCount][16];
    // Filling the table is the proof that the handlers are gone: one left behind would hold a
    // slot, and a registration in this loop would return null. The names are static, so they last
    // until TearDown destroys the hub.
    for (int32_t i = 0; i < Zorv::TransactionManager::kHandlerCount; ++i) {
        std::snprintf(names[i], sizeof(names[i]), "p%d", int(i));
        EXPECT_NE(nullptr, lobby->RegisterHandlerFunction(
                               {"test", names[i], 0}, [](Zorv::Packet&, void*) {}, nullptr))
            << i;
    }
    hub->Idle(); // no longer in the idle list
}

// Look-ups still out when the connection goes end with the managers: their
// cancelled answers reach nothing that is gone.
TEST_F(GameManagerEntryTest, LookUpsStillOutEndWithTheManagers) {
    entry->Create(hub);
    ASSERT_TRUE(hub->CreateLobbyConnection());
    hub->Idle();
    // No server answers here, so the connected state is set by hand for the queries to be
    // accepted.
    hub->Manager(Zorv::HubConnection::Lobby)->Status()->Set(Zorv::kStatusConnected, nullptr);
    Zorv::GameBrowser& browser = hub->GetPlayNowManager()->Browser();
    ASSERT_EQ(0, browser.QueryGame(1, 4));
    ASSERT_EQ(0, browser.QueryGame(1, 5));
    // Both queries are still waiting. browser refers into the play-now manager and must not be
    // used after this call; the idle that follows gives a late answer its chance to arrive.
    entry->DestroyObjects(hub);
    EXPECT_EQ(nullptr, hub->GetPlayNowManager());
    hub->Idle();
}

// The start-up reply starts the game manager;
// a failed one leaves it stopped and the play-now manager failed.
TEST_F(GameManagerEntryTest, TheStartupReplyStartsTheGameManager) {
    struct Case {
        int32_t error;
        bool started;
        int32_t state;
    };
    // The managers are made and destroyed anew in each round, so nothing carries over from the
    // good reply to the failed one. A good reply starts the game manager but leaves the play-now
    // manager at kConnecting.
    for (const Case c : {Case{0, true, Zorv::PlayNowManager::kConnecting},
                         Case{-21, false, Zorv::PlayNowManager::kFailed}}) {
        entry->Create(hub);
        Zorv::PlayNowManager* playNow = hub->GetPlayNowManager();
        ASSERT_NE(nullptr, playNow);
        playNow->Connect();
        Zorv::Packet reply;
        reply.error = c.error;
        playNow->OnStartupReply(reply);
        EXPECT_EQ(c.started, hub->GetGameManager()->Initialized()) << c.error;
        EXPECT_EQ(c.state, playNow->ConnectState()) << c.error;
        entry->DestroyObjects(hub);
    }
}

// A buddy who shows as joinable does not while it plays in the game this
// machine is in; the user manager stops asking before the game manager goes
// at logout.
TEST_F(GameManagerEntryTest, ABuddyInTheCurrentGameIsNotJoinable) {
    Zorv::CindraUserManager* users = Zorv::CindraUserManager::Create(hub);
    ASSERT_NE(nullptr, users);
    hub->SetCindraUserManager(users);
    auto buddy = [&](const char* name, uint64_t id) {
        Zorv::ManagedUser* user = users->AddUserRef(Zorv::CindraUserManager::kKindBuddy, name, id);
        user->presence = Zorv::New<Zorv::BuddyPresence>();
        user->presence->Update(2, 1, "", "", "", 2); // J set
        return user;
    };
    Zorv::ManagedUser* racer = buddy("racer", 300);
    Zorv::ManagedUser* other = buddy("other", 400);
    entry->Create(hub);
    Zorv::GameManager* games = hub->GetGameManager();
    ASSERT_NE(nullptr, games);

    Zorv::GameProperties race;
    std::strcpy(race.name, "race");
    race.participantCapacity = 4;
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = 100;
    Zorv::GameManagerPlayer player;
    player.playerId = 2;
    // 300 is the racer's id, which ties this player to the buddy. Buddy 400 is not added to a game
    // and has to stay joinable in each phase.
    player.userId = 300;
    struct Phase {
        const char* name;
        void (*enter)(Zorv::GameManager&, const Zorv::GameProperties&, const Zorv::RosterElement&,
                      Zorv::GameManagerPlayer&);
        bool racerJoinable;
    };
    // The phases share one manager and run in this order, each starting where the last one
    // stopped, so none can be moved or left out alone. The lambdas capture nothing, as a plain
    // function pointer requires, and get what they use as parameters.
    const Phase phases[] = {
        {"no game", [](auto&, auto&, auto&, auto&) {}, true},
        {"joining", [](Zorv::GameManager& g, auto&, auto&, auto&) { g.JoinGame(3, 5, 1); }, true},
        {"hosting without the racer",
         [](Zorv::GameManager& g, const Zorv::GameProperties& p, const Zorv::RosterElement& s, auto&) {
             // The joined game is cancelled and cleared by an idle before hosting starts. The
             // idles after HostGame make the new game current, which the next phase relies on.
             g.CancelJoin();
             g.Idle(0);
             g.HostGame(p, s, 3, 4);
             g.Idle(1);
             g.Idle(2);
         },
         true},
        {"the racer joined",
         [](Zorv::GameManager& g, auto&, auto&, Zorv::GameManagerPlayer& r) {
             g.GetCurrentGame()->AddPlayer(&r);
         },
         false},
        {"the game left",
         [](Zorv::GameManager& g, auto&, auto&, auto&) {
             g.GetCurrentGame()->SetEndRecord({2, 0, 0});
             g.Idle(3);
         },
         true},
    };
    for (const Phase& phase : phases) {
        phase.enter(*games, race, self, player);
        EXPECT_EQ(phase.racerJoinable, racer->J()) << phase.name;
        EXPECT_TRUE(other->J()) << phase.name;
    }
    ASSERT_EQ(0, games->GameCount());

    // Logout: the entry's objects go, then the entry itself.
    entry->DestroyObjects(hub);
    EXPECT_EQ(nullptr, users->GetGamePlayerQuery());
    entry->Destroy();
    // TearDown calls DestroyObjects and Destroy on entry once more, so it needs a live one; this
    // one has created nothing.
    entry = Zorv::CreateGameManagerEntry();
    EXPECT_TRUE(racer->J());
    racer->presence->Update(2, 1, "", "", "", 0);
    EXPECT_FALSE(racer->J()) << "the flag itself still counts";
    hub->SetCindraUserManager(nullptr);
    users->Destroy();
}

// A play-now result that makes another player host: only the host of the
// current game hands the creation record over, and only to a player of that
// game.
TEST_F(GameManagerEntryTest, TheHostHandsTheCreationRecordToTheNewHost) {
    // Takes the place of the network: each message is copied, since the sender's buffer need not
    // outlive the call, and 0 is returned for it.
    struct Link final : Zorv::PeerLink {
        explicit Link(Zorv::GameListenPort* port) : PeerLink(port, "l", 0, 0, 0, nullptr, false) {}
        int32_t SendData(const void* data, int32_t length, bool, bool, bool) override {
            sent.emplace_back(static_cast<const char*>(data), size_t(length));
            return 0;
        }
        std::vector<std::string> sent;
    };
    // Locals are destroyed in reverse order, so the manager goes before the link its player points
    // to, and the link before its listen port.
    Zorv::GameListenPort listen{Zorv::GameLinkConfig()};
    Link link(&listen);
    Zorv::GameManager manager;
    hub->SetGameManager(&manager);
    Zorv::PlayNowHubPort port(*hub);
    Zorv::HostSettings record;
    record.reserveHost = true;
    record.properties.participantCapacity = 6;
    std::snprintf(record.region, sizeof record.region, "tag7");
    std::snprintf(record.version, sizeof record.version, "v1.2");
    // Eight different bytes, so a swapped or shortened value would show on reading.
    record.reserved[0] = 0x0102030405060708LL;
    record.reservedCount = 1;
    Zorv::AttributeMap64 attributes(8);
    attributes.SetText("mode", "circuit");
    record.attributes = &attributes;
    EXPECT_FALSE(port.HostsCurrentGame()) << "no game";

    Zorv::GameProperties race;
    std::snprintf(race.name, sizeof race.name, "race");
    race.participantCapacity = 6;
    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameManagerHostedGame* game = manager.HostGame(race, self, 3, 4);
    ASSERT_NE(nullptr, game);
    manager.Idle(0);
    ASSERT_EQ(game, manager.GetCurrentGame());
    EXPECT_TRUE(port.HostsCurrentGame());
    Zorv::GameManagerPlayer other;
    other.playerId = 2;
    // The receiver is picked by this user id, not by playerId 2: 77 gets the record, while 78,
    // which no player here has, sends nothing.
    other.userId = 77;
    other.state = 6;
    other.link = &link;
    ASSERT_TRUE(game->AddPlayer(&other));

    port.SendProxyCreate(record, attributes, 78); // not in the game
    EXPECT_TRUE(link.sent.empty());
    port.SendProxyCreate(record, attributes, 77);
    ASSERT_EQ(1u, link.sent.size());
    Zorv::GameManagerPacketBuffer wire(reinterpret_cast<const uint8_t*>(link.sent[0].data()),
                                       int32_t(link.sent[0].size()));
    // The fields carry no names, so they must be read in the order they were written: 0x9C, then
    // the capacity 6 in 16 bits, then region and version.
    EXPECT_EQ(0x9C, wire.ReadU8());
    EXPECT_EQ(6, wire.ReadU16());
    char text[64];
    wire.ReadString(text, sizeof text);
    EXPECT_STREQ("tag7", text);
    wire.ReadString(text, sizeof text);
    EXPECT_STREQ("v1.2", text);
    EXPECT_EQ(1, wire.ReadU8());
    EXPECT_EQ(1, wire.ReadU16());
    EXPECT_EQ(0x0102030405060708LL, wire.ReadS64());
    // The same map was passed twice, as record.attributes and as the second argument, and two
    // lists are sent: each a count of 1 and then the pair mode, circuit.
    for (int list = 0; list < 2; ++list) {
        EXPECT_EQ(1, wire.ReadS8()) << list;
        wire.ReadString(text, sizeof text);
        EXPECT_STREQ("mode", text);
        wire.ReadString(text, sizeof text);
        EXPECT_STREQ("circuit", text);
    }

    // A joined game is not this machine's to hand over.
    game->SetEndRecord({2, 0, 0});
    manager.Idle(1);
    manager.JoinGame(3, 5, 9)->SetGameState(5);
    EXPECT_FALSE(port.HostsCurrentGame());
    // The manager and the player are locals. Shutdown runs while both are still alive, and the hub
    // lets go of the manager before TearDown uses the hub again.
    manager.Shutdown();
    hub->SetGameManager(nullptr);
}

} // namespace
