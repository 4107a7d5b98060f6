#pragma once
// A plain lobby connection for tests: framed requests out, the frames that
// have come back read without waiting.
#include "tools/localservice/Body.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace localservicetest {

class LobbyLine {
public:
    explicit LobbyLine(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~LobbyLine() { ::close(fd_); }
    LobbyLine(const LobbyLine&) = delete;
    LobbyLine& operator=(const LobbyLine&) = delete;
    bool Connected() const { return connected_; }
    void Send(const char* kind, const localservice::Body& body) {
        const std::string bytes =
            localservice::EncodeFrame({localservice::KindOf(kind), 0x40000000u, body.Text()});
        EXPECT_EQ(ssize_t(bytes.size()), ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }
    // The first frame of the kind that has arrived so far, or null.
    const localservice::Frame* Find(const char* kind) {
        char buffer[8192];
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            input_.append(buffer, size_t(n));
        }
        localservice::TakeFrames(input_, frames_);
        for (const localservice::Frame& f : frames_)
            if (f.kind == localservice::KindOf(kind)) return &f;
        return nullptr;
    }

    // Drops the frames read so far.
    void Forget() { frames_.clear(); }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string input_;
    std::vector<localservice::Frame> frames_;
};

} // namespace localservicetest
