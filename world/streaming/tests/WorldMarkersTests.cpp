/*
 * Builds chunks in memory, loads them through the chunk layer and checks the global tables behind
 * markers, drive-by packs and kind lists, along with the world event queue and the camera-cut
 * flag. The load tests fill a ChunkBuilder, give the finished bytes to a LoadedBundle, query the
 * tables by free functions, and expect nothing to be found after the unload or a refused load. The
 * tables outlive a single test, so a bundle has to be unloaded by the end of its test, which its
 * destructor does even when an ASSERT returns early.
 */
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "world/WorldServices.h"
#include "world/streaming/WorldMarkers.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace TrackTest;

namespace {

struct CountingGameplay : WorldGameplayServices {
    int markersChanged = 0;
    void NotifyMarkersChanged() override { ++markersChanged; }
};

// A failed load is not reported here, so callers check IsLoaded. The unique_ptr lets a test end
// the bundle early with reset.
std::unique_ptr<LoadedBundle> Load(const std::function<void(ChunkBuilder&)>& write) {
    ChunkBuilder b;
    write(b);
    return std::make_unique<LoadedBundle>(b.Finish());
}

TEST(WorldMarkers, FoundByKeyRegionAndIndex) {
    // Declared before the bundle and therefore destroyed after it, so an unload from the bundle's
    // destructor still finds the service installed.
    CountingGameplay gameplay;
    ScopedWorldServices<WorldGameplayServices> install(&gameplay);
    auto bundle = Load([](ChunkBuilder& b) {
        WriteMarkers(b, {{"START", 1, {1, 2, 3}, 0},
                         {"GATE", 2, {4, 5, 6}, 3},
                         {"GATE", 3, {7, 8, 9}, 4},
                         {"GATE", 4, {0, 0, 0}, 0}});
    });
    ASSERT_TRUE(bundle->IsLoaded());
    EXPECT_EQ(gameplay.markersChanged, 1);
    const uint32_t gate = StringHash("GATE");
    EXPECT_EQ(CountMarkers(0, gate), 3) << "region 0 counts every marker";
    // Counting takes region 3 literally and gives 1, while FindMarker below also accepts markers
    // of region 0 and so finds two.
    EXPECT_EQ(CountMarkers(3, gate), 1);
    ASSERT_NE(FindMarker(3, gate, 0), nullptr);
    EXPECT_EQ(FindMarker(3, gate, 0)->value, 2u);
    EXPECT_EQ(FindMarker(3, gate, 1)->value, 4u) << "a marker of region 0 is in every region";
    EXPECT_EQ(FindMarker(3, gate, 2), nullptr) << "n beyond the matches";
    EXPECT_EQ(FindMarker(3, gate, -1), nullptr);
    // No region is current: only markers of region 0 answer.
    TheGameFlowManager().Reset();
    ASSERT_NE(FindMarkerByName("START", 0), nullptr);
    EXPECT_EQ(FindMarkerByName("START", 0)->position[2], 3.0f);
    EXPECT_EQ(FindMarkerByKey(gate, 0)->value, 4u);
    int visited = 0;
    ForEachMarker(
        [](WorldMarker*, void* n) {
            // The count goes 1, then 2; at 2 the callback returns false, so two of the four
            // markers are visited.
            ++*static_cast<int*>(n);
            return *static_cast<int*>(n) < 2;
        },
        &visited);
    EXPECT_EQ(visited, 2) << "the walk stops when told";

    // A second copy of the same chunk is refused and changes nothing.
    ChunkHeader* chunk = reinterpret_cast<ChunkHeader*>(bundle->Data());
    EXPECT_EQ(LoadWorldMarkers(chunk), 0);
    EXPECT_EQ(CountMarkers(0, gate), 3);
    bundle->Unload();
    EXPECT_EQ(CountMarkers(0, gate), 0);
    // One notification came from the load and one from the unload; the refused second load sent
    // none.
    EXPECT_EQ(gameplay.markersChanged, 2);
}

TEST(WorldMarkers, AChunkTooShortForItsRecordsIsRefused) {
    ChunkBuilder b;
    b.Chunk(kWorldMarkerChunk, Bytes(4, 0));
    LoadedBundle bundle(b.Finish());
    EXPECT_FALSE(bundle.IsLoaded());
    EXPECT_EQ(CountMarkers(0, 0), 0);
}

class DriveByEvents : public ::testing::Test {
protected:
    // Fresh pools for each test matter to the slot counting below, which assumes that no event is
    // held at the start.
    void SetUp() override { InitEventPools(); }
    void TearDown() override { ShutdownEventPools(); }
};

DriveByPackSpec Pack(int section) {
    DriveByPackSpec p;
    p.section = section;
    p.triggers = {{0x1, {5, 5, 0}, 3.0f}, {0x2, {6, 6, 0}, 1.0f}, {0x4, {35, 35, 0}, 2.0f}};
    return p;
}

TEST_F(DriveByEvents, AQueryRaisesTheTriggersWhoseSphereHoldsThePoint) {
    auto bundle = Load([](ChunkBuilder& b) { WriteDriveByPack(b, Pack(101)); });
    ASSERT_TRUE(bundle->IsLoaded());
    // The first two centres are both about 0.71 away, inside their radii of 3 and 1; the third, at
    // (35, 35), is far outside its radius of 2.
    const float point[3] = {5.5f, 5.5f, 0.0f};
    WorldEvent** events = QueryDriveByTriggers(point, 101);
    ASSERT_NE(events, nullptr);
    std::vector<uint32_t> bits;
    for (WorldEvent** e = events; *e != nullptr; ++e)
        bits.push_back((*e)->eventBits);
    EXPECT_EQ(bits, (std::vector<uint32_t>{0x1, 0x2}));
    EXPECT_EQ(events[0]->trigger->radius, 3.0f);
    const float outside[3] = {500, 500, 0};
    EXPECT_EQ(QueryDriveByTriggers(outside, 101), nullptr) << "outside the grid";
    EXPECT_EQ(QueryDriveByTriggers(point, 102), nullptr) << "no pack";
    bundle->Unload();
    EXPECT_EQ(QueryDriveByTriggers(point, 101), nullptr);
}

TEST_F(DriveByEvents, WithNoFreeEventSlotTheQueryStopsRaising) {
    auto bundle = Load([](ChunkBuilder& b) { WriteDriveByPack(b, Pack(103)); });
    // Takes 59 of the 60 slots, so the query can raise the first matching trigger but not the
    // second.
    for (int i = 0; i < 59; ++i)
        ASSERT_NE(RaiseEvent(0x100), nullptr);
    const float point[3] = {5.5f, 5.5f, 0.0f};
    WorldEvent** events = QueryDriveByTriggers(point, 103);
    ASSERT_NE(events, nullptr);
    EXPECT_NE(events[0], nullptr);
    EXPECT_EQ(events[1], nullptr) << "the pool of 60 ran out";
    EXPECT_EQ(RaiseEvent(1), nullptr);
}

// The aligned data of a written pack's grid sub-chunk; 0 before the pack is
// written.
size_t GridData(const Bytes& bytes) {
    // Looks at every 4-byte word instead of walking chunk headers, because the grid lies nested
    // inside the pack. The first word equal to the id wins.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 4) {
        uint32_t id;
        std::memcpy(&id, bytes.data() + at, 4);
        // Skips the 8-byte header and rounds up to 16: a header at 20 gives 32. The result is at
        // least 16, so 0 can stand for "not found".
        if (id == DriveByChunks::kGrid) return (at + 8 + 15) / 16 * 16;
    }
    return 0;
}

TEST_F(DriveByEvents, DamagedPacksAreRefused) {
    struct Row {
        const char* what;
        std::function<void(DriveByPackSpec&, Bytes&)> damage;
    } rows[] = {
        {"another version", [](DriveByPackSpec& p, Bytes&) { p.version = 3; }},
        {"a leaf index past the triggers",
         [](DriveByPackSpec&, Bytes& bytes) {
             // The first leaf's first index.
             const size_t data = GridData(bytes);
             if (data == 0) return;
             uint32_t leaf;
             // The word at data + 32 is an offset counted from data + 16. The first index lies 2
             // bytes into the leaf, and 999 is far beyond the pack's three triggers.
             std::memcpy(&leaf, bytes.data() + data + 32, 4);
             const uint16_t bad = 999;
             std::memcpy(bytes.data() + data + 16 + leaf + 2, &bad, 2);
         }},
        {"a cell offset past the grid",
         [](DriveByPackSpec&, Bytes& bytes) {
             const size_t data = GridData(bytes);
             if (data == 0) return;
             const uint32_t far = 0x7FFFFFF0;
             std::memcpy(bytes.data() + data + 32, &far, 4);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DriveByPackSpec p = Pack(104);
        Bytes bytes;
        // Damage runs twice: here on the spec, with the bytes still empty so that the byte rows
        // return early, and again on the finished image, where a change to the spec no longer has
        // an effect.
        r.damage(p, bytes);
        ChunkBuilder b;
        WriteDriveByPack(b, p);
        bytes = b.Finish();
        r.damage(p, bytes);
        LoadedBundle bundle(bytes);
        EXPECT_FALSE(bundle.IsLoaded());
        EXPECT_EQ(FindDriveByPack(104), nullptr);
    }
}

TEST_F(DriveByEvents, WhatARefusedPackHoldsGoesWithItsBundle) {
    // A pack container without its parts, holding a marker chunk: the pack is
    // refused, the bundle layer loads what it holds, and unloads it again.
    ChunkBuilder b;
    b.Begin(DriveByChunks::kPack);
    WriteMarkers(b, {MarkerSpec{"INSIDE", 1, {0, 0, 0}, 0}});
    b.End();
    auto bundle = std::make_unique<LoadedBundle>(b.Finish());
    ASSERT_TRUE(bundle->IsLoaded());
    EXPECT_NE(FindMarkerByName("INSIDE", 0), nullptr);
    bundle.reset();
    EXPECT_EQ(FindMarkerByName("INSIDE", 0), nullptr) << "no marker left on the freed bundle";
}

uint32_t gSeen[4];
void First(WorldEvent* e) {
    ++gSeen[0];
    // Keeps the event on the first call only; the second call clears the flag, so the event is not
    // delivered a third time.
    if (e->eventBits == 0x10) e->keep = gSeen[0] == 1 ? 1 : 0;
}
void Second(WorldEvent* e) {
    ++gSeen[1];
    // Raised while dispatching: pending only from the next frame.
    if (e->eventBits == 0x10 && gSeen[1] == 1) RaiseEvent(0x20);
}

TEST_F(DriveByEvents, DispatchDeliversByMaskAndKeepsWhatAHandlerKeeps) {
    std::memset(gSeen, 0, sizeof gSeen);
    ASSERT_TRUE(AddEventHandler(&First, 0x10));
    ASSERT_TRUE(AddEventHandler(&First, 0x20)) << "a second registration counts";
    ASSERT_TRUE(AddEventHandler(&Second, 0x30));
    RaiseEvent(0x10);
    RaiseEvent(0x40); // nobody's
    DispatchWorldEvents();
    EXPECT_EQ(gSeen[0], 1u);
    EXPECT_EQ(gSeen[1], 1u);
    // Next frame: the kept event, then the one raised meanwhile (which the
    // first handler's first mask does not take).
    EXPECT_EQ(CountPendingWorldEvents(), 2);
    // The kept 0x10 reaches both handlers and 0x20 reaches Second alone, which takes the counts
    // from 1 and 1 to 2 and 3.
    DispatchWorldEvents();
    EXPECT_EQ(gSeen[0], 2u) << "the first mask stayed";
    EXPECT_EQ(gSeen[1], 3u);
    EXPECT_EQ(CountPendingWorldEvents(), 0);
    EXPECT_GE(GetEventHandlerTime(&First), 0.0f);
    RemoveEventHandler(&First);
    RaiseEvent(0x10);
    DispatchWorldEvents();
    EXPECT_EQ(gSeen[0], 3u) << "one reference left";
    RemoveEventHandler(&First);
    RaiseEvent(0x10);
    DispatchWorldEvents();
    EXPECT_EQ(gSeen[0], 3u);
    RemoveEventHandler(&Second);
    // The made-up addresses differ, so each registration needs a place of its own instead of
    // adding a reference. They are not callable; nothing may be dispatched after this loop.
    for (int i = 0; i < 20; ++i)
        AddEventHandler(
            reinterpret_cast<WorldEventHandler>(reinterpret_cast<uintptr_t>(&First) + uintptr_t(i) + 1), 1);
    EXPECT_FALSE(AddEventHandler(&Second, 1)) << "20 handlers at most";
}

TEST(KindLists, RecordsAreCountedByKind) {
    auto bundle = Load([](ChunkBuilder& b) {
        // The records of kind 9 and -1 do not make the load fail.
        WriteKindLists(b, {{0, 0.0f}, {0, 1.0f}, {3, 1.0f}, {8, 1.0f}, {9, 1.0f}, {-1, 1.0f}});
    });
    ASSERT_TRUE(bundle->IsLoaded());
    EXPECT_EQ(CountKindListRecords(5), 1) << "kind 0 with a zero value counts as kind 5";
    EXPECT_EQ(CountKindListRecords(0), 1);
    EXPECT_EQ(CountKindListRecords(3), 1);
    EXPECT_EQ(CountKindListRecords(8), 1);
    bundle->Unload();
    for (int k = 0; k < kNumKindLists; ++k)
        EXPECT_EQ(CountKindListRecords(k), 0);
    for (int32_t version : {1, 3}) {
        ChunkBuilder b;
        WriteKindLists(b, {{1, 1.0f}}, version);
        LoadedBundle refused(b.Finish());
        EXPECT_FALSE(refused.IsLoaded()) << version;
    }
    // A count past the chunk.
    ChunkBuilder b;
    Bytes header(16, 0);
    // Version 2 lies between the two refused above, which leaves the count of 1000 as the reason
    // for refusal in a 16-byte payload.
    const int32_t words[2] = {2, 1000};
    std::memcpy(header.data(), words, sizeof words);
    b.AlignedChunk(kKindListChunk, header);
    LoadedBundle tooMany(b.Finish());
    EXPECT_FALSE(tooMany.IsLoaded());
}

TEST(CameraCut, SetReadAndCleared) {
    // The flag is global, so it is cleared first to make the test independent of what ran before.
    ClearCameraCutFlag();
    EXPECT_FALSE(GetCameraCutFlag());
    SetCameraCutFlag();
    EXPECT_TRUE(GetCameraCutFlag());
    ClearCameraCutFlag();
    EXPECT_FALSE(GetCameraCutFlag());
}

} // namespace
