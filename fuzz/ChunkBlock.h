#pragma once
// A block of chunks in 128-byte aligned memory, as bundles and sections are
// loaded, for the fuzz targets that hand chunks of their input to the chunk
// layer.
#include "files/Bundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct ChunkBlock {
    uint8_t* data;
    uint32_t size = 0;

    explicit ChunkBlock(size_t room)
        : data(static_cast<uint8_t*>(std::aligned_alloc(128, (room + 127) / 128 * 128 + 128))) {}
    ~ChunkBlock() { std::free(data); }
    ChunkBlock(const ChunkBlock&) = delete;
    ChunkBlock& operator=(const ChunkBlock&) = delete;

    // A chunk of the bytes whose header starts on a 16-byte boundary, as the
    // project's writers lay chunks out (an id-0 padding chunk goes before it
    // when needed), padded with zeros to keep the next one 4-byte aligned.
    // Room: the bytes plus 32 per chunk.
    void Add(uint32_t id, const uint8_t* bytes, size_t n) {
        const uint32_t gap = (16u - size % 16u) % 16u;
        if (gap != 0) Put(0, gap < 8 ? gap + 8 : gap - 8);
        const uint32_t padded = uint32_t((n + 3) & ~size_t(3));
        Put(id, padded);
        if (n != 0) std::memcpy(data + size - padded, bytes, n);
    }

    // The two chunks of an input of n >= 2 bytes that starts with the
    // little-endian u16 length of the first one's payload (cut to what the
    // input holds); the rest is the second one's payload.
    void AddPair(uint32_t firstId, uint32_t secondId, const uint8_t* input, size_t n) {
        size_t first = size_t(input[0]) | (size_t(input[1]) << 8);
        if (first > n - 2) first = n - 2;
        Add(firstId, input + 2, first);
        Add(secondId, input + 2 + first, n - 2 - first);
    }

    // Loads the block through the chunk layer; when it was taken, runs
    // whileLoaded() and unloads it again.
    template <class F> void WhileLoaded(F&& whileLoaded) {
        void* memory = data;
        int bytes = int(size);
        if (!LoadChunksInPlace(&memory, &bytes, 0, "fuzz")) return;
        whileLoaded();
        UnloadChunks(data, int(size), "fuzz");
    }

private:
    void Put(uint32_t id, uint32_t payload) {
        std::memcpy(data + size, &id, 4);
        std::memcpy(data + size + 4, &payload, 4);
        std::memset(data + size + 8, 0, payload);
        size += 8 + payload;
    }
};
