#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using namespace platform::net;

// The three "in progress" errors fold into 10035, so a connect under way reads the same as a
// receive with nothing queued. EBADF stands for the errors without a Winsock number of their own
// here.
TEST(PlatformNet, ErrnoToWinsockNumbers) {
    struct {
        int error;
        int expected;
    } cases[] = {{EAGAIN, kErrWouldBlock},
                 {EINPROGRESS, kErrWouldBlock},
                 {EALREADY, kErrWouldBlock},
                 {ECONNRESET, kErrReset},
                 {ENETUNREACH, kErrNetUnreachable},
                 {EHOSTUNREACH, kErrHostUnreachable},
                 {ENOTCONN, kErrNotConnected},
                 {ECONNREFUSED, kErrRefused},
                 {EINVAL, kErrInvalid},
                 {EBADF, kErrOther}};
    for (auto c : cases)
        EXPECT_EQ(c.expected, MapErrno(c.error)) << c.error;
}

TEST(PlatformNet, PollerWakesAndReportsReadiness) {
    Poller poller;
    ASSERT_TRUE(poller.IsValid());
    // A pending wake makes the next wait return at once, with nothing ready.
    poller.Wake();
    bool ready[1] = {true};
    // The timeout is for ever, so a lost wake would show as a hang here, not as a failed
    // comparison.
    EXPECT_EQ(0, poller.Wait(nullptr, 0, ready, -1));

    Handle rx = Open(kFamilyInet, kKindDatagram, 0);
    Handle tx = Open(kFamilyInet, kKindDatagram, 0);
    ASSERT_NE(kInvalidHandle, rx);
    SockAddr4 a{};
    a.family = kFamilyInet;
    a.address = htonl(0x7F000001u);
    // The port is still zero, so the system picks one. SocketName then overwrites the record with
    // the bound address, which makes it the destination for the send below.
    ASSERT_EQ(0, Bind(rx, &a, sizeof(a)));
    int len = sizeof(a);
    ASSERT_EQ(0, SocketName(rx, &a, &len));
    // Nothing to read yet: a non-blocking receive says "would block".
    char buf[8];
    EXPECT_EQ(-1, Receive(rx, buf, sizeof(buf)));
    EXPECT_EQ(kErrWouldBlock, LastError());

    ASSERT_EQ(3, SendTo(tx, "abc", 3, &a, sizeof(a)));
    // The earlier Wait consumed the wake, so only the datagram can end this one before its
    // time-out.
    EXPECT_EQ(1, poller.Wait(&rx, 1, ready, 5000));
    EXPECT_TRUE(ready[0]);
    SockAddr4 from{};
    int fromLen = sizeof(from);
    EXPECT_EQ(3, ReceiveFrom(rx, buf, sizeof(buf), &from, &fromLen));
    EXPECT_EQ(kFamilyInet, from.family);
    EXPECT_EQ(htonl(0x7F000001u), from.address);
    Close(rx);
    Close(tx);
}

TEST(PlatformNet, TableResolverAndInjectedAdapter) {
    TableResolver table;
    EXPECT_TRUE(table.Add("a.test", 0x0A000001u));
    Resolver* previous = SetResolver(&table);
    uint32_t address = 0;
    EXPECT_TRUE(CurrentResolver().Lookup("a.test", &address));
    EXPECT_EQ(0x0A000001u, address);
    EXPECT_FALSE(CurrentResolver().Lookup("b.test", &address));
    SetResolver(previous);

    // Headless: only the table answers, and the adapter is the given one.
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    TableResolver& headless = UseHeadlessNetwork(mac);
    // A name the system resolver would normally know: a miss shows that the table alone was asked.
    EXPECT_FALSE(CurrentResolver().Lookup("localhost", &address));
    headless.Add("peer.test", 0x7F000002u);
    EXPECT_TRUE(CurrentResolver().Lookup("peer.test", &address));
    EXPECT_EQ(0x7F000002u, address);
    uint8_t out[6];
    EXPECT_TRUE(AdapterHardwareAddress(out));
    EXPECT_EQ(0, std::memcmp(out, mac, 6));
    SetInjectedAdapterAddress(nullptr);
    SetResolver(nullptr);
}

TEST(PlatformNet, PingMessagesLookAsTheRawSocketGivesThem) {
    // An echo reply whose identifier the system replaced, and an error.
    const uint8_t reply[12] = {0, 0, 0xAB, 0xCD, 0x12, 0x34, 0x00, 0x07, 'p', 'i', 'n', 'g'};
    uint8_t out[64];
    // 20 bytes of IPv4 header and 12 of ICMP make 32, which must also stand in the header's
    // big-endian length at bytes 2 and 3. 0x45 is version 4 with a header of five 32-bit words,
    // and byte 9 is protocol 1, ICMP.
    ASSERT_EQ(32, WrapPingMessage(reply, sizeof(reply), htonl(0x0A000002u), out, sizeof(out)));
    EXPECT_EQ(0x45, out[0]);
    EXPECT_EQ(0, out[2]);
    EXPECT_EQ(32, out[3]);
    EXPECT_EQ(1, out[9]);
    EXPECT_EQ(0, std::memcmp(out + 12, "\x0a\x00\x00\x02", 4)) << "the responder as the IP source";
    // The ICMP identifier sits 4 bytes into the message, so at 20 + 4 = 24. 26451 is 0x6753, high
    // byte first, and replaces the 0xABCD... pair's place in the reply.
    EXPECT_EQ(0x67, out[24]);
    EXPECT_EQ(0x53, out[25]) << "identifier 26451 restored";
    EXPECT_EQ(0x07, out[27]) << "the sequence is kept";
    EXPECT_EQ(0, std::memcmp(out + 28, "ping", 4));
    // Type 11 is time exceeded, not an echo reply, so bytes 4 and 5 must come through untouched.
    uint8_t other[8] = {11, 0, 0, 0, 0x12, 0x34, 0, 7};
    ASSERT_EQ(28, WrapPingMessage(other, sizeof(other), 0, out, sizeof(out)));
    EXPECT_EQ(0x12, out[24]) << "only an echo reply's identifier is restored";
    // The message needs 32 bytes; with 31 nothing is delivered in part.
    EXPECT_EQ(0, WrapPingMessage(reply, sizeof(reply), 0, out, 31)) << "does not fit";
}

TEST(PlatformNet, RefusedRawSocketFallsBackToAPingSocket) {
    SetRawSocketsRefused(true);
    const Handle h = Open(kFamilyInet, kKindRaw, 1);
    // Lifted straight after Open, so that the skip below cannot leave the refusal on for later
    // tests.
    SetRawSocketsRefused(false);
    if (h == kInvalidHandle) {
        // Neither raw nor ping sockets: the caller sees a clean refusal.
        EXPECT_NE(0, LastError());
        GTEST_SKIP() << "this system allows no ICMP datagram sockets (ping_group_range)";
    }
    EXPECT_TRUE(IsPingSocket(h));
    SockAddr4 a{};
    a.family = kFamilyInet;
    a.port = htons(1);
    EXPECT_EQ(0, Bind(h, &a, sizeof(a))) << "the port is left to the system";
    Close(h);
    // The system may give the same handle number to a later socket, so the ping mark must go with
    // the close.
    EXPECT_FALSE(IsPingSocket(h));
}

// Datagrams through a seeded schedule arrive as it says, the same way for
// the same seed.
TEST(PlatformNet, LossyDatagramsFollowTheirSchedule) {
    // Sends 0 to 199 through the schedule and appends the values to order as they arrive, so the
    // payload shows what was lost, repeated or moved.
    auto run = [](uint32_t seed, std::vector<int>* order) {
        Handle rx = Open(kFamilyInet, kKindDatagram, 0);
        Handle tx = Open(kFamilyInet, kKindDatagram, 0);
        SockAddr4 a{};
        a.family = kFamilyInet;
        a.address = htonl(0x7F000001u);
        Bind(rx, &a, sizeof(a));
        int len = sizeof(a);
        SocketName(rx, &a, &len);
        DatagramSchedule schedule;
        schedule.seed = seed;
        schedule.lossPercent = 20;
        schedule.duplicatePercent = 10;
        schedule.reorderPercent = 10;
        LossyDatagrams::Counts totals{};
        {
            // The inner scope ends before the marker is sent: the destructor removes the decorator
            // and releases what is still held, so the marker goes out last.
            ScopedDatagramDecorator lossy(schedule);
            for (int i = 0; i < 200; ++i)
                EXPECT_EQ(4, SendTo(tx, &i, 4, &a, sizeof(a)));
            totals = lossy.Get().Totals();
        }
        // After the decorator is gone sends are plain again.
        const int marker = -1;
        SendTo(tx, &marker, 4, &a, sizeof(a));
        for (;;) {
            Handle handles[1] = {rx};
            // The marker normally ends the loop; the time-out covers the case where it never
            // arrives.
            if (PollReadable(handles, 1, 1000) <= 0) break;
            int v = 0;
            if (Receive(rx, &v, 4) != 4) break;
            if (v == marker) break;
            order->push_back(v);
        }
        Close(rx);
        Close(tx);
        return totals;
    };
    std::vector<int> first, second;
    const LossyDatagrams::Counts t = run(7, &first);
    EXPECT_EQ(200, t.datagrams);
    // At 20 percent of 200 about 40 losses are expected, so the bound leaves room for how the
    // seed's draws fall.
    EXPECT_GT(t.lost, 20);
    EXPECT_GT(t.duplicated, 5);
    EXPECT_GT(t.reordered, 5);
    // A lost datagram takes one arrival away and a duplicated one adds one: 40 lost and 15
    // duplicated would leave 175.
    EXPECT_EQ(size_t(200 - t.lost + t.duplicated), first.size());
    EXPECT_FALSE(std::is_sorted(first.begin(), first.end())) << "some arrive out of order";
    const LossyDatagrams::Counts again = run(7, &second);
    EXPECT_EQ(first, second) << "the same seed, the same schedule";
    EXPECT_EQ(t.lost, again.lost);
}

TEST(PlatformNet, DelayedDatagramsWaitForTheirTime) {
    Handle rx = Open(kFamilyInet, kKindDatagram, 0);
    Handle tx = Open(kFamilyInet, kKindDatagram, 0);
    SockAddr4 a{};
    a.family = kFamilyInet;
    a.address = htonl(0x7F000001u);
    Bind(rx, &a, sizeof(a));
    int len = sizeof(a);
    SocketName(rx, &a, &len);
    DatagramSchedule schedule;
    schedule.delayPercent = 100;
    // A minute is far beyond the waits below, so the datagram can only arrive through ReleaseAll.
    schedule.delayMs = 60000;
    ScopedDatagramDecorator lossy(schedule);
    const int v = 5;
    SendTo(tx, &v, 4, &a, sizeof(a));
    Handle handles[1] = {rx};
    EXPECT_EQ(0, PollReadable(handles, 1, 50)) << "held for its delay";
    lossy.Get().ReleaseAll();
    EXPECT_EQ(1, PollReadable(handles, 1, 1000));
    // A closed sender's held datagrams are dropped.
    SendTo(tx, &v, 4, &a, sizeof(a));
    // Closing comes before the release, because a held datagram names its sender by handle and
    // that number may be reused.
    Close(tx);
    lossy.Get().ReleaseAll();
    int got = 0;
    // Takes the first datagram off the queue, so that the last poll could only see the dropped
    // one.
    EXPECT_EQ(4, Receive(rx, &got, 4));
    EXPECT_EQ(0, PollReadable(handles, 1, 50));
    Close(rx);
}

} // namespace
