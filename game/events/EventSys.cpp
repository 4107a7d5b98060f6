/*
 * Stores events of mixed sizes back to back in two fixed blocks and runs them in allocation order.
 * Allocate appends a header and a zero-filled slot at mWrite; Process, ProcessOne and Clear step
 * from mRead by the slot sizes, and both offsets return to 0 only when nothing is left. Space
 * already processed is therefore not reused while later events wait. The pump functions decide how
 * the two queues interleave, and mProcessing keeps a handler from re-entering the queue that is
 * running it.
 */
#include "game/events/EventSys.h"

#include "core/Console.h"
#include "core/FastMem.h"

#include <cstring>

namespace EventSys {

// Sits in front of every event: the slot's whole size (header included), so
// that processing can step from one event to the next.
struct Queue::SlotHeader {
    uint32_t slotSize;
    // The size the caller asked for, before rounding; stepping through the block uses slotSize
    // instead.
    uint32_t eventSize;
    uint32_t reserved[2];
};

namespace {

// Relies on the alignment being a power of two: for 20, 20 + 15 = 35, and clearing the low four
// bits gives 32.
constexpr uint32_t RoundUp16(uint32_t size) {
    return (size + (kEventAlignment - 1)) & ~(kEventAlignment - 1);
}

alignas(kEventAlignment) unsigned char gGeneralBlock[kGeneralQueueSize];
alignas(kEventAlignment) unsigned char gSimulationBlock[kSimulationQueueSize];

constinit Queue gGeneralQueue(gGeneralBlock, kGeneralQueueSize, "EventQueue");
constinit Queue gSimulationQueue(gSimulationBlock, kSimulationQueueSize, "SimEventQueue");

} // namespace

void* Queue::Allocate(uint32_t size) {
    static_assert(sizeof(SlotHeader) == kEventAlignment, "the slot header keeps events 16-byte aligned");
    if (size == 0) return nullptr;
    // Refuse sizes whose rounding or header would wrap before comparing.
    if (size > mCapacity) {
        ++mRefused;
        ConsolePrintf("%s: event of %u bytes exceeds the queue\n", mName, size);
        return nullptr;
    }
    // A 20-byte event takes 16 + 32 = 48 bytes. The header also counts against the capacity, so
    // the largest event the 16 KB queue can hold is 16368 bytes.
    const uint32_t slot = sizeof(SlotHeader) + RoundUp16(size);
    // mWrite never passes mCapacity, so the subtraction cannot wrap.
    if (slot > mCapacity - mWrite) {
        ++mRefused;
        ConsolePrintf("%s: full (%u of %u bytes used), event of %u bytes refused\n", mName, mWrite, mCapacity,
                      size);
        return nullptr;
    }
    SlotHeader* header = reinterpret_cast<SlotHeader*>(mBlock + mWrite);
    header->slotSize = slot;
    header->eventSize = size;
    header->reserved[0] = header->reserved[1] = 0;
    void* event = mBlock + mWrite + sizeof(SlotHeader);
    // Zero-filled so that a slot nobody constructed reads as empty.
    std::memset(event, 0, slot - sizeof(SlotHeader));
    mWrite += slot;
    ++mNumEvents;
    ++mTotalEvents;
    return event;
}

void Queue::RunSlot(uint32_t offset) {
    void* storage = mBlock + offset + sizeof(SlotHeader);
    // A slot whose memory was handed out but never constructed still holds
    // zeroes where an event keeps its table pointer: skip it.
    uintptr_t firstWord;
    // Even a 1-byte request has 16 bytes behind its header, so this read stays inside the slot.
    std::memcpy(&firstWord, storage, sizeof(firstWord));
    if (firstWord == 0) return;
    Event* event = static_cast<Event*>(storage);
    event->Process();
    event->~Event();
}

bool Queue::ProcessOne() {
    if (mProcessing || mRead >= mWrite) return false;
    mProcessing = true;
    const uint32_t offset = mRead;
    const SlotHeader* header = reinterpret_cast<const SlotHeader*>(mBlock + offset);
    // The slot leaves the pending range before its handler runs, so whatever the handler posts
    // lands at mWrite, behind the events already waiting.
    mRead += header->slotSize;
    --mNumEvents;
    RunSlot(offset);
    // Must follow RunSlot: with the offsets reset earlier, an event posted by the handler would be
    // built over the one still running.
    if (mRead >= mWrite) mRead = mWrite = 0; // drained: reuse the block from its start
    mProcessing = false;
    return true;
}

uint32_t Queue::Process() {
    if (mProcessing) return 0;
    mProcessing = true;
    uint32_t processed = 0;
    // mWrite is read again on each pass, so events posted by the handlers are run by this same
    // call.
    while (mRead < mWrite) {
        const uint32_t offset = mRead;
        const SlotHeader* header = reinterpret_cast<const SlotHeader*>(mBlock + offset);
        mRead += header->slotSize;
        --mNumEvents;
        RunSlot(offset);
        ++processed;
    }
    mRead = mWrite = 0;
    mProcessing = false;
    return processed;
}

// Steps through the slots as Process does but runs destructors only. The total and refused counts
// are kept.
void Queue::Clear() {
    uint32_t offset = mRead;
    while (offset < mWrite) {
        const SlotHeader* header = reinterpret_cast<const SlotHeader*>(mBlock + offset);
        void* storage = mBlock + offset + sizeof(SlotHeader);
        offset += header->slotSize;
        uintptr_t firstWord;
        std::memcpy(&firstWord, storage, sizeof(firstWord));
        if (firstWord != 0) static_cast<Event*>(storage)->~Event();
    }
    mRead = mWrite = 0;
    mNumEvents = 0;
}

Queue* GetQueue(int queueIndex) {
    switch (queueIndex) {
    case kGeneralQueue:
        return &gGeneralQueue;
    case kSimulationQueue:
        return &gSimulationQueue;
    default:
        return nullptr;
    }
}

int QueueIndexOf(const void* event) {
    // Decided by address alone, so a pointer to an event already destroyed still yields its queue.
    if (gGeneralQueue.Contains(event)) return kGeneralQueue;
    if (gSimulationQueue.Contains(event)) return kSimulationQueue;
    return -1;
}

void InitQueues() {
    gGeneralQueue.Clear();
    gSimulationQueue.Clear();
}

void* AllocateEvent(uint32_t size, int queueIndex) {
    Queue* queue = GetQueue(queueIndex);
    if (queue == nullptr) {
        ConsolePrintf("EventSys: no event queue %d\n", queueIndex);
        return nullptr;
    }
    return queue->Allocate(size);
}

uint32_t PumpGeneralQueue() {
    return gGeneralQueue.Process();
}

uint32_t PumpSimulationQueue() {
    // Without this check, a call from a simulation handler would drain the general queue in the
    // middle of that handler.
    if (gSimulationQueue.IsProcessing()) return 0;
    uint32_t processed = 0;
    for (;;) {
        gGeneralQueue.Process();
        // With S1 and S2 waiting and S1 posting G1 on the general queue, the order is S1, G1, S2
        // and the result is 2.
        if (!gSimulationQueue.ProcessOne()) break;
        ++processed;
    }
    return processed;
}

uint32_t PumpQueue(int queueIndex) {
    switch (queueIndex) {
    case kGeneralQueue:
        return PumpGeneralQueue();
    case kSimulationQueue:
        return PumpSimulationQueue();
    default:
        return 0;
    }
}

void* Alloc(uint32_t size) {
    return FastMemAlloc(size, "EventSys");
}

void Free(void* block, uint32_t size) {
    // The size is not recorded here, so the caller has to remember it and hand it back.
    if (block != nullptr) FastMemFree(block, size, "EventSys");
}

DataNode* DataNode::GetChildren(const DataNode* node) {
    if (node == nullptr) return nullptr;
    // Pointer arithmetic on DataNode supplies the 16-byte unit: offset 3 is 48 bytes past the
    // node, and a negative offset points before it.
    if ((node->flags & kRelative) != 0) return const_cast<DataNode*>(node) + node->offset;
    // Going through uint32_t first keeps an address with the top bit set from being sign-extended
    // where pointers are 64 bits wide.
    return reinterpret_cast<DataNode*>(static_cast<uintptr_t>(static_cast<uint32_t>(node->offset)));
}

} // namespace EventSys
