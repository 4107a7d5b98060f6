/*
 * Sets up the audio memory pools, serves allocations from them with the main pool as fallback, and
 * adapts that rule to the allocator interfaces of the sound runtime and the middleware. The core
 * pool's block lies inside the audio pool, so creation runs from the outside in and destruction
 * from the inside out. AudioPoolNumber steers each allocation: while it is negative, requests go
 * straight to the main pool. The slot pool is made separately and must exist before the slot
 * allocator can give out anything. The ramps at the end use none of this memory.
 */
#include "audio/game/AudioMemory.h"

#include "core/Console.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"

#include <cmath>

int AudioPoolNumber = -1;
int AudioOverflowCount = 0;
SlotPool* VriskSlotPool = nullptr;
// Read when the slot pool is created; changing it later does not resize an existing pool.
int VriskSlotSize = 512;

bVriskCoreAllocator TheVriskCoreAllocator;
XJAudioResourceAllocator TheAudioResourceAllocator;

// Arguments run output first, then input: this ramp falls from 1.0 at input 0 to 0.25 at 70,
// giving 0.625 at 35.
LinearRamp WindWeatherRamp(1.0f, 0.25f, 0.0f, 70.0f);
LinearRamp WooshTunnelRamp(0.0f, 1.0f, 18.0f, 45.0f);
LinearRamp UnusedLevelRamp(26000.0f, 32767.0f, 4000.0f, 7000.0f);

namespace {

// Kept beside the pool numbers because destroying a pool takes its number while returning its
// memory takes the block.
void* gAudioPoolBlock = nullptr;
void* gAudioCorePoolBlock = nullptr;
int gAudioCorePoolNumber = -1;

} // namespace

bool CreateAudioPools(bool audioEnabled) {
    const int size = audioEnabled ? kAudioPoolSize : kAudioPoolSizeDisabled;
    void* block = PoolMallocImpl(size, kAudioPoolName, kAudioPoolBlockFlags);
    if (block == nullptr) return false;
    const int number = FindFreePoolNumber();
    if (number < 0 || !InitPool(number, block, size, kAudioPoolName)) {
        PoolFree(block);
        return false;
    }
    // Recorded before the core pool is attempted, so that DestroyAudioPools can undo the outer
    // pool if the inner one fails.
    gAudioPoolBlock = block;
    AudioPoolNumber = number;
    if (!audioEnabled) return true;

    // The audio pool's number is merged into the flag word, which places this block inside the
    // audio pool.
    void* coreBlock =
        PoolMallocImpl(kAudioCorePoolSize, kAudioCorePoolName, unsigned(number) | kAudioPoolBlockFlags);
    const int coreNumber = coreBlock != nullptr ? FindFreePoolNumber() : -1;
    if (coreNumber < 0 || !InitPool(coreNumber, coreBlock, kAudioCorePoolSize, kAudioCorePoolName)) {
        // The inner block goes back first, while the pool that holds it still exists. The core
        // pool number is still -1 here, so the call below takes down only the audio pool.
        PoolFree(coreBlock);
        DestroyAudioPools();
        return false;
    }
    gAudioCorePoolBlock = coreBlock;
    gAudioCorePoolNumber = coreNumber;
    TheVODUCoreAllocator.PoolNumber = coreNumber;
    return true;
}

void DestroyAudioPools() {
    // The core pool goes first because its memory belongs to the audio pool destroyed below.
    if (gAudioCorePoolNumber >= 0) {
        DestroyPool(gAudioCorePoolNumber);
        PoolFree(gAudioCorePoolBlock);
    }
    gAudioCorePoolNumber = -1;
    gAudioCorePoolBlock = nullptr;
    TheVODUCoreAllocator.PoolNumber = 0;
    if (AudioPoolNumber >= 0) {
        DestroyPool(AudioPoolNumber);
        PoolFree(gAudioPoolBlock);
    }
    AudioPoolNumber = -1;
    gAudioPoolBlock = nullptr;
    // Starting again from zero lets the first overflow of a newly created pool print its table
    // again.
    AudioOverflowCount = 0;
}

void* AudioAlloc(size_t size, const char* label, bool fromTop) {
    return AudioAllocCounting(size, label, fromTop, AudioOverflowCount);
}

void* AudioAllocCounting(size_t size, const char* label, bool fromTop, int& overflows) {
    const unsigned flags = fromTop ? kAudioAllocFromTopFlags : kAudioAllocFlags;
    // The pool calls take an int, so a size above 0x7FFFFFFF would not survive the conversion; it
    // is refused without counting as an overflow.
    if (size > 0x7FFFFFFFu) return nullptr;
    const int bytes = int(size);
    // Before the audio pool exists everything comes from the main pool.
    if (AudioPoolNumber < 0) return PoolMallocImpl(bytes, label, flags);
    if (GetPoolLargestFree(AudioPoolNumber) >= bytes) {
        if (void* block = PoolMallocImpl(bytes, label, unsigned(AudioPoolNumber) | flags)) return block;
        // The pool's largest free size is that of a default-aligned block: a
        // request of that size that cannot also be 64-byte aligned still
        // stays in the audio pool, aligned as the pool aligns.
        const unsigned defaultAligned = unsigned(AudioPoolNumber) | (flags & kMemoryPoolFromTop);
        if (void* block = PoolMallocImpl(bytes, label, defaultAligned)) return block;
    }
    // Tested before the increment, so the table is printed once per counter, showing the pool as
    // it was when the request did not fit.
    if (overflows == 0) DumpPool(AudioPoolNumber, 0, 0x7fffffff);
    ++overflows;
    // The flags carry no pool number here, which sends the request to the main pool. It has been
    // counted even if this fails too.
    return PoolMallocImpl(bytes, label, flags);
}

void AudioFree(void* block) {
    PoolFree(block);
}

bool CreateVriskSlotPool() {
    if (VriskSlotPool != nullptr) return true;
    // The slots come from the audio pool; by the allocation rule a pool too
    // small for them (audio disabled) sends them to the main pool.
    unsigned pool = 0;
    // With the default slot size this is 512 * 256 = 131072 bytes plus the pool header and 64
    // spare bytes, far more than the 16384-byte pool made when audio is disabled.
    const int bytes = VriskSlotSize * kVriskSlotCount + int(sizeof(SlotPool)) + 64;
    if (AudioPoolNumber >= 0) {
        if (GetPoolLargestFree(AudioPoolNumber) >= bytes) {
            pool = unsigned(AudioPoolNumber);
        } else {
            // Repeats the bookkeeping of AudioAllocCounting, because NewSlotPool is given a pool
            // number and does not go through that rule.
            if (AudioOverflowCount == 0) DumpPool(AudioPoolNumber, 0, 0x7fffffff);
            ++AudioOverflowCount;
        }
    }
    VriskSlotPool = NewSlotPool(VriskSlotSize, kVriskSlotCount, kVriskSlotPoolName, pool);
    return VriskSlotPool != nullptr;
}

void DeleteVriskSlotPool() {
    DeleteSlotPool(VriskSlotPool);
    VriskSlotPool = nullptr;
}

// ---- bVriskCoreAllocator ----------------------------------------------------

void* bVriskCoreAllocator::Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) {
    return Alloc(size, name, flags);
}

void* bVriskCoreAllocator::Alloc(size_t size, const char* name, unsigned) {
    if (VriskSlotPool == nullptr) return nullptr;
    // Compared with the size the pool was built with, not with VriskSlotSize, which may have been
    // changed since.
    if (size > size_t(VriskSlotPool->SlotSize)) {
        ConsolePrintf("bVriskCoreAllocator: %u bytes for \"%s\" do not fit a %d-byte slot\n", unsigned(size),
                      name != nullptr ? name : "", VriskSlotPool->SlotSize);
        return nullptr;
    }
    return VriskSlotPool->Malloc();
}

void bVriskCoreAllocator::Free(void* block, size_t) {
    // Once the slot pool is deleted a late free does nothing, since its slots went with the pool.
    if (VriskSlotPool != nullptr && block != nullptr) VriskSlotPool->Free(block);
}

// ---- XJAudioResourceAllocator -----------------------------------------------

void* XJAudioResourceAllocator::Alloc(size_t size, const char* name, unsigned, unsigned, unsigned) {
    // Flags and alignment arguments are not passed on; the allocation rule applies its own flags.
    return AudioAlloc(size, name);
}

void* XJAudioResourceAllocator::Alloc(size_t size, const char* name, unsigned) {
    return AudioAlloc(size, name);
}

void XJAudioResourceAllocator::Free(void* block, size_t) {
    AudioFree(block);
}

bool XJAudioResourceAllocator::AllocResource(xj::ResourceBlock* out, const xj::ResourceRequest* request) {
    if (out == nullptr || request == nullptr) return false;
    *out = xj::ResourceBlock{AudioAlloc(request->Size, "XJAudioResourceAllocator"), {0, 0, 0}};
    return out->Block != nullptr;
}

void XJAudioResourceAllocator::FreeResource(xj::ResourceBlock* resource) {
    if (resource == nullptr) return;
    AudioFree(resource->Block);
    // Cleared so that the caller's descriptor no longer points at the returned block.
    resource->Block = nullptr;
}

// ---- LinearRamp ----------------------------------------------------------------

LinearRamp::LinearRamp(float y0_, float y1_, float x0_, float x1_)
    : y0(y0_), y1(y1_), x0(x0_), x1(x1_), lastInput(0.0f), lastOutput(y0_), flags(0) {
    if (std::fabs(x1 - x0) < 0.000001f) x1 += 0.000001f;
}

float LinearRamp::Evaluate(float x) {
    lastInput = x;
    float t = (x - x0) / (x1 - x0);
    // The negated test also sends a NaN to 0, so the output is then y0. For WooshTunnelRamp, input
    // 31.5 gives 13.5 / 27 = 0.5, while 10 is held at 0 and 60 at 1.
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    flags = 0;
    lastOutput = y0 + (y1 - y0) * t;
    return lastOutput;
}
