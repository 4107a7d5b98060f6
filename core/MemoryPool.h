#pragma once
// The 32 numbered memory pools. Each pool hands out blocks of one region
// (given by its creator) and has its own mutex, so pools may be used from any
// thread. A request names its pool and placement in one flag word:
//
//   bits 0-4    pool number
//   bit 6       take the block from the top end of the pool
//   bit 7       search for the best-fitting hole instead of the first
//   bits 8-18   alignment / 4 (0: the pool's 16 bytes)
//   bits 19-29  alignment offset / 4: the block's address plus the offset
//               is aligned
//
// A pool may instead be served by an external allocator (the track streamer
// lends its memory as pool 7); requests for it are passed on with the flag
// word unchanged, and the allocator reads the placement bits its own way.
//
// Pool 0, "Main Pool", is created on first use over memory reserved from the
// system, so allocations made by static initialisers work before start-up.
// Numbers 7 ("Track Streaming") and 8 ("Online") are kept for their owners
// and never handed out by FindFreePoolNumber.
#include "core/BlockArena.h"
#include "platform/sys/Mutex.h"

#include <cstdint>

enum MemoryPoolFlags : uint32_t {
    kMemoryPoolNumberMask = 0x1Fu,
    kMemoryPoolFromTop = 0x40u,
    kMemoryPoolBestFit = 0x80u,
    kMemoryPoolAlignmentShift = 8,
    kMemoryPoolAlignmentMask = 0x7FFu << 8,
    kMemoryPoolOffsetShift = 19,
    kMemoryPoolOffsetMask = 0x7FFu << 19,
};

constexpr int kNumMemoryPools = 32;
constexpr int kMainPool = 0;
constexpr int kTrackStreamingPool = 7;
constexpr int kOnlinePool = 8;
// What GetPoolLargestFree(0) always answers: loads are sized by this budget.
constexpr int kMainPoolReportedLargestFree = 0x6300000;
// Bytes reserved for the main pool.
constexpr uint32_t kMainPoolSize = 0x8000000;

// Alignment in bytes named by a flag word (16 when the field is 0).
constexpr uint32_t MemoryPoolAlignment(uint32_t flags) {
    const uint32_t field = (flags & kMemoryPoolAlignmentMask) >> kMemoryPoolAlignmentShift;
    return field == 0 ? BlockArena::kDefaultAlignment : field * 4;
}
constexpr uint32_t MemoryPoolAlignmentOffset(uint32_t flags) {
    return ((flags & kMemoryPoolOffsetMask) >> kMemoryPoolOffsetShift) * 4;
}

// An allocator that serves a numbered pool in place of the pool's own blocks.
struct ExternalMemoryPool {
    const char* Name;
    void* Owner;
    void* Base; // the range its blocks lie in, used to route frees
    int Size;
    void* (*Allocate)(void* owner, int size, const char* name, unsigned flags);
    void (*Free)(void* owner, void* block);
    int (*GetTotalFree)(void* owner);
    int (*GetLargestFree)(void* owner);
};

class MemoryPool {
public:
    static constexpr int kNameLength = 31;

    MemoryPool() = default;
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Makes an empty named pool that hands out [block, block + size). False
    // when the record already holds a pool or the block is too small.
    static bool InitInBlock(MemoryPool* pool, void* block, int size, const char* name);

    bool IsInUse() const { return mArena.IsInitialised() || mHasExternal; }
    bool IsExternal() const { return mHasExternal; }
    const char* GetName() const { return mName; }

    // A block placed as the flag word's bits 6-29 say (the pool number bits
    // are not read); null when the pool cannot meet the request.
    void* Malloc(int size, const char* name, unsigned flags);
    void* Malloc(int size, const char* name, uint32_t alignment, uint32_t offset, bool fromTop, bool bestFit);
    // False when the block is not a live block of this pool.
    bool Free(void* block);
    // True when the address lies in the pool's region (or the external range).
    bool Contains(const void* address) const;
    // Bytes of the region (or external range): the smaller wins when ranges nest.
    uint32_t RangeSize() const;

    int GetTotalFree();
    int GetLargestFree();
    int GetNumAllocations();

    // Ends the program when the pool's bookkeeping is damaged.
    void Verify();
    // Prints allocations first..last (counted from 0 in address order).
    void Dump(int first, int last);
    // Frees the pool's number. Live blocks are listed and end the program.
    void Destroy();

private:
    friend struct MemoryPoolTable;
    friend class MemoryPoolLock;
    friend bool RegisterExternalPool(int, const ExternalMemoryPool*);

    platform::sys::Mutex mMutex;
    BlockArena mArena;
    char mName[kNameLength + 1] = {};
    bool mHasExternal = false;
    bool mOwnsSystemBlock = false;
    ExternalMemoryPool mExternal = {};
};

// The record of numbered pool n (0..31), or null for a bad number.
MemoryPool* GetMemoryPool(int pool);

// Creates numbered pool n over a caller-given block, 16-byte aligned, with no
// overflow pool. False when the number is bad or taken.
bool InitPool(int pool, void* block, int size, const char* name);
// Destroys pool n and frees its number; live blocks are listed and end the
// program. For a pool with an external allocator, the allocator is detached.
void DestroyPool(int pool);
// The first number with no pool, no settings and no external allocator; -1
// when none is free.
int FindFreePoolNumber();
// Makes numbered pool n use an external allocator (the record is copied);
// null detaches it. False when n is bad or holds a pool of its own.
bool RegisterExternalPool(int pool, const ExternalMemoryPool* allocator);

// Null when the pool cannot meet the request.
void* PoolMallocImpl(int size, unsigned flags);
void* PoolMallocImpl(int size, const char* name, unsigned flags);
// As PoolMallocImpl, but a request that cannot be met is reported and ends
// the program: callers never see null.
void* PoolMalloc(int size, unsigned flags);
void* PoolMalloc(int size, const char* name, unsigned flags);
// The out-of-memory report of PoolMalloc, then the end of the program.
[[noreturn]] void StopOutOfPoolMemory(int pool, const char* name, int size);
// Returns a block to whichever pool (or external allocator) it lies in; the
// innermost one when pools nest. Null is ignored; an address no pool owns is
// reported and ignored.
void PoolFree(void* block);

// Sum of the pool's free blocks in bytes.
int GetPoolTotalFree(int pool);
// The largest size the pool can allocate at once now (pool 0: always
// kMainPoolReportedLargestFree).
int GetPoolLargestFree(int pool);

// The most bytes the pools' own regions have had taken at once since the
// process started (blocks and their headers, summed over every pool; pools
// served by an external allocator are not counted).
uint32_t GetPoolsPeakUse();

// Stores a non-zero flag in the pool's option byte; 0 clears it after taking
// and releasing a 16-byte block. Returns the byte's previous value.
int SetPoolOption(int pool, int flag);
void VerifyPool(int pool);
void DumpPool(int pool, int first, int last);

// Run by the streaming packs before they size loads into pool 0; none by default.
using MemoryPoolPreAllocationHook = void (*)();
void SetMemoryPoolPreAllocationHook(MemoryPoolPreAllocationHook hook);
MemoryPoolPreAllocationHook GetMemoryPoolPreAllocationHook();

// Holds numbered pool n's mutex for a scope. The owner of an external
// allocator takes it around its own calls into the allocator, so that they
// are serialised with the calls that come through the pool.
class MemoryPoolLock {
public:
    explicit MemoryPoolLock(int pool);
    ~MemoryPoolLock();
    MemoryPoolLock(const MemoryPoolLock&) = delete;
    MemoryPoolLock& operator=(const MemoryPoolLock&) = delete;

private:
    MemoryPool* mPool;
};

// Plain heap blocks; the pool number and label do not affect the allocation.
void* MallocInPool(int size, int pool, const char* label = nullptr);
// Frees a block of the pool it lies in, or a plain heap block.
void FreeInPool(void* block, int pool = 0, const char* label = nullptr);
