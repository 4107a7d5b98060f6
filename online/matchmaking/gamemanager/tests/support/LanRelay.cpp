/*
 * Passes LAN datagrams between forked test machines. Open binds one loopback socket to receive on
 * and one sending socket for each machine, kept in from_ in the order of machines_, so that one
 * index serves both. Nothing is forwarded between calls of Carry, so the test has to keep calling
 * it.
 */
#include "online/matchmaking/gamemanager/tests/support/LanRelay.h"

#include "net/socket/Socket.h"
#include "online/matchmaking/gamemanager/tests/support/PeerProcess.h"
#include "platform/net/Net.h"

namespace meshtest {

namespace net = platform::net;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Port 0 leaves the choice of port to the socket layer. A socket that cannot be bound is closed
// here, so null leaves nothing to release.
Socket* BoundSocket(uint32_t address, uint16_t port) {
    Socket* s = SocketOpen(2, 2, 0);
    if (s == nullptr) return nullptr;
    net::SockAddr4 a{};
    a.family = 2;
    a.port = SocketHtons(port);
    a.address = SocketHtonl(address);
    if (SocketBind(s, &a, sizeof(a)) != 0) {
        SocketClose(s);
        return nullptr;
    }
    return s;
}

} // namespace

LanRelay::~LanRelay() {
    Close();
}

void LanRelay::Close() {
    if (network_ != nullptr) SocketClose(network_);
    network_ = nullptr;
    // After an Open that failed part way, the last entry may be null. Clearing the list makes a
    // second Close, such as the destructor's, do nothing.
    for (Socket* s : from_)
        if (s != nullptr) SocketClose(s);
    from_.clear();
}

bool LanRelay::Open(uint16_t port, const std::vector<Machine>& machines) {
    machines_ = machines;
    network_ = BoundSocket(kLoopback, port);
    if (network_ == nullptr) return false;
    for (const Machine& m : machines_) {
        from_.push_back(BoundSocket(m.address, 0));
        if (from_.back() == nullptr) return false;
    }
    return true;
}

void LanRelay::Carry() {
    if (network_ == nullptr) return;
    uint8_t datagram[kSocketMaxDatagram];
    // At most 256 datagrams are taken in one call, so steady traffic cannot hold the caller here.
    for (int guard = 0; guard < 256; ++guard) {
        net::SockAddr4 from{};
        int32_t fromLength = sizeof(from);
        const int32_t n = SocketReceiveFrom(network_, datagram, sizeof(datagram), 0, &from, &fromLength);
        if (n <= 0) return;
        int sender = -1;
        for (size_t i = 0; i < machines_.size(); ++i)
            if (machines_[i].address == SocketHtonl(from.address) &&
                machines_[i].port == SocketHtons(from.port))
                sender = int(i);
        if (sender < 0 || machines_[size_t(sender)].offline) continue;
        for (size_t i = 0; i < machines_.size(); ++i) {
            if (int(i) == sender || machines_[i].offline) continue;
            net::SockAddr4 to{};
            to.family = 2;
            to.port = SocketHtons(machines_[i].port);
            to.address = SocketHtonl(machines_[i].address);
            SocketSendTo(from_[size_t(sender)], datagram, n, 0, &to, sizeof(to));
        }
    }
}

bool SpawnReadyMachines(PeerProcess* machines, int count,
                        const std::function<void(int machine, int in, int out)>& life, int timeoutMs) {
    // All machines are forked before the first wait, so they start up side by side. The timeout
    // applies to each wait: three machines at 1000 ms may take about 3000.
    for (int i = 0; i < count; ++i)
        machines[i] = SpawnPeer([=](int in, int out) { life(i, in, out); });
    for (int i = 0; i < count; ++i) {
        unsigned char ready = 0;
        if (!ReadFull(machines[i].in, &ready, 1, timeoutMs)) return false;
    }
    return true;
}

} // namespace meshtest
