#pragma once
// Gameplay data packs. The gameplay data file holds named packs, each an
// attribute vault in a ".bin" data part and a ".vlt" directory part. One pack
// ("gpcore") stays loaded from start-up; the race packs are loaded into fixed
// buffers while a race needs them. This file holds the pack record, the
// attribute allocators used while pack vaults load and the pack's own load
// and unload steps.
#include "attrib/Allocator.h"

#include <cstdint>

namespace Attrib {
class Vault;
}

// Counts what it hands out and takes back, each size rounded up to 16.
class LoggingAttribAllocator : public Attrib::IAttribAllocator {
public:
    uint32_t AllocatedBytes() const { return mAllocatedBytes; }
    uint32_t FreedBytes() const { return mFreedBytes; }
    uint32_t Allocations() const { return mAllocations; }
    uint32_t Frees() const { return mFrees; }

protected:
    void CountAllocation(uint32_t size) {
        ++mAllocations;
        mAllocatedBytes += Attrib::RoundAttribSize(size);
    }
    void CountFree(uint32_t size) {
        ++mFrees;
        mFreedBytes += Attrib::RoundAttribSize(size);
    }

private:
    uint32_t mAllocations = 0;
    uint32_t mAllocatedBytes = 0;
    uint32_t mFrees = 0;
    uint32_t mFreedBytes = 0;
};

// Allocates from one numbered memory pool (the start-up "GManager Temp" pool).
class PreloadingAttribAllocator : public LoggingAttribAllocator {
public:
    explicit PreloadingAttribAllocator(int pool) : mPool(pool) {}
    void* Allocate(uint32_t size) override;
    void Free(void* block, uint32_t size) override;
    uint32_t GetFreeBytes() override;

private:
    int mPool;
};

// Hands out consecutive 16-aligned pieces of one block. Freeing adds the size
// back to the remaining count but never moves the cursor, so a piece is
// handed out only while it still lies inside the block.
class BlockLoadingAttribAllocator : public LoggingAttribAllocator {
public:
    BlockLoadingAttribAllocator(void* block, uint32_t size);
    void* Allocate(uint32_t size) override;
    void Free(void* block, uint32_t size) override;
    uint32_t GetFreeBytes() override { return mRemaining; }

private:
    uint8_t* mBlock;
    uint32_t mSize;
    uint32_t mCursor = 0;
    uint32_t mRemaining;
};

struct GameplayPack {
    enum : uint32_t {
        kInUse = 0x01,
        kResident = 0x02,
        kKindPacked = 0x04,
        kKindLayoutNamed = 0x08,
        kKindRaceNamed = 0x10,
        kKindLayout = 0x20,
        kKindMask = 0x3C,
    };

    Attrib::Vault* vault;
    const char* name;
    uint32_t flags;
    void* residentBin;
    uint32_t binOffset;
    uint32_t binSize; // rounded up to 16
    uint32_t vltOffset;
    uint32_t vltSize; // rounded up to 16
    LoggingAttribAllocator* allocator;
    uint32_t attribMemory;
    uint8_t* attribStart;
    uint32_t runtimeSize;
    uint32_t instanceCount;
    uint32_t collectionCount;
    void* runtimeTable;
    uint8_t* runtimeBlock;
    uint32_t vaultKey;
    uint32_t loadTick;

    bool IsLoaded() const { return vault != nullptr; }
    bool IsResident() const { return (flags & kResident) != 0; }
    uint32_t Kind() const { return flags & kKindMask; }

    // Start-up load of the resident pack: the ".bin" part copied out of the
    // image, the vault loaded from the image. False (nothing kept) on failure.
    bool LoadResident(const uint8_t* image, uint32_t imageSize);
    // Start-up measurement load of a race pack straight from the image with
    // its own allocator (kept with the pack). False (nothing kept) on failure.
    bool Preload(uint8_t* image, uint32_t imageSize, LoggingAttribAllocator* preloader, int index);
    // Loads a race pack whose ".bin" part was read to the buffer's start and
    // whose ".vlt" part lies in the temporary vault buffer.
    bool LoadRace(uint8_t* buffer, uint32_t bufferSize, const uint8_t* vlt);

    // Unloading, always in this order.
    void DestroyRuntime();
    void ReleaseCollections();
    void ReleaseVault();

    // Room for a race pack in its buffer: .bin part, attribute memory and
    // runtime block.
    uint64_t BufferNeed() const { return uint64_t(binSize) + attribMemory + runtimeSize; }
    // The next `bytes` of the runtime block for the instance factory; null
    // when they would pass the measured block.
    void* ClaimRuntime(uint32_t* cursor, uint32_t bytes) const;
};
