#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace {

using namespace platform::net;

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
    EXPECT_EQ(0, poller.Wait(nullptr, 0, ready, -1));

    Handle rx = Open(kFamilyInet, kKindDatagram, 0);
    Handle tx = Open(kFamilyInet, kKindDatagram, 0);
    ASSERT_NE(kInvalidHandle, rx);
    SockAddr4 a{};
    a.family = kFamilyInet;
    a.address = htonl(0x7F000001u);
    ASSERT_EQ(0, Bind(rx, &a, sizeof(a)));
    int len = sizeof(a);
    ASSERT_EQ(0, SocketName(rx, &a, &len));
    // Nothing to read yet: a non-blocking receive says "would block".
    char buf[8];
    EXPECT_EQ(-1, Receive(rx, buf, sizeof(buf)));
    EXPECT_EQ(kErrWouldBlock, LastError());

    ASSERT_EQ(3, SendTo(tx, "abc", 3, &a, sizeof(a)));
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

    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    SetInjectedAdapterAddress(mac);
    uint8_t out[6];
    EXPECT_TRUE(AdapterHardwareAddress(out));
    EXPECT_EQ(0, std::memcmp(out, mac, 6));
    SetInjectedAdapterAddress(nullptr);
}

} // namespace
