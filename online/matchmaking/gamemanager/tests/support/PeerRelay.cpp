/*
 * Relays datagrams between test peers from a thread that polls one socket for each peer. AddPeer
 * fills peers_ before Start launches Run, while SetOwnPort may come later because ownPort is
 * atomic. Run tells the sender by the source port and the receiver by the socket that the datagram
 * reached.
 */
#include "online/matchmaking/gamemanager/tests/support/PeerRelay.h"

#include <arpa/inet.h>

namespace meshtest {

namespace {

platform::net::SockAddr4 Loopback(uint16_t port) {
    platform::net::SockAddr4 a{};
    a.family = platform::net::kFamilyInet;
    a.port = htons(port);
    a.address = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

PeerRelay::PeerRelay(const platform::net::DatagramSchedule& schedule) : lossy_(schedule) {}

PeerRelay::~PeerRelay() {
    stop_ = true;
    // The thread uses the handles, so it has to end before they are closed.
    if (thread_.joinable()) thread_.join();
    for (auto& p : peers_)
        if (p->handle != platform::net::kInvalidHandle) platform::net::Close(p->handle);
}

uint16_t PeerRelay::AddPeer() {
    auto peer = std::make_unique<Peer>();
    peer->handle = platform::net::Open(platform::net::kFamilyInet, platform::net::kKindDatagram, 0);
    if (peer->handle == platform::net::kInvalidHandle) return 0;
    // Binding to port 0 lets the system pick a free port, and SocketName then reads back which one
    // it was.
    platform::net::SockAddr4 at = Loopback(0);
    int length = sizeof at;
    if (platform::net::Bind(peer->handle, &at, sizeof at) != 0 ||
        platform::net::SocketName(peer->handle, &at, &length) != 0) {
        platform::net::Close(peer->handle);
        return 0;
    }
    peer->publicPort = ntohs(at.port);
    peers_.push_back(std::move(peer));
    return peers_.back()->publicPort;
}

void PeerRelay::SetOwnPort(int peer, uint16_t port) {
    if (peer >= 0 && size_t(peer) < peers_.size()) peers_[size_t(peer)]->ownPort = port;
}

void PeerRelay::Start() {
    thread_ = std::thread([this] { Run(); });
}

int PeerRelay::PeerWithOwnPort(uint16_t port) const {
    // An ownPort of 0 means not yet known, so port 0 must not match such a peer.
    for (size_t i = 0; i < peers_.size(); ++i)
        if (port != 0 && peers_[i]->ownPort == port) return int(i);
    return -1;
}

void PeerRelay::Run() {
    // The handles are copied once, so a peer added after this point would not be polled.
    std::vector<platform::net::Handle> handles;
    for (auto& p : peers_)
        handles.push_back(p->handle);
    uint8_t buffer[2048];
    while (!stop_) {
        // The 5 ms limit lets the loop notice stop_ even when no datagram arrives.
        if (platform::net::PollReadable(handles.data(), int(handles.size()), 5) <= 0) continue;
        for (size_t to = 0; to < peers_.size(); ++to) {
            // Empties this socket before going on to the next; a negative result ends the turn.
            for (;;) {
                platform::net::SockAddr4 from{};
                int length = sizeof from;
                const int n =
                    platform::net::ReceiveFrom(peers_[to]->handle, buffer, sizeof buffer, &from, &length);
                if (n < 0) break;
                const int sender = PeerWithOwnPort(ntohs(from.port));
                const uint16_t destination = peers_[to]->ownPort;
                if (sender < 0 || destination == 0 || from.address != htonl(INADDR_LOOPBACK)) {
                    ++strangers_;
                    continue;
                }
                const platform::net::SockAddr4 target = Loopback(destination);
                // Sending from the sender's relay socket makes its public port the source address
                // that the receiver sees.
                platform::net::SendTo(peers_[size_t(sender)]->handle, buffer, n, &target, sizeof target);
            }
        }
    }
    lossy_.Get().ReleaseAll();
}

} // namespace meshtest
