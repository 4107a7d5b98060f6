#pragma once
// The far end of a loopback TCP connection for the stream and packet
// tests, on plain POSIX sockets so that it shares nothing with the code
// under test. 127.0.0.1 only, on a port the system picks; nothing blocks.
#include "net/socket/tests/support/SslTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ssltest {

// A non-blocking listening socket on 127.0.0.1 at a port the system picks
// (stored in port); -1 when it cannot be had.
inline int ListenOnLoopback(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    *port = ntohs(a.sin_port);
    return fd;
}

class LoopbackPeer {
public:
    LoopbackPeer() { listen_ = ListenOnLoopback(&port); }
    ~LoopbackPeer() {
        CloseConnection();
        if (listen_ >= 0) ::close(listen_);
    }

    // With a server, the bytes go through it: received are the client's
    // application bytes, and Write sends application records.
    void UseServer(ServerConfig config) { config_ = std::make_unique<ServerConfig>(std::move(config)); }

    // Accepts waiting connections (the newest is kept), reads what arrived
    // and passes the server's answers back.
    void Service() {
        for (;;) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) break;
            fcntl(fd, F_SETFL, O_NONBLOCK);
            CloseConnection();
            fd_ = fd;
            accepted++;
            peerClosed = false;
            received.clear();
            if (config_) server = std::make_unique<SslTestServer>(*config_);
        }
        if (fd_ < 0) return;
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0) peerClosed = true;
            if (n <= 0) break;
            if (server)
                server->Receive(buffer, size_t(n));
            else
                received.insert(received.end(), buffer, buffer + n);
        }
        if (server) {
            Put(server->TakeOutput());
            received = server->received;
            if (server->StreamClosed()) CloseConnection();
        }
    }

    void Write(const Bytes& bytes) {
        if (server) {
            server->SendApplication(bytes);
            Put(server->TakeOutput());
        } else {
            Put(bytes);
        }
    }

    void CloseConnection() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    uint16_t port = 0;
    int accepted = 0;
    bool peerClosed = false;
    Bytes received;
    std::unique_ptr<SslTestServer> server;

private:
    void Put(const Bytes& bytes) {
        size_t at = 0;
        for (int tries = 0; at < bytes.size() && tries < 1000 && fd_ >= 0; tries++) {
            ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n > 0)
                at += size_t(n);
            else if (errno != EAGAIN)
                break;
        }
    }

    int listen_ = -1;
    int fd_ = -1;
    std::unique_ptr<ServerConfig> config_;
};

// A packet on the wire: header fields big-endian, then the body.
inline Bytes WirePacket(uint32_t kind, uint32_t code, uint32_t total, const Bytes& body) {
    Bytes out;
    for (uint32_t v : {kind, code, total})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace ssltest
