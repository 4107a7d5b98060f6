// Whole peer games of four machines, one process each (the socket library's
// virtual ports belong to a process), in each mesh mode. Each machine logs
// in to a lobby test server of its own on 127.0.0.1, which plays the lobby
// as one: the host creates the game, each joiner asks to enter it, the host
// hears the request and answers it, and the joiner is told where the host
// is. Every address the lobby hands out is a public port of a relay that
// stands for the network: it loses, duplicates and reorders the datagrams it
// passes. Once all four are in, each machine sends a storm of game data,
// reliable and not, to each other; every message arrives once and in the
// order the mode promises: reliable data in order everywhere, and in mode 0,
// where joiners are linked only to the host, the data between joiners
// relayed reliably through the host.
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/LobbyClient.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"
#include "online/matchmaking/gamemanager/tests/support/PeerRelay.h"
#include "online/matchmaking/gamemanager/tests/support/StormMessage.h"

#include "net/socket/Socket.h"
#include "online/service/Debug.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using meshtest::PeerProcess;
using meshtest::ReadFull;
using meshtest::WriteFull;
using svctest::FramedServer;
using svctest::Message;

constexpr int kPeers = 4;
constexpr int32_t kPlayers[kPeers] = {1, 5, 8, 12}; // the host first
constexpr int32_t kLobbyId = 3;
constexpr int32_t kGameId = 44;
constexpr int kReliable = 60;
constexpr int kUnreliable = 60;

int64_t UserOf(int32_t player) {
    return 5000000000 + player;
}
int IndexOf(int32_t player) {
    for (int i = 0; i < kPeers; ++i)
        if (kPlayers[i] == player) return i;
    return -1;
}

// What one machine heard from the others: per sender the reliable and
// unreliable messages in order, repeats and damage.
struct Tally final : Zorv::GameManagerListener {
    void OnDataReceived(int32_t sender, const void* data, int32_t length, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        uint8_t kind = 0;
        uint32_t seq = 0;
        const int from = IndexOf(sender);
        if (from < 0 || !meshtest::ReadStormMessage(data, length, sender, &kind, &seq) ||
            seq >= uint32_t(kind == meshtest::kStormReliable ? kReliable : kUnreliable)) {
            ++damaged;
            return;
        }
        if (kind == meshtest::kStormReliable) {
            if (seq == uint32_t(reliable[from]))
                ++reliable[from];
            else
                ++reliableOutOfOrder;
            return;
        }
        if (seen[from][seq]) {
            ++repeated[from];
            return;
        }
        seen[from][seq] = true;
        if (int(seq) < nextUnreliable[from]) ++unreliableOutOfOrder[from];
        nextUnreliable[from] = int(seq) + 1;
        ++unreliable[from];
    }
    void OnGameJoined(Zorv::GameManagerHostedGame*, int32_t code, int32_t,
                      Zorv::GameManagerPacketBuffer*) override {
        joined = code == 0 ? 1 : -1;
    }
    void OnPlayerJoined(int32_t id) override { playersJoined.push_back(id); }

    std::mutex mutex;
    int reliable[kPeers] = {};
    int unreliable[kPeers] = {};
    int nextUnreliable[kPeers] = {};
    int unreliableOutOfOrder[kPeers] = {};
    bool seen[kPeers][kUnreliable] = {};
    int reliableOutOfOrder = 0;
    int repeated[kPeers] = {};
    int damaged = 0;
    int joined = 0;
    std::vector<int32_t> playersJoined;
};

// What a machine sends back at the end.
struct Report {
    int32_t state;
    int32_t connected;
    int32_t reliable[kPeers];
    int32_t unreliable[kPeers];
    int32_t unreliableOutOfOrder[kPeers];
    int32_t repeated[kPeers];
    int32_t reliableOutOfOrder;
    int32_t damaged;
    int32_t endReason;
};

// The harness between the test and its machines (never the lobby's
// business): one-byte commands down, events and the report up.
constexpr uint8_t kJoin = 1, kGo = 2, kReport = 3, kQuit = 4;
constexpr uint8_t kHosted = 10, kPlayerJoined = 11, kAllHeard = 12, kFailed = 13;

void Discard(void*, const char*) {}

// One machine: logged in to its lobby server, its game manager on a
// listening port in tunnel mode.
class Machine {
public:
    Machine(int index, uint16_t lobbyPort) : index_(index), id_(kPlayers[index]) {
        SocketModuleStart(0);
        Zorv::TitleParameters* title = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        title->Server().SetLobbyHostOverride("127.0.0.1", lobbyPort);
        ok_ = Zorv::Init(title) == 0;
        if (!ok_) return;
        if (Zorv::Debug* debug = Zorv::Debug::Get()) debug->SetOutput(nullptr, Discard);
        hub_ = Zorv::GetServiceHub();
        ok_ = hub_->CreateServiceConnection();
        if (!ok_) return;
        hub_->OpenLobby();
        ok_ = svctest::PumpUntil([&] {
            Zorv::TransactionManager* m = hub_->Manager(Zorv::HubConnection::Lobby);
            return m != nullptr && m->Status()->Get() == Zorv::kStatusConnected;
        });
        if (!ok_) return;
        manager_ = std::make_unique<Zorv::GameManager>(&tally);
        client_ = std::make_unique<Zorv::LobbyClient>(*manager_);
        manager_->SetLobbyChannel(client_.get());
        client_->Attach(hub_->Manager(Zorv::HubConnection::Lobby));
        Zorv::GameLinkConfig config;
        config.useTunnel = true;
        config.timeoutMs = 20000;
        manager_->Init(config, 0, UserOf(id_));
    }
    ~Machine() {
        if (client_) client_->Detach();
        client_.reset();
        manager_.reset();
        Zorv::Shutdown();
        SocketModuleStop(0);
    }
    bool Ok() const { return ok_; }
    void Run() {
        Zorv::Idle();
        manager_->Idle(NetTimeMs());
    }
    Zorv::GameManagerHostedGame* Game() const { return manager_->GetCurrentGame(); }

    void Host(int8_t meshMode) {
        Zorv::HostSettings settings;
        std::strcpy(settings.properties.name, "storm");
        settings.properties.meshMode = meshMode;
        settings.properties.participantCapacity = kPeers;
        settings.lobbyId = kLobbyId;
        Zorv::RosterElement self;
        self.playerId = id_;
        self.userId = UserOf(id_);
        manager_->HostGame(settings, self);
    }
    void Join() {
        Zorv::EnterTarget target;
        target.lobbyId = kLobbyId;
        target.gameId = kGameId;
        manager_->JoinGame(target);
    }

    // The next message of each kind to every other player; a reliable one
    // the link cannot take now goes again later.
    void Send() {
        Zorv::GameManagerHostedGame* game = Game();
        if (game == nullptr) return;
        for (int i = 0; i < kPeers; ++i) {
            if (i == index_) continue;
            Zorv::GameManagerPlayer* to = game->FindPlayer(kPlayers[i]);
            if (to == nullptr) continue;
            if (sentReliable_[i] < kReliable &&
                Packet(to, meshtest::kStormReliable, uint32_t(sentReliable_[i]), true) == 0)
                ++sentReliable_[i];
            if (sentUnreliable_[i] < kUnreliable) {
                Packet(to, meshtest::kStormUnreliable, uint32_t(sentUnreliable_[i]), false);
                ++sentUnreliable_[i];
            }
        }
    }
    // Everything reliable from every other machine (and, in mode 0,
    // everything from the other joiners, which the host relays reliably).
    bool HeardAll(int8_t meshMode) {
        std::lock_guard<std::mutex> lock(tally.mutex);
        for (int i = 0; i < kPeers; ++i) {
            if (i == index_) continue;
            if (tally.reliable[i] != kReliable) return false;
            if (meshMode == 0 && index_ != 0 && i != 0 && tally.unreliable[i] != kUnreliable) return false;
        }
        return true;
    }
    Report Result() {
        Report r = {};
        if (Zorv::GameManagerHostedGame* game = Game()) {
            r.state = game->GameState();
            r.connected = game->ConnectedCount();
            r.endReason = game->EndRecord().reason;
        } else {
            r.endReason = -1;
        }
        std::lock_guard<std::mutex> lock(tally.mutex);
        for (int i = 0; i < kPeers; ++i) {
            r.reliable[i] = tally.reliable[i];
            r.unreliable[i] = tally.unreliable[i];
            r.unreliableOutOfOrder[i] = tally.unreliableOutOfOrder[i];
            r.repeated[i] = tally.repeated[i];
        }
        r.reliableOutOfOrder = tally.reliableOutOfOrder;
        r.damaged = tally.damaged;
        return r;
    }

    Tally tally;

private:
    int32_t Packet(Zorv::GameManagerPlayer* to, uint8_t kind, uint32_t seq, bool reliable) {
        Zorv::GameManagerPacketBuffer data(16);
        meshtest::WriteStormMessage(data, kind, seq, id_);
        return Game()->SendToInternal(to, data, reliable, false, true);
    }

    int index_;
    int32_t id_;
    bool ok_ = false;
    Zorv::ServiceHubImpl* hub_ = nullptr;
    std::unique_ptr<Zorv::GameManager> manager_;
    std::unique_ptr<Zorv::LobbyClient> client_;
    int sentReliable_[kPeers] = {};
    int sentUnreliable_[kPeers] = {};
};

// A machine's whole life; never returns.
[[noreturn]] void RunMachine(int index, uint16_t lobbyPort, int8_t meshMode, int in, int out) {
    {
        Machine m(index, lobbyPort);
        if (!m.Ok()) {
            const uint8_t failed = kFailed;
            WriteFull(out, &failed, 1);
            _exit(3);
        }
        if (index == 0) m.Host(meshMode);
        bool hosted = false, sending = false, reported = false;
        size_t joinedReported = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
        while (std::chrono::steady_clock::now() < deadline) {
            m.Run();
            uint8_t command = 0;
            if (read(in, &command, 1) == 1) {
                if (command == kQuit) break;
                if (command == kJoin) m.Join();
                if (command == kGo) sending = true;
                if (command == kReport) {
                    const Report r = m.Result();
                    WriteFull(out, &r, sizeof(r));
                }
            }
            if (index == 0 && !hosted && m.Game() != nullptr && m.Game()->GameState() == 5) {
                hosted = true;
                const uint8_t event = kHosted;
                WriteFull(out, &event, 1);
            }
            // The host tells of each player that has joined the game.
            while (joinedReported < m.tally.playersJoined.size()) {
                const uint8_t event[2] = {kPlayerJoined, uint8_t(m.tally.playersJoined[joinedReported++])};
                WriteFull(out, event, 2);
            }
            if (sending) m.Send();
            if (sending && !reported && m.HeardAll(meshMode)) {
                reported = true;
                const uint8_t event = kAllHeard;
                WriteFull(out, &event, 1);
            }
            platform::sys::RealClock::Instance().Sleep(1);
        }
    }
    _exit(0);
}

class MeshGames : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { previousPipe_ = signal(SIGPIPE, SIG_IGN); }
    void TearDown() override {
        for (PeerProcess& c : children) {
            const int status = meshtest::EndPeer(c, kQuit);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a machine ended with " << status;
        }
        for (auto& server : lobby)
            server->Stop();
        signal(SIGPIPE, previousPipe_);
    }

    // The lobby: the host's create request names its listening port, each
    // joiner's enter request its own; the relay's public ports are the
    // addresses it hands out. An entering joiner is announced to the host,
    // and once the host lets it in, told where the host is.
    void PlayTheLobby() {
        auto ownPort = [this](int peer, const Message& request) {
            relay->SetOwnPort(peer, uint16_t(std::stoi("0" + request.Get("PORT"))));
        };
        FramedServer& host = *lobby[0];
        host.Respond("CGAM", [ownPort](const Message& request, Message* reply) {
            ownPort(0, request);
            reply->body = "LID=" + std::to_string(kLobbyId) + "\nGID=" + std::to_string(kGameId) + "\n";
            return true;
        });
        host.Answer("PENT", "");
        host.Respond("EGRS", [this](const Message& request, Message* reply) {
            reply->body = "";
            const int joiner = IndexOf(std::stoi("0" + request.Get("PID")));
            if (joiner > 0 && request.Get("ALLOWED") == "1") {
                const std::string at = std::to_string(publicPorts[0]);
                lobby[size_t(joiner)]->Push(
                    {svctest::Kind("EGEG"), 0,
                     "LID=" + std::to_string(kLobbyId) + "\nGID=" + std::to_string(kGameId) +
                         "\nPID=" + std::to_string(kPlayers[joiner]) + "\nI=127.0.0.1\nP=" + at +
                         "\nINT-IP=127.0.0.1\nINT-PORT=" + at +
                         "\nHUID=" + std::to_string(UserOf(kPlayers[0])) + "\nTICKET=t" +
                         std::to_string(kPlayers[joiner]) + "\n"});
            }
            return true;
        });
        for (int j = 1; j < kPeers; ++j) {
            lobby[size_t(j)]->Respond("EGAM", [this, j, ownPort, &host](const Message& request,
                                                                        Message* reply) {
                ownPort(j, request);
                reply->body = "LID=" + std::to_string(kLobbyId) + "\nGID=" + std::to_string(kGameId) + "\n";
                const std::string at = std::to_string(publicPorts[j]);
                host.Push({svctest::Kind("EGRQ"), 0,
                           "LID=" + std::to_string(kLobbyId) + "\nGID=" + std::to_string(kGameId) +
                               "\nPID=" + std::to_string(kPlayers[j]) + "\nNAME=p" +
                               std::to_string(kPlayers[j]) + "\nUID=" + std::to_string(UserOf(kPlayers[j])) +
                               "\nIP=127.0.0.1\nPORT=" + at + "\nR-INT-IP=127.0.0.1\nR-INT-PORT=" + at +
                               "\nPTYPE=P\nTICKET=t" + std::to_string(kPlayers[j]) + "\n"});
                return true;
            });
        }
    }

    // Waits for the event byte from a machine (bounded).
    bool Await(int index, uint8_t event, uint8_t* detail = nullptr) {
        uint8_t got = 0;
        while (ReadFull(children[size_t(index)].in, &got, 1, 60000)) {
            uint8_t extra = 0;
            if (got == kPlayerJoined && !ReadFull(children[size_t(index)].in, &extra, 1, 60000)) return false;
            if (got == kFailed) return false;
            if (got == event) {
                if (detail != nullptr) *detail = extra;
                return true;
            }
        }
        return false;
    }

    std::vector<PeerProcess> children;
    std::vector<std::unique_ptr<FramedServer>> lobby;
    std::unique_ptr<meshtest::PeerRelay> relay;
    uint16_t publicPorts[kPeers] = {};
    void (*previousPipe_)(int) = nullptr;
};

TEST_P(MeshGames, FourMachinesThroughTheLobbyAndALossyNetworkDeliverEveryMessageOnce) {
    const int8_t meshMode = int8_t(GetParam());
    platform::net::DatagramSchedule schedule;
    schedule.seed = 11 + uint32_t(meshMode);
    schedule.lossPercent = 15;
    schedule.duplicatePercent = 5;
    schedule.reorderPercent = 10;

    // Every socket is open before the machines are made; no thread runs
    // until they are.
    relay = std::make_unique<meshtest::PeerRelay>(schedule);
    for (int i = 0; i < kPeers; ++i) {
        publicPorts[i] = relay->AddPeer();
        ASSERT_NE(publicPorts[i], 0);
        lobby.push_back(std::make_unique<FramedServer>(svctest::TidMode::BodyTid));
        ASSERT_TRUE(lobby.back()->Listen());
    }
    for (int i = 0; i < kPeers; ++i) {
        const uint16_t lobbyPort = lobby[size_t(i)]->Port();
        children.push_back(
            meshtest::SpawnPeer([=](int in, int out) { RunMachine(i, lobbyPort, meshMode, in, out); }));
        ASSERT_GT(children.back().pid, 0);
    }
    PlayTheLobby();
    for (auto& server : lobby)
        ASSERT_TRUE(server->Start());
    relay->Start();

    ASSERT_TRUE(Await(0, kHosted)) << "the host did not create its game";
    for (int j = 1; j < kPeers; ++j) {
        const uint8_t join = kJoin;
        WriteFull(children[size_t(j)].out, &join, 1);
        uint8_t who = 0;
        ASSERT_TRUE(Await(0, kPlayerJoined, &who)) << "player " << kPlayers[j] << " did not join";
        EXPECT_EQ(who, kPlayers[j]);
    }

    const uint8_t go = kGo;
    for (PeerProcess& c : children)
        WriteFull(c.out, &go, 1);
    for (int i = 0; i < kPeers; ++i)
        ASSERT_TRUE(Await(i, kAllHeard)) << "machine " << i << " did not hear everything";
    // Every report while all four are still in the game.
    const uint8_t report = kReport;
    Report reports[kPeers] = {};
    for (int i = 0; i < kPeers; ++i) {
        WriteFull(children[size_t(i)].out, &report, 1);
        ASSERT_TRUE(ReadFull(children[size_t(i)].in, &reports[i], sizeof(Report), 60000)) << i;
    }

    for (int i = 0; i < kPeers; ++i) {
        SCOPED_TRACE(testing::Message() << "machine " << i);
        const Report& r = reports[i];
        EXPECT_EQ(r.state, 5);
        EXPECT_EQ(r.endReason, 0);
        EXPECT_EQ(r.connected, kPeers);
        EXPECT_EQ(r.damaged, 0);
        EXPECT_EQ(r.reliableOutOfOrder, 0) << "reliable data once each, in order";
        for (int k = 0; k < kPeers; ++k) {
            if (k == i) continue;
            EXPECT_EQ(r.reliable[k], kReliable) << "from " << k;
            EXPECT_LE(r.unreliable[k], kUnreliable) << "from " << k;
            if (meshMode == 0 && i != 0 && k != 0) {
                EXPECT_EQ(r.unreliable[k], kUnreliable) << "relayed through the host, from " << k;
                EXPECT_EQ(r.unreliableOutOfOrder[k], 0) << "relayed in order, from " << k;
                EXPECT_EQ(r.repeated[k], 0) << "relayed once, from " << k;
            }
        }
    }
    const platform::net::LossyDatagrams::Counts counts = relay->Totals();
    EXPECT_GT(counts.lost, 0) << "the relay lost datagrams";
    EXPECT_GT(counts.reordered, 0) << "the relay reordered datagrams";
    EXPECT_GT(counts.duplicated, 0) << "the relay repeated datagrams";
}

INSTANTIATE_TEST_SUITE_P(Modes, MeshGames, ::testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Mode" + std::to_string(info.param);
                         });

} // namespace
