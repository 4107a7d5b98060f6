/*
 * Checks the socket module from its text helpers and lock up to the network layer, with loopback
 * sockets, virtual ports and a clock moved by hand. Data, connects and lookups complete on other
 * threads, so the tests poll with WaitFor instead of expecting a result at once. SocketControl and
 * SocketInfo are steered by four-letter codes, and a null socket addresses the module itself.
 * Allocator, clock and resolver are shared by the whole process, so a test that replaces one puts
 * it back.
 */
#include "net/socket/Socket.h"

#include "platform/net/Net.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

namespace net = platform::net;
namespace sys = platform::sys;

// Polls cond every millisecond of real time, at most 5,000 times.
template <typename F> bool WaitFor(F cond) {
    // Counts rounds of real sleep, so it also ends while a ManualClock is installed.
    for (int i = 0; i < 5000; ++i) {
        if (cond()) return true;
        sys::RealClock::Instance().Sleep(1);
    }
    return cond();
}

// An IPv4 address in network byte order. Port 0 asks the system for a free port when bound.
net::SockAddr4 Loopback(uint16_t port) {
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(port);
    a.address = SocketHtonl(0x7F000001u);
    return a;
}

uint16_t BoundPort(Socket* s) {
    net::SockAddr4 a{};
    EXPECT_EQ(0, SocketInfo(s, NetCode("bind"), 0, &a, sizeof(a)));
    // The swap works both ways: here it turns the port from network order back into host order.
    return SocketHtons(a.port);
}

// Counts the library's allocations so a test can see each record freed once.
std::atomic<int> gAllocs{0};
// Atomic because a lookup thread can free a record while the test reads the count.
std::atomic<int> gFrees{0};
void* CountingAlloc(uint32_t size, int32_t) {
    ++gAllocs;
    return std::malloc(size);
}
void CountingFree(void* block, int32_t) {
    // free(nullptr) releases nothing, so counting it would upset the balance.
    if (block != nullptr) ++gFrees;
    std::free(block);
}

class SocketModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the module starts, so that the module's first record is already counted
        // and is later freed by the matching function.
        SetNetAllocator(CountingAlloc, CountingFree);
        SocketModuleStart(0);
    }
    void TearDown() override {
        SocketModuleStop(0);
        // Compared after the stop, when the module has given back its own records. The counters
        // run on from test to test, so a leak in one test also fails those after it.
        EXPECT_EQ(gAllocs.load(), gFrees.load()) << "every record is freed once";
        SetNetAllocator(nullptr, nullptr);
    }
};

TEST(NetText, HashAndWildcard) {
    // The value fits a hash shifted left by 5 and then xored with the next character: 0x61, then
    // 0xC20 ^ 0x62 = 0xC42, then 0x18840 ^ 0x63 = 0x18823.
    EXPECT_EQ(0x00018823, HashTextXor("abc"));
    EXPECT_EQ(0, HashTextXor(""));
    // Bytes above 127 enter as negative numbers.
    EXPECT_EQ(-128, HashTextXor("\x80"));

    // A star at the front stands for whatever comes before the rest, so "*.0.1" takes 10.0.0.1.
    // Without a star a mere matching tail is not enough, whichever of the two texts is the shorter
    // one.
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.2", false},
        {"10.0.0.1", "*.0.1", true},
        {"10.0.0.1", "*", true},
        {"10.0.0.1", "*.1.1", false},
        {"0.1", "10.0.0.1", false},
        {"10.0.0.1", "0.0.1", false},
        {"", "*", true},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, SocketWildcardMatch(c.text, c.pattern)) << c.text << " " << c.pattern;
}

TEST(NetText, AddressTexts) {
    // Laid out as a socket address: family in the first two bytes, port 80 big-endian in the next
    // two, then the four address bytes.
    uint8_t addr[16] = {2, 0, 0, 80};
    EXPECT_EQ(0, SocketAddressFromText(addr, "10.0.300.1"));
    EXPECT_EQ(10, addr[4]);
    // A part over 255 is not refused but keeps its low 8 bits: 300 becomes 44. SocketLookupHost is
    // stricter and refuses 10.0.0.256.
    EXPECT_EQ(300 & 255, addr[6]);
    EXPECT_EQ(80, addr[3]) << "the port stays";
    EXPECT_EQ(-1, SocketAddressFromText(addr, "10.0.0"));
    // A text with too few parts fails and clears the address, so the 10 from the call before is
    // gone.
    EXPECT_EQ(0, addr[4]);

    char text[16];
    net::SockAddr4 a = Loopback(80);
    EXPECT_STREQ("127.0.0.1", SocketAddressToText(&a, text, sizeof(text)));
    // The room must suffice for the longest address, 15 characters and a zero, even though this
    // one would fit in 10 bytes. The refusal leaves an empty text.
    EXPECT_EQ(nullptr, SocketAddressToText(&a, text, 15));
    EXPECT_STREQ("", text);
    EXPECT_STREQ("10.0.0.1", SocketAddressText(0x0A000001u));

    uint32_t address = 0;
    int32_t port = 0, extra = 0;
    // The answer is a set of bits: 1 for the address, 2 for the port and 4 for the extra number,
    // so 7 means that all three were read. Leading spaces are skipped.
    EXPECT_EQ(7, ParseAddressPortText(&address, &port, &extra, "  10.0.0.1:3658:9"));
    EXPECT_EQ(0x0A000001u, address);
    EXPECT_EQ(3658, port);
    EXPECT_EQ(9, extra);
    // Without a place for the extra number its bit stays clear, although the text has one.
    EXPECT_EQ(3, ParseAddressPortText(&address, &port, nullptr, "1.2.3.4:80:9"));
    // A host name is not a numeric address, so just the port bit is set.
    EXPECT_EQ(2, ParseAddressPortText(&address, &port, nullptr, "host:81"));
    EXPECT_EQ(81, port);

    char small[6];
    EXPECT_EQ(5, BoundedFormat(small, sizeof(small), "%d", 12345));
    // Six digits and a zero need 7 bytes. Instead of a cut number the buffer gets an empty text
    // and the answer is 0.
    EXPECT_EQ(0, BoundedFormat(small, sizeof(small), "%d", 123456));
    EXPECT_STREQ("", small);

    char buf[8];
    // The last argument is the whole buffer size: 7 characters are kept and the eighth byte is the
    // zero.
    CopyTextBounded(buf, "abcdefghij", sizeof(buf));
    EXPECT_STREQ("abcdefg", buf);
    CopyTextCount(buf, sizeof(buf), "abcdef", 3);
    EXPECT_STREQ("abc", buf);
    // The size counts the text already there: "abc" leaves room for four of the seven letters.
    AppendTextBounded(buf, "defghij", sizeof(buf));
    EXPECT_STREQ("abcdefg", buf);
    EXPECT_EQ(0, CompareTextNoCase("Hello", "hELLO"));
    EXPECT_LT(CompareTextNoCaseN("abc", "abd", 3), 0);
    EXPECT_EQ(0, CompareTextNoCaseN("abc", "abd", 2));
    const char* hay = "Content-Length: 5";
    EXPECT_EQ(hay + 8, FindTextNoCase(hay, "LENGTH"));
    // Unlike strstr, which finds an empty text at the start, this search answers null.
    EXPECT_EQ(nullptr, FindTextNoCase(hay, ""));

    struct {
        int32_t error;
        int32_t code;
    } errors[] = {{10035, 0},  {10054, 0},  {997, 0},     {10051, -5}, {10065, -5},
                  {10057, -2}, {10061, -6}, {10022, -11}, {10004, -7}};
    for (auto e : errors)
        EXPECT_EQ(e.code, SocketTranslateError(-1, e.error)) << e.error;
    // A result that is not negative passes through, and the error code beside it is ignored.
    EXPECT_EQ(12, SocketTranslateError(12, 10061));
}

TEST(NetLock, RecursionTryEnterAndContention) {
    NetCriticalSection lock;
    InitNetCriticalSection(&lock, "test");
    EnterNetCriticalSection(&lock);
    // The owner may enter again, through the try as well. Each success counts, so Enter, Try and
    // Enter give a depth of 3 and need three leaves.
    EXPECT_EQ(1, TryEnterNetCriticalSection(&lock));
    EnterNetCriticalSection(&lock);
    EXPECT_EQ(3u, lock.depth);

    struct TryArg {
        NetCriticalSection* lock;
        int32_t result;
    } tryArg{&lock, -5};
    // The lock belongs to the test's thread at this point, so a second thread is needed to see the
    // try fail; it must come back with 0 and not wait. The -5 set beforehand shows that the thread
    // really stored its answer.
    sys::Thread* t = sys::Thread::Create(
        [](void* p) -> uint32_t {
            auto* a = static_cast<TryArg*>(p);
            a->result = TryEnterNetCriticalSection(a->lock);
            return 0;
        },
        &tryArg);
    ASSERT_NE(nullptr, t);
    t->Resume();
    EXPECT_EQ(0, t->WaitForEnd());
    t->Release();
    EXPECT_EQ(0, tryArg.result);

    LeaveNetCriticalSection(&lock);
    LeaveNetCriticalSection(&lock);
    LeaveNetCriticalSection(&lock);
    // Only the last of the three leaves gives the lock up and clears the owner.
    EXPECT_EQ(0u, lock.owner);
    EXPECT_EQ(0, lock.busy);

    // Three threads hammer one counter through the lock (with a nested
    // entry each time); every increment must survive.
    struct Shared {
        NetCriticalSection* lock;
        int counter;
    } shared{&lock, 0};
    constexpr int kRounds = 2000;
    sys::Thread* threads[3];
    for (auto& th : threads) {
        th = sys::Thread::Create(
            [](void* p) -> uint32_t {
                auto* s = static_cast<Shared*>(p);
                for (int i = 0; i < kRounds; ++i) {
                    EnterNetCriticalSection(s->lock);
                    EnterNetCriticalSection(s->lock);
                    // Read before the inner leave and written back after it. If that leave
                    // released the lock, another thread could read the same value in between, and
                    // one of the two increments would be lost.
                    const int v = s->counter;
                    LeaveNetCriticalSection(s->lock);
                    s->counter = v + 1;
                    LeaveNetCriticalSection(s->lock);
                }
                return 0;
            },
            &shared);
        ASSERT_NE(nullptr, th);
    }
    // The threads are started after all three exist, so that they compete for the lock instead of
    // running one after another.
    for (auto* th : threads)
        th->Resume();
    for (auto* th : threads) {
        // WaitForEnd takes a point in time and not a duration, so the 60 seconds are added to the
        // current tick.
        EXPECT_EQ(0, th->WaitForEnd(sys::TickCountMs() + 60000));
        th->Release();
    }
    EXPECT_EQ(3 * kRounds, shared.counter);
    DestroyNetCriticalSection(&lock);
}

TEST(NetIdle, FullListRefusesAndRemovalCompacts) {
    IdleThreadStart(0);
    IdleThreadStop(); // the list stays usable without the thread
    // Static because a callback here is a plain function pointer: the lambda cannot capture
    // locals, and its single argument is taken by the entry's number.
    static int order[64];
    static int calls;
    // Statics keep their value when the test is repeated in one process.
    calls = 0;
    auto record = [](void* c) { order[calls++] = int(reinterpret_cast<intptr_t>(c)); };
    // 32 entries fill the list; their contexts 0 to 31 equal the places they are put in.
    for (intptr_t i = 0; i < 32; ++i)
        ASSERT_EQ(0, IdleCallbackAdd(record, reinterpret_cast<void*>(i)));
    EXPECT_EQ(-1, IdleCallbackAdd(record, reinterpret_cast<void*>(99)));
    EXPECT_EQ(-1, IdleCallbackAdd(nullptr, nullptr));
    // The answer is the place the entry was found in.
    EXPECT_EQ(1, IdleCallbackRemove(record, reinterpret_cast<void*>(1)));
    // An entry that is not in the list answers 32, the capacity, and changes nothing.
    EXPECT_EQ(32, IdleCallbackRemove(record, reinterpret_cast<void*>(77)));
    IdleCallbackRunAll();
    // The last entry took the removed one's place.
    ASSERT_EQ(31, calls);
    EXPECT_EQ(0, order[0]);
    // Entry 31 moved from the end into place 1, so the order of adding is not kept after a
    // removal.
    EXPECT_EQ(31, order[1]);
    EXPECT_EQ(2, order[2]);
    EXPECT_EQ(30, order[30]);
    // The freed slot takes a new entry.
    EXPECT_EQ(0, IdleCallbackAdd(record, reinterpret_cast<void*>(40)));
    // Contexts 0 to 40 include those still listed, 40 among them, so the shared list is left empty
    // for the tests that follow.
    for (intptr_t i = 0; i < 41; ++i)
        IdleCallbackRemove(record, reinterpret_cast<void*>(i));
    IdleCallbackRunAll();
}

TEST_F(SocketModuleTest, StreamOverLoopback) {
    // Family 2 and type 1 make a stream socket over IPv4; type 2, used further down, makes a
    // datagram socket.
    Socket* server = SocketOpen(2, 1, 0);
    ASSERT_NE(nullptr, server);
    EXPECT_EQ(0, SocketControl(server, NetCode("radr"), 1, nullptr, nullptr));
    net::SockAddr4 any = Loopback(0);
    ASSERT_EQ(0, SocketBind(server, &any, sizeof(any)));
    ASSERT_EQ(0, SocketListen(server, 4));
    const uint16_t port = BoundPort(server);
    ASSERT_NE(0, port);

    // The module finds the socket by its local port.
    Socket* found = nullptr;
    EXPECT_EQ(0, SocketInfo(nullptr, NetCode("bind"), port, &found, sizeof(found)));
    EXPECT_EQ(server, found);
    EXPECT_EQ(kSocketMaxDatagram, SocketInfo(nullptr, NetCode("maxp"), 0, nullptr, 0));

    Socket* client = SocketOpen(2, 1, 6);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(6, SocketInfo(client, NetCode("prot"), 0, nullptr, 0));
    EXPECT_EQ(0, SocketControl(client, NetCode("ndly"), 1, nullptr, nullptr));
    net::SockAddr4 dest = Loopback(port);
    ASSERT_EQ(0, SocketConnect(client, &dest, sizeof(dest)));
    // SocketConnect answers 0 while the connection is still being made. The status then reads 0
    // until it becomes 1, or -1 for a failure.
    ASSERT_TRUE(WaitFor([&] { return SocketInfo(client, NetCode("stat"), 0, nullptr, 0) == 1; }));

    Socket* accepted = nullptr;
    net::SockAddr4 peer{};
    int32_t peerLen = sizeof(peer);
    // Accept does not wait: it answers null until a connection has arrived, hence the polling.
    ASSERT_TRUE(WaitFor([&] { return (accepted = SocketAccept(server, &peer, &peerLen)) != nullptr; }));
    EXPECT_EQ(16, peerLen);
    int32_t shortLen = 8;
    EXPECT_EQ(nullptr, SocketAccept(server, &peer, &shortLen));

    EXPECT_EQ(5, SocketSendTo(client, "hello", 5, 0, nullptr, 0));
    // A null pointer ends the list. The poll answers how many of its sockets are ready, one here.
    Socket* pollList[] = {accepted, nullptr};
    EXPECT_EQ(1, SocketControl(nullptr, NetCode("poll"), 5000, pollList, nullptr));
    char buf[16] = {};
    int32_t got = 0;
    // 0 means nothing has come yet, so the wait ends on data or on an error, and the check below
    // tells them apart.
    ASSERT_TRUE(WaitFor(
        [&] { return (got = SocketReceiveFrom(accepted, buf, sizeof(buf), 0, nullptr, nullptr)) != 0; }));
    EXPECT_EQ(5, got);
    EXPECT_EQ(0, std::memcmp(buf, "hello", 5));
    // Nothing more yet: 0, not an error.
    EXPECT_EQ(0, SocketReceiveFrom(accepted, buf, sizeof(buf), 0, nullptr, nullptr));

    EXPECT_EQ(3, SocketSendTo(accepted, "abc", 3, 0, nullptr, 0));
    ASSERT_TRUE(WaitFor(
        [&] { return (got = SocketReceiveFrom(client, buf, sizeof(buf), 0, nullptr, nullptr)) != 0; }));
    EXPECT_EQ(3, got);

    net::SockAddr4 conn{};
    EXPECT_EQ(0, SocketInfo(client, NetCode("conn"), 0, &conn, sizeof(conn)));
    // For a connected socket this is the far end, so the server's port comes back.
    EXPECT_EQ(port, SocketHtons(conn.port));

    // The peer closes: the stream reads -1; the closed socket answers -11 and
    // -7, and a second close is refused.
    EXPECT_EQ(0, SocketClose(accepted));
    EXPECT_EQ(-1, SocketClose(accepted));
    ASSERT_TRUE(
        WaitFor([&] { return SocketReceiveFrom(client, buf, sizeof(buf), 0, nullptr, nullptr) == -1; }));
    EXPECT_EQ(0, SocketClose(client));
    EXPECT_EQ(-11, SocketSendTo(client, "x", 1, 0, nullptr, 0));
    EXPECT_EQ(-7, SocketInfo(client, NetCode("stat"), 0, nullptr, 0));
}

TEST_F(SocketModuleTest, RefusedConnectReadsFailed) {
    // A port that was just free: nothing listens there.
    Socket* probe = SocketOpen(2, 1, 0);
    ASSERT_NE(nullptr, probe);
    net::SockAddr4 any = Loopback(0);
    ASSERT_EQ(0, SocketBind(probe, &any, sizeof(any)));
    // Remembered before the probe is closed, since it can no longer be asked afterwards.
    const uint16_t port = BoundPort(probe);
    SocketClose(probe);

    Socket* client = SocketOpen(2, 1, 0);
    ASSERT_NE(nullptr, client);
    net::SockAddr4 dest = Loopback(port);
    const int32_t r = SocketConnect(client, &dest, sizeof(dest));
    // The refusal may be known within the call, which then gives -6, or only later; both are
    // accepted, and the status must read -1 in the end.
    EXPECT_TRUE(r == 0 || r == -6) << r;
    ASSERT_TRUE(WaitFor([&] { return SocketInfo(client, NetCode("stat"), 0, nullptr, 0) != 0; }));
    EXPECT_EQ(-1, SocketInfo(client, NetCode("stat"), 0, nullptr, 0));
}

// Shared between a test and the receive callback, which may run on the module's receive thread.
// closeResult starts at 99, which is neither the 0 of an accepted close nor the -1 of a refused
// one, so it shows whether the callback closed anything.
struct Arrivals {
    std::atomic<int> count{0};
    bool closeInside = false;
    int32_t closeResult = 99;
};

// The count goes up before the close, so a test that saw the count cannot yet rely on closeResult.
int32_t CountArrival(Socket* s, int32_t, void* context) {
    auto* a = static_cast<Arrivals*>(context);
    ++a->count;
    if (a->closeInside) a->closeResult = SocketClose(s);
    return 0;
}

TEST_F(SocketModuleTest, OneDatagramBufferedAtATime) {
    Socket* rx = SocketOpen(2, 2, 0);
    Socket* tx = SocketOpen(2, 2, 0);
    ASSERT_NE(nullptr, rx);
    ASSERT_NE(nullptr, tx);
    net::SockAddr4 any = Loopback(0);
    ASSERT_EQ(0, SocketBind(rx, &any, sizeof(any)));
    Arrivals arrivals;
    // Set before anything is sent, so that the first arrival is not missed.
    SocketSetCallback(rx, kSocketCallbackOnReceive, 0, &arrivals, CountArrival);
    net::SockAddr4 dest = Loopback(BoundPort(rx));

    ASSERT_EQ(10, SocketSendTo(tx, "0123456789", 10, 0, &dest, sizeof(dest)));
    ASSERT_EQ(5, SocketSendTo(tx, "abcde", 5, 0, &dest, sizeof(dest)));
    ASSERT_TRUE(WaitFor([&] { return arrivals.count.load() == 1; }));
    // The second datagram waits in the system until the first is taken.
    sys::RealClock::Instance().Sleep(20);
    // The 20 ms pause gives a second arrival the time to show up if the first did not hold it
    // back.
    EXPECT_EQ(1, arrivals.count.load());

    // A buffer smaller than the datagram gets it cut; the rest is dropped.
    char buf[32] = {};
    net::SockAddr4 from{};
    int32_t fromLen = sizeof(from);
    EXPECT_EQ(4, SocketReceiveFrom(rx, buf, 4, 0, &from, &fromLen));
    EXPECT_EQ(0, std::memcmp(buf, "0123", 4));
    EXPECT_EQ(16, fromLen);
    // tx was not bound by the test; the system gave it a port when it first sent.
    EXPECT_EQ(BoundPort(tx), SocketHtons(from.port));
    EXPECT_EQ(0x7F000001u, SocketHtonl(from.address));

    // Taking the first datagram makes room, and the second arrives without being sent again.
    ASSERT_TRUE(WaitFor([&] { return arrivals.count.load() == 2; }));
    // The five new bytes, and not the six left over from "0123456789", show that the rest of the
    // cut datagram was dropped.
    EXPECT_EQ(5, SocketReceiveFrom(rx, buf, sizeof(buf), 0, nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(buf, "abcde", 5));
    // An empty datagram socket may answer 0 or an error here; what matters is that there is no
    // third datagram.
    EXPECT_LE(SocketReceiveFrom(rx, buf, sizeof(buf), 0, nullptr, nullptr), 0);
}

TEST_F(SocketModuleTest, VirtualPortTakesPushedDatagrams) {
    // The port is declared virtual before the bind below, which then attaches the socket to it
    // without a system socket behind it.
    EXPECT_EQ(0, SocketControl(nullptr, NetCode("vadd"), 6000, nullptr, nullptr));
    Socket* s = SocketOpen(2, 2, 0);
    ASSERT_NE(nullptr, s);
    net::SockAddr4 any{};
    any.family = 2;
    any.port = SocketHtons(6000);
    ASSERT_EQ(0, SocketBind(s, &any, sizeof(any)));

    net::SockAddr4 bound{};
    EXPECT_EQ(0, SocketInfo(s, NetCode("bind"), 0, &bound, sizeof(bound)));
    EXPECT_EQ(2, bound.family);
    EXPECT_EQ(6000, SocketHtons(bound.port));
    EXPECT_EQ(0u, bound.address);
    // These are the answers a closed socket gives as well: -7 for the status and -11 for a send.
    EXPECT_EQ(-7, SocketInfo(s, NetCode("stat"), 0, nullptr, 0));
    EXPECT_EQ(-11, SocketSendTo(s, "x", 1, 0, &any, sizeof(any)));
    char buf[16];
    EXPECT_EQ(-1, SocketReceiveFrom(s, buf, sizeof(buf), 0, nullptr, nullptr));

    Arrivals arrivals;
    SocketSetCallback(s, kSocketCallbackOnReceive, 0, &arrivals, CountArrival);
    net::SockAddr4 src = Loopback(7777);
    EXPECT_EQ(0, SocketControl(s, NetCode("push"), 3, (void*)"one", &src));
    EXPECT_EQ(0, SocketControl(s, NetCode("push"), 3, (void*)"two", &src));
    // buf has just 16 bytes, so the size must be refused before anything is copied from it.
    EXPECT_EQ(-1, SocketControl(s, NetCode("push"), kSocketMaxDatagram + 1, buf, &src));
    // Three pushes but two arrivals: the refused one did not reach the callback.
    EXPECT_EQ(2, arrivals.count.load());
    net::SockAddr4 from{};
    int32_t fromLen = sizeof(from);
    // The second push replaced the first, which was not yet read. A datagram from the network
    // waits its turn instead, as OneDatagramBufferedAtATime shows.
    EXPECT_EQ(3, SocketReceiveFrom(s, buf, sizeof(buf), 0, &from, &fromLen));
    EXPECT_EQ(0, std::memcmp(buf, "two", 3));
    EXPECT_EQ(7777, SocketHtons(from.port));
    // The arrival time sits big-endian in the address's zero tail.
    const uint32_t stamp = uint32_t(from.zero[0]) << 24 | uint32_t(from.zero[1]) << 16 |
                           uint32_t(from.zero[2]) << 8 | from.zero[3];
    // The unsigned difference stays right even if the tick count wraps between the push and this
    // line.
    EXPECT_LT(NetTimeMs() - stamp, 60000u);

    // The send hook sees every send first; a positive answer is the result.
    static int hooked;
    hooked = 0;
    auto hook = [](Socket*, int32_t kind, const void*, int32_t length, const void*,
                   void* context) -> int32_t {
        // Counts a call only when it carries the datagram type 2 and the context given at
        // installation.
        hooked += kind == 2 && context == &hooked;
        return length;
    };
    // The plus sign turns the lambda into a plain function pointer, which the cast needs.
    EXPECT_EQ(0, SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(+hook), &hooked));
    // The virtual port refuses sends with -11, so the 4 can only be the hook's answer.
    EXPECT_EQ(4, SocketSendTo(s, "abcd", 4, 0, &any, sizeof(any)));
    EXPECT_EQ(1, hooked);
    EXPECT_EQ(0, SocketControl(nullptr, NetCode("sdcb"), 0, nullptr, nullptr));
    EXPECT_EQ(-11, SocketSendTo(s, "abcd", 4, 0, &any, sizeof(any)));

    EXPECT_EQ(0, SocketControl(nullptr, NetCode("vdel"), 6000, nullptr, nullptr));
    EXPECT_EQ(-1, SocketControl(nullptr, NetCode("vdel"), 6000, nullptr, nullptr));
    // With port 6000 deleted the list is empty again and takes 32 ports; the next one is refused.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(0, SocketControl(nullptr, NetCode("vadd"), 6100 + i, nullptr, nullptr));
    EXPECT_EQ(-1, SocketControl(nullptr, NetCode("vadd"), 6200, nullptr, nullptr));
}

TEST_F(SocketModuleTest, CloseInsideOwnArrivalCallbackIsDeferred) {
    // Through 'push' on the caller's thread.
    SocketControl(nullptr, NetCode("vadd"), 6001, nullptr, nullptr);
    Socket* v = SocketOpen(2, 2, 0);
    net::SockAddr4 vaddr{};
    vaddr.family = 2;
    vaddr.port = SocketHtons(6001);
    ASSERT_EQ(0, SocketBind(v, &vaddr, sizeof(vaddr)));
    Arrivals pushed;
    pushed.closeInside = true;
    SocketSetCallback(v, kSocketCallbackOnReceive, 0, &pushed, CountArrival);
    net::SockAddr4 src = Loopback(1);
    EXPECT_EQ(0, SocketControl(v, NetCode("push"), 1, (void*)"x", &src));
    // The close is accepted at once inside the callback but carried out after it returns, so the
    // code that called back can still use the socket.
    EXPECT_EQ(0, pushed.closeResult);
    EXPECT_EQ(-1, SocketClose(v)) << "closed once the callback returned";

    // Through the receive thread.
    Socket* rx = SocketOpen(2, 2, 0);
    Socket* tx = SocketOpen(2, 2, 0);
    net::SockAddr4 any = Loopback(0);
    ASSERT_EQ(0, SocketBind(rx, &any, sizeof(any)));
    Arrivals received;
    received.closeInside = true;
    SocketSetCallback(rx, kSocketCallbackOnReceive, 0, &received, CountArrival);
    net::SockAddr4 dest = Loopback(BoundPort(rx));
    ASSERT_EQ(1, SocketSendTo(tx, "y", 1, 0, &dest, sizeof(dest)));
    ASSERT_TRUE(WaitFor([&] { return received.count.load() == 1; }));
    // The count rises before the close, so this waits for the effect of the close: once the module
    // no longer finds the port, the callback has returned and closeResult can be read.
    ASSERT_TRUE(WaitFor([&] {
        Socket* f = nullptr;
        return SocketInfo(nullptr, NetCode("bind"), SocketHtons(dest.port), &f, sizeof(f)) == -1;
    }));
    EXPECT_EQ(0, received.closeResult);
}

TEST(SocketModuleClock, PeriodicCallbackAcrossTheWrap) {
    sys::ManualClock clock;
    sys::Clock* previous = sys::SetClock(&clock);
    // 64 ms before the wrap, so the second step of 50 ms crosses it: 0xFFFFFFC0 + 100 = 0x24.
    sys::SetTickCountStart(0xFFFFFFC0u);
    SocketModuleStart(0);
    // A failed assertion returns early: the module's threads must never
    // outlive this clock.
    struct Restore {
        sys::Clock* previous;
        ~Restore() {
            // The stop comes first, because the module's threads still read the clock that the
            // next line takes away.
            SocketModuleStop(0);
            sys::SetClock(previous);
        }
    } restore{previous};

    // A probe after the module's own idle entry tells which time the last
    // pass saw.
    static std::atomic<uint32_t> seen{0};
    // None of the awaited times equals 1, so a value left from an earlier run cannot satisfy the
    // first wait.
    seen = 1;
    auto probe = [](void*) { seen = NetTimeMs(); };
    ASSERT_EQ(0, IdleCallbackAdd(probe, nullptr));
    Socket* s = SocketOpen(2, 1, 0);
    ASSERT_NE(nullptr, s);
    Arrivals periodic;
    const uint32_t start = NetTimeMs();
    SocketSetCallback(s, 0, 100, &periodic, CountArrival);

    // A call comes when more than 100 ms have passed since the last one, not exactly 100: the
    // first at 150, none at 250, just 100 later, and the second at 300.
    const int expected[] = {0, 0, 1, 1, 1, 2}; // after 50, 100, 150, 200, 250, 300 ms
    for (int step = 0; step < 6; ++step) {
        // Advance only once the idle thread sleeps out its pause: an advance
        // made before it starts waiting would push its next pass a whole
        // period later.
        ASSERT_TRUE(clock.WaitForWaiters(1, 10000)) << "idle thread waiting at step " << step;
        clock.AdvanceMs(50);
        // Unsigned, so the expected time wraps in the same way as the tick count.
        const uint32_t now = start + 50u * uint32_t(step + 1);
        // The probe runs after the module's entry, so once it has seen this time the count for the
        // pass is final.
        ASSERT_TRUE(WaitFor([&] { return seen.load() == now; })) << "pass at step " << step;
        EXPECT_EQ(expected[step], periodic.count.load()) << "after " << 50 * (step + 1) << " ms";
    }
    EXPECT_LT(NetTimeMs(), start) << "the tick count wrapped during the test";

    IdleCallbackRemove(probe, nullptr);
}

// A resolver that holds each lookup until the test lets it go.
class GatedResolver : public net::Resolver {
public:
    sys::Event started{true, false};
    sys::Event gate{true, false};
    bool Lookup(const char* name, uint32_t* address) override {
        // Tells the test that the lookup thread is now inside the resolver, before it is held at
        // the gate.
        started.Set();
        // There is no time limit, so a test has to set the gate before it can finish.
        gate.Wait(sys::kInfinite);
        if (std::strcmp(name, "peer.test") != 0) return false;
        *address = 0x7F000002u;
        return true;
    }
};

TEST_F(SocketModuleTest, HostLookups) {
    HostLookup* bad = SocketLookupHost("10.0.0.256", 0);
    ASSERT_NE(nullptr, bad);
    // The answers of query are 1 for found, 0 for still running, -1 for a name not found and -2
    // for a malformed address.
    EXPECT_EQ(-2, bad->query(bad));
    EXPECT_EQ(0u, bad->address);
    bad->release(bad);
    HostLookup* good = SocketLookupHost("10.0.0.1", 0);
    ASSERT_NE(nullptr, good);
    EXPECT_EQ(1, good->query(good));
    EXPECT_EQ(0x0A000001u, good->address);
    good->release(good);
    for (const char* malformed : {"10.0.0", "10.0.0.1.", "1..2.3", ""}) {
        HostLookup* l = SocketLookupHost(malformed, 0);
        EXPECT_EQ(-2, l->query(l)) << malformed;
        l->release(l);
    }
    // A negative time limit gives no record at all, even for an address that needs no lookup.
    EXPECT_EQ(nullptr, SocketLookupHost("10.0.0.1", -1));

    net::TableResolver table;
    table.Add("service.test", 0x7F000001u);
    // The table answers in place of the system's resolver, so the result does not depend on the
    // network.
    net::Resolver* previous = net::SetResolver(&table);
    HostLookup* named = SocketLookupHost("service.test", 1000);
    HostLookup* missing = SocketLookupHost("nowhere.test", 1000);
    ASSERT_TRUE(WaitFor([&] { return named->query(named) != 0 && missing->query(missing) != 0; }));
    EXPECT_EQ(1, named->query(named));
    EXPECT_EQ(0x7F000001u, named->address);
    EXPECT_EQ(-1, missing->query(missing));
    named->release(named);
    missing->release(missing);

    // Released while the lookup thread still runs: the thread frees it, once.
    GatedResolver gated;
    net::SetResolver(&gated);
    // The baseline for the checks below, taken while earlier records are already released.
    const int freesBefore = gFrees.load();
    HostLookup* early = SocketLookupHost("peer.test", 1000);
    ASSERT_TRUE(WaitFor([&] { return gated.started.IsSet(); }));
    EXPECT_EQ(0, early->query(early));
    // The test gives up its claim here and must not touch early again; the lookup thread still
    // holds the record.
    early->release(early);
    EXPECT_EQ(freesBefore, gFrees.load()) << "not freed while the thread may still write it";
    gated.gate.Set();
    // Exactly one more free, made by the lookup thread. The wait also keeps gated, a local of this
    // test, alive until that thread has left it.
    ASSERT_TRUE(WaitFor([&] { return gFrees.load() == freesBefore + 1; }));
    net::SetResolver(previous);
}

TEST_F(SocketModuleTest, AddressAndNameMaps) {
    // The entries are handed over as raw memory, so their fields and sizes have to agree with what
    // the module reads: three 32-bit and two 16-bit values, 16 bytes each.
    struct MapEntry {
        uint32_t match, mask, replacement;
        uint16_t portCondition, replacementPort;
    } map[2] = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0x7F000001u, 0, 4000},
                {0x0A000000u, 0xFF000000u, 0x7F000003u, 80, 0}};
    ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 2, map, nullptr));
    struct NameEntry {
        // Matched against the address written as text, so "*.9.9" takes 9.9.9.9. The address map
        // then works on the replacement.
        char pattern[96];
        uint32_t replacement;
        uint16_t a, b;
    } names[1] = {{"*.9.9", 0x0A010101u, 0, 0}};
    ASSERT_EQ(0, SocketControl(nullptr, NetCode("xnam"), 1, names, nullptr));

    struct Case {
        uint32_t address;
        uint16_t port;
        uint32_t outAddress;
        uint16_t outPort;
    } cases[] = {
        {0xFFFFFFFFu, 1900, 0x7F000001u, 4000}, // broadcast to a loopback test peer
        {0x0A000005u, 80, 0x7F000003u, 80},     // port condition met
        {0x0A000005u, 81, 0x0A000005u, 81},     // port condition not met: unchanged
        {0x0A000005u, 0, 0x7F000003u, 0},       // port 0 passes any condition
        {0x09090909u, 80, 0x7F000003u, 80},     // name map first gives 10.1.1.1
        {0xC0A80001u, 80, 0xC0A80001u, 80},     // no entry: unchanged
    };
    for (const Case& c : cases) {
        net::SockAddr4 in{};
        in.family = 2;
        in.address = SocketHtonl(c.address);
        in.port = SocketHtons(c.port);
        net::SockAddr4 out{};
        // Runs just the mapping, so the rules can be checked without opening a socket.
        ASSERT_EQ(0, SocketControl(nullptr, NetCode("madr"), 0, &in, &out));
        EXPECT_EQ(c.outAddress, SocketHtonl(out.address)) << std::hex << c.address;
        EXPECT_EQ(c.outPort, SocketHtons(out.port)) << std::hex << c.address;
    }
    uint8_t copy[512];
    EXPECT_EQ(0, SocketInfo(nullptr, NetCode("xmap"), 0, copy, sizeof(copy)));
    // Compares the two entries set above, the first 32 bytes of the copy.
    EXPECT_EQ(0, std::memcmp(copy, map, sizeof(map)));
    EXPECT_EQ(-1, SocketInfo(nullptr, NetCode("xmap"), 0, nullptr, 512));
    EXPECT_EQ(-1, SocketControl(nullptr, NetCode("what"), 0, nullptr, nullptr));
}

TEST(NetworkLayer, StatusLocalAddressAndMachineText) {
    // There is no fixture here, so the test installs the counting allocator and removes it itself.
    SetNetAllocator(CountingAlloc, CountingFree);
    // Before the start "open" answers 0, while the connection state is refused with -1.
    EXPECT_EQ(-1, NetworkStatus(NetCode("conn"), 0, nullptr, 0));
    EXPECT_EQ(0, NetworkStatus(NetCode("open"), 0, nullptr, 0));
    EXPECT_EQ(-1, NetworkControl(NetCode("ladr"), 0, 0, nullptr, nullptr));

    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    // Given before the first request for the machine text, which is kept once it is made.
    net::SetInjectedAdapterAddress(mac);
    ASSERT_EQ(0, NetworkStart());
    EXPECT_EQ(-1, NetworkStart());
    EXPECT_EQ(1, NetworkStatus(NetCode("open"), 0, nullptr, 0));
    // The connection state is itself a four-letter code: "-dsc" before NetworkConnect and "+onl"
    // after it.
    EXPECT_EQ(NetCode("-dsc"), NetworkStatus(NetCode("conn"), 0, nullptr, 0));
    NetworkConnect();
    EXPECT_EQ(NetCode("+onl"), NetworkStatus(NetCode("conn"), 0, nullptr, 0));
    EXPECT_EQ(1, NetworkStatus(NetCode("onln"), 0, nullptr, 0));
    EXPECT_EQ(4, NetworkStatus(NetCode("type"), 0, nullptr, 0));
    EXPECT_EQ(1, NetworkStatus(NetCode("bbnd"), 0, nullptr, 0));
    NetworkDisconnect();
    EXPECT_EQ(0, NetworkStatus(NetCode("onln"), 0, nullptr, 0));

    ASSERT_EQ(0, NetworkControl(NetCode("ladr"), int32_t(0x7F000001u), 0, nullptr, nullptr));
    EXPECT_EQ(0x7F000001u, NetworkLocalAddress());
    EXPECT_EQ(int32_t(0x7F000001u), NetworkStatus(NetCode("addr"), 0, nullptr, 0));

    net::SockAddr4 dest = Loopback(80);
    net::SockAddr4 out{};
    // 8 bytes are too few for the 16-byte address, so the call is refused.
    EXPECT_EQ(-1, SocketLocalAddressFor(&out, 8, &dest, sizeof(dest)));
    dest.family = 23;
    // A nonzero port set beforehand, so that the 0 below shows the output is cleared even when the
    // family is refused.
    out.port = 1;
    EXPECT_EQ(-3, SocketLocalAddressFor(&out, sizeof(out), &dest, sizeof(dest)));
    EXPECT_EQ(0, out.port);

    uint8_t got[6] = {};
    EXPECT_EQ(1, NetworkStatus(NetCode("macx"), 0, got, sizeof(got)));
    EXPECT_EQ(0, std::memcmp(got, mac, 6));
    // A dollar sign and the six bytes as twelve hex digits.
    EXPECT_STREQ("$001a2b3c4d5e", GetMachineAddressText());
    const uint8_t other[6] = {1, 2, 3, 4, 5, 6};
    net::SetInjectedAdapterAddress(other);
    EXPECT_STREQ("$001a2b3c4d5e", GetMachineAddressText()) << "kept once made";

    EXPECT_EQ(0, NetworkShutdown());
    EXPECT_EQ(-1, NetworkStatus(NetCode("conn"), 0, nullptr, 0));
    net::SetInjectedAdapterAddress(nullptr);
    // Compared after the shutdown, when the layer has given back its records.
    EXPECT_EQ(gAllocs.load(), gFrees.load());
    SetNetAllocator(nullptr, nullptr);
}

} // namespace
