// Feeds a track section table (0x34110) and its layout groups (0x34113)
// through the chunk loaders, then lets the track streamer work on them: the
// needed set (the global sections), the allocation passes with the groups,
// reads (of a stream file that is not there), dropping and unloading.
// Input: a little-endian u16 length of the table, the table, then the groups.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "files/ResourceFile.h"
#include "fuzz/ChunkBlock.h"
#include "world/streaming/TrackStreamer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    TrackStreamer& streamer = TrackStreamer::Get();
    if (streamer.GetPool() == nullptr) streamer.InitMemoryPool(64 * 1024);
    ChunkBlock block(size + 128);
    block.AddPair(TrackLayoutChunks::kSectionTable, TrackLayoutChunks::kLayoutGroups, data, size);
    block.WhileLoaded([&] {
        streamer.InitRegion("TRACKS\\STREAMFUZZ.BUN", false);
        streamer.SetSlotPosition(0, bVector3{50, 50, 0, 0});
        for (int i = 0; i < 12; ++i) {
            streamer.Update();
            streamer.ServiceLoading();
            ServiceResourceLoading();
            streamer.PredictBlocking();
        }
        streamer.MakeSpaceInPool(32 * 1024, true);
    });
    return 0;
}
