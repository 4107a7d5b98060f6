// Streaming pack files read through the file layer: textures and solids
// arriving as entries, reference counts, the request table, releases that
// race their reads, damaged files and a block moved by the track streamer.
#include "render/resources/StreamingPacks.h"

#include "render/device/VertexBufferManager.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/VertexEditing.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "render/tests/TextureDevice.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/StreamingPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include "core/Chunk.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "world/streaming/TrackStreamer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace render {
namespace {

using FileWriters::BundleWriter;
using FileWriters::Bytes;

uint32_t H(const char* name) {
    return StringHash(name);
}

// The image is a square of 4-byte pixels all set to one value, so a single byte read later tells
// which texture arrived. A side of 4 makes 64 bytes.
TextureSpec Tex(const std::string& name, uint8_t fill, int16_t side = 4) {
    TextureSpec t;
    t.name = name;
    t.width = t.height = side;
    t.image = Bytes(size_t(side) * size_t(side) * 4, fill);
    return t;
}

// The texture pack as a streaming file, each texture an entry packed as
// the table says (plain when absent).
Bytes TextureFile(const TexturePackWriter& pack,
                  const std::vector<std::pair<std::string, Packing>>& packing = {}) {
    // Entries follow the order of the pack's layout. A name listed twice in the packing takes its
    // last mode, since the search does not stop at a match.
    std::vector<StreamedEntrySpec> entries;
    for (const auto& p : pack.Layout()) {
        Packing how = Packing::kPlain;
        for (const auto& [name, mode] : packing)
            if (name == p.spec.name) how = mode;
        entries.push_back({p.nameHash, TexturePackWriter::StreamedEntry(p), how});
    }
    // The pack's header has to carry the entry table, so the file writer makes the table and hands
    // it to this callback, which builds the header around it.
    return WriteStreamingPack(
        kTexturePackChunk,
        [&](const Bytes& table) {
            BundleWriter w;
            pack.WriteHeader(w, false, &table);
            return w.Finish();
        },
        entries);
}

// One solid chunk as an entry holds it: the chunk first.
Bytes SolidEntry(const SolidSpec& solid) {
    BundleWriter w;
    SolidPackWriter::WriteSolid(w, solid, 8);
    return w.Finish();
}

Bytes SolidFile(const SolidPackWriter& pack, Packing packing = Packing::kBlock) {
    std::vector<StreamedEntrySpec> entries;
    for (const SolidSpec& s : pack.Solids())
        entries.push_back({H(s.name.c_str()), SolidEntry(s), packing});
    return WriteStreamingPack(
        kSolidPackChunk,
        [&](const Bytes& table) {
            BundleWriter w;
            pack.WriteListHeader(w, table);
            return w.Finish();
        },
        entries);
}

// A model that leaves its list when the test ends, however it ends.
struct ScopedModel : eModel {
    ~ScopedModel() { UnInit(); }
};

int gCalls = 0;
void Count(void* argument) {
    ++*static_cast<int*>(argument);
}

// Packs, textures, solids and the streamer are shared by the whole process, so the teardown has to
// empty them for the next test even when an assertion ended this one early.
struct StreamingPackFileTest : ::testing::Test {
    void SetUp() override {
        bSetDataFolder(folder.Path().c_str());
        gpu.Start();
        gCalls = 0;
    }
    void TearDown() override {
        // A test may have ended with the file thread suspended, and reads that cannot run would
        // keep the idle wait below from finishing.
        QueuedFileThread::Resume();
        ShutdownStreamingPacks();
        if (TrackStreamer::Get().GetPool()) TrackStreamer::Get().Shutdown();
        WaitForFileSystemIdle();
        while (HasPendingResourceLoads())
            ServiceResourceLoading();
        ShutdownTexturePacks();
        ShutdownSolids();
        ResetTextureState();
        gpu.Stop();
    }
    void Write(const std::string& name, const Bytes& b) {
        folder.Write(name, std::string(b.begin(), b.end()));
    }
    // Reads run and their completions are serviced.
    static void Settle() {
        // The order matters: reads held back by a suspended thread must be let go before the wait,
        // and finished reads still need servicing here before their entries count as loaded and
        // their callbacks have run.
        QueuedFileThread::Resume();
        WaitForFileSystemIdle();
        while (HasPendingResourceLoads())
            ServiceResourceLoading();
    }
    // Returns 0 for a texture that is missing or has no image, so the fills used by the tests must
    // not be 0.
    static uint8_t Fill(uint32_t hash) {
        TextureInfo* t = GetTextureInfo(hash, 0);
        return t && t->imageData ? *static_cast<uint8_t*>(t->imageData) : 0;
    }
    eStreamingPackManager& tex = TextureStreamingManager();
    platform::fs::testing::TempFolder folder;
    TextureDevice gpu;
};

TEST_F(StreamingPackFileTest, TexturesOfEveryPackingLoadAndLeaveByReference) {
    TexturePackWriter writer("CARS", "CARS.STR", 0);
    writer.Add(Tex("PLAIN", 0x11)).Add(Tex("BLOCK", 0x22)).Add(Tex("CHAIN", 0x33, 16));
    Write("CARS.STR", TextureFile(writer, {{"BLOCK", Packing::kBlock}, {"CHAIN", Packing::kChain}}));

    int opened = 0;
    ASSERT_TRUE(eOpenStreamingTexturePack("CARS.STR", Count, &opened, 0));
    EXPECT_TRUE(tex.IsLoading("CARS.STR"));
    EXPECT_TRUE(
        eOpenStreamingTexturePack("CARS.STR", Count, &opened, 0)); // a second open: one more reference
    eWaitForStreamingTexturePack("CARS.STR");
    // Both opens passed a callback, but the second came while the first was still loading and only
    // added a reference, so the count is 1.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(tex.PackCount(), 1);

    // Made before its texture exists, the reference is filled in by the load, and the unload puts
    // it back on the unresolved list.
    TextureRef ref(H("CHAIN"));
    // A hash that the pack does not hold fails nothing: the request finishes with three entries
    // resident, and three buffers are collected from four hashes.
    const uint32_t hashes[] = {H("PLAIN"), H("BLOCK"), H("CHAIN"), H("ABSENT")};
    int loaded = 0;
    ASSERT_NE(eLoadStreamingTextures(hashes, 4, Count, &loaded, 0, -1), nullptr);
    Settle();
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(Fill(H("PLAIN")), 0x11);
    EXPECT_EQ(Fill(H("BLOCK")), 0x22);
    EXPECT_EQ(Fill(H("CHAIN")), 0x33);
    EXPECT_EQ(ref.texture, GetTextureInfo(H("CHAIN"), 0));
    EXPECT_EQ(tex.ResidentCount(), 3);
    void* buffers[4];
    EXPECT_EQ(tex.CollectEntryBuffers(hashes, 4, buffers, 0), 3);

    // Loading resident entries calls back later, never inside the call.
    int again = 0;
    ASSERT_NE(eLoadStreamingTextures(hashes, 1, Count, &again, 0, -1), nullptr);
    EXPECT_EQ(again, 0);
    Settle();
    EXPECT_EQ(again, 1);
    eUnloadStreamingTextures(hashes, 1); // PLAIN held twice: still there
    EXPECT_EQ(Fill(H("PLAIN")), 0x11);
    eUnloadStreamingTextures(hashes, 4);
    EXPECT_EQ(GetTextureInfo(H("PLAIN"), 0), nullptr);
    EXPECT_EQ(GetTextureInfo(H("CHAIN"), 0), nullptr);
    EXPECT_TRUE(IsOnUnresolvedList(&ref));
    EXPECT_EQ(tex.ResidentCount(), 0);
    EXPECT_EQ(tex.ResidentBytes(), 0u);

    // Two opens need two closes; closing drops every entry still held.
    ASSERT_NE(eLoadStreamingTextures(hashes, 2, nullptr, nullptr, 0, -1), nullptr);
    Settle();
    eCloseStreamingTexturePack("CARS.STR");
    EXPECT_EQ(tex.PackCount(), 1);
    EXPECT_EQ(Fill(H("BLOCK")), 0x22);
    eCloseStreamingTexturePack("CARS.STR");
    EXPECT_EQ(tex.PackCount(), 0);
    EXPECT_EQ(GetTextureInfo(H("BLOCK"), 0), nullptr);
    EXPECT_EQ(LiveTexturePackCount(), 0u);
    eCloseStreamingTexturePack("CARS.STR"); // unknown now: nothing
}

TEST_F(StreamingPackFileTest, ReleaseDuringAReadEitherDropsOrKeepsTheEntry) {
    TexturePackWriter writer("R", "R.STR", 0);
    writer.Add(Tex("DROP", 0x44)).Add(Tex("KEEP", 0x55));
    Write("R.STR", TextureFile(writer));
    ASSERT_TRUE(eOpenStreamingTexturePack("R.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("R.STR");

    // With the file thread held, the reads cannot finish, so the releases below are sure to come
    // while both entries are still being read.
    QueuedFileThread::Suspend();
    const uint32_t both[] = {H("DROP"), H("KEEP")};
    int done = 0;
    ASSERT_NE(eLoadStreamingTextures(both, 2, Count, &done, 0, -1), nullptr);
    EXPECT_TRUE(tex.FindEntry(H("DROP"))->flags & eStreamingEntry::kReading);
    // Both counts fall to 0, but the read still needs its target buffers, so an entry can only be
    // emptied on completion. The count at that moment decides: DROP is still at 0 and is
    // discarded, while KEEP is back at 1 and is registered.
    eUnloadStreamingTextures(both, 2);                        // both released while read
    eLoadStreamingTextures(both + 1, 1, Count, &done, 0, -1); // KEEP wanted again
    EXPECT_EQ(tex.FindEntry(H("KEEP"))->refCount, 1);
    Settle();
    EXPECT_EQ(done, 2); // the first request finished; the second never read
    EXPECT_EQ(GetTextureInfo(H("DROP"), 0), nullptr);
    EXPECT_EQ(tex.FindEntry(H("DROP"))->buffer, nullptr);
    EXPECT_EQ(tex.FindEntry(H("DROP"))->flags, 0);
    EXPECT_EQ(Fill(H("KEEP")), 0x55);
    EXPECT_EQ(tex.ResidentCount(), 1);
}

TEST_F(StreamingPackFileTest, TheSixtyFifthRequestGetsNullAndNoCallback) {
    TexturePackWriter writer("MANY", "MANY.STR", 0);
    // One texture more than there are request slots, so that each request has an entry of its own.
    // Fills start at 1 because Fill reports 0 for a missing texture.
    for (int i = 0; i < kLoadRequestCount + 1; ++i)
        writer.Add(Tex("T" + std::to_string(i), uint8_t(i + 1)));
    Write("MANY.STR", TextureFile(writer));
    ASSERT_TRUE(eOpenStreamingTexturePack("MANY.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("MANY.STR");
    QueuedFileThread::Suspend();
    int done = 0;
    std::vector<uint32_t> hashes;
    for (int i = 0; i < kLoadRequestCount + 1; ++i)
        hashes.push_back(H(("T" + std::to_string(i)).c_str()));
    for (int i = 0; i < kLoadRequestCount; ++i)
        ASSERT_NE(eLoadStreamingTextures(&hashes[size_t(i)], 1, Count, &done, 0, -1), nullptr) << i;
    // The held thread keeps every slot taken. Null means that nothing was queued: the callback
    // does not come and the texture stays out, so a caller has to check the result.
    EXPECT_EQ(eLoadStreamingTextures(&hashes.back(), 1, Count, &done, 0, -1), nullptr);
    Settle();
    EXPECT_EQ(done, kLoadRequestCount);
    EXPECT_EQ(LoadRequestsInUse(), 0);
    EXPECT_EQ(GetTextureInfo(hashes.back(), 0), nullptr);
    EXPECT_EQ(Fill(hashes[3]), 4);
}

TEST_F(StreamingPackFileTest, DamagedFilesAreRefusedWithNothingRegistered) {
    TexturePackWriter writer("BAD", "BAD.STR", 0);
    writer.Add(Tex("ONE", 0x66));
    const Bytes good = TextureFile(writer);
    // The entry table sits at the end of the header chunk.
    uint32_t firstChild = 0, headerSize = 0;
    // The first eight bytes head the outer chunk and the next eight its first child, whose size is
    // at 12. Stepping over that child leads to the header chunk, with its own size four bytes in.
    std::memcpy(&firstChild, good.data() + 12, 4);
    std::memcpy(&headerSize, good.data() + 16 + firstChild + 4, 4);
    // The header's data begins 8 bytes in, and its last 24 bytes are the single entry. With a
    // first child of 48 bytes and a header of 200, that is 16 + 48 + 8 + 200 - 24 = 248.
    const size_t table = 16 + firstChild + 8 + headerSize - 24;
    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        // False when the open call refuses the file at once. The others are accepted, read and
        // then refused, and their callback still comes, so a loader waiting for it is not left
        // hanging.
        bool opens;
    };
    Bytes corrupt = good;
    uint32_t offset = 0;
    std::memcpy(&offset, good.data() + table + 4, 4);
    // Within the entry the offset is at 4, the unpacked size at 12 and the flags at 16. PAST
    // starts exactly at the end of the file. HUGE is still positive as a signed 32-bit size but
    // leaves that range once the header's position is added. GROW claims 0x10000 bytes for an
    // entry stored plain, far more than it holds.
    const Case cases[] = {
        {"SMALL.STR", Bytes(good.begin(), good.begin() + 64), false},
        {"CUT.STR", Bytes(good.begin(), good.begin() + 16 + firstChild + headerSize / 2), true}, // header cut
        {"PAST.STR", patched(table + 4, uint32_t(good.size())), true}, // entry past the end
        {"HUGE.STR", patched(16 + firstChild + 4, 0x7FFFFFF0), true},  // header size
        {"FLAGS.STR", patched(table + 16, 3u << 8), true},             // both packings
        {"GROW.STR", patched(table + 12, 0x10000), true},              // plain, bigger unpacked
    };
    for (const Case& c : cases) {
        Write(c.name, c.file);
        int opened = 0;
        EXPECT_EQ(eOpenStreamingTexturePack(c.name, Count, &opened, 0), c.opens) << c.name;
        eWaitForStreamingTexturePack(nullptr);
        EXPECT_EQ(opened, c.opens ? 1 : 0) << c.name;
        EXPECT_EQ(tex.FindEntry(H("ONE")), nullptr) << c.name;
        EXPECT_EQ(LiveTexturePackCount(), 0u) << c.name;
        EXPECT_TRUE(eStreamingTexturePackRefused(c.name)) << c.name; // so that its loader can say so
        eCloseStreamingTexturePack(c.name);
    }
    EXPECT_FALSE(eOpenStreamingTexturePack("MISSING.STR", nullptr, nullptr, 0));
    EXPECT_FALSE(eStreamingTexturePackRefused("MISSING.STR")); // missing is not damaged
    EXPECT_EQ(tex.PackCount(), 0);
    Write("GOOD.STR", good);
    ASSERT_TRUE(eOpenStreamingTexturePack("GOOD.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("GOOD.STR");
    EXPECT_FALSE(eStreamingTexturePackRefused("GOOD.STR"));
    eCloseStreamingTexturePack("GOOD.STR");

    // A damaged packed entry stays absent; its request still finishes.
    writer = TexturePackWriter("BAD", "BAD.STR", 0);
    writer.Add(Tex("ONE", 0x66, 16));
    Bytes packed = TextureFile(writer, {{"ONE", Packing::kBlock}});
    uint32_t at = 0;
    // The table position worked out for the good file is used again. That holds as long as this
    // header has the same size, with the same names and one entry.
    std::memcpy(&at, packed.data() + table + 4, 4);
    ASSERT_LT(at + 40, packed.size());
    // The entry's first 16 bytes are left alone and the next 24 all change, since XOR with a
    // nonzero value alters every byte. The header is untouched, so the open succeeds and the
    // damage shows only when the entry is loaded.
    for (size_t i = 16; i < 40; ++i)
        packed[at + i] ^= 0x5A;
    Write("PACKED.STR", packed);
    ASSERT_TRUE(eOpenStreamingTexturePack("PACKED.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("PACKED.STR");
    int done = 0;
    const uint32_t one = H("ONE");
    ASSERT_NE(eLoadStreamingTextures(&one, 1, Count, &done, 0, -1), nullptr);
    Settle();
    // The callback comes just as for a good load and carries no result; the null buffer is what
    // tells a failed entry.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tex.FindEntry(one)->buffer, nullptr);
    EXPECT_EQ(tex.ResidentCount(), 0);
}

TEST_F(StreamingPackFileTest, SolidsStreamInAndModelsFollowThem) {
    // Set up before its solid exists, the model is joined to the solid when the entry arrives and
    // let go at the unload, so it is not left pointing into freed memory.
    eModel early;
    early.Init(H("BODY"));
    SolidPackWriter writer("CAR");
    writer.Add({"BODY", {"PAINT"}, {}, {}}).Add({"WHEEL", {}, {}, {}});
    Write("CAR.GEO", SolidFile(writer));
    ASSERT_TRUE(eOpenStreamingSolidPack("CAR.GEO", nullptr, nullptr, 0));
    eWaitForStreamingSolidPack("CAR.GEO");
    const uint32_t body = H("BODY");
    int done = 0;
    ASSERT_NE(eLoadStreamingSolids(&body, 1, Count, &done, 0, -1), nullptr);
    Settle();
    EXPECT_EQ(done, 1);
    ASSERT_NE(SolidStreamingManager().FindEntry(body), nullptr);
    ASSERT_NE(SolidStreamingManager().FindEntry(body)->buffer, nullptr);
    eSolid* solid = eFindSolid(body, nullptr);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(early.solid, solid);
    EXPECT_EQ(eFindSolid(H("WHEEL"), nullptr), nullptr);
    eUnloadStreamingSolids(&body, 1);
    EXPECT_EQ(eFindSolid(body, nullptr), nullptr);
    EXPECT_EQ(early.solid, nullptr);
    eCloseStreamingSolidPack("CAR.GEO");
    EXPECT_EQ(SolidStreamingManager().PackCount(), 0);
    early.UnInit();
}

TEST_F(StreamingPackFileTest, AnEntryTheTrackStreamerMovesKeepsEveryPointerValid) {
    TrackStreamer& streamer = TrackStreamer::Get();
    ASSERT_TRUE(streamer.InitMemoryPool(64 * 1024));
    TexturePackWriter writer("MOVE", "MOVE.STR", 0);
    writer.Add(Tex("SKIN", 0x77)).Add(Tex("STAY", 0x78));
    Write("MOVE.STR", TextureFile(writer));
    ASSERT_TRUE(eOpenStreamingTexturePack("MOVE.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("MOVE.STR");
    // Taken before the entries so that they land above it; once it is freed, the streamer has a
    // gap to move a block down into.
    void* filler = PoolMalloc(4096, "filler", TrackStreamer::kPoolNumber);
    const uint32_t hashes[] = {H("SKIN"), H("STAY")};
    ASSERT_NE(eLoadStreamingTextures(hashes, 2, nullptr, nullptr, TrackStreamer::kPoolNumber, -1), nullptr);
    Settle();
    PoolFree(filler); // a hole below the entries
    TextureRef ref(H("SKIN"));
    // A replacement table is one more holder of texture pointers. Its entry is filled in by hand
    // below, so the check after the move shows that the move itself updates it.
    eReplacementTextureTable::Entry entries[1];
    eReplacementTextureTable table;
    table.Init(entries, 1);
    entries[0].resolved = GetTextureInfo(H("SKIN"), 0);

    eStreamingEntry* entry = tex.FindEntry(H("SKIN"));
    uint8_t* old = entry->buffer;
    ASSERT_TRUE(streamer.GetPool()->Contains(old));
    void* moved = streamer.MoveUserBlock(old);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, static_cast<void*>(old));

    EXPECT_EQ(entry->buffer, moved);
    TextureInfo* t = GetTextureInfo(H("SKIN"), 0);
    ASSERT_NE(t, nullptr);
    // One unsigned comparison checks both ends, because an address below the block wraps to a huge
    // value. The alignment is added since the entry may begin a little way into its buffer.
    EXPECT_TRUE(uintptr_t(t) - uintptr_t(moved) < entry->storedSize + kStreamingEntryAlignment);
    EXPECT_EQ(ref.texture, t);
    EXPECT_EQ(entries[0].resolved, t);
    EXPECT_EQ(Fill(H("SKIN")), 0x77); // read from the new block (the old one is poisoned)
    EXPECT_EQ(Fill(H("STAY")), 0x78);
    EXPECT_EQ(MovedRangeCount(), 0);
    EXPECT_EQ(StreamingRelocationDistance(), 0);
    table.Release();
    eCloseStreamingTexturePack("MOVE.STR");
    EXPECT_EQ(ref.texture, nullptr);
}

TEST_F(StreamingPackFileTest, AMovedSolidKeepsItsModelsClonesTablesAndMesh) {
    TrackStreamer& streamer = TrackStreamer::Get();
    ASSERT_TRUE(streamer.InitMemoryPool(64 * 1024));
    eD3DBufferManager buffers(*gpu.device);
    SetBufferManager(&buffers);
    // Declared after the buffer manager and so destroyed before it: the global pointer is cleared
    // first, also when an assertion returns early.
    struct Uninstall {
        ~Uninstall() { SetBufferManager(nullptr); }
    } uninstall;
    SolidSpec spec{"BODY", {"NOTHERE"}, {}, {"SEAT"}};
    std::vector<MeshVertex> vertices(3);
    for (int16_t i = 0; i < 3; ++i)
        vertices[size_t(i)].position[0] = int16_t(100 * i);
    spec.vertices.resize(3 * sizeof(MeshVertex));
    std::memcpy(spec.vertices.data(), vertices.data(), spec.vertices.size());
    spec.offsets = {0};
    spec.offsetData = {42};
    SolidPackWriter writer("CAR");
    writer.Add(spec);
    Write("CAR.GEO", SolidFile(writer, Packing::kPlain)); // read straight into the streamer's pool
    ASSERT_TRUE(eOpenStreamingSolidPack("CAR.GEO", nullptr, nullptr, 0));
    eWaitForStreamingSolidPack("CAR.GEO");
    void* filler = PoolMalloc(4096, "filler", TrackStreamer::kPoolNumber);
    const uint32_t body = H("BODY");
    ASSERT_NE(eLoadStreamingSolids(&body, 1, nullptr, nullptr, TrackStreamer::kPoolNumber, -1), nullptr);
    Settle();
    PoolFree(filler); // a hole below the entry
    ScopedModel model;
    model.Init(body);
    eSolid* before = eFindSolid(body, nullptr);
    ASSERT_NE(before, nullptr);
    // Three kinds of dependants: a clone that uses the solid's own texture table, one that shares
    // geometry but has its own table, and a clone of that clone, which the move has to reach
    // through a second level.
    eSolid* clone = eCloneSolid(before, true);
    eSolid* sharing = eCloneSolidSharingGeometry(before);
    eSolid* nested = eCloneSolidSharingGeometry(sharing);

    eStreamingEntry* entry = SolidStreamingManager().FindEntry(body);
    void* moved = streamer.MoveUserBlock(entry->buffer);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(entry->buffer, moved);
    auto inside = [&](const void* p) {
        return uintptr_t(p) - uintptr_t(moved) < entry->unpackedSize + kStreamingEntryAlignment;
    };
    eSolid* after = eFindSolid(body, nullptr);
    // The solid itself lies in the block, so it has a new address, and its holders must all
    // follow: the registry, the models, the clones and the pointers inside its own tables.
    ASSERT_NE(after, before);
    EXPECT_TRUE(inside(after));
    EXPECT_EQ(RegisteredSolidCount(), 1u);
    EXPECT_EQ(model.solid, after);
    EXPECT_EQ(FirstModelOf(after), &model);
    EXPECT_EQ(FirstRelocatingModel(), nullptr);
    EXPECT_EQ(clone->parent, after);
    EXPECT_EQ(after->clones.head, clone);
    EXPECT_EQ(clone->textureTable, after->textureTable);
    EXPECT_TRUE(inside(after->textureTable));
    const eMarker* seat = model.FindMarker(H("SEAT"));
    ASSERT_NE(seat, nullptr);
    EXPECT_TRUE(inside(seat));
    // The table's second word holds a 32-bit address once the solid is loaded, so the move has to
    // shift it too. The 42 behind it is the byte given in the spec.
    auto* offsets = static_cast<uint32_t*>(after->offsetTable);
    EXPECT_TRUE(inside(reinterpret_cast<void*>(offsets[1])));
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(offsets[1]), 42);
    auto* mesh = static_cast<PlatformMeshHeader*>(after->platformMesh);
    ASSERT_TRUE(inside(mesh));
    EXPECT_TRUE(inside(mesh->parts));
    EXPECT_TRUE(inside(mesh->parts[0].vertexData));
    EXPECT_EQ(reinterpret_cast<const MeshVertex*>(mesh->parts[0].vertexData)[2].position[0], 200);
    // firstIndex keeps the address of the index data as a plain number, so it does not look like a
    // pointer but has to be shifted like one.
    EXPECT_EQ(mesh->parts[0].firstIndex, uintptr_t(mesh->indexData));
    EXPECT_EQ(static_cast<PlatformMeshHeader*>(clone->platformMesh)->parts[0].firstIndex,
              mesh->parts[0].firstIndex);
    // A clone drawing the solid's geometry follows its vertices; its own
    // table stays where it is.
    EXPECT_EQ(sharing->parent, after);
    const PlatformMeshPart& shared = static_cast<PlatformMeshHeader*>(sharing->platformMesh)->parts[0];
    EXPECT_EQ(shared.vertexData, mesh->parts[0].vertexData);
    EXPECT_EQ(shared.firstIndex, mesh->parts[0].firstIndex);
    EXPECT_FALSE(inside(sharing->textureTable));
    EXPECT_EQ(static_cast<PlatformMeshHeader*>(nested->platformMesh)->parts[0].vertexData,
              mesh->parts[0].vertexData); // and so do its own clones

    eUnloadStreamingSolids(&body, 1);
    EXPECT_EQ(model.solid, nullptr);
    EXPECT_EQ(eFindSolid(H("BODY-c0"), nullptr), nullptr); // the clone went with it
    eCloseStreamingSolidPack("CAR.GEO");
}

TEST_F(StreamingPackFileTest, LoadShortfallMeasuresTheNamedPools) {
    TexturePackWriter writer("FIT", "FIT.STR", 0);
    writer.Add(Tex("A", 1, 64)).Add(Tex("B", 2, 64)); // 16 KB images each
    Write("FIT.STR", TextureFile(writer));
    ASSERT_TRUE(eOpenStreamingTexturePack("FIT.STR", nullptr, nullptr, 0));
    eWaitForStreamingTexturePack("FIT.STR");
    const int pool = FindFreePoolNumber();
    ASSERT_GT(pool, 0);
    // Room for one 16 KB image but not for two: the first leaves about 8 KB.
    std::vector<uint8_t> block(24 * 1024 + 64);
    ASSERT_TRUE(InitPool(pool, block.data(), int(block.size()), "shortfall"));
    const int freeBefore = GetPoolTotalFree(pool);
    const uint32_t both[] = {H("A"), H("B"), H("A")}; // a duplicate counts once
    const uint32_t read = tex.FindEntry(H("B"))->storedSize + kStreamingEntryAlignment;
    // A fits and B does not, so the shortfall is all that B takes with its alignment, not just the
    // part that is missing. Counting A again would make it larger.
    EXPECT_EQ(tex.ComputeLoadShortfall(both, 3, pool, -1), int(read));
    EXPECT_EQ(tex.ComputeLoadShortfall(both, 3, pool, 0), 0); // the main pool as fallback
    EXPECT_EQ(tex.ComputeLoadShortfall(both, 3, 0, -1), 0);
    EXPECT_EQ(GetPoolTotalFree(pool), freeBefore); // everything given back
    // The pool's memory is the local vector, so the pool has to go before the vector does.
    DestroyPool(pool);
}

} // namespace
} // namespace render
