/*
 * Passes blocks of samples through one ring per queue and postpones the callbacks that result. A
 * table maps a queue index to a record in the caller's memory, and all queues share one event
 * list. Registration reserves event room and fills the table entry; submits then write entries
 * that the channels take at their own read positions. Takes, reports and a full release append
 * events, and the callbacks run in TamselDeliverQueueEvents. Unregistering drops a queue's waiting
 * events, so hand-backs its owner still needs have to be delivered first.
 */
#include "audio/codecs/legacy/TamselQueue.h"

#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/core/AudioCoreLock.h"
#include "core/Console.h"

#include <cstring>

namespace {

struct QueueEvent {
    uint16_t kind; // 1 hand-back, 0 position
    uint16_t queue;
    uintptr_t data; // a block's channel-0 data, or samples played
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(QueueEvent) == 8, "an event is 8 bytes");
#endif

// Room for the events a queue can list between two deliveries: one
// hand-back per ring entry and a few position reports.
constexpr uint32_t kReportsPerQueue = 4;
constexpr uint32_t kMinimumEvents = 96;

// The list's capacity is kept at or above reservedTotal, the sum of the reserved entries. A
// queue's own share is stored so that unregistering subtracts exactly what registering added.
struct Queues {
    TamselStreamQueue* table[kTamselMaxStreams] = {};
    uint32_t reserved[kTamselMaxStreams] = {};
    QueueEvent* events = nullptr;
    uint32_t eventCapacity = 0;
    uint32_t eventCount = 0;
    uint32_t reservedTotal = 0;
};

Queues gQueues;

bool Started() {
    return TamselIsRunning();
}

// Null covers both an index out of range and an empty table entry, so callers need a single test.
TamselStreamQueue* Queue(int queue) {
    if (queue < 0 || queue >= kTamselMaxStreams) return nullptr;
    return gQueues.table[queue];
}

int StreamSlots() {
    TamselConfig c;
    TamselGetConfig(&c);
    return c.streamCount > kTamselMaxStreams ? kTamselMaxStreams : c.streamCount;
}

void Append(uint16_t kind, int queue, uintptr_t data) {
    Queues& q = gQueues;
    if (q.eventCount >= q.eventCapacity) {
        // Cannot happen while every queue's room is reserved; said rather
        // than written past the list.
        ConsolePrintf("Tamsel: stream event list full, event %u of queue %d not listed\n", kind, queue);
        return;
    }
    q.events[q.eventCount++] = {kind, uint16_t(queue), data};
}

int16_t Wrap(int16_t position, int16_t capacity) {
    return int16_t(position + 1 >= capacity ? 0 : position + 1);
}

uintptr_t Address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The channel's bytes within its block: up to the next channel's data or
// the block's end.
uint32_t ChannelBytes(const TamselQueueEntry& e, uint32_t channels, uint32_t c) {
    // With a span of 4096 and channel 1 starting 1536 bytes after channel 0, channel 0 gets 1536
    // bytes and channel 1 gets 2560. Channel 0 must have the lowest address, as a pointer below it
    // or past the end gives 0.
    const uint8_t* p = e.data[c];
    const uint8_t* first = e.data[0];
    if (e.span == 0 || first == nullptr || first == reinterpret_cast<uint8_t*>(-1) || p == nullptr ||
        p == reinterpret_cast<uint8_t*>(-1))
        return 0;
    const uint8_t* end = first + e.span;
    if (p < first || p > end) return 0;
    const uint8_t* next = end;
    for (uint32_t j = 0; j < channels && j < 6; ++j) {
        const uint8_t* q = e.data[j];
        if (q == nullptr || q == reinterpret_cast<uint8_t*>(-1)) continue;
        // The strict comparison lets channels that share one pointer each keep the full run
        // instead of getting 0 bytes.
        if (q > p && q < next) next = q;
    }
    return uint32_t(next - p);
}

} // namespace

int TamselRegisterStreamQueue(TamselBlockReleaseCallback blockRelease, TamselPositionCallback position,
                              void* userData, void* record, uint32_t recordBytes) {
    if (!Started()) return kTamselNotStartedCode;
    if (record == nullptr || recordBytes < kTamselQueueRingOffset + 2 * sizeof(TamselQueueEntry))
        return kTamselNoVoiceCode;
    // With a 152-byte header and 32-byte entries, a record of 664 bytes gives (664 - 152) / 32 =
    // 16 entries, which hold 15 blocks. The count is clamped because ring positions are 16-bit
    // signed.
    const uint32_t entries = (recordBytes - kTamselQueueRingOffset) / uint32_t(sizeof(TamselQueueEntry));
    const int16_t capacity = int16_t(entries > 0x7FFF ? 0x7FFF : entries);
    LockAudioCoreSystem();
    const int slots = StreamSlots();
    int index = -1;
    for (int i = 0; i < slots; ++i)
        if (gQueues.table[i] == nullptr) {
            index = i;
            break;
        }
    int result = kTamselNoVoiceCode;
    if (index >= 0) {
        // Room for every event this queue can list between two deliveries,
        // reserved now so that listing in the mix allocates nothing.
        Queues& q = gQueues;
        const uint32_t room = uint32_t(capacity) + kReportsPerQueue;
        // A first queue of 16 entries needs 16 + 4 = 20 events, raised to 96; a second of 100
        // entries then needs 20 + 104 = 124. The minimum affects the capacity asked for, not
        // reservedTotal.
        uint32_t needed = q.reservedTotal + room;
        if (needed < kMinimumEvents) needed = kMinimumEvents;
        // Growth works on local copies, so if it fails the shared list, the totals and the table
        // entry stay as they were.
        void* events = q.events;
        uint32_t cap = q.eventCapacity;
        if (TamselGrowArray(&events, &cap, needed, sizeof(QueueEvent)) == 0) {
            q.events = static_cast<QueueEvent*>(events);
            q.eventCapacity = cap;
            q.reservedTotal += room;
            q.reserved[index] = room;
            auto* queue = static_cast<TamselStreamQueue*>(record);
            // Only the header is cleared; a ring entry has no meaning until a submit writes it.
            // This also leaves channelCount at 0, and takes return false until it is set.
            std::memset(static_cast<void*>(queue), 0, kTamselQueueRingOffset);
            queue->capacity = capacity;
            queue->blockRelease = blockRelease;
            queue->position = position;
            queue->userData = userData;
            queue->voiceHandle = -1;
            q.table[index] = queue;
            result = index;
        }
    }
    UnlockAudioCoreSystem();
    return result;
}

int TamselUnregisterStreamQueue(int queue) {
    if (!Started()) return kTamselNotStartedCode;
    if (Queue(queue) == nullptr) return kTamselBadHandleCode;
    LockAudioCoreSystem();
    Queues& q = gQueues;
    // Compacts the list in place, keeping the order of the other queues' events. The index can be
    // given to a new queue, whose callbacks would otherwise receive the old queue's events.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < q.eventCount; ++i)
        if (q.events[i].queue != queue) q.events[kept++] = q.events[i];
    q.eventCount = kept;
    // Gives the room back for later registrations; the list itself does not shrink.
    q.reservedTotal -= q.reserved[queue];
    q.reserved[queue] = 0;
    q.table[queue] = nullptr;
    UnlockAudioCoreSystem();
    return 0;
}

TamselStreamQueue* TamselQueueAt(int queue) {
    return Queue(queue);
}

int TamselQueueSubmit(int queue, const TamselQueueBlock* block) {
    if (!Started()) return kTamselNotStartedCode;
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr || block == nullptr) return kTamselBadHandleCode;
    const uint32_t channels = q->channelCount > 6 ? 6 : q->channelCount;
    // The slowest channel decides. The entry kept free protects a block that every channel has
    // taken but that is not yet handed back: with capacity 4, that block stays in its entry while
    // three newer ones fill the rest.
    for (uint32_t c = 0; c < channels; ++c)
        if (q->available[c] >= q->capacity - 1) return -13;
    TamselQueueEntry& e = q->Ring()[q->writePosition];
    e.span = block->span;
    e.countWord = block->countWord;
    for (int c = 0; c < 6; ++c)
        e.data[c] = block->data[c];
    for (uint32_t c = 0; c < channels; ++c)
        ++q->available[c];
    q->queuedSamples += block->countWord & ~kTamselContinuation;
    const uint32_t sequence = q->submitted++;
    q->writePosition = Wrap(q->writePosition, q->capacity);
    // Bit 31 is masked off so that a sequence number cannot be mistaken for a negative error code.
    return int(sequence & 0x7FFFFFFFu);
}

bool TamselQueueTakeBlock(int queue, int channel, TamselTakenBlock* out) {
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr || out == nullptr || channel < 0 || channel >= q->channelCount || channel >= 6)
        return false;
    const uint32_t channels = q->channelCount > 6 ? 6 : q->channelCount;
    // 1. The oldest block goes back once every channel has taken it.
    bool allTaken = true;
    for (uint32_t c = 0; c < channels; ++c)
        if (q->taken[c] <= q->released) allTaken = false;
    // Runs before the test for available blocks, so even a take that finds nothing hands back the
    // last finished block. At most one block goes back per take. With two channels and released at
    // 0, taken counts of 1 and 0 keep block 0, while 1 and 1 list it.
    if (allTaken) {
        if (q->blockRelease != nullptr) Append(1, queue, Address(q->Ring()[q->releasePosition].data[0]));
        q->releasePosition = Wrap(q->releasePosition, q->capacity);
        ++q->released;
    }
    // 2.
    if (q->available[channel] <= 0) return false;
    const TamselQueueEntry& e = q->Ring()[q->readPosition[channel]];
    const uint32_t count = e.countWord & ~kTamselContinuation;
    out->count = count;
    out->continuation = (e.countWord & kTamselContinuation) != 0 ? 0xFFFFFFFFu : 0u;
    out->data = e.data[channel];
    out->bytes = ChannelBytes(e, channels, uint32_t(channel));
    ++q->taken[channel];
    // 5. Every channel has taken it: the block is completed.
    bool completed = true;
    for (uint32_t c = 0; c < channels; ++c)
        if (q->taken[c] <= q->completed) completed = false;
    // True only for the take by the last channel to reach this block, so its samples move from
    // queued to completed once, not once per channel.
    if (completed) {
        ++q->completed;
        q->queuedSamples -= count <= q->queuedSamples ? count : q->queuedSamples;
        q->completedSamples += count;
    }
    q->readPosition[channel] = Wrap(q->readPosition[channel], q->capacity);
    --q->available[channel];
    return true;
}

uint8_t* TamselQueueTake(int queue, int channel, uint32_t* count, uint32_t* continuation) {
    TamselTakenBlock b;
    // When the take fails, count and continuation are left as the caller had them.
    if (!TamselQueueTakeBlock(queue, channel, &b)) return nullptr;
    if (count != nullptr) *count = b.count;
    if (continuation != nullptr) *continuation = b.continuation;
    return b.data != nullptr ? const_cast<uint8_t*>(b.data) : reinterpret_cast<uint8_t*>(-1);
}

int TamselQueueFreeEntries(int queue) {
    if (!Started()) return kTamselNotStartedCode;
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr) return kTamselBadHandleCode;
    int16_t largest = 0;
    const uint32_t channels = q->channelCount > 6 ? 6 : q->channelCount;
    for (uint32_t c = 0; c < channels; ++c)
        if (q->available[c] > largest) largest = q->available[c];
    // The number of submits that would succeed now: with capacity 16 and 3 and 5 blocks waiting on
    // two channels, 16 - 5 - 1 = 10.
    return q->capacity - largest - 1;
}

int32_t TamselQueueSampleTotal(int queue) {
    if (!Started()) return kTamselNotStartedCode;
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr) return kTamselBadHandleCode;
    // Added in 64 bits because two 32-bit counts can overflow, then clamped so that the result
    // stays apart from the negative codes.
    const uint64_t total = uint64_t(q->completedSamples) + q->queuedSamples;
    return total > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(total);
}

void TamselQueueReport(int queue, uint32_t samples) {
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr || samples == 0) return;
    // A block of 1024 samples counts as queued until its last take, then as completed; a report of
    // 256 leaves 768. The event carries the full reported number even when the subtraction is cut
    // short at 0.
    q->completedSamples -= samples <= q->completedSamples ? samples : q->completedSamples;
    if (q->position != nullptr) Append(0, queue, samples);
}

void TamselQueueReleaseAll(int queue) {
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr) return;
    // Includes blocks no channel has taken. This must precede the reset, which zeroes the counters
    // and would lose track of them.
    while (q->released != q->submitted) {
        if (q->blockRelease != nullptr) Append(1, queue, Address(q->Ring()[q->releasePosition].data[0]));
        q->releasePosition = Wrap(q->releasePosition, q->capacity);
        ++q->released;
    }
    TamselQueueReset(queue);
}

// Lists no hand-backs itself, and sequence numbers start again from 0. The callbacks, capacity and
// voice handle are kept.
void TamselQueueReset(int queue) {
    TamselStreamQueue* q = Queue(queue);
    if (q == nullptr) return;
    q->submitted = q->released = q->completed = 0;
    for (int c = 0; c < 6; ++c) {
        q->taken[c] = 0;
        q->readPosition[c] = 0;
        q->available[c] = 0;
    }
    q->releasePosition = q->writePosition = 0;
    q->queuedSamples = q->completedSamples = 0;
}

void TamselDeliverQueueEvents() {
    Queues& q = gQueues;
    for (uint32_t i = 0; i < q.eventCount; ++i) {
        // Copied by value, because a callback that registers a queue can make the list grow and
        // move.
        const QueueEvent e = q.events[i];
        TamselStreamQueue* queue = Queue(e.queue);
        if (queue == nullptr) continue;
        if (e.kind == 0) {
            if (queue->position != nullptr) queue->position(e.queue, uint32_t(e.data), queue->userData);
        } else if (queue->blockRelease != nullptr) {
            queue->blockRelease(reinterpret_cast<void*>(e.data), queue->userData);
        }
    }
    q.eventCount = 0;
}

uint32_t TamselQueueEventCount() {
    return gQueues.eventCount;
}

uint32_t TamselQueueEventCapacity() {
    return gQueues.eventCapacity;
}

int TamselFindStreamQueue(int32_t slot) {
    for (int i = 0; i < kTamselMaxStreams; ++i) {
        const TamselStreamQueue* q = gQueues.table[i];
        // Negative handles are skipped first, since -1 & 0xFF is 255 and would match slot 255. The
        // slot is the handle's low byte: 0x1203 names slot 3.
        if (q == nullptr || q->voiceHandle < 0) continue;
        if ((q->voiceHandle & 0xFF) == slot && TamselVoiceHandleValid(q->voiceHandle)) return i;
    }
    return -1;
}

void TamselResetStreamQueues() {
    Queues& q = gQueues;
    // Events still waiting are discarded without a callback. The queue records belong to their
    // callers and are not touched.
    TamselFree(q.events);
    q = Queues{};
}

uint32_t TamselStreamMemorySize(int plays, int queueEntries) {
    if (plays < 0) plays = 0;
    if (queueEntries < 0) queueEntries = 0;
    // For 2 plays and 16 entries this is 672 + 80 + 512 = 1264 bytes plus 4 per bus; negative
    // arguments count as 0.
    return 672u + 4u * kTamselBusCount + 40u * uint32_t(plays) + 32u * uint32_t(queueEntries);
}
