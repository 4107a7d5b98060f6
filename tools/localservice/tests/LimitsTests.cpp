// What one peer may take of the local service: its connections, its
// unfinished input and its time. The service runs in this process on a
// thread of its own; the hostile peer connects from 127.0.0.2, the peers it
// must not shut out from 127.0.0.1 and 127.0.0.3.
#include "tools/localservice/LocalService.h"
#include "tools/localservice/tests/LocalServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using localservicetest::MakeFolder;

// A connection to the service's port from the given loopback address;
// -1 when it cannot be had.
int ConnectFrom(uint32_t from, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7F000001);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

constexpr uint32_t kOthers = 0x7F000001, kHostile = 0x7F000002, kThird = 0x7F000003;

// Whether the service has closed the connection: reads (and drops) what
// is there without waiting.
bool ClosedByService(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The frame a lobby connection sends: a header that claims total bytes.
std::string Header(uint32_t total) {
    std::string h = "PING";
    h += std::string(4, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        h += char(total >> shift);
    return h;
}

std::string Ping() {
    return localservice::EncodeFrame({localservice::KindOf("PING"), 0, "TID=1\n"});
}

void SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) > 0) continue;
            }
            return;
        }
        at += size_t(n);
    }
}

// A lobby PING from that address comes back whole.
bool Served(uint32_t from, uint16_t port) {
    const std::string ping = Ping();
    const int fd = ConnectFrom(from, port);
    if (fd < 0) return false;
    SendAll(fd, ping);
    std::string got;
    WaitFor(
        [&] {
            char buffer[256];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) got.append(buffer, size_t(n));
            return got.size() >= ping.size() || n == 0;
        },
        20000);
    ::close(fd);
    return got == ping;
}

class ServiceLimits : public ::testing::Test {
protected:
    void TearDown() override {
        for (const int fd : held)
            ::close(fd);
        stop = true;
        if (thread.joinable()) thread.join();
        service.reset();
        std::error_code ec;
        if (!data.empty()) std::filesystem::remove_all(data, ec);
    }
    void Start(const localservice::Options::Limits& limits) {
        data = MakeFolder();
        ASSERT_FALSE(data.empty());
        localservice::Options options;
        options.dataFolder = data;
        options.limits = limits;
        service = std::make_unique<localservice::LocalService>();
        std::string error;
        ASSERT_TRUE(service->Start(options, &error)) << error;
        lobby = service->LobbyPort();
        // The hostile peer's address must be one of this machine's.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kHostile);
        const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        ::close(probe);
        ASSERT_TRUE(bound) << "127.0.0.2 cannot be bound";
        thread = std::thread([this] { service->Run(stop); });
    }
    // Waits until the service holds that many connections.
    bool Holding(size_t count) {
        const bool held = WaitFor([&] { return service->Connections() == count; }, 20000);
        if (!held) ADD_FAILURE() << "holding " << service->Connections() << ", not " << count;
        return held;
    }
    // Opens count connections from the address and keeps them.
    std::vector<int> Open(uint32_t from, int count) {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectFrom(from, lobby);
            if (fd >= 0) fds.push_back(fd), held.push_back(fd);
        }
        return fds;
    }
    static int CountClosed(const std::vector<int>& fds) {
        int closed = 0;
        for (const int fd : fds)
            closed += ClosedByService(fd) ? 1 : 0;
        return closed;
    }

    std::string data;
    std::unique_ptr<localservice::LocalService> service;
    std::atomic<bool> stop{false};
    std::thread thread;
    uint16_t lobby = 0;
    std::vector<int> held;
};

TEST_F(ServiceLimits, ConnectionsPastEitherCountAreRefusedAndTheOthersStillServed) {
    localservice::Options::Limits limits;
    limits.connectionsPerAddress = 20;
    limits.connections = 30;
    ASSERT_NO_FATAL_FAILURE(Start(limits));
    // One address opens twice its share: the service closes all it does
    // not keep at once, and keeps the rest (they are not idle yet).
    const std::vector<int> hostile = Open(kHostile, 40);
    ASSERT_EQ(40u, hostile.size());
    ASSERT_TRUE(WaitFor([&] { return CountClosed(hostile) >= 20; }, 20000));
    ASSERT_TRUE(Holding(20));
    EXPECT_EQ(20, CountClosed(hostile)) << "the address keeps its share";
    // The other addresses are served meanwhile.
    EXPECT_TRUE(Served(kOthers, lobby));
    ASSERT_TRUE(Holding(20));
    // Past the count in all even a new address is refused...
    const std::vector<int> third = Open(kThird, 15);
    ASSERT_TRUE(WaitFor([&] { return CountClosed(third) >= 5; }, 20000));
    ASSERT_TRUE(Holding(30));
    EXPECT_EQ(5, CountClosed(third));
    EXPECT_FALSE(Served(kOthers, lobby));
    // ... until the connections go.
    for (const int fd : held)
        ::close(fd);
    held.clear();
    EXPECT_TRUE(WaitFor([&] { return Served(kOthers, lobby); }, 20000));
}

TEST_F(ServiceLimits, InputPastTheBoundClosesItsConnectionAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Start(localservice::Options::Limits{}));
    // Each claims a frame of 1 MiB and sends it, as the peer that took the
    // service down did; and frames under the bound, complete, in a burst.
    const std::string body(256 * 1024, 'x');
    const std::vector<int> hostile = Open(kHostile, 40);
    ASSERT_EQ(40u, hostile.size());
    for (const int fd : hostile)
        SendAll(fd, Header(1u << 20) + body);
    EXPECT_TRUE(WaitFor([&] { return CountClosed(hostile) == 40; }, 20000))
        << "long before the slow or quiet time-out";
    // Whole frames in a burst past the bound are served; a frame that
    // claims just past it is not.
    const int burst = ConnectFrom(kHostile, lobby);
    const std::string ping = Ping();
    std::string frames;
    while (frames.size() < 100 * 1024)
        frames += ping;
    SendAll(burst, frames);
    const int over = ConnectFrom(kHostile, lobby);
    SendAll(over, Header(64 * 1024 + 13) + std::string(64 * 1024, 'y'));
    EXPECT_TRUE(WaitFor([&] { return ClosedByService(over); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ClosedByService(burst)) << "whole frames are served, however many";
    ::close(burst);
    ::close(over);
    EXPECT_TRUE(Served(kOthers, lobby));
}

TEST_F(ServiceLimits, QuietAndSlowConnectionsAreClosedAfterTheirTime) {
    localservice::Options::Limits limits;
    limits.slowMs = 300;
    limits.quietMs = 300;
    ASSERT_NO_FATAL_FAILURE(Start(limits));
    const std::string ping = Ping();
    const int quiet = ConnectFrom(kHostile, lobby);
    const int partial = ConnectFrom(kHostile, lobby);
    SendAll(partial, ping + Header(1000) + std::string(400, 'z'));
    const int trickle = ConnectFrom(kHostile, lobby);
    const int answered = ConnectFrom(kOthers, lobby);
    SendAll(answered, ping);
    // The trickle keeps sending, a byte every 20 ms, a frame it never ends.
    const std::string frame = Header(1000) + std::string(988, 't');
    bool quietClosed = false, partialClosed = false, trickleClosed = false;
    for (size_t i = 0; i < frame.size() && !trickleClosed; ++i) {
        SendAll(trickle, frame.substr(i, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        quietClosed = quietClosed || ClosedByService(quiet);
        partialClosed = partialClosed || ClosedByService(partial);
        trickleClosed = ClosedByService(trickle);
    }
    EXPECT_TRUE(WaitFor([&] { return quietClosed = quietClosed || ClosedByService(quiet); }, 20000));
    EXPECT_TRUE(WaitFor([&] { return partialClosed = partialClosed || ClosedByService(partial); }, 20000));
    EXPECT_TRUE(trickleClosed) << "still open after 20 s of trickled bytes";
    // One that asked and was answered is kept while it is not idle.
    EXPECT_FALSE(ClosedByService(answered));
    for (const int fd : {quiet, partial, trickle, answered})
        ::close(fd);
}

} // namespace
