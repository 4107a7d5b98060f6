// Pings through a socket double (a datagram socket whose sends the test
// catches with the send hook and into which it pushes scripted answers),
// and live to 127.0.0.1 where the system allows ICMP sockets.
#include "net/socket/ProtoPing.h"

#include "net/socket/Socket.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;
using Bytes = std::vector<uint8_t>;

template <typename F> bool WaitFor(F cond, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    // One more try after the deadline catches a condition that came true during the last sleep.
    return cond();
}

// Datagrams caught by CatchSend, oldest first. Being global it outlives a test, so SetUp clears
// it.
std::vector<Bytes> gSent;

// A positive answer from the hook becomes the result of the send, so returning length reports a
// complete send to ProtoPing.
int32_t CatchSend(Socket*, int32_t, const void* data, int32_t length, const void*, void*) {
    const auto* p = static_cast<const uint8_t*>(data);
    gSent.emplace_back(p, p + length);
    return length;
}

// Stands in for the raw socket and needs no special rights. Port 0 lets the system choose a free
// port.
Socket* OpenDouble() {
    Socket* s = SocketOpen(2, 2, 0);
    net::SockAddr4 a{};
    a.family = 2;
    a.address = SocketHtonl(0x7F000001);
    SocketBind(s, &a, sizeof(a));
    return s;
}

// One's complement sum of big-endian 16-bit words. Over a message that contains its own correct
// checksum it gives 0xFFFF. An odd last byte would be left out, but the requests checked here have
// even lengths.
uint16_t Sum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    // Adds the carries back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

// An IP datagram as the raw socket gives it: header and ICMP message.
Bytes Ip(uint32_t source, const Bytes& icmp) {
    Bytes d(20, 0);
    // Version 4 and a header of five 32-bit words, 20 bytes; byte 9 below names ICMP as the
    // protocol. The length and checksum fields stay zero, and answers are accepted without them.
    d[0] = 0x45;
    d[9] = 1;
    d[12] = uint8_t(source >> 24);
    d[13] = uint8_t(source >> 16);
    d[14] = uint8_t(source >> 8);
    d[15] = uint8_t(source);
    d.insert(d.end(), icmp.begin(), icmp.end());
    return d;
}

// Identifier and sequence are big-endian at offsets 4 to 7; the checksum at 2 and 3 stays zero.
Bytes Icmp(uint8_t type, uint16_t id, uint16_t sequence, const Bytes& rest = {}) {
    Bytes m = {type, 0, 0, 0, uint8_t(id >> 8), uint8_t(id), uint8_t(sequence >> 8), uint8_t(sequence)};
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

Bytes EchoReply(uint32_t source, uint16_t sequence, const std::string& payload, uint16_t id = kPingId) {
    return Ip(source, Icmp(0, id, sequence, Bytes(payload.begin(), payload.end())));
}

// An ICMP error quoting our request: IP header and 8 bytes of it.
Bytes Error(uint32_t router, uint8_t type, uint16_t sequence) {
    // The whole error is 20 + 8 + 28 = 56 bytes, with the quoted sequence in the last two, at
    // offsets 54 and 55.
    Bytes quoted = Ip(0x7F000001, Icmp(8, kPingId, sequence));
    Bytes m = {type, 0, 0, 0, 0, 0, 0, 0};
    m.insert(m.end(), quoted.begin(), quoted.end());
    return Ip(router, m);
}

class PingDouble : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        gSent.clear();
        // Must come before ProtoPingCreate, which opens its socket through the installed opener.
        previousOpener = ProtoPingSetSocketOpener(OpenDouble);
        // A table of two pings, small enough for a test to fill.
        ping = ProtoPingCreate(2);
        ASSERT_NE(nullptr, ping);
        // With a null socket the hook is set for the whole module, so TearDown has to take it out
        // again.
        SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&CatchSend), nullptr);
    }
    void TearDown() override {
        SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr);
        ProtoPingDestroy(ping);
        ProtoPingSetSocketOpener(previousOpener);
        SocketModuleStop(0);
    }
    // Hands the datagram to the ping's socket on the calling thread, so a test can ask for the
    // response right after. The sender address stays empty: the responder is read from the IP
    // header inside the datagram.
    void Push(const Bytes& d) {
        net::SockAddr4 from{};
        from.family = 2;
        ASSERT_EQ(0, SocketControl(ping->socket, NetCode("push"), int32_t(d.size()),
                                   const_cast<uint8_t*>(d.data()), &from));
    }
    PingSocketOpener previousOpener = nullptr;
    ProtoPing* ping = nullptr;
};

TEST_F(PingDouble, RequestBytes) {
    struct Case {
        // A ttl outside 1 to 255 goes out as 64; the two limits themselves pass unchanged.
        int32_t ttl, sentTtl;
        int32_t length; // as given
        // 20 IP bytes, 8 ICMP bytes and the payload rounded up to a multiple of 4: a length of 5
        // gives 28 + 8 = 36, 4 gives 32, and 300 is cut to 256 and gives 284.
        size_t total;   // datagram bytes
    } cases[] = {
        {0, 64, -1, 36}, // "hello" and its zero: 6 bytes, padded to 8
        {300, 64, 5, 36}, {-5, 64, 0, 28},
        {1, 1, 4, 32},    {255, 255, 300, 284}, // payloads are cut to 256 bytes
    };
    const std::string text = "hello" + std::string(400, 'p');
    // Sequences start at 1 in a new ProtoPing and go up by one with each request.
    uint16_t expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ttl);
        gSent.clear();
        const int32_t sequence = ProtoPingSendAddress(ping, 0x0A000001, c.length < 0 ? "hello" : text.c_str(),
                                                      c.length, 1000, c.ttl);
        ASSERT_EQ(expected++, sequence);
        ASSERT_EQ(1u, gSent.size());
        const Bytes& d = gSent[0];
        ASSERT_EQ(c.total, d.size());
        EXPECT_EQ(0x45, d[0]);
        EXPECT_EQ(c.total, size_t(d[2] << 8 | d[3]));
        EXPECT_EQ(c.sentTtl, d[8]);
        EXPECT_EQ(1, d[9]);
        EXPECT_EQ(Bytes({10, 0, 0, 1}), Bytes(d.begin() + 16, d.begin() + 20));
        EXPECT_EQ(8, d[20]);
        EXPECT_EQ(0, d[21]);
        EXPECT_EQ(0xFFFF, Sum(d.data() + 20, d.size() - 20)) << "the ICMP checksum";
        EXPECT_EQ(kPingId, d[24] << 8 | d[25]);
        EXPECT_EQ(sequence, d[26] << 8 | d[27]);
        if (c.length < 0) {
            EXPECT_EQ(0, std::memcmp(d.data() + 28, "hello", 6));
        }
        // Table of two: take the answer out again.
        Push(EchoReply(0x0A000001, uint16_t(sequence), ""));
        int32_t n = 0;
        EXPECT_GE(ProtoPingResponse(ping, nullptr, &n, nullptr), 1);
    }
}

TEST_F(PingDouble, AnswersCompleteTheirPings) {
    const int32_t first = ProtoPingSendText(ping, "$0a000002", "abc", 3, 2000, 8);
    const int32_t second = ProtoPingSendAddress(ping, 0x0A000003, "xyz", 3, 2000, 0);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(-1, ProtoPingSend(ping, 0x0A000004, "full", 4, 2000, 0)) << "the table holds two";
    int32_t n = 64;
    EXPECT_EQ(0, ProtoPingResponse(ping, nullptr, &n, nullptr)) << "none ready";

    // Answers too short for their fields, of another identifier or for a
    // ping never sent change nothing.
    const Bytes reply = EchoReply(0x0A000002, uint16_t(first), "abc");
    // 27 of 31 bytes: the low byte of the sequence, at offset 27, is missing.
    Push(Bytes(reply.begin(), reply.begin() + 27));
    const Bytes error = Error(0xC0A80001, 11, uint16_t(second));
    // 55 of 56 bytes: the low byte of the quoted sequence is missing.
    Push(Bytes(error.begin(), error.begin() + 55));
    Push(EchoReply(0x0A000002, uint16_t(first), "abc", 1234));
    Push(EchoReply(0x0A000002, 999, "abc"));
    EXPECT_EQ(0, ProtoPingResponse(ping, nullptr, &n, nullptr));

    // A router's time-exceeded answer completes the ping with its type.
    Push(error);
    char payload[64];
    n = sizeof(payload);
    PingInfo info{};
    EXPECT_GE(ProtoPingResponse(ping, payload, &n, &info), 1);
    EXPECT_EQ(11, info.icmpType);
    EXPECT_EQ(uint16_t(second), info.sequence);
    EXPECT_EQ(0xC0A80001u, info.address) << "the responder";
    EXPECT_STREQ("$c0a80001", info.addressText);
    EXPECT_EQ(1, info.numeric);
    EXPECT_EQ(0, n);

    Push(reply);
    Push(reply); // a second answer to the same ping
    n = sizeof(payload);
    const int32_t time = ProtoPingResponse(ping, payload, &n, &info);
    // A finished ping answers at least 1, because 0 already means that none is ready and -1 that
    // one timed out.
    EXPECT_GE(time, 1);
    EXPECT_EQ(time, info.result);
    EXPECT_EQ(0, info.icmpType);
    EXPECT_EQ(0, info.numeric);
    ASSERT_EQ(3, n);
    EXPECT_EQ(0, std::memcmp(payload, "abc", 3));
    // The first reply removed the ping from the table, so the second found nothing to complete.
    EXPECT_EQ(0, ProtoPingResponse(ping, nullptr, &n, nullptr));

    // An unanswered ping times out.
    const int32_t late = ProtoPingSend(ping, 0x0A000005, "", 0, 20, 0);
    ASSERT_GT(late, 0);
    int32_t result = 0;
    ASSERT_TRUE(WaitFor([&] {
        result = ProtoPingResponse(ping, nullptr, &n, &info);
        return result != 0;
    }));
    EXPECT_EQ(-1, result);
    // The sequence tells the caller which of its pings was given up.
    EXPECT_EQ(uint16_t(late), info.sequence);
}

// A live echo to 127.0.0.1, through a raw socket and through the ping
// stand-in, each where the system allows it.
class PingLive : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SocketModuleStart(0); }
    void TearDown() override { SocketModuleStop(0); }
};

TEST_P(PingLive, EchoToLoopback) {
    const bool standIn = GetParam();
    net::SetRawSocketsRefused(standIn);
    ProtoPing* ping = ProtoPingCreate(0);
    // The refusal has to cover just the creation, where the socket is opened. Lifting it here
    // keeps it from reaching other tests when this one skips or fails.
    net::SetRawSocketsRefused(false);
    if (ping == nullptr)
        GTEST_SKIP() << (standIn ? "ICMP datagram sockets" : "raw ICMP sockets")
                     << " are refused here (creation failed cleanly)";
    const int32_t sequence = ProtoPingSendAddress(ping, 0x7F000001, "live", -1, 3000, 0);
    ASSERT_GT(sequence, 0);
    char payload[16];
    int32_t n = 0;
    PingInfo info{};
    int32_t result = 0;
    EXPECT_TRUE(WaitFor([&] {
        // n is the room on the way in and the payload length on the way out, so it is set again
        // before each poll.
        n = sizeof(payload);
        result = ProtoPingResponse(ping, payload, &n, &info);
        return result != 0;
    }));
    EXPECT_GE(result, 1);
    EXPECT_EQ(0x7F000001u, info.address);
    EXPECT_EQ(0, info.icmpType);
    // The length -1 sent the text with its zero, so the echo comes back already terminated.
    EXPECT_STREQ("live", payload);
    ProtoPingDestroy(ping);
}

INSTANTIATE_TEST_SUITE_P(Sockets, PingLive, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PingSocketStandIn" : "RawSocket"; });

} // namespace
