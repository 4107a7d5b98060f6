/*
 * Carves one fixed memory area into blocks by splitting and merging records in a doubly linked
 * list, with unused records waiting on a singly linked spare list. Allocate picks a hole through
 * ChooseHole and splits it, while FreeBlock merges a freed block with its free neighbours. The
 * External functions adapt this to the numbered pool's interface, and the mark and move calls let
 * borrowed blocks be compacted towards the low end. The largest hole and the unlent size are
 * cached and recounted on demand. MarkUserBlockBusy and others call FindBlock while already
 * holding the pool lock, so that lock must be re-entrant.
 */
#include "world/streaming/TSMemoryPool.h"

#include "core/Console.h"
#include "core/MemoryPoison.h"
#include "core/MemoryPool.h"

#include <cstring>

namespace {

// The mask works because kUnit is a power of two: 129 + 127 = 256 stays 256, and 128 + 127 = 255
// drops to 128. Zero stays zero, so Allocate handles it separately.
int RoundUp(int size) {
    return (size + TSMemoryPool::kUnit - 1) & ~(TSMemoryPool::kUnit - 1);
}

// A name without a leading "[…] " prefix.
const char* StripPrefix(const char* name) {
    if (name == nullptr) return "";
    if (name[0] != '[') return name;
    // Only one prefix is removed, so "[U] rims" gives "rims". A bracket that is never closed by "]
    // " leaves the name whole.
    const char* close = std::strstr(name, "] ");
    return close != nullptr ? close + 2 : name;
}

} // namespace

TSMemoryPool::TSMemoryPool(void* base, int size, const char* name, int poolNumber)
    : mPoolNumber(poolNumber), mName(name), mBase(reinterpret_cast<uintptr_t>(base)), mSize(size) {
    std::memset(mRecords, 0, sizeof mRecords);
    // Pushed from last to first, so the records are later taken starting with mRecords[0].
    for (int i = kNumRecords; i-- > 0;)
        GiveSpare(&mRecords[i]);
    // The pool starts as one free block over the whole area, which leaves 191 spare records.
    Block* all = TakeSpare();
    all->address = mBase;
    all->size = mSize;
    mFirst = mLast = all;
    mFreeTotal = mLargestFree = mUnlent = mSize;
    MemoryPoison(base, static_cast<size_t>(mSize));

    const ExternalMemoryPool external = {
        mName, this, base, mSize, &ExternalAllocate, &ExternalFree, &ExternalTotalFree, &ExternalLargestFree};
    mRegistered = RegisterExternalPool(mPoolNumber, &external);
    if (!mRegistered) ConsolePrintf("TSMemoryPool: pool %d could not be registered\n", mPoolNumber);
}

TSMemoryPool::~TSMemoryPool() {
    if (mRegistered) RegisterExternalPool(mPoolNumber, nullptr);
    // Lifts the poison from the whole range, free parts included, since the next user of the
    // memory knows nothing of these blocks.
    MemoryUnpoison(Base(), static_cast<size_t>(mSize));
}

// Does not test for an empty spare list: the caller must check mSpareCount first. The cleared
// record reads as a free block without owner or callback.
TSMemoryPool::Block* TSMemoryPool::TakeSpare() {
    Block* b = mSpare;
    mSpare = b->next;
    --mSpareCount;
    std::memset(b, 0, sizeof *b);
    return b;
}

// The record must already be out of the block list, because its next link is reused for the spare
// list.
void TSMemoryPool::GiveSpare(Block* b) {
    b->next = mSpare;
    b->prev = nullptr;
    mSpare = b;
    ++mSpareCount;
}

void TSMemoryPool::LinkAfter(Block* b, Block* where) {
    b->prev = where;
    b->next = where->next;
    if (where->next != nullptr)
        where->next->prev = b;
    else
        mLast = b;
    where->next = b;
}

void TSMemoryPool::Unlink(Block* b) {
    if (b->prev != nullptr)
        b->prev->next = b->next;
    else
        mFirst = b->next;
    if (b->next != nullptr)
        b->next->prev = b->prev;
    else
        mLast = b->prev;
    b->next = b->prev = nullptr;
}

// Cuts the result to 31 characters plus the terminator; a null prefix or name counts as empty. It
// writes straight into the block's name, so the name passed in must not point there.
void TSMemoryPool::SetName(Block* b, const char* prefix, const char* name) {
    char* out = b->name;
    int n = 0;
    for (const char* p = prefix; p != nullptr && *p != '\0' && n < kNameLength - 1; ++p)
        out[n++] = *p;
    for (const char* p = name; p != nullptr && *p != '\0' && n < kNameLength - 1; ++p)
        out[n++] = *p;
    out[n] = '\0';
}

// Expects e already rounded up. An explicit address overrides both flags, and best fit overrides
// lowEnd, which then only decides the end of the hole that Allocate uses.
TSMemoryPool::Block* TSMemoryPool::ChooseHole(int e, bool bestFit, bool lowEnd, uintptr_t address) {
    if (address != 0) {
        for (Block* b = mFirst; b != nullptr; b = b->next) {
            // The whole range, not only its start, must lie in the hole.
            if (!b->allocated && b->size >= e && address >= b->address &&
                address - b->address <= uint32_t(b->size - e))
                return b;
        }
        return nullptr;
    }
    if (bestFit) {
        Block* best = nullptr;
        for (Block* b = mFirst; b != nullptr; b = b->next) {
            // The strict comparison keeps the lowest of several equally small holes.
            if (!b->allocated && b->size >= e && (best == nullptr || b->size < best->size)) best = b;
        }
        return best;
    }
    if (lowEnd) {
        for (Block* b = mFirst; b != nullptr; b = b->next)
            if (!b->allocated && b->size >= e) return b;
        return nullptr;
    }
    for (Block* b = mLast; b != nullptr; b = b->prev)
        if (!b->allocated && b->size >= e) return b;
    return nullptr;
}

void* TSMemoryPool::Allocate(int size, const OwnerRecord* owner, const char* name, bool bestFit, bool lowEnd,
                             void* address) {
    MemoryPoolLock lock(mPoolNumber);
    // Rejecting large sizes before rounding keeps RoundUp from overflowing. As mSize is a multiple
    // of 128, the rounded size still cannot exceed it.
    if (size < 0 || size > mSize) return nullptr;
    // An empty request still takes one unit, so that no block is empty.
    const int e = size == 0 ? kUnit : RoundUp(size);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (address != nullptr && (at & (kUnit - 1)) != 0) return nullptr;
    Block* hole = ChooseHole(e, bestFit, lowEnd, at);
    if (hole == nullptr) return nullptr;

    uintptr_t place;
    if (address != nullptr)
        place = at;
    else if (lowEnd)
        place = hole->address;
    else
        place = hole->address + uint32_t(hole->size - e);
    // An explicit address can leave free parts on both sides. In a hole from 0 to 1024, 128 bytes
    // at 256 leave 256 bytes below and 640 above. The other placements touch one end, so at most
    // one part remains.
    const uintptr_t holeEnd = hole->address + uint32_t(hole->size);
    const bool keepsBelow = place > hole->address;
    const bool leavesAbove = place + uint32_t(e) < holeEnd;
    // The split needs a record for the new block and one for a part above it
    // (the hole's own record keeps the part below, or is given back).
    const int needed = 1 + (leavesAbove ? 1 : 0);
    // Tested before anything changes, so a refusal leaves the pool intact. Even an exact fit needs
    // one spare, because the new record is taken before the hole's record is given back.
    if (mSpareCount < needed) return nullptr;

    mFreeTotal -= e;
    // Another hole may be just as large or now be the largest, so the search is put off until
    // GetLargestFree needs the answer.
    if (hole->size == mLargestFree) mLargestStale = true;

    Block* b = TakeSpare();
    b->address = place;
    b->size = e;
    b->allocated = 1;
    SetName(b, nullptr, name);
    if (owner != nullptr) {
        b->busy = owner->busy;
        b->hasCallback = owner->hasCallback;
        b->callback = owner->callback;
        b->owner = owner->owner;
    }
    b->requestedSize = size;
    // The list must stay in address order: the part below, the new block, then the part above.
    LinkAfter(b, hole);
    if (leavesAbove) {
        Block* above = TakeSpare();
        above->address = place + uint32_t(e);
        above->size = int32_t(holeEnd - above->address);
        LinkAfter(above, b);
    }
    if (keepsBelow) {
        hole->size = int32_t(place - hole->address);
    } else {
        Unlink(hole);
        GiveSpare(hole);
    }
    ++mAllocationCount;
    mChanged = true;
    // Opens the full rounded size, not only the bytes requested.
    MemoryUnpoison(reinterpret_cast<void*>(place), static_cast<size_t>(e));
    return reinterpret_cast<void*>(place);
}

// The caller holds the lock and passes an allocated block. Since free blocks are never neighbours,
// one merge on each side is enough to restore that rule.
void TSMemoryPool::FreeBlock(Block* b) {
    const int former = b->size;
    MemoryPoison(reinterpret_cast<void*>(b->address), static_cast<size_t>(former));
    b->allocated = 0;
    b->busy = 0;
    b->hasCallback = 0;
    b->callback = nullptr;
    b->owner = nullptr;
    b->requestedSize = 0;
    b->name[0] = '\0';
    mChanged = true;
    // The freed record survives and takes over the lower neighbour's address, so pointers to that
    // neighbour's record become stale.
    if (Block* p = b->prev; p != nullptr && !p->allocated) {
        b->address = p->address;
        b->size += p->size;
        Unlink(p);
        GiveSpare(p);
    }
    if (Block* n = b->next; n != nullptr && !n->allocated) {
        b->size += n->size;
        Unlink(n);
        GiveSpare(n);
    }
    // Only the block's former size is added, as its free neighbours were already counted. Freeing
    // 256 bytes between holes of 128 and 512 makes one hole of 896, but the total rises by 256.
    mFreeTotal += former;
    // A cached value that is still valid can only be beaten by the merged block; a stale one is
    // left for the next full scan.
    if (!mLargestStale && b->size > mLargestFree) mLargestFree = b->size;
}

void TSMemoryPool::Free(void* address) {
    MemoryPoolLock lock(mPoolNumber);
    Block* b = FindBlock(address);
    // Freeing a free block (or an address that starts none) changes nothing.
    if (b == nullptr || !b->allocated) return;
    FreeBlock(b);
}

int TSMemoryPool::GetLargestFree() {
    MemoryPoolLock lock(mPoolNumber);
    if (mLargestStale) {
        mLargestFree = 0;
        for (const Block* b = mFirst; b != nullptr; b = b->next)
            if (!b->allocated && b->size > mLargestFree) mLargestFree = b->size;
        mLargestStale = false;
    }
    return mLargestFree;
}

int TSMemoryPool::GetTotalFree() {
    MemoryPoolLock lock(mPoolNumber);
    return mFreeTotal;
}

TSMemoryPool::Block* TSMemoryPool::FindBlock(const void* address) {
    MemoryPoolLock lock(mPoolNumber);
    if (!Contains(address)) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (Block* b = mFirst; b != nullptr; b = b->next) {
        if (b->address == a) return b;
        // Address order allows an early stop; an address inside a block gives null.
        if (b->address > a) break;
    }
    return nullptr;
}

// The lock covers a single step, so a walk relies on `previous` staying in the list between calls.
// Once a merge recycles its record, its links no longer lead through the blocks.
const TSMemoryPool::Block* TSMemoryPool::NextAllocated(bool backwards, const Block* previous) {
    MemoryPoolLock lock(mPoolNumber);
    const Block* b =
        previous != nullptr ? (backwards ? previous->prev : previous->next) : (backwards ? mLast : mFirst);
    while (b != nullptr && !b->allocated)
        b = backwards ? b->prev : b->next;
    return b;
}

bool TSMemoryPool::HasBusyUserBlock() {
    MemoryPoolLock lock(mPoolNumber);
    for (const Block* b = mFirst; b != nullptr; b = b->next)
        if (b->allocated && b->owner == nullptr && b->busy) return true;
    return false;
}

// Rounding down finds the block even when ExternalAllocate returned a shifted pointer. While busy
// is set, MoveUserBlock refuses to move the block.
bool TSMemoryPool::MarkUserBlockBusy(void* address, TSBlockCallback callback) {
    MemoryPoolLock lock(mPoolNumber);
    Block* b =
        FindBlock(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kUnit - 1)));
    if (b == nullptr || !b->allocated) return false;
    b->busy = 1;
    b->hasCallback = 1;
    b->callback = callback;
    char old[kNameLength];
    // The old name is copied out because SetName overwrites the buffer that it would otherwise be
    // reading.
    std::memcpy(old, b->name, sizeof old);
    SetName(b, "[UL] ", StripPrefix(old));
    return true;
}

// The new block is allocated while the old one still exists, so a hole must hold the full size by
// itself. A 512-byte block cannot slide down into a 256-byte hole just below it.
void* TSMemoryPool::MoveUserBlock(void* address) {
    TSBlockCallback callback = nullptr;
    int size = 0;
    char name[kNameLength];
    {
        MemoryPoolLock lock(mPoolNumber);
        Block* b = FindBlock(address);
        // Only a borrowed block that is not being filled and has a callback may move, since its
        // user must be told the new address.
        if (b == nullptr || !b->allocated || b->owner != nullptr || b->busy || !b->hasCallback)
            return nullptr;
        std::memcpy(name, StripPrefix(b->name), sizeof name);
        name[kNameLength - 1] = 0;
        callback = b->callback;
        size = b->size;
    }
    // The copy keeps the callback and stays ownerless and not busy, so a later pass can move it
    // again.
    const OwnerRecord owner{0, 1, callback, nullptr};
    void* moved = Allocate(size, &owner, name, false, true, nullptr);
    if (moved == nullptr) return nullptr;
    if (uintptr_t(moved) > uintptr_t(address)) {
        Free(moved); // no lower hole: it stays
        return nullptr;
    }
    {
        MemoryPoolLock lock(mPoolNumber);
        if (Block* n = FindBlock(moved)) SetName(n, "[UD] ", name);
    }
    // The owner copies its data and re-bases its pointers; the old block
    // stays readable until then.
    callback(moved, address, size);
    Free(address);
    return moved;
}

// Leaves the callback in place, which is what makes the block movable from now on. A block that
// never received one stays fixed.
bool TSMemoryPool::MarkUserBlockDone(void* address) {
    MemoryPoolLock lock(mPoolNumber);
    Block* b =
        FindBlock(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kUnit - 1)));
    if (b == nullptr || !b->allocated) return false;
    char old[kNameLength];
    std::memcpy(old, b->name, sizeof old);
    SetName(b, "[UD] ", StripPrefix(old));
    b->busy = 0;
    return true;
}

// Blocks with an owner count as unlent even though they are allocated. A pool of 1024 with 256
// owned, 128 borrowed and 640 free gives 896.
int TSMemoryPool::GetUnlentSize() {
    MemoryPoolLock lock(mPoolNumber);
    if (mChanged) {
        int lent = 0;
        for (const Block* b = mFirst; b != nullptr; b = b->next)
            if (b->allocated && b->owner == nullptr) lent += b->size;
        mUnlent = mSize - lent;
        mChanged = false;
    }
    return mUnlent;
}

bool TSMemoryPool::Verify(const char** why) {
    MemoryPoolLock lock(mPoolNumber);
    const char* fault = nullptr;
    // Each block must start where the one before it ended, which exposes gaps and overlaps in one
    // pass.
    uintptr_t expect = mBase;
    int freeTotal = 0;
    int records = 0;
    int largest = 0;
    const Block* prev = nullptr;
    for (const Block* b = mFirst; b != nullptr && fault == nullptr; prev = b, b = b->next) {
        ++records;
        if (records > kNumRecords)
            fault = "the block list loops";
        else if (b->prev != prev)
            fault = "a block's back link is wrong";
        else if (b->address != expect)
            fault = "the blocks leave a gap or overlap";
        else if (b->size <= 0 || (b->size & (kUnit - 1)) != 0)
            fault = "a block size is not a positive multiple of 128";
        else if (!b->allocated && prev != nullptr && !prev->allocated)
            fault = "two free blocks are neighbours";
        expect = b->address + uint32_t(b->size);
        if (!b->allocated) {
            freeTotal += b->size;
            if (b->size > largest) largest = b->size;
        }
    }
    if (fault == nullptr && prev != mLast) fault = "the last block is not the list's end";
    if (fault == nullptr && expect != mBase + uint32_t(mSize)) fault = "the blocks do not cover the pool";
    if (fault == nullptr && freeTotal != mFreeTotal) fault = "the free total is wrong";
    // A stale cached value is allowed to differ, so it is not compared.
    if (fault == nullptr && !mLargestStale && largest != mLargestFree)
        fault = "the largest free block is wrong";
    // Each record is either in the block list or spare, so the two counts must add up to 192.
    if (fault == nullptr && records + mSpareCount != kNumRecords) fault = "block records are lost";
    if (why != nullptr) *why = fault;
    return fault == nullptr;
}

void* TSMemoryPool::ExternalAllocate(void* owner, int size, const char* name, unsigned flags) {
    auto* pool = static_cast<TSMemoryPool*>(owner);
    const uint32_t alignment = MemoryPoolAlignment(flags);
    const uint32_t offset = MemoryPoolAlignmentOffset(flags);
    // Blocks are 128-byte aligned: larger alignments cannot be met, and an
    // offset above 128 would place the caller's block before its own block.
    if (alignment > uint32_t(kUnit) || offset > uint32_t(kUnit) || size < 0) return nullptr;
    char label[kNameLength];
    label[0] = '\0';
    {
        int n = 0;
        for (const char* p = "[U] "; *p != '\0'; ++p)
            label[n++] = *p;
        for (const char* p = StripPrefix(name); *p != '\0' && n < kNameLength - 1; ++p)
            label[n++] = *p;
        label[n] = '\0';
    }
    const bool bestFit = (flags & kMemoryPoolBestFit) != 0;
    const bool lowEnd = (flags & kMemoryPoolFromTop) != 0; // bit 6 asks for the low end here
    if (offset == 0) return pool->Allocate(size, nullptr, label, bestFit, lowEnd, nullptr);
    // Keeps size + kUnit from overflowing and from exceeding the pool.
    if (size > pool->mSize - kUnit) return nullptr;
    auto* block =
        static_cast<uint8_t*>(pool->Allocate(size + kUnit, nullptr, label, bestFit, lowEnd, nullptr));
    // The extra unit makes room to shift the pointer so that pointer + offset falls on a 128-byte
    // boundary. With offset 16 the caller gets block + 112, and 16 bytes further on is block +
    // 128.
    return block != nullptr ? block + kUnit - offset : nullptr;
}

void TSMemoryPool::ExternalFree(void* owner, void* block) {
    auto* pool = static_cast<TSMemoryPool*>(owner);
    // Undoes the shift: offsets from 1 to 128 move the pointer by 127 down to 0 bytes, so rounding
    // down always lands on the block's start.
    pool->Free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kUnit - 1)));
}

int TSMemoryPool::ExternalTotalFree(void* owner) {
    return static_cast<TSMemoryPool*>(owner)->GetTotalFree();
}

// May scan the whole list when the cached value is stale, unlike the total, which is kept exact.
int TSMemoryPool::ExternalLargestFree(void* owner) {
    return static_cast<TSMemoryPool*>(owner)->GetLargestFree();
}
