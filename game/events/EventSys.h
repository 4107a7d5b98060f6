#pragma once
// The event queues. Events are objects built in place at the write end of a
// queue and do their work when the queue processes them, after which they are
// destroyed in place. Two queues exist:
//  - the general queue (index 0, 256 KB), pumped once per frame;
//  - the simulation queue (index 1, 16 KB), which drains the general queue
//    before each of its own events and after the last one, so an event that a
//    simulation handler posts runs right after that handler.
// Everything here runs on the game thread only.
//
// Building an event:
//     if (void* mem = EventSys::AllocateEvent(sizeof(EFoo), EventSys::kGeneralQueue))
//         new (mem) EFoo(args);
// or, the same in one call, EventSys::Post<EFoo>(EventSys::kGeneralQueue, args).
// A caller that gets null does nothing further. Memory handed out and never
// constructed is skipped by processing.
#include "core/Hash.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace EventSys {

enum QueueIndex : int {
    kGeneralQueue = 0,
    kSimulationQueue = 1,
    kNumQueues = 2,
};

constexpr uint32_t kGeneralQueueSize = 256 * 1024;
constexpr uint32_t kSimulationQueueSize = 16 * 1024;
// Events are placed on 16-byte boundaries and their sizes rounded up to 16.
constexpr uint32_t kEventAlignment = 16;

// Base of every event. Process runs when the queue reaches the event; the
// destructor runs right after it. An event does nothing by default.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    virtual ~Event() = default;

    virtual void Process() {}

    // The UCrc32 of the event's class name; 0 for events without a kind.
    uint32_t GetKind() const { return mKind; }

protected:
    explicit Event(uint32_t kind) : mKind(kind) {}

private:
    uint32_t mKind = 0;
};

// One queue: a bump allocator over a fixed block. Events are processed in the
// order they were allocated, including events allocated while the queue is
// being processed; the block is reused from its start once every event has
// been processed. A full queue refuses allocations (null) and keeps every event
// it holds.
class Queue {
public:
    // `block` must be 16-byte aligned and outlive the queue. Usable in static
    // initialisers, so the program's queues exist before any code runs.
    constexpr Queue(unsigned char* block, uint32_t capacity, const char* name)
        : mBlock(block), mCapacity(capacity & ~(kEventAlignment - 1)), mName(name) {}

    // Room for an event of `size` bytes (rounded up to 16), zero-filled, or
    // null for size 0, an oversized request or a full queue. Counts the event.
    void* Allocate(uint32_t size);

    // Processes the pending events in order until none is left. A nested call
    // made by an event of this queue returns at once (the outer call carries
    // on). Returns the number of events processed.
    uint32_t Process();
    // Processes the oldest pending event only; false when none was pending or
    // the queue is already being processed.
    bool ProcessOne();

    // Destroys the pending events without processing them and empties the
    // queue (start-up and shutdown).
    void Clear();

    uint32_t GetEventCount() const { return mNumEvents; }       // pending events
    uint32_t GetTotalAllocated() const { return mTotalEvents; } // events ever allocated
    uint32_t GetUsedBytes() const { return mWrite; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetRefusedCount() const { return mRefused; } // allocations refused for want of room
    const char* GetName() const { return mName; }
    bool IsProcessing() const { return mProcessing; }
    bool Contains(const void* p) const {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        return c >= mBlock && c < mBlock + mCapacity;
    }

private:
    struct SlotHeader; // precedes every event in the block

    void RunSlot(uint32_t offset);

    unsigned char* mBlock;
    uint32_t mCapacity;
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
    uint32_t mNumEvents = 0;
    uint32_t mTotalEvents = 0;
    uint32_t mRefused = 0;
    bool mProcessing = false;
    const char* mName;
};

// The queue of an index, or null for an index other than 0 and 1.
Queue* GetQueue(int queueIndex);

// The index of the queue holding `event`, or -1.
int QueueIndexOf(const void* event);

// Empties both queues (destroying pending events unprocessed). Called once by
// the game's initialisation; safe to call again.
void InitQueues();

// Room for an event of that size at the write end of the queue; null for size
// 0, an unknown queue index or a full queue.
void* AllocateEvent(uint32_t size, int queueIndex);

// Builds an event of type E in place in the queue; null when no room was given.
template <class E, class... Args> E* Post(int queueIndex, Args&&... args) {
    static_assert(alignof(E) <= kEventAlignment, "events are placed on 16-byte boundaries");
    void* mem = AllocateEvent(static_cast<uint32_t>(sizeof(E)), queueIndex);
    if (mem == nullptr) return nullptr;
    return new (mem) E(std::forward<Args>(args)...);
}

// Pumps the general queue (once per frame). Returns the events processed.
uint32_t PumpGeneralQueue();
// Pumps the simulation queue: before each of its events and after the last,
// the general queue is drained. Returns the simulation events processed.
uint32_t PumpSimulationQueue();
// Pumps the queue of that index as above (0 on an unknown index).
uint32_t PumpQueue(int queueIndex);

// The event system's allocator for its own bookkeeping (the event sequencer's
// containers): small blocks from FastMem under the name "EventSys".
void* Alloc(uint32_t size);
void Free(void* block, uint32_t size);

// A CARP-style data node read by the event data: {tag, flags, child count,
// offset}. GetChildren gives the node's child array: with flag bit 1 the offset
// counts 16-byte units from the node itself, otherwise it is an address.
struct DataNode {
    enum : uint32_t { kRelative = 1u << 1 };

    uint32_t tag;
    uint32_t flags;
    uint32_t numChildren;
    int32_t offset;

    static DataNode* GetChildren(const DataNode* node);
};
static_assert(sizeof(DataNode) == 16, "a data node is 16 bytes");

} // namespace EventSys
