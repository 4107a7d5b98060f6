/*
 * Owns a zero-padded, aligned copy of a chunk image and has the chunk layer load it in place.
 * Loaded data may point into that copy, so Unload comes before each free; after Relocate the image
 * stays unloaded until Load is called.
 */
#include "world/streaming/tests/support/TrackWriter.h"

#include "files/Bundle.h"

#include <cstdlib>
#include <cstring>

namespace TrackTest {

LoadedBundle::LoadedBundle(const Bytes& bytes, bool load) : mSize(int(bytes.size())) {
    // Rounds up to a multiple of 128 and adds 128 zero bytes: 130 bytes get 384.
    const size_t room = (bytes.size() + 127) / 128 * 128 + 128;
    mData = static_cast<uint8_t*>(std::aligned_alloc(128, room));
    std::memset(mData, 0, room);
    std::memcpy(mData, bytes.data(), bytes.size());
    if (load) Load();
}

LoadedBundle::~LoadedBundle() {
    Unload();
    std::free(mData);
}

bool LoadedBundle::Load() {
    if (mLoaded) return true;
    void* memory = mData;
    int size = mSize;
    mLoaded = LoadChunksInPlace(&memory, &size, 0, "test bundle");
    return mLoaded;
}

void LoadedBundle::Unload() {
    if (!mLoaded) return;
    UnloadChunks(mData, mSize, "test bundle");
    mLoaded = false;
}

void LoadedBundle::Relocate() {
    Unload();
    const size_t room = (size_t(mSize) + 127) / 128 * 128 + 256;
    auto* moved = static_cast<uint8_t*>(std::aligned_alloc(128, room));
    std::memset(moved, 0, room);
    std::memcpy(moved, mData, size_t(mSize));
    std::free(mData);
    mData = moved;
}

} // namespace TrackTest
