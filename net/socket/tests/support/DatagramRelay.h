#pragma once
// The far end of two datagram endpoints under test: a plain POSIX UDP socket
// on 127.0.0.1 that records every datagram and passes those of one end to
// the other, unless told to hold them. Tests can replay, alter or inject
// datagrams. It is pumped by the test or by a thread of its own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace relaytest {

using Bytes = std::vector<uint8_t>;

class DatagramRelay {
public:
    DatagramRelay();
    ~DatagramRelay();
    DatagramRelay(const DatagramRelay&) = delete;
    DatagramRelay& operator=(const DatagramRelay&) = delete;

    // Waits up to ms for datagrams, records and forwards each: the number
    // taken.
    int Pump(int ms = 2000);
    // Pumps on a thread of its own until destroyed.
    void Run();
    void Inject(uint16_t to, const Bytes& datagram);

    // What each end has sent so far.
    std::vector<Bytes> FromA();
    std::vector<Bytes> FromB();
    void SetHold(bool fromA, bool fromB);

    uint16_t port = 0;
    uint16_t portA = 0, portB = 0;

private:
    int fd_ = -1;
    std::mutex mutex_;
    bool holdA_ = false, holdB_ = false;
    std::vector<Bytes> fromA_, fromB_;
    std::thread thread_;
    std::atomic<bool> stop_{false}; // set by the destructor, read by the pump thread
};

} // namespace relaytest
