// Feeds a track section layout container (0x80034150) and a visibility
// overlay (0x34158) through the bundle layer, runs the point queries, the
// transitions and the overlay over whatever was accepted, and unloads it.
// Input: a little-endian u16 length of the container's payload, the payload,
// then the overlay's payload.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "world/streaming/TrackSectionLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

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
    ChunkBlock block(size + 128);
    block.AddPair(TrackLayoutChunks::kLayoutContainer, TrackLayoutChunks::kOverlay, data, size);
    block.WhileLoaded([&] {
        Query();
        // The overlay's own name (bytes 8..47 of its payload).
        const size_t first = std::min(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
        char name[41] = {};
        if (size - 2 - first >= 48) std::memcpy(name, data + 2 + first + 8, 40);
        TrackSectionLayout::Get().ApplyOverlay(name);
        Query();
        TrackSectionLayout::Get().RemoveOverlay();
    });
    return 0;
}
