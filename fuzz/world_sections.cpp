// Feeds a track section table (0x34110) and its layout groups (0x34113)
// through the chunk loaders, then lets the track streamer work on them: the
// needed set (the global sections), the allocation passes with the groups,
// reads (of a stream file that is not there), dropping and unloading.
// Input: a little-endian u16 length of the table, the table, then the groups.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "files/ResourceFile.h"
#include "world/streaming/TrackStreamer.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    size_t first = size_t(data[0]) | (size_t(data[1]) << 8);
    if (first > size - 2) first = size - 2;
    TrackStreamer& streamer = TrackStreamer::Get();
    if (streamer.GetPool() == nullptr) streamer.InitMemoryPool(64 * 1024);
    Block block(size + 128);
    block.Add(TrackLayoutChunks::kSectionTable, data + 2, first);
    block.Add(TrackLayoutChunks::kLayoutGroups, data + 2 + first, size - 2 - first);
    void* memory = block.data;
    int bytes = int(block.size);
    if (LoadChunksInPlace(&memory, &bytes, 0, "fuzz")) {
        streamer.InitRegion("TRACKS\\STREAMFUZZ.BUN", false);
        streamer.SetSlotPosition(0, bVector3{50, 50, 0, 0});
        for (int i = 0; i < 12; ++i) {
            streamer.Update();
            streamer.ServiceLoading();
            ServiceResourceLoading();
            streamer.PredictBlocking();
        }
        streamer.MakeSpaceInPool(32 * 1024, true);
        UnloadChunks(block.data, int(block.size), "fuzz");
    }
    return 0;
}
