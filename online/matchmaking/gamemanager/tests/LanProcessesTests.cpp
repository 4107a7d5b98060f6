// LAN lobbies in processes of their own, on real broadcast sockets: the
// test stands in for the local network, sending every datagram a machine
// broadcasts on to every other machine. One machine hosts a game, another
// lists and enters it, the host goes away and the next player takes over.
#include "online/matchmaking/gamemanager/LanLobby.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/matchmaking/gamemanager/tests/support/LanRelay.h"
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"
#include "online/service/Allocator.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace net = platform::net;
using meshtest::PeerProcess;
using meshtest::ReadFull;
using meshtest::WriteFull;

constexpr unsigned char kQuit = 'Q';
// Followed by a four-byte length and the text of a lobby request.
constexpr unsigned char kRequest = 'S';
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kMachines = 3;

// An entry of the socket module's address map ('xmap').
struct AddressMapEntry {
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

// Machine 0 hosts game 257; every machine is in it with players 1 to 3,
// all reachable on this host.
struct Games final : Zorv::LanGameSource {
    // Answers the lobby's questions about games from fixed values, with no game manager behind it.
    // The answers depend on the machine number alone, so they do not change when the host is lost.
    explicit Games(int machine) : machine(machine) {}
    bool DescribeHosted(int32_t gid, Zorv::LanHostedState& state, Zorv::LanMessage& out) override {
        // Only the host describes the game. The others refuse, so a game that is found must have
        // come over the network.
        if (machine != 0 || gid != 257) return false;
        state.state = 5;
        std::strcpy(out.game.name, "lan race");
        out.game.participantCapacity = 4;
        out.game.participants = 1;
        out.game.listed = 1;
        out.game.connected = 1;
        std::strcpy(out.game.hostName, "driver1");
        out.game.hostUserId = 501;
        return true;
    }
    int32_t TransferPlayers(int32_t gid, Zorv::LanTransferPlayer* players, int32_t max,
                            int32_t& host) override {
        // An array too small for all three players counts as no players, so nothing is written
        // past its end.
        if (gid != 257 || max < 3) return 0;
        host = 1;
        for (int32_t i = 0; i < 3; ++i)
            players[i] = {i + 1, false};
        return 3;
    }
    // All the datagrams reach a machine from loopback, so the address cannot tell the players
    // apart and the player id is not looked at.
    bool IsPlayerAddress(int32_t gid, int32_t, uint32_t address) override {
        return gid == 257 && address == kLoopback;
    }
    bool HasLiveGame(int32_t gid) override { return gid == 257; }
    // 6100 for the host and 6101 for machine 1; these are the ports the test looks for when a
    // player is let in and when the game is handed over.
    uint16_t GamePort() override { return uint16_t(6100 + machine); }
    int64_t LocalUserId() override { return 501 + machine; }
    const char* LocalUserName() override { return machine == 1 ? "driver2" : "driver"; }
    int machine;
};

// What the machine's lobby connection is handed, sent up to the test as
// "KIND code\nbody".
struct Upward final : Zorv::TransportListener {
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnError(int32_t) override {}
    void OnPacket(const Zorv::ReceiveRecord& r) override {
        const char kind[5] = {char(r.kind >> 24), char(r.kind >> 16), char(r.kind >> 8), char(r.kind), 0};
        // The kind and code come first on a line of their own, so Collect can split them off
        // before it reads the body.
        const std::string text =
            std::string(kind) + " " + std::to_string(int32_t(r.code)) + "\n" + std::string(r.body, r.length);
        const uint32_t length = uint32_t(text.size());
        WriteFull(out, &length, sizeof(length));
        WriteFull(out, text.data(), text.size());
    }
    int out = -1;
};

// One LAN lobby in a process of its own. Started modules are stopped in reverse order at the end,
// and _exit keeps the child out of the test program it was forked from.
[[noreturn]] void RunMachine(int machine, uint16_t port, uint16_t networkPort, int in, int out) {
    SocketModuleStart(0);
    Zorv::Allocator::Init(nullptr, nullptr);
    // The broadcast address at this machine's LAN port leads to the test.
    const AddressMapEntry map[] = {{kLanBroadcastAddress, 0xFFFFFFFF, kLoopback, port, networkPort}};
    SocketControl(nullptr, NetCode("xmap"), 1, const_cast<AddressMapEntry*>(map), nullptr);
    Games games(machine);
    Upward upward;
    upward.out = out;
    // The null stands where a server's transport would go: this lobby has the LAN alone.
    Zorv::LanLobby* lobby = Zorv::LanLobby::Create(nullptr, &games);
    // Set before Start, so the listener is in place for whatever the lobby hands up from then on.
    lobby->SetListener(&upward);
    if (!lobby->Start(port, "TARMAC01", 0x7F000000u + uint32_t(machine) + 1, NetTimeMs())) _exit(2);
    const unsigned char ready = 1;
    WriteFull(out, &ready, 1);
    for (;;) {
        unsigned char op = 0;
        if (ReadFull(in, &op, 1, 1)) {
            if (op == kQuit) break;
            uint32_t length = 0;
            // An unknown command or an overlong request means the pipe is out of step, so the
            // machine ends instead of reading on. The length is checked before memory is taken for
            // it.
            if (op != kRequest || !ReadFull(in, &length, sizeof(length), 10000) || length > 4096) _exit(3);
            std::string text(length, '\0');
            if (!ReadFull(in, text.data(), length, 10000)) _exit(4);
            Zorv::SendRecord record;
            record.kind = Zorv::LobbyKind(text.substr(0, 4).c_str());
            // The text is four characters of kind, a newline and the body, which therefore starts
            // at 5. The record points into text, so text has to live until Send returns.
            record.body = text.c_str() + 5;
            // Counts the body and its closing zero, which c_str provides. The 27 characters of
            // "HLST" with LID, GID and HPID leave a body of 22 and a length of 23.
            record.length = length - 5 + 1;
            lobby->Send(record);
        }
        // Called on every pass, with or without a request, because the lobby's timers and sockets
        // advance here.
        lobby->Idle(NetTimeMs());
    }
    lobby->Destroy();
    Zorv::Allocator::Shutdown();
    SocketModuleStop(0);
    _exit(0);
}

// One packet taken apart. A key that comes twice keeps its last value.
struct Heard {
    std::string kind;
    int32_t code;
    std::map<std::string, std::string> keys;
};

class LanProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        previousPipe_ = signal(SIGPIPE, SIG_IGN);
        // Four ports for each process id, base for the relay and one for each machine; the highest
        // is 41000 + 3999 * 4 + 3 = 56999.
        const uint16_t base = uint16_t(41000 + (getpid() % 4000) * 4);
        // The machines are made before this process starts any thread.
        ASSERT_TRUE(meshtest::SpawnReadyMachines(
            machines_, kMachines,
            [=](int i, int in, int out) { RunMachine(i, uint16_t(base + 1 + i), base, in, out); }, 30000))
            << "a machine could not open its LAN port";
        std::vector<meshtest::LanRelay::Machine> network;
        // All three share one address, so the relay can tell them apart by port alone.
        for (int i = 0; i < kMachines; ++i)
            network.push_back({kLoopback, uint16_t(base + 1 + i), false});
        SocketModuleStart(0);
        ASSERT_TRUE(relay_.Open(base, network));
    }
    void TearDown() override {
        for (PeerProcess& m : machines_) {
            // Passes over an entry without a process, so ending a machine within a test does not
            // end it twice.
            if (m.pid <= 0) continue;
            const int status = meshtest::EndPeer(m, kQuit);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a machine ended with " << status;
        }
        relay_.Close();
        SocketModuleStop(0);
        signal(SIGPIPE, previousPipe_);
    }

    void Request(int machine, const char* kind, const std::string& body) {
        // The newline after the kind is the separator RunMachine skips, and it also makes the text
        // the five characters long that RunMachine counts on.
        const std::string text = std::string(kind) + "\n" + body;
        const uint32_t length = uint32_t(text.size());
        WriteFull(machines_[machine].out, &kRequest, 1);
        WriteFull(machines_[machine].out, &length, sizeof(length));
        WriteFull(machines_[machine].out, text.data(), text.size());
    }
    // Carries datagrams between the machines and collects what each one's
    // lobby connection was handed, until done holds or the time is out.
    bool Until(const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The condition is looked at before the clock, so a packet already heard is enough and the
        // last round of datagrams still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            relay_.Carry();
            for (int i = 0; i < kMachines; ++i)
                Collect(i);
            platform::sys::RealClock::Instance().Sleep(1);
        }
        return true;
    }
    const Heard* Find(int machine, const char* kind, size_t nth = 0) const {
        for (const Heard& h : heard_[machine])
            if (h.kind == kind && nth-- == 0) return &h;
        return nullptr;
    }
    // Looks at all that was heard since the start, so an earlier packet of the same kind satisfies
    // it at once.
    bool Has(int machine, const char* kind) {
        return Until([&] { return Find(machine, kind) != nullptr; }, 20);
    }

    PeerProcess machines_[kMachines];
    meshtest::LanRelay relay_;

private:
    void Collect(int machine) {
        // An ended machine has no pipe worth reading, and the test goes on without it.
        if (machines_[machine].pid <= 0) return;
        for (;;) {
            uint32_t length = 0;
            if (!ReadFull(machines_[machine].in, &length, sizeof(length), 0)) return;
            std::string text(length, '\0');
            if (!ReadFull(machines_[machine].in, text.data(), length, 10000)) return;
            Heard h;
            const size_t space = text.find(' '), line = text.find('\n');
            h.kind = text.substr(0, space);
            // In "EGAM 0" the space is at 4 and the newline at 6, so one character is taken for
            // the code.
            h.code = std::stoi(text.substr(space + 1, line - space - 1));
            for (size_t at = line + 1; at < text.size();) {
                size_t end = text.find('\n', at);
                // The last entry may come without a newline.
                if (end == std::string::npos) end = text.size();
                const std::string entry = text.substr(at, end - at);
                // Split at the first equals sign, so a value can hold more of them. An entry with
                // none becomes both key and value, as npos + 1 wraps to 0.
                const size_t equals = entry.find('=');
                std::string value = entry.substr(equals + 1);
                // Takes off the outer quotes, so "lan race" compares without them. The length
                // check keeps a lone quote as it is.
                if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
                h.keys[entry.substr(0, equals)] = value;
                at = end + 1;
            }
            heard_[machine].push_back(h);
        }
    }

    std::vector<Heard> heard_[kMachines];
    void (*previousPipe_)(int) = nullptr;
};

TEST_F(LanProcesses, AGameIsHostedListedEnteredAndHandedOverAfterItsHostIsLost) {
    Request(0, "CGAM", "TID=1\nLID=-2\nNAME=\"lan race\"\nMAX-PLAYERS=4\n");
    ASSERT_TRUE(Has(0, "CGAM"));
    // The id the lobby gives out has to be the 257 that Games answers for, or the later steps
    // would find no game.
    EXPECT_EQ("257", Find(0, "CGAM")->keys.at("GID"));

    Request(1, "GLST", "TID=2\nLID=-2\nTYPE=G\n");
    ASSERT_TRUE(Has(1, "GDAT"));
    // Not waited for: the answer is expected to be here by the time a game of the list is.
    ASSERT_NE(nullptr, Find(1, "GLST"));
    EXPECT_EQ("1", Find(1, "GLST")->keys.at("NUM-GAMES"));
    EXPECT_EQ("lan race", Find(1, "GDAT")->keys.at("N"));
    EXPECT_EQ("257", Find(1, "GDAT")->keys.at("GID"));

    Request(1, "EGAM", "TID=3\nLID=-2\nGID=257\nPTYPE=P\n");
    ASSERT_TRUE(Has(0, "EGRQ"));
    EXPECT_EQ("driver2", Find(0, "EGRQ")->keys.at("NAME"));
    // Player 1 is the host, so the first to enter is given 2.
    EXPECT_EQ("2", Find(0, "EGRQ")->keys.at("PID"));
    ASSERT_TRUE(Has(1, "EGAM"));
    // This comes before the host has decided anything. It tells that the request went through;
    // being let in is the EGEG further down.
    EXPECT_EQ(0, Find(1, "EGAM")->code);
    Request(0, "EGRS", "TID=4\nLID=-2\nGID=257\nALLOWED=1\nPID=2\n");
    ASSERT_TRUE(Has(1, "EGEG"));
    EXPECT_EQ("127.0.0.1", Find(1, "EGEG")->keys.at("I"));
    // The port is the one machine 0 names in GamePort, carried to the joiner with the grant.
    EXPECT_EQ("6100", Find(1, "EGEG")->keys.at("P"));

    // The host goes away; machine 1 reports it lost and, with no answer in
    // 5,000 ms, asks player 2 (its own) to take the game over.
    ASSERT_TRUE(WIFEXITED(meshtest::EndPeer(machines_[0], kQuit)));
    relay_.SetOffline(0, true);
    Request(1, "HLST", "LID=-2\nGID=257\nHPID=1\n");
    // Both remaining machines have to hear of the transfer. The 30 seconds leave room for the wait
    // for the lost host.
    ASSERT_TRUE(Until([&] { return Find(1, "HTSN") != nullptr && Find(2, "HTSN") != nullptr; }, 30));
    EXPECT_EQ("2", Find(2, "HTSN")->keys.at("HPID"));
    Request(1, "HTRS", "LID=-2\nGID=257\nPORT=6101\n");
    ASSERT_TRUE(Has(2, "HTFN"));
    const Heard* finish = Find(2, "HTFN");
    EXPECT_EQ("513", finish->keys.at("NGID"));
    EXPECT_EQ("6101", finish->keys.at("P"));
    EXPECT_EQ("2", finish->keys.at("HPID"));
}

} // namespace
