// The login against a service that fails in each of the ways a network
// peer can: every one ends in the login's failure with the connection
// message (code 2), by the connect time-out or by the broken connection,
// and never before the peer has had its time.
#include "online/play/ConnectionSys.h"

#include "net/crypto/tests/Vectors.h"
#include "net/socket/tests/support/PacketTestPeer.h"
#include "net/socket/tests/support/SslFixture.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/Transport.h"
#include "online/service/framework/Framework.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "platform/net/Net.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::TidMode;

// The layer's clock, moved on by the test so that a time-out is reached at
// once; the machine's clock otherwise.
class SteppedClock final : public Zorv::SystemServices {
public:
    uint32_t Now() override { return platform::sys::TickCountMs() + offset.load(); }
    std::atomic<uint32_t> offset{0};
};

// A peer that accepts the game's connections and plays one script on each:
// its own thread, 127.0.0.1, a port the system picks.
class ScriptedPeer {
public:
    // Runs on the peer's thread with the accepted socket; returns when
    // done or when stop is set. The socket is closed after it.
    using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listen_ = ssltest::ListenOnLoopback(&port);
        if (listen_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) ::close(listen_);
    }
    bool Listening() const { return listen_ >= 0; }
    // The script has run to its end on a connection, or has reached the
    // point where the game is to wait.
    bool Played() const { return played_.load(); }
    void MarkPlayed() { played_ = true; }

    uint16_t port = 0;

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            ::poll(&p, 1, 5);
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            script_(fd, stop_);
            ::close(fd);
        }
    }

    Script script_;
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> played_{false};
};

// Reads what the game sent first (its ClientHello), waiting at most a
// second.
void AwaitHello(int fd, const std::atomic<bool>& stop) {
    uint8_t buffer[2048];
    for (int i = 0; i < 1000 && !stop; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1) == 1) {
            if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) return;
            return;
        }
    }
}

void SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += size_t(n);
    }
}

// Holds the connection open, unanswered, until the test ends.
void Hold(int, const std::atomic<bool>& stop) {
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct Events final : ConnectionSysLoginEventListener {
    std::vector<std::string> events;
    void OnLoginFailed(int32_t code) override { events.push_back("failed " + std::to_string(code)); }
    void OnLoginProgress() override { events.push_back("progress"); }
    bool Failed() const {
        for (const std::string& e : events)
            if (e.rfind("failed", 0) == 0) return true;
        return false;
    }
};

class LoginFailure : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        ssltest::InstallTestAuthorities();
        resolver.Add(ssltest::kServerName, 0x7F000001);
        previousResolver = &platform::net::CurrentResolver();
        platform::net::SetResolver(&resolver);
    }
    void TearDown() override {
        ClearLoginEventListener(&events);
        ConnectionSys::Shutdown();
        ConnectionSys::SetServiceEndpoint(nullptr, 0);
        platform::net::SetResolver(previousResolver);
    }

    // Logs in against the port; once played() holds (or at once without
    // it) the login must still be waiting; then the clock is moved past
    // the time-out (when asked) and the login must fail with the
    // connection message.
    void ExpectFailure(uint16_t port, const std::function<bool()>& played, bool byTimeout) {
        ConnectionSys::SetServiceEndpoint(ssltest::kServerName, port);
        ASSERT_TRUE(ConnectionSys::Start());
        Zorv::TitleParameters::Get()->GameManager().upnpOff = true;
        ASSERT_TRUE(SetLoginEventListener(&events));
        GetConnectionSys()->Login();
        if (byTimeout) {
            // The peer plays its part on the real clock; a settle time after
            // it lets a wrongly early failure show.
            ASSERT_TRUE(svctest::PumpUntil(played, 20000)) << log.Text();
            const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            svctest::PumpUntil([&] { return std::chrono::steady_clock::now() > settle; }, 1000);
            ASSERT_FALSE(events.Failed()) << "failed before the time-out";
            clock.offset = Zorv::kConnectTimeoutMs + 1;
        }
        ASSERT_TRUE(svctest::PumpUntil([&] { return events.Failed(); }, 20000)) << log.Text();
        EXPECT_EQ(std::vector<std::string>{"failed 2"}, events.events);
        EXPECT_EQ(ConnectionSys::kLoginFailed, GetConnectionSys()->GetState());
        ASSERT_TRUE(svctest::PumpUntil([] { return Zorv::GetFramework()->GetState() == 0; }, 5000));
    }

    svctest::LogCapture log;
    SteppedClock clock;
    Zorv::ScopedSystemServices clockScope{clock};
    platform::net::TableResolver resolver;
    platform::net::Resolver* previousResolver = nullptr;
    Events events;
};

TEST_F(LoginFailure, ARefusedPortEndsAtTheConnectTimeout) {
    uint16_t port = 0;
    {
        ScriptedPeer gone([](int, const std::atomic<bool>&) {});
        ASSERT_TRUE(gone.Listening());
        port = gone.port;
    }
    ExpectFailure(
        port, [] { return true; }, true);
}

// Peers that break the secure connection before it is up: each is left
// its time, and the connect time-out ends the login.
TEST_F(LoginFailure, APeerThatBreaksTheHandshakeEndsAtTheConnectTimeout) {
    std::string random(4096, '\0');
    uint32_t seed = 0x2545F491u;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    ScriptedPeer* self = nullptr;
    struct Case {
        const char* name;
        ScriptedPeer::Script script;
    };
    const Case cases[] = {
        {"closes at once", [&](int, const std::atomic<bool>&) { self->MarkPlayed(); }},
        {"stays silent",
         [&](int fd, const std::atomic<bool>& stop) {
             self->MarkPlayed();
             Hold(fd, stop);
         }},
        {"answers random bytes",
         [&](int fd, const std::atomic<bool>& stop) {
             AwaitHello(fd, stop);
             SendAll(fd, random);
             self->MarkPlayed();
             Hold(fd, stop);
         }},
        {"answers HTTP text",
         [&](int fd, const std::atomic<bool>& stop) {
             AwaitHello(fd, stop);
             SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
             self->MarkPlayed();
             Hold(fd, stop);
         }},
        {"announces an oversized record",
         [&](int fd, const std::atomic<bool>& stop) {
             AwaitHello(fd, stop);
             SendAll(fd, std::string("\x16\x03\x00\xFF\xFF", 5) + std::string(2000, 'x'));
             self->MarkPlayed();
             Hold(fd, stop);
         }},
        {"trickles a record",
         [&](int fd, const std::atomic<bool>& stop) {
             AwaitHello(fd, stop);
             const std::string record = std::string("\x16\x03\x00\x00\x40", 5) + std::string(64, '\x02');
             for (size_t i = 0; i < record.size() && !stop; ++i) {
                 SendAll(fd, record.substr(i, 1));
                 if (i == 8) self->MarkPlayed();
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             Hold(fd, stop);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        clock.offset = 0;
        ScriptedPeer peer(c.script);
        self = &peer;
        ASSERT_TRUE(peer.Listening());
        ExpectFailure(
            peer.port, [&] { return peer.Played(); }, true);
        ClearLoginEventListener(&events);
        ConnectionSys::Shutdown();
    }
}

TEST_F(LoginFailure, ACertificateOfAnotherAuthorityEndsAtTheConnectTimeout) {
    FramedServer service(TidMode::CodeWord);
    ssltest::ServerConfig config;
    config.key = ssltest::TestKeys().server;
    config.certificate = ssltest::TestKeys().certificates.at("unknown");
    service.UseSsl(config);
    ASSERT_TRUE(service.Start());
    ExpectFailure(
        service.Port(), [&] { return service.Accepted() > 0; }, true);
    EXPECT_TRUE(service.Received().empty()) << "nothing was sent to it";
}

// Once the secure connection is up: a service that never answers the
// Hello, and one whose answer announces a packet larger than the game's
// buffer, which breaks the connection at once.
TEST_F(LoginFailure, AServiceThatFailsAfterTheHandshake) {
    ssltest::ServerConfig config;
    config.key = ssltest::TestKeys().server;
    config.certificate = ssltest::TestKeys().certificates.at("good");
    {
        SCOPED_TRACE("silent");
        FramedServer service(TidMode::CodeWord);
        service.UseSsl(config);
        service.SetSilent(true);
        ASSERT_TRUE(service.Start());
        ExpectFailure(
            service.Port(), [&] { return !service.ReceivedNamed("Hello").empty(); }, true);
    }
    ClearLoginEventListener(&events);
    ConnectionSys::Shutdown();
    events.events.clear();
    clock.offset = 0;
    {
        SCOPED_TRACE("oversized packet");
        FramedServer service(TidMode::CodeWord);
        service.UseSsl(config);
        service.Respond("Hello", [](const svctest::Message&, svctest::Message* reply) {
            reply->body = "TXN=Hello\n";
            reply->total = 1u << 20;
            return true;
        });
        ASSERT_TRUE(service.Start());
        ExpectFailure(service.Port(), nullptr, false);
    }
}

} // namespace
