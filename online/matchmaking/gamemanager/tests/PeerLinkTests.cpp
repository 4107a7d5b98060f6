/*
 * Exercises a peer link and its listening port over real UDP sockets on this machine. One fixture
 * keeps the socket module running around a test; a second, built on it, connects a link to a far
 * end that the tests drive by hand. WaitFor repeats a condition, often one that also updates the
 * link, until the callbacks have recorded what is expected. Deliveries may come from another
 * thread, so the received list has a mutex. Links must go before the port that made them, and both
 * before the socket module stops.
 */
#include "online/matchmaking/gamemanager/PeerLink.h"

#include "net/socket/Socket.h"
#include "online/service/SystemServices.h"
#include "online/service/tests/support/LogCapture.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zorv::GameLinkConfig;
using Zorv::GameListenPort;
using Zorv::PeerLink;

// The condition is tried once more after the deadline, so a result that arrives during the last
// sleep still counts. Conditions may have side effects, such as updating a link, and run about
// once a millisecond.
template <typename F> bool WaitFor(F cond, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return cond();
}

// A UDP port held by a plain system socket.
struct HeldPort {
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t n = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~HeldPort() { Release(); }
    void Release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fd = -1;
    int32_t port = 0;
};

// Tries to take the port with no reuse option, so bind fails while another socket holds it. The
// probe closes at once and leaves the port free again.
bool PortFree(int32_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return ok;
}

// Links and ports that a test keeps as locals are destroyed before TearDown runs, while the socket
// module is still up. Fixture members live longer, so a derived fixture has to drop them itself
// first.
class PeerLinks : public ::testing::Test {
protected:
    void SetUp() override { SocketModuleStart(0); }
    void TearDown() override { SocketModuleStop(0); }
    svctest::LogCapture log;
};

TEST_F(PeerLinks, OpenFallsBackToAnyPortAndASecondOpenReplacesTheFirst) {
    for (bool tunnel : {false, true}) {
        SCOPED_TRACE(tunnel ? "tunnel" : "comm endpoint");
        GameLinkConfig config;
        config.useTunnel = tunnel;
        GameListenPort port(config, 5000000001ll);
        // Held for the whole pass, so opening on this port has to fail and the listener must fall
        // back to another.
        HeldPort taken;
        log.Clear();
        port.Open(taken.port);
        const int32_t first = port.GetPort();
        EXPECT_NE(0, first);
        EXPECT_NE(taken.port, first);
        EXPECT_NE(nullptr, port.ListenSocket());
        EXPECT_TRUE(log.Contains("GM: GameManager listening on port " + std::to_string(first)));
        EXPECT_EQ(tunnel, port.Tunnel() != nullptr);

        port.Open(0);
        EXPECT_NE(0, port.GetPort());
        EXPECT_TRUE(PortFree(first)) << "the first port is given back";
    }
}

TEST(PeerLinkIds, ClientIdsAndConnectionIds) {
    // h = (h << 5) ^ (h >> 27) ^ c over "12".
    EXPECT_EQ(uint32_t((('1' << 5) ^ '2')), Zorv::TunnelClientIdOf(12));
    // The id is hashed as decimal text, so the minus sign is a character like the digits: 0x2D <<
    // 5 is 0x5A0, and ^ 0x31 gives 0x591. The h >> 27 part is still 0 for so short a text.
    EXPECT_EQ(uint32_t(('-' << 5) ^ '1'), Zorv::TunnelClientIdOf(-1));
    svctest::LogCapture log;
    char id[32];
    Zorv::MakeConnectionId(id, 0x1a, 0x2b, 5);
    EXPECT_STREQ("1a2b5", id);
    EXPECT_TRUE(log.Contains("MakeConnId created connident: 0x1a2b5"));
    char fromFive[32], fromEight[32];
    // Both ends must arrive at the same id although they pass the two players in opposite order.
    // Of 5 and 8 the larger is used either way, giving 1a2b8.
    Zorv::MakePlayerConnectionId(fromFive, 0x1a, 0x2b, 5, 8);
    Zorv::MakePlayerConnectionId(fromEight, 0x1a, 0x2b, 8, 5);
    EXPECT_STREQ("1a2b8", fromFive);
    EXPECT_STREQ(fromFive, fromEight);
}

// One link of ours listening, and the far end played by a bare comm
// endpoint and game link.
class ConnectedLink : public PeerLinks {
protected:
    struct Received {
        std::string data;
        bool system;
        bool unsafe;
    };

    void SetUp() override {
        PeerLinks::SetUp();
        config.useTunnel = false;
        port = std::make_unique<GameListenPort>(config);
        // Both ports are held at the same time, so the system cannot give the same one twice, and
        // both are released before Open, which binds them again.
        HeldPort a, b;
        linkPort = a.port;
        farPort = b.port;
        a.Release();
        b.Release();
        Open(false);
    }
    // Connects a fresh link and far end. A test may call it again, but first has to drop the old
    // link and far link, empty received and set connected to 0, since the waits below count from
    // zero.
    void Open(bool unsafe) {
        link.reset(port->CreateLink("c0ffee", 7, 0, linkPort, nullptr, unsafe));
        Zorv::PeerLinkCallbacks callbacks;
        callbacks.connected = [](PeerLink*, void* self) { ++static_cast<ConnectedLink*>(self)->connected; };
        callbacks.connectedContext = this;
        callbacks.failed = [](PeerLink*, int32_t code, void* self) {
            static_cast<ConnectedLink*>(self)->failures.push_back(code);
        };
        callbacks.failedContext = this;
        callbacks.data = [](PeerLink*, const uint8_t* data, int32_t length, bool system, bool unsafe,
                            void* self) {
            auto* s = static_cast<ConnectedLink*>(self);
            std::lock_guard<std::mutex> lock(s->mutex);
            s->received.push_back(
                {std::string(reinterpret_cast<const char*>(data), size_t(length)), system, unsafe});
        };
        callbacks.dataContext = this;
        link->SetCallbacks(callbacks);
        link->Connect(true, nullptr);

        far = CommUDPCreate(Zorv::kCommPacketWidth, 32, 32);
        const std::string to =
            "127.0.0.1:" + std::to_string(farPort) + ":" + std::to_string(linkPort) + "#c0ffee";
        ASSERT_EQ(0, CommUDPConnect(far, to.c_str()));
        ASSERT_TRUE(WaitFor([&] { return CommUDPStatus(far) == 3; }));
        farLink = NetGameLinkCreate(far, 1, 4096);
        ASSERT_NE(nullptr, farLink);
        // The listening endpoint connects with the first packet: a system
        // packet, delivered whether or not the game is ready.
        FarSend("hello", 1, Zorv::kLinkKindReliable);
        ASSERT_TRUE(WaitFor([&] {
            link->Update(NetTimeMs());
            return connected == 1;
        }));
        ASSERT_TRUE(WaitReceived(1));
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }
    // The link goes before the port that made it, and the module outlasts both. farLink is null
    // when a test has already hung it up or the set-up stopped early.
    void TearDown() override {
        link.reset();
        if (farLink != nullptr) NetGameLinkDestroy(farLink);
        port.reset();
        PeerLinks::TearDown();
    }

    // A record's body is one flag byte, 1 for a system packet and 0 for game data, followed by the
    // data. An ASSERT that fails here ends only this helper, not the calling test.
    void FarSend(const std::string& data, uint8_t system, uint8_t kind) {
        alignas(4) uint8_t run[1400];
        std::string body(1, char(system));
        body += data;
        NetGameLinkWriteRecord(run, kind, body.data(), uint16_t(body.size()));
        ASSERT_GT(NetGameLinkSend(farLink, run, 1), 0);
    }
    // Records the far end has received: (kind, body).
    std::vector<std::pair<int, std::string>> FarReceived() {
        std::vector<std::pair<int, std::string>> out;
        NetGameLinkUpdate(farLink);
        alignas(4) uint8_t buffer[2048];
        while (NetGameLinkRecv(farLink, buffer, 1) > 0) {
            const auto* r = reinterpret_cast<const GameRecord*>(buffer);
            // Built with the record's length because a game packet's body starts with a 0 byte,
            // where a C string would end.
            out.emplace_back(r->kind, std::string(reinterpret_cast<const char*>(r->payload), r->length));
        }
        return out;
    }
    size_t ReceivedCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    bool WaitReceived(size_t n) {
        return WaitFor([&] {
            link->Update(NetTimeMs());
            return ReceivedCount() >= n;
        });
    }

    GameLinkConfig config;
    std::unique_ptr<GameListenPort> port;
    std::unique_ptr<PeerLink> link;
    int32_t linkPort = 0, farPort = 0;
    CommUDP* far = nullptr;
    NetGameLink* farLink = nullptr;
    std::atomic<int> connected{0};
    std::vector<int32_t> failures;
    std::mutex mutex;
    std::vector<Received> received;
};

// Game data sent before the join completes must not hold back the system
// packets behind it: those complete the join and make the link ready.
TEST_F(ConnectedLink, GameDataWaitsForReadinessSystemPacketsDoNot) {
    // Unreliable game data is dropped before readiness, not kept, so "early" never shows up in the
    // list below.
    FarSend("early", 0, Zorv::kLinkKindUnreliable);
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Not ready for game data. Dropped unreliable packet"); }));
    FarSend("race data", 0, Zorv::kLinkKindReliable);
    FarSend("more race data", 0, Zorv::kLinkKindReliable);
    FarSend("roster", 1, Zorv::kLinkKindReliable);
    ASSERT_TRUE(WaitReceived(1)) << "the system packet passes the waiting game data";
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ("roster", received[0].data);
        EXPECT_TRUE(received[0].system);
    }
    for (int i = 0; i < 20; ++i)
        link->Update(NetTimeMs());
    EXPECT_EQ(1u, ReceivedCount()) << "game data waits for readiness";
    EXPECT_TRUE(link->DeliveryPending());

    // Once ready, the waiting data comes in its order, before what follows.
    link->SetReady(true);
    // Sent after readiness, yet it has to queue behind the two held packets. With "roster" that
    // makes four, and the game data fills indexes 1 to 3 in sending order.
    FarSend("later race data", 0, Zorv::kLinkKindReliable);
    ASSERT_TRUE(WaitReceived(4));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ("race data", received[1].data);
    EXPECT_EQ("more race data", received[2].data);
    EXPECT_EQ("later race data", received[3].data);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(received[i].system);
        EXPECT_FALSE(received[i].unsafe);
    }
}

// One call takes at most 1199 bytes; with the flag byte in front the record body is 1200. One byte
// more is refused with -1 and sends nothing, which is why the far end's second record is "s".
TEST_F(ConnectedLink, SendDataLimitsAndChannels) {
    const std::string largest(1199, 'z');
    log.Clear();
    EXPECT_EQ(0, link->SendData(largest.data(), 1199, false, true, true));
    EXPECT_EQ(-1, link->SendData(largest.data(), 1200, true, true, true));
    EXPECT_TRUE(log.Contains("SendData: Error: dataSize too large! (system=1, reliable=1, encrypted=1, "
                             "dataSize=1200, packetSize=1199)"));
    EXPECT_EQ(0, link->SendData("s", 1, true, false, false));
    EXPECT_TRUE(
        log.Contains("Trying to send unsecure data with unsecure channel disabled! Sending as secure."));

    std::vector<std::pair<int, std::string>> got;
    ASSERT_TRUE(WaitFor([&] {
        for (auto& r : FarReceived())
            got.push_back(r);
        return got.size() >= 2;
    }));
    EXPECT_EQ(Zorv::kLinkKindReliable, got[0].first);
    EXPECT_EQ(std::string(1, '\0') + largest, got[0].second);
    EXPECT_EQ(Zorv::kLinkKindUnreliable, got[1].first);
    EXPECT_EQ(std::string("\1s"), got[1].second);

    link->Disconnect();
    EXPECT_EQ(-1, link->SendData("x", 1, false, true, true)) << "no game link";
}

TEST_F(ConnectedLink, AFarEndThatHangsUpIsLostWithCodeZero) {
    NetGameLinkDestroy(farLink);
    farLink = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        link->Update(NetTimeMs());
        return !failures.empty();
    }));
    // Losing a connected link gives code 0; the attempts further down that never connect give 1.
    EXPECT_EQ((std::vector<int32_t>{0}), failures);
    EXPECT_EQ(nullptr, link->GetLinkStatus());
    link->Update(NetTimeMs());
    EXPECT_EQ(1u, failures.size()) << "reported once";
}

TEST_F(PeerLinks, TheResolverChoosesTheInternalAddressBehindTheSameRouter) {
    GameListenPort port{GameLinkConfig()};
    port.Resolver().SetExternalAddress(0xC6336409);
    std::vector<int32_t> failures;
    Zorv::PeerLinkCallbacks callbacks;
    callbacks.failed = [](PeerLink*, int32_t code, void* out) {
        static_cast<std::vector<int32_t>*>(out)->push_back(code);
    };
    callbacks.failedContext = &failures;
    // Slot 0 of the peer address holds the internal address and slot 1 the external one. Mode 1
    // compares slot 1 with the address set on the resolver above and picks the slot by the result.
    struct Case {
        uint32_t external;
        int32_t mode;
        uint32_t chosen; // 0: failed
    } cases[] = {
        {0xC6336409, 1, 0x0A000005}, // the same external address: internal
        {0xC633640A, 1, 0xC633640A}, // elsewhere: external
        {0xC633640A, 2, 0},          // no other way of choosing
    };
    for (const Case& c : cases) {
        failures.clear();
        std::unique_ptr<PeerLink> link(port.CreateLink("r", 3, c.mode, 0, nullptr, false));
        link->SetCallbacks(callbacks);
        Zorv::PeerAddress peer;
        peer.address[0] = 0x0A000005;
        peer.address[1] = c.external;
        link->Connect(false, &peer);
        EXPECT_EQ(1, port.Resolver().PendingJobs()) << "answered on the next idle";
        port.Idle();
        EXPECT_EQ(0, port.Resolver().PendingJobs());
        if (c.chosen == 0) {
            EXPECT_EQ((std::vector<int32_t>{1}), failures);
        } else {
            ASSERT_NE(nullptr, link->GetResolvedAddress());
            EXPECT_EQ(c.chosen, link->GetResolvedAddress()->Address());
            EXPECT_TRUE(failures.empty());
        }
    }
    // A link that goes before its answer takes its job with it.
    std::unique_ptr<PeerLink> link(port.CreateLink("r", 3, 1, 0, nullptr, false));
    Zorv::PeerAddress peer;
    link->Connect(false, &peer);
    link.reset();
    EXPECT_EQ(0, port.Resolver().PendingJobs());
    // This idle would answer a destroyed link if the job were still queued.
    port.Idle();
}

// The service layer's lock held by another thread, as its idle holds it.
struct LockHolder {
    // Returns only once the thread has the service lock, so a test can rely on it being busy. The
    // same thread that took the lock also gives it back. The held and release flags keep the waits
    // correct when a notify comes early or a wake-up comes without one.
    LockHolder() {
        thread = std::thread([this] {
            Zorv::SystemServices::Get().Lock();
            std::unique_lock<std::mutex> lock(m);
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            Zorv::SystemServices::Get().Unlock();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    // Joining means the service lock is free when this returns. A second call, such as the
    // destructor's after an explicit one, finds the thread already joined and does nothing.
    void Release() {
        if (!thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notify_all();
        thread.join();
    }
    ~LockHolder() { Release(); }
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread thread;
};

TEST_F(ConnectedLink, DeliveryWhileTheServiceLockIsBusy) {
    link->SetReady(true);
    {
        LockHolder busy;
        FarSend("later", 0, Zorv::kLinkKindReliable);
        ASSERT_TRUE(WaitFor([&] {
            link->Update(NetTimeMs());
            return log.Contains("Message delayed because of Cindra idle call");
        }));
        EXPECT_EQ(0u, ReceivedCount());
    }
    ASSERT_TRUE(WaitReceived(1)) << "delivered once the lock is free";
    EXPECT_EQ("later", received[0].data);
    EXPECT_FALSE(received[0].unsafe);

    // Unsafe deliveries: game data at once, system packets wait.
    link.reset();
    received.clear();
    // Open waits for this to equal 1, and a count left from the first link would satisfy it at
    // once.
    connected = 0;
    NetGameLinkDestroy(farLink);
    farLink = nullptr;
    Open(true);
    link->SetReady(true);
    // Taken only after Open, which waits for its opening system packet to be delivered: such
    // packets wait for the service lock even on a link that allows unsafe delivery.
    LockHolder busy;
    FarSend("now", 0, Zorv::kLinkKindUnreliable);
    // This wait never calls Update, so the packet is delivered without the test thread's help. The
    // unsafe flag marks a delivery made without waiting for the service lock.
    ASSERT_TRUE(WaitFor([&] { return ReceivedCount() >= 1; }));
    EXPECT_TRUE(received[0].unsafe);
    FarSend("sys", 1, Zorv::kLinkKindReliable);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("GM: Unsafe allowed, but this is a system packet."); }));
    busy.Release();
    ASSERT_TRUE(WaitReceived(2));
    EXPECT_TRUE(received[1].system);
    EXPECT_FALSE(received[1].unsafe);
}

TEST_F(PeerLinks, AttemptRetriesTheAlternateAddressOnceThenFailsOnce) {
    GameLinkConfig config;
    config.timeoutMs = 1000;
    GameListenPort port(config);
    HeldPort unused;
    const int32_t linkPort = unused.port;
    unused.Release();
    std::unique_ptr<PeerLink> link(port.CreateLink("abc", 9, 0, linkPort, "Key", false));
    std::vector<int32_t> failures;
    Zorv::PeerLinkCallbacks callbacks;
    callbacks.failed = [](PeerLink*, int32_t code, void* out) {
        static_cast<std::vector<int32_t>*>(out)->push_back(code);
    };
    callbacks.failedContext = &failures;
    link->SetCallbacks(callbacks);

    // Addresses that answer nothing (a documentation network): a loopback
    // address would reach this link's own listening endpoint.
    Zorv::PeerAddress peer;
    peer.address[0] = 0xC6336401; // 198.51.100.1
    peer.address[1] = 0xC6336402;
    // The attempt starts at the clock's reading inside Connect: reading it
    // after the call keeps the steps below from landing early on a busy
    // machine.
    link->Connect(false, &peer);
    const uint32_t t0 = Zorv::SystemServices::Get().Now();
    // The times are passed in, so the test need not wait for them. With a 1000 ms timeout the
    // first attempt still stands at 400 and has given way at 501, just past half. The second
    // counts from there: at 1400 it is 899 ms old and alive, at 1502 it is 1001 ms old and fails.
    // The last update shows that the failure is not reported again.
    link->Update(t0 + 400);
    EXPECT_FALSE(link->Retried());
    link->Update(t0 + 501);
    EXPECT_TRUE(link->Retried());
    // 'K' is 0x4B, which inverted gives 0xB4.
    EXPECT_EQ(char(~uint8_t('K')), link->Key()[0]) << "the key's bits are inverted for the second attempt";
    EXPECT_EQ(0xC6336402u, link->GetResolvedAddress()->Address());
    link->Update(t0 + 1400);
    EXPECT_TRUE(failures.empty()) << "the second attempt has its own time";
    link->Update(t0 + 501 + 1001);
    link->Update(t0 + 501 + 2000);
    EXPECT_EQ((std::vector<int32_t>{1}), failures);
    EXPECT_STREQ("M_TAG", PeerLink(&port, "x", 1, 0, linkPort, "", false).Key());
}

} // namespace
