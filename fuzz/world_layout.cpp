// Feeds a track section layout container (0x80034150) and a visibility
// overlay (0x34158) through the bundle layer, runs the point queries, the
// transitions and the overlay over whatever was accepted, and unloads it.
// Input: a little-endian u16 length of the container's payload, the payload,
// then the overlay's payload.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "world/streaming/TrackSectionLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A block of chunks in 128-byte aligned memory, as sections are loaded.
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
    TrackSectionLayout& layout = TrackSectionLayout::Get();
    const float points[][3] = {{0, 0, 0},       {50, 50, 10},     {150, 50, 12},
                               {-0.05f, 50, 0}, {1e6f, -1e6f, 0}, {225, 50, 5}};
    for (const auto& p : points)
        FindTrackSectionAt(bVector3{p[0], p[1], p[2], 0});
    for (int n : {0, 101, 102, 103, 104, 105, 110, 2301, -1})
        if (const TrackTransition* t = layout.FindTransition(n)) {
            int16_t out[TrackSectionLayout::kTransitionListCapacity];
            layout.BuildTransitionList(*t, out, TrackSectionLayout::kTransitionListCapacity);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    size_t first = size_t(data[0]) | (size_t(data[1]) << 8);
    if (first > size - 2) first = size - 2;
    const uint8_t* overlay = data + 2 + first;
    const size_t overlaySize = size - 2 - first;
    Block block(size + 128);
    block.Add(TrackLayoutChunks::kLayoutContainer, data + 2, first);
    block.Add(TrackLayoutChunks::kOverlay, overlay, overlaySize);
    void* memory = block.data;
    int bytes = int(block.size);
    if (LoadChunksInPlace(&memory, &bytes, 0, "fuzz")) {
        Query();
        char name[41] = {};
        if (overlaySize >= 48) std::memcpy(name, overlay + 8, 40);
        TrackSectionLayout::Get().ApplyOverlay(name);
        Query();
        TrackSectionLayout::Get().RemoveOverlay();
        UnloadChunks(block.data, int(block.size), "fuzz");
    }
    return 0;
}
