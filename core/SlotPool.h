#pragma once
// Named pools of fixed-size slots. A pool starts with its initial slots in
// one block with its header, taken from the memory pools; when it runs empty
// and may grow, it appends an overflow block of (initial count / 4) + 1
// slots. Free slots are chained through their first word, so a slot holds at
// least one pointer and its size is rounded up to a multiple of a pointer.
//
// The used count and the free-list head are plain fields that some callers
// update themselves (returning a slot = link word := FreeList, FreeList :=
// slot, NumAllocated - 1). Pools take no lock; their owners do.
#include <cstdint>

struct SlotPoolOverflowBlock;

struct SlotPool {
    enum Flags : uint32_t {
        kGrow = 1,      // grow when empty
        kClear = 2,     // zero a slot when it is handed out
        kCinematic = 4, // kept for its owner; allocation does not read it
        kLeakCheck = 8, // report slots still in use when the pool is deleted
        kDefaultFlags = kGrow | kClear | kLeakCheck,
    };
    static constexpr int kNameLength = 31;

    // Linked list of every live slot pool.
    SlotPool* Next;
    SlotPool* Prev;
    uint32_t Flags;
    int SlotSize;     // bytes per slot after rounding
    int InitialCount; // slots given at creation; growth steps are based on it
    int NumSlots;     // slots over all blocks
    int NumAllocated; // slots in use
    void* FreeList;   // first free slot; each free slot's first word links the next
    unsigned MemoryPoolFlags;
    char* BaseSlots; // the initial slots, right after the header
    SlotPoolOverflowBlock* FirstOverflow;
    SlotPoolOverflowBlock* LastOverflow;
    char Name[kNameLength + 1];

    // A slot (cleared when kClear is set), growing first when the pool is
    // empty and kGrow is set; null when no slot can be had.
    void* Malloc();
    void* MallocImpl() { return Malloc(); }
    // A slot without the growth path; null when the pool is empty.
    void* FastMalloc();
    // The first of a chain of count slots linked through their first words
    // (the last one's link is null, and it is stored in *last when given);
    // null when fewer are free and the pool may not grow.
    void* MallocList(int count, void** last);
    // Puts a slot back on the free list; nothing for null.
    void Free(void* slot);

    bool IsFull() const { return FreeList == nullptr; }
    int GetNumSlots() const { return NumSlots; }
    int NumFreeSlots() const { return NumSlots - NumAllocated; }
    // Index of the slot at the address: the initial slots first, then each
    // overflow block in creation order; -1 when it is not a slot of this pool.
    int GetSlotNumber(const void* slot) const;
    // Appends an overflow block of n slots; false when memory runs out.
    bool Grow(int n);
    // Frees the overflow blocks none of whose slots is in use.
    void FreeEmptyOverflowBlocks();

    void SetFlags(uint32_t flags) { Flags |= flags; }
    void ClearFlags(uint32_t flags) { Flags &= ~flags; }
};

// Creates a pool of count slots of slotSize bytes, its header and slots in
// one block from the memory pool the flag word names (a request the pool
// cannot meet ends the program, as PoolMalloc does). Starts with kDefaultFlags.
SlotPool* NewSlotPool(int slotSize, int count, const char* name, unsigned memoryPoolFlags);
// Unlinks the pool, reports leaked slots when kLeakCheck is set, and frees its
// blocks. Nothing for null.
void DeleteSlotPool(SlotPool* pool);

struct SlotPoolManager {
    static void Delete(SlotPool* pool) { DeleteSlotPool(pool); }
    // The most recently created live pool; follow Next for the others.
    static SlotPool* GetFirst();
};
