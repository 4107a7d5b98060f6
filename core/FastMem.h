#pragma once
// The small-block allocator. Sizes 1 to 1,024 bytes come from 64 bins in
// 16-byte steps (bin (size - 1) / 16), each a free list refilled in chunks
// from a memory pool; larger sizes come from the memory pool directly. Every
// block comes back zero-filled, and the caller gives the size again when
// freeing it, so that the block finds its way back by size. A bin that cannot
// be refilled ends the program with "Out of Fastmem memory\n".
//
// Game thread only: the bins take no lock.
#include "core/MemoryPoison.h"

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class FastMem {
public:
    static constexpr int kNumBins = 64;
    static constexpr size_t kBinStep = 16;
    static constexpr size_t kMaxBinnedSize = kNumBins * kBinStep;
    // Bytes taken from the pool at each refill of a bin.
    static constexpr size_t kRefillBytes = 16 * 1024;

    // Refills bins and serves large blocks from the pool named by the flag word.
    constexpr explicit FastMem(unsigned poolFlags = 0) : mPoolFlags(poolFlags) {}
    FastMem(const FastMem&) = delete;
    FastMem& operator=(const FastMem&) = delete;

    // A zero-filled block of size bytes (size 0 is served as 1). The name only
    // labels the allocation.
    void* Alloc(size_t size, const char* name = nullptr) {
        if (size - 1 < kMaxBinnedSize) {
            const size_t bin = (size - 1) / kBinStep;
            void* block = mBins[bin];
            if (block != nullptr) {
                MemoryUnpoison(block, size < sizeof(void*) ? sizeof(void*) : size);
                mBins[bin] = *static_cast<void**>(block);
                ZeroBinBlock(block, size, bin);
                return block;
            }
        }
        return AllocSlow(size, name);
    }

    // Returns a block with the size it was allocated with; nothing for null.
    void Free(void* block, size_t size, const char* name = nullptr) {
        if (block == nullptr) return;
        if (size - 1 < kMaxBinnedSize) {
            const size_t bin = (size - 1) / kBinStep;
            MemoryUnpoison(block, sizeof(void*));
            *static_cast<void**>(block) = mBins[bin];
            mBins[bin] = block;
            MemoryPoison(block, (bin + 1) * kBinStep);
            return;
        }
        FreeSlow(block, size, name);
    }

    // Refills an empty bin (0..63); false when the pool is exhausted.
    bool RefillBin(int bin);

    // Whether blocks are cleared with 32-byte stores (set at start-up where
    // the processor has AVX2); returns the previous setting. Either way the
    // block comes back the same.
    static bool SetWideStores(bool wide);

private:
    // Clears a bin block: the whole block where the block is all usable, in
    // 32-byte stores where the processor has them, else in 16-byte stores;
    // only the bytes asked for where the rest is kept poisoned. Zeroing is
    // most of an allocation's cost.
    static void ZeroBinBlock(void* block, size_t size, size_t bin) {
#if defined(__SSE2__) && !defined(TARMAC_ASAN)
        (void)size;
        if (sWideStores) {
            ZeroWide(block, (bin + 1) * kBinStep);
            return;
        }
        const __m128i zero = _mm_setzero_si128();
        __m128i* q = static_cast<__m128i*>(block);
        size_t n = bin + 1;
        for (; n >= 8; n -= 8, q += 8) {
            _mm_storeu_si128(q, zero);
            _mm_storeu_si128(q + 1, zero);
            _mm_storeu_si128(q + 2, zero);
            _mm_storeu_si128(q + 3, zero);
            _mm_storeu_si128(q + 4, zero);
            _mm_storeu_si128(q + 5, zero);
            _mm_storeu_si128(q + 6, zero);
            _mm_storeu_si128(q + 7, zero);
        }
        if (n & 4) {
            _mm_storeu_si128(q, zero);
            _mm_storeu_si128(q + 1, zero);
            _mm_storeu_si128(q + 2, zero);
            _mm_storeu_si128(q + 3, zero);
            q += 4;
        }
        if (n & 2) {
            _mm_storeu_si128(q, zero);
            _mm_storeu_si128(q + 1, zero);
            q += 2;
        }
        if (n & 1) _mm_storeu_si128(q, zero);
#else
        (void)bin;
        std::memset(block, 0, size);
#endif
    }

    // Clears 16 to 1,024 bytes (a multiple of 16) with 32-byte stores.
    static void ZeroWide(void* block, size_t bytes);

    static bool sWideStores;

    void* AllocSlow(size_t size, const char* name);
    void FreeSlow(void* block, size_t size, const char* name);

    void* mBins[kNumBins] = {};
    unsigned mPoolFlags;
};

// The program's small-block allocator, over pool 0.
extern FastMem gFastMem;

inline void* FastMemAlloc(size_t size, const char* name = nullptr) {
    return gFastMem.Alloc(size, name);
}
inline void FastMemFree(void* block, size_t size, const char* name = nullptr) {
    gFastMem.Free(block, size, name);
}
