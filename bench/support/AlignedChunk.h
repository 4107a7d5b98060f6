#pragma once
// A stored chunk as a loaded bundle holds it: its 8-byte header at offset 8
// and its bytes from offset 16 of 16-byte-aligned memory, so loaders that
// read records in place find them aligned.
#include "core/Chunk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

struct AlignedChunk {
    AlignedChunk(uint32_t id, const std::vector<uint8_t>& image) {
        storage = static_cast<uint8_t*>(std::aligned_alloc(16, (image.size() + 32 + 15) & ~size_t(15)));
        chunk = reinterpret_cast<ChunkHeader*>(storage + 8);
        chunk->id = id;
        chunk->size = static_cast<uint32_t>(image.size());
        std::memcpy(storage + 16, image.data(), image.size());
    }
    ~AlignedChunk() { std::free(storage); }
    AlignedChunk(const AlignedChunk&) = delete;
    AlignedChunk& operator=(const AlignedChunk&) = delete;

    uint8_t* storage;
    ChunkHeader* chunk;
};

} // namespace bench
