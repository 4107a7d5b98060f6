// The tunnel per datagram, enciphered: eight 150-byte sub-packets queued
// from a virtual port and flushed as one datagram (sent to a loopback sink),
// and such datagrams taken in, deciphered and pushed into the receiving
// virtual port.
#include "net/socket/Tunnel.h"
#include "net/socket/Socket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSender = 0xA1;
constexpr uint32_t kReceiver = 0xB2;
constexpr int kSubPackets = 8;
constexpr int kPayload = 150;
// Both ends give this key to TunnelAlloc; with different keys the receiver could not decipher the
// recorded datagrams.
constexpr char kKey[] = "bench key";

struct Sink {
    int fd = -1;
    uint16_t port = 0;
    Sink() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Asks for 8 MiB, so that datagrams sent between two drains can wait in the queue; the
        // kernel may grant less.
        const int big = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        // The bind asked for port 0, so the kernel chose a free one, which getsockname has just
        // written into the address.
        port = ntohs(a.sin_port);
    }
    ~Sink() { ::close(fd); }
    // Empties the queue; the datagrams when asked.
    void Drain(std::vector<std::vector<uint8_t>>* keep) {
        uint8_t buffer[2048];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // A keeping drain waits up to 200 ms for stragglers and so ends with that much
            // silence; a discarding one never waits, as it runs inside the timed loop.
            if (::poll(&p, 1, keep != nullptr ? 200 : 0) <= 0) return;
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            if (keep != nullptr) keep->emplace_back(buffer, buffer + n);
        }
    }
};

TunnelInfo Info(uint32_t client, uint16_t firstPort, uint32_t address, uint16_t port) {
    TunnelInfo info{};
    info.remoteClientId = client;
    info.remoteAddress = address;
    info.remotePort = port;
    // Four consecutive ports, the middle two flagged: 6000 gives 6000 to 6003 with 6001 and 6002
    // flagged. The benchmarks send from 6001 and receive on 7001, the second port of each side.
    for (int p = 0; p < 4; ++p) {
        info.ports[p] = uint16_t(firstPort + p);
        info.portFlags[p] = (p == 1 || p == 2) ? 1 : 0;
    }
    return info;
}

Socket* Virtual(uint16_t port) {
    SocketControl(nullptr, NetCode("vadd"), port, nullptr, nullptr);
    Socket* s = SocketOpen(2, 2, 0);
    // A 16-byte socket address: family 2, then the port with its high byte first, so 6001 (0x1771)
    // is stored as 0x17, 0x71.
    uint8_t at[16] = {2, 0, uint8_t(port >> 8), uint8_t(port)};
    SocketBind(s, at, 16);
    return s;
}

// Takes one packet per call, so the count equals the sub-packets only if the callback runs once
// for each. The context is the caller's int64_t counter, which has to outlive the socket.
int32_t Drain(Socket* socket, int32_t, void* context) {
    uint8_t buffer[2048];
    const int32_t n = SocketReceiveFrom(socket, buffer, sizeof(buffer), 0, nullptr, nullptr);
    if (n > 0) ++*static_cast<int64_t*>(context);
    return 0;
}

// A sender module whose one peer is the sink; flushes one datagram.
struct Sender {
    TunnelModule* module;
    Socket* port;
    uint32_t id;
    uint8_t to[16];
    uint8_t payload[kPayload];
    explicit Sender(const Sink& sink) {
        module = TunnelCreate(4, 0);
        TunnelControl(module, NetCode("clid"), int32_t(kSender));
        TunnelInfo info = Info(kReceiver, 6000, 0x7F000001, sink.port);
        id = uint32_t(TunnelAlloc(module, &info, kKey));
        port = Virtual(6001);
        // The destination names a tunnel, not a host: the id from TunnelAlloc fills the four
        // address bytes, high byte first.
        const uint8_t address[16] = {2,
                                     0,
                                     uint8_t(6001 >> 8),
                                     uint8_t(6001 & 0xFF),
                                     uint8_t(id >> 24),
                                     uint8_t(id >> 16),
                                     uint8_t(id >> 8),
                                     uint8_t(id)};
        std::memcpy(to, address, sizeof(to));
        for (int i = 0; i < kPayload; ++i)
            payload[i] = uint8_t(i * 13);
    }
    ~Sender() {
        SocketClose(port);
        TunnelDestroy(module);
        SocketControl(nullptr, NetCode("vdel"), 6001, nullptr, nullptr);
    }
    // Queues 8 x 150 = 1,200 payload bytes, then asks for the flush of this tunnel.
    void Datagram() {
        for (int i = 0; i < kSubPackets; ++i)
            SocketSendTo(port, payload, kPayload, 0, to, 16);
        TunnelControl(module, NetCode("flsh"), int32_t(id));
    }
};

void BM_TunnelFlushEnciphered(benchmark::State& state) {
    SocketModuleStart(0);
    {
        // The inner block destroys the sender and the sink before the socket module stops.
        Sink sink;
        Sender sender(sink);
        int64_t n = 0;
        for (auto _ : state) {
            sender.Datagram();
            // Every 256th datagram empties the sink, about 300 KB of payload at a time, and this
            // short drain is part of the measured time.
            if ((++n & 255) == 0) sink.Drain(nullptr);
        }
        state.SetItemsProcessed(n);
        state.counters["bytes"] = double(sender.module->tunnels[0]->sendStats.bytes) /
                                  double(sender.module->tunnels[0]->sendStats.datagrams);
    }
    SocketModuleStop(0);
}
BENCHMARK(BM_TunnelFlushEnciphered);

void BM_TunnelReceiveEnciphered(benchmark::State& state) {
    SocketModuleStart(0);
    {
        Sink sink;
        std::vector<std::vector<uint8_t>> datagrams;
        {
            // The whole stream is recorded before timing, and the sender is gone before the
            // receiver is made.
            Sender sender(sink);
            for (int i = 0; i < 4096; ++i) {
                sender.Datagram();
                // At most 64 datagrams wait in the sink at once. The 64 drains here and the last
                // one below each wait out 200 ms, so the recording takes about 13 seconds.
                if ((i & 63) == 63) sink.Drain(&datagrams);
            }
            sink.Drain(&datagrams);
        }
        TunnelModule* receiver = TunnelCreate(4, 0);
        TunnelControl(receiver, NetCode("clid"), int32_t(kReceiver));
        const TunnelInfo info = Info(kSender, 7000, 0x7F000001, 9);
        int32_t id = TunnelAlloc(receiver, &info, kKey);
        Socket* port = Virtual(7001);
        int64_t delivered = 0;
        SocketSetCallback(port, kSocketCallbackOnReceive, 0, &delivered, Drain);
        // The loopback address and port 9 given to Info above, now as address bytes; the datagrams
        // are handed over directly, not through a real socket.
        const uint8_t source[16] = {2, 0, 0, 9, 127, 0, 0, 1};
        uint8_t copy[kTunnelMaxDatagram];
        size_t next = 0;
        int64_t n = 0;
        for (auto _ : state) {
            if (next == datagrams.size()) {
                // The stream starts over: a fresh tunnel for it.
                state.PauseTiming();
                // Only the tunnel is replaced, so id has to follow it; the port, its callback and
                // the delivered count carry on.
                TunnelFree(receiver, uint32_t(id), kKey);
                id = TunnelAlloc(receiver, &info, kKey);
                next = 0;
                state.ResumeTiming();
            }
            const std::vector<uint8_t>& d = datagrams[next++];
            // The receiver works on a copy, which keeps the recorded datagram intact for the next
            // replay; the copying is timed too.
            std::memcpy(copy, d.data(), d.size());
            TunnelReceiveDatagram(receiver, copy, int32_t(d.size()), source);
            ++n;
        }
        state.SetItemsProcessed(n);
        // Each datagram has to yield eight callbacks: 4,096 iterations make 32,768 deliveries.
        if (delivered != n * kSubPackets) state.SkipWithError("sub-packets were lost");
        SocketClose(port);
        TunnelDestroy(receiver);
        SocketControl(nullptr, NetCode("vdel"), 7001, nullptr, nullptr);
    }
    SocketModuleStop(0);
}
BENCHMARK(BM_TunnelReceiveEnciphered);

} // namespace
