#pragma once
// Stream queues: the data blocks of one legacy sound stream on their way
// from the code that reads them (the stream channels) to the decode nodes
// of the stream's mixer voices, one voice per channel of the sound. Every
// block holds a run of samples for every channel; each channel takes the
// blocks in order at its own pace, and a block is handed back to its owner
// at the first take (by any channel) after every channel has taken it.
// Hand-backs and position reports are collected in one library-wide event
// list and delivered outside the decoding (TamselDeliverQueueEvents).
//
// Registration, submits and unregistration happen under the audio-core
// lock; takes happen in the mix on the audio thread, which holds the lock.
// The event list is appended to and delivered on the audio thread only, so
// callbacks never run inside a decoder's pull.
#include "audio/codecs/SampleHeaders.h"

#include <cstdint>

constexpr int kTamselMaxStreams = 32;
constexpr uint32_t kTamselQueueHeaderBytes = 152;
constexpr uint32_t kTamselQueueEntryBytes = 32;
constexpr uint32_t kTamselContinuation = 0x80000000u;

using TamselBlockReleaseCallback = void (*)(void* data, void* userData);
using TamselPositionCallback = void (*)(int32_t queue, uint32_t data, void* userData);

// A ring entry. The first word keeps the block's span: the bytes from
// channel 0's data to the end of the block, which bounds every channel's
// data (0: unknown, and the decoders then read nothing).
struct TamselQueueEntry {
    uint32_t span;
    uint32_t countWord; // sample count, continuation flag in bit 31
    uint8_t* data[6];   // per channel; null: no data for that channel
};

// The queue record, in memory the caller provides (header, then the ring).
struct TamselStreamQueue {
    int32_t voiceHandle; // the stream's voice group; -1 when it has none
    uint32_t submitted;  // blocks submitted so far (the next block's sequence number)
    uint32_t released;   // blocks handed back so far
    uint32_t completed;  // blocks every channel has taken
    uint32_t taken[6];
    int16_t readPosition[6];
    int16_t available[6]; // entries each channel has not taken yet
    int16_t capacity;
    int16_t releasePosition;
    int16_t writePosition;
    uint32_t queuedSamples;    // submitted and not yet completed
    uint32_t completedSamples; // of completed blocks, less what has been reported played
    TamselBlockReleaseCallback blockRelease;
    TamselPositionCallback position;
    void* userData;
    uint8_t channelCount;
    // The stream code's fields.
    uint8_t reportingChannel; // the channel whose pulls report what was played
    xj::audio::core::SampleFormat format;
    uint8_t* timeStretchData[6]; // owned while the voices run
    uint32_t timeStretchBytes[6];
    TamselQueueEntry* Ring();
};
// The ring follows the 152-byte header (further on where pointers are wider).
constexpr uint32_t kTamselQueueRingOffset = sizeof(TamselStreamQueue) <= kTamselQueueHeaderBytes
                                                ? kTamselQueueHeaderBytes
                                                : (uint32_t(sizeof(TamselStreamQueue)) + 15u) & ~15u;
inline TamselQueueEntry* TamselStreamQueue::Ring() {
    return reinterpret_cast<TamselQueueEntry*>(reinterpret_cast<uint8_t*>(this) + kTamselQueueRingOffset);
}
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(TamselQueueEntry) == kTamselQueueEntryBytes, "a ring entry is 32 bytes");
static_assert(sizeof(TamselStreamQueue) <= kTamselQueueHeaderBytes, "the queue header is 152 bytes");
#endif

// A submit's block description: the sample count word in the second word,
// the channels' data pointers from the fourth on. The first word gives the
// block's span (see TamselQueueEntry).
struct TamselQueueBlock {
    uint32_t span;
    uint32_t countWord;
    uint32_t unused;
    uint8_t* data[6];
};

// Registers a queue in the first empty table entry: the queue index, -10
// when the library is not started, -9 when the table is full, the record is
// too small for two entries or the event list cannot take its events.
int TamselRegisterStreamQueue(TamselBlockReleaseCallback blockRelease, TamselPositionCallback position,
                              void* userData, void* record, uint32_t recordBytes);
// 0, -10 when not started, -8 for an index that names no queue. Events
// still listed for the queue are dropped.
int TamselUnregisterStreamQueue(int queue);
// The registered record, or null.
TamselStreamQueue* TamselQueueAt(int queue);

// The block's sequence number, -13 when a channel's ring is full (the ring
// holds capacity - 1 blocks), -10 when not started, -8 for a bad index.
int TamselQueueSubmit(int queue, const TamselQueueBlock* block);
// The data pointer of the channel's next block, (uint8_t*)-1 when that
// block has no data for the channel, or null when the channel has nothing.
uint8_t* TamselQueueTake(int queue, int channel, uint32_t* count, uint32_t* continuation);

struct TamselTakenBlock {
    const uint8_t* data;   // null: the block has no data for this channel
    uint32_t count;        // samples
    uint32_t continuation; // all bits set when the block continues the stream
    uint32_t bytes;        // the channel's data within the block
};
// The take operation as the decode nodes use it; false when the channel
// has nothing left.
bool TamselQueueTakeBlock(int queue, int channel, TamselTakenBlock* out);

// capacity - the largest available count - 1 (-10 when not started).
int TamselQueueFreeEntries(int queue);
// Completed plus queued samples (-10 when not started).
int32_t TamselQueueSampleTotal(int queue);
// A decode node of the reporting channel played `samples`: the completed
// samples drop by them (not below 0) and, with a position callback, a
// position event is listed.
void TamselQueueReport(int queue, uint32_t samples);
// Lists hand-back events for every block not yet handed back, as when its
// voices are gone; the ring is left empty.
void TamselQueueReleaseAll(int queue);
// Counters and positions back to an empty ring.
void TamselQueueReset(int queue);

// Delivers the listed events in order (events listed during delivery in the
// same pass) and empties the list.
void TamselDeliverQueueEvents();
// Events waiting, and the room reserved for them.
uint32_t TamselQueueEventCount();
uint32_t TamselQueueEventCapacity();

// The index of the first queue whose voice handle is valid and names the
// slot; -1 when none.
int TamselFindStreamQueue(int32_t slot);

// Empties the table and frees the event list (the library's stop).
void TamselResetStreamQueues();

// Bytes a stream channel needs: 672 + 4 x bus count + 40 x plays + 32 x
// queue entries.
uint32_t TamselStreamMemorySize(int plays, int queueEntries);
