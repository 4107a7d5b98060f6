/*
 * Keeps a small table of stream players, each of which empties a file-system port and counts the
 * chunks it takes. A player is opened into the caller's memory and gets a source queued; from then
 * on the service loop acquires its waiting blocks, tallies them by chunk id and releases them. One
 * mutex guards the table and the running flag, and the entry points that reach them hold it
 * throughout. Handles are indexes into the table, so a handle can name a new player once its slot
 * is reused.
 */
#include "audio/codecs/legacy/TamselStream.h"

#include <cstring>
#include <new>

#include "files/Stream.h"
#include "platform/sys/Mutex.h"

namespace {

using xj::core::filesys::Stream;
using xj::core::filesys::StreamBlock;
using xj::core::filesys::StreamPort;

// A player's bookkeeping, kept at the start of the caller's memory.
struct PlayerRecord {
    StreamPort* port;
    TamselStreamParams params;
    int32_t streams;
    int32_t buffers;
    uint32_t sourceHandle;
    int32_t voice; // -1 until a source is queued
    TamselStreamStatus status;
};
static_assert(sizeof(PlayerRecord) <= 672, "a player's record fits the fixed part of its memory");

// A null player slot is free; the others point into memory the callers own, so closing a player
// destroys its record but frees nothing.
struct Library {
    platform::sys::Mutex mutex;
    bool running = false;
    PlayerRecord* players[kTamselMaxPlayers] = {};
};

Library& Lib() {
    static Library library;
    return library;
}

class Locked {
public:
    Locked() { Lib().mutex.Lock(); }
    ~Locked() { Lib().mutex.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Expects the lock to be held. Null covers both a handle out of range and a slot with no open
// player, which the callers report alike as kTamselBadHandle.
PlayerRecord* Player(int handle) {
    if (handle < 0 || handle >= kTamselMaxPlayers) return nullptr;
    return Lib().players[handle];
}

void Note(PlayerRecord* player, const StreamBlock* block) {
    TamselStreamStatus& s = player->status;
    s.bytes += block->size;
    uint32_t id = 0;
    // Copied rather than cast, so the block's data needs no 32-bit alignment. A block under 4
    // bytes has no id and counts in otherChunks.
    if (block->size >= 4) std::memcpy(&id, block->data, 4);
    switch (block->size >= 4 ? id : 0) {
    case kTamselHeaderChunk:
        ++s.headerChunks;
        break;
    case kTamselCountChunk:
        ++s.countChunks;
        break;
    case kTamselDataChunk:
        ++s.dataChunks;
        break;
    case kTamselEndChunk:
        ++s.endChunks;
        s.ended = true;
        break;
    default:
        ++s.otherChunks;
        break;
    }
}

} // namespace

void TamselDefaultStreamParams(TamselStreamParams* params) {
    if (params == nullptr) return;
    params->volume = 127;
    params->pan = 127;
    params->rate[0] = 4096;
    params->rate[1] = 60;
    params->voice = -1;
}

void TamselSetStreamPlayersRunning(bool running) {
    Locked lock;
    Lib().running = running;
}

void TamselCloseAllStreamPlayers() {
    Locked lock;
    // Does not ask whether the library is running, so it works on either side of the change of
    // that flag.
    for (PlayerRecord*& player : Lib().players) {
        if (player != nullptr) player->~PlayerRecord();
        player = nullptr;
    }
}

int TamselOpenStreamPlayer(StreamPort* port, const TamselStreamParams* params, int streams, int buffers,
                           void* memory, uint32_t memoryBytes) {
    Locked lock;
    if (!Lib().running) return kTamselNotRunning;
    if (port == nullptr || params == nullptr || memory == nullptr || streams < 1 || buffers < 1 ||
        streams > 64 || buffers > 1024)
        return kTamselBadParameter;
    // The placement new below needs an address aligned for the record.
    if (reinterpret_cast<uintptr_t>(memory) % alignof(PlayerRecord) != 0) return kTamselBadParameter;
    if (memoryBytes < TamselStreamMemorySize(streams, buffers)) return kTamselNoRoom;
    for (int handle = 0; handle < kTamselMaxPlayers; ++handle) {
        if (Lib().players[handle] != nullptr) continue;
        PlayerRecord* player = new (memory) PlayerRecord{};
        player->port = port;
        player->params = *params;
        player->streams = streams;
        player->buffers = buffers;
        // Value-initialisation leaves voice at 0, which the service would take for a queued
        // source.
        player->voice = -1;
        Lib().players[handle] = player;
        return handle;
    }
    return kTamselNoPlayer;
}

int TamselCloseStreamPlayer(int handle) {
    Locked lock;
    if (!Lib().running) return kTamselNotRunning;
    PlayerRecord* player = Player(handle);
    if (player == nullptr) return kTamselBadHandle;
    // The port and its stream belong to the caller: they stay.
    player->~PlayerRecord();
    Lib().players[handle] = nullptr;
    return 0;
}

int TamselQueueStream(int handle, int channel, uint32_t sourceHandle) {
    Locked lock;
    if (!Lib().running) return kTamselNotRunning;
    PlayerRecord* player = Player(handle);
    if (player == nullptr) return kTamselBadHandle;
    if (channel < -1 || channel >= player->streams) return kTamselBadParameter;
    // The channel is only range-checked; queuing again replaces the earlier source.
    player->sourceHandle = sourceHandle;
    // One voice per player: its handle is the player's.
    player->voice = handle;
    return player->voice;
}

int TamselStreamPlayerReset(int handle) {
    Locked lock;
    if (!Lib().running) return kTamselNotRunning;
    if (Player(handle) == nullptr) return kTamselBadHandle;
    return 0;
}

void TamselServiceStreams() {
    Locked lock;
    if (!Lib().running) return;
    for (PlayerRecord* player : Lib().players) {
        if (player == nullptr || player->voice < 0) continue;
        while (StreamBlock* block = Stream::AcquireBlock(player->port)) {
            // Counted before the release, since Note reads the block's size and data.
            Note(player, block);
            Stream::ReleaseBlock(player->port, block);
        }
    }
}

int TamselGetStreamStatus(int handle, TamselStreamStatus* status) {
    Locked lock;
    if (!Lib().running) return kTamselNotRunning;
    PlayerRecord* player = Player(handle);
    if (player == nullptr) return kTamselBadHandle;
    if (status == nullptr) return kTamselBadParameter;
    *status = player->status;
    return 0;
}
