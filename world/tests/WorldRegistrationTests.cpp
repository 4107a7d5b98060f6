/*
 * Checks that world code has registered itself in the linked program, and that the name tables
 * agree with the hashes of their names. Chunk loaders, the service, connection factories and
 * one-shot handlers are looked up by id or name hash, so a missing registration shows up as a null
 * result. Some handlers belong to the bundle layer instead, and for those the chunk lookup must
 * give null. The connection checks need WorldConn::Init first.
 */
#include "core/Chunk.h"
#include "core/Hash.h"
#include "files/Bundle.h"
#include "game/sim/Connection.h"
#include "world/WorldConn.h"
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
    // A refusal is the proof here: registering a pair of functions that is already listed returns
    // false.
    EXPECT_FALSE(RegisterBundleChunkHandler(&LoadDriveByPack, &UnloadDriveByPack)) << "listed already";
    EXPECT_FALSE(RegisterBundleChunkHandler(&LoadKindLists, &UnloadKindLists));
    EXPECT_NE(Sim::Service::Find(UCrc32("World")), nullptr);
}

// Every world chunk that a track's bundles carry must find its loader: the
// chunk layer stops at a chunk id without one.
TEST(WorldRegistrations, EveryWorldChunkOfATrackHasALoader) {
    const uint32_t ids[] = {0x34110u,
                            0x34111u,
                            0x34112u,
                            0x34113u,
                            0x80034147u,
                            0x3414Du,
                            0x80034100u,
                            0x34108u,
                            0x8003410Bu,
                            0x80034115u,
                            0x34109u,
                            0x34146u,
                            0x34201u,
                            0x0003B800u,
                            0x0003B801u,
                            0x0003B802u,
                            ChunkIdFromName("BCHUNK_TRACK_OBB"),
                            ChunkIdFromName("BCHUNK_SURFACE_EFFECT_TRIGGER")};
    for (uint32_t id : ids)
        EXPECT_NE(FindChunkLoader(id), nullptr) << std::hex << id;
    // The layout's and overlays' loaders are the bundle layer's own entries.
    EXPECT_EQ(FindChunkLoader(0x80034150u), nullptr);
    EXPECT_EQ(FindChunkLoader(0x34158u), nullptr);
    // The connection kinds and one-shot handlers join with the first server.
    WorldConn::Init();
    for (const char* name : {"WorldBodyConn", "WorldEffectConn"})
        EXPECT_NE(Sim::ConnectionFactory::Find(UCrc32(name)), nullptr) << name;
    for (const char* name : {"World_UpdateBody", "World_OneShotEffect"})
        EXPECT_NE(Sim::OneShotHandler::Find(UCrc32(name)), nullptr) << name;
    // The checks above are EXPECTs, which do not return on failure, so this Shutdown still pairs
    // with the Init.
    WorldConn::Shutdown();
}

TEST(WorldNameTables, KeysFollowTheirNames) {
    EXPECT_STREQ(CarDecalSlotKeys()[0].name, "BOTTOM_DECAL");
    EXPECT_STREQ(CarDecalSlotKeys()[kCarDecalSlots - 1].name, "RIGHT_WINDOW_REAR_DECAL");
    for (int i = 0; i < kCarDecalSlots; ++i)
        EXPECT_EQ(CarDecalSlotKeys()[i].key, StringHash(CarDecalSlotKeys()[i].name)) << i;
    EXPECT_EQ(AudioComponentMarkerKeys()[11].key, StringHash("MARKER_AUDIO_COMP_11"));
    // A row holds the same name hash three times and then a zero, so a new character needs its key
    // in the first three columns.
    for (int i = 0; i < kTracksideCharacters; ++i) {
        const uint32_t* row = TracksideCharacterRows()[i];
        EXPECT_EQ(row[0], StringHash(TracksideCharacterName(i)));
        EXPECT_EQ(row[1], row[0]);
        EXPECT_EQ(row[2], row[0]);
        EXPECT_EQ(row[3], 0u);
    }
    EXPECT_STREQ(TracksideCharacterName(19), "TS17_B");
    // Index 19 still has a name and index 20 gives null, so a loop over the names can end on null.
    EXPECT_EQ(TracksideCharacterName(20), nullptr);
    // Damage zones are keyed with Attrib::StringToKey, unlike the StringHash keys of the other
    // tables here.
    EXPECT_EQ(CarDamageZones()[9].key, Attrib::StringToKey("DZ_BOTTOM"));
    EXPECT_EQ(TracksideCharHDKey(), StringHash("TracksideCharHD"));
}

} // namespace
