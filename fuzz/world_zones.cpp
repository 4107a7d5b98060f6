// Feeds a track path zone container (0x80034147) and path barriers (0x3414D)
// through the chunk loaders, queries zones of every type at a few points
// (with the cache and without), follows rays across every zone and switches
// the barriers, then unloads.
// Input: a little-endian u16 length of the container's payload, the payload,
// then the barriers' payload.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "world/streaming/TrackPathManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Block {
    uint8_t* data;
    uint32_t size = 0;
    explicit Block(size_t room)
        : data(static_cast<uint8_t*>(std::aligned_alloc(128, (room + 127) / 128 * 128 + 128))) {}
    ~Block() { std::free(data); }
    // A chunk of the bytes whose header starts on a 16-byte boundary, as the
    // project's writers lay chunks out (an id-0 padding chunk goes before it
    // when needed), padded with zeros to keep the next one 4-byte aligned.
    void Add(uint32_t id, const uint8_t* bytes, size_t n) {
        const uint32_t gap = (16u - size % 16u) % 16u;
        if (gap != 0) Put(0, gap < 8 ? gap + 8 : gap - 8);
        Put(id, uint32_t((n + 3) & ~size_t(3)));
        if (n != 0) std::memcpy(data + size - ((n + 3) & ~size_t(3)), bytes, n);
    }
    void Put(uint32_t id, uint32_t payload) {
        std::memcpy(data + size, &id, 4);
        std::memcpy(data + size + 4, &payload, 4);
        std::memset(data + size + 8, 0, payload);
        size += 8 + payload;
    }
};

void Query() {
    TrackPathManager& m = TrackPathManager::Get();
    const bVector3 points[] = {{0, 0, 0, 0}, {5, 5, 0, 0}, {100, -40, 3, 0}, {5000, 5000, 0, 0}};
    for (int type = -1; type <= kNumZoneTypes; ++type) {
        for (const bVector3& p : points) {
            int guard = 0;
            for (const TrackPathZone* z = m.FindZone(&p, type, nullptr); z != nullptr && guard < 4096;
                 z = m.FindZone(&p, type, z), ++guard) {
            }
        }
        int guard = 0;
        for (const TrackPathZone* z = m.FindZone(nullptr, type, nullptr); z != nullptr && guard < 4096;
             z = m.FindZone(nullptr, type, z), ++guard) {
            Vector2 out;
            z->FirstCrossing(out, Vector2{0, 0}, Vector2{1, 0.5f});
            z->FirstCrossing(out, Vector2{z->boxMin[0], z->boxMin[1]}, Vector2{1, 0});
        }
    }
    m.ClearZoneMarks();
    m.ClearBarriers();
    m.EnableBarriers("BARRIER_A");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    size_t first = size_t(data[0]) | (size_t(data[1]) << 8);
    if (first > size - 2) first = size - 2;
    Block block(size + 128);
    block.Add(TrackPathChunks::kZoneContainer, data + 2, first);
    block.Add(TrackPathChunks::kBarriers, data + 2 + first, size - 2 - first);
    void* memory = block.data;
    int bytes = int(block.size);
    if (LoadChunksInPlace(&memory, &bytes, 0, "fuzz")) {
        Query();
        UnloadChunks(block.data, int(block.size), "fuzz");
    }
    return 0;
}
