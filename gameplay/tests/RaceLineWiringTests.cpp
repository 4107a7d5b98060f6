// The race world loads the race's race line from the race-line table and
// drops it when free roaming starts.
#include "ai/roadnav/WRaceLineTable.h"
#include "core/Chunk.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "gameplay/RaceServices.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

TEST(RaceLineWiring, RaceWorldLoadsTheLayoutsLineAndRoamingResetsIt) {
    xj::core::testing::FileSysTestFolder folder;
    bSetDataFolder(folder.Folder().c_str());
    WRaceLineTable::SetRegionNameSource(
        [](char* out, int capacity) { std::snprintf(out, size_t(capacity), "HUB"); });
    std::vector<uint8_t> chunk(8 + 16);
    const ChunkHeader h{ChunkIdFromName("BCHUNK_AI_RACELINE"), 16};
    const WRaceLineTable::Entry e{0x5a, {2, 2, 1}};
    std::memcpy(chunk.data(), &h, 8);
    std::memcpy(chunk.data() + 8, &e, 16);
    ChunkHeader* header = reinterpret_cast<ChunkHeader*>(chunk.data());
    ASSERT_EQ(LoadChunkWithRegisteredLoader(header), 1);
    folder.Write("AIRaceLines/A-HUB-5a.rcl", std::vector<uint8_t>(12 * 5, 0x3F)); // points off the origin

    GameplayRaceWorld world;
    world.LoadRaceLine(0x5a);
    EXPECT_TRUE(WorldRaceLine::Get().IsLoaded());
    EXPECT_EQ(WorldRaceLine::Get().GetPoints(2).size(), 1u);
    world.ResetWorldForRoaming();
    EXPECT_FALSE(WorldRaceLine::Get().IsLoaded());
    world.LoadRaceLine(0x5a);
    world.LoadRaceLine(0x77); // no entry: the held line goes
    EXPECT_FALSE(WorldRaceLine::Get().IsLoaded());

    UnloadChunkWithRegisteredLoader(header);
    WRaceLineTable::SetRegionNameSource(nullptr);
}

} // namespace
