#pragma once
// The network between the peers of a test game: a relay on 127.0.0.1 that
// gives each peer a public address of its own (a relay port), as a router
// in front of each machine would. A datagram that reaches a peer's public
// port from another peer's own port goes on to the peer's own port, sent
// from the sender's public port, so each peer sees the others only at their
// public addresses. Every datagram it sends on passes the seeded lossy
// schedule: lost, duplicated or held back behind the next one. Datagrams
// from anyone else are dropped. It runs on a thread of its own.
#include "platform/net/Net.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace meshtest {

class PeerRelay {
public:
    explicit PeerRelay(const platform::net::DatagramSchedule& schedule);
    ~PeerRelay();
    PeerRelay(const PeerRelay&) = delete;
    PeerRelay& operator=(const PeerRelay&) = delete;

    // A new peer's public port (0 when no port can be had); peers count
    // from 0 in the order they were added. Before Start.
    uint16_t AddPeer();
    // The port a peer's datagrams come from and go to, once known; until
    // then what is sent to it is dropped.
    void SetOwnPort(int peer, uint16_t port);
    void Start();

    platform::net::LossyDatagrams::Counts Totals() { return lossy_.Get().Totals(); }
    int Strangers() const { return strangers_; }

private:
    struct Peer {
        platform::net::Handle handle = platform::net::kInvalidHandle;
        uint16_t publicPort = 0;
        std::atomic<uint16_t> ownPort{0};
    };
    void Run();
    int PeerWithOwnPort(uint16_t port) const;

    platform::net::ScopedDatagramDecorator lossy_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> strangers_{0};
};

} // namespace meshtest
