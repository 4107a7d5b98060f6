#include "online/matchmaking/gamemanager/SystemPackets.h"

#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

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
    EXPECT_EQ(0x82, p.Data()[0]);
    EXPECT_EQ(0x80, p.Data()[1]); // S16 20
    EXPECT_EQ(0x14, p.Data()[2]);

    GameManagerPacketBuffer r(p.Data(), p.Length());
    r.ReadU8();
    HostHelloPacket in;
    in.Read(r);
    ASSERT_EQ(0, r.Error());
    EXPECT_EQ(0, r.Remaining());
    EXPECT_STREQ("Night run", in.properties.name);
    EXPECT_EQ(2, in.properties.meshMode);
    EXPECT_EQ(2, in.rosterCount);
    EXPECT_EQ(5000000005ll, in.host.userId);
    EXPECT_EQ(0x51020304u, in.host.address.address[1]);
    EXPECT_EQ(-2, in.host.playgroupId);
    EXPECT_TRUE(in.Fits(8));
}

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
        HostHelloPacket p = h;
        c.change(p);
        EXPECT_FALSE(p.Fits(6)) << c.name;
    }
    HostPropertyChangePacket change;
    change.properties.participantCapacity = 40;
    EXPECT_FALSE(change.Fits(32));
}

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
        GameManagerPacketBuffer whole(w.Data(), w.Length());
        form(whole, false);
        EXPECT_EQ(0, whole.Error());
        EXPECT_EQ(0, whole.Remaining());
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
    const size_t kindAt = 4 + 4 + 4 + 4 + 5 + 8 + 1 + 8 + 1;
    ASSERT_EQ(0x82, bytes[kindAt]);
    bytes[kindAt] = 0x81; // kind 1
    GameManagerPacketBuffer r(bytes.data(), int32_t(bytes.size()));
    RosterElement e;
    r.ReadObject(e);
    EXPECT_EQ(kPacketOverrun, r.Error());
    EXPECT_EQ(0, r.Position());
}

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
