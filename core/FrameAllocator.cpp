/*
 * Hands out transient memory by advancing an offset through one of two equal buffers; blocks are
 * not freed singly. Malloc returns null until Init has succeeded. Swap turns to the other buffer
 * and rewinds the offset, so a block stays intact until the second swap after it was handed out.
 */
#include "core/FrameAllocator.h"

#include "core/MemoryPool.h"

constinit FrameAllocator gFrameAllocator;

bool FrameAllocator::Init(int size, int pool) {
    Shutdown();
    if (size < 0 || pool < 0 || pool >= kNumMemoryPools) return false;
    // Dividing first makes each half a multiple of 16: a size of 100 gives two buffers of 48
    // bytes.
    const size_t bufferSize = static_cast<size_t>(size) / 32 * 16;
    const unsigned flags = static_cast<unsigned>(pool);
    char* a = static_cast<char*>(PoolMallocImpl(static_cast<int>(bufferSize), "FrameAllocator", flags));
    char* b = a != nullptr
                  ? static_cast<char*>(PoolMallocImpl(static_cast<int>(bufferSize), "FrameAllocator", flags))
                  : nullptr;
    if (b == nullptr) {
        PoolFree(a);
        return false;
    }
    mBuffers[0] = a;
    mBuffers[1] = b;
    mBufferSize = bufferSize;
    mSize = size;
    return true;
}

void FrameAllocator::Shutdown() {
    PoolFree(mBuffers[0]);
    PoolFree(mBuffers[1]);
    mBuffers[0] = mBuffers[1] = nullptr;
    mBufferSize = 0;
    mCurrent = 0;
    mUsed = 0;
    mSize = 0;
    mOverflowTotal = 0;
    mOverflowed = false;
}

void* FrameAllocator::Malloc(size_t size) {
    const size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
    char* base = mBuffers[mCurrent];
    // The middle test catches a size so near SIZE_MAX that rounding wrapped to 0; mUsed never
    // exceeds mBufferSize, so the subtraction cannot wrap.
    if (base == nullptr || rounded < size || rounded > mBufferSize - mUsed) {
        mOverflowTotal += size;
        mOverflowed = true;
        return nullptr;
    }
    // Buffers start 16-byte aligned and every block is a multiple of 16.
    void* block = base + mUsed;
    mUsed += rounded;
    return block;
}

void* FrameAllocator::MallocMatrices(int n) {
    if (n < 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(n) * kMatrixBytes;
    // With a 32-bit size_t, 0x4000000 matrices need 0x100000000 bytes, which the cast below would
    // cut to 0.
    if (bytes > SIZE_MAX) {
        mOverflowTotal += SIZE_MAX;
        mOverflowed = true;
        return nullptr;
    }
    return Malloc(static_cast<size_t>(bytes));
}

void FrameAllocator::Swap() {
    mCurrent ^= 1;
    mUsed = 0;
    mOverflowTotal = 0;
    mOverflowed = false;
}
