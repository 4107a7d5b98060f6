/*
 * Serves allocations from a fixed table of numbered pools, each backed by its own arena or by a
 * registered external allocator. A request's flag word selects the record, whose Malloc then works
 * under that pool's mutex; a free carries no pool number, so the owner is found from the address.
 * The table lock covers creating, destroying and re-registering pools, and where both locks are
 * needed it is taken before the pool's mutex. The records themselves are never destroyed, so a
 * pointer to one stays good after its pool is gone, and callers test IsInUse instead.
 */
#include "core/MemoryPool.h"

#include "core/Console.h"
#include "core/MemoryPoison.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#if defined(TARMAC_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const char kDefaultLabel[] = "unnamed";

// A pool number with settings is never handed out by FindFreePoolNumber.
struct PoolSetting {
    int Number;
    const char* Name;
};
constexpr PoolSetting kPoolSettings[] = {
    {kMainPool, "Main Pool"},
    {kTrackStreamingPool, "Track Streaming"},
    {kOnlinePool, "Online"},
};

bool HasSetting(int pool) {
    for (const PoolSetting& s : kPoolSettings)
        if (s.Number == pool) return true;
    return false;
}

// Holds a mutex for a scope, so the early returns in the functions below release it too.
class PoolLock {
public:
    explicit PoolLock(platform::sys::Mutex& m) : mMutex(m) { mMutex.Lock(); }
    ~PoolLock() { mMutex.Unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    platform::sys::Mutex& mMutex;
};

std::atomic<MemoryPoolPreAllocationHook> gPreAllocationHook{nullptr};

// Objects in the main pool hold pointers to the C++ heap (their containers'
// storage). The leak checker looks for pointers only in static data, stacks
// and the heap, so the pool's system block is added to what it searches.
void WatchForLeaks(void* block, size_t size) {
#if defined(TARMAC_ASAN)
    __lsan_register_root_region(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void UnwatchForLeaks(void* block, size_t size) {
#if defined(TARMAC_ASAN)
    // The leak checker matches a region by address and size, so both must equal the values that
    // were registered.
    __lsan_unregister_root_region(block, size);
#else
    (void)block;
    (void)size;
#endif
}

// Bytes taken from the pools' own regions (blocks and their headers), summed
// over every pool, and the most they have been. Each change is the change of
// a pool's free total, read under the pool's lock.
std::atomic<int32_t> gPoolsInUse{0};
std::atomic<int32_t> gPoolsPeakUse{0};

// A positive change is an allocation, a negative one a free. With 1000 bytes in use and a peak of
// 1040, a change of 48 gives 1048 and raises the peak. A failed exchange reloads peak, so the loop
// ends once another thread has recorded a higher value.
void NotePoolUse(int32_t change) {
    const int32_t now = gPoolsInUse.fetch_add(change) + change;
    int32_t peak = gPoolsPeakUse.load();
    while (now > peak && !gPoolsPeakUse.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// The pool records live in static storage built on first use and never torn
// down: static initialisers elsewhere may allocate before main, and threads
// may still allocate while the process exits.
struct MemoryPoolTable {
    MemoryPool Pools[kNumMemoryPools];
    // A non-zero option also keeps FindFreePoolNumber from giving out the number.
    uint8_t Options[kNumMemoryPools] = {};
    platform::sys::Mutex Lock; // serialises creation and destruction of pools

    static MemoryPoolTable& Get() {
        alignas(MemoryPoolTable) static unsigned char storage[sizeof(MemoryPoolTable)];
        // Initialising a local static is thread-safe, so one thread builds the table while others
        // wait. Create must not call Get, directly or through GetMemoryPool, because that would
        // re-enter the unfinished initialisation; this is why ReserveMainPool is passed its
        // record.
        static MemoryPoolTable* table = Create(storage);
        return *table;
    }

    static MemoryPoolTable* Create(void* storage) {
        MemoryPoolTable* t = new (storage) MemoryPoolTable();
        ReserveMainPool(&t->Pools[kMainPool]);
        return t;
    }

    static void ReserveMainPool(MemoryPool* pool) {
        // Anonymous pages get physical memory only when first touched, so reserving the full 128
        // MiB costs mainly address space.
        void* block = mmap(nullptr, kMainPoolSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block == MAP_FAILED)
            FatalStop("ERROR:  cannot reserve %u bytes for the main pool\n", kMainPoolSize);
        MemoryPool::InitInBlock(pool, block, static_cast<int>(kMainPoolSize), "Main Pool");
        // Must follow InitInBlock, which clears this flag. Destroy unmaps the region only when it
        // is set.
        pool->mOwnsSystemBlock = true;
        WatchForLeaks(block, kMainPoolSize);
    }

    // The pool whose range holds the address; the innermost one when ranges nest.
    MemoryPool* Owner(const void* address) {
        MemoryPool* best = nullptr;
        for (MemoryPool& p : Pools) {
            // If a 64 KB pool is laid over a block of the main pool, both ranges hold its
            // addresses; the smaller range wins, so the free reaches the inner pool and not the
            // one that lent the memory.
            if (p.Contains(address) && (best == nullptr || p.RangeSize() < best->RangeSize())) best = &p;
        }
        return best;
    }
};

bool MemoryPool::InitInBlock(MemoryPool* pool, void* block, int size, const char* name) {
    // Sizes below 1 are refused before the cast to unsigned further down, which would turn -1 into
    // almost 4 GB.
    if (pool == nullptr || size <= 0) return false;
    PoolLock lock(pool->mMutex);
    if (pool->IsInUse()) {
        ConsolePrintf("InitInBlock: pool \"%s\" is already in use\n", pool->mName);
        return false;
    }
    if (!pool->mArena.Init(block, static_cast<uint32_t>(size))) return false;
    std::strncpy(pool->mName, name != nullptr ? name : "", kNameLength);
    // strncpy writes no terminator when the name has 31 characters or more, so the last byte is
    // set by hand.
    pool->mName[kNameLength] = '\0';
    pool->mOwnsSystemBlock = false;
    return true;
}

void* MemoryPool::Malloc(int size, const char* name, uint32_t alignment, uint32_t offset, bool fromTop,
                         bool bestFit) {
    PoolLock lock(mMutex);
    // The fall in the free total is what gets counted, not the size asked for: going from 4096 to
    // 4000 free records 96 bytes, header and rounding included.
    const int before = mArena.TotalFree();
    void* block = mArena.Allocate(size, name, alignment, offset, fromTop, bestFit);
    NotePoolUse(before - mArena.TotalFree());
    return block;
}

void* MemoryPool::Malloc(int size, const char* name, unsigned flags) {
    if (name == nullptr) name = kDefaultLabel;
    PoolLock lock(mMutex);
    if (mHasExternal) {
        if (size < 0) return nullptr;
        // The mutex stays held during the callback, which is how a MemoryPoolLock holder is kept
        // apart from calls arriving here. These bytes are not added to the pools' use count.
        return mExternal.Allocate(mExternal.Owner, size, name, flags);
    }
    const int before = mArena.TotalFree();
    // Flags 0x2040, for example, ask for the top end of the pool with an alignment field of 0x20,
    // which is 32 * 4 = 128 bytes, and no offset.
    void* block = mArena.Allocate(size, name, MemoryPoolAlignment(flags), MemoryPoolAlignmentOffset(flags),
                                  (flags & kMemoryPoolFromTop) != 0, (flags & kMemoryPoolBestFit) != 0);
    NotePoolUse(before - mArena.TotalFree());
    return block;
}

bool MemoryPool::Free(void* block) {
    PoolLock lock(mMutex);
    if (mHasExternal) {
        mExternal.Free(mExternal.Owner, block);
        // The external Free returns nothing, so success is assumed and PoolFree has no failure to
        // report for such blocks.
        return true;
    }
    const int before = mArena.TotalFree();
    const bool freed = mArena.Free(block);
    NotePoolUse(before - mArena.TotalFree());
    return freed;
}

bool MemoryPool::Contains(const void* address) const {
    if (mHasExternal) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        const uintptr_t base = reinterpret_cast<uintptr_t>(mExternal.Base);
        // Comparing the distance from the base avoids forming base + size, which could wrap. The
        // first test keeps the subtraction from going below zero, and a range of size 0 holds no
        // address.
        return a >= base && a - base < static_cast<uint32_t>(mExternal.Size);
    }
    return mArena.Contains(address);
}

uint32_t MemoryPool::RangeSize() const {
    if (mHasExternal) return static_cast<uint32_t>(mExternal.Size);
    return static_cast<uint32_t>(mArena.End() - mArena.Base());
}

int MemoryPool::GetTotalFree() {
    PoolLock lock(mMutex);
    if (mHasExternal) return mExternal.GetTotalFree(mExternal.Owner);
    return mArena.TotalFree();
}

int MemoryPool::GetLargestFree() {
    PoolLock lock(mMutex);
    if (mHasExternal) return mExternal.GetLargestFree(mExternal.Owner);
    return mArena.LargestFree();
}

int MemoryPool::GetNumAllocations() {
    PoolLock lock(mMutex);
    return mArena.NumAllocations();
}

void MemoryPool::Verify() {
    PoolLock lock(mMutex);
    if (const void* bad = mArena.FindCorruption())
        FatalStop("ERROR:  Memory pool %s is corrupt at %p\n", mName, bad);
}

void MemoryPool::Dump(int first, int last) {
    PoolLock lock(mMutex);
    int index = 0;
    mArena.ForEachAllocation([&](const BlockArena::Allocation& a) {
        // Both ends are inclusive: 2 to 4 prints the third, fourth and fifth allocations. The
        // index advances for unprinted ones too.
        if (index >= first && index <= last) ConsolePrintf("%5d %p %9d %s\n", index, a.Block, a.Size, a.Name);
        ++index;
    });
}

void MemoryPool::Destroy() {
    PoolLock lock(mMutex);
    // Detaching leaves the external allocator and its blocks alone; no check for live blocks is
    // made here.
    if (mHasExternal) {
        mHasExternal = false;
        mExternal = {};
        mName[0] = '\0';
        return;
    }
    if (!mArena.IsInitialised()) return;
    const int live = mArena.NumAllocations();
    if (live != 0) {
        ConsolePrintf("DestroyPool: %d allocations remain in pool %s:\n", live, mName);
        mArena.ForEachAllocation([](const BlockArena::Allocation& a) {
            ConsolePrintf("  %s (size = %d) at %p\n", a.Name, a.Size, a.Block);
        });
        FatalStop("ERROR:  Destroying pool %s with %d allocations outstanding\n", mName, live);
    }
    // The base is read while the arena still describes the region, and the arena is reset before
    // the unmapping so that it never works on memory already given back.
    void* const block = reinterpret_cast<void*>(mArena.Base());
    mArena.Reset();
    // Only ReserveMainPool sets this flag, hence the fixed size. A block passed to InitPool
    // remains the caller's to release.
    if (mOwnsSystemBlock) {
        UnwatchForLeaks(block, kMainPoolSize);
        munmap(block, kMainPoolSize);
    }
    mOwnsSystemBlock = false;
    mName[0] = '\0';
}

// Null means a number out of range; a valid number without a pool still yields its record.
MemoryPool* GetMemoryPool(int pool) {
    if (pool < 0 || pool >= kNumMemoryPools) return nullptr;
    MemoryPool* p = &MemoryPoolTable::Get().Pools[pool];
    if (pool == kMainPool && !p->IsInUse()) {
        // The main pool was destroyed: reserve it again.
        MemoryPoolTable& t = MemoryPoolTable::Get();
        PoolLock lock(t.Lock);
        // Tested again under the lock, since another thread may have reserved the pool meanwhile.
        // A second reservation would map a region that no record holds.
        if (!p->IsInUse()) MemoryPoolTable::ReserveMainPool(p);
    }
    return p;
}

bool InitPool(int pool, void* block, int size, const char* name) {
    if (pool < 0 || pool >= kNumMemoryPools) return false;
    MemoryPoolTable& t = MemoryPoolTable::Get();
    PoolLock lock(t.Lock);
    return MemoryPool::InitInBlock(&t.Pools[pool], block, size, name);
}

void DestroyPool(int pool) {
    if (pool < 0 || pool >= kNumMemoryPools) return;
    MemoryPoolTable& t = MemoryPoolTable::Get();
    PoolLock lock(t.Lock);
    t.Pools[pool].Destroy();
}

// The number is not claimed here. InitPool does that, and returns false if someone else took it
// first.
int FindFreePoolNumber() {
    MemoryPoolTable& t = MemoryPoolTable::Get();
    PoolLock lock(t.Lock);
    for (int n = 0; n < kNumMemoryPools; ++n) {
        if (!t.Pools[n].IsInUse() && !HasSetting(n) && t.Options[n] == 0) return n;
    }
    return -1;
}

bool RegisterExternalPool(int pool, const ExternalMemoryPool* allocator) {
    if (pool < 0 || pool >= kNumMemoryPools) return false;
    MemoryPoolTable& t = MemoryPoolTable::Get();
    PoolLock tableLock(t.Lock);
    MemoryPool& p = t.Pools[pool];
    // Holding the pool's mutex as well keeps the allocator from being swapped in the middle of a
    // Malloc or Free.
    PoolLock lock(p.mMutex);
    if (p.mArena.IsInitialised()) return false;
    if (allocator == nullptr) {
        p.mHasExternal = false;
        p.mExternal = {};
        p.mName[0] = '\0';
        return true;
    }
    // The four callbacks are later called without a null test, and Contains casts Size to
    // unsigned, so incomplete records and negative sizes are refused here.
    if (allocator->Allocate == nullptr || allocator->Free == nullptr || allocator->GetTotalFree == nullptr ||
        allocator->GetLargestFree == nullptr || allocator->Size < 0)
        return false;
    p.mExternal = *allocator;
    p.mHasExternal = true;
    std::strncpy(p.mName, allocator->Name != nullptr ? allocator->Name : "", MemoryPool::kNameLength);
    p.mName[MemoryPool::kNameLength] = '\0';
    return true;
}

void* PoolMallocImpl(int size, const char* name, unsigned flags) {
    // The mask leaves 0 to 31, all valid numbers, so the record cannot be null.
    MemoryPool* pool = GetMemoryPool(static_cast<int>(flags & kMemoryPoolNumberMask));
    if (!pool->IsInUse()) return nullptr;
    return pool->Malloc(size, name, flags);
}

void* PoolMallocImpl(int size, unsigned flags) {
    return PoolMallocImpl(size, kDefaultLabel, flags);
}

// Asks the record itself for the largest free block, because GetPoolLargestFree would give its
// fixed answer for pool 0.
void StopOutOfPoolMemory(int pool, const char* name, int size) {
    MemoryPool* p = GetMemoryPool(pool);
    const bool inUse = p != nullptr && p->IsInUse();
    FatalStop(
        "ERROR:  Out of memory in pool %s allocating %s (size = %d).  Largest possible = %d  Total = %d\n",
        inUse ? p->GetName() : "(none)", name != nullptr ? name : kDefaultLabel, size,
        inUse ? p->GetLargestFree() : 0, inUse ? p->GetTotalFree() : 0);
}

void* PoolMalloc(int size, const char* name, unsigned flags) {
    if (name == nullptr) name = kDefaultLabel;
    void* block = PoolMallocImpl(size, name, flags);
    if (block == nullptr) StopOutOfPoolMemory(static_cast<int>(flags & kMemoryPoolNumberMask), name, size);
    return block;
}

void* PoolMalloc(int size, unsigned flags) {
    return PoolMalloc(size, kDefaultLabel, flags);
}

void PoolFree(void* block) {
    if (block == nullptr) return;
    MemoryPool* owner = MemoryPoolTable::Get().Owner(block);
    // Free returns false when the address lies in an arena's range but is not a live block there,
    // such as one already freed.
    if (owner == nullptr || !owner->Free(block))
        ConsolePrintf("PoolFree: %p is not a live memory-pool block\n", block);
}

int GetPoolTotalFree(int pool) {
    MemoryPool* p = GetMemoryPool(pool);
    return p != nullptr && p->IsInUse() ? p->GetTotalFree() : 0;
}

int GetPoolLargestFree(int pool) {
    if (pool == kMainPool) return kMainPoolReportedLargestFree;
    MemoryPool* p = GetMemoryPool(pool);
    return p != nullptr && p->IsInUse() ? p->GetLargestFree() : 0;
}

int SetPoolOption(int pool, int flag) {
    if (pool < 0 || pool >= kNumMemoryPools) return 0;
    MemoryPoolTable& t = MemoryPoolTable::Get();
    PoolLock lock(t.Lock);
    const int previous = t.Options[pool];
    if (flag != 0) {
        t.Options[pool] = static_cast<uint8_t>(flag);
    } else {
        if (t.Pools[pool].IsInUse()) {
            // The record is already chosen, so the zero flag word means default placement in this
            // pool, not pool 0. A full pool gives null and there is nothing to free.
            if (void* probe = t.Pools[pool].Malloc(16, "SetPoolOption", 0u)) t.Pools[pool].Free(probe);
        }
        t.Options[pool] = 0;
    }
    return previous;
}

void VerifyPool(int pool) {
    MemoryPool* p = GetMemoryPool(pool);
    // An external pool keeps its bookkeeping outside mArena, so there is nothing here to check.
    if (p != nullptr && p->IsInUse() && !p->IsExternal()) p->Verify();
}

void DumpPool(int pool, int first, int last) {
    MemoryPool* p = GetMemoryPool(pool);
    if (p != nullptr && p->IsInUse() && !p->IsExternal()) p->Dump(first, last);
}

uint32_t GetPoolsPeakUse() {
    return uint32_t(gPoolsPeakUse.load());
}

void SetMemoryPoolPreAllocationHook(MemoryPoolPreAllocationHook hook) {
    gPreAllocationHook.store(hook);
}
MemoryPoolPreAllocationHook GetMemoryPoolPreAllocationHook() {
    return gPreAllocationHook.load();
}

MemoryPoolLock::MemoryPoolLock(int pool) : mPool(GetMemoryPool(pool)) {
    // A bad pool number leaves the guard empty, and the destructor then unlocks nothing.
    if (mPool != nullptr) mPool->mMutex.Lock();
}

MemoryPoolLock::~MemoryPoolLock() {
    if (mPool != nullptr) mPool->mMutex.Unlock();
}

void* MallocInPool(int size, int, const char*) {
    if (size < 0) return nullptr;
    // malloc(0) may return null, so one byte is requested to keep null meaning failure.
    return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

void FreeInPool(void* block, int, const char*) {
    if (block == nullptr) return;
    // The address alone decides, so blocks from both PoolMalloc and MallocInPool can be released
    // here.
    if (MemoryPoolTable::Get().Owner(block) != nullptr)
        PoolFree(block);
    else
        std::free(block);
}
