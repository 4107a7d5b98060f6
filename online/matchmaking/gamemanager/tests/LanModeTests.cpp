// The service layer in LAN mode: two machines, each a whole service layer
// with its game manager in a process of its own (the hub is one per
// process), open the lobby connection without a server. The test stands in
// for the local network and carries every broadcast datagram between them.
// One hosts a game through its game manager; the other lists the LAN's
// games through its lobby connection, finds it and enters it.
#include "online/matchmaking/gamemanager/LanGames.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/tests/support/LanRelay.h"
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using meshtest::PeerProcess;
using meshtest::ReadFull;
using meshtest::WriteFull;

// Each command is one byte on the machine's pipe. kEnter is the one with something behind it: the
// four bytes of the game id.
constexpr unsigned char kQuit = 'Q';
constexpr unsigned char kHost = 'H';
constexpr unsigned char kList = 'L';
constexpr unsigned char kEnter = 'E';
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kMachines = 2;

uint32_t MachineAddress(int machine) {
    return kLoopback + 1 + uint32_t(machine);
}

struct AddressMapEntry {
    // The entry goes to the socket module as a bare pointer, so the order and widths of these
    // fields are part of that call and cannot be changed here alone.
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

// A line up to the test.
void Report(int out, const std::string& line) {
    // A four-byte length goes ahead of the text, because a pipe keeps no message boundaries;
    // Collect reads the two back in the same order. Both ends run on one host, so the byte order
    // needs no care.
    const uint32_t length = uint32_t(line.size());
    WriteFull(out, &length, sizeof(length));
    WriteFull(out, line.data(), line.size());
}

// Passes the game manager's callbacks up to the test as lines. The calls come while RunMachine
// idles the manager, in the machine's own process, so the pipe is the one way for the test to see
// them.
struct Events final : Zorv::GameManagerListener {
    void OnGameCreated(Zorv::GameManagerHostedGame* game, int32_t code) override {
        // A creation that gives no game reports id 0, so the line has the same form either way:
        // "created", the code, the id.
        Report(out, "created " + std::to_string(code) + " " +
                        std::to_string(game != nullptr ? int32_t(game->GetGameId()) : 0));
    }
    void OnGameJoined(Zorv::GameManagerHostedGame*, int32_t code, int32_t,
                      Zorv::GameManagerPacketBuffer*) override {
        Report(out, "joined " + std::to_string(code));
    }
    int out = -1;
};

// The packet handlers below are plain functions registered with a null data pointer, so they find
// the pipe here. Each machine is a process and has its own copy.
int gOut = -1;

// An answer without NUM-GAMES reports -1, which keeps it apart from a list of no games.
void OnListed(Zorv::Packet& answer, void*) {
    Report(gOut, "listed " + std::to_string(answer.error) + " " +
                     std::to_string(answer.GetNumber("NUM-GAMES", -1)));
}

// Called once for each game of a list, apart from the answer that OnListed gets.
void OnGameData(Zorv::Packet& notice, void*) {
    char name[64] = {};
    notice.GetString("N", name, sizeof(name));
    Report(gOut, "found " + std::to_string(notice.GetNumber("GID", 0)) + " " + name);
}

// The whole life of one machine. It leaves through _exit on every path, so the child does not
// return into the test program it was forked from. The codes 2 to 6 tell which step failed.
[[noreturn]] void RunMachine(int machine, uint16_t lanPort, uint16_t networkPort, int in, int out) {
    gOut = out;
    Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    t->GameManager().lanBroadcastPort = lanPort;
    t->GameManager().SetGameIdentifier("TARMACLAN-1.0");
    // The low 24 bits of this address go into the ids of the games hosted here, so two machines
    // with one address would give out the same ids.
    t->Framework().localAddress = MachineAddress(machine);
    if (Zorv::Init(t) != 0) _exit(2);
    // The broadcast address at this machine's LAN port leads to the test.
    const AddressMapEntry map[] = {{kLanBroadcastAddress, 0xFFFFFFFF, kLoopback, lanPort, networkPort}};
    SocketControl(nullptr, NetCode("xmap"), 1, const_cast<AddressMapEntry*>(map), nullptr);
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();

    // Declared outside the block below because the manager keeps using it until the block ends.
    Events events;
    events.out = out;
    {
        // The block ends the manager, the client and the maker before Shutdown takes down the hub
        // they work with.
        Zorv::GameManager manager(&events);
        Zorv::LobbyClient client(manager);
        manager.SetLobbyChannel(&client);
        Zorv::GameManagerLanLobbyMaker maker(manager);
        maker.Games().SetLocalUser(machine == 0 ? "host" : "joiner", 700 + machine);
        // This has to come before OpenLanLobby, which has nothing to build a lobby from without a
        // maker that makes one.
        hub->SetLanLobbyMaker(&maker);
        if (!hub->OpenLanLobby()) _exit(3);
        Zorv::TransactionManager* lobby = hub->Manager(Zorv::HubConnection::Lobby);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The connection comes up through Idle, so waiting without calling it would never end in
        // kStatusConnected.
        while (lobby->Status()->Get() != Zorv::kStatusConnected) {
            if (std::chrono::steady_clock::now() > deadline) _exit(4);
            Zorv::Idle();
        }
        client.Attach(lobby);
        // Registered before the ready byte goes out, so no list can be asked for while its games
        // would still go unreported.
        lobby->RegisterHandlerFunction({"tlby", "", Zorv::LobbyKind("GDAT")}, &OnGameData, nullptr);
        // The game ports are base + 10 and base + 11, clear of the relay's port at base and the
        // LAN ports at base + 1 and base + 2. The user id is the one the maker was given above.
        manager.Init(Zorv::GameLinkConfig::FromTitle(), uint16_t(networkPort + 10 + machine), 700 + machine);
        // This one byte comes without a length and must be the first thing on the pipe; the framed
        // lines follow it.
        const unsigned char ready = 1;
        WriteFull(out, &ready, 1);

        for (;;) {
            unsigned char op = 0;
            // The wait is short so that the idle calls at the end of the loop keep running when no
            // command comes. It also keeps the loop from spinning.
            if (ReadFull(in, &op, 1, 1)) {
                if (op == kQuit) break;
                // Only machine 0 is sent this, so the player's user id and name repeat what
                // SetLocalUser was given for that machine. The outcome comes later, through
                // OnGameCreated.
                if (op == kHost) {
                    Zorv::HostSettings settings;
                    std::strcpy(settings.properties.name, "docks at night");
                    settings.properties.participantCapacity = 4;
                    settings.lobbyId = Zorv::kLanLobbyId;
                    Zorv::RosterElement self;
                    self.playerId = 1;
                    self.userId = 700;
                    std::strcpy(self.userName, "host");
                    manager.HostGame(settings, self);
                } else if (op == kList) {
                    Zorv::Packet request;
                    Zorv::LobbyListFilter filter;
                    Zorv::LobbyFavourites favourites;
                    // The request names the LAN lobby, so it is answered from the broadcasts of
                    // the other machine. The answer goes to OnListed and the games go to
                    // OnGameData.
                    Zorv::TollbrayService::GLST(request, Zorv::kLanLobbyId, 0, filter, 0, 10, favourites);
                    lobby->SendWithFunction(request, &OnListed, nullptr, 10000);
                } else if (op == kEnter) {
                    int32_t gid = 0;
                    // Without the id the next bytes on the pipe could no longer be told from
                    // commands, so the machine gives up.
                    if (!ReadFull(in, &gid, sizeof(gid), 10000)) _exit(5);
                    manager.JoinGame(Zorv::kLanLobbyId, gid, nullptr, false);
                }
            }
            // Both are needed: this moves the lobby connection, the next line moves the game
            // manager and its links.
            Zorv::Idle();
            manager.Idle(NetTimeMs());
        }
        // The client lets go of the connection first, because clearing the maker on the next line
        // destroys it. The check after that makes sure that it did, while the manager still
        // exists.
        client.Detach();
        hub->SetLanLobbyMaker(nullptr);
        if (hub->Manager(Zorv::HubConnection::Lobby) != nullptr) _exit(6);
    }
    Zorv::Shutdown();
    _exit(0);
}

// Starts the machines, plays the network between them and keeps what they report. Datagrams move
// only while Await runs, so a test must wait for something after each command to let it take
// effect.
class LanMode : public ::testing::Test {
protected:
    void SetUp() override {
        // Writing to a machine that has died would otherwise end the whole test program instead of
        // failing one test.
        previousPipe_ = signal(SIGPIPE, SIG_IGN);
        // Sixteen ports for each process id, so that test runs side by side keep apart: process
        // 4321 gets 30000 + 321 * 16 = 35136. The highest port used is 30000 + 1999 * 16 + 11 =
        // 61995, which still fits 16 bits.
        const uint16_t base = uint16_t(30000 + (getpid() % 2000) * 16);
        ASSERT_TRUE(meshtest::SpawnReadyMachines(
            machines_, kMachines,
            [=](int i, int in, int out) { RunMachine(i, uint16_t(base + 1 + i), base, in, out); }, 30000))
            << "a machine could not open its LAN lobby";
        // Each machine at an address of its own, which is where a joiner
        // finds the host.
        std::vector<meshtest::LanRelay::Machine> network;
        for (int i = 0; i < kMachines; ++i)
            network.push_back({MachineAddress(i), uint16_t(base + 1 + i), false});
        // Started after the fork, so that the machines do not inherit a running socket module and
        // can start their own.
        SocketModuleStart(0);
        ASSERT_TRUE(relay_.Open(base, network));
    }
    void TearDown() override {
        for (PeerProcess& m : machines_) {
            // When SetUp fails halfway, some entries have no process to end.
            if (m.pid <= 0) continue;
            const int status = meshtest::EndPeer(m, kQuit);
            // The status is the raw one from the system: on Linux a machine that left with code 3
            // shows as 768, which is 3 * 256.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a machine ended with " << status;
        }
        relay_.Close();
        SocketModuleStop(0);
        signal(SIGPIPE, previousPipe_);
    }

    // For kEnter the caller has to write the game id straight after this.
    void Command(int machine, unsigned char op) { WriteFull(machines_[machine].out, &op, 1); }
    // Carries datagrams until a machine reports a line starting with what.
    const std::string* Await(int machine, const std::string& what, int seconds = 20) {
        // The pointer returned leads into heard_, which grows as lines come in, so it must be used
        // before the next Await.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // The search starts at the first line ever heard. A line that came while the test
            // waited for another is therefore found at once, and waiting twice for the same start
            // gives the same line again.
            for (const std::string& line : heard_[machine])
                if (line.rfind(what, 0) == 0) return &line;
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            relay_.Carry();
            // All machines are emptied, not just the awaited one, so that none of them blocks on a
            // full pipe.
            for (int i = 0; i < kMachines; ++i)
                Collect(i);
            platform::sys::RealClock::Instance().Sleep(1);
        }
    }

    PeerProcess machines_[kMachines];
    std::vector<std::string> heard_[kMachines];

private:
    void Collect(int machine) {
        for (;;) {
            uint32_t length = 0;
            // No wait for a length, as there may be no line at all. Once a length is here its text
            // is on the way, so the next read does wait.
            if (!ReadFull(machines_[machine].in, &length, sizeof(length), 0)) return;
            std::string text(length, '\0');
            if (!ReadFull(machines_[machine].in, text.data(), length, 10000)) return;
            heard_[machine].push_back(text);
        }
    }

    meshtest::LanRelay relay_;
    void (*previousPipe_)(int) = nullptr;
};

TEST_F(LanMode, OneMachinesGameIsFoundAndEnteredByTheOtherWithoutAServer) {
    Command(0, kHost);
    const std::string* created = Await(0, "created ");
    ASSERT_NE(nullptr, created);
    EXPECT_EQ("created 0 " + std::to_string(int32_t(MachineAddress(0) & 0xFFFFFF) * 256 + 1), *created);

    Command(1, kList);
    const std::string* listed = Await(1, "listed ");
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ("listed 0 1", *listed);
    const std::string* found = Await(1, "found ");
    ASSERT_NE(nullptr, found);
    // The joiner must see the host's id, so it is worked out from machine 0's address although
    // machine 1 reports it.
    const int32_t gid = int32_t(MachineAddress(0) & 0xFFFFFF) * 256 + 1;
    EXPECT_EQ("found " + std::to_string(gid) + " docks at night", *found);

    Command(1, kEnter);
    // RunMachine reads the command first and then waits for these four bytes, so the two writes
    // must stay in this order.
    WriteFull(machines_[1].out, &gid, sizeof(gid));
    // Entering takes the request, the host's decision and a link between two game managers, hence
    // the longer wait.
    const std::string* joined = Await(1, "joined ", 30);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ("joined 0", *joined);
}

} // namespace

#include "online/service/tests/support/ServiceTestServer.h"

namespace {

// Makes no LAN lobby: the hub runs its lobby connection without LAN support.
struct NoLanLobby final : Zorv::LanLobbyMaker {
    Zorv::Transport* MakeLanLobby(Zorv::Transport*, const Zorv::LanLobbySetup&) override { return nullptr; }
};

// LAN mode with a lobby server: the LAN lobby stands in front of the
// server's transport. The LAN is one more lobby of the server's list, the
// LAN's requests stay on this machine and the others reach the server; the
// hub destroys the LAN lobby alone, which takes the server's transport with
// it (a second destruction would be caught by the address sanitizer).
TEST(LanModeWithAServer, TheLanLobbyStandsInFrontOfTheServer) {
    svctest::FramedServer server(svctest::TidMode::BodyTid);
    ASSERT_TRUE(server.Start());
    // The server's own list counts one lobby; the answer expected further down counts two, the LAN
    // being the second.
    server.Answer("LLST", "NUM-LOBBIES=1\n");
    server.Answer("GLST", "NUM-GAMES=0\n");
    Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    t->Server().SetLobbyHostOverride("127.0.0.1", server.Port());
    // A port of its own: the LAN lobby binds it on every local address.
    t->GameManager().lanBroadcastPort = uint16_t(20000 + getpid() % 9000);
    ASSERT_EQ(0, Zorv::Init(t));
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    EXPECT_STREQ("tarmac", hub->LanIdentity()) << "without a game identifier, the client string";
    // Set after Init and seen by the next call, so the identity is worked out when it is asked
    // for.
    t->GameManager().SetGameIdentifier("TARMACLAN-1.0");
    EXPECT_STREQ("TARMACLAN-1.0", hub->LanIdentity());
    {
        Zorv::GameManager manager;
        Zorv::GameManagerLanLobbyMaker maker(manager);
        hub->SetLanLobbyMaker(&maker);
        // The maker and the mode are both in place before the lobby opens, because the LAN lobby
        // is built along with that connection.
        hub->SetLanMode(true);
        ASSERT_TRUE(hub->CreateServiceConnection());
        hub->OpenLobby();
        Zorv::TransactionManager* lobby = hub->Manager(Zorv::HubConnection::Lobby);
        ASSERT_TRUE(hub->LobbyIsLan());
        EXPECT_FALSE(hub->OpenLanLobby()) << "a lobby connection exists";
        ASSERT_TRUE(svctest::PumpUntil([&] { return lobby->Status()->Get() == Zorv::kStatusConnected; }));

        std::vector<std::string> lobbies;
        // The handler must be a plain function and gets no data pointer, so its lambda cannot
        // capture. A static can be named without capture; it points to a local vector and holds
        // only until this block ends.
        static std::vector<std::string>* gLobbies = nullptr;
        gLobbies = &lobbies;
        lobby->RegisterHandlerFunction(
            {"tlby", "", Zorv::LobbyKind("LDAT")},
            [](Zorv::Packet& notice, void*) {
                char name[16] = {};
                notice.GetString("NAME", name, sizeof(name));
                gLobbies->push_back(std::string(name) + " " + std::to_string(notice.GetNumber("LID", 0)));
            },
            nullptr);
        struct Answers {
            std::vector<std::string> got;
        } answers;
        // Here the data pointer carries the target, so answers must live until the last request
        // has been answered.
        auto send = [&](Zorv::Packet& request) {
            lobby->SendWithFunction(
                request,
                [](Zorv::Packet& answer, void* data) {
                    // The kind is four characters packed into 32 bits, the first in the highest
                    // byte.
                    char kind[5] = {char(answer.kind >> 24), char(answer.kind >> 16), char(answer.kind >> 8),
                                    char(answer.kind), 0};
                    // A field that is missing shows as -1 lobbies or gid 0, so each answer gives
                    // one fixed line whatever its kind.
                    static_cast<Answers*>(data)->got.push_back(
                        std::string(kind) + " " + std::to_string(answer.error) + " lobbies " +
                        std::to_string(answer.GetNumber("NUM-LOBBIES", -1)) + " gid " +
                        std::to_string(answer.GetNumber("GID", 0)));
                },
                &answers, 10000);
        };
        Zorv::LobbyListFilter filter;
        Zorv::LobbyFavourites favourites;
        Zorv::Packet list;
        Zorv::TollbrayService::LLST(list, filter, favourites);
        send(list);
        Zorv::Packet games;
        // Lobby 3 is not the LAN's id, so this request has to pass through to the server. The CGAM
        // below names the LAN lobby and must not.
        Zorv::TollbrayService::GLST(games, 3, 0, filter, 0, 10, favourites);
        send(games);
        Zorv::Packet create;
        Zorv::LobbyGameRecord game;
        game.lobbyId = Zorv::kLanLobbyId;
        game.maxPlayers = 4;
        Zorv::TollbrayService::CGAM(create, game, 6001, 0);
        send(create);
        // Both are waited for, since the lobby notice and the answers come separately. The server
        // sends no LDAT of its own here, so the one notice is the LAN's.
        ASSERT_TRUE(svctest::PumpUntil([&] { return answers.got.size() == 3 && lobbies.size() == 1; }));
        EXPECT_EQ((std::vector<std::string>{"LAN -2"}), lobbies);
        std::vector<std::string> sorted = answers.got;
        // The LAN answers on this machine while the server answers over a socket, so the order of
        // arrival is not fixed.
        std::sort(sorted.begin(), sorted.end());
        const int32_t gid = int32_t(hub->LocalAddress() & 0xFFFFFF) * 256 + 1;
        EXPECT_EQ((std::vector<std::string>{"CGAM 0 lobbies -1 gid " + std::to_string(gid),
                                            "GLST 0 lobbies -1 gid 0", "LLST 0 lobbies 2 gid 0"}),
                  sorted);
        EXPECT_EQ(1u, server.ReceivedNamed("GLST").size());
        EXPECT_TRUE(server.ReceivedNamed("CGAM").empty()) << "the LAN's create stays on this machine";

        // A maker that makes nothing: the next connection has no LAN lobby.
        NoLanLobby none;
        hub->SetLanLobbyMaker(&none);
        // Changing the maker destroys the connection the old one had made, so the lobby pointer
        // taken above must not be used from here on.
        EXPECT_EQ(nullptr, hub->Manager(Zorv::HubConnection::Lobby)) << "the LAN lobby went with its maker";
        ASSERT_TRUE(hub->CreateLobbyConnection());
        EXPECT_FALSE(hub->LobbyIsLan());
        // Refused because a connection exists, even though it is not a LAN one.
        EXPECT_FALSE(hub->OpenLanLobby());
        hub->DestroyLobbyConnection();
        EXPECT_FALSE(hub->OpenLanLobby()) << "a LAN alone needs a LAN lobby";
        // The failed attempt must not leave half a connection behind.
        EXPECT_EQ(nullptr, hub->Manager(Zorv::HubConnection::Lobby));
        // The maker set last is a local of this block, so the hub has to let go of it before the
        // block ends.
        hub->SetLanLobbyMaker(nullptr);
    }
    Zorv::Shutdown();
}

} // namespace
