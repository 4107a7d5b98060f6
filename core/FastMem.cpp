/*
 * Supplies the slower paths of a binned allocator: refilling an empty bin from the memory pool,
 * serving sizes too large for a bin, and clearing blocks with wide stores where the processor has
 * them. Free blocks of a bin form a linked list threaded through their own first bytes. Exhaustion
 * during allocation ends the program, so AllocSlow's callers get no null from a failed refill.
 */
#include "core/FastMem.h"

#include "core/Console.h"
#include "core/MemoryPool.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

constinit FastMem gFastMem{0};

namespace {
const char kLabel[] = "FastMem";
}

// Constant-initialised, so no later static initialiser overwrites what DetectWideStores has set.
bool FastMem::sWideStores = false;

bool FastMem::SetWideStores(bool wide) {
    const bool previous = sWideStores;
    sWideStores = wide;
    return previous;
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
namespace {
// Before any ordinary static constructor, so that blocks handed out while
// the program starts up already take the wide stores.
__attribute__((constructor(101))) void DetectWideStores() {
    // Required before the feature query, since this constructor can run ahead of the runtime's own
    // processor detection.
    __builtin_cpu_init();
    FastMem::SetWideStores(__builtin_cpu_supports("avx2") != 0);
}
} // namespace

// Overlapping stores from both ends: no loop for blocks up to 128 bytes, and
// one exit branch above.
__attribute__((target("avx2"))) void FastMem::ZeroWide(void* block, size_t bytes) {
    // Needs at least 16 bytes, or the store counted back from the end would begin before the
    // block. It may run only on a processor with AVX2.
    char* p = static_cast<char*>(block);
    if (bytes <= 32) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + bytes - 16), zero);
        return;
    }
    const __m256i zero = _mm256_setzero_si256();
    if (bytes <= 128) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + bytes - 32), zero);
        // For 100 bytes the first pair covers 0..31 and 68..99, and this pair fills the gap with
        // 32..63 and 36..67.
        if (bytes > 64) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), zero);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + bytes - 64), zero);
        }
        return;
    }
    // The final 128 bytes are left to the stores after the loop, which may overlap it. For 300
    // bytes the loop clears 0..255 and the tail 172..299.
    char* const last = p + bytes - 128;
    for (; p < last; p += 128) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 64), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 96), zero);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + 32), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + 64), zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(last + 96), zero);
}
#else
void FastMem::ZeroWide(void* block, size_t bytes) {
    std::memset(block, 0, bytes);
}
#endif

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
    // Walks backwards so that the chunk's lowest block ends up at the head and the last one links
    // to the old list.
    for (size_t i = count; i-- > 0;) {
        char* block = chunk + i * blockSize;
        *reinterpret_cast<void**>(block) = next;
        next = block;
    }
    mBins[bin] = next;
    // Comes after the linking, which still writes into the blocks.
    MemoryPoison(chunk, count * blockSize);
    return true;
}

void* FastMem::AllocSlow(size_t size, const char* name) {
    if (size == 0) size = 1;
    if (size <= kMaxBinnedSize) {
        // Sizes 1 to kBinStep share bin 0 and kBinStep + 1 starts bin 1, matching the block size
        // computed in RefillBin.
        const int bin = static_cast<int>((size - 1) / kBinStep);
        if (mBins[bin] == nullptr && !RefillBin(bin)) FatalStop("Out of Fastmem memory\n");
        return Alloc(size, name);
    }
    // The pool takes an int, so a larger size would not survive the cast.
    if (size > 0x7FFFFFFFu) FatalStop("Out of Fastmem memory\n");
    void* block = PoolMalloc(static_cast<int>(size), name != nullptr ? name : kLabel, mPoolFlags);
    std::memset(block, 0, size);
    return block;
}

// Mirrors AllocSlow: a zero-size request was served as one byte and goes back as one, while other
// sizes arriving here return to the pool. The size must therefore be the one given at allocation.
void FastMem::FreeSlow(void* block, size_t size, const char* name) {
    if (size == 0) {
        Free(block, 1, name);
        return;
    }
    PoolFree(block);
}
