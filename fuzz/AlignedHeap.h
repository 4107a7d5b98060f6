#pragma once
// A core allocator over the C heap whose blocks are aligned to at least 16
// bytes, for the sound-module targets (their images and instances ask for
// that alignment).
#include "audio/engine/core/System.h"

#include <cstddef>
#include <cstdlib>

namespace fuzz {

class AlignedHeap final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char*, unsigned, unsigned alignment, unsigned) override {
        if (alignment < 16) alignment = 16;
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { std::free(block); }
};

} // namespace fuzz
