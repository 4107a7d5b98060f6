/*
 * Runs PacketConn over SSL against a server played by LoopbackPeer, and SecureConn on its own for
 * its selectors. A test hands the peer a ServerConfig naming certificate, suite and fault before
 * it connects, then Pump moves both ends in one thread. The outcome shows in the receive slot: a
 * connected marker after the handshake, a broken marker when an established connection is lost,
 * and no marker when it was never established. The last test does the same under a frozen clock.
 */
#include "net/socket/PacketConn.h"
#include "net/socket/SecureConn.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/PacketTestPeer.h"
#include "net/socket/tests/support/SslFixture.h"
#include "net/crypto/tests/Vectors.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

using ssltest::Bytes;
using ssltest::Fault;
using ssltest::LoopbackPeer;
using ssltest::ServerConfig;
using ssltest::WirePacket;

constexpr uint32_t kLoopback = 0x7F000001;

// Deadline and sleep use real time, so the loop still ends when a test has installed a ManualClock
// that stands still.
template <typename Done> bool Pump(PacketConn* pc, LoopbackPeer& peer, Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 3000 && std::chrono::steady_clock::now() < deadline; round++) {
        PacketConnUpdate(pc);
        peer.Service();
        if (done()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return false;
}

// A marker has an empty body, so its length of 0 counts as full; an empty slot answers -1.
bool SlotFull(PacketConn* pc) {
    return PacketConnPeek(pc, nullptr, nullptr, nullptr) >= 0;
}

int32_t State(PacketConn* pc) {
    return PacketConnStatus(pc, NetCode("stat"), nullptr, 0);
}

// The certificates share one server key. at() throws on a name that is not in the table, so a
// misspelt one cannot go unnoticed.
ServerConfig Config(const char* certificate, int suite = 0x0005, Fault fault = Fault::None) {
    ServerConfig c;
    c.suite = suite;
    c.key = ssltest::TestKeys().server;
    c.certificate = ssltest::TestKeys().certificates.at(certificate);
    c.fault = fault;
    return c;
}

class SecureConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        ssltest::InstallTestAuthorities();
        SocketModuleStart(0);
        started = true;
        pc = PacketConnCreate(1024);
        ASSERT_NE(pc, nullptr);
    }
    void TearDown() override {
        PacketConnDestroy(pc);
        if (started) SocketModuleStop(0);
    }
    void ConnectSecure(LoopbackPeer& to) {
        ASSERT_EQ(PacketConnConnect(pc, ssltest::kServerName, kLoopback, to.port), 0);
        // Set before the first PacketConnUpdate, so the connection is already marked secure when
        // the updates begin to work on it.
        PacketConnSetSecure(pc, 1);
    }
    // Takes the marker out as well, which leaves the slot free for the next packet or marker.
    void ExpectMarker(LoopbackPeer& to, uint32_t marker) {
        ASSERT_TRUE(Pump(pc, to, [&] { return SlotFull(pc); }));
        uint32_t kind = 0, code = 0;
        EXPECT_EQ(PacketConnRecv(pc, &kind, &code, nullptr, 0), 0);
        EXPECT_EQ(kind, kPacketMarkerKind);
        EXPECT_EQ(code, marker);
    }

    // TearDown runs even when SetUp ended early, and must not stop a module that was not started.
    bool started = false;
    LoopbackPeer peer;
    PacketConn* pc = nullptr;
};

TEST_F(SecureConnTest, BothSuitesCarryPackets) {
    for (int suite : {0x0005, 0x0004}) {
        SCOPED_TRACE(suite);
        peer.UseServer(Config("good", suite));
        ASSERT_NO_FATAL_FAILURE(ConnectSecure(peer));
        ASSERT_NO_FATAL_FAILURE(ExpectMarker(peer, kPacketMarkerConnected));
        EXPECT_EQ(PacketConnStatus(pc, NetCode("secu"), nullptr, 0), 1);
        EXPECT_TRUE(peer.server->clientFinishedGood);

        ASSERT_EQ(PacketConnSend(pc, 0x68656C6F, 1, "hi", -1), 0);
        ASSERT_TRUE(Pump(pc, peer, [&] { return peer.received.size() >= 15; }));
        // An exact comparison, so received must hold this pass's packet alone and nothing from the
        // suite before.
        EXPECT_EQ(peer.received, WirePacket(0x68656C6F, 1, 15, {'h', 'i', 0}));
        EXPECT_FALSE(peer.server->badRecord);

        // The bytes count 0 to 255 and then 0 to 43, so a lost or shifted byte shows. The total
        // below is 12 + 300 = 312.
        Bytes body(300);
        for (size_t i = 0; i < body.size(); i++)
            body[i] = uint8_t(i);
        peer.Write(WirePacket(0x6261636B, 2, 312, body));
        ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
        Bytes got(400);
        EXPECT_EQ(PacketConnRecv(pc, nullptr, nullptr, got.data(), int32_t(got.size())), 300);
        got.resize(300);
        EXPECT_EQ(got, body);
        PacketConnUnconnect(pc);
    }
}

TEST_F(SecureConnTest, RejectedServerIsNeverRetriedInThePlain) {
    peer.UseServer(Config("unknown"));
    ASSERT_NO_FATAL_FAILURE(ConnectSecure(peer));
    ASSERT_TRUE(Pump(pc, peer, [&] { return State(pc) == kPacketDisconnected; }));
    EXPECT_FALSE(SlotFull(pc)) << "never established: no marker";
    // Twenty further rounds give an unwanted retry time to appear; accepted must stay at 1.
    for (int i = 0; i < 20; i++)
        PacketConnUpdate(pc), peer.Service();
    EXPECT_EQ(peer.accepted, 1);
    ASSERT_EQ(peer.server->alerts.size(), 1u);

    // Queued output reconnects, through SSL again.
    ASSERT_EQ(PacketConnSend(pc, 1, 1, "x", 1), 0);
    ASSERT_TRUE(Pump(pc, peer, [&] { return peer.accepted == 2 && State(pc) == kPacketDisconnected; }));
    EXPECT_EQ(peer.server->clientHellos, 1);
    // The queued packet did not get out: the second attempt began with a ClientHello too and was
    // rejected like the first.
    EXPECT_TRUE(peer.received.empty());
}

TEST_F(SecureConnTest, BadRecordAndCloseNotifyBreakTheConnection) {
    for (Fault fault : {Fault::BadMac, Fault::None}) {
        SCOPED_TRACE(int(fault));
        peer.UseServer(Config("good", 0x0005, fault));
        ASSERT_NO_FATAL_FAILURE(ConnectSecure(peer));
        ASSERT_NO_FATAL_FAILURE(ExpectMarker(peer, kPacketMarkerConnected));
        if (fault == Fault::None) {
            peer.server->SendCloseNotify();
            peer.Write({}); // flushes the server's output
        } else {
            // A total of 12 is a valid empty packet, so the break comes from the spoiled record
            // and not from the packet's length.
            peer.Write(WirePacket(1, 1, 12, {}));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectMarker(peer, kPacketMarkerBroken));
        EXPECT_EQ(State(pc), kPacketDisconnected);
        // The client's alert is still on its way when the marker appears; one more round lets the
        // server read it.
        peer.Service();
        if (fault == Fault::BadMac) {
            ASSERT_EQ(peer.server->alerts.size(), 1u);
            // A fatal alert (2) with the description bad_record_mac (20).
            EXPECT_EQ(peer.server->alerts[0], std::make_pair(2, 20));
        } else {
            EXPECT_TRUE(peer.server->alerts.empty());
        }
        PacketConnUnconnect(pc);
    }
}

TEST_F(SecureConnTest, StatusSelectors) {
    SecureConn* conn = SecureConnCreate();
    EXPECT_EQ(SecureConnStatus(conn, NetCode("stat"), nullptr, 0), -1); // no socket
    EXPECT_EQ(SecureConnSend(conn, "x", 1), -1);
    uint8_t b[4];
    EXPECT_EQ(SecureConnRecv(conn, b, 4), -1);
    // The port comes from the name when it carries one.
    ASSERT_EQ(SecureConnConnect(conn, 0, "127.0.0.1:1", 0, peer.port), 0);
    // Bytes 2 and 3 of the stored address are the port, big-endian. The 1 from the text wins over
    // peer.port.
    EXPECT_EQ(conn->peer[2] << 8 | conn->peer[3], 1);
    ASSERT_EQ(SecureConnConnect(conn, 0, "127.0.0.1", 0, peer.port), 0);
    Socket* socket = nullptr;
    EXPECT_EQ(SecureConnStatus(conn, NetCode("sock"), &socket, 4), 0);
    EXPECT_EQ(socket, conn->socket);
    for (int i = 0; i < 3000 && conn->state != kPlainEstablished; i++) {
        SecureConnUpdate(conn);
        peer.Service();
        platform::sys::RealClock::Instance().Sleep(1);
    }
    EXPECT_EQ(conn->state, kPlainEstablished);
    EXPECT_EQ(SecureConnStatus(conn, NetCode("stat"), nullptr, 0), 1);
    // Here -1 counts the text without its zero, 5 for "plain", whereas PacketConnSend with -1
    // sends the zero too.
    EXPECT_EQ(SecureConnSend(conn, "plain", -1), 5);
    EXPECT_EQ(SecureConnDisconnect(conn), 0);
    EXPECT_EQ(conn->state, kSecureIdle);
    SecureConnDestroy(conn);
}

// A frozen tick count just before the wrap: the connect deadline lies past
// the wrap, and the handshake must still finish on its first TCP
// connection; secrets never come from the clock.
TEST(SecureConnClock, FrozenTicksBeforeTheWrap) {
    REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
    ssltest::InstallTestAuthorities();
    platform::sys::ManualClock clock(int64_t(time(nullptr))); // calendar time for the certificate dates
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    // 256 ms before the wrap. A deadline 1000 ms ahead would be stored as 744, which a plain
    // comparison with the current tick takes for long past.
    platform::sys::SetTickCountStart(0xFFFFFF00u);
    SocketModuleStart(0);
    LoopbackPeer peers[2];
    PacketConn* conns[2] = {PacketConnCreate(512), PacketConnCreate(512)};
    for (int i = 0; i < 2; i++) {
        peers[i].UseServer(Config("good"));
        ASSERT_EQ(PacketConnConnect(conns[i], ssltest::kServerName, kLoopback, peers[i].port), 0);
        PacketConnSetSecure(conns[i], 1);
        EXPECT_TRUE(Pump(conns[i], peers[i], [&] { return SlotFull(conns[i]); }));
        EXPECT_EQ(State(conns[i]), kPacketConnected);
        // A connect timeout taken for expired would have led to a second connection.
        EXPECT_EQ(peers[i].accepted, 1);
        EXPECT_EQ(NetTimeMs(), 0xFFFFFF00u);
    }
    ASSERT_TRUE(peers[0].server && peers[1].server);
    // Both handshakes ran at the same tick and the same calendar second, so values made from the
    // clock would be equal.
    EXPECT_NE(peers[0].server->clientRandom, peers[1].server->clientRandom);
    EXPECT_NE(peers[0].server->preMaster, peers[1].server->preMaster);
    for (auto& p : peers) {
        const Bytes& block = p.server->preMasterBlock;
        // The decrypted RSA block: 0, 2, at least eight nonzero padding bytes, a zero, then the
        // 48-byte pre-master secret. With 128 bytes that leaves 128 - 2 - 1 - 48 = 77 of padding.
        ASSERT_EQ(block.size(), 128u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[1], 2);
        size_t zero = 2;
        while (zero < block.size() && block[zero] != 0)
            zero++;
        EXPECT_GE(zero - 2, 8u);
        EXPECT_EQ(block.size() - zero - 1, 48u);
        // The secret begins with the protocol version, 3.0.
        EXPECT_EQ(block[zero + 1], 3);
        EXPECT_EQ(block[zero + 2], 0);
    }
    for (PacketConn* c : conns)
        PacketConnDestroy(c);
    SocketModuleStop(0);
    // Put back last, after the connections and the module that were using the clock are gone.
    platform::sys::SetClock(previous);
}

} // namespace
