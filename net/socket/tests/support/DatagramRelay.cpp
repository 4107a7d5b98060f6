/*
 * Stands between two UDP endpoints on loopback. Pump takes each waiting datagram, tells its sender
 * by the source port, records it and, unless that side is held, passes it on through Inject. Run
 * repeats Pump on a thread; the mutex guards the records and hold flags, but not portA and portB,
 * so these have to be set before Run.
 */
#include "net/socket/tests/support/DatagramRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace relaytest {

DatagramRelay::DatagramRelay() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    // The port was left 0 for bind, so the system picked one and getsockname filled it in.
    port = ntohs(a.sin_port);
}

DatagramRelay::~DatagramRelay() {
    // The flag comes before the join, which ends the pump loop, and the socket is closed only when
    // the thread no longer uses it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

int DatagramRelay::Pump(int ms) {
    int taken = 0;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // Only the first wait lasts up to ms; after that the loop just drains what is already
        // there.
        if (::poll(&p, 1, taken == 0 ? ms : 0) <= 0) return taken;
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return taken;
        ++taken;
        const Bytes d(buffer, buffer + n);
        // Any sender other than portA counts as B.
        const bool fromA = ntohs(from.sin_port) == portA;
        bool hold;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (fromA ? fromA_ : fromB_).push_back(d);
            hold = fromA ? holdA_ : holdB_;
        }
        if (!hold) Inject(fromA ? portB : portA, d);
    }
}

void DatagramRelay::Run() {
    thread_ = std::thread([this] {
        while (!stop_)
            Pump(5);
    });
}

void DatagramRelay::Inject(uint16_t to, const Bytes& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

std::vector<Bytes> DatagramRelay::FromA() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromA_;
}

std::vector<Bytes> DatagramRelay::FromB() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fromB_;
}

void DatagramRelay::SetHold(bool fromA, bool fromB) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdA_ = fromA;
    holdB_ = fromB;
}

} // namespace relaytest
