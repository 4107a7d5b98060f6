#pragma once
// Writes bounds packs for tests: collections of bounds records and point
// clouds, each in a sub-chunk whose payload starts 16-byte aligned when the
// pack is placed at a 16-byte aligned address.
#include "core/Vector.h"
#include "vehicle/geometry/CollisionGeometry.h"

#include <cstdint>
#include <vector>

namespace GeometryTest {

struct BoundsSpec {
    int16_t orientation[4] = {0, 0, 0, 32767};
    int16_t position[3] = {0, 0, 0};
    uint16_t flags = 0;
    int16_t halfExtents[3] = {500, 500, 500};
    uint8_t childCount = 0;
    int8_t cloudIndex = -1;
    int16_t firstChild = -1;
    uint32_t surface = 0;
    uint32_t nameKey = 0;
};

struct CollectionSpec {
    uint32_t modelKey = 0;
    std::vector<BoundsSpec> bounds;
    std::vector<std::vector<bVector3>> clouds;
};

// The bytes of one collection (header, records, cloud block, clouds).
std::vector<uint8_t> WriteCollection(const CollectionSpec& c);
// A whole pack chunk (header 0x8003B900 and its sub-chunks).
std::vector<uint8_t> WritePack(const std::vector<CollectionSpec>& collections);

// Pack bytes held at a 16-byte aligned address.
class PackImage {
public:
    explicit PackImage(const std::vector<uint8_t>& bytes);
    ~PackImage();
    PackImage(const PackImage&) = delete;
    PackImage& operator=(const PackImage&) = delete;

    ChunkHeader* Chunk() const { return reinterpret_cast<ChunkHeader*>(mData); }
    uint8_t* Data() const { return mData; }
    size_t Size() const { return mSize; }
    int Load() const { return CollisionGeometry::OnChunkLoaded(Chunk()); }
    int Unload() const { return CollisionGeometry::OnChunkUnloaded(Chunk()); }

private:
    uint8_t* mData;
    size_t mSize;
};

} // namespace GeometryTest
