/*
 * Drives a hosted game through fake links and checks what it sends, receives, relays and keeps for
 * later. Incoming system packets wait in a queue until ProcessIncomingSystemPackets hands them to
 * their handlers, while game data reaches the listener inside the receiving call. System packets
 * refused by a link are copied and go out again through ResendBackedUp. The fixture plays the game
 * from player 6's side: player 5 is the host, 7 has a link of its own and 8 is reached through the
 * host. Separate tests cover the join, presence and voice flags.
 */
#include "online/matchmaking/gamemanager/HostedGame.h"

#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Zorv::GameManagerHostedGame;
using Zorv::GameManagerPacketBuffer;
using Zorv::GameManagerPlayer;
using Zorv::SystemPacket;

// A link that records what it is asked to send and refuses while told to.
class FakeLink final : public Zorv::PeerLink {
public:
    explicit FakeLink(Zorv::GameListenPort* port) : PeerLink(port, "fake", 0, 0, 0, nullptr, false) {}
    int32_t SendData(const void* data, int32_t length, bool system, bool reliable, bool) override {
        // Refused packets return before they are recorded, so the sent list holds only what the
        // link accepted.
        if (refuse) return -1;
        if (refuseNext > 0) {
            // Counts down once per refusal: with 1, the next send fails and the one after it is
            // taken. A test can so tell a packet that was held back from one that was tried.
            --refuseNext;
            return -1;
        }
        // The bytes are copied, as the caller's buffer may not outlive the call. The explicit
        // length keeps zero bytes inside a packet.
        sent.push_back({std::string(static_cast<const char*>(data), size_t(length)), system, reliable});
        return 0;
    }
    struct Sent {
        std::string bytes;
        bool system;
        bool reliable;
    };
    std::vector<Sent> sent;
    bool refuse = false;
    int refuseNext = 0; // sends refused before the link takes them again
};

struct DataListener final : Zorv::GameManagerListener {
    // Writes one line per delivery, with "!" for the unsafe flag: byte "u" from player 7 sent as
    // unsafe becomes "7:u!".
    void OnDataReceived(int32_t playerId, const void* data, int32_t length, bool unsafe) override {
        received.push_back(std::to_string(playerId) + ":" +
                           std::string(static_cast<const char*>(data), size_t(length)) + (unsafe ? "!" : ""));
    }
    std::vector<std::string> received;
};

// The encoded packet as a string, built with its length because binary data may contain zeros.
std::string Bytes(const GameManagerPacketBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Length()));
}

class SystemPackets : public ::testing::Test {
protected:
    SystemPackets() : port(Zorv::GameLinkConfig()) {}
    void SetUp() override {
        // Ids 5 to 8 sit at indexes 0 to 3, so players[2] is player 7. State 6 lets them receive
        // game data as well as system packets.
        for (int i = 0; i < 4; ++i) {
            players[i].playerId = i + 5;
            players[i].state = 6;
            game.AddPlayer(&players[i]);
        }
        game.SetLocalPlayer(&players[1]); // 6
        game.SetHostPlayer(&players[0]);  // 5
        // The host is reached by the link held in the game; players[0] gets no link of its own.
        game.SetHostLink(&hostLink);
        players[2].link = &link7;
        // Player 8 has no direct link: data goes through the host.
        Zorv::SystemPacketHandler h;
        h.object = this;
        // The lambda captures nothing and gets the fixture back through its first argument. A null
        // sender marks a packet the game injected itself and is logged as "self". Reading the
        // number also shows that the reader stands just past the type byte.
        h.bound = [](void* self, int32_t index, GameManagerPlayer* sender, GameManagerPacketBuffer& reader) {
            auto* t = static_cast<SystemPackets*>(self);
            t->handled.push_back(std::to_string(index) + " from " +
                                 (sender ? std::to_string(sender->playerId) : "self") + " " +
                                 std::to_string(reader.ReadS32()));
        };
        game.RegisterSystemPacketHandler(3, h);
        // A type byte is 0x80 plus the index, so 29 would be 0x9D. The dispatch test sends that
        // byte and expects an invalid type, not a call to this handler.
        game.RegisterSystemPacketHandler(29, h); // ignored
    }

    // Delivers bytes as if the link of the given player had received them, with the unsafe flag
    // clear.
    void Receive(int32_t sender, const std::string& bytes, bool system = true) {
        game.ReceiveFromLink(sender, reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()),
                             system, false);
    }

    svctest::LogCapture log;
    // Declared ahead of the links because members are built in this order and each link takes the
    // port's address.
    Zorv::GameListenPort port;
    FakeLink hostLink{&port}, link7{&port};
    DataListener listener;
    GameManagerHostedGame game{&listener};
    GameManagerPlayer players[4];
    std::vector<std::string> handled;
};

TEST_F(SystemPackets, DispatchByTypeAndSender) {
    SystemPacket good(3, 99);
    Receive(7, Bytes(good));
    Receive(7, std::string(1201, '\x83'));        // too long: never queued
    Receive(7, std::string("\x9D", 1));           // invalid type
    Receive(7, std::string("\x7F", 1));           // invalid type
    Receive(7, std::string());                    // empty
    Receive(7, std::string("\x9C", 1));           // no handler at 28
    Receive(42, Bytes(good));                     // unknown sender
    game.InjectSystemPacket(SystemPacket(3, -4)); // the game's own
    // Eight packets were offered and only the 1201-byte one was turned away at the door. Empty and
    // invalid ones are queued too and are judged when the queue is processed.
    EXPECT_EQ(7, game.QueuedCount());
    game.ProcessIncomingSystemPackets();
    EXPECT_EQ(0, game.QueuedCount());
    EXPECT_EQ((std::vector<std::string>{"3 from 7 99", "3 from self -4"}), handled);
    // The three are 0x9D, which is past the last index, 0x7F, which lacks the top bit, and the
    // empty packet, which has no type byte at all. Index 28 is valid but has no handler, so it
    // gets a different message below.
    EXPECT_EQ(3, log.Count("GM: Dropped packet because of invalid packet type.  Possible fatal error!"));
    EXPECT_TRUE(log.Contains("Packet not processed. Something deleted the class handling this object"));
    EXPECT_TRUE(log.Contains("Packet not processed. player = 0x") && log.Contains("pkt plyr ref =42"));

    // A removed player's late packet is dropped with its id.
    Receive(7, Bytes(good));
    // The packet was queued while player 7 was still in the game. The sender is looked up when the
    // queue is processed, so the packet finds nobody and its handler isn't called.
    game.RemovePlayer(&players[2]);
    game.ProcessIncomingSystemPackets();
    EXPECT_TRUE(log.Contains("pkt plyr ref =7"));
    EXPECT_EQ(2u, handled.size());
}

TEST_F(SystemPackets, GameDataGoesStraightToTheListener) {
    // Sender -1 stands for the host's link, so the listener hears the host's own id, 5.
    Receive(-1, "from host", false);
    game.ReceiveFromLink(7, reinterpret_cast<const uint8_t*>("u"), 1, false, true);
    EXPECT_EQ((std::vector<std::string>{"5:from host", "7:u!"}), listener.received);
    EXPECT_EQ(0, game.QueuedCount());
}

TEST_F(SystemPackets, SendPathsAndTheirErrors) {
    SystemPacket broken(2);
    std::string fill(1300, 'x');
    // The bytes don't fit and the packet remembers the error. Each send then returns it before a
    // link is touched, which the empty host link confirms below.
    broken.WriteBytes(fill.data(), 1300);
    EXPECT_EQ(Zorv::kPacketOverflow, game.SendToHostInternal(broken, true, true, true));
    EXPECT_EQ(Zorv::kPacketOverflow, game.BroadcastInternal(broken, true, true, true));
    EXPECT_TRUE(log.Contains("SendToHostInternal: buf encoding error -1003"));
    EXPECT_TRUE(log.Contains("BroadcastInternal: buf encoding error -1003"));
    EXPECT_TRUE(hostLink.sent.empty());

    SystemPacket hello(1);
    EXPECT_EQ(0, game.SendToHostInternal(hello, true, true, true));
    // The local player has no link, but must not be treated like player 8 and relayed: the host
    // link still holds only the hello.
    EXPECT_EQ(-1, game.SendToInternal(&players[1], hello, true, true, true)) << "not to the local player";
    ASSERT_EQ(1u, hostLink.sent.size());

    // Broadcast: connected players, and players above state 3 for system
    // packets; the excepted player unreliably.
    players[2].state = 4;
    hostLink.sent.clear();
    // The second flag is false and makes this game data, so player 7 is passed over.
    game.BroadcastInternal(hello, true, false, true);
    EXPECT_TRUE(link7.sent.empty()) << "game data needs state 6";
    // The excepted player isn't skipped. Player 7 still gets the packet, only without the reliable
    // flag, while the others get it reliably.
    game.BroadcastInternalReliable(hello, true, &players[2], true);
    ASSERT_EQ(1u, link7.sent.size());
    EXPECT_FALSE(link7.sent[0].reliable);
    EXPECT_TRUE(hostLink.sent.back().reliable);
}

// The game's own sends carry game data: to the host, or to every other
// player in the game (state 6), each with the system flag clear.
TEST_F(SystemPackets, GameDataSendsAndLookUps) {
    EXPECT_EQ(0, game.SendToHost("lap", 3, true, true));
    ASSERT_EQ(1u, hostLink.sent.size());
    // Game data goes out exactly as given, with no type byte in front.
    EXPECT_EQ("lap", hostLink.sent[0].bytes);
    EXPECT_FALSE(hostLink.sent[0].system);

    players[2].state = 4;
    hostLink.sent.clear();
    game.Broadcast("all", 3, false, true);
    EXPECT_TRUE(link7.sent.empty()) << "game data needs state 6";
    // Players 5 and 8 share this link: the host's own copy goes first, then a relay packet for 8.
    // Player 7 in state 4 gets nothing.
    ASSERT_EQ(2u, hostLink.sent.size()) << "to the host, and relayed to 8";
    EXPECT_EQ("all", hostLink.sent[0].bytes);
    EXPECT_FALSE(hostLink.sent[0].system);
    players[2].state = 6;
    game.Broadcast("two", 3, true, true);
    ASSERT_EQ(1u, link7.sent.size());
    EXPECT_FALSE(link7.sent[0].system);
    EXPECT_TRUE(link7.sent[0].reliable);

    // The id needs more than 32 bits, so a lookup that cut it down would not find the player.
    players[3].userId = 0x1234567890LL;
    EXPECT_EQ(&players[3], game.FindPlayerByUserId(0x1234567890LL));
    EXPECT_EQ(nullptr, game.FindPlayerByUserId(1));
    EXPECT_EQ(&players[2], game.FindPlayerById(7));
    EXPECT_EQ(&players[1], game.GetLocalPlayer());
    EXPECT_EQ(&players[0], game.GetHostPlayer());
    GameManagerHostedGame lone;
    EXPECT_EQ(nullptr, lone.GetHostLinkStatus());
    // Without a host link the send still returns 0, so a caller cannot take 0 as proof that
    // something was sent.
    EXPECT_EQ(0, lone.SendToHost("x", 1, true, true)) << "no host link";

    // A player's own sends: through its link, relayed through the host
    // without one, never to the local player.
    link7.sent.clear();
    hostLink.sent.clear();
    EXPECT_EQ(0, players[2].SendData("p7", 2, true, true));
    ASSERT_EQ(1u, link7.sent.size());
    EXPECT_FALSE(link7.sent[0].system);
    EXPECT_EQ(0, players[3].SendData("p8", 2, true, true));
    EXPECT_EQ(1u, hostLink.sent.size()) << "relayed";
    EXPECT_EQ(-1, players[1].SendData("me", 2, true, true));
    // A player that was never added belongs to no game and has no way out, so its send fails with
    // -1.
    GameManagerPlayer outside;
    EXPECT_EQ(-1, outside.SendData("x", 1, true, true));
    EXPECT_TRUE(players[0].IsHostPlayer());
    EXPECT_TRUE(players[1].IsLocalPlayer());
    EXPECT_FALSE(players[2].IsLocalPlayer() || players[2].IsHostPlayer());
    EXPECT_TRUE(players[2].HasLink());
    EXPECT_FALSE(players[3].HasLink());
    EXPECT_EQ(nullptr, players[3].GetLinkStatus());

    // Who hears the local voice is kept only in voice mode 1.
    EXPECT_TRUE(players[1].ReceivesLocalVoice());
    players[2].SetReceivesLocalVoice(true);
    EXPECT_TRUE(players[2].ReceivesLocalVoice());
    Zorv::GameProperties p = game.Properties();
    p.voiceMode = 2;
    game.SetProperties(p);
    // In mode 2 the setter leaves no trace: player 8 still reads false after being set to true.
    players[3].SetReceivesLocalVoice(true);
    EXPECT_FALSE(players[3].ReceivesLocalVoice());
}

// Whether the game takes joins, and whether presence may offer it.
TEST(HostedGameFlags, JoinableAndPresenceFollowTheHostProperties) {
    // In these rows join mode 0 lets anyone join, 1 only the host and 2 nobody; policy 0 also bars
    // joining. A game in progress that takes no late joins is neither joinable nor offered. The
    // presence setting turns off only the presence result, so the last row is joinable but not
    // offered.
    struct Case {
        int8_t joinMode, joinPolicy;
        bool inProgress, joinInProgress, presence, host;
        bool joinable, pres;
    } cases[] = {
        {0, 1, false, true, true, false, true, true},  {2, 1, false, true, true, true, false, true},
        {1, 1, false, true, true, false, false, true}, {1, 1, false, true, true, true, true, true},
        {0, 1, true, false, true, true, false, false}, {0, 1, true, true, true, false, true, true},
        {0, 0, false, true, true, true, false, true},  {0, 1, false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        GameManagerHostedGame game;
        Zorv::GameProperties p;
        p.joinMode = c.joinMode;
        p.joinPolicy = c.joinPolicy;
        p.inProgress = c.inProgress;
        p.joinInProgress = c.joinInProgress;
        p.presenceJoinable = c.presence;
        game.SetProperties(p);
        game.SetIsHost(c.host);
        // Gives the row's index for the failure message. It works because c is a reference into
        // the array; with a copy the subtraction would be meaningless.
        const int n = int(&c - cases);
        EXPECT_EQ(c.joinable, game.IsJoinable()) << n;
        EXPECT_EQ(c.pres, game.GetPresFlag()) << n;
        EXPECT_EQ(c.joinInProgress, game.GetProgFlag()) << n;
    }

    // The voice mode counts only while some kind of player has voice.
    for (const bool voice : {false, true}) {
        GameManagerHostedGame game;
        Zorv::GameProperties p;
        p.voiceMode = 2;
        p.participantCapacity = 4;
        p.participantVoice = voice;
        game.SetProperties(p);
        game.SizeTables();
        // The mode is set to 2 in both runs, but reads as 0 when participants have no voice.
        EXPECT_EQ(voice ? 2 : 0, game.GetVoiceMode());
    }
}

TEST_F(SystemPackets, DataForAPlayerWithoutALinkIsRelayedByTheHost) {
    SystemPacket data(9, 1234);
    ASSERT_EQ(0, game.SendToInternal(&players[3], data, true, true, true));
    ASSERT_EQ(1u, hostLink.sent.size());
    // A copy of what player 6 sends to the host: type 0x8D, which asks the host to pass the
    // enclosed packet on to player 8.
    const std::string relay = hostLink.sent[0].bytes;
    EXPECT_EQ(char(0x8D), relay[0]);

    // The host: its handler sends 0x8E to the target over the target's link.
    GameManagerHostedGame host(nullptr);
    GameManagerPlayer p6, p8, self;
    p6.playerId = 6;
    p8.playerId = 8;
    self.playerId = 5;
    FakeLink to8(&port);
    // On the host only player 8 gets a link, so whatever is sent on must appear there.
    p8.link = &to8;
    host.AddPlayer(&self);
    host.AddPlayer(&p6);
    host.AddPlayer(&p8);
    host.SetLocalPlayer(&self);
    host.SetHostPlayer(&self);
    // The relay arrives as a system packet on the link of player 6, and the host can take the
    // sender's id from that. Nothing is passed on until the queue is processed.
    host.ReceiveFromLink(6, reinterpret_cast<const uint8_t*>(relay.data()), int32_t(relay.size()), true,
                         false);
    host.ProcessIncomingSystemPackets();
    ASSERT_EQ(1u, to8.sent.size());
    EXPECT_EQ(char(0x8E), to8.sent[0].bytes[0]);

    // The target hears it as game data from the sender, not from the host.
    DataListener target;
    GameManagerHostedGame joined(&target);
    GameManagerPlayer h5, t8;
    h5.playerId = 5;
    t8.playerId = 8;
    joined.AddPlayer(&h5);
    joined.AddPlayer(&t8);
    joined.SetHostPlayer(&h5);
    joined.SetLocalPlayer(&t8);
    const std::string& relayed = to8.sent[0].bytes;
    // It comes in over the host's link, from 5, so the true sender can be known only from the
    // packet itself.
    joined.ReceiveFromLink(5, reinterpret_cast<const uint8_t*>(relayed.data()), int32_t(relayed.size()), true,
                           false);
    joined.ProcessIncomingSystemPackets();
    ASSERT_EQ(1u, target.received.size());
    // The listener gets the whole enclosed packet, type byte included, under id 6 and not under 5.
    EXPECT_EQ("6:" + Bytes(data), target.received[0]);

    // A relay whose blob runs past the packet is refused.
    std::string bad = relay.substr(0, relay.size() - 2);
    host.ReceiveFromLink(6, reinterpret_cast<const uint8_t*>(bad.data()), int32_t(bad.size()), true, false);
    host.ProcessIncomingSystemPackets();
    EXPECT_EQ(1u, to8.sent.size());
    EXPECT_TRUE(log.Contains("Packet encoding error! errorCode: -1004"));
}

TEST_F(SystemPackets, RefusedSystemPacketsAreBackedUpAndResentInOrder) {
    hostLink.refuse = true;
    link7.refuse = true;
    SystemPacket hello(1, 1), first(4, 1), second(4, 2);
    // A refused system packet still returns 0, because the game keeps a copy and takes over the
    // sending. Callers must not send it again themselves.
    EXPECT_EQ(0, game.SendToHostInternal(hello, true, true, true));
    EXPECT_EQ(0, game.SendToInternal(&players[2], first, true, true, true));
    EXPECT_EQ(0, game.SendToInternal(&players[2], second, true, true, true));
    // With the system flag clear there is no copy, so the refusal reaches the caller as -1 and
    // neither count below grows.
    EXPECT_EQ(-1, game.SendToInternal(&players[2], first, true, false, true)) << "game data is never kept";
    EXPECT_EQ(3, log.Count("GM: System message failed to send. Backing up."));
    EXPECT_EQ(3, game.PendingCount());
    EXPECT_EQ(1, game.BackupBlockCount()) << "small copies share a block";

    game.ResendBackedUp();
    EXPECT_EQ(3, game.PendingCount()) << "still refused: kept";
    link7.refuse = false;
    game.ResendBackedUp();
    // Only player 7's link takes packets again, so its two leave in the order they were sent. The
    // hello for the host is still refused and stays as the one pending.
    ASSERT_EQ(2u, link7.sent.size());
    EXPECT_EQ(Bytes(first), link7.sent[0].bytes);
    EXPECT_EQ(Bytes(second), link7.sent[1].bytes);
    EXPECT_EQ(1, game.PendingCount());

    // The host link is gone by the next update: the hello is dropped.
    game.SetHostLink(nullptr);
    game.ResendBackedUp();
    EXPECT_EQ(0, game.PendingCount());

    // A packet that fills a block takes a new one.
    link7.refuse = true;
    SystemPacket big(4);
    const std::string fill(1100, 'b');
    // At 1100 bytes a block can't hold two of these, so the three copies below take up two blocks.
    big.WriteBytes(fill.data(), 1100);
    game.SendToInternal(&players[2], first, true, true, true);
    game.SendToInternal(&players[2], big, true, true, true);
    game.SendToInternal(&players[2], big, true, true, true);
    EXPECT_EQ(2, game.BackupBlockCount());
    link7.refuse = false;
    link7.sent.clear();
    game.ResendBackedUp();
    ASSERT_EQ(3u, link7.sent.size());
    // The last copy is compared whole, so one copy overwriting another in the blocks would show up
    // here.
    EXPECT_EQ(Bytes(big), link7.sent[2].bytes) << "copies stay intact";
}

// A link that refuses a packet once keeps its order: what follows for the
// same destination waits behind it, also when the re-send is refused again,
// while other destinations go on.
TEST_F(SystemPackets, PacketsBehindABackedUpOneWaitAndArriveInOrder) {
    SystemPacket first(4, 1), second(4, 2), third(4, 3), hello(1, 1);
    // Only the first send is refused. The link would accept the second, so an empty sent list
    // proves that it was held back and not tried.
    link7.refuseNext = 1;
    EXPECT_EQ(0, game.SendToInternal(&players[2], first, true, true, true));
    EXPECT_EQ(0, game.SendToInternal(&players[2], second, true, true, true));
    EXPECT_TRUE(link7.sent.empty()) << "the second waits behind the first";
    EXPECT_EQ(0, game.SendToHostInternal(hello, true, true, true));
    EXPECT_EQ(1u, hostLink.sent.size()) << "another destination goes at once";

    link7.refuseNext = 1; // the first again: the second keeps waiting
    // The first is refused again and uses up the refusal. If the second were still tried in this
    // pass, it would go out ahead of the first.
    game.ResendBackedUp();
    EXPECT_TRUE(link7.sent.empty());
    EXPECT_EQ(2, game.PendingCount());
    // The link takes packets by now, but two older ones are pending, so the third joins the end of
    // the line and returns 0.
    EXPECT_EQ(0, game.SendToInternal(&players[2], third, true, true, true));
    game.ResendBackedUp();
    ASSERT_EQ(3u, link7.sent.size());
    EXPECT_EQ(Bytes(first), link7.sent[0].bytes);
    EXPECT_EQ(Bytes(second), link7.sent[1].bytes);
    EXPECT_EQ(Bytes(third), link7.sent[2].bytes);
    EXPECT_EQ(0, game.PendingCount());
}

} // namespace
