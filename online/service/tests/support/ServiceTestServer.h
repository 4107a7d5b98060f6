#pragma once
// The far end of the service layer's connections for tests: a framed-packet
// server on 127.0.0.1 at a port the system picks, plain or behind the SSL
// 3.0 test server, that records every message it receives and answers as
// the test scripts it. Three flavours: the service (transaction ids in the
// code word) and the lobby and messenger servers (ids in the body under
// "TID" and "ID"). Each runs on a thread of its own, so that blocking calls
// of the client are answered too; every wait is bounded.
#include "net/socket/tests/support/SslTestServer.h"
#include "platform/net/Net.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace svctest {

// One framed message: the body is the text without its terminating zero.
struct Message {
    uint32_t kind = 0;
    uint32_t code = 0;
    std::string body;
    uint32_t total = 0; // as received: header, body and its zero; when set
                        // on a message sent, its header claims this length

    // The decoded value of a key ("" when missing) and whether it is there.
    std::string Get(const char* key) const;
    bool Has(const char* key) const;
    // The "TXN" value, or the kind's four characters when there is none.
    std::string Name() const;
};

uint32_t Kind(const char* four);
std::string KindText(uint32_t kind);
// Header and body as they travel: total = 12 + body + 1 (or the message's
// own total when set).
ssltest::Bytes Frame(const Message& message);

enum class TidMode {
    CodeWord, // the service protocol
    BodyTid,  // the lobby server
    BodyId,   // the messenger
};

class FramedServer {
public:
    // What to answer to a request: return false to stay silent. The reply's
    // id is filled in from the request unless the responder set it.
    using Responder = std::function<bool(const Message& request, Message* reply)>;

    explicit FramedServer(TidMode mode);
    ~FramedServer();
    FramedServer(const FramedServer&) = delete;
    FramedServer& operator=(const FramedServer&) = delete;

    // Connections run SSL 3.0 with this configuration from now on.
    void UseSsl(const ssltest::ServerConfig& config);
    // Listens and starts the thread: false when the socket cannot be had.
    bool Start();
    // Listens only (the port is known from then on); Start serves it. A
    // test that forks its peers listens before and starts after.
    bool Listen();
    void Stop();
    uint16_t Port() const { return port_; }

    // Answers the named request (its "TXN", or its kind for the lobby and
    // messenger) with the given body; with an error, the service reply
    // carries "errorCode" and the others carry it as the code word.
    void Answer(const std::string& name, const std::string& body, int32_t error = 0);
    void Respond(const std::string& name, Responder responder);
    void Forget(const std::string& name);
    // Answers nothing at all while set.
    void SetSilent(bool silent);
    // Sent as soon as a connection is up.
    void Push(const Message& message);
    // Closes the current connection.
    void DropConnection();

    std::vector<Message> Received() const;
    // The messages received with that name.
    std::vector<Message> ReceivedNamed(const std::string& name) const;
    int Accepted() const;
    bool Connected() const;
    // Polls predicate every millisecond for at most timeoutMs of real time.
    static bool WaitFor(const std::function<bool()>& predicate, int timeoutMs);

private:
    void Run();
    void Service(int& fd);
    void Handle(const Message& request, int fd);
    void Write(int fd, const ssltest::Bytes& bytes);

    const TidMode mode_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    bool stop_ = false;

    mutable std::mutex mutex_;
    std::unique_ptr<ssltest::ServerConfig> ssl_;
    std::unique_ptr<ssltest::SslTestServer> session_;
    size_t sslTaken_ = 0;
    ssltest::Bytes input_;
    std::map<std::string, Responder> responders_;
    bool silent_ = false;
    bool drop_ = false;
    std::vector<Message> pushes_;
    std::vector<Message> received_;
    int accepted_ = 0;
    bool connected_ = false;
};

// Runs the service layer's idle until done() holds: at most timeoutMs of
// real time, 1 ms apart.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// The SSL 3.0 set-up of a test service: the test authorities trusted, the
// service's name resolved to 127.0.0.1 (the resolver in use before is kept
// in previous, for the test to put back) and the server answering with the
// good certificate. The test keys must exist.
void UseSslTestService(FramedServer& service, platform::net::TableResolver& resolver,
                       platform::net::Resolver*& previous);

} // namespace svctest
