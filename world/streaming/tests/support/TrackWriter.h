#pragma once
// Track streaming chunks for tests and benchmarks: the track writers
// (world/writers) and a bundle image loaded through the chunk layer.
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/writers/TrackWriter.h"

#include <cstdint>

namespace TrackTest {

using namespace TrackWriters;

// A block of chunks in 128-byte aligned memory, loaded through the chunk
// layer (LoadChunksInPlace) and unloaded when it goes (or with Unload).
class LoadedBundle {
public:
    explicit LoadedBundle(const Bytes& bytes, bool load = true);
    ~LoadedBundle();
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    bool Load();
    void Unload();
    bool IsLoaded() const { return mLoaded; }
    uint8_t* Data() { return mData; }
    int Size() const { return mSize; }
    // Copies the bytes to new memory (unloaded first); the old memory is freed.
    void Relocate();

private:
    uint8_t* mData = nullptr;
    int mSize = 0;
    bool mLoaded = false;
};

} // namespace TrackTest
