#pragma once
// The per-frame bump allocator for transient data. Two buffers take turns:
// the game thread fills one while the render thread reads what the previous
// frame wrote into the other; SwapFrameMallocBuffers, once per handed-over
// frame, switches them and starts the new buffer empty. A request that does
// not fit returns null, adds its size to the overflow total and sets the
// overflow flag; both are reset at the swap. Game thread only.
#include <cstddef>
#include <cstdint>

class FrameAllocator {
public:
    // Bytes the program gives the allocator at start-up, taken from pool 7.
    static constexpr int kDefaultSize = 0x280000;
    static constexpr int kDefaultPool = 7;
    static constexpr size_t kAlignment = 16;
    static constexpr size_t kMatrixBytes = 64;

    constexpr FrameAllocator() = default;
    FrameAllocator(const FrameAllocator&) = delete;
    FrameAllocator& operator=(const FrameAllocator&) = delete;

    // Takes two buffers of size / 32 * 16 bytes each from the numbered pool
    // (releasing any earlier ones). False when the pool cannot give them.
    bool Init(int size, int pool);
    // Returns both buffers to their pool.
    void Shutdown();

    // The next 16-byte-aligned block of the current buffer, or null on overflow.
    void* Malloc(size_t size);
    // Room for n 4x4 float matrices.
    void* MallocMatrices(int n);
    void Swap();

    int GetSize() const { return mSize; }
    size_t GetOverflowTotal() const { return mOverflowTotal; }
    bool HasOverflowed() const { return mOverflowed; }
    size_t GetUsed() const { return mUsed; }
    size_t GetBufferSize() const { return mBufferSize; }

private:
    char* mBuffers[2] = {nullptr, nullptr};
    size_t mBufferSize = 0;
    int mCurrent = 0;
    size_t mUsed = 0;
    int mSize = 0;
    size_t mOverflowTotal = 0;
    bool mOverflowed = false;
};

extern FrameAllocator gFrameAllocator;

inline void* FrameMalloc(size_t size) {
    return gFrameAllocator.Malloc(size);
}
inline void* FrameMallocMatrices(int n) {
    return gFrameAllocator.MallocMatrices(n);
}
inline void SwapFrameMallocBuffers() {
    gFrameAllocator.Swap();
}
