/*
 * Checks two things: that the system packet forms survive being written to bytes and read back,
 * and that a hosted game reacts correctly when such bytes arrive. A form's Write appends its
 * fields to a SystemPacket that already starts with its code byte, so a reader has to consume that
 * byte before calling the form's Read. On the game side, ReceiveFromLink takes the bytes and the
 * effects are checked after ProcessIncomingSystemPackets has run. The fixture swaps in recording
 * links and a recording listener, so a test can compare the game's properties, its players, the
 * calls made, the packets sent and the log.
 */
#include "online/matchmaking/gamemanager/SystemPackets.h"

#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/PeerLink.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

// Builds an element whose fields hold distinct values, so a swapped, shortened or skipped field
// shows up after a round trip. For example, id 5 gives userId 5000000005, which does not fit in 32
// bits, and the negative playgroupId checks that the sign survives.
RosterElement Element(int32_t id, int32_t slot, int8_t addressKind) {
    RosterElement e;
    e.playerId = id;
    e.slotIndex = slot;
    e.voiceSlot = slot;
    std::strcpy(e.userName, "Racer");
    e.userId = 5000000000ll + id;
    e.state = 6;
    e.userValue = 0x1122334455667788ull;
    e.address.kind = addressKind;
    e.address.address[0] = 0x0A000001;
    e.address.port[0] = 3658;
    e.address.address[1] = 0x51020304;
    e.address.port[1] = 3659;
    e.voiceOn = true;
    e.playgroupId = -2;
    return e;
}

TEST(SystemPacketForms, HostHelloCarriesTheHostsElement) {
    HostHelloPacket out;
    std::strcpy(out.properties.name, "Night run");
    out.properties.meshMode = 2;
    out.properties.participantCapacity = 4;
    out.properties.observerCapacity = 2;
    out.rosterCount = 2;
    out.hasHostElement = true;
    out.host = Element(5, 0, 0);
    SystemPacket p(kPacketHostHello);
    out.Write(p);
    ASSERT_EQ(0, p.Error());
    // The first byte is the packet's code, placed by the SystemPacket constructor; the form's own
    // fields begin at index 1.
    EXPECT_EQ(0x82, p.Data()[0]);
    // Signed values are written with their top bit flipped: 20 is 0x0014 and goes out as 0x80
    // 0x14, high byte first.
    EXPECT_EQ(0x80, p.Data()[1]); // S16 20
    EXPECT_EQ(0x14, p.Data()[2]);

    GameManagerPacketBuffer r(p.Data(), p.Length());
    // Takes the code byte off first; without this, Read would start one byte early and misread the
    // fields that follow.
    r.ReadU8();
    HostHelloPacket in;
    in.Read(r);
    ASSERT_EQ(0, r.Error());
    // Nothing left over means Read consumed exactly what Write produced, so the two agree on the
    // layout.
    EXPECT_EQ(0, r.Remaining());
    EXPECT_STREQ("Night run", in.properties.name);
    EXPECT_EQ(2, in.properties.meshMode);
    EXPECT_EQ(2, in.rosterCount);
    EXPECT_EQ(5000000005ll, in.host.userId);
    EXPECT_EQ(0x51020304u, in.host.address.address[1]);
    EXPECT_EQ(-2, in.host.playgroupId);
    // The capacities add up to 4 + 2 = 6, which is within the 8 given here, and the roster of 2 is
    // within those 6.
    EXPECT_TRUE(in.Fits(8));
}

// The starting packet sits exactly on its limits: capacity 4 + 2 = 6 of 6, a roster of 6, and slot
// 5 as the last index. One small change is then enough to break a rule, such as observer capacity
// 3, which makes 7.
TEST(SystemPacketForms, PeersFiguresBeyondTheTablesAreRefused) {
    HostHelloPacket h;
    h.properties.participantCapacity = 4;
    h.properties.observerCapacity = 2;
    h.rosterCount = 6;
    h.hasHostElement = true;
    h.host = Element(5, 5, 2);
    EXPECT_TRUE(h.Fits(6));
    struct Case {
        const char* name;
        std::function<void(HostHelloPacket&)> change;
    } cases[] = {
        {"capacity above the maximum", [](HostHelloPacket& p) { p.properties.observerCapacity = 3; }},
        {"roster above the capacity", [](HostHelloPacket& p) { p.rosterCount = 7; }},
        {"slot outside", [](HostHelloPacket& p) { p.host.slotIndex = 6; }},
        {"negative slot", [](HostHelloPacket& p) { p.host.slotIndex = -2; }},
        {"voice slot outside", [](HostHelloPacket& p) { p.host.voiceSlot = 100; }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps an earlier change from causing the refusal of a later one.
        HostHelloPacket p = h;
        c.change(p);
        EXPECT_FALSE(p.Fits(6)) << c.name;
    }
    HostPropertyChangePacket change;
    change.properties.participantCapacity = 40;
    // A property change carries no roster or host element, so here the capacity alone decides: 40
    // is over 32.
    EXPECT_FALSE(change.Fits(32));
}

// One function per form both writes and reads, chosen by its flag, so the loop below can treat the
// forms alike. It writes the form, reads it back whole, then reads it again from each shorter
// length.
TEST(SystemPacketForms, DamagedPacketsLeaveAnError) {
    // Every packet cut short at every length fails its read.
    std::vector<std::pair<const char*, std::function<void(GameManagerPacketBuffer&, bool)>>> forms = {
        {"Hello",
         [](GameManagerPacketBuffer& b, bool w) {
             HelloPacket p;
             std::strcpy(p.ticket, "T1");
             w ? p.Write(b) : p.Read(b);
         }},
        {"HostHello",
         [](GameManagerPacketBuffer& b, bool w) {
             HostHelloPacket p;
             p.hasHostElement = true;
             // Kind 2 here and kind 0 in the join announcement put both accepted address kinds
             // through the cutting loop.
             p.host = Element(1, 0, 2);
             w ? p.Write(b) : p.Read(b);
         }},
        {"JoinAnnouncement",
         [](GameManagerPacketBuffer& b, bool w) {
             JoinAnnouncementPacket p;
             p.element = Element(3, 1, 0);
             w ? p.Write(b) : p.Read(b);
         }},
        {"HostPropertyChange",
         [](GameManagerPacketBuffer& b, bool w) {
             HostPropertyChangePacket p;
             w ? p.Write(b) : p.Read(b);
         }},
        {"JoinQueryResult",
         [](GameManagerPacketBuffer& b, bool w) {
             JoinQueryResultPacket p;
             w ? p.Write(b) : p.Read(b);
         }},
        {"LeaveAnnouncement",
         [](GameManagerPacketBuffer& b, bool w) {
             LeaveAnnouncementPacket p;
             w ? p.Write(b) : p.Read(b);
         }},
        {"VoipChange",
         [](GameManagerPacketBuffer& b, bool w) {
             VoipChangePacket p;
             w ? p.Write(b) : p.Read(b);
         }},
        {"VoipReceiverChange",
         [](GameManagerPacketBuffer& b, bool w) {
             VoipReceiverChangePacket p;
             // Counts above zero put list entries into the packet, so the cuts also fall inside
             // the two lists.
             p.addCount = 2;
             p.removeCount = 1;
             w ? p.Write(b) : p.Read(b);
         }},
        {"PlaygroupChange",
         [](GameManagerPacketBuffer& b, bool w) {
             PlaygroupChangePacket p;
             w ? p.Write(b) : p.Read(b);
         }},
    };
    for (auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        GameManagerPacketBuffer w(1000);
        form(w, true);
        ASSERT_EQ(0, w.Error());
        // These buffers are plain ones without a code byte, so the form reads from position 0 with
        // no ReadU8 before it.
        GameManagerPacketBuffer whole(w.Data(), w.Length());
        form(whole, false);
        EXPECT_EQ(0, whole.Error());
        EXPECT_EQ(0, whole.Remaining());
        // Runs from an empty buffer up to one byte short of the full length. A form that stopped
        // reading early would pass at the last cut and fail the test here.
        for (int32_t n = 0; n < w.Length(); ++n) {
            GameManagerPacketBuffer cut(w.Data(), n);
            form(cut, false);
            EXPECT_NE(0, cut.Error()) << n;
        }
    }

    // An address kind other than 0 and 2 is refused and rolled back.
    GameManagerPacketBuffer w(200);
    Element(1, 0, 2).WriteTo(w);
    std::vector<uint8_t> bytes(w.Data(), w.Data() + w.Length());
    // The widths of what is written before the address kind add up to 39. The 5 is the length of
    // "Racer", so changing the name in Element moves this offset.
    const size_t kindAt = 4 + 4 + 4 + 4 + 5 + 8 + 1 + 8 + 1;
    // Proves the offset before the byte is altered: kind 2 is written as 0x80 + 2. If the
    // element's layout changes, the test stops here instead of damaging some other field.
    ASSERT_EQ(0x82, bytes[kindAt]);
    bytes[kindAt] = 0x81; // kind 1
    GameManagerPacketBuffer r(bytes.data(), int32_t(bytes.size()));
    RosterElement e;
    r.ReadObject(e);
    // All the bytes are present, yet a bad value reports the same code as a buffer that ran out,
    // so callers cannot tell the two apart by the error.
    EXPECT_EQ(kPacketOverrun, r.Error());
    EXPECT_EQ(0, r.Position());
}

// Both rounds set presenceJoinable on the sending side. With joinPolicy 0 it reads back as false,
// with 2 as true, so the flag a receiver sees depends on the policy sent with it.
TEST(SystemPacketForms, PresenceIsSentOnlyForAnOpenPolicy) {
    for (int8_t policy : {0, 2}) {
        HostPropertyChangePacket out;
        out.properties.joinPolicy = policy;
        out.properties.presenceJoinable = true;
        GameManagerPacketBuffer b(300);
        out.Write(b);
        GameManagerPacketBuffer r(b.Data(), b.Length());
        HostPropertyChangePacket in;
        in.Read(r);
        EXPECT_EQ(policy != 0, in.properties.presenceJoinable);
    }
}

// Neither packet has a body, so the code byte alone must be enough. The start request leaves one
// log line, and the absence of "not processed" shows that both codes have a handler.
TEST(SystemPacketForms, StartRequestIsOnlyNoted) {
    svctest::LogCapture log;
    GameManagerHostedGame game;
    GameManagerPlayer p;
    p.playerId = 3;
    game.AddPlayer(&p);
    SystemPacket request(kPacketGameStartRequest), unnamed(kPacketUnnamed);
    game.ReceiveFromLink(3, request.Data(), request.Length(), true, false);
    game.ReceiveFromLink(3, unnamed.Data(), unnamed.Length(), true, false);
    game.ProcessIncomingSystemPackets();
    EXPECT_EQ(1, log.Count("GM: Game Start Request Received"));
    EXPECT_FALSE(log.Contains("not processed"));
}

} // namespace

namespace {

// Stands in for a real link: what the game sends is kept for the test to count and decode.
class Link final : public Zorv::PeerLink {
public:
    explicit Link(Zorv::GameListenPort* port) : PeerLink(port, "l", 0, 0, 0, nullptr, false) {}
    int32_t SendData(const void* data, int32_t length, bool, bool, bool) override {
        // Copies by length and not as a C string, because packet bytes may include zeros.
        sent.emplace_back(static_cast<const char*>(data), size_t(length));
        return 0;
    }
    std::vector<std::string> sent;
};

// Turns listener calls into text in the order they come, so one vector comparison checks which
// calls were made, their arguments and their order.
struct Events final : Zorv::GameManagerListener {
    std::vector<std::string> seen;
    void OnGameStarted() override { seen.push_back("started"); }
    void OnGameEnding() override { seen.push_back("ending"); }
    void OnVoiceChanged(int32_t id, bool on) override {
        seen.push_back("voice " + std::to_string(id) + (on ? " on" : " off"));
    }
    void OnHostMigrationFinished() override { seen.push_back("migrated"); }
};

// A game of four: the local player 1, the host 2 (joined) or 1 (hosting).
class GamePackets : public ::testing::Test {
protected:
    GamePackets() : port(Zorv::GameLinkConfig()) {}
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            players[i].playerId = i + 1;
            players[i].state = 6;
            // Player ids are the index plus one, so players[2] is player 3. The local player gets
            // no link, and links[0] belongs to nobody.
            players[i].link = i == 0 ? nullptr : &links[i];
            game.AddPlayer(&players[i]);
        }
        game.SetLocalPlayer(&players[0]);
    }
    // The default sender is player 2, the host in the joined case. Processing runs at once, so a
    // test can check the outcome right after the call.
    void Deliver(const GameManagerPacketBuffer& packet, int32_t from = 2) {
        game.ReceiveFromLink(from, packet.Data(), packet.Length(), true, false);
        game.ProcessIncomingSystemPackets();
    }
    size_t Sent() const { return links[1].sent.size() + links[2].sent.size() + links[3].sent.size(); }

    svctest::LogCapture log;
    // Declared before the links, which take its address when they are built; in the same way
    // events comes before the game that is given it.
    Zorv::GameListenPort port;
    Link links[4] = {Link(&port), Link(&port), Link(&port), Link(&port)};
    Events events;
    GameManagerHostedGame game{&events};
    GameManagerPlayer players[4];
};

// Four packets arrive but the listener hears three calls. The second start, received in state 8,
// is still logged, which is why the log count is 2 while "started" appears once. Finishing the
// migration then moves the game to state 5.
TEST_F(GamePackets, StartEndAndMigration) {
    Deliver(SystemPacket(kPacketGameStart));
    EXPECT_TRUE(game.Properties().inProgress);
    game.SetGameState(8);
    Deliver(SystemPacket(kPacketGameStart)); // no listener call while migrating
    Deliver(SystemPacket(kPacketHostMigrationFinish));
    EXPECT_EQ(5, game.GameState());
    Deliver(SystemPacket(kPacketGameEnd));
    EXPECT_FALSE(game.Properties().inProgress);
    EXPECT_EQ((std::vector<std::string>{"started", "migrated", "ending"}), events.seen);
    EXPECT_EQ(2, log.Count("GM: Game Start Received"));
}

TEST_F(GamePackets, VoiceAndPlaygroupChangesAreRebroadcastByTheirRules) {
    struct Case {
        bool host;
        bool relay;
        size_t voiceSends;     // 3 others when the host passes it on
        size_t playgroupSends; // when relay is set
    } cases[] = {{false, true, 0, 3}, {true, false, 3, 0}};
    // Both rounds share one game, so player 3's voice is already on in the second. The listener is
    // still told "voice 3 on", so the call does not depend on the flag having changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host ? "host" : "joined");
        for (Link& l : links)
            l.sent.clear();
        events.seen.clear();
        game.SetIsHost(c.host);
        SystemPacket voice(kPacketVoipChange);
        VoipChangePacket v;
        v.playerId = 3;
        v.voiceOn = true;
        v.Write(voice);
        Deliver(voice);
        EXPECT_TRUE(players[2].voiceOn);
        EXPECT_EQ((std::vector<std::string>{"voice 3 on"}), events.seen);
        EXPECT_EQ(c.voiceSends, Sent());

        // Drops the voice packets so that the next count covers the playgroup change alone.
        for (Link& l : links)
            l.sent.clear();
        SystemPacket group(kPacketPlaygroupChange);
        PlaygroupChangePacket g;
        g.playerId = 4;
        g.playgroupId = 0xABCDEF;
        g.relay = c.relay;
        g.Write(group);
        Deliver(group);
        EXPECT_EQ(0xABCDEF, players[3].playgroupId);
        // Stops the test on a wrong count, since the lines below read the first packet sent over
        // links[1]. That link is player 2's, so the sender gets a copy as well.
        ASSERT_EQ(c.playgroupSends, Sent());
        if (c.relay) {
            GameManagerPacketBuffer r(links[1].sent[0].data(), int32_t(links[1].sent[0].size()));
            r.ReadU8();
            PlaygroupChangePacket again;
            again.Read(r);
            // The copy goes out with relay cleared, so those who receive it do not pass it on
            // again and the change cannot circulate.
            EXPECT_FALSE(again.relay);
        }
    }
    EXPECT_TRUE(log.Contains("GM: Received player 4 playgroup change to pg: abcdef."));
    EXPECT_TRUE(log.Contains("GM: Received voip change (ID=3, V=On)"));
}

// The flags start as the opposite of what the packet asks for. In mode 1 player 2 gains the flag
// and player 3 loses it; in mode 2 both keep their starting values. The removal still happens
// after the unknown id 99.
TEST_F(GamePackets, ReceiverChangesOnlyInVoiceModeOne) {
    for (int8_t mode : {1, 2}) {
        GameProperties p;
        p.voiceMode = mode;
        game.SetProperties(p);
        players[1].receivesLocalVoice = false;
        players[2].receivesLocalVoice = true;
        SystemPacket change(kPacketVoipReceiverChange);
        VoipReceiverChangePacket c;
        c.addCount = 2;
        c.add[0] = 2;
        c.add[1] = 99; // unknown: skipped
        c.removeCount = 1;
        c.remove[0] = 3;
        c.Write(change);
        Deliver(change);
        EXPECT_EQ(mode == 1, players[1].receivesLocalVoice);
        EXPECT_EQ(mode != 1, players[2].receivesLocalVoice);
    }
}

TEST_F(GamePackets, PropertyChangesWithinTheMaximum) {
    // Type 1 makes player 4 count as an observer, which gives the 3 participants and 1 observer in
    // the log line below.
    players[3].type = 1;
    SystemPacket change(kPacketHostPropertyChange);
    HostPropertyChangePacket c;
    c.properties.joinPolicy = 2;
    c.properties.participantCapacity = 6;
    c.properties.observerCapacity = 2;
    std::strcpy(c.properties.name, "Renamed");
    c.Write(change);
    Deliver(change);
    EXPECT_STREQ("Renamed", game.Properties().name);
    EXPECT_TRUE(log.Contains("GM: Received host property update: GM: R=F, Prog=T, Pres=T, I=T, "
                             "Participants=[3 of 6], Observers=[1 of 2]"));

    // The next packet asks for 6 + 3 = 9 places against a maximum of 7. It is refused as a whole,
    // so the new name is not taken either, and the log reports it as an encoding error.
    game.SetMaxPlayers(7);
    SystemPacket tooBig(kPacketHostPropertyChange);
    c.properties.observerCapacity = 3;
    std::strcpy(c.properties.name, "Ignored");
    c.Write(tooBig);
    Deliver(tooBig);
    EXPECT_STREQ("Renamed", game.Properties().name);
    EXPECT_TRUE(log.Contains("Packet encoding error!"));
}

} // namespace
