#pragma once
// The block allocator behind the numbered memory pools and the private heaps:
// an address-ordered list of blocks covering one caller-given region, each
// block led by a 48-byte header. Free blocks sit on an address-ordered free
// list and are merged with free neighbours when released, so two free blocks
// are never adjacent. Not thread-safe: the owner locks.
#include <cstdint>

class BlockArena {
public:
    // Bytes of the header before every block's user area.
    static constexpr uint32_t kHeaderSize = 48;
    // Longest allocation label kept with a block (longer labels are cut).
    static constexpr uint32_t kNameLength = 23;
    static constexpr uint32_t kDefaultAlignment = 16;

    struct Allocation {
        void* Block;
        int Size; // bytes asked for
        const char* Name;
    };

    constexpr BlockArena() = default;

    // Takes over [block, block + size); false when the region cannot hold one
    // minimal block.
    bool Init(void* block, uint32_t size);
    bool IsInitialised() const { return mBase != 0; }
    // Forgets the region (the caller owns it again); allocations are not checked.
    void Reset();

    // A block of at least size bytes whose address plus offset is a multiple
    // of alignment (0: the default 16 bytes); from the top end of the region
    // when fromTop is set; the smallest fitting hole when bestFit is set,
    // otherwise the first one met. Null when no free block can hold it.
    void* Allocate(int size, const char* name, uint32_t alignment, uint32_t offset, bool fromTop,
                   bool bestFit);
    // Releases a live block; false (and nothing changed) when the address is not
    // the start of a live block of this arena.
    bool Free(void* block);

    bool Contains(const void* address) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        return a >= mBase && a < mEnd;
    }
    uintptr_t Base() const { return mBase; }
    uintptr_t End() const { return mEnd; }

    // Sum of the free blocks' usable bytes.
    int TotalFree() const { return static_cast<int>(mTotalFree); }
    // The largest size one default-aligned allocation can get now.
    int LargestFree() const;
    int NumAllocations() const { return mNumAllocations; }

    // Calls visit(const Allocation&) for every live block in address order.
    template <typename F> void ForEachAllocation(F&& visit) const {
        for (const Header* h = First(); h != nullptr; h = NextPhysical(h)) {
            if (h->Tag == kUsedTag) visit(Allocation{UserArea(h), static_cast<int>(h->Requested), h->Name});
        }
    }

    // Checks the block list, the free list and the free total. Null when
    // intact, else the address of the first damaged block.
    const void* FindCorruption() const;

private:
    struct Header {
        Header* PrevPhysical;
        uint32_t Size; // whole block, header included; a multiple of 4
        uint32_t Tag;
        uint32_t Requested;
        Header* NextFree;
        Header* PrevFree;
        char Name[kNameLength + 1];
    };
#if !defined(TARMAC_NATIVE)
    static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
    static_assert(sizeof(Header) == kHeaderSize);
#endif

    static constexpr uint32_t kFreeTag = 0x45455246u; // "FREE"
    static constexpr uint32_t kUsedTag = 0x44455355u; // "USED"
    static constexpr uint32_t kMinFreeBlock = kHeaderSize + 16;

    static void* UserArea(const Header* h) {
        return reinterpret_cast<char*>(const_cast<Header*>(h)) + kHeaderSize;
    }
    const Header* First() const { return mBase != 0 ? reinterpret_cast<const Header*>(mBase) : nullptr; }
    const Header* NextPhysical(const Header* h) const;
    Header* NextPhysical(Header* h) const {
        return const_cast<Header*>(NextPhysical(static_cast<const Header*>(h)));
    }

    uintptr_t FitBottom(const Header* h, uint32_t need, uint32_t alignment, uint32_t offset) const;
    uintptr_t FitTop(const Header* h, uint32_t need, uint32_t alignment, uint32_t offset) const;
    void UnlinkFree(Header* h);
    void LinkFreeAfter(Header* h, Header* prev);
    void LinkFreeSorted(Header* h);
    static void PoisonFree(Header* h);
    Header* CheckedHeader(void* block) const;

    uintptr_t mBase = 0;
    uintptr_t mEnd = 0;
    Header* mFreeHead = nullptr;
    Header* mFreeTail = nullptr;
    uint32_t mTotalFree = 0;
    int mNumAllocations = 0;
};
