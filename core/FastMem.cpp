#include "core/FastMem.h"

#include "core/Console.h"
#include "core/MemoryPool.h"

constinit FastMem gFastMem{0};

namespace {
const char kLabel[] = "FastMem";
}

bool FastMem::RefillBin(int bin) {
    if (bin < 0 || bin >= kNumBins) return false;
    const size_t blockSize = (static_cast<size_t>(bin) + 1) * kBinStep;
    size_t count = kRefillBytes / blockSize;
    if (count == 0) count = 1;
    char* chunk = static_cast<char*>(PoolMallocImpl(static_cast<int>(count * blockSize), kLabel, mPoolFlags));
    if (chunk == nullptr) {
        // Nearly exhausted: one block may still fit.
        count = 1;
        chunk = static_cast<char*>(PoolMallocImpl(static_cast<int>(blockSize), kLabel, mPoolFlags));
        if (chunk == nullptr) return false;
    }
    // Link the chunk's blocks in address order in front of the bin.
    void* next = mBins[bin];
    for (size_t i = count; i-- > 0;) {
        char* block = chunk + i * blockSize;
        *reinterpret_cast<void**>(block) = next;
        next = block;
    }
    mBins[bin] = next;
    MemoryPoison(chunk, count * blockSize);
    return true;
}

void* FastMem::AllocSlow(size_t size, const char* name) {
    if (size == 0) size = 1;
    if (size <= kMaxBinnedSize) {
        const int bin = static_cast<int>((size - 1) / kBinStep);
        if (mBins[bin] == nullptr && !RefillBin(bin)) FatalStop("Out of Fastmem memory\n");
        return Alloc(size, name);
    }
    if (size > 0x7FFFFFFFu) FatalStop("Out of Fastmem memory\n");
    void* block = PoolMalloc(static_cast<int>(size), name != nullptr ? name : kLabel, mPoolFlags);
    std::memset(block, 0, size);
    return block;
}

void FastMem::FreeSlow(void* block, size_t size, const char* name) {
    if (size == 0) {
        Free(block, 1, name);
        return;
    }
    PoolFree(block);
}
