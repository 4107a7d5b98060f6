// Datagrams from anywhere into a tunnel module holding one peer, in either
// mode (the first byte chooses): matching, trial keys, decoding and the
// pushes into the virtual ports stay inside the datagram.
#include "net/socket/Socket.h"
#include "net/socket/Tunnel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One module with one peer and four bound sockets is built on the first input and kept for later
// ones, so tunnel state carries over between runs. Each input sets the mode, then delivers the
// same bytes under two sender addresses before the peer's state is checked.
struct Setup {
    TunnelModule* module;
    Socket* ports[4];
};

// Reads into a local buffer and drops the result, so pushed data does not pile up in the
// long-lived sockets.
int32_t Drain(Socket* socket, int32_t, void*) {
    uint8_t buffer[2048];
    SocketReceiveFrom(socket, buffer, sizeof(buffer), 0, nullptr, nullptr);
    return 0;
}

Setup& Get() {
    static Setup setup = [] {
        SocketModuleStart(0);
        Setup s{};
        s.module = TunnelCreate(4, 0);
        TunnelControl(s.module, NetCode("clid"), 0x11111111);
        TunnelInfo info{};
        info.remoteClientId = 0x22222222;
        info.remoteAddress = 0x7F000001;
        info.remotePort = 9;
        for (int p = 0; p < 4; ++p) {
            SocketControl(nullptr, NetCode("vadd"), 6000 + p, nullptr, nullptr);
            info.ports[p] = uint16_t(6000 + p);
            info.portFlags[p] = (p == 1 || p == 2) ? 1 : 0;
            s.ports[p] = SocketOpen(2, 2, 0);
            // The port goes in high byte first: 6000 is 0x1770, giving 0x17, 0x70.
            uint8_t at[16] = {2, 0, uint8_t((6000 + p) >> 8), uint8_t(6000 + p)};
            SocketBind(s.ports[p], at, 16);
            SocketSetCallback(s.ports[p], kSocketCallbackOnReceive, 0, nullptr, Drain);
        }
        TunnelAlloc(s.module, &info, "fuzz key");
        return s;
    }();
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The extra byte is the mode byte, so a datagram of exactly kTunnelMaxDatagram bytes still
    // gets through.
    if (size < 1 || size > kTunnelMaxDatagram + 1) return 0;
    Setup& s = Get();
    TunnelControl(s.module, NetCode("mode"), data[0] & 1 ? 2 : 0);
    std::vector<uint8_t> datagram(data + 1, data + size);
    // From the announced address, and from another one.
    const uint8_t known[16] = {2, 0, 0, 9, 127, 0, 0, 1};
    const uint8_t other[16] = {2, 0, 1, 1, 10, 0, 0, 2};
    // Copied before the first call, so the second gets the original bytes even if the first
    // changes its buffer.
    std::vector<uint8_t> copy = datagram;
    if (!datagram.empty()) TunnelReceiveDatagram(s.module, datagram.data(), int32_t(datagram.size()), known);
    if (!copy.empty()) TunnelReceiveDatagram(s.module, copy.data(), int32_t(copy.size()), other);
    Tunnel* t = s.module->tunnels[0];
    if (t->queuedCount != 0 || t->keys[0][kTunnelKeyLength - 1] != 0) __builtin_trap();
    return 0;
}
