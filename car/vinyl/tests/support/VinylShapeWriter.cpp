/*
 * Copies a chunk into storage at a 16-byte boundary, with sixteen spare bytes to allow the shift.
 */
#include "car/vinyl/tests/support/VinylShapeWriter.h"

#include <cstring>

namespace VinylTest {

AlignedChunk::AlignedChunk(const Bytes& chunk) : mStore(chunk.size() + 16) {
    mBase = mStore.data() + (16 - reinterpret_cast<uintptr_t>(mStore.data()) % 16) % 16;
    std::memcpy(mBase, chunk.data(), chunk.size());
}

} // namespace VinylTest
