// Bytes from a peer into a framed packet connection over loopback: every
// packet taken must fit the buffer, and nothing is read outside the receive
// buffer until the connection reports itself broken (or the rounds run out).
#include "fuzz/LoopbackListener.h"
#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    uint16_t port = 0;
    int listener = LoopbackListener(&port);
    constexpr int kCapacity = 64;
    PacketConn* pc = PacketConnCreate(kCapacity);
    PacketConnConnect(pc, nullptr, 0x7F000001, port);
    int peer = -1;
    for (int round = 0; round < 2000 && PacketConnStatus(pc, NetCode("stat"), nullptr, 0) != 3; round++) {
        PacketConnUpdate(pc);
        usleep(100);
    }
    peer = ::accept(listener, nullptr, nullptr);
    if (peer >= 0) {
        size_t at = 0;
        while (at < size) {
            ssize_t n = ::send(peer, data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(peer);
    }
    std::vector<uint8_t> body(kCapacity);
    for (int round = 0; round < 4000; round++) {
        uint32_t kind = 0, code = 0;
        int32_t length = PacketConnRecv(pc, &kind, &code, body.data(), int32_t(body.size()));
        if (length > kCapacity - 12) __builtin_trap();
        if (kind == kPacketMarkerKind && code == kPacketMarkerBroken) break;
        if (length < 0) usleep(100);
    }
    PacketConnDestroy(pc);
    return 0;
}
