// IP datagrams from anywhere into the ping module while pings are pending:
// echo replies and ICMP errors are read only as far as they reach.
#include "net/socket/ProtoPing.h"
#include "net/socket/Socket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

Socket* OpenDouble() {
    Socket* s = SocketOpen(2, 2, 0);
    uint8_t any[16] = {2, 0, 0, 0, 127, 0, 0, 1};
    SocketBind(s, any, 16);
    return s;
}

int32_t Swallow(Socket*, int32_t, const void*, int32_t length, const void*, void*) {
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    static ProtoPing* ping = [] {
        SocketModuleStart(0);
        ProtoPingSetSocketOpener(OpenDouble);
        SocketControl(nullptr, NetCode("sdcb"), 0, reinterpret_cast<void*>(&Swallow), nullptr);
        return ProtoPingCreate(4);
    }();
    // Four pings pending: sequences follow on from the last input's.
    for (int i = 0; i < 4; ++i)
        ProtoPingSendAddress(ping, 0x0A000001u + uint32_t(i), "fuzz", 4, 60000, 0);
    std::vector<uint8_t> datagram(data, data + size);
    ProtoPingTakeDatagram(ping, datagram.data(), int32_t(datagram.size()));
    // Take every answer out, so the table is free for the next input.
    for (int i = 0; i < 8; ++i) {
        uint8_t payload[300];
        int32_t length = sizeof(payload);
        PingInfo info;
        ProtoPingResponse(ping, payload, &length, &info);
        if (length < 0 || length > int32_t(sizeof(payload))) __builtin_trap();
    }
    for (int32_t i = 0; i < ping->tableSize; ++i)
        ping->table[i] = PingRecord{};
    return 0;
}
