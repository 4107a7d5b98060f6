/*
 * Carves one region into blocks that lie end to end, each reached from its neighbours through its
 * size and its back pointer. Allocate picks a hole from the address-ordered free list, splits off
 * what it doesn't need at either end and marks the rest used; Free merges the block with free
 * neighbours and puts the result back in order. The header links, the free list, the free total
 * and the poisoning must change together, and FindCorruption checks the first three against each
 * other. Init must succeed before anything can be allocated.
 */
#include "core/BlockArena.h"

#include "core/MemoryPoison.h"

#include <cstring>

namespace {

// Smallest address >= x at which address + offset is a multiple of alignment.
uint64_t AlignUp(uint64_t x, uint32_t alignment, uint32_t offset) {
    // The sums are done in 64 bits, so they can't wrap near the top of a 32-bit address space.
    // With x 100, alignment 16 and offset 4, y is 104, rounds up to 112 and gives 108.
    const uint64_t y = x + offset;
    return (y + alignment - 1) / alignment * alignment - offset;
}

// Largest address <= x at which address + offset is a multiple of alignment.
uint64_t AlignDown(uint64_t x, uint32_t alignment, uint32_t offset) {
    const uint64_t y = x + offset;
    const uint64_t down = y - y % alignment;
    // 0 stands for no such address; FitTop's loop then ends at once.
    return down >= offset ? down - offset : 0;
}

// Rounds up to a multiple of 4, so 6 becomes 8. User addresses are then multiples of 4, as
// CheckedHeader demands, provided the offset is one too.
uint32_t NormaliseAlignment(uint32_t alignment) {
    if (alignment == 0) return BlockArena::kDefaultAlignment;
    return (alignment + 3) & ~3u;
}

} // namespace

bool BlockArena::Init(void* block, uint32_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // Both ends are trimmed inwards to 16 bytes: a block at 0x1004 of 100 bytes gives 0x1010 to
    // 0x1060, which is 80 bytes, 32 of them usable after the header.
    const uint64_t base = AlignUp(start, kDefaultAlignment, 0);
    const uint64_t end =
        (static_cast<uint64_t>(start) + size) & ~static_cast<uint64_t>(kDefaultAlignment - 1);
    if (block == nullptr || end < base + kMinFreeBlock) return false;

    mBase = static_cast<uintptr_t>(base);
    mEnd = static_cast<uintptr_t>(end);
    Header* h = reinterpret_cast<Header*>(mBase);
    MemoryUnpoison(h, kHeaderSize);
    h->PrevPhysical = nullptr;
    h->Size = static_cast<uint32_t>(mEnd - mBase);
    h->Tag = kFreeTag;
    h->Requested = 0;
    h->NextFree = h->PrevFree = nullptr;
    h->Name[0] = '\0';
    mFreeHead = mFreeTail = h;
    mTotalFree = h->Size - kHeaderSize;
    mNumAllocations = 0;
    PoisonFree(h);
    return true;
}

void BlockArena::Reset() {
    // The owner gets the whole region back, so no byte may stay poisoned.
    if (mBase != 0) MemoryUnpoison(reinterpret_cast<void*>(mBase), mEnd - mBase);
    *this = BlockArena();
}

const BlockArena::Header* BlockArena::NextPhysical(const Header* h) const {
    const uintptr_t next = reinterpret_cast<uintptr_t>(h) + h->Size;
    return next < mEnd ? reinterpret_cast<const Header*>(next) : nullptr;
}

void BlockArena::PoisonFree(Header* h) {
    MemoryPoison(UserArea(h), h->Size - kHeaderSize);
}

// Returns the lowest user address in the hole that fits, or 0. For a hole at 0x1000 and alignment
// 64, the first candidate 0x1040 would leave a gap of 16 bytes before its header, too small for a
// block, so 0x1080 with a gap of 80 is taken.
uintptr_t BlockArena::FitBottom(const Header* h, uint32_t need, uint32_t alignment, uint32_t offset) const {
    const uint64_t b = reinterpret_cast<uintptr_t>(h);
    const uint64_t e = b + h->Size;
    uint64_t p = AlignUp(b + kHeaderSize, alignment, offset);
    // A gap before the block must be able to stay a free block of its own.
    if (p - kHeaderSize != b && p - kHeaderSize - b < kMinFreeBlock)
        p = AlignUp(b + kHeaderSize + kMinFreeBlock, alignment, offset);
    return p + need <= e ? static_cast<uintptr_t>(p) : 0;
}

// Returns the highest user address that fits, or 0, stepping down until the gap below the header
// is either nothing or a whole block. A 112-byte hole at 0x1000 with need 16 tries 0x1060, 0x1050
// and 0x1040 before settling on 0x1030, where the gap is 0.
uintptr_t BlockArena::FitTop(const Header* h, uint32_t need, uint32_t alignment, uint32_t offset) const {
    const uint64_t b = reinterpret_cast<uintptr_t>(h);
    const uint64_t e = b + h->Size;
    if (e < b + kHeaderSize + need) return 0;
    uint64_t p = AlignDown(e - need, alignment, offset);
    while (p >= b + kHeaderSize) {
        const uint64_t gap = p - kHeaderSize - b;
        if (gap == 0 || gap >= kMinFreeBlock) return static_cast<uintptr_t>(p);
        // Keeps the unsigned subtraction below from wrapping.
        if (p < alignment) break;
        p -= alignment;
    }
    return 0;
}

void BlockArena::UnlinkFree(Header* h) {
    if (h->PrevFree != nullptr)
        h->PrevFree->NextFree = h->NextFree;
    else
        mFreeHead = h->NextFree;
    if (h->NextFree != nullptr)
        h->NextFree->PrevFree = h->PrevFree;
    else
        mFreeTail = h->PrevFree;
    h->NextFree = h->PrevFree = nullptr;
}

// A null prev puts h at the head of the list. The caller must choose prev so that address order
// holds.
void BlockArena::LinkFreeAfter(Header* h, Header* prev) {
    Header* next = prev != nullptr ? prev->NextFree : mFreeHead;
    h->PrevFree = prev;
    h->NextFree = next;
    if (prev != nullptr)
        prev->NextFree = h;
    else
        mFreeHead = h;
    if (next != nullptr)
        next->PrevFree = h;
    else
        mFreeTail = h;
}

void BlockArena::LinkFreeSorted(Header* h) {
    Header* prev = nullptr;
    // A block above the last free one is placed without walking the list.
    if (mFreeTail != nullptr && mFreeTail < h) {
        prev = mFreeTail;
    } else {
        for (Header* f = mFreeHead; f != nullptr && f < h; f = f->NextFree)
            prev = f;
    }
    LinkFreeAfter(h, prev);
}

void* BlockArena::Allocate(int size, const char* name, uint32_t alignment, uint32_t offset, bool fromTop,
                           bool bestFit) {
    if (mBase == 0 || size < 0) return nullptr;
    if (static_cast<uint64_t>(size) > mEnd - mBase) return nullptr;
    // Sizes go in 16-byte steps so that blocks of default alignment keep
    // every boundary 16-byte aligned and no hole is lost to rounding.
    const uint32_t need = (static_cast<uint32_t>(size == 0 ? 1 : size) + 15) & ~15u;
    alignment = NormaliseAlignment(alignment);
    // Whole multiples of the alignment don't change which addresses qualify.
    offset %= alignment;

    Header* chosen = nullptr;
    uintptr_t place = 0;
    // The list is in address order, so the first fit is the one nearest the requested end.
    for (Header* h = fromTop ? mFreeTail : mFreeHead; h != nullptr; h = fromTop ? h->PrevFree : h->NextFree) {
        if (h->Size < need + kHeaderSize) continue;
        const uintptr_t p =
            fromTop ? FitTop(h, need, alignment, offset) : FitBottom(h, need, alignment, offset);
        if (p == 0) continue;
        if (!bestFit) {
            chosen = h;
            place = p;
            break;
        }
        // The strict comparison leaves ties with the hole met first.
        if (chosen == nullptr || h->Size < chosen->Size) {
            chosen = h;
            place = p;
        }
    }
    if (chosen == nullptr) return nullptr;

    const uintptr_t b = reinterpret_cast<uintptr_t>(chosen);
    const uintptr_t e = b + chosen->Size;
    const uintptr_t headerAt = place - kHeaderSize;
    // Read now, because UnlinkFree clears the links.
    Header* const prevFree = chosen->PrevFree;
    // The hole's whole usable size goes out, and each remainder is added back below. Taking 32
    // bytes from the bottom of a 256-byte hole removes 208 and returns 128: the difference is the
    // 32 bytes plus one new header.
    mTotalFree -= chosen->Size - kHeaderSize;

    Header* block;
    Header* freeBefore; // the free-list node that precedes any tail hole
    if (headerAt != b) {
        // The hole's low part stays free where it is in the free list.
        chosen->Size = static_cast<uint32_t>(headerAt - b);
        mTotalFree += chosen->Size - kHeaderSize;
        block = reinterpret_cast<Header*>(headerAt);
        MemoryUnpoison(block, kHeaderSize);
        block->PrevPhysical = chosen;
        freeBefore = chosen;
    } else {
        UnlinkFree(chosen);
        block = chosen;
        freeBefore = prevFree;
    }

    const uintptr_t used = place + need;
    // A remainder too small to be a free block stays with the used one, so the block can be larger
    // than need.
    if (e - used >= kMinFreeBlock) {
        block->Size = static_cast<uint32_t>(used - headerAt);
        Header* tail = reinterpret_cast<Header*>(used);
        MemoryUnpoison(tail, kHeaderSize);
        tail->PrevPhysical = block;
        tail->Size = static_cast<uint32_t>(e - used);
        tail->Tag = kFreeTag;
        tail->Requested = 0;
        tail->Name[0] = '\0';
        // Linking right after the hole's old place keeps address order without a search.
        LinkFreeAfter(tail, freeBefore);
        mTotalFree += tail->Size - kHeaderSize;
        if (Header* next = NextPhysical(tail)) next->PrevPhysical = tail;
        PoisonFree(tail);
    } else {
        block->Size = static_cast<uint32_t>(e - headerAt);
        if (Header* next = NextPhysical(block)) next->PrevPhysical = block;
    }

    block->Tag = kUsedTag;
    block->Requested = static_cast<uint32_t>(size);
    block->NextFree = block->PrevFree = nullptr;
    std::strncpy(block->Name, name != nullptr ? name : "", kNameLength);
    // strncpy writes no terminator when the label fills all 23 characters.
    block->Name[kNameLength] = '\0';
    ++mNumAllocations;

    // Only the bytes asked for are usable; the rest of the block stays poisoned.
    MemoryPoison(UserArea(block), block->Size - kHeaderSize);
    // Zero-size requests get a distinct address but no usable byte.
    MemoryUnpoison(UserArea(block), static_cast<uint32_t>(size));
    return UserArea(block);
}

// The order of the tests matters: range and alignment first, then poisoning, and only then are
// header fields read.
BlockArena::Header* BlockArena::CheckedHeader(void* block) const {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    if (mBase == 0 || p < mBase + kHeaderSize || p >= mEnd || (p & 3) != 0) return nullptr;
    Header* h = reinterpret_cast<Header*>(p - kHeaderSize);
    if (MemoryIsPoisoned(h, kHeaderSize)) return nullptr;
    if (h->Tag != kUsedTag || h->Size < kHeaderSize || h->Size > mEnd - (p - kHeaderSize)) return nullptr;
    return h;
}

bool BlockArena::Free(void* userBlock) {
    Header* h = CheckedHeader(userBlock);
    if (h == nullptr) return false;

    // Set before any merging, so a header swallowed by a neighbour doesn't go on saying used.
    h->Tag = kFreeTag;
    h->Requested = 0;
    h->Name[0] = '\0';
    mTotalFree += h->Size - kHeaderSize;
    --mNumAllocations;

    Header* next = NextPhysical(h);
    bool linked = false;
    if (next != nullptr && next->Tag == kFreeTag) {
        // Take the next block's place in the free list.
        Header* before = next->PrevFree;
        UnlinkFree(next);
        h->Size += next->Size;
        // The swallowed header becomes usable space: freeing an 80-byte block before a free one of
        // 112 adds 32 + 48 to the 64 already counted, giving 144, which is 192 less one header.
        mTotalFree += kHeaderSize;
        LinkFreeAfter(h, before);
        linked = true;
    }
    Header* prev = h->PrevPhysical;
    if (prev != nullptr && prev->Tag == kFreeTag) {
        // The previous block already has its place in the list and takes over this space, so h
        // must not stay listed as well.
        if (linked) UnlinkFree(h);
        prev->Size += h->Size;
        mTotalFree += kHeaderSize;
        h = prev;
        linked = true;
    }
    if (!linked) LinkFreeSorted(h);
    if (Header* after = NextPhysical(h)) after->PrevPhysical = h;
    // Comes last, since it also covers the swallowed headers that were read above.
    PoisonFree(h);
    return true;
}

// Applies FitBottom's gap rule to each hole at the default alignment.
int BlockArena::LargestFree() const {
    uint32_t best = 0;
    for (const Header* h = mFreeHead; h != nullptr; h = h->NextFree) {
        const uint64_t b = reinterpret_cast<uintptr_t>(h);
        const uint64_t e = b + h->Size;
        uint64_t p = AlignUp(b + kHeaderSize, kDefaultAlignment, 0);
        if (p - kHeaderSize != b && p - kHeaderSize - b < kMinFreeBlock)
            p = AlignUp(b + kHeaderSize + kMinFreeBlock, kDefaultAlignment, 0);
        if (e > p && e - p > best) best = static_cast<uint32_t>(e - p);
    }
    // Allocate rounds requests up to 16, so 40 bytes of space can serve only 32.
    return static_cast<int>(best & ~15u);
}

// Walks the blocks by address and follows the free list in step, so a free block missing from the
// list or out of order shows up where it lies.
const void* BlockArena::FindCorruption() const {
    if (mBase == 0) return nullptr;
    uint64_t free = 0;
    int used = 0;
    const Header* prev = nullptr;
    const Header* expectFree = mFreeHead;
    const Header* prevFree = nullptr;
    uintptr_t at = mBase;
    while (at < mEnd) {
        const Header* h = reinterpret_cast<const Header*>(at);
        if (MemoryIsPoisoned(h, kHeaderSize)) return h;
        // The size limits also make sure that the walk moves forward and stays inside the region.
        if (h->PrevPhysical != prev || h->Size < kHeaderSize || (h->Size & 3) != 0 || h->Size > mEnd - at)
            return h;
        if (h->Tag == kFreeTag) {
            if (prev != nullptr && prev->Tag == kFreeTag) return h;
            if (h != expectFree || h->PrevFree != prevFree) return h;
            prevFree = h;
            expectFree = h->NextFree;
            free += h->Size - kHeaderSize;
        } else if (h->Tag == kUsedTag) {
            ++used;
        } else {
            return h;
        }
        prev = h;
        at += h->Size;
    }
    if (at != mEnd) return prev;
    if (expectFree != nullptr || prevFree != mFreeTail) return mFreeTail;
    // The lists agree but the totals don't, so no single block is to blame and the base is
    // returned.
    if (free != mTotalFree || used != mNumAllocations) return reinterpret_cast<const void*>(mBase);
    return nullptr;
}
