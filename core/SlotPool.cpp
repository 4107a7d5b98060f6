/*
 * Hands out fixed-size slots from a free list threaded through the unused slots themselves.
 * Creation carves one block into header and slots and links the pool into a global list; taking a
 * slot pops the list head and returning one pushes it back. Growth adds overflow blocks whose
 * slots join the same free list, so allocation never asks which block a slot came from. Only
 * numbering slots and releasing empty blocks look at block boundaries. The lock covers linking and
 * unlinking pools, not the slots.
 */
#include "core/SlotPool.h"

#include "core/Console.h"
#include "core/MemoryPool.h"
#include "platform/sys/Mutex.h"

#include <cstring>
#include <new>

struct SlotPoolOverflowBlock {
    SlotPoolOverflowBlock* Next;
    int Count;
    char* Slots;
};

namespace {

// Adding 15 and clearing the low four bits takes 17 to 32 and leaves 16 as it is.
constexpr size_t RoundUp16(size_t n) {
    return (n + 15) & ~static_cast<size_t>(15);
}
constexpr size_t kHeaderBytes = RoundUp16(sizeof(SlotPool));
constexpr size_t kOverflowHeaderBytes = RoundUp16(sizeof(SlotPoolOverflowBlock));

// The list of live pools changes rarely; a lock keeps creation from any
// thread safe. Built on first use, never torn down.
platform::sys::Mutex& ListLock() {
    // The mutex lives in static storage and its destructor is never run, so a pool deleted during
    // program exit can still take the lock.
    alignas(platform::sys::Mutex) static unsigned char storage[sizeof(platform::sys::Mutex)];
    static platform::sys::Mutex* lock = new (storage) platform::sys::Mutex();
    return *lock;
}

SlotPool* gFirstSlotPool = nullptr;

// Pushes slots [first, first + count) so that the lowest address comes out first.
void PushSlots(SlotPool* pool, char* first, int count) {
    // Working from the last slot down leaves the first on top. Three 16-byte slots are pushed at
    // offsets 32, 16 and 0, and the one at 32 links to the previous head. A count of 0 changes
    // nothing.
    void* next = pool->FreeList;
    for (int i = count; i-- > 0;) {
        char* slot = first + static_cast<size_t>(i) * pool->SlotSize;
        *reinterpret_cast<void**>(slot) = next;
        next = slot;
    }
    pool->FreeList = next;
}

bool InRange(const void* p, const char* first, int count, int slotSize) {
    const char* c = static_cast<const char*>(p);
    // The end is exclusive, and the product is formed in size_t so that it does not overflow int.
    return c >= first && c < first + static_cast<size_t>(count) * slotSize;
}

} // namespace

SlotPool* NewSlotPool(int slotSize, int count, const char* name, unsigned memoryPoolFlags) {
    if (count < 0 || slotSize < 0) return nullptr;
    const size_t link = sizeof(void*);
    // A free slot has to hold its link. With 8-byte pointers, sizes 0 and 5 become 8, and 12
    // becomes 16.
    size_t size = slotSize < static_cast<int>(link) ? link : static_cast<size_t>(slotSize);
    size = (size + link - 1) & ~(link - 1);
    // The product is taken in 64 bits so that the limit below sees the true size before it is
    // narrowed to the allocator's int.
    const uint64_t bytes = kHeaderBytes + static_cast<uint64_t>(size) * static_cast<uint64_t>(count);
    if (bytes > 0x7FFFFFFFu) return nullptr;

    char* block = static_cast<char*>(PoolMalloc(static_cast<int>(bytes), name, memoryPoolFlags));
    SlotPool* pool = reinterpret_cast<SlotPool*>(block);
    // Zeroing gives the null list links, the empty overflow list and the zero used count that the
    // code below does not set.
    std::memset(pool, 0, sizeof(SlotPool));
    pool->Flags = SlotPool::kDefaultFlags;
    pool->SlotSize = static_cast<int>(size);
    pool->InitialCount = count;
    pool->NumSlots = count;
    pool->MemoryPoolFlags = memoryPoolFlags;
    pool->BaseSlots = block + kHeaderBytes;
    // Copies at most 31 characters; the last byte of Name is still zero from the memset, so a
    // longer name is cut but terminated.
    std::strncpy(pool->Name, name != nullptr ? name : "", SlotPool::kNameLength);
    // Has to follow the assignment of SlotSize, which PushSlots uses as its stride.
    PushSlots(pool, pool->BaseSlots, count);

    platform::sys::Mutex& lock = ListLock();
    lock.Lock();
    pool->Next = gFirstSlotPool;
    if (gFirstSlotPool != nullptr) gFirstSlotPool->Prev = pool;
    gFirstSlotPool = pool;
    lock.Unlock();
    return pool;
}

void DeleteSlotPool(SlotPool* pool) {
    if (pool == nullptr) return;
    platform::sys::Mutex& lock = ListLock();
    lock.Lock();
    if (pool->Prev != nullptr)
        pool->Prev->Next = pool->Next;
    else if (gFirstSlotPool == pool)
        gFirstSlotPool = pool->Next;
    if (pool->Next != nullptr) pool->Next->Prev = pool->Prev;
    lock.Unlock();

    if ((pool->Flags & SlotPool::kLeakCheck) != 0 && pool->NumAllocated != 0) {
        ConsolePrintf("SlotPool \"%s\": %d of %d slots still in use when deleted\n", pool->Name,
                      pool->NumAllocated, pool->NumSlots);
    }
    // Overflow blocks go before the pool because their list starts in its header, and each Next is
    // read before the block holding it is freed.
    for (SlotPoolOverflowBlock* b = pool->FirstOverflow; b != nullptr;) {
        SlotPoolOverflowBlock* next = b->Next;
        PoolFree(b);
        b = next;
    }
    PoolFree(pool);
}

SlotPool* SlotPoolManager::GetFirst() {
    return gFirstSlotPool;
}

bool SlotPool::Grow(int n) {
    if (n <= 0) return false;
    const uint64_t bytes = kOverflowHeaderBytes + static_cast<uint64_t>(SlotSize) * static_cast<uint64_t>(n);
    if (bytes > 0x7FFFFFFFu) return false;
    char* block = static_cast<char*>(PoolMallocImpl(static_cast<int>(bytes), Name, MemoryPoolFlags));
    // Nothing in the pool has changed yet, so a failed growth leaves it usable as it was.
    if (block == nullptr) return false;
    SlotPoolOverflowBlock* b = reinterpret_cast<SlotPoolOverflowBlock*>(block);
    b->Next = nullptr;
    b->Count = n;
    b->Slots = block + kOverflowHeaderBytes;
    // Appending at the tail keeps the blocks in creation order, which GetSlotNumber counts on.
    if (LastOverflow != nullptr)
        LastOverflow->Next = b;
    else
        FirstOverflow = b;
    LastOverflow = b;
    NumSlots += n;
    PushSlots(this, b->Slots, n);
    return true;
}

void* SlotPool::FastMalloc() {
    void* slot = FreeList;
    if (slot == nullptr) return nullptr;
    // The link must be read before the clear below wipes it. Without kClear the slot goes out with
    // the old link still in its first word.
    FreeList = *static_cast<void**>(slot);
    ++NumAllocated;
    if ((Flags & kClear) != 0) std::memset(slot, 0, static_cast<size_t>(SlotSize));
    return slot;
}

void* SlotPool::Malloc() {
    // An initial count of 100 grows by 26 and one of 0 by 1. Grow's result can be ignored, since
    // FastMalloc returns null if the list is still empty.
    if (FreeList == nullptr && (Flags & kGrow) != 0) Grow(InitialCount / 4 + 1);
    return FastMalloc();
}

void* SlotPool::MallocList(int count, void** last) {
    if (count <= 0) return nullptr;
    int free = NumSlots - NumAllocated;
    if (free < count) {
        if ((Flags & kGrow) == 0) return nullptr;
        const int step = InitialCount / 4 + 1;
        // Grows by the shortfall or the usual step, whichever is larger. With an initial count of
        // 100 and 10 slots free, asking for 50 adds 40, while asking for 20 adds 26.
        if (!Grow(count - free > step ? count - free : step)) return nullptr;
    }
    void* first = nullptr;
    void* prev = nullptr;
    for (int i = 0; i < count; ++i) {
        // FastMalloc may clear the slot, so its link is written only afterwards, when the next
        // slot is known.
        void* slot = FastMalloc();
        if (prev != nullptr)
            *static_cast<void**>(prev) = slot;
        else
            first = slot;
        prev = slot;
    }
    *static_cast<void**>(prev) = nullptr;
    if (last != nullptr) *last = prev;
    return first;
}

// The slot must belong to this pool and be in use. It becomes the new head, so the slot freed last
// is handed out first.
void SlotPool::Free(void* slot) {
    if (slot == nullptr) return;
    *static_cast<void**>(slot) = FreeList;
    FreeList = slot;
    --NumAllocated;
}

int SlotPool::GetSlotNumber(const void* slot) const {
    const char* p = static_cast<const char*>(slot);
    if (InRange(p, BaseSlots, InitialCount, SlotSize)) {
        const size_t offset = static_cast<size_t>(p - BaseSlots);
        // With 16-byte slots, offset 32 is slot 2, while offset 20 lies inside a slot and gives
        // -1.
        return offset % SlotSize == 0 ? static_cast<int>(offset / SlotSize) : -1;
    }
    // Overflow numbers continue after the initial slots: with 100 of those and a first block of
    // 26, that block covers 100 to 125. Releasing an earlier block shifts the numbers of later
    // ones.
    int index = InitialCount;
    for (const SlotPoolOverflowBlock* b = FirstOverflow; b != nullptr; b = b->Next) {
        if (InRange(p, b->Slots, b->Count, SlotSize)) {
            const size_t offset = static_cast<size_t>(p - b->Slots);
            return offset % SlotSize == 0 ? index + static_cast<int>(offset / SlotSize) : -1;
        }
        index += b->Count;
    }
    return -1;
}

void SlotPool::FreeEmptyOverflowBlocks() {
    SlotPoolOverflowBlock* prevBlock = nullptr;
    for (SlotPoolOverflowBlock* b = FirstOverflow; b != nullptr;) {
        SlotPoolOverflowBlock* next = b->Next;
        int freeInBlock = 0;
        // A block can go only if all its slots are on the free list, so the whole list is walked
        // once for each block.
        for (void* s = FreeList; s != nullptr; s = *static_cast<void**>(s))
            if (InRange(s, b->Slots, b->Count, SlotSize)) ++freeInBlock;
        if (freeInBlock != b->Count) {
            prevBlock = b;
            b = next;
            continue;
        }
        // Drop the block's slots from the free list, then the block.
        void** link = &FreeList;
        // Must finish before the block is freed, as the links are stored inside it. After a
        // removal, link stays put so that the slot now behind it is tested too.
        while (*link != nullptr) {
            if (InRange(*link, b->Slots, b->Count, SlotSize))
                *link = *static_cast<void**>(*link);
            else
                link = static_cast<void**>(*link);
        }
        if (prevBlock != nullptr)
            prevBlock->Next = next;
        else
            FirstOverflow = next;
        // Keeps the tail valid for the next Grow; it becomes null when no overflow block is left.
        if (LastOverflow == b) LastOverflow = prevBlock;
        NumSlots -= b->Count;
        PoolFree(b);
        b = next;
    }
}
