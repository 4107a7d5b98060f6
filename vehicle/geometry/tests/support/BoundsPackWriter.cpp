/*
 * Builds bounds packs in memory and holds them at an aligned address. WritePack frames each
 * WriteCollection body as a sub-chunk and pads between them, so payloads start on 16-byte offsets;
 * PackImage then copies the bytes to a 16-byte aligned block, which turns those offsets into
 * aligned addresses.
 */
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"

#include <cstdlib>
#include <cstring>

namespace GeometryTest {

namespace {

template <class T> void Put(std::vector<uint8_t>& out, const T& value) {
    const auto* b = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), b, b + sizeof(T));
}

void PutWords(std::vector<uint8_t>& out, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Put(out, a);
    Put(out, b);
    Put(out, c);
    Put(out, d);
}

constexpr uint32_t kCollectionChunkId = 0x0003B901u;

} // namespace

std::vector<uint8_t> WriteCollection(const CollectionSpec& c) {
    std::vector<uint8_t> out;
    PutWords(out, c.modelKey, uint32_t(c.bounds.size()), 0, 0);
    for (const BoundsSpec& s : c.bounds) {
        CollisionGeometry::Bounds b;
        // Clearing the whole record first makes padding and fields not set below zero, so equal
        // specs give equal bytes.
        std::memset(&b, 0, sizeof b);
        std::memcpy(b.orientation, s.orientation, sizeof b.orientation);
        std::memcpy(b.position, s.position, sizeof b.position);
        b.flags = s.flags;
        std::memcpy(b.halfExtents, s.halfExtents, sizeof b.halfExtents);
        b.childCount = s.childCount;
        b.cloudIndex = s.cloudIndex;
        b.firstChild = s.firstChild;
        b.surface = s.surface;
        b.nameKey = s.nameKey;
        Put(out, b);
    }
    PutWords(out, uint32_t(c.clouds.size()), 0, 0, 0);
    for (const auto& cloud : c.clouds) {
        PutWords(out, uint32_t(cloud.size()), 0, 0, 0);
        for (const bVector3& p : cloud)
            Put(out, p);
    }
    return out;
}

std::vector<uint8_t> WritePack(const std::vector<CollectionSpec>& collections) {
    std::vector<uint8_t> out;
    Put(out, CollisionGeometry::kBoundsPackChunkId);
    Put(out, uint32_t(0));
    for (const CollectionSpec& c : collections) {
        // Sub-chunk headers sit 8 bytes before a 16-byte boundary.
        const std::vector<uint8_t> body = WriteCollection(c);
        // Each pass adds 8 bytes, so body lengths must be multiples of 8 for the loop to end. A
        // first body needs no padding (8 + 8 = 16); at 48 bytes one padding chunk is added.
        while ((out.size() + 8) % 16 != 0) {
            Put(out, uint32_t(0)); // a padding chunk of no bytes
            Put(out, uint32_t(0));
        }
        Put(out, kCollectionChunkId);
        Put(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    // The size written as 0 above is filled in now; it leaves out the pack's own 8-byte header.
    const uint32_t size = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

PackImage::PackImage(const std::vector<uint8_t>& bytes) : mSize(bytes.size()) {
    // aligned_alloc wants a multiple of the alignment, so 40 bytes become 48; mSize keeps 40.
    mData = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) & ~size_t(15)));
    std::memcpy(mData, bytes.data(), bytes.size());
}

PackImage::~PackImage() {
    std::free(mData);
}

} // namespace GeometryTest
