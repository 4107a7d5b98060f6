// A host and two joiners, each in a process of its own (the socket
// library's virtual ports belong to a process), over real loopback sockets
// in tunnel mode: the join, the mesh, and game data both reliable and not,
// plainly and through a seeded lossy datagram schedule. The parent hosts
// and plays the lobby: it hands the addresses around through pipes.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"
#include "online/matchmaking/gamemanager/tests/support/StormMessage.h"

#include "net/socket/Socket.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using meshtest::PeerProcess;
using meshtest::ReadFull;
using meshtest::WriteFull;
using Zorv::GameManagerHostedGame;

constexpr uint32_t kLobby = 0x1a;
constexpr uint32_t kGame = 0x2b;
constexpr uint32_t kLoopback = 0x7f000001;
constexpr int32_t kReliable = 60;
constexpr int32_t kUnreliable = 60;
// A player's place here is its index in the tallies, the reports and the sent counters.
// OnDataReceived spells out the same mapping by hand, so the two must change together.
constexpr int32_t kPlayers[3] = {1, 5, 8};

int64_t UserOf(int32_t player) {
    return player * 100;
}

// What one peer heard from the others.
struct Tally final : Zorv::GameManagerListener {
    // A reliable packet counts only when its number equals the count so far: after 0, 1 and 2 the
    // next must be 3. A second 2 or an early 4 goes to outOfOrder and leaves the count at 3.
    // Unreliable packets are counted whatever their number.
    void OnDataReceived(int32_t sender, const void* data, int32_t length, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        uint8_t kind = 0;
        uint32_t seq = 0;
        const int index = sender == 1 ? 0 : sender == 5 ? 1 : sender == 8 ? 2 : -1;
        // An unknown sender is caught first, so the branches below never index with -1 and only
        // use a kind and number that were read successfully.
        if (index < 0 || !meshtest::ReadStormMessage(data, length, sender, &kind, &seq))
            ++damaged;
        else if (kind == meshtest::kStormReliable && seq == uint32_t(reliable[index]))
            ++reliable[index];
        else if (kind == meshtest::kStormReliable)
            ++outOfOrder;
        else
            ++unreliable[index];
    }
    // The caller's own slot is skipped because Send never addresses the sender itself.
    bool AllReliable(int32_t self) {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < 3; ++i)
            if (kPlayers[i] != self && reliable[i] != kReliable) return false;
        return true;
    }
    std::mutex mutex;
    int reliable[3] = {};
    int unreliable[3] = {};
    int outOfOrder = 0;
    int damaged = 0;
};

// The result a joiner sends back.
struct Report {
    // The struct crosses the pipe as raw bytes, so it must stay free of pointers and be the same
    // on both ends.
    int32_t state;
    int32_t connected;
    int32_t reliable[3];
    int32_t unreliable[3];
    int32_t outOfOrder;
    int32_t damaged;
};

// One peer's machine: its listening port in tunnel mode and its game.
struct Machine {
    // The decorator goes in before the port is made, so the port opens with the schedule already
    // in force. A null schedule leaves the datagrams alone.
    Machine(int32_t id, const platform::net::DatagramSchedule* schedule) : id(id) {
        SocketModuleStart(0);
        if (schedule != nullptr) lossy = std::make_unique<platform::net::ScopedDatagramDecorator>(*schedule);
        Zorv::GameLinkConfig config;
        config.useTunnel = true;
        config.timeoutMs = 20000;
        port = std::make_unique<Zorv::GameListenPort>(config, UserOf(id));
        // Port 0 asks for no particular number, so each side reads the real one back with GetPort
        // and passes it through the pipes.
        port->Open(0);
        game = std::make_unique<GameManagerHostedGame>(&tally);
        game->Configure(port.get(), kLobby, kGame, id, UserOf(id));
    }
    // The game was given raw pointers to the port and the tally, so it goes first. The explicit
    // resets matter: members left to their own destructors would outlive SocketModuleStop.
    ~Machine() {
        game.reset();
        port.reset();
        lossy.reset();
        SocketModuleStop(0);
    }
    void Run() {
        port->Idle();
        game->Update(NetTimeMs());
    }
    // Sends the next packet of each kind to every other player; a reliable
    // one that the link cannot take now goes again later.
    void Send() {
        for (int i = 0; i < 3; ++i) {
            Zorv::GameManagerPlayer* to = game->FindPlayer(kPlayers[i]);
            if (to == nullptr || kPlayers[i] == id) continue;
            // The counter moves only when the send returns 0, so a refused packet is retried with
            // the same number and the receiver sees no gap.
            if (sentReliable[i] < kReliable &&
                Packet(to, meshtest::kStormReliable, uint32_t(sentReliable[i]), true) == 0)
                ++sentReliable[i];
            // These are counted whatever the send returns, so each player gets at most 60 attempts
            // and none is repeated.
            if (sentUnreliable[i] < kUnreliable) {
                Packet(to, meshtest::kStormUnreliable, uint32_t(sentUnreliable[i]), false);
                ++sentUnreliable[i];
            }
        }
    }
    int32_t Packet(Zorv::GameManagerPlayer* to, uint8_t kind, uint32_t seq, bool reliable) {
        Zorv::GameManagerPacketBuffer data(16);
        meshtest::WriteStormMessage(data, kind, seq, id);
        return game->SendToInternal(to, data, reliable, false, true);
    }
    Report Result() {
        Report r = {};
        r.state = game->GameState();
        r.connected = game->ConnectedCount();
        std::lock_guard<std::mutex> lock(tally.mutex);
        for (int i = 0; i < 3; ++i) {
            r.reliable[i] = tally.reliable[i];
            r.unreliable[i] = tally.unreliable[i];
        }
        r.outOfOrder = tally.outOfOrder;
        r.damaged = tally.damaged;
        return r;
    }

    int32_t id;
    std::unique_ptr<platform::net::ScopedDatagramDecorator> lossy;
    std::unique_ptr<Zorv::GameListenPort> port;
    Tally tally;
    std::unique_ptr<GameManagerHostedGame> game;
    // Next sequence number for each recipient, indexed like kPlayers.
    int sentReliable[3] = {};
    int sentUnreliable[3] = {};
};

// Commands of the parent.
constexpr uint8_t kGo = 1;
constexpr uint8_t kQuit = 2;

// A joiner's whole life; never returns.
[[noreturn]] void RunJoiner(int32_t id, int in, int out, const platform::net::DatagramSchedule* schedule) {
    int code = 0;
    {
        // This scope ends the machine before _exit, which runs no destructors.
        Machine m(id, schedule);
        const int32_t listening = m.port->GetPort();
        WriteFull(out, &listening, sizeof(listening));
        int32_t hostPort = 0;
        // The host's port arrives only when the parent is ready for this joiner. Without it in 60
        // seconds the process exits with 3, which TearDown counts as a failure.
        if (!ReadFull(in, &hostPort, sizeof(hostPort), 60000)) _exit(3);
        Zorv::PeerAddress host;
        host.address[0] = host.address[1] = kLoopback;
        host.port[0] = host.port[1] = uint16_t(hostPort);
        m.game->JoinHost(host, "ticket", UserOf(1));
        bool sending = false;
        bool reported = false;
        // The loop ends after 90 seconds even if no quit command comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            m.Run();
            uint8_t command = 0;
            if (read(in, &command, 1) == 1) {
                if (command == kQuit) break;
                if (command == kGo) sending = true;
            }
            if (sending) m.Send();
            // Having heard everything does not stop this peer: its own packets to the others may
            // still be due, so it keeps sending and running until told to quit.
            if (sending && !reported && m.tally.AllReliable(id)) {
                // The done byte must go out once only, since a second one would be read by the
                // parent as the start of the report.
                reported = true;
                const uint8_t done = 1;
                WriteFull(out, &done, 1);
            }
            platform::sys::RealClock::Instance().Sleep(1);
        }
        const Report r = m.Result();
        WriteFull(out, &r, sizeof(r));
        // The end reason becomes the exit status, so TearDown passes only a joiner whose reason is
        // 0.
        code = m.game->EndRecord().reason;
    }
    _exit(code);
}

class LoopbackGames : public ::testing::TestWithParam<bool> {
protected:
    // Writing to a joiner that has already exited then fails with an error instead of killing the
    // test process.
    void SetUp() override { previousPipe_ = signal(SIGPIPE, SIG_IGN); }
    PeerProcess Spawn(int32_t id, const platform::net::DatagramSchedule* schedule) {
        return meshtest::SpawnPeer([=](int in, int out) { RunJoiner(id, in, out, schedule); });
    }
    // This also runs after a failed ASSERT, so the joiners are ended on that path too.
    void TearDown() override {
        for (PeerProcess& c : children) {
            const int status = meshtest::EndPeer(c, kQuit);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "joiner ended with " << status;
        }
        signal(SIGPIPE, previousPipe_);
    }
    std::vector<PeerProcess> children;
    void (*previousPipe_)(int) = nullptr;
};

TEST_P(LoopbackGames, AHostAndTwoJoinersInTunnelMode) {
    const bool lossy = GetParam();
    platform::net::DatagramSchedule schedule;
    schedule.seed = 7;
    schedule.lossPercent = 20;
    schedule.duplicatePercent = 5;
    schedule.reorderPercent = 5;
    const platform::net::DatagramSchedule* used = lossy ? &schedule : nullptr;
    // The joiners are made before this process starts any thread.
    children.push_back(Spawn(5, used));
    children.push_back(Spawn(8, used));
    int32_t ports[2] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(ReadFull(children[size_t(i)].in, &ports[i], sizeof(int32_t), 60000));

    Machine host(1, used);
    Zorv::GameProperties properties;
    std::strcpy(properties.name, "loopback");
    properties.meshMode = 1;
    properties.participantCapacity = 4;
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = UserOf(1);
    host.game->HostGame(properties, self);
    host.game->SetGameState(5);
    const int32_t hostPort = host.port->GetPort();
    // Keeps the host running while it waits. The condition is evaluated again after the loop, so
    // it must stay true once it has been met.
    auto pump = [&](const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            host.Run();
            platform::sys::RealClock::Instance().Sleep(1);
        }
        return done();
    };
    // Players join one at a time: the count includes the host, so it must reach 2 before player 8
    // is let in, and then 3.
    for (int i = 0; i < 2; ++i) {
        const int32_t id = i == 0 ? 5 : 8;
        WriteFull(children[size_t(i)].out, &hostPort, sizeof(hostPort));
        Zorv::JoinRequest request;
        request.name = i == 0 ? "five" : "eight";
        request.playerId = id;
        request.userId = UserOf(id);
        request.ticket = "ticket";
        request.address.kind = 2;
        request.address.address[0] = kLoopback;
        request.address.port[0] = uint16_t(ports[i]);
        host.game->OnJoinRequest(request, NetTimeMs());
        ASSERT_TRUE(pump([&] { return host.game->ConnectedCount() == i + 2; }, 60))
            << "player " << id << " did not join";
    }

    const uint8_t go = kGo;
    for (PeerProcess& c : children)
        WriteFull(c.out, &go, 1);
    uint8_t done[2] = {};
    // The joiner's byte comes once, so it is remembered. After that the pipe is left alone,
    // because the next bytes belong to the report.
    auto childDone = [&](int i) {
        if (done[i] == 0) {
            uint8_t b = 0;
            if (read(children[size_t(i)].in, &b, 1) == 1) done[i] = b;
        }
        return done[i] != 0;
    };
    ASSERT_TRUE(pump(
        [&] {
            host.Send();
            // Both are called before the test below, so a first joiner that is not done does not
            // keep the second from being polled.
            const bool a = childDone(0), b = childDone(1);
            return a && b && host.tally.AllReliable(1);
        },
        90));
    const uint8_t quit = kQuit;
    Report reports[2] = {};
    for (int i = 0; i < 2; ++i) {
        WriteFull(children[size_t(i)].out, &quit, 1);
        ASSERT_TRUE(ReadFull(children[size_t(i)].in, &reports[i], sizeof(Report), 60000));
    }
    const Report own = host.Result();
    for (const Report& r : {own, reports[0], reports[1]}) {
        EXPECT_EQ(r.state, 5);
        EXPECT_EQ(r.connected, 3);
        EXPECT_EQ(r.outOfOrder, 0);
        EXPECT_EQ(r.damaged, 0);
        // Unreliable packets may be lost, so no exact count is required.
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(r.unreliable[i], kUnreliable);
    }
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) {
            // A joiner's own slot stays empty and is skipped: for reports[0], player 5, that is k
            // = 1. The host's reliable counts were already required by the pump above.
            if (kPlayers[k] != (i == 0 ? 5 : 8)) {
                EXPECT_EQ(reports[i].reliable[k], kReliable) << i << " from " << k;
            }
        }
    }
    if (!lossy) {
        EXPECT_GT(own.unreliable[1] + own.unreliable[2], 0);
    } else {
        // Without this check the lossy run could pass with the schedule never having touched the
        // host's traffic.
        EXPECT_GT(host.lossy->Get().Totals().lost, 0) << "the schedule did drop datagrams";
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, LoopbackGames, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Lossy, LoopbackGames, ::testing::Values(true));

} // namespace
