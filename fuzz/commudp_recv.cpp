// Datagrams from the peer of a connected comm link with a game link on top:
// sequences, combined datagrams with their length bytes, NAKs, and the game
// records with their kind byte and sync block. Input: datagrams, each
// behind a two-byte big-endian length.
#include "net/socket/CommUDP.h"
#include "net/socket/Socket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    static bool started = [] {
        SocketModuleStart(0);
        return true;
    }();
    (void)started;
    CommUDP* link = CommUDPCreate(1256, 16, 16);
    NetGameLink* game = NetGameLinkCreate(link, 1, 4096);
    CommUDPConnect(link, "127.0.0.1:0:9#fuzz");
    const uint8_t peer[16] = {2, 0, 0, 9, 127, 0, 0, 1};
    // The peer accepts: the link is connected.
    uint8_t accept[8] = {0, 0, 0, 2};
    const uint32_t id = link->connectionId;
    accept[4] = uint8_t(id >> 24);
    accept[5] = uint8_t(id >> 16);
    accept[6] = uint8_t(id >> 8);
    accept[7] = uint8_t(id);
    CommUDPTakeDatagram(link->socket, accept, sizeof(accept), peer);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = size_t(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at || length > 1264) break;
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        CommUDPTakeDatagram(link->socket, datagram.data(), int32_t(datagram.size()), peer);
        NetGameLinkUpdate(game);
        if (game->inputFill > game->inputSize) __builtin_trap();
        uint8_t records[4096];
        const int32_t n = NetGameLinkRecv(game, records, sizeof(records));
        for (int32_t r = 0; r < n;) {
            const auto* record = reinterpret_cast<const GameRecord*>(records + r);
            if (record->size < 8 || record->length + 8u > record->size) __builtin_trap();
            r += int32_t(record->size);
        }
    }
    NetGameLinkDestroy(game);
    return 0;
}
