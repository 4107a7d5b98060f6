#pragma once
// The track streamer's memory pool: one large block managed with an
// address-ordered list of at most 192 block records kept inside the pool
// object (no memory is allocated for bookkeeping). Each allocation chooses
// best fit, the lowest or the highest fitting hole, or an explicit address;
// sizes are rounded up to 128 bytes and blocks are 128-byte aligned.
//
// The pool also serves a numbered memory pool as its external allocator, so
// that other subsystems borrow its memory through PoolMalloc; their blocks are
// named "[U] <name>". Every call, from the pool layer or from the owner, holds
// that numbered pool's mutex.
//
// In sanitizer builds free memory is poisoned, so a read or write into a block
// after it was freed is reported where it happens.
#include <cstdint>

// Attached to a borrowed block by its owner: called with (new address, old
// address, size) if the block is ever moved.
using TSBlockCallback = void (*)(void* newAddress, void* oldAddress, int size);

class TSMemoryPool {
public:
    static constexpr int kNumRecords = 192;
    static constexpr int kUnit = 128;
    static constexpr int kNameLength = 32;

    struct Block {
        Block* next;
        Block* prev;
        uintptr_t address;
        int32_t size; // a multiple of 128
        uint8_t allocated;
        uint8_t busy;
        uint8_t hasCallback;
        uint8_t spare[2];
        TSBlockCallback callback;
        int32_t requestedSize;
        void* owner; // the track section that owns it; null for a borrowed block
        char name[kNameLength];
    };

    // What the caller attaches to its block.
    struct OwnerRecord {
        uint8_t busy;
        uint8_t hasCallback;
        TSBlockCallback callback;
        void* owner;
    };

    // Manages [base, base + size): base must be 128-byte aligned and size a
    // multiple of 128. Registers itself as the external allocator of the
    // numbered pool.
    TSMemoryPool(void* base, int size, const char* name, int poolNumber);
    // Detaches from the numbered pool; the memory goes back to its owner.
    ~TSMemoryPool();
    TSMemoryPool(const TSMemoryPool&) = delete;
    TSMemoryPool& operator=(const TSMemoryPool&) = delete;

    // A block of size bytes (rounded up to 128): at `address` when it is not
    // null (the whole range must lie in one free block), else the best-fitting
    // hole (placed at its top end unless lowEnd), else the first hole from the
    // low end (lowEnd) or from the high end, placed at that end. 0 when no
    // hole fits, size is negative, or no spare record is left for the split
    // (nothing is changed then).
    void* Allocate(int size, const OwnerRecord* owner, const char* name, bool bestFit, bool lowEnd,
                   void* address);
    // Frees the allocated block that starts at the address; nothing for any
    // other address.
    void Free(void* address);

    int GetLargestFree();
    int GetTotalFree();
    // The block that starts at the address (allocated or free), or null.
    Block* FindBlock(const void* address);
    // The next allocated block after `previous` in address order (before it
    // when backwards); the first (last) for null; null at the end.
    const Block* NextAllocated(bool backwards, const Block* previous);
    // An allocated block without owner has its busy flag set.
    bool HasBusyUserBlock();
    // Marks the borrowed block at the address (rounded down to 128) as being
    // filled ("[UL] <name>"), or filled ("[UD] <name>"). False when there is
    // no allocated block there.
    bool MarkUserBlockBusy(void* address, TSBlockCallback callback);
    bool MarkUserBlockDone(void* address);
    // Compaction step: moves the borrowed, filled block that starts at the
    // address to the lowest hole that holds it, when that lies lower, and
    // tells its owner through its callback (new, old, size) before the old
    // block is freed. The new address, or null when nothing moved.
    void* MoveUserBlock(void* address);
    // The pool size minus the borrowed blocks (recounted only after a change).
    int GetUnlentSize();

    bool Contains(const void* p) const {
        return uintptr_t(p) >= mBase && uintptr_t(p) - mBase < uint32_t(mSize);
    }
    void* Base() const { return reinterpret_cast<void*>(mBase); }
    int Size() const { return mSize; }
    int PoolNumber() const { return mPoolNumber; }
    int GetAllocationCount() const { return mAllocationCount; }

    // Checks the invariants (the blocks cover the area in address order
    // without gaps, no two free neighbours, exact free total, every record
    // accounted for). False, with the first fault in *why, when one is broken.
    bool Verify(const char** why);

private:
    Block* TakeSpare();
    void GiveSpare(Block* b);
    void LinkAfter(Block* b, Block* where);
    void Unlink(Block* b);
    Block* ChooseHole(int e, bool bestFit, bool lowEnd, uintptr_t address);
    void FreeBlock(Block* b);
    static void SetName(Block* b, const char* prefix, const char* name);

    // The numbered pool's view.
    static void* ExternalAllocate(void* owner, int size, const char* name, unsigned flags);
    static void ExternalFree(void* owner, void* block);
    static int ExternalTotalFree(void* owner);
    static int ExternalLargestFree(void* owner);

    int mPoolNumber;
    const char* mName;
    uintptr_t mBase;
    int mSize;
    bool mChanged = true;
    int mAllocationCount = 0;
    int mFreeTotal = 0;
    int mLargestFree = 0;
    bool mLargestStale = false;
    int mUnlent = 0;
    bool mRegistered = false;
    Block* mSpare = nullptr;
    int mSpareCount = 0;
    Block* mFirst = nullptr;
    Block* mLast = nullptr;
    Block mRecords[kNumRecords];
};
