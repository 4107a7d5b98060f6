// Whole games in one process: a host and joiners whose links are joined by
// a switchboard that pairs the two ends of a connection and hands their
// datagrams over on each end's update.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/Allocator.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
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

// Holds the first end of each connection until the second one asks for the same key. It does not
// own the links, so a link has to detach before it dies or its pointer would be left in the map.
struct Switchboard {
    std::map<std::string, SwitchLink*> waiting;
    // Address pairs whose links never connect.
    std::set<std::pair<uint32_t, uint32_t>> blocked;
    void Attach(SwitchLink* link);
    void Detach(SwitchLink* link);
};

// One end of an in-process connection. Sending puts bytes straight into the other end's inbox, but
// the callbacks run only from Update, so a game is never called back in the middle of its own
// Connect, SendData or Disconnect.
class SwitchLink final : public Zorv::PeerLink {
public:
    SwitchLink(Zorv::GameListenPort* port, Switchboard* board, uint32_t localAddress, const char* id)
        : PeerLink(port, id, 0, 0, 0, nullptr, false), local(localAddress), board_(board) {}
    // Unhooks the link from the board and from its other end, so neither keeps a pointer to it.
    ~SwitchLink() override { Disconnect(); }
    void SetCallbacks(const Zorv::PeerLinkCallbacks& callbacks) override { cb_ = callbacks; }
    void Connect(bool, const Zorv::PeerAddress* peer) override {
        // Has to be set before Attach, which builds the key from both addresses. Without a peer
        // address the remote side is 0.
        remote = peer != nullptr ? peer->Address() : 0;
        board_->Attach(this);
    }
    // The other end loses its pointer at once, so its sends fail, but it reports the loss only on
    // its next Update. This end gets no callback. A second call finds nothing to undo, so the
    // destructor may repeat it.
    void Disconnect() override {
        board_->Detach(this);
        if (peer != nullptr) {
            peer->peer = nullptr;
            peer->lost_ = true;
        }
        peer = nullptr;
    }
    int32_t SendData(const void* data, int32_t length, bool system, bool, bool) override {
        // Fails when the link is not paired or the length reaches the limit; a length equal to
        // kMaxLinkData is already too long.
        if (peer == nullptr || length >= Zorv::kMaxLinkData) return -1;
        // The bytes are copied, so the sender may reuse its buffer at once.
        peer->inbox_.push_back({std::string(static_cast<const char*>(data), size_t(length)), system});
        return 0;
    }
    // The order of the steps is part of the contract: connected comes before any data, and data
    // before a loss. A goodbye sent just before a disconnect is therefore still read before the
    // link is reported as failed.
    void Update(uint32_t) override {
        // Set by the board for a blocked pair. It is cleared before the callback, so the failure
        // is reported once, with code 1, while a lost connection below gives code 0.
        if (failed_) {
            failed_ = false;
            if (cb_.failed != nullptr) cb_.failed(this, 1, cb_.failedContext);
            return;
        }
        if (peer != nullptr && !announced_) {
            announced_ = true;
            if (cb_.connected != nullptr) cb_.connected(this, cb_.connectedContext);
        }
        // Each item is copied out and removed before the callback runs, so data that arrives
        // during the callback joins the end of the queue and is delivered in this same loop.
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
    // Ordering the addresses gives both ends the same key: local 5 with remote 1 and local 1 with
    // remote 5 both end in "/1-5". The connection id must be equal at both ends too, or they never
    // meet.
    std::string Key() const {
        return std::string(ConnectionId()) + "/" + std::to_string(std::min(local, remote)) + "-" +
               std::to_string(std::max(local, remote));
    }

    // The paired end, not owned. The two pointers are set together in Attach and cleared together
    // in Disconnect.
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

// The first end to arrive waits; the second pairs with it and takes the entry out, which frees the
// key for a later connection between the same two. Neither end is told here: each finds its peer
// set on its next Update.
void Switchboard::Attach(SwitchLink* link) {
    // The lookup uses the lower address first, so a test has to block {5, 8}; {8, 5} would match
    // nothing.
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
    // After pairing, the key may belong to a newer link that is waiting, so the entry is erased
    // only if it is this very link.
    if (it != waiting.end() && it->second == link) waiting.erase(it);
}

// Stands for one machine: each link made here carries the port's address as its local side. The
// port does not keep the links it creates.
class SwitchPort final : public Zorv::GameListenPort {
public:
    SwitchPort(Switchboard* board, uint32_t address)
        : GameListenPort(Zorv::GameLinkConfig()), board_(board), address_(address) {}
    Zorv::PeerLink* CreateLink(const char* id, int64_t, int32_t, int32_t, const char*, bool) override {
        return new SwitchLink(this, board_, address_, id);
    }

private:
    Switchboard* board_;
    uint32_t address_;
};

// Writes what the listener hears as short strings, so a test can compare the whole history in
// order: "+8" is player 8 joining, "-5/0" is player 5 leaving with reason 0.
struct Events final : Zorv::GameManagerListener {
    void OnGameJoined(GameManagerHostedGame*, int32_t code, int32_t,
                      Zorv::GameManagerPacketBuffer* reader) override {
        log.push_back("joined " + std::to_string(code));
        // Reads on from where the game stopped in the completion packet, which is where data added
        // by the host's hook begins.
        tail = reader->ReadU32();
    }
    void OnPlayerJoined(int32_t id) override { log.push_back("+" + std::to_string(id)); }
    void OnHostMigrationStarted() override { log.push_back("migrating"); }
    void OnHostMigrationFinished() override { log.push_back("migrated"); }
    void OnGameStarted() override { log.push_back("started"); }
    void OnPlayerLeft(int32_t id, int32_t reason) override {
        log.push_back("-" + std::to_string(id) + "/" + std::to_string(reason));
    }
    std::vector<std::string> log;
    uint32_t tail = 0;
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

// The names sit in static storage so that they outlive the call. Ids 64 apart, such as 5 and 69,
// would share an entry, and the later request would overwrite the name of the earlier.
Zorv::JoinRequest Request(int32_t id, int32_t type = 0, const char* ticket = "ticket") {
    static char names[64][16];
    std::snprintf(names[id % 64], sizeof(names[0]), "player%d", int(id));
    Zorv::JoinRequest r;
    r.name = names[id % 64];
    r.playerId = id;
    r.userId = id * 100;
    r.type = type;
    r.ticket = ticket;
    r.address.kind = 2;
    r.address.address[0] = uint32_t(id);
    return r;
}

// One peer: its port, its game and what its listener heard.
struct Peer {
    Peer(Switchboard* board, int32_t id)
        : port(board, uint32_t(id)), game(std::make_unique<GameManagerHostedGame>(&events)), id(id) {
        // All peers use the same two game ids; only the player and user ids differ. The player id
        // is also the port's address, so player 5 is reached at address 5.
        game->Configure(&port, 0x1a, 0x2b, id, id * 100);
    }
    // The game is handed pointers to the port and the events, so both are declared before it and
    // are destroyed after it.
    SwitchPort port;
    Events events;
    std::unique_ptr<GameManagerHostedGame> game;
    int32_t id;
};

// Every test runs once for each mesh mode, which the constructor puts into the game's properties.
// The host is player 1 at address 1, already in state 5, the state a joiner's game shows when its
// join is complete.
class Games : public ::testing::TestWithParam<int> {
protected:
    Games() : host(&board, 1) {
        Zorv::GameProperties properties;
        std::strcpy(properties.name, "race");
        properties.meshMode = int8_t(GetParam());
        properties.participantCapacity = 4;
        properties.participantVoice = true;
        host.game->HostGame(properties, Element(1));
        host.game->SetGameState(5);
    }

    // Does by hand what a lobby would do: tells the joiner where the host is and tells the host
    // who is coming, with the same ticket, then pumps until both have settled. The reference stays
    // good after further joins because the vector holds pointers, not the peers themselves.
    Peer& Join(int32_t id) {
        peers.push_back(std::make_unique<Peer>(&board, id));
        Peer& peer = *peers.back();
        Zorv::PeerAddress address;
        address.address[0] = address.address[1] = 1;
        peer.game->JoinHost(address, "ticket");
        host.game->OnJoinRequest(Request(id), 0);
        Pump();
        return peer;
    }

    // The host is updated first and then the joiners in order of joining, so a joiner's answer
    // waits for the next round; twelve rounds let an exchange of several steps finish. The clock
    // runs from 0 to 11 in each call, far too short for a timeout.
    void Pump(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) {
            host.game->Update(uint32_t(i));
            for (auto& p : peers)
                p->game->Update(uint32_t(i));
        }
    }

    svctest::LogCapture log;
    // Declared before the host and the peers, because their links still call Detach on it while
    // they are being destroyed.
    Switchboard board;
    Peer host;
    std::vector<std::unique_ptr<Peer>> peers;
};

TEST_P(Games, TwoJoinersReachEveryoneAndLearnTheRoster) {
    Peer& a = Join(5);
    // The roster is the host and the joiner itself. The host's element travels inside the hello,
    // so only one separate roster element is logged.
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
    // A joiner hears of its own join as "joined 0" and not as "+5", and it gets no "+" for players
    // who were there before it.
    EXPECT_EQ(a.events.log, (std::vector<std::string>{"joined 0", "+8"}));
    EXPECT_EQ(b.game->HostPlayerId(), 1);
    EXPECT_EQ(b.game->SlotAt(0)->playerId, 1);
    // Slots are given in order of joining: player 1 has 0, player 5 has 1 and player 8 has 2.
    EXPECT_EQ(b.game->SlotAt(2), b.game->LocalPlayer());
    EXPECT_EQ(log.Contains("GM: Sent join mesh announcement for player 8.\n"), GetParam() != 0);

    host.game->StartGame();
    host.game->StartGame();
    Pump();
    // One start for each of the two joiners. The second StartGame sends nothing, or the count
    // would be 4.
    EXPECT_EQ(log.Count("GM: Game Start Received\n"), 2);

    // A joiner that leaves says goodbye and is announced to the rest.
    a.game->Leave();
    Pump();
    // Reason 2 is recorded by the player who left of its own accord; the others see the departure
    // with reason 0.
    EXPECT_EQ(a.game->EndRecord().reason, 2);
    EXPECT_TRUE(log.Contains("GM: Goodbye received from player 5\n"));
    EXPECT_EQ(host.game->FindPlayer(5), nullptr);
    EXPECT_EQ(b.game->FindPlayer(5), nullptr);
    EXPECT_EQ(b.events.log, (std::vector<std::string>{"joined 0", "started", "-5/0"}));
}

TEST_P(Games, AHostThatGoesEndsEveryJoinersGame) {
    Peer& a = Join(5);
    Peer& b = Join(8);
    host.game.reset();
    // Pump cannot be used here, since it updates the host's game, which no longer exists.
    for (int i = 0; i < 12; ++i) {
        a.game->Update(uint32_t(i));
        b.game->Update(uint32_t(i));
    }
    for (Peer* p : {&a, &b}) {
        // With migration off, losing the host ends the game at once with reason 3, the same reason
        // as when the host is announced as gone.
        EXPECT_EQ(p->game->EndRecord().reason, 3);
        EXPECT_EQ(p->game->EndRecord().code, 0);
    }
}

TEST_P(Games, APeerLinkThatNeverConnects) {
    // Blocked before either joins, because the board looks at this only when a link attaches. Both
    // still reach the host, as the pairs 1-5 and 1-8 are free.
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

// The host of a game with migration goes; the lobby names player 5. Player
// 9 never reconnects and is dropped when the new host's wait runs out; the
// race that was under way starts again.
TEST_P(Games, HostMigrationRebuildsTheGameAroundTheNewHost) {
    Zorv::GameProperties properties = host.game->Properties();
    properties.migration = true;
    // Set before the first join, so that the properties in each joiner's hello already allow
    // migration.
    host.game->SetProperties(properties);
    Peer& a = Join(5);
    Peer& b = Join(8);
    Peer& c = Join(9);
    host.game->StartGame();
    Pump();
    // Drops the joining and the start, so that the comparisons at the end see only what the
    // migration told the listeners.
    a.events.log.clear();
    b.events.log.clear();
    host.game.reset();
    uint32_t now = 1000;
    // The clock is shared by all the calls and moves in steps of 50, so each run carries on where
    // the last one stopped: run(2000) covers 1000 to 1950.
    auto run = [&](uint32_t until) {
        for (; now < until; now += 50)
            for (Peer* p : {&a, &b, &c})
                p->game->Update(now);
    };
    run(2000); // inside the grace: nobody gives up
    for (Peer* p : {&a, &b, &c}) {
        EXPECT_EQ(p->game->EndRecord().reason, 0);
        EXPECT_TRUE(p->game->InHostLossGrace());
    }

    Zorv::PeerAddress newHost;
    newHost.address[0] = newHost.address[1] = 5;
    // All three hear that the transfer starts, but only players 5 and 8 hear below that it
    // finished and where the new host is. That is what keeps player 9 from coming back.
    for (Peer* p : {&a, &b, &c})
        p->game->OnHostTransferStart(5);
    EXPECT_TRUE(a.game->IsHost());
    // State 8 is the migration state. Nobody counts as connected in it until the links to the new
    // host are up.
    EXPECT_EQ(b.game->GameState(), 8);
    EXPECT_EQ(b.game->ConnectedCount(), 0);
    for (Peer* p : {&a, &b})
        p->game->OnHostTransferFinish(5, newHost, false);
    EXPECT_EQ(a.game->FindPlayer(1), nullptr) << "the old host's player goes";
    run(3000);
    EXPECT_EQ(a.game->GameState(), 8) << "waiting for player 9";
    EXPECT_EQ(b.game->GameState(), 8);
    // Long enough for the new host's wait to run out. Player 9 is then dropped, leaving 5 and 8,
    // and both games return to state 5.
    run(13000);
    for (Peer* p : {&a, &b}) {
        EXPECT_EQ(p->game->GameState(), 5);
        EXPECT_EQ(p->game->PlayerCount(), 2);
        EXPECT_EQ(p->game->ConnectedCount(), 2);
        EXPECT_EQ(p->game->HostPlayerId(), 5);
        EXPECT_EQ(p->game->EndRecord().reason, 0);
    }
    // Logged once among all the peers, so only one of them restarts the race.
    EXPECT_EQ(log.Count("GM: 'restarting' game after host migration...\n"), 1);
    // The exact list also shows what is kept from the listener: neither the old host's going, nor
    // the loss of player 9, nor the second start is reported.
    EXPECT_EQ(a.events.log, (std::vector<std::string>{"migrating", "migrated"}));
    EXPECT_EQ(b.events.log, (std::vector<std::string>{"migrating", "migrated"}));
    EXPECT_TRUE(b.game->IsStarted());
    // The new host takes over slot 0, though player 5 joined into slot 1.
    EXPECT_EQ(b.game->SlotAt(0)->playerId, 5);
}

// Without migration the grace does not apply; with it, a host that is not
// replaced within the grace ends the game as removed.
TEST_P(Games, AHostLossWithoutATransferEndsTheGameAfterTheGrace) {
    Zorv::GameProperties properties = host.game->Properties();
    properties.migration = true;
    host.game->SetProperties(properties);
    Peer& a = Join(5);
    host.game.reset();
    // The first update after the loss is where the grace begins. At 2400, 1400 have passed and the
    // game still holds; at 2600, 1600 have passed and the grace is over. The update at 2650 leaves
    // one more step for the end to be recorded.
    a.game->Update(1000);
    a.game->Update(2400);
    EXPECT_EQ(a.game->EndRecord().reason, 0);
    a.game->Update(2600);
    a.game->Update(2650);
    EXPECT_EQ(a.game->EndRecord().reason, 3);
}

TEST_P(Games, TransferringTheHostIsCheckedFirst) {
    Peer& a = Join(5);
    host.game->TransferHost(host.game->FindPlayer(5));
    // A refused transfer must leave the host in state 5, since entering state 8 would stop a game
    // that has nowhere to go.
    EXPECT_EQ(host.game->GameState(), 5) << "no migration: -614";
    Zorv::GameProperties properties = host.game->Properties();
    properties.migration = true;
    properties.observerCapacity = 1;
    host.game->SetProperties(properties);
    Zorv::GameManagerPlayer* watcher = host.game->FindPlayer(5);
    // Changes the host's own record of player 5 in place. With migration now on, being an observer
    // is the only thing left to refuse, which gives -613.
    watcher->type = 1;
    EXPECT_EQ(host.game->TransferHost(watcher), -613);
    EXPECT_EQ(host.game->GameState(), 5);
    watcher->type = 0;
    // Without a lobby the transfer is agreed at once.
    EXPECT_EQ(host.game->TransferHost(watcher), 0);
    EXPECT_EQ(host.game->GameState(), 8);
    (void)a;
}

INSTANTIATE_TEST_SUITE_P(MeshModes, Games, ::testing::Values(0, 1, 2));

} // namespace

namespace {

// One game fed packets by hand, with no links.
class OneGame : public ::testing::Test {
protected:
    // Player 5 is local and there is no port, so nothing is really sent; replies show only in the
    // log. The events are declared before the game, which holds a pointer to them.
    OneGame() : game(&events) { game.Configure(nullptr, 1, 2, 5, 500); }

    void Feed(int32_t sender, const Zorv::GameManagerPacketBuffer& packet) {
        game.ReceiveFromLink(sender, packet.Data(), packet.Length(), true, false);
        game.ProcessIncomingSystemPackets();
    }
    // The defaults make a valid hello for a mesh game with four places and the host in slot 0; a
    // test spoils one value at a time.
    void HostHello(int rosterCount, uint16_t participants = 4, int32_t hostSlot = 0) {
        Zorv::HostHelloPacket hello;
        hello.properties.meshMode = 1;
        hello.properties.participantCapacity = participants;
        hello.properties.participantVoice = true;
        hello.rosterCount = uint16_t(rosterCount);
        hello.hasHostElement = true;
        hello.host = Element(1);
        hello.host.slotIndex = hostSlot;
        hello.host.state = 6;
        Zorv::SystemPacket packet(Zorv::kPacketHostHello);
        hello.Write(packet);
        Feed(-1, packet);
    }
    void Roster(Zorv::RosterElement element) {
        Zorv::SystemPacket packet(Zorv::kPacketRosterElement);
        element.WriteTo(packet);
        Feed(-1, packet);
    }

    svctest::LogCapture log;
    Events events;
    GameManagerHostedGame game;
};

TEST_F(OneGame, RosterThatDoesNotFitTheTablesIsRefused) {
    game.SetMaxPlayers(8);
    HostHello(2, 9);    // capacity above the maximum
    HostHello(5, 4);    // more elements than the capacity
    HostHello(2, 4, 4); // host's slot outside the table
    // One error for each bad hello. The count of 0 shows that the check comes before the host's
    // element is stored, so nothing is left half applied.
    EXPECT_EQ(log.Count("Packet encoding error!"), 3);
    EXPECT_EQ(game.PlayerCount(), 0);

    HostHello(2);
    ASSERT_EQ(game.PlayerCount(), 1);
    // Valid slots are 0 to 3 and -1 means none, so 4 and -2 are the nearest values outside and 99
    // is far off. Each is tried as the slot and again as the voice slot: 3 errors from before plus
    // 3 times 2 makes 9.
    for (int32_t bad : {4, -2, 99}) {
        Zorv::RosterElement e = Element(5);
        e.slotIndex = bad;
        Roster(e);
        e = Element(5);
        e.slotIndex = 1;
        e.voiceSlot = bad;
        Roster(e);
    }
    EXPECT_EQ(log.Count("Packet encoding error!"), 9);
    EXPECT_EQ(game.PlayerCount(), 1);
    // The one received is the host's element from the hello; refused elements do not advance the
    // count, so the roster cannot be completed by bad ones.
    EXPECT_EQ(game.RosterReceived(), 1);
}

// Two elements naming one slot: the later one holds it and the earlier
// player is left without, so no index names another player's entry.
TEST_F(OneGame, ASlotNamedTwiceHoldsTheLaterPlayerOnly) {
    game.JoinHost(Zorv::PeerAddress(), "t");
    HostHello(3);
    for (int32_t id : {5, 8}) {
        Zorv::RosterElement e = Element(id);
        e.slotIndex = 1;
        e.voiceSlot = 1;
        e.state = 5;
        Roster(e);
    }
    const Zorv::GameManagerPlayer* first = game.FindPlayer(5);
    const Zorv::GameManagerPlayer* later = game.FindPlayer(8);
    ASSERT_TRUE(first && later);
    // -1 is the value for no slot. The earlier player stays in the roster and can still be found
    // by id.
    EXPECT_EQ(first->slotIndex, -1);
    EXPECT_EQ(first->voiceSlot, -1);
    EXPECT_EQ(later->slotIndex, 1);
    EXPECT_EQ(later->voiceSlot, 1);
}

TEST_F(OneGame, JoinerTakesTheRosterAndFollowsAnnouncements) {
    game.JoinHost(Zorv::PeerAddress(), "t");
    HostHello(2);
    EXPECT_EQ(game.HostPlayer(), game.FindPlayer(1));
    // The host arrived in state 6 and counts as connected; the local player is not known yet.
    EXPECT_EQ(game.ConnectedCount(), 1);
    Zorv::RosterElement self = Element(5);
    self.slotIndex = 1;
    self.voiceSlot = 1;
    self.state = 3;
    Roster(self);
    EXPECT_EQ(game.LocalPlayer(), game.FindPlayer(5));
    // The local player is number 2 because the host's element in the hello was the first. Reaching
    // the expected count is what sends the ack.
    EXPECT_TRUE(log.Contains("GM: Processed roster notice for player id 5 (2 of 2).\n"));
    EXPECT_TRUE(log.Contains("GM: Sent roster ack to host.\n"));

    Zorv::SystemPacket complete(Zorv::kPacketJoinComplete, 5);
    complete.WriteU32(77); // what the host's hook appended
    Feed(-1, complete);
    EXPECT_EQ(game.GameState(), 5);
    EXPECT_EQ(events.log, (std::vector<std::string>{"joined 0"}));
    EXPECT_EQ(events.tail, 77u);

    // Its own announcement changes nothing; another player's adds it.
    Zorv::JoinAnnouncementPacket join;
    join.playerId = 5;
    join.element = self;
    Zorv::SystemPacket own(Zorv::kPacketJoinAnnouncement);
    join.Write(own);
    Feed(-1, own);
    EXPECT_EQ(game.PlayerCount(), 2);
    join.playerId = 8;
    join.element = Element(8);
    join.element.slotIndex = 2;
    // State 5 is a player in the roster whose mesh is not complete; the full mesh packet below
    // moves it to 6.
    join.element.state = 5;
    Zorv::SystemPacket other(Zorv::kPacketJoinAnnouncement);
    join.Write(other);
    Feed(-1, other);
    ASSERT_EQ(game.PlayerCount(), 3);
    Feed(-1, Zorv::SystemPacket(Zorv::kPacketFullMesh, 8));
    EXPECT_EQ(game.FindPlayer(8)->state, 6);
    EXPECT_EQ(events.log, (std::vector<std::string>{"joined 0", "+8"}));

    // The host announced as gone ends this peer's game: no one takes over.
    Zorv::LeaveAnnouncementPacket leave;
    leave.playerId = 1;
    leave.reason = 1;
    Zorv::SystemPacket gone(Zorv::kPacketLeaveAnnouncement);
    leave.Write(gone);
    Feed(-1, gone);
    game.ProcessIncomingSystemPackets();
    EXPECT_EQ(game.HostPlayer(), nullptr);
    // The id stays after the host's record is gone, so HostPlayer may be null while HostPlayerId
    // still names someone.
    EXPECT_EQ(game.HostPlayerId(), 1);
    EXPECT_EQ(game.EndRecord().reason, 3);
    EXPECT_EQ(game.EndRecord().code, 0);
}

TEST_F(OneGame, LeaveBeforeJoiningFailsTheJoin) {
    game.JoinHost(Zorv::PeerAddress(), "t");
    Zorv::LeaveAnnouncementPacket leave;
    leave.playerId = 5;
    leave.reason = 2;
    Zorv::SystemPacket packet(Zorv::kPacketLeaveAnnouncement);
    leave.Write(packet);
    Feed(-1, packet);
    // No hello has come yet, so the local player's own leave counts as a failed join: reason 4
    // with -604, as in the strict mesh when a peer link fails.
    EXPECT_EQ(game.EndRecord().reason, 4);
    EXPECT_EQ(game.EndRecord().code, -604);
}

// The host, with players 3 and 9 in a mesh game, and 12 joining.
class HostMesh : public ::testing::Test {
protected:
    HostMesh() : game(&events) {
        game.Configure(nullptr, 1, 2, 1, 100);
        Zorv::GameProperties properties;
        std::strcpy(properties.name, "race");
        properties.meshMode = 1;
        properties.participantCapacity = 4;
        properties.participantVoice = true;
        game.HostGame(properties, Element(1));
        game.SetGameState(5);
        // MarkConnected completes these two without any packets and without telling the listener,
        // so the tests begin with an empty event list.
        for (int32_t id : {3, 9}) {
            game.OnJoinRequest(Request(id), 0);
            game.MarkConnected(game.FindPlayer(id));
        }
        game.OnJoinRequest(Request(12), 0);
        // Puts player 12 just before its roster ack, which is the packet that takes it to state 5.
        game.FindPlayer(12)->state = 4;
    }
    void Feed(int32_t sender, const Zorv::GameManagerPacketBuffer& packet) {
        game.ReceiveFromLink(sender, packet.Data(), packet.Length(), true, false);
        game.ProcessIncomingSystemPackets();
    }

    svctest::LogCapture log;
    Events events;
    GameManagerHostedGame game;
};

TEST_F(HostMesh, JoinerCompletesOnlyWhenEveryPairReported) {
    Feed(12, Zorv::SystemPacket(Zorv::kPacketRosterAck));
    EXPECT_EQ(game.FindPlayer(12)->state, 5);
    // Both directions of both pairs are needed: 3 and 12, 9 and 12. The host's own report about 12
    // stands for no missing pair, so after these four the report from 12 about 9 is still awaited.
    const std::pair<int32_t, int32_t> reports[] = {{3, 12}, {12, 3}, {9, 12}, {1, 12}};
    for (const auto& [from, about] : reports) {
        Feed(from, Zorv::SystemPacket(Zorv::kPacketConnectionEstablished, about));
        EXPECT_EQ(game.FindPlayer(12)->state, 5) << from << " about " << about;
    }
    EXPECT_TRUE(log.Contains("GM: Connection established from 3 to 12.\n"));
    Feed(12, Zorv::SystemPacket(Zorv::kPacketConnectionEstablished, 9));
    EXPECT_EQ(game.FindPlayer(12)->state, 6);
    EXPECT_EQ(log.Count("GM: Sent join mesh announcement for player 12.\n"), 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"+12"}));

    Feed(3, Zorv::SystemPacket(Zorv::kPacketConnectionLost, 44));
    // A report about an unknown player, such as one removed while the packet was on its way, is
    // logged and otherwise ignored.
    EXPECT_TRUE(log.Contains("GM: OnConnectionChangeReceived: Already booted player.\n"));
}

TEST_F(HostMesh, RemovingAPlayerClosesTheVoiceSlotGap) {
    // Voice slots: 1 → 0, 3 → 1, 9 → 2, 12 → 3.
    ASSERT_EQ(game.VoiceSlotCount(), 4);
    // Voice slots are kept without gaps, so 9 moves from 2 to 1 and 12 from 3 to 2, which empties
    // slot 3. Game slots do not move: slot 1 stays empty for a later joiner.
    game.RemovePlayerWithReason(game.FindPlayer(3), 0, true);
    EXPECT_EQ(game.FindPlayer(9)->voiceSlot, 1);
    EXPECT_EQ(game.FindPlayer(12)->voiceSlot, 2);
    EXPECT_EQ(game.VoiceSlotAt(3), nullptr);
    EXPECT_EQ(game.SlotAt(1), nullptr);
    // Players 1 and 9 are left as connected; player 12 is still in state 4 and does not count.
    EXPECT_EQ(game.ConnectedCount(), 2);
    EXPECT_TRUE(log.Contains("GM: Sent leave announcement for player 3.\n"));
    EXPECT_EQ(events.log, (std::vector<std::string>{"-3/0"}));
}

} // namespace
