// A hosted game and a joiner talking to the project's lobby test server
// over a real connection: the requests as the server reads them, and the
// server's replies and notices as the games apply them.
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"

#include "net/socket/Socket.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::Message;
using svctest::TidMode;

// Turns each callback into one line of text, which tests wait for through Logged. The words "game"
// and "none" show whether a game pointer came with the result, so "created none -208" is a failed
// create. The lines keep the order in which the callbacks ran.
struct Events final : Zorv::GameManagerListener {
    void OnGameCreated(Zorv::GameManagerHostedGame* game, int32_t code) override {
        log.push_back(std::string("created ") + (game ? "game " : "none ") + std::to_string(code));
    }
    void OnGameJoined(Zorv::GameManagerHostedGame* game, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer*) override {
        log.push_back(std::string("joined ") + (game ? "game " : "none ") + std::to_string(code) + " " +
                      std::to_string(extra));
    }
    void OnHostMigrationResult(int32_t code) override { log.push_back("transfer " + std::to_string(code)); }
    void OnHostMigrationStarted() override { log.push_back("migrating"); }
    void OnReservationsHeld(int32_t code) override { log.push_back("held " + std::to_string(code)); }
    void OnReservationsReleased(int32_t code) override { log.push_back("released " + std::to_string(code)); }
    void OnGameReset(const Zorv::AttributeMap* attributes, const int64_t* ids, int32_t count,
                     const char* region, int32_t maxGameSize) override {
        std::string text =
            "reset " + std::to_string(count) + " " + region + " " + std::to_string(maxGameSize);
        for (int32_t i = 0; i < count; ++i)
            text += " " + std::to_string(ids[i]);
        char track[64];
        // The attributes may be missing, and the track is added to the line only if it is set.
        if (attributes != nullptr && attributes->GetText("track", track, sizeof track))
            text += std::string(" track=") + track;
        log.push_back(text);
    }
    void OnQueueMemberEntered(const Zorv::LobbyQueueMember* member, const Zorv::AttributeMap*, const int64_t*,
                              int32_t groupCount, int64_t) override {
        log.push_back("queued " + std::to_string(member->playerId) + " " + std::to_string(groupCount));
    }
    void OnQueueMemberLeft(const Zorv::LobbyQueueMember* member) override {
        log.push_back("unqueued " + std::to_string(member->playerId));
    }
    void OnQueueKickResult(const Zorv::LobbyQueueMember* member, int32_t code) override {
        log.push_back("kicked " + std::to_string(member->playerId) + " " + std::to_string(code));
    }
    void OnDequeueResult(const Zorv::LobbyQueueMember* member, int32_t code) override {
        // The member is null when there was nobody to dequeue.
        log.push_back("dequeued " + (member ? std::to_string(member->playerId) : std::string("none")) + " " +
                      std::to_string(code));
    }
    std::vector<std::string> log;
};

// The body as the server read it, without the transaction id the client
// adds.
std::string Keys(const Message& m) {
    std::string out;
    size_t at = 0;
    while (at < m.body.size()) {
        const size_t end = m.body.find('\n', at);
        // A last line without a line break is taken whole. The position then jumps to the end of
        // the body, which ends the loop.
        const std::string line =
            m.body.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        // Only a line that begins with TID= is dropped; a key that merely contains those letters
        // stays.
        if (line.rfind("TID=", 0) != 0) out += line;
        at = end == std::string::npos ? m.body.size() : end + 1;
    }
    return out;
}

// Runs a real service layer against a framed test server on loopback. A test scripts the server's
// answers first, then calls the manager, and waits by pumping until the server has received a
// request or the events show a result. Nothing moves between pumps except what a call does
// directly.
class LobbyServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be running first, because its port goes into the title parameters before
        // the service layer is initialised with them.
        ASSERT_TRUE(lobby.Start());
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetLobbyHostOverride("127.0.0.1", lobby.Port());
        ASSERT_EQ(0, Zorv::Init(t));
        hub = Zorv::GetServiceHub();
        ASSERT_TRUE(hub->CreateServiceConnection());
        hub->OpenLobby();
        // The connection is opened in the background. Waiting for the connected status means that
        // the client is attached to a manager that can already send.
        ASSERT_TRUE(Pump([&] {
            Zorv::TransactionManager* m = hub->Manager(Zorv::HubConnection::Lobby);
            return m != nullptr && m->Status()->Get() == Zorv::kStatusConnected;
        }));
        manager = std::make_unique<Zorv::GameManager>(&events);
        client = std::make_unique<Zorv::LobbyClient>(*manager);
        manager->SetLobbyChannel(client.get());
        client->Attach(hub->Manager(Zorv::HubConnection::Lobby));
    }
    // Takes things down in the reverse order of SetUp: the client leaves the connection and is
    // destroyed before the manager it refers to, and the service layer goes last. The client is
    // checked because a failed assertion in SetUp can end it before the client exists.
    void TearDown() override {
        if (client) client->Detach();
        client.reset();
        manager.reset();
        Zorv::Shutdown();
    }

    // Runs the service layer and the manager until done holds (bounded).
    bool Pump(const std::function<bool()>& done) {
        return svctest::PumpUntil([&] {
            if (manager) manager->Idle(NetTimeMs());
            return done();
        });
    }
    // Counts all requests of this kind since the server started, so a test waits for a running
    // total: 2 means the second one, not two more.
    bool Received(const char* kind, size_t count) {
        return Pump([&] { return lobby.ReceivedNamed(kind).size() >= count; });
    }
    // Looks through the whole log, not just the new lines. Waiting for a text that was already
    // logged returns at once, so a test that expects an event twice needs another way to tell them
    // apart.
    bool Logged(const std::string& event) {
        return Pump([&] {
            for (const std::string& e : events.log)
                if (e == event) return true;
            return false;
        });
    }
    // Sends a notice for game 3/44, the one that Host creates; a test adds only the keys of its
    // own.
    void Push(const char* kind, const std::string& body, uint32_t code = 0) {
        lobby.Push({svctest::Kind(kind), code, "LID=3\nGID=44\n" + body});
    }

    // Hosts "night race" as game 3/44.
    Zorv::GameManagerHostedGame* Host(bool disableAutoDequeue = false) {
        // The answer has to be in place before HostGame sends the request.
        lobby.Answer("CGAM", "LID=3\nGID=44\nMAX-PLAYERS=4\nSECRET=sec\nUGID=ug-1\nJOIN=O\nEKEY=key\n");
        Zorv::HostSettings settings;
        std::strcpy(settings.properties.name, "night race");
        settings.properties.participantCapacity = 4;
        settings.properties.observerCapacity = 1;
        settings.lobbyId = 3;
        settings.disableAutoDequeue = disableAutoDequeue;
        Zorv::RosterElement self;
        self.playerId = 1;
        // The user id needs more than 32 bits, which would show any narrowing on the way.
        self.userId = 5000000001;
        Zorv::GameManagerHostedGame* game = manager->HostGame(settings, self);
        EXPECT_TRUE(Logged("created game 0"));
        return game;
    }

    svctest::LogCapture log;
    FramedServer lobby{TidMode::BodyTid};
    Zorv::ServiceHubImpl* hub = nullptr;
    // Declared before the manager, which holds a pointer to it, so the listener outlives the
    // manager.
    Events events;
    std::unique_ptr<Zorv::GameManager> manager;
    std::unique_ptr<Zorv::LobbyClient> client;
};

TEST_F(LobbyServer, HostingSendsTheCreateRequestAndRetriesAfterAnOldGameIsRemoved) {
    Zorv::AttributeMap64 attributes(4);
    attributes.SetText("track", "docks");
    int creates = 0;
    lobby.Respond("CGAM", [&](const Message&, Message* reply) {
        // The first create is refused because the user is still in a game. The manager then
        // removes the old game and asks again by itself; the second create succeeds.
        if (++creates == 1) {
            reply->code = svctest::Kind("ingm");
        } else {
            reply->body = "LID=3\nGID=44\nSECRET=sec\nUGID=ug-1\nEKEY=key\n";
        }
        return true;
    });
    lobby.Answer("RGAM", "");
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "night race");
    settings.properties.participantCapacity = 4;
    settings.lobbyId = 3;
    settings.type = 0;
    settings.queueLength = 2;
    settings.hostTransfer = true;
    settings.joinMode = 1;
    settings.attributes = &attributes;
    std::strcpy(settings.version, "1.0");
    // The request writes each reserved user with its place in the list, counted from 1:
    // 5000000002-1 and 5000000003-2.
    settings.reserved[0] = 5000000002;
    settings.reserved[1] = 5000000003;
    settings.reservedCount = 2;
    settings.reserveTimeout = 30;
    std::strcpy(settings.region, "eu");
    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameManagerHostedGame* game = manager->HostGame(settings, self);
    ASSERT_TRUE(Logged("created game 0")) << log.Text();

    const std::vector<Message> create = lobby.ReceivedNamed("CGAM");
    ASSERT_EQ(create.size(), 2u);
    // The second create is compared, which shows that the retry is a complete request and has lost
    // none of the settings.
    EXPECT_EQ(Keys(create[1]),
              "LID=3\nRESERVE-HOST=0\nNAME=\"night race\"\nPORT=0\nHTTYPE=A\nTYPE=G\nQLEN=2\n"
              "DISABLE-AUTO-DEQUEUE=0\nHXFR=1\nMAX-PLAYERS=4\nB-maxObservers=0\nB-numObservers=0\n"
              "UGID=\nSECRET=\nB-U-track=docks\nB-version=1.0\n"
              "RESERVE-IDS=5000000002-1;5000000003-2\nRESERVE-TIMEOUT=30\nJOIN=W\nRT=eu\n");
    ASSERT_EQ(lobby.ReceivedNamed("RGAM").size(), 1u);
    // This removal names only the type, since the manager has no ids for the old game.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("RGAM")[0]), "TYPE=G\n");
    EXPECT_EQ(game->GetLobbyId(), 3u);
    EXPECT_EQ(game->GetGameId(), 44u);
    Zorv::GameLobbyLink* link = manager->LobbyOf(game);
    EXPECT_STREQ(link->GetUgid(), "ug-1");
    EXPECT_STREQ(link->GetSecret(), "sec");
}

TEST_F(LobbyServer, AFailedCreateReportsItsTranslatedCode) {
    lobby.Answer("CGAM", "", int32_t(svctest::Kind("band")));
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "x");
    settings.properties.participantCapacity = 2;
    Zorv::RosterElement self;
    manager->HostGame(settings, self);
    // The listener gets the translated code, while LastError keeps the code as the lobby sent it.
    ASSERT_TRUE(Logged("created none -208"));
    EXPECT_EQ(manager->LastError(), int32_t(svctest::Kind("band")));
}

TEST_F(LobbyServer, UpdateBatchesCarryOnlyWhatChanged) {
    Zorv::GameManagerHostedGame* game = Host();
    Zorv::GameLobbyLink* link = manager->LobbyOf(game);
    EXPECT_EQ(link->SetGameAttribute("track", "docks"), 0);
    // A name with a space is refused at once, and the rejected attribute does not appear in the
    // batch checked below.
    EXPECT_EQ(link->SetGameAttribute("bad name", "x"), Zorv::kAttribBadName);
    EXPECT_EQ(link->SetGameDetail("laps", "3"), 0);
    link->SetHmo(1, 9);
    link->SendUpdates(*game);
    // The second UBRA closes the batch, so once it has arrived all the requests before it have
    // too.
    ASSERT_TRUE(Received("UBRA", 2));
    std::vector<std::string> kinds;
    // The create request from Host is left out, so that the list holds the batch alone.
    for (const Message& m : lobby.Received())
        if (m.kind != svctest::Kind("CGAM")) kinds.push_back(svctest::KindText(m.kind) + m.Get("START"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"UBRA1", "UGAM", "UGDE", "UPLA", "UBRA0"}));
    EXPECT_EQ(Keys(lobby.ReceivedNamed("UGAM")[0]),
              "LID=3\nGID=44\nNAME=\"night race\"\nB-U-track=docks\nJOIN=O\n");
    EXPECT_EQ(Keys(lobby.ReceivedNamed("UGDE")[0]), "LID=3\nGID=44\nD-laps=3\n");
    EXPECT_EQ(Keys(lobby.ReceivedNamed("UPLA")[0]), "LID=3\nGID=44\nPID=1\nHMO=9\n");

    // Only the changed detail goes with the next batch; an unchanged value
    // is no change.
    link->SetGameAttribute("track", "docks");
    link->SetGameDetail("weather", "rain");
    link->SendUpdates(*game);
    // In a batch UGAM goes before UGDE. Once the second UGDE is here, a second UGAM would have
    // arrived as well, so the count of one below is conclusive.
    ASSERT_TRUE(Received("UGDE", 2));
    EXPECT_EQ(Keys(lobby.ReceivedNamed("UGDE")[1]), "LID=3\nGID=44\nD-weather=rain\n");
    EXPECT_EQ(lobby.ReceivedNamed("UGAM").size(), 1u);
}

TEST_F(LobbyServer, ReservationsAndAGameReset) {
    Zorv::GameManagerHostedGame* game = Host();
    Zorv::GameLobbyLink* link = manager->LobbyOf(game);
    lobby.Answer("RESV", "");
    const int64_t users[] = {5000000002, 5000000003};
    ASSERT_TRUE(link->HoldReservations(users, 2, 20));
    ASSERT_TRUE(Logged("held 0"));
    EXPECT_EQ(Keys(lobby.ReceivedNamed("RESV")[0]),
              "LID=3\nGID=44\nUIDS=5000000002;5000000003\nTIMO=20\nACTION=HLD\n");
    // Replaces the earlier answer, so the next RESV fails. The "misc" code reaches the listener as
    // -601.
    lobby.Answer("RESV", "", int32_t(svctest::Kind("misc")));
    ASSERT_TRUE(link->ReleaseAllReservations());
    ASSERT_TRUE(Logged("released -601"));
    // Releasing everything names no users: the list is empty and only the action says what is
    // meant.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("RESV")[1]), "LID=3\nGID=44\nUIDS=\nTIMO=0\nACTION=RAL\n");

    // The reset holds the listed users first; its answer applies it.
    lobby.Answer("RESV", "");
    Push("GRST", "B-U-track=harbour\nRT=na\nB-maxGameSize=3\nRESERVE-IDS=5000000004,5000000005\n");
    ASSERT_TRUE(Logged("reset 2 na 3 5000000004 5000000005 track=harbour"));
    // The ids came separated by commas and go out with semicolons. The notice gives no timeout, so
    // the 60 is the link's own.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("RESV")[2]),
              "LID=3\nGID=44\nUIDS=5000000004;5000000005\nTIMO=60\nACTION=HLD\n");
    // The new size of 3 replaces the 4 participant and 1 observer places that Host asked for.
    EXPECT_EQ(game->GetCapacity(0), 3);
    EXPECT_EQ(game->GetCapacity(1), 0);
    EXPECT_STREQ(link->RegionText(), "na");
}

TEST_F(LobbyServer, TheHostsLobbyQueue) {
    // Queue members are known to the user manager while they wait.
    Zorv::CindraUserManager* users = Zorv::CindraUserManager::Create(hub);
    ASSERT_NE(users, nullptr);
    hub->SetCindraUserManager(users);
    // A guard, so the user manager is also removed when an assertion leaves the test early. The
    // hub lets go of the pointer before the object is destroyed.
    struct Release {
        Zorv::ServiceHubImpl* hub;
        Zorv::CindraUserManager* users;
        ~Release() {
            hub->SetCindraUserManager(nullptr);
            users->Destroy();
        }
    } release{hub, users};
    // Automatic dequeuing is off, so members wait until the test takes them out.
    Zorv::GameManagerHostedGame* game = Host(true);
    Zorv::GameLobbyLink* link = manager->LobbyOf(game);
    // With an empty queue the result comes within the call: the log is read right after it,
    // without pumping.
    link->DequeueFirst(*game);
    EXPECT_EQ(events.log.back(), "dequeued none -602");

    Push("QENT", "PID=7\nNAME=a\nUID=5000000007\nGROUP=1,2\n");
    Push("QENT", "PID=8\nNAME=b\nUID=5000000008\n");
    Push("QENT", "PID=9\nNAME=c\nUID=5000000009\n");
    // Each entry makes the host send the whole queue again, so the third UQUE lists all three
    // members.
    ASSERT_TRUE(Received("UQUE", 3));
    EXPECT_EQ(lobby.ReceivedNamed("UQUE")[2].Get("QUEUE"), "7,8,9");
    // The last three log lines are the three entries. The 2 is the number of groups in "1,2".
    EXPECT_EQ(events.log[events.log.size() - 3], "queued 7 2");
    EXPECT_EQ(users->Count(), 3);

    // Later user ids first: the whole list is sorted again.
    link->SetQueueOrder(
        [](const Zorv::LobbyQueueMember& a, const Zorv::LobbyQueueMember& b) { return a.userId > b.userId; });
    EXPECT_EQ(link->QueueAt(0)->playerId, 9);
    // Positions count from 0 and are renumbered by the sort: the order is now 9, 8, 7, with player
    // 7 at position 2.
    EXPECT_EQ(link->QueueAt(2)->position, 2);

    lobby.Answer("QKCK", "", int32_t(svctest::Kind("ntfn")));
    link->KickFromQueue(*game, 8, 4);
    // The lobby's "ntfn" becomes -617 here, not the -603 of the general translation. The member
    // leaves the queue although the lobby did not know it, as the next UQUE shows.
    ASSERT_TRUE(Logged("kicked 8 -617"));
    EXPECT_EQ(Keys(lobby.ReceivedNamed("QKCK")[0]), "LID=3\nGID=44\nPID=8\nREASON=4\n");
    ASSERT_TRUE(Received("UQUE", 4));
    EXPECT_EQ(lobby.ReceivedNamed("UQUE")[3].Get("QUEUE"), "9,7");

    // A full game sends the member back to the head of the queue.
    lobby.Answer("DQEG", "", int32_t(svctest::Kind("gmfl")));
    // The member leaves the queue while the lobby is asked. The refusal "gmfl" is reported as -619
    // and puts player 9 back in front of 7, so the count is 2 again.
    link->DequeueFirst(*game);
    ASSERT_TRUE(Logged("dequeued 9 -619"));
    EXPECT_EQ(link->QueueCount(), 2);
    EXPECT_EQ(link->QueueAt(0)->playerId, 9);
    lobby.Answer("DQEG", "");
    link->DequeueFirst(*game);
    ASSERT_TRUE(Logged("dequeued 9 0"));
    EXPECT_EQ(link->QueueCount(), 1);

    // The user manager follows the queue: the kicked and the dequeued member are gone, and only
    // player 7 is left.
    EXPECT_EQ(users->Count(), 1);
    Push("QLVT", "PID=7\n");
    ASSERT_TRUE(Logged("unqueued 7"));
    EXPECT_EQ(link->QueueCount(), 0);
    EXPECT_EQ(users->Count(), 0);
}

TEST_F(LobbyServer, JoiningIsAskedAndAQueueAnswerQueues) {
    Zorv::AttributeMap64 attributes(4);
    attributes.SetText("car", "coupe");
    // The answer has an error code, but "queu" means waiting: the game goes to state 3 and no
    // joined event is logged.
    lobby.Answer("EGAM", "LID=3\nGID=44\nQPOS=2\nQLEN=5\n", int32_t(svctest::Kind("queu")));
    Zorv::EnterTarget target;
    target.lobbyId = 3;
    target.gameId = 44;
    Zorv::GameManagerHostedGame* game = manager->JoinGame(target, false, &attributes);
    ASSERT_NE(game, nullptr);
    // The first join is still open, so a second one is refused with null.
    EXPECT_EQ(manager->JoinGame(target), nullptr) << "one current game at a time";
    ASSERT_TRUE(Pump([&] { return game->GameState() == 3; }));
    EXPECT_EQ(manager->LobbyOf(game)->QueuePosition(), 2);
    EXPECT_EQ(manager->GetCurrentGame(), nullptr) << "not joined yet";
    // Cancelling is reported through the normal join callback, without a game and with code -606.
    manager->CancelJoin();
    ASSERT_TRUE(Logged("joined none -606 0"));
    // The join attributes go out with the prefix R-U-, unlike the B-U- of a game's attributes. The
    // false passed to JoinGame gives PTYPE=P.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("EGAM")[0]),
              "R-U-car=coupe\nPORT=0\nPTYPE=P\nLID=3\nGID=44\n");
}

TEST_F(LobbyServer, ARefusedJoinFailsWithItsReason) {
    lobby.Answer("EGAM", "REASON=c\n", int32_t(svctest::Kind("jden")));
    Zorv::EnterTarget target;
    // Joining by user name sends the name and a type in place of the lobby and game ids, which are
    // not known yet.
    target.kind = Zorv::EnterTarget::User;
    std::strcpy(target.user, "rival");
    manager->JoinGame(target, true);
    // "jden" becomes -605, and the extra value 2 is the number for the reason letter "c".
    ASSERT_TRUE(Logged("joined none -605 2"));
    EXPECT_EQ(Keys(lobby.ReceivedNamed("EGAM")[0]),
              "PORT=0\nPTYPE=O\nUSER=rival\nR-USER=rival\nTYPE=G\n");
}

} // namespace

namespace {

// A host that reserves its own place enters its game, announces itself
// when the lobby hands it its record, and only then has hosted.
TEST_F(LobbyServer, AHostThatReservesItsPlaceEntersItsOwnGame) {
    lobby.Answer("CGAM", "LID=3\nGID=44\nSECRET=sec\nUGID=ug-1\nEKEY=key\n");
    lobby.Respond("EGAM", [&](const Message&, Message* reply) {
        reply->body = "LID=3\nGID=44\n";
        // The record is pushed from within the answer to EGAM, so it follows without a further
        // step of the test.
        lobby.Push({svctest::Kind("EGEG"), 0, "LID=3\nGID=44\nPID=1\nI=127.0.0.1\nP=3658\nHUID=1\n"});
        return true;
    });
    // The host reports its own arrival with PENT, as the server's list shows below, and that
    // request needs an answer too.
    lobby.Answer("PENT", "");
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "own place");
    settings.properties.participantCapacity = 2;
    settings.lobbyId = 3;
    settings.reserveHost = true;
    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameManagerHostedGame* game = manager->HostGame(settings, self);
    ASSERT_TRUE(Logged("created game 0")) << log.Text();
    EXPECT_EQ(game->GameState(), 5);
    // The entry uses the ids that the create reply has just brought.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("EGAM")[0]), "PORT=0\nPTYPE=P\nLID=3\nGID=44\n");
    EXPECT_EQ(Keys(lobby.ReceivedNamed("PENT")[0]), "LID=3\nGID=44\nPID=1\n");
}

TEST_F(LobbyServer, AHostWhoseOwnEntryFailsRemovesTheGame) {
    lobby.Answer("CGAM", "LID=3\nGID=44\n");
    lobby.Answer("EGAM", "", int32_t(svctest::Kind("gmfl")));
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "own place");
    settings.properties.participantCapacity = 2;
    settings.reserveHost = true;
    Zorv::RosterElement self;
    self.playerId = 1;
    manager->HostGame(settings, self);
    // The create as a whole fails with the entry's code, which is passed on as the lobby sent it;
    // the dequeue request turns the same "gmfl" into -619.
    ASSERT_TRUE(Logged("created none " + std::to_string(int32_t(svctest::Kind("gmfl")))));
    ASSERT_TRUE(Received("RGAM", 1));
    // Here the game already exists at the lobby, so the removal names its ids, unlike the removal
    // before a retried create.
    EXPECT_EQ(Keys(lobby.ReceivedNamed("RGAM")[0]), "LID=3\nGID=44\n");
}

} // namespace

namespace {

// Handing the host over asks the lobby and waits for its answer: a refusal
// leaves the game as it was, an agreement starts the migration.
TEST_F(LobbyServer, TransferringTheHostWaitsForTheLobby) {
    lobby.Answer("CGAM", "LID=3\nGID=44\n");
    Zorv::HostSettings settings;
    std::strcpy(settings.properties.name, "handover");
    settings.properties.participantCapacity = 4;
    settings.properties.migration = true;
    Zorv::RosterElement self;
    self.playerId = 1;
    Zorv::GameManagerHostedGame* game = manager->HostGame(settings, self);
    ASSERT_TRUE(Logged("created game 0"));
    // The player is a local object that the game knows by pointer, and the game lives on until
    // TearDown. It is therefore taken out again at the end of the test.
    Zorv::GameManagerPlayer rival;
    rival.playerId = 6;
    ASSERT_TRUE(game->AddPlayer(&rival));

    lobby.Answer("HXFR", "", int32_t(svctest::Kind("nhos")));
    // A result of 0 means only that the request was sent. The game waits in state 7, which is
    // visible before any pumping.
    EXPECT_EQ(game->TransferHost(&rival), 0);
    EXPECT_EQ(game->GameState(), 7);
    // The refusal "nhos" arrives as -602 and puts the game back in state 5, from which the
    // transfer can be tried again.
    ASSERT_TRUE(Logged("transfer -602"));
    EXPECT_EQ(game->GameState(), 5);
    EXPECT_EQ(Keys(lobby.ReceivedNamed("HXFR")[0]), "LID=3\nGID=44\nPID=6\nHKEEP=1\n");

    // The new answer accepts the same request, so the second attempt goes on to state 8 instead of
    // returning to 5.
    lobby.Answer("HXFR", "");
    game->TransferHost(&rival);
    ASSERT_TRUE(Logged("migrating"));
    EXPECT_EQ(game->GameState(), 8);
    game->RemovePlayer(&rival);
}

} // namespace
