#pragma once
// The vinyl writers for tests, and a chunk copy at a 16-byte boundary.
#include "car/writers/VinylWriters.h"

#include <vector>

namespace VinylTest {

using namespace VinylWriters;

// A 16-byte aligned copy of a chunk that stays put while the test uses it.
struct AlignedChunk {
    explicit AlignedChunk(const Bytes& chunk);
    ChunkHeader* Get() { return reinterpret_cast<ChunkHeader*>(mBase); }
    std::vector<uint8_t> mStore;
    uint8_t* mBase;
};

} // namespace VinylTest
