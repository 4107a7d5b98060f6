#pragma once
// An HTTP server of the tests' own on 127.0.0.1 at a port the system picks,
// plain or behind the SSL 3.0 test server. It keeps every request exactly as
// it arrived and answers as the test scripts it. It is polled (Service) from
// the test's loop on plain POSIX sockets, so it shares nothing with the
// client under test and nothing blocks.
#include "net/socket/tests/support/SslTestServer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httptest {

struct Request {
    std::string raw; // header and body as received
    std::string method;
    std::string path;
    std::string body;
    int connection = 0; // 1 for the first accepted connection, and so on

    // The value of a header (name without regard to case), "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct Reply {
    std::string bytes;       // sent as they stand
    bool closeAfter = false; // close the connection once sent
    bool silent = false;     // send nothing (and keep the connection)
};

// A complete answer with a Content-Length.
Reply Ok(const std::string& body, const std::string& extraHeaders = "", int status = 200);

class HttpTestServer {
public:
    using Responder = std::function<Reply(const Request& request)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool Listening() const { return listen_ >= 0; }
    uint16_t Port() const { return port_; }
    // Connections run SSL 3.0 with this configuration from now on.
    void UseSsl(const ssltest::ServerConfig& config);

    // Answers in order; once the queue is empty the responder answers (404
    // without one).
    void Queue(const Reply& reply) { queue_.push_back(reply); }
    void SetResponder(Responder responder) { responder_ = std::move(responder); }

    // Accepts connections (the newest is kept), reads what arrived and
    // answers every complete request.
    void Service();
    // Closes the connection now.
    void CloseConnection();

    std::vector<Request> requests;
    int accepted = 0;

private:
    void Put(const ssltest::Bytes& bytes);
    void Send(const std::string& text);

    int listen_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::unique_ptr<ssltest::ServerConfig> ssl_;
    std::unique_ptr<ssltest::SslTestServer> session_;
    size_t sslTaken_ = 0;
    std::string input_;
    std::vector<Reply> queue_;
    Responder responder_;
};

} // namespace httptest
