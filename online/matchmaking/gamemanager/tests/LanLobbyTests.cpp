// The LAN lobby: requests answered in place of a lobby server, the server's
// traffic passed through, and machines wired together in one process that
// host, list, describe and enter games, time out on silent hosts and hand a
// game over after its host is lost, with forged messages refused.
#include "online/matchmaking/gamemanager/LanLobby.h"

#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/LanGames.h"

#include "online/matchmaking/gamemanager/LanLobbyAnswers.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Zorv::LanLobby;
using Zorv::LobbyKind;
using Zorv::Packet;

// One packet as the lobby connection received it. It keeps its own copy of the body, so a test can
// read fields long after the OnPacket call that brought it has returned.
struct Delivered {
    uint32_t kind;
    int32_t code;
    std::string body;

    std::string Get(const char* key) const {
        Zorv::ReceiveRecord r;
        r.kind = kind;
        r.body = body.c_str();
        r.length = uint32_t(body.size());
        const Packet p = Packet::Wrap(r);
        char value[256];
        return p.GetString(key, value, sizeof(value)) ? value : std::string("<none>");
    }
    // Unpacks the four characters from the highest byte down and ends them with a zero, so a kind
    // made from "LDAT" reads back as "LDAT" in comparisons and failure messages.
    std::string Kind() const {
        char text[5] = {char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind), 0};
        return text;
    }
};

// The lobby connection's dispatcher: what the LAN lobby hands it.
struct Dispatcher final : Zorv::TransportListener {
    void OnConnected() override { ++connected; }
    void OnDisconnected() override {}
    void OnError(int32_t) override {}
    void OnPacket(const Zorv::ReceiveRecord& r) override {
        // The body is copied by its length, so nothing here depends on a terminating zero.
        got.push_back({r.kind, int32_t(r.code), std::string(r.body, r.length)});
    }
    // Returns copies in order of arrival. Index 0 is therefore the oldest packet of that kind, and
    // the result stays usable after got is cleared.
    std::vector<Delivered> Named(const char* kind) const {
        std::vector<Delivered> out;
        for (const Delivered& d : got)
            if (d.kind == LobbyKind(kind)) out.push_back(d);
        return out;
    }
    int connected = 0;
    std::vector<Delivered> got;
};

// The games of one machine as its game manager would describe them.
struct Games final : Zorv::LanGameSource {
    // What the source below says of one game. The same type serves both maps: hosted entries use
    // state and record, joined entries use players, host and addresses.
    struct Game {
        Zorv::LanHostedState state{5, 0};
        Zorv::LanGameRecord record;
        std::vector<Zorv::LanTransferPlayer> players;
        int32_t host = 1;
        std::map<int32_t, uint32_t> addresses;
    };
    // An unknown game returns false and leaves both outputs untouched. A known one is given its
    // record plus one fixed detail and one fixed player, which tests look for on the far side as
    // D-track=docks and a PDAT named "host". The lobby does not fill the hosted map, so a test
    // adds the entry itself after CGAM has returned the game id.
    bool DescribeHosted(int32_t gid, Zorv::LanHostedState& state, Zorv::LanMessage& out) override {
        auto at = hosted.find(gid);
        if (at == hosted.end()) return false;
        state = at->second.state;
        out.game = at->second.record;
        std::strcpy(out.details.keys[0], "track");
        std::strcpy(out.details.values[0], "docks");
        out.details.count = 1;
        out.playerCount = 1;
        out.players[0].id = 1;
        out.players[0].userId = 77;
        std::strcpy(out.players[0].name, "host");
        return true;
    }
    // Copies at most max players and returns how many were written. For a game this machine is not
    // in it returns 0 and leaves host as it was.
    int32_t TransferPlayers(int32_t gid, Zorv::LanTransferPlayer* out, int32_t max, int32_t& host) override {
        auto at = joined.find(gid);
        if (at == joined.end()) return 0;
        host = at->second.host;
        int32_t n = 0;
        for (const Zorv::LanTransferPlayer& p : at->second.players)
            if (n < max) out[n++] = p;
        return n;
    }
    // True only when the game is joined, the player has a recorded address and that address
    // matches. A player without an entry, such as observer 4 in the transfer tests, matches no
    // address at all.
    bool IsPlayerAddress(int32_t gid, int32_t playerId, uint32_t address) override {
        auto at = joined.find(gid);
        if (at == joined.end()) return false;
        auto a = at->second.addresses.find(playerId);
        return a != at->second.addresses.end() && a->second == address;
    }
    // Only joined games count. An entry in hosted alone does not make a game live.
    bool HasLiveGame(int32_t gid) override { return joined.count(gid) != 0; }
    uint16_t GamePort() override { return 6001; }
    int64_t LocalUserId() override { return userId; }
    const char* LocalUserName() override { return name.c_str(); }

    std::map<int32_t, Game> hosted; // what this machine hosts
    std::map<int32_t, Game> joined; // every game this machine is in
    int64_t userId = 0;
    std::string name;
};

constexpr uint32_t Address(int i) {
    return 0x0A000000u + uint32_t(i);
}

// One simulated computer. Its lobby is given pointers to games and dispatcher, so a Machine must
// stay at one address for as long as its lobby lives. With online false it neither sends, receives
// nor idles, as if switched off.
struct Machine {
    Games games;
    Dispatcher dispatcher;
    LanLobby* lobby = nullptr;
    uint32_t address = 0;
    bool online = true;
};

// Machines whose broadcast datagrams reach each other in one process.
class LanNetwork : public ::testing::Test {
protected:
    // Lobbies are ended through Destroy while the games and dispatchers they point to still exist.
    // A test that destroys a lobby itself must set the pointer to null, or it would be destroyed
    // twice.
    void TearDown() override {
        for (auto& m : machines)
            if (m->lobby != nullptr) m->lobby->Destroy();
    }
    Machine& Add(Zorv::Transport* server = nullptr) {
        auto m = std::make_unique<Machine>();
        m->address = Address(int(machines.size()) + 1);
        m->games.userId = 500 + int64_t(machines.size());
        m->games.name = "driver" + std::to_string(machines.size() + 1);
        m->lobby = LanLobby::Create(server, &m->games);
        m->lobby->SetListener(&m->dispatcher);
        m->lobby->StartDetached("TARMAC01", m->address, now);
        // The raw pointer is taken before the move on the next step empties m; the Machine itself
        // does not move.
        taps.push_back({this, m.get()});
        machines.push_back(std::move(m));
        // Every lobby is given its tap again on each Add, so all of them point at the current
        // elements of taps even if the vector has moved.
        for (size_t i = 0; i < machines.size(); ++i)
            machines[i]->lobby->Broadcast().SetSendTap(&LanNetwork::Tap, &taps[i]);
        return *machines.back();
    }
    // Tells the static tap function which machine is sending and whose queue to use.
    struct TapContext {
        LanNetwork* network;
        Machine* from;
    };
    // A datagram between two steps. The bytes are copied because they are delivered after the send
    // call has returned.
    struct InFlight {
        Machine* from;
        std::vector<uint8_t> datagram;
    };
    // Queues the datagram instead of delivering it, so a send never calls into another machine's
    // lobby from within the sender's. Whether the sender is online is judged here, at the moment
    // of sending.
    static void Tap(void* context, const uint8_t* datagram, int32_t length) {
        auto* c = static_cast<TapContext*>(context);
        if (c->from->online) c->network->flight.push_back({c->from, {datagram, datagram + length}});
    }
    // Moves the clock on in steps of 10 ms, carrying datagrams and running
    // every machine's idle.
    void Run(uint32_t ms) {
        // Each step advances the clock, delivers what was queued before it and then idles the
        // machines in order. Whatever is sent during a step arrives in the next one, so a question
        // and its answer need several steps. A time that is not a multiple of 10 is rounded up:
        // Run(25) takes three steps and moves the clock by 30.
        for (uint32_t t = 0; t < ms; t += 10) {
            now += 10;
            // Swapping the queue out first lets a lobby send while it is receiving: the new
            // datagram goes into flight, not into the vector being walked.
            std::vector<InFlight> carried;
            carried.swap(flight);
            // A broadcast goes to every online machine but its sender. The source address comes
            // from the sending Machine, not from the datagram's content.
            for (const InFlight& f : carried)
                for (auto& m : machines)
                    if (m.get() != f.from && m->online)
                        m->lobby->Broadcast().Receive(f.datagram.data(), int32_t(f.datagram.size()),
                                                      f.from->address, now);
            // A machine that is offline is not idled, so its timers see no time pass.
            for (auto& m : machines)
                if (m->online) m->lobby->Idle(now);
        }
    }
    // A request as the lobby connection's transaction manager hands it on.
    static void Send(Machine& m, const char* kind, const std::string& body) {
        // Goes straight into the lobby, with the body's terminating zero counted in the length.
        // Replies made by the LAN lobby itself show up only after an idle.
        Zorv::SendRecord r;
        r.kind = LobbyKind(kind);
        r.code = 0x80000000u;
        r.body = body.c_str();
        r.length = uint32_t(body.size()) + 1;
        m.lobby->Send(r);
    }
    // A game anyone may enter: one of four participant places taken and one observer place free.
    // Tests then change the single field they are about.
    static Games::Game OpenGame(const char* name) {
        Games::Game g;
        std::strcpy(g.record.name, name);
        g.record.participantCapacity = 4;
        g.record.participants = 1;
        g.record.observerCapacity = 1;
        g.record.listed = 1;
        g.record.connected = 1;
        std::strcpy(g.record.hostName, "host");
        g.record.hostUserId = 500;
        return g;
    }

    svctest::LogCapture log;
    Zorv::LanMessage scratch;
    // One clock for all machines, moved on only by Run. Tests that idle a lobby by hand pass it
    // unchanged.
    uint32_t now = 100000;
    // Held by pointer so that the references Add returns stay valid while more machines are added.
    std::vector<std::unique_ptr<Machine>> machines;
    std::vector<TapContext> taps = std::vector<TapContext>();
    std::vector<InFlight> flight;

public:
    // Room for sixteen contexts up front keeps the addresses handed to the lobbies stable as
    // machines are added.
    LanNetwork() { taps.reserve(16); }
};

TEST_F(LanNetwork, RequestsTheLanCannotServeAreAnsweredAtOnceOnePerIdle) {
    Machine& a = Add();
    struct Row {
        const char* kind;
        bool answered;
        int32_t code;
    };
    // Three outcomes for a lobby without a server: refused with kLanNotServed, accepted with code
    // 0, or no reply whatever. For a silent kind the code column is not looked at.
    const Row rows[] = {
        {"ABUS", true, Zorv::kLanNotServed},
        {"RESV", true, Zorv::kLanNotServed},
        {"CONN", true, 0},
        {"USER", true, 0},
        {"PING", false, 0},
        {"UGAM", false, 0},
        {"XXXX", true, Zorv::kLanNotServed}, // no server: an unknown kind fails rather than hangs
    };
    int tid = 10;
    for (const Row& row : rows) {
        a.dispatcher.got.clear();
        Send(a, row.kind, "TID=" + std::to_string(++tid) + "\nID=4\nLID=-2\n");
        EXPECT_TRUE(a.dispatcher.got.empty()) << "answers wait for the idle";
        // Three idles, though one is enough for the answer, so a surplus second packet would also
        // be caught by the exact count.
        Run(30);
        ASSERT_EQ(row.answered ? 1u : 0u, a.dispatcher.got.size()) << row.kind;
        if (!row.answered) continue;
        const Delivered& d = a.dispatcher.got[0];
        EXPECT_EQ(row.kind, d.Kind());
        EXPECT_EQ(row.code, d.code) << row.kind;
        // The reply must carry the request's own TID and ID. The TID differs in each row, so a
        // late answer to an earlier row cannot pass for this one.
        EXPECT_EQ(std::to_string(tid), d.Get("TID"));
        EXPECT_EQ("4", d.Get("ID"));
    }

    // The lobby list: the LAN's own lobby, its reply and data one idle apart.
    a.dispatcher.got.clear();
    Send(a, "LLST", "TID=30\n");
    // Idle is called by hand, once per expected packet: the first call hands over the LLST reply,
    // the second the LDAT that belongs to it.
    a.lobby->Idle(now);
    ASSERT_EQ(1u, a.dispatcher.got.size());
    EXPECT_EQ("1", a.dispatcher.got[0].Get("NUM-LOBBIES"));
    a.lobby->Idle(now);
    ASSERT_EQ(2u, a.dispatcher.got.size());
    EXPECT_EQ("LDAT", a.dispatcher.got[1].Kind());
    EXPECT_EQ("LAN", a.dispatcher.got[1].Get("NAME"));
    EXPECT_EQ("-2", a.dispatcher.got[1].Get("LID"));
}

// A server behind the LAN lobby: only the LAN's requests stay here.
class FakeServer final : public Zorv::Transport {
public:
    // A transport that records instead of sending. Bodies collect in sent, and the listener the
    // lobby installs stays reachable so that a test can play the server's side.
    FakeServer() : Transport(nullptr) {}
    // Only notes the call. The object lives on the test's stack and must not delete itself.
    void Destroy() override { destroyed = true; }
    void SetListener(Zorv::TransportListener* l) override { listener = l; }
    int32_t Send(const Zorv::SendRecord& r) override {
        sent.push_back(std::string(r.body));
        return 0;
    }
    int32_t Idle(uint32_t) override {
        ++idles;
        return 0;
    }
    Zorv::TransportListener* listener = nullptr;
    std::vector<std::string> sent;
    int idles = 0;
    bool destroyed = false;
};

TEST_F(LanNetwork, WithAServerOnlyLanRequestsAreAnsweredAndItsLobbyListGainsTheLan) {
    FakeServer server;
    Machine& a = Add(&server);
    // The lobby has put itself between server and connection by the time Add returns.
    ASSERT_NE(nullptr, server.listener);
    // The LID decides: -2 is the LAN's lobby, so ABUS stays here, while GDAT for lobby 3 and the
    // two requests without a LID go to the server at once, in order and with their bodies
    // unchanged.
    Send(a, "GDAT", "TID=5\nLID=3\nGID=44\n");
    Send(a, "LLST", "TID=6\n");
    Send(a, "CONN", "TID=7\n");
    Send(a, "ABUS", "TID=8\nLID=-2\nGID=257\n");
    EXPECT_EQ((std::vector<std::string>{"TID=5\nLID=3\nGID=44\n", "TID=6\n", "TID=7\n"}), server.sent);
    Run(20);
    EXPECT_GT(server.idles, 0);
    // The single packet is the refusal of ABUS. Requests passed on get no answer from the LAN
    // lobby itself.
    ASSERT_EQ(1u, a.dispatcher.got.size());
    EXPECT_EQ(Zorv::kLanNotServed, a.dispatcher.got[0].code);

    a.dispatcher.got.clear();
    // The server's answer to the LLST sent above. It names 2 lobbies; the connection must see 3,
    // with the TID kept.
    Zorv::ReceiveRecord reply;
    reply.kind = LobbyKind("LLST");
    const std::string body = "TID=6\nNUM-LOBBIES=2\n";
    reply.body = body.c_str();
    reply.length = uint32_t(body.size());
    server.listener->OnPacket(reply);
    ASSERT_EQ(1u, a.dispatcher.got.size());
    EXPECT_EQ("3", a.dispatcher.got[0].Get("NUM-LOBBIES"));
    EXPECT_EQ("6", a.dispatcher.got[0].Get("TID"));
    // The LAN's own LDAT is not part of the server's reply. It follows on an idle, under the TID
    // of the request the server answered.
    Run(20);
    ASSERT_EQ(2u, a.dispatcher.got.size());
    EXPECT_EQ("LDAT", a.dispatcher.got[1].Kind());
    EXPECT_EQ("6", a.dispatcher.got[1].Get("TID"));
    // The server is a local and is gone before TearDown runs, so the lobby that wraps it has to be
    // destroyed here.
    a.lobby->Destroy();
    a.lobby = nullptr;
    EXPECT_TRUE(server.destroyed) << "the lobby owns the transport it wraps";
}

TEST_F(LanNetwork, AGameIsCreatedListedDescribedAndEntered) {
    Machine& host = Add();
    Machine& joiner = Add();
    Send(host, "CGAM", "TID=1\nLID=-2\nNAME=\"night race\"\nMAX-PLAYERS=4\n");
    Run(10);
    ASSERT_EQ(1u, host.dispatcher.got.size());
    // A reference into got, good only until the next packet arrives, since the vector may then
    // move its elements. It is read before the host sends anything more.
    const Delivered& created = host.dispatcher.got[0];
    EXPECT_EQ(0, created.code);
    EXPECT_EQ("257", created.Get("GID")) << "LAN id 1 × 256 + the first game";
    EXPECT_EQ("O", created.Get("JOIN"));
    host.games.hosted[257] = OpenGame("night race");
    // A second game of another type is not listed.
    Send(host, "CGAM", "TID=2\nLID=-2\n");
    Run(10);
    host.games.hosted[258] = OpenGame("night race");
    // The list below asks for TYPE=G, which the first game has with its type left as it was. Type
    // 1 keeps this one out although name and places are the same.
    host.games.hosted[258].record.type = 1;

    Send(joiner, "GLST", "TID=3\nLID=-2\nTYPE=G\nFAV-GAME=\"day;night\"\n");
    // The two runs stop on either side of the limit, at 1,900 and 2,100 ms, so a list that comes
    // too early fails as surely as one that never comes.
    Run(1900);
    EXPECT_TRUE(joiner.dispatcher.Named("GLST").empty()) << "the list waits 2,000 ms";
    Run(200);
    ASSERT_EQ(1u, joiner.dispatcher.Named("GLST").size());
    EXPECT_EQ("1", joiner.dispatcher.Named("GLST")[0].Get("NUM-GAMES"));
    Run(20);
    ASSERT_EQ(1u, joiner.dispatcher.Named("GDAT").size());
    // Copied, not bound by reference: Named returns a temporary vector, whose elements are gone at
    // the end of the statement.
    const Delivered listed = joiner.dispatcher.Named("GDAT")[0];
    EXPECT_EQ("257", listed.Get("GID"));
    EXPECT_EQ("night race", listed.Get("N"));
    EXPECT_EQ("G", listed.Get("TYPE"));
    EXPECT_EQ("4", listed.Get("MP"));

    joiner.dispatcher.got.clear();
    // A lookup of one game yields three kinds of packet: GDAT for the game, GDET for its details,
    // with "D-" put before each key, and PDAT for each player.
    Send(joiner, "GDAT", "TID=4\nLID=-2\nGID=257\n");
    Run(100);
    ASSERT_EQ(1u, joiner.dispatcher.Named("GDAT").size());
    EXPECT_EQ(0, joiner.dispatcher.Named("GDAT")[0].code);
    ASSERT_EQ(1u, joiner.dispatcher.Named("GDET").size());
    EXPECT_EQ("docks", joiner.dispatcher.Named("GDET")[0].Get("D-track"));
    ASSERT_EQ(1u, joiner.dispatcher.Named("PDAT").size());
    EXPECT_EQ("host", joiner.dispatcher.Named("PDAT")[0].Get("NAME"));

    joiner.dispatcher.got.clear();
    // The request travels to the host and surfaces there as EGRQ, with the R-U- field carried
    // along. The name and user id in it are those of the joiner's game source, and the host's
    // player is 1, so the entrant becomes 2.
    Send(joiner, "EGAM", "TID=5\nLID=-2\nGID=257\nPTYPE=P\nR-U-car=coupe\n");
    Run(100);
    ASSERT_EQ(1u, host.dispatcher.Named("EGRQ").size());
    const Delivered entrant = host.dispatcher.Named("EGRQ")[0];
    EXPECT_EQ("driver2", entrant.Get("NAME"));
    EXPECT_EQ("501", entrant.Get("UID"));
    EXPECT_EQ("2", entrant.Get("PID"));
    EXPECT_EQ("0x2", entrant.Get("TICKET"));
    EXPECT_EQ("coupe", entrant.Get("R-U-car"));
    ASSERT_EQ(1u, joiner.dispatcher.Named("EGAM").size());
    EXPECT_EQ(0, joiner.dispatcher.Named("EGAM")[0].code);
    // The host remembers which machine is behind each player: player 2 of game 257 is on LAN id 2.
    // This mapping lets a later answer find its way back.
    EXPECT_EQ(2u, host.lobby->MappedLanId(257, 2));

    // The host admits the entrant: the joiner learns the host's address
    // from the datagram.
    Send(host, "EGRS", "TID=6\nLID=-2\nGID=257\nALLOWED=1\nPID=2\n");
    // Player 9 never asked to enter and game 999 does not exist. Both are refused on the host's
    // own connection, with "ntfn" and "ngam", and send no grant to the joiner.
    Send(host, "EGRS", "TID=7\nLID=-2\nGID=257\nALLOWED=1\nPID=9\n");
    Send(host, "EGRS", "TID=8\nLID=-2\nGID=999\nALLOWED=1\nPID=2\n");
    Run(100);
    ASSERT_EQ(1u, joiner.dispatcher.Named("EGEG").size());
    const Delivered grant = joiner.dispatcher.Named("EGEG")[0];
    EXPECT_EQ("10.0.0.1", grant.Get("I"));
    EXPECT_EQ("6001", grant.Get("P"));
    EXPECT_EQ("500", grant.Get("HUID"));
    EXPECT_EQ("2", grant.Get("PID"));
    // Answers come back in the order of the requests, so the index says which of the three each
    // belongs to.
    const std::vector<Delivered> answers = host.dispatcher.Named("EGRS");
    ASSERT_EQ(3u, answers.size());
    EXPECT_EQ(0, answers[0].code);
    EXPECT_EQ(int32_t(LobbyKind("ntfn")), answers[1].code);
    EXPECT_EQ(int32_t(LobbyKind("ngam")), answers[2].code);

    // The joiner leaves while entering: the host kicks its player.
    Send(joiner, "ECNL", "TID=9\nLID=-2\nGID=257\n");
    Run(100);
    ASSERT_EQ(1u, host.dispatcher.Named("KICK").size());
    EXPECT_EQ("2", host.dispatcher.Named("KICK")[0].Get("PID"));
    // 0 means no machine is mapped: the cancelled entry is forgotten as well as reported.
    EXPECT_EQ(0u, host.lobby->MappedLanId(257, 2));
}

TEST_F(LanNetwork, EnterResultsFollowTheGamesAccessAndSilentHostsTimeOut) {
    Machine& host = Add();
    Machine& joiner = Add();
    Send(host, "CGAM", "TID=1\nLID=-2\n");
    Run(10);
    struct Row {
        int8_t access;
        uint16_t participants;
        bool observer;
        int32_t code;
        const char* reason;
    };
    // The game holds 4 participants. Access 0 admits until those places are gone, then answers
    // "f". Access 1 turns participants away with "c" but still takes an observer, even at 4 of 4,
    // and access 2 turns the observer away too.
    const Row rows[] = {
        {0, 1, false, 0, "<none>"},
        {0, 4, false, int32_t(LobbyKind("jden")), "f"},
        {1, 1, false, int32_t(LobbyKind("jden")), "c"},
        {1, 4, true, 0, "<none>"},
        {2, 1, true, int32_t(LobbyKind("jden")), "c"},
    };
    int tid = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.access) + " " + std::to_string(row.participants));
        // A fresh game for each row, so no count or access setting carries over from the one
        // before.
        host.games.hosted[257] = OpenGame("g");
        host.games.hosted[257].record.access = row.access;
        host.games.hosted[257].record.participants = row.participants;
        joiner.dispatcher.got.clear();
        Send(joiner, "EGAM",
             "TID=" + std::to_string(++tid) + "\nLID=-2\nGID=257\nPTYPE=" + (row.observer ? "O" : "P") +
                 "\n");
        Run(100);
        ASSERT_EQ(1u, joiner.dispatcher.Named("EGAM").size());
        EXPECT_EQ(row.code, joiner.dispatcher.Named("EGAM")[0].code) << int(row.access) << row.participants;
        EXPECT_EQ(row.reason, joiner.dispatcher.Named("EGAM")[0].Get("REASON"));
    }

    // Nobody hosts game 0x905: both requests fail after 5,000 ms with "ngam";
    // a game that is not the LAN's is refused at once.
    joiner.dispatcher.got.clear();
    // 2309 is 9 × 256 + 5, so the id names LAN id 9, and no such machine was added. The last GDAT
    // has no GID at all, which is why it is the only one answered within the first 4,900 ms.
    Send(joiner, "EGAM", "TID=40\nLID=-2\nGID=2309\n");
    Send(joiner, "GDAT", "TID=41\nLID=-2\nGID=2309\n");
    Send(joiner, "GDAT", "TID=42\nLID=-2\n");
    Run(4900);
    ASSERT_EQ(1u, joiner.dispatcher.got.size());
    EXPECT_EQ(Zorv::kLanNotServed, joiner.dispatcher.got[0].code);
    Run(200);
    ASSERT_EQ(1u, joiner.dispatcher.Named("EGAM").size());
    EXPECT_EQ(int32_t(LobbyKind("ngam")), joiner.dispatcher.Named("EGAM")[0].code);
    EXPECT_EQ("40", joiner.dispatcher.Named("EGAM")[0].Get("TID"));
    // Entry 0 is the immediate refusal of TID 42, entry 1 the lookup that timed out.
    ASSERT_EQ(2u, joiner.dispatcher.Named("GDAT").size());
    EXPECT_EQ(int32_t(LobbyKind("ngam")), joiner.dispatcher.Named("GDAT")[1].code);
    EXPECT_EQ(0, joiner.lobby->ActionCount());
}

// Game-data and enter answers count only from the machine that was asked
// (the host the game id names): one from elsewhere with the right TID is
// ignored, and the request then waits out its time-out.
TEST_F(LanNetwork, AnswersAreTakenOnlyFromTheMachineAsked) {
    Machine& joiner = Add(); // LAN id 1; game 0x201 is LAN id 2's, 3 forges
    struct Row {
        const char* request;
        uint32_t sender;
        int32_t answerGid; // a forger may name a game of its own
        bool taken;
    };
    // Machine 3 is tried twice per request: naming the game that was asked for, which it does not
    // host, and naming 0x301, which fits its own LAN id but is not what was asked.
    const Row rows[] = {
        {"GDAT", 2, 0x201, true}, {"GDAT", 3, 0x201, false}, {"GDAT", 3, 0x301, false},
        {"EGAM", 2, 0x201, true}, {"EGAM", 3, 0x201, false}, {"EGAM", 3, 0x301, false},
    };
    int tid = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.request) + " from " + std::to_string(row.sender) + " naming " +
                     std::to_string(row.answerGid));
        joiner.dispatcher.got.clear();
        const bool data = std::strcmp(row.request, "GDAT") == 0;
        // 513 is 0x201, the first game of LAN id 2. No second machine exists here, so nothing but
        // the message built below can answer.
        Send(joiner, row.request, "TID=" + std::to_string(++tid) + "\nLID=-2\nGID=513\n");
        // One idle, so that the request is under way before its answer arrives.
        Run(10);
        Zorv::LanMessage answer;
        answer.type = data ? Zorv::kLanGameData : Zorv::kLanEnterResult;
        // The TID is right in every row, so a refusal can only be due to the sender or the game
        // named.
        answer.tid = tid;
        answer.gid = row.answerGid;
        answer.found = true;
        answer.game.gid = row.answerGid;
        answer.result = 0;
        Zorv::GameManagerPacketBuffer out(512);
        ASSERT_EQ(0, Zorv::WriteLanMessage(answer, out));
        // Hands the message to the lobby directly, with a sender id and address of the test's
        // choosing, instead of carrying it as a datagram.
        joiner.lobby->OnLanMessage(row.sender, Address(int(row.sender)), out.Data(), out.Length());
        Run(100);
        const std::vector<Delivered> replies = joiner.dispatcher.Named(row.request);
        if (row.taken) {
            ASSERT_EQ(1u, replies.size());
            EXPECT_EQ(0, replies[0].code);
            EXPECT_EQ(data ? 1u : 0u, joiner.dispatcher.Named("GDET").size());
        } else {
            // The streamed got[0] is evaluated only when the check fails, and then got is not
            // empty.
            EXPECT_TRUE(joiner.dispatcher.got.empty()) << joiner.dispatcher.got[0].Kind();
            // The request must still be pending after the ignored answer. With the earlier steps
            // this makes 5,110 ms, past the 5,000 ms limit, and the failure carries the original
            // TID.
            Run(5000);
            ASSERT_EQ(1u, joiner.dispatcher.Named(row.request).size());
            EXPECT_EQ(int32_t(LobbyKind("ngam")), joiner.dispatcher.Named(row.request)[0].code);
            EXPECT_EQ(std::to_string(tid), joiner.dispatcher.Named(row.request)[0].Get("TID"));
        }
        EXPECT_EQ(0, joiner.lobby->ActionCount());
    }
}

// Host 1, players 2 and 3 on machines 2 and 3 in game 257; machine 4 is
// in no game and forges.
class LanTransfer : public LanNetwork {
protected:
    void SetUp() override {
        // A braced list is evaluated from left to right, so the machines get LAN ids 1 to 4 in the
        // order of the names assigned below.
        Machine* all[] = {&Add(), &Add(), &Add(), &Add()};
        host = all[0], b = all[1], c = all[2], forger = all[3];
        Send(*host, "CGAM", "TID=1\nLID=-2\n");
        Run(10);
        host->games.hosted[257] = OpenGame("g");
        // Only machines 2 and 3 know the game as joined. Player 4 is an observer and has no
        // address, so no message from machine 4 can be matched to a player.
        for (Machine* m : {b, c}) {
            Games::Game g;
            g.players = {{1, false}, {2, false}, {3, false}, {4, true}};
            g.host = 1;
            g.addresses = {{1, Address(1)}, {2, Address(2)}, {3, Address(3)}};
            m->games.joined[257] = g;
        }
    }
    Machine *host, *b, *c, *forger;
};

TEST_F(LanTransfer, AfterTheHostIsLostTheNextParticipantTakesTheGameOver) {
    // Set before the report, so the host cannot answer the question whether it is still there.
    host->online = false;
    Send(*b, "HLST", "LID=-2\nGID=257\nHPID=1\n");
    Run(4900);
    EXPECT_TRUE(b->dispatcher.Named("HTSN").empty()) << "the host has 5,000 ms to answer";
    Run(200);
    // Player 2 (machine 2) is the lowest participant that is not the host.
    ASSERT_EQ(1u, b->dispatcher.Named("HTSN").size());
    EXPECT_EQ("2", b->dispatcher.Named("HTSN")[0].Get("HPID"));
    ASSERT_EQ(1u, c->dispatcher.Named("HTSN").size());
    EXPECT_EQ("2", c->dispatcher.Named("HTSN")[0].Get("HPID"));

    // A machine that is not the candidate cannot name itself the new host.
    Zorv::LanMessage forged;
    // The message is well formed, and its new id 0x401 even fits machine 4's LAN id. What gives it
    // away is the sender: the transfer is waiting for player 2, whose address is 10.0.0.2.
    forged.type = Zorv::kLanHostTransferFinish;
    forged.gid = 257;
    forged.newGid = 0x401;
    forged.port = 7000;
    Zorv::GameManagerPacketBuffer out(1024);
    ASSERT_EQ(0, Zorv::WriteLanMessage(forged, out));
    c->lobby->OnLanMessage(4, Address(4), out.Data(), out.Length());
    Run(20);
    EXPECT_TRUE(c->dispatcher.Named("HTFN").empty());

    // Player 2's machine accepts and names its port. The finish then reaches both remaining
    // machines with the new game id, 2 × 256 + 1 = 513, while the address and user id are those of
    // machine 2.
    Send(*b, "HTRS", "LID=-2\nGID=257\nPORT=6001\n");
    Run(100);
    ASSERT_EQ(1u, c->dispatcher.Named("HTFN").size());
    const Delivered finish = c->dispatcher.Named("HTFN")[0];
    EXPECT_EQ("513", finish.Get("NGID")) << "the new host's LAN id × 256 + its first game";
    EXPECT_EQ("10.0.0.2", finish.Get("I"));
    EXPECT_EQ("6001", finish.Get("P"));
    EXPECT_EQ("2", finish.Get("HPID"));
    EXPECT_EQ("501", finish.Get("HUID"));
    ASSERT_EQ(1u, b->dispatcher.Named("HTFN").size());
    EXPECT_EQ("513", b->dispatcher.Named("HTFN")[0].Get("NGID"));
    EXPECT_EQ(0, b->lobby->ActionCount());
    // A game that was handed over goes on under its new id, so no removal may be reported.
    EXPECT_TRUE(c->dispatcher.Named("GREM").empty());
}

TEST_F(LanTransfer, TransfersOfGamesThisMachineIsNotInAreIgnored) {
    // Machine 4 announces host changes of nine games machine 3 is not in:
    // none reaches machine 3's connection, and its own game's transfer runs.
    for (int32_t gid = 1000; gid < 1009; ++gid)
        for (const auto type : {Zorv::kLanHostLost, Zorv::kLanHostTransferStart}) {
            Zorv::LanMessage m;
            m.type = type;
            m.gid = gid;
            m.hostPlayerId = 4;
            Zorv::GameManagerPacketBuffer out(64);
            ASSERT_EQ(0, Zorv::WriteLanMessage(m, out));
            c->lobby->OnLanMessage(4, Address(4), out.Data(), out.Length());
        }
    Run(20);
    EXPECT_TRUE(c->dispatcher.Named("HTSN").empty());
    // After those eighteen messages the transfer of game 257 must still start on machine 3 as
    // usual.
    host->online = false;
    Send(*b, "HLST", "LID=-2\nGID=257\nHPID=1\n");
    Run(5100);
    ASSERT_EQ(1u, c->dispatcher.Named("HTSN").size());
    EXPECT_EQ("257", c->dispatcher.Named("HTSN")[0].Get("GID"));
}

TEST_F(LanTransfer, CandidatesThatDoNotAnswerArePassedOverUntilNoneIsLeft) {
    // The host hands over to player 3, who stays silent; player 2 is next,
    // then nobody (4 is an observer).
    Send(*b, "HXFR", "LID=-2\nGID=257\nPID=3\nHKEEP=1\n");
    // The first step asks player 3. Nobody sends HTRS, so each 1,100 ms that follows uses up one
    // candidate: first player 3, then player 2. Player 1, the host handing over, is not asked.
    Run(10);
    Run(1100);
    Run(1100);
    std::vector<std::string> asked;
    for (const Delivered& d : c->dispatcher.Named("HTSN"))
        asked.push_back(d.Get("HPID"));
    EXPECT_EQ((std::vector<std::string>{"3", "2"}), asked);
    // With no candidate left the game is given up: the machine running the transfer reports the
    // removal to its own connection and drops its action.
    ASSERT_EQ(1u, b->dispatcher.Named("GREM").size());
    EXPECT_EQ(0, b->lobby->ActionCount());
    Run(20);
    EXPECT_EQ(1u, c->dispatcher.Named("GREM").size()) << "the removal of the machine that ran the transfer";
}

TEST_F(LanTransfer, RemovalsComeOnlyFromTheHostAndUnknownTypesAreLogged) {
    Zorv::LanMessage removed;
    removed.type = Zorv::kLanGameRemoved;
    removed.gid = 257;
    Zorv::GameManagerPacketBuffer out(64);
    ASSERT_EQ(0, Zorv::WriteLanMessage(removed, out));
    // The same bytes are delivered three times in different situations, so only what the receiver
    // knows decides the outcome.
    c->lobby->OnLanMessage(4, Address(4), out.Data(), out.Length());
    Run(20);
    EXPECT_TRUE(c->dispatcher.Named("GREM").empty()) << "machine 4 does not host game 257";
    // Nor while a host transfer of the game is known: no player of it is
    // at machine 4, and player 2's machine is not the host either.
    Zorv::LanMessage lost;
    lost.type = Zorv::kLanHostLost;
    lost.gid = 257;
    // Sent by machine 2, a real player of the game, so machine 3 accepts that a transfer is under
    // way before the removal is repeated.
    lost.hostPlayerId = 1;
    Zorv::GameManagerPacketBuffer report(64);
    ASSERT_EQ(0, Zorv::WriteLanMessage(lost, report));
    c->lobby->OnLanMessage(2, Address(2), report.Data(), report.Length());
    c->lobby->OnLanMessage(4, Address(4), out.Data(), out.Length());
    Run(20);
    EXPECT_TRUE(c->dispatcher.Named("GREM").empty()) << "machine 4 is in no game";
    b->lobby->OnLanMessage(4, Address(4), out.Data(), out.Length());
    Run(20);
    EXPECT_TRUE(b->dispatcher.Named("GREM").empty()) << "machine 2 knows of no transfer";
    // The real host's removal gets through. Exactly one GREM on each machine also shows that none
    // of the refused ones was merely delayed.
    Send(*host, "RGAM", "TID=3\nLID=-2\nGID=257\n");
    Run(100);
    EXPECT_EQ(1u, c->dispatcher.Named("GREM").size());
    EXPECT_EQ(1u, b->dispatcher.Named("GREM").size());

    // The first byte holds the type with the top bit set on it: 0x80 + 13 is logged as type 13.
    const uint8_t unknown[] = {0x80 + 13, 1, 2};
    c->lobby->OnLanMessage(4, Address(4), unknown, sizeof(unknown));
    EXPECT_TRUE(log.Contains("Received unknown LAN packet type 13 from 0x4\n")) << log.Text();
}

// The game manager's own hosted LAN game, described to a machine that lists
// and looks it up, and its players as a host transfer weighs them.
TEST_F(LanNetwork, TheGameManagersHostedGameIsWhatTheLanSees) {
    Zorv::GameManager manager;
    Zorv::GameManagerLanGames games(manager);
    games.SetLocalUser("host", 500);
    Machine& host = Add();
    // From here on the host's lobby asks the real game manager; the Games object in its Machine is
    // no longer used.
    host.lobby->SetGameSource(&games);
    Machine& joiner = Add();
    Send(host, "CGAM", "TID=1\nLID=-2\n");
    Run(10);
    // at() throws if no answer came, so a missing reply fails the test instead of reading past the
    // end.
    ASSERT_EQ("257", host.dispatcher.got.at(0).Get("GID"));
    Zorv::GameProperties properties;
    std::strcpy(properties.name, "night race");
    properties.participantCapacity = 4;
    properties.observerCapacity = 1;
    Zorv::RosterElement self;
    self.playerId = 1;
    self.userId = 500;
    std::strcpy(self.userName, "host");
    // The game is hosted under the id that CGAM returned. With any other id the lobby would ask
    // its source for 257 and find nothing.
    Zorv::GameManagerHostedGame* game = manager.HostGame(properties, self, uint32_t(Zorv::kLanLobbyId), 257);
    ASSERT_NE(nullptr, game);
    // Two idles bring the game to state 5, which the next check confirms. The manager's clock is
    // separate from the machines'.
    manager.Idle(0);
    manager.Idle(1);
    ASSERT_EQ(5, game->GameState());
    // The racer gets state 6 and an address, the watcher keeps its initial state and has none.
    // That difference decides who is described to the LAN below.
    Zorv::GameManagerPlayer racer, watcher;
    racer.playerId = 2;
    racer.state = 6;
    racer.address.address[0] = Address(2);
    watcher.playerId = 3;
    watcher.type = 1;
    ASSERT_TRUE(game->AddPlayer(&racer));
    ASSERT_TRUE(game->AddPlayer(&watcher));

    // The host and the racer take two of four places, so the game passes the filter for games that
    // are not full.
    Send(joiner, "GLST", "TID=3\nLID=-2\nTYPE=G\nFILTER-NOT-FULL=1\n");
    Run(2100);
    ASSERT_EQ(1u, joiner.dispatcher.Named("GDAT").size());
    const Delivered listed = joiner.dispatcher.Named("GDAT")[0];
    EXPECT_EQ("night race", listed.Get("N"));
    EXPECT_EQ("4", listed.Get("MP"));
    EXPECT_EQ("host", listed.Get("HN"));
    EXPECT_EQ("500", listed.Get("HU"));
    Send(joiner, "GDAT", "TID=4\nLID=-2\nGID=257\n");
    Run(100);
    std::vector<std::string> active;
    for (const Delivered& d : joiner.dispatcher.Named("PDAT"))
        active.push_back(d.Get("PID"));
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), active) << "the watcher is not connected yet";

    Zorv::LanTransferPlayer players[8];
    // Starts at a value no player has, so the check below proves that the call wrote it.
    int32_t current = -1;
    // All three players count here, even the watcher that the lookup left out. It is marked as an
    // observer.
    ASSERT_EQ(3, games.TransferPlayers(257, players, 8, current));
    EXPECT_EQ(1, current);
    EXPECT_TRUE(players[2].observer);
    EXPECT_TRUE(games.IsPlayerAddress(257, 2, Address(2)));
    EXPECT_FALSE(games.IsPlayerAddress(257, 2, Address(4)));
    EXPECT_FALSE(games.IsPlayerAddress(258, 2, Address(2)));
    EXPECT_TRUE(games.HasLiveGame(257));
    Zorv::LanHostedState state;
    EXPECT_FALSE(games.DescribeHosted(258, state, scratch));
    // The players are locals declared after the manager and are destroyed before it, so they are
    // taken out of the game while they still exist.
    game->RemovePlayer(&racer);
    game->RemovePlayer(&watcher);
}

} // namespace
