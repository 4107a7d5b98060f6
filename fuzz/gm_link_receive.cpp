// Packet records of any kind and length waiting on a peer link's game link,
// delivered by its receive step before and after the game is ready: every
// delivery lies inside its record and nothing is delivered twice.
#include "online/matchmaking/gamemanager/PeerLink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int32_t gDelivered = 0;

void OnData(Zorv::PeerLink*, const uint8_t* data, int32_t length, bool, bool, void*) {
    if (length < 0 || length > Zorv::kCommPacketWidth) __builtin_trap();
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum = uint8_t(sum + data[i]);
    ++gDelivered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    CommUDP* comm = CommUDPCreate(Zorv::kCommPacketWidth, 8, 8);
    NetGameLink* game = comm != nullptr ? NetGameLinkCreate(comm, 1, 4096) : nullptr;
    if (game == nullptr) {
        if (comm != nullptr) CommUDPDestroy(comm);
        return 0;
    }
    // The input: [kind, length, payload...] records as the game link keeps
    // what arrived.
    size_t at = 0;
    int32_t records = 0;
    while (at + 2 <= size) {
        const uint8_t kind = data[at];
        const uint16_t length = uint16_t(data[at + 1] * 5 % 1257);
        at += 2;
        const int32_t recordSize = int32_t((length + 11) & ~3);
        if (game->inputFill + recordSize > game->inputSize) break;
        auto* record = reinterpret_cast<GameRecord*>(game->input + game->inputFill);
        record->size = uint32_t(recordSize);
        record->length = length;
        record->kind = kind;
        record->spare = 0;
        for (uint16_t i = 0; i < length; ++i)
            record->payload[i] = at + i < size ? data[at + i] : 0;
        at += length < size - at ? length : size - at;
        game->inputFill += recordSize;
        ++records;
    }

    Zorv::GameLinkConfig config;
    Zorv::GameListenPort port(config);
    Zorv::PeerLink link(&port, "fuzz", 1, 0, 0, nullptr, (size & 1) != 0);
    Zorv::PeerLinkCallbacks callbacks;
    callbacks.data = OnData;
    link.SetCallbacks(callbacks);
    gDelivered = 0;
    link.OnReceive(game);
    link.SetReady(true);
    link.OnReceive(game);
    if (gDelivered > records || game->inputFill != 0) __builtin_trap();
    NetGameLinkDestroy(game);
    return 0;
}
