/*
 * Drives a PacketConn against a LoopbackPeer in one thread and checks the bytes and markers on
 * both sides. Pump alternates PacketConnUpdate with peer.Service until a condition holds, and the
 * fixture's Connect takes the connected marker out of the receive slot first, because a full slot
 * holds back what comes after it. On the wire a packet is a 12-byte header of kind, code and total
 * length, all big-endian, followed by the body; the total counts the header too.
 */
#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/PacketTestPeer.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

using ssltest::Bytes;
using ssltest::LoopbackPeer;
using ssltest::WirePacket;

constexpr uint32_t kLoopback = 0x7F000001;

// Updates the connection and serves the peer until done() holds, at most
// 3000 rounds and 20 seconds.
template <typename Done> bool Pump(PacketConn* pc, LoopbackPeer& peer, Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; round < 3000 && std::chrono::steady_clock::now() < deadline; round++) {
        PacketConnUpdate(pc);
        peer.Service();
        // Tested after both sides have run, so a condition that already holds still costs one
        // update and one service round.
        if (done()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return false;
}

// Peek answers the body length, which is 0 for a marker or an empty packet, and -1 for an empty
// slot; hence >= 0 and not > 0.
bool SlotFull(PacketConn* pc) {
    return PacketConnPeek(pc, nullptr, nullptr, nullptr) >= 0;
}

class PacketConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        // The peer is a member and so is built before SetUp runs; it must already have its port
        // here.
        ASSERT_NE(peer.port, 0);
        // The tests count on this size: a body of 244 bytes and the 12-byte header fill it
        // exactly.
        pc = PacketConnCreate(256);
        ASSERT_NE(pc, nullptr);
    }
    void TearDown() override {
        PacketConnDestroy(pc);
        SocketModuleStop(0);
    }
    // Connects and takes the connected marker.
    void Connect() {
        ASSERT_EQ(PacketConnConnect(pc, nullptr, kLoopback, peer.port), 0);
        ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
        uint32_t kind = 0, code = 0;
        const uint8_t* body = nullptr;
        ASSERT_EQ(PacketConnPeek(pc, &kind, &code, &body), 0);
        EXPECT_EQ(kind, kPacketMarkerKind);
        EXPECT_EQ(code, kPacketMarkerConnected);
        EXPECT_EQ(body[0], 0);
        // Peek left the marker in place; this Recv, which asks for no outputs, empties the slot
        // for the first real packet.
        EXPECT_EQ(PacketConnRecv(pc, nullptr, nullptr, nullptr, 0), 0);
    }
    // The slot must be empty on entry. An older packet would end the wait at once and fail the
    // kind check.
    void ExpectBroken() {
        ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
        uint32_t kind = 0, code = 0;
        EXPECT_EQ(PacketConnRecv(pc, &kind, &code, nullptr, 0), 0);
        EXPECT_EQ(kind, kPacketMarkerKind);
        EXPECT_EQ(code, kPacketMarkerBroken);
        EXPECT_EQ(PacketConnStatus(pc, NetCode("stat"), nullptr, 0), kPacketDisconnected);
    }

    LoopbackPeer peer;
    PacketConn* pc = nullptr;
};

TEST_F(PacketConnTest, PacketsBothWays) {
    // A failed ASSERT inside Connect only leaves Connect; the wrapper is what ends the test.
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_EQ(PacketConnStatus(pc, NetCode("stat"), nullptr, 0), kPacketConnected);
    EXPECT_EQ(uint32_t(PacketConnStatus(pc, NetCode("addr"), nullptr, 0)), kLoopback);
    EXPECT_EQ(PacketConnStatus(pc, NetCode("port"), nullptr, 0), peer.port);
    EXPECT_EQ(uint32_t(PacketConnStatus(pc, NetCode("ladr"), nullptr, 0)), kLoopback);
    // The system picks the local port, so the test can only ask that there is one.
    EXPECT_NE(PacketConnStatus(pc, NetCode("lprt"), nullptr, 0), 0);
    EXPECT_EQ(PacketConnStatus(pc, NetCode("secu"), nullptr, 0), 0);

    // A text body travels with its terminating zero.
    ASSERT_EQ(PacketConnSend(pc, uint32_t(NetCode("acct")), 7, "abc", -1), 0);
    // 12 header bytes, the three letters and their zero make 16.
    ASSERT_TRUE(Pump(pc, peer, [&] { return peer.received.size() >= 16; }));
    EXPECT_EQ(peer.received,
              (Bytes{0x61, 0x63, 0x63, 0x74, 0, 0, 0, 7, 0, 0, 0, 16, 0x61, 0x62, 0x63, 0x00}));
    EXPECT_EQ(PacketConnStatus(pc, NetCode("obuf"), nullptr, 0), 0);

    // An empty body is an empty text.
    peer.Write(WirePacket(0x74657374, 1, 12, {}));
    ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
    const uint8_t* body = nullptr;
    uint32_t kind = 0, code = 0;
    EXPECT_EQ(PacketConnPeek(pc, &kind, &code, &body), 0);
    EXPECT_EQ(kind, 0x74657374u);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(body[0], 0);
    EXPECT_EQ(PacketConnRecv(pc, nullptr, nullptr, nullptr, 0), 0);

    // A 10-byte body into 4 bytes: 4 copied, 10 returned, the slot emptied.
    Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The total of 22 is 12 header bytes plus the 10 of the body.
    peer.Write(WirePacket(0x74656E20, 2, 22, ten));
    ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
    // Room for the 4 bytes asked for and 4 more filled with 0xEE, so that a write past the given
    // size shows at small[4].
    uint8_t small[4 + 4];
    memset(small, 0xEE, sizeof small);
    EXPECT_EQ(PacketConnRecv(pc, nullptr, nullptr, small, 4), 10);
    EXPECT_EQ(memcmp(small, ten.data(), 4), 0);
    EXPECT_EQ(small[4], 0xEE);
    EXPECT_EQ(PacketConnPeek(pc, nullptr, nullptr, nullptr), -1);

    // A complete packet survives the unconnect.
    peer.Write(WirePacket(0x6B656570, 3, 15, {'x', 'y', 'z'}));
    ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
    EXPECT_EQ(PacketConnUnconnect(pc), 0);
    EXPECT_EQ(PacketConnStatus(pc, NetCode("stat"), nullptr, 0), kPacketDisconnected);
    char text[8] = {};
    // text starts zeroed, so the comparison below holds whether or not Recv puts a terminator
    // after the 3 bytes.
    EXPECT_EQ(PacketConnRecv(pc, &kind, &code, text, sizeof text), 3);
    EXPECT_EQ(kind, 0x6B656570u);
    EXPECT_STREQ(text, "xyz");
}

TEST_F(PacketConnTest, PeerCloseBreaksAndASendReconnects) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    peer.Write(WirePacket(0x6F6C6420, 9, 14, {1, 2})); // not taken before the break
    ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
    peer.CloseConnection();
    // The slot is full, so the loss shows once the packet is taken.
    EXPECT_EQ(PacketConnRecv(pc, nullptr, nullptr, nullptr, 0), 2);
    ASSERT_NO_FATAL_FAILURE(ExpectBroken());

    // There is no second PacketConnConnect here: the queued packet alone makes the updates open a
    // new connection to the same peer.
    ASSERT_EQ(PacketConnSend(pc, 0x61676E69, 5, "again", 5), 0);
    ASSERT_TRUE(Pump(pc, peer, [&] { return peer.accepted == 2 && peer.received.size() >= 17; }));
    EXPECT_EQ(peer.received, WirePacket(0x61676E69, 5, 17, {'a', 'g', 'a', 'i', 'n'}));
    uint32_t kind = 0, code = 0;
    EXPECT_EQ(PacketConnPeek(pc, &kind, &code, nullptr), 0); // the new connection's marker
    EXPECT_EQ(code, kPacketMarkerConnected);
    EXPECT_EQ(PacketConnStatus(pc, NetCode("stat"), nullptr, 0), kPacketConnected);
}

TEST_F(PacketConnTest, TotalsOutsideTheBufferBreakTheConnection) {
    // 11 is one less than the header, 257 one more than the buffer, and the last two are negative
    // when read as signed, so a signed comparison with the buffer size would let them through.
    for (uint32_t total : {11u, 257u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(total);
        ASSERT_NO_FATAL_FAILURE(Connect());
        peer.Write(WirePacket(0x62616420, 0, total, Bytes(40, 0x55)));
        ASSERT_NO_FATAL_FAILURE(ExpectBroken());
        PacketConnUnconnect(pc);
    }
}

TEST_F(PacketConnTest, APacketFillingTheBufferPeeksWithItsTerminator) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Bytes body(256 - 12, 'q');
    peer.Write(WirePacket(0x66756C6C, 4, 256, body));
    ASSERT_TRUE(Pump(pc, peer, [&] { return SlotFull(pc); }));
    const uint8_t* text = nullptr;
    ASSERT_EQ(PacketConnPeek(pc, nullptr, nullptr, &text), 244);
    // The packet already takes all 256 bytes, so this zero needs room beyond them.
    EXPECT_EQ(text[244], 0);
    EXPECT_EQ(strlen(reinterpret_cast<const char*>(text)), 244u);
}

TEST_F(PacketConnTest, SendsThatDoNotFitAreRefused) {
    // Not connected yet: packets only queue.
    Bytes big(256 - 12, 1);
    EXPECT_EQ(PacketConnSend(pc, 1, 1, big.data(), int32_t(big.size())), 0);
    // Even an empty body needs 12 bytes for its header, and 12 + 244 has used up all 256. The
    // refusal leaves the queued 256 as they were.
    EXPECT_EQ(PacketConnSend(pc, 1, 2, "", 0), -1); // the buffer is full
    EXPECT_EQ(PacketConnStatus(pc, NetCode("obuf"), nullptr, 0), 256);
    // A second, empty connection, so that the refusal comes from the length and not from a full
    // buffer. big holds just 244 bytes, so the length must be refused before anything is copied.
    PacketConn* other = PacketConnCreate(256);
    EXPECT_EQ(PacketConnSend(other, 1, 3, big.data(), 0x7FFFFFFF), -1); // length + 12 would overflow
    EXPECT_EQ(PacketConnStatus(other, NetCode("obuf"), nullptr, 0), 0);
    PacketConnDestroy(other);

    ASSERT_EQ(PacketConnConnect(pc, nullptr, kLoopback, peer.port), 0);
    PacketConnUpdate(pc);
    EXPECT_EQ(PacketConnConnect(pc, nullptr, kLoopback, peer.port), -1); // a stream connection exists
}

} // namespace
