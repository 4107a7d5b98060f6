// Two tunnel modules in one process on loopback. Their datagrams pass
// through the tests' relay, which records them, forwards them, and can
// replay or replace them.
#include "net/socket/Tunnel.h"

#include "net/crypto/Arc4.h"
#include "net/socket/CommUDP.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/DatagramRelay.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;
using relaytest::Bytes;

// Addresses and ports are kept in host order here; Address swaps them to network order where a
// socket address is built.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kClientA = 0xA1A1A1A1;
constexpr uint32_t kClientB = 0xB2B2B2B2;
// Four virtual ports per side, 6000 to 6003 for A and 7000 to 7003 for B. A sub-packet carries
// only the index 0 to 3, so 6001 on one side pairs with 7001 on the other. Route tells the sides
// apart by these ranges, so they must not overlap.
constexpr uint16_t kPortsA = 6000;
constexpr uint16_t kPortsB = 7000;
// Bit 0 marks a port whose payloads are enciphered: indexes 1 and 2 are, 0 and 3 travel in the
// clear. The tests choose their port index by this.
const uint8_t kFlags[8] = {0, 1, 1, 0, 0, 0, 0, 0};

// Polls once per millisecond of sleep, so `ms` counts polls and the real wait can be longer. The
// check after the loop catches a condition that came true during the last sleep. Expecting false
// costs the whole wait, which is why such calls pass a short one.
template <typename F> bool WaitFor(F cond, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
        if (cond()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return cond();
}

// Takes host order and gives network order. For a virtual destination the address is a tunnel id,
// not a real host.
net::SockAddr4 Address(uint32_t address, uint16_t port) {
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(port);
    a.address = SocketHtonl(address);
    return a;
}

// What arrived at one virtual socket: payloads and their sources.
struct Inbox {
    // Guards both vectors, which the receive callback fills while a test polls Count.
    std::mutex mutex;
    std::vector<Bytes> payloads;
    std::vector<net::SockAddr4> sources;
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return payloads.size();
    }
    // Returns a copy, so the caller holds nothing that a later arrival could move. An index not
    // yet arrived throws, so wait on Count first.
    Bytes At(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return payloads.at(i);
    }
};

// The receive callback of the virtual sockets. It takes one datagram per call, and an empty or
// failed receive records nothing, so a test can't wait for an empty payload.
int32_t TakeArrival(Socket* socket, int32_t, void* context) {
    auto* inbox = static_cast<Inbox*>(context);
    uint8_t buffer[2048];
    net::SockAddr4 from{};
    int32_t length = sizeof(from);
    const int32_t n = SocketReceiveFrom(socket, buffer, sizeof(buffer), 0, &from, &length);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(inbox->mutex);
        // Payload and source go in under one lock, so the same index in both vectors describes the
        // same arrival.
        inbox->payloads.emplace_back(buffer, buffer + n);
        inbox->sources.push_back(from);
    }
    return 0;
}

// One header of a datagram as the test reads it.
struct Header {
    // A header is 16 bits, high byte first: the low four bits are the port index, the upper twelve
    // the payload length. The six-byte control on index 7 reads 6 * 16 + 7 = 0x0067.
    int index;
    int length;
};

// Reads a datagram's headers, deciphering them with the key at the
// datagram's position in enciphered mode.
std::vector<Header> Headers(const Bytes& dg, uint32_t mode, const char* key) {
    // Deciphering works in place, so it runs on a copy and the relay's record stays as it was
    // sent.
    Bytes copy = dg;
    Arc4State s;
    if (mode == 0) {
        Arc4Init(&s, key, int(std::strlen(key)), 1);
        // The first two bytes are the position, sent in the clear and counted in units of four key
        // stream bytes. Position 100 therefore skips 400 bytes before the first header.
        Arc4Skip(&s, 4 * ((copy[0] << 8) | copy[1]));
    }
    std::vector<Header> out;
    size_t pos = 2, payloads = 0;
    // No field gives the number of headers; they end where headers and announced payloads together
    // fill the datagram. With payloads of 6, 5 and 6 bytes the third header brings it to 8 + 17 =
    // 25 bytes and the loop stops. The second condition keeps a short datagram from being read
    // past its end.
    while (pos + payloads < copy.size() && pos + 2 <= copy.size()) {
        if (mode == 0) Arc4Crypt(&s, &copy[pos], 2);
        const int h = (copy[pos] << 8) | copy[pos + 1];
        out.push_back({h & 15, h >> 4});
        payloads += size_t(h >> 4);
        pos += 2;
    }
    return out;
}

// A datagram made by the test: sub-packets as given (index, payload), the
// enciphered part keyed at the position.
Bytes Craft(uint32_t mode, const char* key, uint16_t position, const std::vector<std::pair<int, Bytes>>& subs,
            int extra = 0) {
    // Room for the two leading bytes, filled in further down: the position in enciphered mode, the
    // count of enciphered bytes in clear mode.
    Bytes dg(2);
    Bytes payloads;
    int enciphered = 0;
    for (const auto& [index, payload] : subs) {
        // Five bytes for index 1 give 5 * 16 + 1 = 0x0051. The index isn't checked, so the tests
        // can make headers for ports that don't exist.
        const int h = int(payload.size()) * 16 + index;
        dg.push_back(uint8_t(h >> 8));
        dg.push_back(uint8_t(h));
        enciphered += 2;
    }
    for (const auto& [index, payload] : subs) {
        payloads.insert(payloads.end(), payload.begin(), payload.end());
        // Index 7, the control, counts as enciphered whatever the flags say. The `index < 8` test
        // keeps indexes 8 and 15 of the malformed cases from reading past kFlags.
        if (index == 7 || (index < 8 && (kFlags[index] & 1))) enciphered += int(payload.size());
    }
    dg.insert(dg.end(), payloads.begin(), payloads.end());
    if (mode == 0) {
        dg[0] = uint8_t(position >> 8);
        dg[1] = uint8_t(position);
        Arc4State s;
        Arc4Init(&s, key, int(std::strlen(key)), 1);
        Arc4Skip(&s, 4 * position);
        // Headers, then the payloads of enciphered ports in order.
        Arc4Crypt(&s, &dg[2], int(2 * subs.size()));
        size_t at = 2 + 2 * subs.size();
        // The key stream runs on from the headers through the enciphered payloads. Clear payloads
        // use up none of it, but `at` still has to step over them.
        for (const auto& [index, payload] : subs) {
            if (index == 7 || (index < 8 && (kFlags[index] & 1))) Arc4Crypt(&s, &dg[at], int(payload.size()));
            at += payload.size();
        }
    } else {
        // For five bytes each on ports 1 and 3 this is 9: two headers of two bytes and the one
        // enciphered payload.
        dg[0] = uint8_t(enciphered >> 8);
        dg[1] = uint8_t(enciphered);
    }
    // The headers aren't adjusted to the added bytes, and that mismatch is what the malformed
    // cases want. A negative `extra` takes off one byte, whatever its size.
    for (int i = 0; i < extra; ++i)
        dg.push_back(0x55);
    if (extra < 0) dg.pop_back();
    return dg;
}

// Payload of the control sub-packet: a zero byte, the sender's client id high byte first, and
// whether the sender already holds the tunnel active. For A and 1 that is 00 A1 A1 A1 A1 01.
Bytes Control(uint32_t clientId, uint8_t active) {
    return {
        0,     uint8_t(clientId >> 24), uint8_t(clientId >> 16), uint8_t(clientId >> 8), uint8_t(clientId),
        active};
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The parameter is the tunnel mode, 0 for enciphered and 2 for clear. A payload sent on a virtual
// socket goes through Route into its module's queue, a flush makes it a datagram to the relay, and
// Pump passes it to the other module, which hands it to the virtual socket of the same index.
// Arrival is asynchronous, so tests wait on the inboxes before they look.
class TunnelTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        // The port numbers are declared virtual before OpenVirtual binds sockets to them.
        for (uint16_t p = 0; p < 4; ++p) {
            ASSERT_EQ(0, SocketControl(nullptr, NetCode("vadd"), kPortsA + p, nullptr, nullptr));
            ASSERT_EQ(0, SocketControl(nullptr, NetCode("vadd"), kPortsB + p, nullptr, nullptr));
        }
        // Room for four tunnels per module, a limit SecondAddTakesNoSlot fills.
        a = TunnelCreate(4, 0);
        b = TunnelCreate(4, 0);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        TunnelControl(a, NetCode("clid"), int32_t(kClientA));
        TunnelControl(b, NetCode("clid"), int32_t(kClientB));
        TunnelControl(a, NetCode("mode"), int32_t(mode));
        TunnelControl(b, NetCode("mode"), int32_t(mode));
        // The relay has to know both real ports to pass each side's datagrams to the other.
        relay.portA = a->port;
        relay.portB = b->port;
        // One send hook serves the process: route by the sender's ports.
        SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&Route), this);
        for (int p = 0; p < 4; ++p) {
            socketsA[p] = OpenVirtual(uint16_t(kPortsA + p), &inboxA[p]);
            socketsB[p] = OpenVirtual(uint16_t(kPortsB + p), &inboxB[p]);
        }
    }
    void TearDown() override {
        // The hook goes first, so nothing sent during the teardown reaches Route while the modules
        // are being destroyed.
        SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);
        for (int p = 0; p < 4; ++p) {
            SocketClose(socketsA[p]);
            SocketClose(socketsB[p]);
        }
        TunnelDestroy(a);
        TunnelDestroy(b);
        SocketModuleStop(0);
    }

    // The hook gets the sending socket but not its module, so the bound port decides: 7000 to 7003
    // goes to b, anything else to a. SocketHtons swaps bytes, so it also turns network order back
    // into host order.
    static int32_t Route(Socket* socket, int32_t kind, const void* data, int32_t length, const void* address,
                         void* context) {
        auto* self = static_cast<TunnelTest*>(context);
        net::SockAddr4 local{};
        SocketInfo(socket, NetCode("bind"), 0, &local, sizeof(local));
        const uint16_t port = SocketHtons(local.port);
        TunnelModule* m = port >= kPortsB && port < kPortsB + 4 ? self->b : self->a;
        return TunnelSendHook(socket, kind, data, length, address, m);
    }

    // The inbox is handed to the callback as its context and must outlive the socket. The fixture
    // owns both and closes the sockets in TearDown.
    Socket* OpenVirtual(uint16_t port, Inbox* inbox) {
        Socket* s = SocketOpen(2, 2, 0);
        net::SockAddr4 at = Address(0, port);
        EXPECT_EQ(0, SocketBind(s, &at, sizeof(at)));
        SocketSetCallback(s, kSocketCallbackOnReceive, 0, inbox, TakeArrival);
        return s;
    }

    // Adds the two tunnels: A knows B only by the relay, B learns A's.
    void Connect(const char* keyA = "shared key", const char* keyB = "shared key") {
        TunnelInfo ia{};
        ia.remoteClientId = kClientB;
        ia.remoteAddress = kLoopback;
        ia.remotePort = relay.port;
        TunnelInfo ib = ia;
        ib.remoteClientId = kClientA;
        // Zero leaves B without an address for A until A's first datagram arrives, so A has to
        // send first.
        ib.remoteAddress = 0;
        for (int p = 0; p < 4; ++p) {
            ia.ports[p] = uint16_t(kPortsA + p);
            ib.ports[p] = uint16_t(kPortsB + p);
            ia.portFlags[p] = ib.portFlags[p] = kFlags[p];
        }
        // The returned id serves as the peer's address on the virtual sockets, which is how SendA
        // and SendB reach the tunnel.
        idAB = uint32_t(TunnelAlloc(a, &ia, keyA));
        idBA = uint32_t(TunnelAlloc(b, &ib, keyB));
        // Each module numbers its own tunnels from kTunnelFirstId, so both ids are equal though
        // they name different tunnels.
        ASSERT_EQ(kTunnelFirstId, idAB);
        ASSERT_EQ(kTunnelFirstId, idBA);
    }

    // The destination is the tunnel id with the sender's own port number, not B's. The result is
    // the payload size once it is queued; the datagram leaves on a flush or when the queue is
    // full.
    int32_t SendA(int port, const Bytes& payload) {
        net::SockAddr4 to = Address(idAB, uint16_t(kPortsA + port));
        return SocketSendTo(socketsA[port], payload.data(), int32_t(payload.size()), 0, &to, sizeof(to));
    }
    int32_t SendB(int port, const Bytes& payload) {
        net::SockAddr4 to = Address(idBA, uint16_t(kPortsB + port));
        return SocketSendTo(socketsB[port], payload.data(), int32_t(payload.size()), 0, &to, sizeof(to));
    }
    void FlushA() { TunnelControl(a, NetCode("flsh"), int32_t(idAB)); }
    void FlushB() { TunnelControl(b, NetCode("flsh"), int32_t(idBA)); }

    // One exchange each way, after which neither side sends its control.
    void Handshake() {
        // The first datagram carries A's control, B's answer makes A stop sending its own, and A's
        // second, without one, makes B stop. Two payloads stay in inboxB[0] and one in inboxA[0],
        // so later counts on index 0 must start from there.
        ASSERT_EQ(2, SendA(0, Text("hi")));
        FlushA();
        ASSERT_EQ(1, relay.Pump());
        ASSERT_TRUE(WaitFor([&] { return inboxB[0].Count() == 1; }));
        ASSERT_EQ(2, SendB(0, Text("yo")));
        FlushB();
        ASSERT_EQ(1, relay.Pump());
        ASSERT_TRUE(WaitFor([&] { return inboxA[0].Count() == 1; }));
        ASSERT_EQ(2, SendA(0, Text("ok")));
        FlushA();
        ASSERT_EQ(1, relay.Pump());
        ASSERT_TRUE(WaitFor([&] { return inboxB[0].Count() == 2; }));
        ASSERT_EQ(0, a->tunnels[0]->sendControl);
        ASSERT_EQ(0, b->tunnels[0]->sendControl);
    }

    // Injects a datagram to B as the relay, and tells whether B delivered
    // anything within a short wait.
    // Whether the datagram's data sub-packets reach B's sockets; a good one
    // is waited for until all `subs` have arrived, so none of them lands
    // after the call and counts for the next datagram.
    bool DeliveredToB(const Bytes& dg, size_t subs = 1) {
        // Counted over the four inboxes, so a payload delivered to the wrong port is noticed too.
        size_t before = 0;
        for (Inbox& i : inboxB)
            before += i.Count();
        relay.Inject(b->port, dg);
        return WaitFor(
            [&] {
                size_t now = 0;
                for (Inbox& i : inboxB)
                    now += i.Count();
                return now >= before + subs;
            },
            300);
    }

    const uint32_t mode = GetParam();
    TunnelModule* a = nullptr;
    TunnelModule* b = nullptr;
    uint32_t idAB = 0, idBA = 0;
    relaytest::DatagramRelay relay;
    // A test that closes one of these itself must set it to null, or TearDown closes it a second
    // time.
    Socket* socketsA[4] = {};
    Socket* socketsB[4] = {};
    Inbox inboxA[4], inboxB[4];
};

INSTANTIATE_TEST_SUITE_P(Modes, TunnelTest, ::testing::Values(0u, 2u),
                         [](const auto& info) { return info.param == 0 ? "Enciphered" : "Clear"; });

TEST_P(TunnelTest, ControlHandshakeAndDelivery) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(5, SendA(1, Text("first")));
    ASSERT_EQ(6, SendA(3, Text("second")));
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    // Control first, then the enciphered port, then the clear one.
    const Bytes first = relay.FromA().at(0);
    // The same key serves both modes; in clear mode Headers doesn't use it.
    const std::vector<Header> h = Headers(first, mode, "shared key");
    ASSERT_EQ(3u, h.size());
    EXPECT_EQ(7, h[0].index);
    EXPECT_EQ(6, h[0].length);
    EXPECT_EQ(1, h[1].index);
    EXPECT_EQ(3, h[2].index);
    // The payload of port 3 comes last and unenciphered, so its text can be read at the datagram's
    // end in either mode.
    EXPECT_EQ(Text("second"), Bytes(first.end() - 6, first.end())) << "clear payloads travel in the clear";
    if (mode != 0) {
        // In clear mode the first two bytes count what would be enciphered: 25 - 2 - 6 = 17, made
        // of 6 bytes of headers, 6 of control and the 5 of "first".
        EXPECT_EQ(first.size() - 2 - 6, size_t((first[0] << 8) | first[1]));
    }

    ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() == 1 && inboxB[3].Count() == 1; }));
    EXPECT_EQ(Text("first"), inboxB[1].At(0));
    EXPECT_EQ(Text("second"), inboxB[3].At(0));
    EXPECT_EQ(idBA, SocketHtonl(inboxB[1].sources[0].address)) << "the source is the tunnel id";
    // The source port is B's own 7001, not A's 6001, so a reply to that address goes back through
    // the tunnel.
    EXPECT_EQ(kPortsB + 1, SocketHtons(inboxB[1].sources[0].port));
    EXPECT_EQ(1, b->tunnels[0]->active);
    // Connect gave B no address for A, so loopback here shows that B learned it from the datagram.
    EXPECT_EQ(kLoopback, uint32_t(TunnelStatus(b, NetCode("vtop"), int32_t(idBA), nullptr, 0)));

    // B answers with its control marked active; A then stops sending its
    // own, and B stops once it receives a datagram without one.
    ASSERT_EQ(3, SendB(2, Text("ack")));
    FlushB();
    ASSERT_EQ(1, relay.Pump());
    const std::vector<Header> hb = Headers(relay.FromB().at(0), mode, "shared key");
    ASSERT_EQ(2u, hb.size());
    EXPECT_EQ(7, hb[0].index);
    ASSERT_TRUE(WaitFor([&] { return inboxA[2].Count() == 1; }));
    EXPECT_EQ(Text("ack"), inboxA[2].At(0));
    EXPECT_EQ(0, a->tunnels[0]->sendControl);
    // A's first datagram carried a control, so B keeps sending its own until one arrives without.
    EXPECT_EQ(1, b->tunnels[0]->sendControl);

    ASSERT_EQ(4, SendA(0, Text("more")));
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    ASSERT_EQ(1u, Headers(relay.FromA().at(1), mode, "shared key").size());
    ASSERT_TRUE(WaitFor([&] { return inboxB[0].Count() == 1; }));
    EXPECT_EQ(0, b->tunnels[0]->sendControl);

    TunnelStats s{};
    ASSERT_EQ(0, TunnelStatus(a, NetCode("snds"), 0, &s, sizeof(s)));
    // Two flushes made two datagrams with the payloads "first", "second" and "more", 5 + 6 + 4 =
    // 15 bytes. The sending side doesn't count its control as a sub-packet, while `bytes` covers
    // whole datagrams with their headers.
    EXPECT_EQ(2, s.datagrams);
    EXPECT_EQ(3, s.subPackets);
    EXPECT_EQ(15u, s.payloadBytes);
    EXPECT_EQ(uint32_t(relay.FromA()[0].size() + relay.FromA()[1].size()), s.bytes);
    ASSERT_EQ(0, TunnelStatus(b, NetCode("rcvs"), 0, &s, sizeof(s)));
    EXPECT_EQ(2, s.datagrams);
    EXPECT_EQ(4, s.subPackets) << "the control counts as a sub-packet";
    // There is no second tunnel, and in the next call eight bytes are too few for the statistics.
    // Both are refused.
    EXPECT_EQ(-1, TunnelStatus(b, NetCode("rcvs"), 1, &s, sizeof(s)));
    EXPECT_EQ(-1, TunnelStatus(b, NetCode("rcvs"), 0, &s, 8));
}

TEST_P(TunnelTest, NinthSubPacketGoesInASecondDatagram) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Even digits go to port 0, odd ones to port 1. A datagram puts enciphered payloads before
    // clear ones, so the order holds within a port but not across the two.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(1, SendA(i % 2 == 0 ? 0 : 1, Bytes{uint8_t('0' + i)}));
    // No flush was called, so this datagram is the queue's own doing. The control doesn't count
    // towards the eight.
    ASSERT_EQ(1, relay.Pump()) << "the ninth flushed the first eight";
    EXPECT_EQ(9u, Headers(relay.FromA()[0], mode, "shared key").size()) << "control and eight";
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    ASSERT_TRUE(WaitFor([&] { return inboxB[0].Count() + inboxB[1].Count() == 9; }));
    // Each port's sub-packets in the order queued.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Bytes{uint8_t('0' + 2 * i)}, inboxB[0].At(i));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes{uint8_t('1' + 2 * i)}, inboxB[1].At(i));
}

TEST_P(TunnelTest, LargestSubPacket) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // With the handshake done no control takes up room, so the sizes below are exact.
    ASSERT_NO_FATAL_FAILURE(Handshake());
    Bytes big(1259);
    // Since 7 is odd, the pattern repeats only after 256 bytes, so payload bytes that moved would
    // show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    EXPECT_EQ(-11, SendA(2, Bytes(1260, 1))) << "not tunnelled: the virtual socket has no handle";
    EXPECT_EQ(1259, SendA(2, big));
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    // 1259 bytes of payload, two of header and the two leading bytes.
    EXPECT_EQ(1263u, relay.FromA().back().size());
    ASSERT_TRUE(WaitFor([&] { return inboxB[2].Count() == 1; }));
    EXPECT_EQ(big, inboxB[2].At(0));

    // A queue near full is flushed before a sub-packet that would not fit.
    EXPECT_EQ(1000, SendA(1, Bytes(1000, 2)));
    EXPECT_EQ(246, SendA(1, Bytes(246, 3)));
    // Both payloads are still queued, so the datagram after the next send is caused by that send.
    EXPECT_EQ(0, relay.Pump(50));
    EXPECT_EQ(1, SendA(1, Bytes(1, 4)));
    ASSERT_EQ(1, relay.Pump());
    // The one-byte payload isn't in it: 2 + 2 * 2 + 1000 + 246 = 1252. It stays queued for the
    // next datagram.
    EXPECT_EQ(1252u, relay.FromA().back().size());
}

TEST_P(TunnelTest, MalformedDatagramsAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Handshake());
    relay.SetHold(true, true);
    const Bytes five = Text("12345");
    // Several cases pair the bad sub-packet with a good one for port 0, so delivery of just the
    // good part would fail the test as well.
    struct Case {
        const char* name;
        std::vector<std::pair<int, Bytes>> subs;
        int extra;
    } cases[] = {
        {"one byte more than the headers add up to", {{1, five}, {3, five}}, 1},
        {"one byte less", {{1, five}, {3, five}}, -1},
        {"port index 8", {{8, five}}, 0},
        {"port index 15", {{0, five}, {15, five}}, 0},
        {"nine data sub-packets", std::vector<std::pair<int, Bytes>>(9, {0, five}), 0},
        {"a second control", {{7, Control(kClientA, 1)}, {7, Control(kClientA, 1)}, {0, five}}, 0},
        {"control of the wrong length", {{7, five}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each datagram, because the good one of the round before moved it on.
        // Clear mode has no use for it.
        const uint16_t position = b->tunnels[0]->recvPosition;
        EXPECT_FALSE(DeliveredToB(Craft(mode, "shared key", position, c.subs, c.extra)));
        // The tunnel still takes a good one at the same position.
        EXPECT_TRUE(
            DeliveredToB(Craft(mode, "shared key", b->tunnels[0]->recvPosition, {{1, five}, {3, five}}), 2));
    }
    // Two leading bytes with no header after them, then a datagram too short even for those.
    EXPECT_FALSE(DeliveredToB(Bytes{0, 0}));
    EXPECT_FALSE(DeliveredToB(Bytes{0}));
}

TEST_P(TunnelTest, SecondAddTakesNoSlot) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TunnelInfo again{};
    // The client id is what finds the existing tunnel; ports and address stay zero and aren't
    // needed for it.
    again.remoteClientId = kClientB;
    // Seven more keys on top of the one from Connect make a reference count of 8. The ninth is
    // refused and must leave that count alone.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(int32_t(idAB), TunnelAlloc(a, &again, ("key " + std::to_string(i)).c_str()));
    EXPECT_EQ(1, a->count);
    EXPECT_EQ(8, a->tunnels[0]->refCount);
    EXPECT_EQ(-1, TunnelAlloc(a, &again, "ninth key")) << "all key slots taken";
    EXPECT_EQ(8, a->tunnels[0]->refCount);
    // Fill the module: 4 tunnels at most.
    for (uint32_t c = 1; c <= 3; ++c) {
        again.remoteClientId = c;
        EXPECT_EQ(int32_t(kTunnelFirstId + c), TunnelAlloc(a, &again, "k"));
    }
    again.remoteClientId = 99;
    EXPECT_EQ(-1, TunnelAlloc(a, &again, "k"));
    // Removing one moves the later ones down.
    EXPECT_EQ(0, TunnelFree(a, kTunnelFirstId + 1, "k"));
    EXPECT_EQ(3, a->count);
    // Tunnels keep their ids when they move, so after a removal an id no longer tells the index:
    // the third tunnel is now at index 1.
    EXPECT_EQ(kTunnelFirstId + 2, a->tunnels[1]->id);
    EXPECT_EQ(-1, TunnelFree(a, kTunnelFirstId + 1, "k"));
}

TEST_P(TunnelTest, KeyInUseRemovedReKeysTheSendState) {
    ASSERT_NO_FATAL_FAILURE(Connect("old key", "new key"));
    TunnelInfo again{};
    again.remoteClientId = kClientB;
    // The second key joins the same tunnel, but sending goes on with the first until that one is
    // removed.
    ASSERT_EQ(int32_t(idAB), TunnelAlloc(a, &again, "new key"));
    ASSERT_EQ(3, SendA(1, Text("one")));
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    if (mode == 0) {
        EXPECT_FALSE(WaitFor([&] { return inboxB[1].Count() > 0; }, 300)) << "B holds only the new key";
    } else {
        ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() > 0; })) << "clear datagrams need no key";
    }
    // Removing the key that sending uses must switch it to the remaining one; otherwise "two"
    // would be as unreadable to B as "one".
    ASSERT_EQ(0, TunnelFree(a, idAB, "old key"));
    EXPECT_EQ(1, a->tunnels[0]->refCount);
    ASSERT_EQ(3, SendA(1, Text("two")));
    FlushA();
    ASSERT_EQ(1, relay.Pump());
    // In clear mode "one" has already arrived, so a count alone would prove nothing; the last
    // payload has to be "two".
    ASSERT_TRUE(
        WaitFor([&] { return inboxB[1].Count() > 0 && inboxB[1].At(inboxB[1].Count() - 1) == Text("two"); }));
}

// Comm links on virtual ports, their datagrams inside the tunnel: the way
// peers of a game reach each other.
TEST_P(TunnelTest, CommLinksRideTheTunnel) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    relay.Run();
    // The test's own sockets leave port index 3 to the links.
    SocketClose(socketsA[3]);
    SocketClose(socketsB[3]);
    // Closed here already, so TearDown must not see the old pointers.
    socketsA[3] = socketsB[3] = nullptr;
    CommUDP* linkA = CommUDPCreate(1256, 32, 32);
    CommUDP* linkB = CommUDPCreate(1256, 32, 32);
    // The host part is the tunnel id written as an address, and the ports are the link's own side,
    // 6003 for A, as in SendA.
    const std::string toB = std::string(SocketAddressText(idAB)) + ":6003:6003#race";
    const std::string toA = std::string(SocketAddressText(idBA)) + ":7003:7003#race";
    ASSERT_EQ(0, CommUDPConnect(linkA, toB.c_str()));
    ASSERT_EQ(0, CommUDPConnect(linkB, toA.c_str()));
    // Nothing here calls a flush, so both modules are updated on each poll before the condition is
    // tried.
    auto pump = [&](const std::function<bool()>& done) {
        return WaitFor([&] {
            TunnelUpdate(a);
            TunnelUpdate(b);
            return done();
        });
    };
    ASSERT_TRUE(pump([&] { return CommUDPStatus(linkA) == 3 && CommUDPStatus(linkB) == 3; }));
    for (int i = 0; i < 50; ++i) {
        const std::string text = "packet " + std::to_string(i);
        // A send that isn't accepted is tried again on the next poll. The wait ends with the first
        // accepted one, so each text is sent once.
        ASSERT_TRUE(pump([&] { return CommUDPSend(linkA, text.data(), int32_t(text.size()), 0) > 0; }));
    }
    std::vector<std::string> got;
    ASSERT_TRUE(pump([&] {
        char buffer[64];
        const int32_t n = CommUDPRecv(linkB, buffer, sizeof(buffer), nullptr);
        if (n > 0) got.emplace_back(buffer, size_t(n));
        return got.size() == 50;
    }));
    EXPECT_EQ("packet 0", got.front());
    EXPECT_EQ("packet 49", got.back());
    EXPECT_GT(a->tunnels[0]->sendStats.subPackets, 10) << "the link's datagrams went as sub-packets";
    EXPECT_GT(b->tunnels[0]->recvStats.subPackets, 10);
    // The links go before TearDown, which removes the send hook and the tunnels under them.
    CommUDPDestroy(linkA);
    CommUDPDestroy(linkB);
}

// Clear mode has no positions, so this suite runs with mode 0 alone. The tests of TunnelTest
// belong to that suite and aren't repeated here.
class TunnelPositions : public TunnelTest {};
INSTANTIATE_TEST_SUITE_P(Enciphered, TunnelPositions, ::testing::Values(0u));

TEST_P(TunnelPositions, StaleAndWrappedDatagrams) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Handshake());
    // Datagrams of one enciphered 398-byte sub-packet: 400 bytes, 100 units.
    auto sendOne = [&](uint8_t tag) {
        // The two header bytes are enciphered with the payload, 2 + 398 = 400, and at four bytes
        // per unit that moves the position by 100.
        Bytes p(398, tag);
        EXPECT_EQ(398, SendA(1, p));
        FlushA();
        EXPECT_EQ(1, relay.Pump());
    };
    sendOne(1);
    ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() == 1; }));
    const Bytes last = relay.FromA().back();
    const uint16_t position = uint16_t((last[0] << 8) | last[1]);
    // B's position is the one it expects next: where the last datagram began plus its 100 units.
    EXPECT_EQ(uint16_t(position + 100), b->tunnels[0]->recvPosition);
    EXPECT_FALSE(DeliveredToB(last)) << "100 units behind: stale";
    sendOne(2);
    ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() == 2; })) << "the next one is taken";

    // 199 more: the datagram of tag 2 is now 20,000 units behind.
    const Bytes old = relay.FromA().back();
    const uint16_t oldPosition = uint16_t((old[0] << 8) | old[1]);
    // Each is taken before the next goes: a burst of 199 datagrams can
    // overrun the loopback socket's receive buffer on a loaded machine.
    for (int i = 0; i < 199; ++i) {
        // Tags run from 3 to 102, so neither the replayed tag 2 nor the closing 0xEE can be
        // mistaken for one of these.
        sendOne(uint8_t(3 + i % 100));
        ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() == size_t(3 + i); }));
    }
    // The tag 2 datagram itself plus 199 more, at 100 units each. The cast lets the sum wrap at
    // 65,536 as the position does.
    ASSERT_EQ(uint16_t(oldPosition + 20000), b->tunnels[0]->recvPosition);
    // In 16 bits, 20,000 behind is the same as 45,536 ahead, so distance alone can't tell an old
    // datagram from a wrapped one.
    EXPECT_TRUE(DeliveredToB(old)) << "20,000 behind is read as wrapped around, and taken after the keys";
    EXPECT_EQ(Bytes(398, 2), inboxB[1].At(201));
    // A knows nothing of the replay and sends on from its own position, so B has to find its way
    // back to it.
    sendOne(0xEE);
    ASSERT_TRUE(WaitFor([&] { return inboxB[1].Count() == 203; }));
    EXPECT_EQ(Bytes(398, 0xEE), inboxB[1].At(202));
}

} // namespace
