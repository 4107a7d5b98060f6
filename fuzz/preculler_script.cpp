// Runs a preculler script held in memory for the current region (a region
// table of two regions is loaded first), then reads the cells it marked or
// cleared; a second run without clearing reads the same text again.
// Input: the script's text.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/writers/TrackWriter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

const char* gText;
uint32_t gLength;

void Run() {
    LoadPrecullerScriptText("fuzz.hoo", gText, gLength, true);
    LoadPrecullerScriptText("fuzz.hoo", gText, gLength, false);
    const float points[] = {0.0f, 31.9f, 32.0f, -32.0f, 4095.0f, 4096.0f, -1e9f, 1e9f, NAN, INFINITY};
    for (float x : points)
        for (float y : points)
            IsPrecullerCellMarked(x, y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // Region 0 (the current one before any region is chosen) is "FUZZ".
    static const std::vector<uint8_t> regions = TrackWriters::Regions({{"FUZZ", 0}, {"OTHER", 1}});
    gText = reinterpret_cast<const char*>(data);
    gLength = uint32_t(size);
    ChunkBlock block(regions.size() + 64);
    block.Add(TrackLayoutChunks::kRegions, regions.data(), regions.size());
    block.WhileLoaded(Run);
    ClearPrecullerCells();
    return 0;
}
