#include "core/Chunk.h"
#include "core/Hash.h"
#include "files/Bundle.h"
#include "game/sim/SimSystem.h"
#include "world/streaming/WorldMarkers.h"
#include "world/streaming/WorldNameTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WorldRegistrations, TheWorldsLoadersAndServiceArePresentInTheLinkedProgram) {
    for (uint32_t id : {kWorldMarkerChunk, ChunkIdFromName("BCHUNK_SURFACE_EFFECT_TRIGGER")})
        EXPECT_NE(FindChunkLoader(id), nullptr) << std::hex << id;
    // The drive-by packs and kind lists go through the bundle layer's list.
    EXPECT_EQ(FindChunkLoader(DriveByChunks::kPack), nullptr);
    EXPECT_FALSE(RegisterBundleChunkHandler(&LoadDriveByPack, &UnloadDriveByPack)) << "listed already";
    EXPECT_FALSE(RegisterBundleChunkHandler(&LoadKindLists, &UnloadKindLists));
    EXPECT_NE(Sim::Service::Find(UCrc32("World")), nullptr);
}

TEST(WorldNameTables, KeysFollowTheirNames) {
    EXPECT_STREQ(CarDecalSlotKeys()[0].name, "BOTTOM_DECAL");
    EXPECT_STREQ(CarDecalSlotKeys()[kCarDecalSlots - 1].name, "RIGHT_WINDOW_REAR_DECAL");
    for (int i = 0; i < kCarDecalSlots; ++i)
        EXPECT_EQ(CarDecalSlotKeys()[i].key, StringHash(CarDecalSlotKeys()[i].name)) << i;
    EXPECT_EQ(AudioComponentMarkerKeys()[11].key, StringHash("MARKER_AUDIO_COMP_11"));
    for (int i = 0; i < kTracksideCharacters; ++i) {
        const uint32_t* row = TracksideCharacterRows()[i];
        EXPECT_EQ(row[0], StringHash(TracksideCharacterName(i)));
        EXPECT_EQ(row[1], row[0]);
        EXPECT_EQ(row[2], row[0]);
        EXPECT_EQ(row[3], 0u);
    }
    EXPECT_STREQ(TracksideCharacterName(19), "TS17_B");
    EXPECT_EQ(TracksideCharacterName(20), nullptr);
    EXPECT_EQ(CarDamageZones()[9].key, Attrib::StringToKey("DZ_BOTTOM"));
    EXPECT_EQ(TracksideCharHDKey(), StringHash("TracksideCharHD"));
}

} // namespace
