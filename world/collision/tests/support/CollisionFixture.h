#pragma once
// World collision chunks for tests: the chunk writers (world/writers), chunks
// in aligned storage handed to the collision handlers, and a small track
// assembled and loaded from them.
#include "core/Chunk.h"
#include "world/writers/CollisionWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace WorldTest {

using namespace WorldWriters;

// A chunk in 16-byte aligned storage; its header sits 8 bytes before a
// 16-byte boundary, so the payload starts right after it.
class ChunkImage {
public:
    ChunkImage(uint32_t id, const std::vector<uint8_t>& payload, uint32_t spareBytes = 0);
    ChunkHeader* Header() { return mHeader; }
    uint8_t* Payload() { return mHeader->GetData(); }
    // Copies the chunk's bytes to fresh storage (a stream-in elsewhere).
    void Relocate();
    // Through the world collision handlers (the ones registered for the
    // three ids).
    int Load();
    int Unload();

private:
    std::unique_ptr<uint8_t[]> mStorage;
    ChunkHeader* mHeader;
    uint32_t mTotal;
};

// A loaded track: main tree, region tree and packs, attached through the
// registered chunk loaders; everything is shut down with it.
class Track {
public:
    explicit Track(const GridSpec& g, std::vector<PackSpec> packs, bool regionFirst = false);
    ~Track();
    GridSpec grid;
    std::vector<PackSpec> packs;
    std::unique_ptr<ChunkImage> main, region;
    std::vector<std::unique_ptr<ChunkImage>> packChunks;
    bool loaded = true;
};

} // namespace WorldTest
