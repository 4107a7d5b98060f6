// Feeds a track path zone container (0x80034147) and path barriers (0x3414D)
// through the chunk loaders, queries zones of every type at a few points
// (with the cache and without), follows rays across every zone and switches
// the barriers, then unloads.
// Input: a little-endian u16 length of the container's payload, the payload,
// then the barriers' payload.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "world/streaming/TrackPathManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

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
    ChunkBlock block(size + 128);
    block.AddPair(TrackPathChunks::kZoneContainer, TrackPathChunks::kBarriers, data, size);
    block.WhileLoaded(Query);
    return 0;
}
