// Whole games in one process: a host and joiners whose links are joined by
// a switchboard that pairs the two ends of a connection and hands their
// datagrams over on each end's update.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Allocator.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Zorv::GameManagerHostedGame;
using Zorv::GameManagerPlayer;

class SwitchLink;

struct Switchboard {
    std::map<std::string, SwitchLink*> waiting;
    // Address pairs whose links never connect.
    std::set<std::pair<uint32_t, uint32_t>> blocked;
    void Attach(SwitchLink* link);
    void Detach(SwitchLink* link);
};

class SwitchLink final : public Zorv::PeerLink {
public:
    SwitchLink(Zorv::GameListenPort* port, Switchboard* board, uint32_t localAddress, const char* id)
        : PeerLink(port, id, 0, 0, 0, nullptr, false), local(localAddress), board_(board) {}
    ~SwitchLink() override { Disconnect(); }
    void SetCallbacks(const Zorv::PeerLinkCallbacks& callbacks) override { cb_ = callbacks; }
    void Connect(bool, const Zorv::PeerAddress* peer) override {
        remote = peer != nullptr ? peer->Address() : 0;
        board_->Attach(this);
    }
    void Disconnect() override {
        board_->Detach(this);
        if (peer != nullptr) {
            peer->peer = nullptr;
            peer->lost_ = true;
        }
        peer = nullptr;
    }
    int32_t SendData(const void* data, int32_t length, bool system, bool, bool) override {
        if (peer == nullptr || length >= Zorv::kMaxLinkData) return -1;
        peer->inbox_.push_back({std::string(static_cast<const char*>(data), size_t(length)), system});
        return 0;
    }
    void Update(uint32_t) override {
        if (failed_) {
            failed_ = false;
            if (cb_.failed != nullptr) cb_.failed(this, 1, cb_.failedContext);
            return;
        }
        if (peer != nullptr && !announced_) {
            announced_ = true;
            if (cb_.connected != nullptr) cb_.connected(this, cb_.connectedContext);
        }
        while (!inbox_.empty()) {
            const auto item = inbox_.front();
            inbox_.pop_front();
            if (cb_.data != nullptr)
                cb_.data(this, reinterpret_cast<const uint8_t*>(item.first.data()),
                         int32_t(item.first.size()), item.second, false, cb_.dataContext);
        }
        if (lost_) {
            lost_ = false;
            if (cb_.failed != nullptr) cb_.failed(this, 0, cb_.failedContext);
        }
    }
    std::string Key() const {
        return std::string(ConnectionId()) + "/" + std::to_string(std::min(local, remote)) + "-" +
               std::to_string(std::max(local, remote));
    }

    SwitchLink* peer = nullptr;
    uint32_t local;
    uint32_t remote = 0;
    bool failed_ = false;

private:
    Switchboard* board_;
    Zorv::PeerLinkCallbacks cb_;
    std::deque<std::pair<std::string, bool>> inbox_;
    bool announced_ = false;
    bool lost_ = false;
};

void Switchboard::Attach(SwitchLink* link) {
    if (blocked.count({std::min(link->local, link->remote), std::max(link->local, link->remote)}) != 0) {
        link->failed_ = true;
        return;
    }
    auto it = waiting.find(link->Key());
    if (it == waiting.end()) {
        waiting[link->Key()] = link;
        return;
    }
    it->second->peer = link;
    link->peer = it->second;
    waiting.erase(it);
}

void Switchboard::Detach(SwitchLink* link) {
    auto it = waiting.find(link->Key());
    if (it != waiting.end() && it->second == link) waiting.erase(it);
}

class SwitchPort final : public Zorv::GameListenPort {
public:
    SwitchPort(Switchboard* board, uint32_t address)
        : GameListenPort(Zorv::GameLinkConfig()), board_(board), address_(address) {}
    Zorv::PeerLink* CreateLink(const char* id, int64_t, int32_t, int32_t, const char*, bool) override {
        return Zorv::New<SwitchLink>(this, board_, address_, id);
    }

private:
    Switchboard* board_;
    uint32_t address_;
};

struct Events final : Zorv::GameManagerListener {
    void OnGameJoined(int32_t code, Zorv::GameManagerPacketBuffer*) override {
        log.push_back("joined " + std::to_string(code));
    }
    void OnPlayerJoined(int32_t id) override { log.push_back("+" + std::to_string(id)); }
    void OnPlayerLeft(int32_t id, int32_t reason) override {
        log.push_back("-" + std::to_string(id) + "/" + std::to_string(reason));
    }
    std::vector<std::string> log;
};

Zorv::RosterElement Element(int32_t id) {
    Zorv::RosterElement e;
    e.playerId = id;
    e.userId = id * 100;
    std::snprintf(e.userName, sizeof(e.userName), "player%d", int(id));
    e.address.kind = 2;
    e.address.address[0] = uint32_t(id);
    return e;
}

// One peer: its port, its game and what its listener heard.
struct Peer {
    Peer(Switchboard* board, int32_t id)
        : port(board, uint32_t(id)), game(std::make_unique<GameManagerHostedGame>(&events)), id(id) {
        game->Configure(&port, 0x1a, 0x2b, id, id * 100);
    }
    SwitchPort port;
    Events events;
    std::unique_ptr<GameManagerHostedGame> game;
    int32_t id;
};

class Games : public ::testing::TestWithParam<int> {
protected:
    Games() : host(&board, 1) {
        Zorv::GameProperties properties;
        properties.meshMode = int8_t(GetParam());
        properties.participantCapacity = 4;
        properties.participantVoice = true;
        host.game->HostGame(properties, Element(1));
    }

    Peer& Join(int32_t id) {
        peers.push_back(std::make_unique<Peer>(&board, id));
        Peer& peer = *peers.back();
        Zorv::PeerAddress address;
        address.address[0] = address.address[1] = 1;
        peer.game->JoinHost(address, "ticket");
        host.game->AcceptPlayer(Element(id));
        Pump();
        return peer;
    }

    void Pump(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) {
            host.game->Update(uint32_t(i));
            for (auto& p : peers)
                p->game->Update(uint32_t(i));
        }
    }

    svctest::LogCapture log;
    Switchboard board;
    Peer host;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_P(Games, TwoJoinersReachEveryoneAndLearnTheRoster) {
    Peer& a = Join(5);
    EXPECT_EQ(a.game->RosterExpected(), 2);
    EXPECT_EQ(log.Count("GM: Received roster element.\n"), 1);
    EXPECT_EQ(a.game->GameState(), 5);
    EXPECT_EQ(a.events.log, (std::vector<std::string>{"joined 0"}));
    Peer& b = Join(8);
    EXPECT_EQ(b.game->RosterExpected(), 3);
    for (GameManagerHostedGame* g : {host.game.get(), a.game.get(), b.game.get()}) {
        EXPECT_EQ(g->ConnectedCount(), 3);
        EXPECT_EQ(g->PlayerCount(), 3);
        EXPECT_EQ(g->EndRecord().reason, 0);
    }
    EXPECT_EQ(host.events.log, (std::vector<std::string>{"+5", "+8"}));
    EXPECT_EQ(a.events.log, (std::vector<std::string>{"joined 0", "+8"}));
    EXPECT_EQ(b.game->HostPlayerId(), 1);
    EXPECT_EQ(b.game->SlotAt(0)->playerId, 1);
    EXPECT_EQ(b.game->SlotAt(2), b.game->LocalPlayer());
    EXPECT_EQ(log.Contains("GM: Sent join mesh announcement for player 8.\n"), GetParam() != 0);

    // A joiner that leaves says goodbye and is announced to the rest.
    a.game->Leave();
    Pump();
    EXPECT_EQ(a.game->EndRecord().reason, 2);
    EXPECT_TRUE(log.Contains("GM: Goodbye received from player 5\n"));
    EXPECT_EQ(host.game->FindPlayer(5), nullptr);
    EXPECT_EQ(b.game->FindPlayer(5), nullptr);
    EXPECT_EQ(b.events.log, (std::vector<std::string>{"joined 0", "-5/0"}));
}

TEST_P(Games, AHostThatGoesEndsEveryJoinersGame) {
    Peer& a = Join(5);
    Peer& b = Join(8);
    host.game.reset();
    for (int i = 0; i < 12; ++i) {
        a.game->Update(uint32_t(i));
        b.game->Update(uint32_t(i));
    }
    for (Peer* p : {&a, &b}) {
        EXPECT_EQ(p->game->EndRecord().reason, 3);
        EXPECT_EQ(p->game->EndRecord().code, 0);
    }
}

TEST_P(Games, APeerLinkThatNeverConnects) {
    board.blocked.insert({5, 8});
    Join(5);
    Peer& b = Join(8);
    if (GetParam() == 2) {
        // Fatal for the joiner in the strict mesh.
        EXPECT_EQ(host.game->FindPlayer(8), nullptr);
        EXPECT_EQ(b.game->EndRecord().reason, 4);
        EXPECT_EQ(b.game->EndRecord().code, -604);
    } else {
        // Otherwise accepted: the pair's data goes through the host.
        EXPECT_EQ(host.game->FindPlayer(8)->state, 6);
        EXPECT_EQ(b.game->GameState(), 5);
    }
}

INSTANTIATE_TEST_SUITE_P(MeshModes, Games, ::testing::Values(0, 1, 2));

} // namespace
