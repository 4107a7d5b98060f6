// Game links: game packets with a kind byte over a comm link, latency and
// jitter from the sync blocks both sides append, and statistics.
#include "net/socket/CommUDP.h"
#include "net/socket/WireOrder.h"

#include <cstring>
#include <new>

namespace {

// Requests for a smaller input buffer are raised to this size.
constexpr int32_t kMinInput = 4096;
constexpr uint32_t kSyncPeriodMs = 250;
constexpr uint32_t kKeepAliveMs = 500;
constexpr uint32_t kSlotMs = 250;
// Round trips above this, or below zero, are ignored. The limit also keeps each sample within the
// 16-bit statistics fields.
constexpr int32_t kMaxSample = 2500;

// Eight bytes beyond the payload, rounded up to a multiple of four so that the next record starts
// aligned: 5 gives 16, 8 gives 16, 9 gives 20.
int32_t InputRecordSize(int32_t length) {
    return (length + 11) & ~3;
}

// Runs inside the comm link's processing. The owner is null once the game link has been destroyed,
// and then nothing is done.
void CommCallback(CommLink* link, int32_t /*events*/) {
    auto* comm = static_cast<CommUDP*>(link);
    if (comm->owner != nullptr) NetGameLinkUpdate(comm->owner);
}

// A sync block from the peer: its clock for our next echo, and the round
// trip its echo gives as a latency sample.
void TakeSync(NetGameLink* g, const uint8_t* sync, uint32_t arrival) {
    // The block is ten bytes, high byte first: the echo of our clock, the peer's own clock, then
    // its half latency.
    const uint32_t echo = GetBe32(sync);
    g->peerClock = GetBe32(sync + 4);
    g->peerClockArrival = arrival;
    g->peerHalfLatency = uint16_t(sync[8] << 8 | sync[9]);
    g->haveSync = 1;
    // The time since the last sync becomes the weight of this sample. The floor of 10 lets syncs
    // that arrive in a burst still count for about one percent.
    uint32_t interval = arrival - g->lastSyncReceived;
    if (interval < 10) interval = 10;
    g->lastSyncReceived = arrival;
    // An echo of 0: the peer has not heard a sync of ours yet.
    if (echo == 0) return;
    // The peer adds the time it held our clock to the echo, so that time cancels out. Sent at
    // 1000, held for 80 and received at 1130: the echo is 1080 and the sample 50.
    const int32_t sample = int32_t(arrival - echo);
    if (sample < 0 || sample > kMaxSample) return;
    // After a gap of 1024 ms or more the old average has no weight left, so the sample replaces it
    // and the jitter starts over. This also keeps 1024 - w positive below.
    if (interval >= 1024) {
        g->latency = sample;
        g->jitter = 0;
    } else {
        const int32_t w = int32_t(interval);
        const int32_t old = g->latency;
        const int32_t spread = sample > old ? sample - old : old - sample;
        // A weighted mean in 1024ths. With an interval of 256, an old latency of 100 and a sample
        // of 140 it gives 110, and the spread of 40 lifts a jitter of 0 to 10.
        g->latency = (w * sample + old * (1024 - w)) / 1024;
        g->jitter = (w * spread + g->jitter * (1024 - w)) / 1024;
    }
    GameLinkStats* slot = &g->stats[g->statsIndex];
    // The statistics are a ring of 32 slots. A new slot opens with the first sample that comes at
    // least 250 ms after the current one began, overwriting the oldest.
    if (arrival - g->statsStart >= kSlotMs) {
        g->statsIndex = (g->statsIndex + 1) % 32;
        g->statsStart = arrival;
        slot = &g->stats[g->statsIndex];
        *slot = GameLinkStats{uint16_t(sample), uint16_t(sample), uint16_t(sample), 1};
        return;
    }
    if (sample < slot->minimum) slot->minimum = uint16_t(sample);
    if (sample > slot->maximum) slot->maximum = uint16_t(sample);
    // Running mean, rounded down: an average of 100 over 3 samples and a new 140 give 440 / 4 =
    // 110. The count stops at 65535 instead of wrapping to 0.
    slot->average = uint16_t((uint32_t(slot->average) * slot->count + uint32_t(sample)) / (slot->count + 1u));
    if (slot->count < 0xFFFF) ++slot->count;
}

// Takes one packet from the comm link into the input buffer: false when
// none waits or it does not fit (it then waits on the link).
bool NetGameLinkReceiveOne(NetGameLink* g) {
    uint32_t arrival = 0;
    // Peeking without a buffer asks just for the size and arrival time, so a packet that does not
    // fit can stay on the link.
    const int32_t n = CommUDPPeek(g->comm, nullptr, 0, &arrival);
    if (n < 0) return false;
    EnterNetCriticalSection(&g->lock);
    // The check uses the whole wire length, trailer included, so the finished record, which is
    // never longer, fits as well.
    if (g->inputFill + InputRecordSize(n) > g->inputSize) {
        LeaveNetCriticalSection(&g->lock);
        return false;
    }
    auto* record = reinterpret_cast<GameRecord*>(g->input + g->inputFill);
    // Received straight into its final place. The record does not count until inputFill moves past
    // it, so a packet that is not kept is overwritten by the next one.
    CommUDPRecv(g->comm, record->payload, n, &arrival);
    g->packetsIn += 1;
    g->bytesIn += uint32_t(n);
    g->windowPacketsIn += 1;
    g->windowBytesIn += uint32_t(n);
    // The kind is the last byte on the wire, so an empty packet has none. It is taken off the link
    // and counted but not stored.
    bool keep = n >= 1;
    int32_t length = n - 1;
    uint8_t kind = keep ? record->payload[length] : 0;
    if (keep && (kind & kGameKindSync) != 0) {
        if (length < kGameSyncBlock) {
            keep = false; // too short for its sync block
        } else {
            // The sync block lies between payload and kind byte; shortening the length cuts it off
            // the record.
            length -= kGameSyncBlock;
            TakeSync(g, record->payload + length, arrival);
            kind = uint8_t(kind & ~kGameKindSync);
        }
    }
    // A disconnect closes the comm link and is also stored below, so the reader of the input sees
    // it.
    if (keep && kind == kGameKindDisconnect) CommUDPUnconnect(g->comm);
    if (keep && kind != kGameKindKeepAlive) {
        record->size = uint32_t(InputRecordSize(length));
        record->length = uint16_t(length);
        record->kind = kind;
        record->spare = 0;
        g->inputFill += int32_t(record->size);
    }
    LeaveNetCriticalSection(&g->lock);
    // True even for a packet that was not stored, so that the draining loop in NetGameLinkUpdate
    // goes on to the next one.
    return true;
}

// Sends the payload followed by an optional sync block and the kind byte. Returns the comm link's
// result, or -1 when the payload is too long.
int32_t NetGameLinkSendOne(NetGameLink* g, const GameRecord* record) {
    const int32_t length = record->length;
    if (length > g->comm->maxPacket) return -1;
    const uint32_t now = NetTimeMs();
    uint8_t buffer[1256 + kGameSyncBlock + 1];
    // Room for a sync block is required even when none will be added.
    if (length + kGameSyncBlock + 1 > int32_t(sizeof(buffer))) return -1;
    std::memcpy(buffer, record->payload, size_t(length));
    int32_t at = length;
    uint8_t kind = record->kind;
    if ((kind & kGameKindSync) != 0 || now - g->lastSyncSent > kSyncPeriodMs) {
        // The peer's clock moved on by the time we held it, so the peer measures travel time
        // without our delay. 0 says that no sync has arrived here yet.
        const uint32_t echo = g->haveSync ? g->peerClock + (now - g->peerClockArrival) : 0;
        PutBe32(buffer + at, echo);
        PutBe32(buffer + at + 4, now);
        // Half of latency plus jitter, rounded up: 111 and 10 give 61.
        const uint32_t half = uint32_t(g->latency + g->jitter + 1) / 2;
        buffer[at + 8] = uint8_t(half >> 8);
        buffer[at + 9] = uint8_t(half);
        at += kGameSyncBlock;
        kind = uint8_t(kind | kGameKindSync);
        g->lastSyncSent = now;
    }
    buffer[at++] = kind;
    // The delivery flags depend on the kind without its sync bit, so an added sync block does not
    // change how a packet is delivered.
    const uint8_t base = uint8_t(kind & ~kGameKindSync);
    const int32_t flags = base == kGameKindUnreliable  ? kCommUnreliable
                          : base == kGameKindBroadcast ? (kCommUnreliable | kCommBroadcast)
                                                       : 0;
    const int32_t r = CommUDPSend(g->comm, buffer, at, flags);
    // Counters and lastSend move for accepted packets alone; after a refused keep-alive the next
    // update can therefore try again.
    if (r > 0) {
        g->packetsOut += 1;
        g->bytesOut += uint32_t(at);
        g->windowPacketsOut += 1;
        g->windowBytesOut += uint32_t(at);
        g->lastSend = now;
    }
    return r;
}

// Rounds to the nearest whole number: 7 in 2000 ms gives 4. The product needs 64 bits, and elapsed
// must not be 0; the caller passes at least 1000.
uint32_t PerSecond(uint32_t count, uint32_t elapsed) {
    return uint32_t((uint64_t(count) * 1000u + elapsed / 2) / elapsed);
}

} // namespace

// On failure the result is null and the comm link is left untouched with the caller. A nonzero
// ownsComm makes NetGameLinkDestroy destroy it too.
NetGameLink* NetGameLinkCreate(CommUDP* comm, int32_t ownsComm, int32_t inputSize) {
    if (comm == nullptr) return nullptr;
    if (inputSize < kMinInput) inputSize = kMinInput;
    void* memory = NetAlloc(sizeof(NetGameLink));
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, sizeof(NetGameLink));
    auto* g = new (memory) NetGameLink();
    g->input = static_cast<uint8_t*>(NetAlloc(uint32_t(inputSize)));
    if (g->input == nullptr) {
        g->~NetGameLink();
        NetFree(memory);
        return nullptr;
    }
    g->comm = comm;
    g->ownsComm = ownsComm;
    g->inputSize = inputSize;
    // The history starts with a 200 ms sample in each slot. A first sample of 100 landing in slot
    // 0 therefore averages to 150.
    for (GameLinkStats& s : g->stats)
        s = GameLinkStats{200, 200, 200, 1};
    const uint32_t now = NetTimeMs();
    g->rateWindowStart = now;
    g->statsStart = now;
    g->lastSend = now;
    g->lastSyncSent = now - kSyncPeriodMs - 1; // the first packet carries a sync
    InitNetCriticalSection(&g->lock, "netgamelink");
    // The owner is set once the link is complete and before the callback is installed, so the
    // callback finds a finished link.
    EnterNetCriticalSection(CommUDPGlobalLock());
    comm->owner = g;
    LeaveNetCriticalSection(CommUDPGlobalLock());
    CommUDPSetCallback(comm, CommCallback);
    return g;
}

void NetGameLinkDestroy(NetGameLink* link) {
    if (link == nullptr) return;
    // Detaching under the global lock comes first, so the comm link's processing no longer reaches
    // this link while it is taken apart.
    EnterNetCriticalSection(CommUDPGlobalLock());
    link->comm->owner = nullptr;
    link->comm->callback = nullptr;
    LeaveNetCriticalSection(CommUDPGlobalLock());
    if (link->ownsComm) CommUDPDestroy(link->comm);
    DestroyNetCriticalSection(&link->lock);
    NetFree(link->input);
    link->~NetGameLink();
    NetFree(link);
}

// Writes one record for NetGameLinkSend and returns the step to the next. The size is 20 plus the
// payload rounded up to four: 0 gives 20, 5 gives 28. The run needs room for that and must be
// aligned for a record.
int32_t NetGameLinkWriteRecord(void* run, uint8_t kind, const void* payload, uint16_t length) {
    auto* r = static_cast<GameRecord*>(run);
    r->size = uint32_t((length + 23) & ~3);
    r->length = length;
    r->kind = kind;
    r->spare = 0;
    if (length > 0) std::memcpy(r->payload, payload, length);
    return int32_t(r->size);
}

// Sends records in order and returns the bytes of those taken, so the caller can resume from there
// after a refusal. A length of 1 means one record, whose own size is then returned.
int32_t NetGameLinkSend(NetGameLink* link, const void* records, int32_t length) {
    if (link == nullptr || records == nullptr || length <= 0) return 0;
    const auto* base = static_cast<const uint8_t*>(records);
    int32_t consumed = 0;
    const bool one = length == 1;
    for (;;) {
        const int32_t remaining = length - consumed;
        if (!one && remaining < kGameRecordHeader) break;
        const auto* record = reinterpret_cast<const GameRecord*>(base + consumed);
        const int32_t size = int32_t(record->size);
        // A record must cover its header and payload, which also makes sure that the loop moves
        // forward.
        if (size < kGameRecordHeader + record->length || (!one && size > remaining)) break;
        // A disconnect record is not sent as a game packet; it closes the comm link and counts as
        // consumed.
        if (record->kind == kGameKindDisconnect) {
            CommUDPUnconnect(link->comm);
        } else if (NetGameLinkSendOne(link, record) <= 0) {
            break;
        }
        consumed += size;
        if (one) break;
    }
    return consumed;
}

// Gives the stored bytes without removing them. The pointer leads into the link's own buffer,
// whose contents shift with the next NetGameLinkRecv.
int32_t NetGameLinkPeek(NetGameLink* link, const void** out) {
    if (link == nullptr) return 0;
    EnterNetCriticalSection(&link->lock);
    if (out != nullptr) *out = link->input;
    const int32_t fill = link->inputFill;
    LeaveNetCriticalSection(&link->lock);
    return fill;
}

// Removes whole records from the front. With records of 16, 16 and 20 bytes a length of 40 returns
// 32. A null buffer discards them.
int32_t NetGameLinkRecv(NetGameLink* link, void* buffer, int32_t length) {
    if (link == nullptr || length <= 0) return 0;
    EnterNetCriticalSection(&link->lock);
    int32_t n = 0;
    if (length >= link->inputFill && length != 1) {
        n = link->inputFill;
    } else {
        while (n < link->inputFill) {
            const int32_t size = int32_t(reinterpret_cast<const GameRecord*>(link->input + n)->size);
            // A length of 1 asks for the first record whatever its size, so the buffer must have
            // room for that record, not for one byte.
            if (length == 1) {
                n = size;
                break;
            }
            if (n + size > length) break;
            n += size;
        }
    }
    if (buffer != nullptr && n > 0) std::memcpy(buffer, link->input, size_t(n));
    // The remaining records move to the front; the ranges can overlap, which rules out memcpy.
    std::memmove(link->input, link->input + n, size_t(link->inputFill - n));
    link->inputFill -= n;
    LeaveNetCriticalSection(&link->lock);
    return n;
}

// The result points to a block inside the link that the next call overwrites. A comm status of 2
// reports both connecting and open, 3 just open.
const NetGameLinkStatusBlock* NetGameLinkStatus(NetGameLink* link) {
    if (link == nullptr) return nullptr;
    NetGameLinkStatusBlock& s = link->status;
    const int32_t comm = CommUDPStatus(link->comm);
    EnterNetCriticalSection(CommUDPGlobalLock());
    s.time = NetTimeMs();
    s.connecting = comm == 2 ? 1 : 0;
    s.open = (comm == 2 || comm == 3) ? 1 : 0;
    s.bytesReceived = link->comm->bytesReceived;
    s.datagramsReceived = link->comm->datagramsReceived;
    s.bytesSent = link->comm->bytesSent;
    s.datagramsSent = link->comm->datagramsSent;
    s.overhead = link->comm->overhead;
    s.lost = link->comm->lost;
    LeaveNetCriticalSection(CommUDPGlobalLock());
    return &s;
}

// Function and context are replaced together. A null callback turns the notices off.
void NetGameLinkSetCallback(NetGameLink* link, void* context,
                            void (*callback)(void* context, int32_t events)) {
    if (link == nullptr) return;
    EnterNetCriticalSection(&link->lock);
    link->context = context;
    link->callback = callback;
    LeaveNetCriticalSection(&link->lock);
}

void NetGameLinkUpdate(NetGameLink* link) {
    if (link == nullptr) return;
    // The comm links' lock first, as inside their processing pass.
    EnterNetCriticalSection(CommUDPGlobalLock());
    bool arrived = false;
    const int32_t before = link->inputFill;
    while (NetGameLinkReceiveOne(link))
        arrived = true;
    // Packets that stored nothing, such as keep-alives, do not trigger the callback.
    arrived = arrived && link->inputFill != before;
    const uint32_t now = NetTimeMs();
    const uint32_t elapsed = now - link->rateWindowStart;
    // The rates cover the time that really passed: 2000 bytes in 1250 ms give 1600 per second.
    // Then a new window starts.
    if (elapsed >= 1000) {
        link->recvRate = PerSecond(link->windowBytesIn, elapsed);
        link->sendRate = PerSecond(link->windowBytesOut, elapsed);
        link->recvPacketRate = PerSecond(link->windowPacketsIn, elapsed);
        link->sendPacketRate = PerSecond(link->windowPacketsOut, elapsed);
        link->windowBytesIn = link->windowBytesOut = link->windowPacketsIn = link->windowPacketsOut = 0;
        link->rateWindowStart = now;
    }
    CommUDP* c = link->comm;
    // Keep-alives go out after more than 500 ms without a send, and just while less than a quarter
    // of the send queue is unacknowledged. With a queue of 64 that means at most 15 packets.
    if (now - link->lastSend > kKeepAliveMs && c->state == kCommConnected &&
        c->sendWrite - c->sendAcked < uint32_t(c->sendQueueLength) / 4) {
        alignas(4) uint8_t run[32];
        NetGameLinkWriteRecord(run, kGameKindSync, nullptr, 0);
        NetGameLinkSendOne(link, reinterpret_cast<const GameRecord*>(run));
    }
    // The callback runs with the global comm lock held.
    if (arrived && link->callback != nullptr) link->callback(link->context, 1);
    LeaveNetCriticalSection(CommUDPGlobalLock());
}
