// Solids beyond their look-up: the tables a solid chunk carries, the texture
// packs a solid list depends on, clones with geometry, morphing, seam
// smoothing and merged models.
#include "render/resources/Solids.h"

#include "render/effects/Batches.h"
#include "render/particles/Emitters.h"
#include "render/resources/Models.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/MeshFixture.h"
#include "render/tests/TextureDevice.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace render {
namespace {

using namespace render::testing;
using FileWriters::BundleWriter;
using FileWriters::Bytes;

// Solids, textures, smoke batches and morph targets are all looked up by this hash of their name.
uint32_t H(const char* name) {
    return StringHash(name);
}

// Copies the vertices as raw bytes, the form a SolidSpec takes, so the same bytes can later be
// compared with the device's.
Bytes VertexBytes(const std::vector<MeshVertex>& v) {
    Bytes out(v.size() * sizeof(MeshVertex));
    std::memcpy(out.data(), v.data(), out.size());
    return out;
}

// Everything not given stays zero. Normals are signed 16-bit fractions, where 32767 stands for
// 1.0.
MeshVertex Vertex(int16_t x, int16_t u, int16_t nx, int16_t ny) {
    MeshVertex v{};
    v.position[0] = x;
    v.visibility = kVertexVisible;
    v.texCoord[0] = u;
    v.normal[0] = nx;
    v.normal[1] = ny;
    return v;
}

// Reads part 0's vertices in memory, not the device's buffer, at 32 bytes per vertex. Neither the
// index nor the pointers are checked, so the solid must have geometry and i must lie within it.
MeshVertex VertexAt(const eSolid* s, uint32_t i) {
    MeshVertex v;
    std::memcpy(&v, static_cast<PlatformMeshHeader*>(s->platformMesh)->parts[0].vertexData + i * 32, 32);
    return v;
}

struct SolidTest : ::testing::Test {
    // The bundles go first, so their solids are unloaded while the solid system is still up;
    // device is a member and outlives both steps.
    void TearDown() override {
        bundles.clear();
        ShutdownSolids();
    }
    // Expects the bundle's single chunk to load, so a pack meant to be refused has to be loaded
    // without this helper. Bundles are held by pointer, which keeps returned references good when
    // the vector grows.
    LoadedBundle& Load(const SolidPackWriter& pack) {
        BundleWriter w;
        pack.WritePack(w);
        bundles.push_back(std::make_unique<LoadedBundle>(w.Finish()));
        EXPECT_EQ(bundles.back()->Load(), std::vector<int>{1});
        return *bundles.back();
    }
    DeviceEnv device;
    std::vector<std::unique_ptr<LoadedBundle>> bundles;
};

TEST_F(SolidTest, TablesOfTheChunkAreLinkedIntoTheHeader) {
    SolidSpec spec{"PART", {}, {}, {}};
    // Offsets count from the start of the offset data: 0 finds 10 and 3 finds 13. In the loaded
    // table word 0 is no offset, so they appear as words 1 and 2.
    spec.offsets = {0, 3};
    spec.offsetData = {10, 11, 12, 13};
    spec.indexedKeys = {100, 200};
    // Gives a payload to record 1 alone; record 0 has no entry and must keep a null payload.
    spec.indexedEntries = {{1, {0xAB}}};
    spec.extension = Bytes(128, 0);
    spec.extensionBlock1 = {1};
    spec.extensionBlock2 = {2};
    // The first target is the solid itself and the second is not loaded, so resolving meets both a
    // hit and a miss.
    spec.morphs = {"PART", "OTHER"};
    spec.seamNormals = {{5, 1, 127, 0, 0}};
    spec.seamVertices = {{5, 2, 0}, {6, 2, 1}};
    Load(SolidPackWriter("L").Add(spec));
    eSolid* s = eFindSolid(H("PART"), nullptr);
    ASSERT_NE(s, nullptr);

    auto* offsets = static_cast<uint32_t*>(s->offsetTable);
    ASSERT_NE(offsets, nullptr);
    // The loader has replaced the offset by an address in the same 32-bit word, so this cast
    // relies on 32-bit pointers.
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(offsets[1]), 10); // absolute, pointing at the data
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(offsets[2]), 13);

    auto* indexed = static_cast<SolidIndexedTable*>(s->indexedTable);
    ASSERT_NE(indexed, nullptr);
    ASSERT_EQ(indexed->count, 2u);
    EXPECT_EQ(indexed->records[0].payload, nullptr);
    ASSERT_NE(indexed->records[1].payload, nullptr);
    // The entry's own bytes begin 6 bytes into the payload.
    EXPECT_EQ(static_cast<uint8_t*>(indexed->records[1].payload)[6], 0xAB);

    auto* ext = static_cast<uint8_t*>(s->extensionRecord);
    ASSERT_NE(ext, nullptr);
    uint8_t* blocks[2];
    // The last 8 of the record's 128 bytes hold the two block pointers, 4 bytes each; memcpy reads
    // them without relying on alignment.
    std::memcpy(blocks, ext + 120, 8);
    EXPECT_EQ(*blocks[0], 1);
    EXPECT_EQ(*blocks[1], 2);

    auto* seams = static_cast<SeamDescriptor*>(s->seamDescriptor);
    ASSERT_NE(seams, nullptr);
    EXPECT_EQ(seams->normalCount, 1u);
    EXPECT_EQ(seams->vertexCount, 2u);
    EXPECT_EQ(seams->vertices[1].key, 6u);

    MorphTarget* morphs = MorphTargets(s);
    ASSERT_NE(morphs, nullptr);
    EXPECT_EQ(morphs[1].nameHash, H("OTHER"));
    EXPECT_EQ(morphs[0].weight, 0.0f);
    // A target that is not loaded stays null, yet the solid still counts as resolved, so the flag
    // alone does not promise that every target has a solid.
    eResolveMorphTargets(s);
    EXPECT_EQ(morphs[0].solid, s);
    EXPECT_EQ(morphs[1].solid, nullptr);
    EXPECT_TRUE(s->flags & eSolid::kMorphTargetsResolved);
}

TEST_F(SolidTest, DamagedTablesRefuseThePackWithNothingRegistered) {
    // Each case spoils one table of a spec that is otherwise sound, so the refusal can be put down
    // to that table.
    struct Case {
        const char* what;
        void (*spoil)(SolidSpec&);
    } cases[] = {
        {"offset past the solid chunk", [](SolidSpec& s) { s.offsets = {4000}; }},
        {"indexed entry naming a record that does not exist",
         [](SolidSpec& s) {
             s.indexedEntries = {{2, {}}};
         }},
        {"extension record shorter than its 128 bytes", [](SolidSpec& s) { s.extension = Bytes(64, 0); }},
    };
    for (const Case& c : cases) {
        // There are two keys, so the valid record numbers are 0 and 1; the second case names
        // record 2, the first one past the end.
        SolidSpec spec{"PART", {}, {}, {}};
        spec.indexedKeys = {1, 2};
        spec.extension = Bytes(128, 0);
        c.spoil(spec);
        BundleWriter w;
        SolidPackWriter("L").Add(spec).WritePack(w);
        LoadedBundle bundle(w.Finish());
        // The chunk reports failure, and the checks after it show that the solid was not left
        // registered or findable by a half-done load.
        EXPECT_EQ(bundle.Load(), std::vector<int>{0}) << c.what;
        EXPECT_EQ(RegisteredSolidCount(), 0u) << c.what;
        EXPECT_EQ(eFindSolid(H("PART"), nullptr), nullptr) << c.what;
    }
}

// The smoke-ball batches come from the loaded smoke-ball solids only; each
// frame build moves every batch's ring index on by one of three.
TEST_F(SolidTest, SmokeBallBatchesOfTheLoadedSolidsAndTheirRing) {
    // Loads one of the smoke-ball solids. The CURL batch is then absent, which shows that a
    // missing solid is skipped and does not stop the others.
    SolidSpec spec{"XP_SMOKEBALL_PUFF", {}, {}, {}};
    spec.vertices = VertexBytes({MakeVertex(1), MakeVertex(2), MakeVertex(3)});
    Load(SolidPackWriter("L").Add(spec));
    CreateSmokeBallResources();
    ASSERT_EQ(EmitterSystem::SmokeBatchCount(), 1);
    EXPECT_EQ(EmitterSystem::FindSmokeBatch(H("XP_SMOKEBALL_CURL")), nullptr);
    SmokeBallBatch* puff = EmitterSystem::FindSmokeBatch(H("XP_SMOKEBALL_PUFF"));
    ASSERT_NE(puff, nullptr);
    ASSERT_NE(puff->batch, nullptr);
    EXPECT_EQ(puff->inUse, 0u);
    std::vector<uint32_t> rings;
    // Reads the index before each advance, so the list begins with the starting value 0 and the
    // fourth read shows the wrap from 2.
    for (int i = 0; i < 4; ++i) {
        rings.push_back(puff->batch->words[0]);
        EmitterSystem::AdvanceBatchRings();
    }
    EXPECT_EQ(rings, (std::vector<uint32_t>{0, 1, 2, 0}));
    // Made again: the same entry with a fresh batch.
    EmitterSystem::CreateSmokeBallBatches();
    EXPECT_EQ(EmitterSystem::SmokeBatchCount(), 1);
    // Four advances left the old batch at 1, so a 0 here can come only from a new batch.
    EXPECT_EQ(EmitterSystem::FindSmokeBatch(H("XP_SMOKEBALL_PUFF"))->batch->words[0], 0u);
    EmitterSystem::DestroySmokeBallBatches();
    EXPECT_EQ(EmitterSystem::SmokeBatchCount(), 0);
}

// The two kinds of full clone side by side: with geometry, the vertices are copied in memory and
// on the device while the indices stay the solid's; without it, the mesh and its parts exist but
// refer to no buffers.
TEST_F(SolidTest, ClonesWithGeometryOwnTheirVerticesAndShareTheIndices) {
    std::vector<MeshVertex> v = {MakeVertex(1), MakeVertex(2), MakeVertex(3)};
    SolidSpec spec{"BODY", {}, {}, {}};
    spec.vertices = VertexBytes(v);
    Load(SolidPackWriter("L").Add(spec));
    eSolid* body = eFindSolid(H("BODY"), nullptr);
    ASSERT_NE(body, nullptr);
    auto* mesh = static_cast<PlatformMeshHeader*>(body->platformMesh);
    ASSERT_NE(mesh, nullptr);

    eSolid* own = eCloneSolid(body, true);
    eSolid* bare = eCloneSolid(body, false);
    auto* ownMesh = static_cast<PlatformMeshHeader*>(own->platformMesh);
    auto* bareMesh = static_cast<PlatformMeshHeader*>(bare->platformMesh);
    ASSERT_NE(ownMesh, nullptr);
    ASSERT_NE(bareMesh, nullptr);
    EXPECT_NE(ownMesh, mesh);
    // The clone needs its own part table, because its vertex pointer and buffer position differ
    // from the solid's.
    EXPECT_NE(ownMesh->parts, mesh->parts);
    EXPECT_EQ(ownMesh->indexBuffer, mesh->indexBuffer);
    EXPECT_EQ(ownMesh->parts[0].firstIndex, mesh->parts[0].firstIndex);
    ASSERT_NE(ownMesh->parts[0].vertexData, nullptr);
    EXPECT_NE(ownMesh->parts[0].vertexData, mesh->parts[0].vertexData);
    // Three vertices of 32 bytes are 96 bytes.
    EXPECT_EQ(std::memcmp(ownMesh->parts[0].vertexData, v.data(), 96), 0);
    EXPECT_GE(ownMesh->parts[0].vertexBuffer, 0);
    // Blocks of both meshes may lie in one vertex buffer, so the buffer number alone proves
    // nothing; buffer and first element together must differ.
    EXPECT_FALSE(ownMesh->parts[0].vertexBuffer == mesh->parts[0].vertexBuffer &&
                 ownMesh->parts[0].firstElement == mesh->parts[0].firstElement);
    EXPECT_EQ(
        device.DeviceBytes(ownMesh->parts[0].vertexBuffer, uint32_t(ownMesh->parts[0].firstElement) * 32, 96),
        std::vector<uint8_t>(spec.vertices.begin(), spec.vertices.end()));
    // Without geometry the copy draws nothing.
    EXPECT_EQ(bareMesh->indexBuffer, nullptr);
    // An empty part has index address 0, no vertex data and vertex buffer -1; a part with geometry
    // has a buffer number of 0 or more.
    EXPECT_EQ(bareMesh->parts[0].firstIndex, 0u);
    EXPECT_EQ(bareMesh->parts[0].vertexData, nullptr);
    EXPECT_EQ(bareMesh->parts[0].vertexBuffer, -1);
    // The number after -c rises with each clone of the solid, whichever kind it is.
    EXPECT_EQ(std::string(own->name), "BODY-c0");
    EXPECT_EQ(std::string(bare->name), "BODY-c1");
    // Both go with their solid (the leak checker sees the copies freed).
}

// A sharing clone borrows the solid's vertices and indices but owns its part and material tables.
// Destroying it must therefore leave the buffers alone, which the second half checks by cloning
// again and rereading the solid.
TEST_F(SolidTest, ClonesSharingGeometryDrawTheSolidsBuffersAndFreeNoneOfThem) {
    std::vector<MeshVertex> v = {MakeVertex(1), MakeVertex(2), MakeVertex(3)};
    SolidSpec spec{"BODY", {"PAINT"}, {}, {}};
    spec.vertices = VertexBytes(v);
    Load(SolidPackWriter("L").Add(spec));
    eSolid* body = eFindSolid(H("BODY"), nullptr);
    ASSERT_NE(body, nullptr);
    auto* mesh = static_cast<PlatformMeshHeader*>(body->platformMesh);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GE(mesh->parts[0].vertexBuffer, 0);

    eSolid* shared = eCloneSolidSharingGeometry(body);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(IsGeometrySharingClone(shared));
    EXPECT_FALSE(IsGeometrySharingClone(body));
    // The clone is registered under its own name, so it can be found like a loaded solid until it
    // is destroyed.
    EXPECT_EQ(eFindSolid(H("BODY-c0"), nullptr), shared);
    auto* sharedMesh = static_cast<PlatformMeshHeader*>(shared->platformMesh);
    ASSERT_NE(sharedMesh, nullptr);
    EXPECT_NE(sharedMesh, mesh);
    ASSERT_NE(sharedMesh->parts, mesh->parts);
    const PlatformMeshPart& from = mesh->parts[0];
    const PlatformMeshPart& part = sharedMesh->parts[0];
    // The part tables are separate, but every geometry field in them matches, so both solids draw
    // the same device block.
    EXPECT_EQ(part.vertexData, from.vertexData);
    EXPECT_EQ(part.vertexBuffer, from.vertexBuffer);
    EXPECT_EQ(part.firstElement, from.firstElement);
    EXPECT_EQ(part.firstIndex, from.firstIndex);
    EXPECT_EQ(sharedMesh->indexBuffer, mesh->indexBuffer);

    // Its tables are its own: the solid's entries, then room for more.
    ASSERT_NE(shared->textureTable, body->textureTable);
    EXPECT_EQ(shared->textureCount, 1);
    EXPECT_EQ(static_cast<TextureHashEntry*>(shared->textureTable)[0].texture,
              static_cast<TextureHashEntry*>(body->textureTable)[0].texture);
    auto* extra = reinterpret_cast<TextureInfo*>(uintptr_t(0x1000));
    // The result is the entry's index: PAINT holds 0, so DAMAGE gets 1. Adding the same hash again
    // returns 1 and takes no more room.
    EXPECT_EQ(eAddCloneTexture(shared, H("DAMAGE"), extra), 1);
    EXPECT_EQ(eAddCloneTexture(shared, H("DAMAGE"), extra), 1); // reused
    EXPECT_EQ(eAddCloneTexture(body, H("DAMAGE"), extra), -1);  // not a sharing clone
    EXPECT_EQ(body->textureCount, 1);
    // Each hash from 100 upwards is new and takes one entry, until the table holds
    // kCloneTableCapacity entries.
    for (uint32_t i = 0; shared->textureCount < kCloneTableCapacity; ++i)
        ASSERT_GE(eAddCloneTexture(shared, 100 + i, extra), 0);
    // Hash 1 is not in the full table, so there is neither an entry to reuse nor room for a new
    // one, and the add returns -1.
    EXPECT_EQ(eAddCloneTexture(shared, 1, extra), -1);
    // The new light material goes after those copied from the solid, so its index equals the
    // solid's own count.
    EXPECT_EQ(eAddCloneLightMaterial(shared, 0, extra), body->lightMaterialCount);

    eDestroyClone(shared);
    // Destroying the clone takes it off the solid's count and out of the name look-up.
    EXPECT_EQ(CloneCount(body), 0u);
    EXPECT_EQ(eFindSolid(H("BODY-c0"), nullptr), nullptr);
    // The solid's vertex block is still taken: a new block lies elsewhere.
    eSolid* own = eCloneSolid(body, true);
    const PlatformMeshPart& owned = static_cast<PlatformMeshHeader*>(own->platformMesh)->parts[0];
    ASSERT_GE(owned.vertexBuffer, 0);
    // Had the destroy freed the shared block, the allocator could have handed it out again here,
    // and the new clone would overwrite the solid's vertices.
    EXPECT_FALSE(owned.vertexBuffer == from.vertexBuffer && owned.firstElement == from.firstElement);
    // The solid still draws its vertices; unloading it frees them once.
    EXPECT_EQ(std::memcmp(mesh->parts[0].vertexData, v.data(), 96), 0);
    EXPECT_EQ(device.DeviceBytes(from.vertexBuffer, uint32_t(from.firstElement) * 32, 96),
              std::vector<uint8_t>(spec.vertices.begin(), spec.vertices.end()));
}

// A weight for the second target and the expected x, u and normal of vertex 0.
struct MorphCase {
    float weight;
    int16_t x, u, nx, ny;
};

// Slot 0 is the base itself and slot 1 the target. Resolving has to come before eApplyMorph, since
// it fills in the solids the blend reads; the weights are then set on the clone, not on the loaded
// solid.
TEST_F(SolidTest, MorphingBlendsTheTargetsIntoTheClonesOwnVertices) {
    SolidSpec base{"BODY", {}, {}, {"M", "M_T0"}};
    base.vertices = VertexBytes({Vertex(0, 0, 32767, 0), Vertex(100, 4, 32767, 0), Vertex(0, 0, 32767, 0)});
    base.morphs = {"BODY", "BODY_T1"};
    SolidSpec target{"BODY_T1", {}, {}, {"M_T1"}};
    // Moves the target's marker to x = 5, while the base's marker stays at 1; the marker check at
    // the end blends the two.
    target.markerShift = 5.0f;
    target.vertices =
        VertexBytes({Vertex(3276, 10, 0, 32767), Vertex(100, 4, 32767, 0), Vertex(0, 0, 32767, 0)});
    Load(SolidPackWriter("L").Add(base).Add(target));
    eSolid* body = eFindSolid(H("BODY"), nullptr);
    ASSERT_NE(body, nullptr);
    eSolid* clone = eCloneSolid(body, true);
    eResolveMorphTargets(clone);
    ASSERT_EQ(MorphTargets(clone)[1].solid, eFindSolid(H("BODY_T1"), nullptr));

    // At weight 0.5, x is 3276 / 2 = 1638 and u is 10 / 2 = 5. The normal becomes (16383, 16383),
    // shorter than unit length, so the blend does not normalise it.
    const MorphCase cases[] = {
        {0.0f, 0, 0, 32767, 0},        // all weights 0: the base
        {0.5f, 1638, 5, 16383, 16383}, // half-way
        {1.0f, 3276, 10, 0, 32767},    // the target
    };
    for (const MorphCase& c : cases) {
        MorphTargets(clone)[1].weight = c.weight;
        eApplyMorph(clone);
        const MeshVertex v = VertexAt(clone, 0);
        // Positions and normals may be off by one, which leaves room for rounding when a half is
        // packed back into 16 bits.
        EXPECT_NEAR(v.position[0], c.x, 1) << c.weight;
        EXPECT_EQ(v.texCoord[0], c.u) << c.weight;
        EXPECT_NEAR(v.normal[0], c.nx, 1) << c.weight;
        EXPECT_NEAR(v.normal[1], c.ny, 1) << c.weight;
        // Vertex 1 is the same in base and target, so no weight may move it.
        EXPECT_EQ(VertexAt(clone, 1).position[0], 100) << c.weight; // equal vertices stay
        EXPECT_EQ(VertexAt(body, 0).position[0], 0) << c.weight;    // the base is untouched
    }
    auto* part = &static_cast<PlatformMeshHeader*>(clone->platformMesh)->parts[0];
    // The morph changes the clone's vertices in memory and queues the device write; until the
    // queue is applied, the device may still hold older bytes.
    device.manager->ApplyQueuedWrites();
    // The first two bytes of a vertex are its x: 3276 is 0x0CCC, stored low byte first as CC 0C.
    const std::vector<uint8_t> onDevice =
        device.DeviceBytes(part->vertexBuffer, uint32_t(part->firstElement) * 32, 2);
    EXPECT_EQ(onDevice, (std::vector<uint8_t>{0xCC, 0x0C})); // 3276: the last morph reached the device

    // Markers: M takes M_T0 of slot 0 plus w × (M_T1 − M_T0) (both reference
    // matrices the identity).
    MorphTargets(clone)[1].weight = 0.5f;
    eMorphMarkers(clone);
    const eMarker* m = static_cast<eMarker*>(clone->markerTable);
    // Row 3 of the matrix holds the translation, so x comes to 1 + 0.5 * 4 = 3.
    EXPECT_FLOAT_EQ(m[0].matrix[3][0], 1.0f + 0.5f * (5.0f - 1.0f));
}

// Normals with the same key are pooled across all the solids passed in. Each vertex sums those
// whose group bit is in its mask and takes the normalised sum.
TEST_F(SolidTest, SeamNormalsAreMergedByKeyWithinTheVertexGroups) {
    SolidSpec a{"A", {}, {}, {}};
    a.vertices = VertexBytes({Vertex(0, 0, 0, 32767), Vertex(0, 0, 0, 32767), Vertex(0, 0, 0, 32767)});
    // Each entry is a key, a group and a normal in signed bytes, where 127 is 1.0. Key 1 gets +x
    // in group 0 and +y in group 1; solid B adds +z in group 2.
    a.seamNormals = {{1, 0, 127, 0, 0}, {1, 1, 0, 127, 0}};
    // Each entry is a key, a mask of groups and a vertex index. 0x3 takes groups 0 and 1, while
    // 0x8 takes group 3, which has no normals. The last entry points past the three vertices and
    // must be skipped without a write.
    a.seamVertices = {{1, 0x3, 0}, {1, 0x8, 1}, {9, 0xFFFFFFFF, 2}, {1, 0x3, 99}}; // 99: no such vertex
    SolidSpec b{"B", {}, {}, {}};
    b.vertices = a.vertices;
    b.seamNormals = {{1, 2, 0, 0, 127}};
    // 0x5 takes groups 0 and 2, so B's vertex needs a normal from A as well as its own.
    b.seamVertices = {{1, 0x5, 0}};
    Load(SolidPackWriter("L").Add(a).Add(b));
    const uint32_t hashes[] = {H("A"), H("B")};
    // Both solids go in with one call; B's vertex could not receive A's group 0 normal if they
    // were smoothed one at a time.
    eSmoothSeamNormals(hashes, 2);
    eSolid* sa = eFindSolid(H("A"), nullptr);
    eSolid* sb = eFindSolid(H("B"), nullptr);
    // Two perpendicular unit normals sum to length 1.4142, so each component becomes 1 / 1.4142 =
    // 0.7071. A zero sum cannot be normalised and gives +x, whereas a vertex whose key has no
    // normals keeps the one it had.
    struct Expect {
        eSolid* solid;
        uint32_t vertex;
        float x, y, z;
    } cases[] = {
        {sa, 0, 0.7071f, 0.7071f, 0.0f}, // groups 0 and 1 of its mask
        {sa, 1, 1.0f, 0.0f, 0.0f},       // only groups outside its mask: a zero sum
        {sa, 2, 0.0f, 1.0f, 0.0f},       // a key no solid has: kept
        {sb, 0, 0.7071f, 0.0f, 0.7071f}, // group 0 of A and group 2 of its own
    };
    for (const Expect& e : cases) {
        const MeshVertex v = VertexAt(e.solid, e.vertex);
        EXPECT_NEAR(UnpackUnit(v.normal[0]), e.x, 1e-3) << e.solid->name << e.vertex;
        EXPECT_NEAR(UnpackUnit(v.normal[1]), e.y, 1e-3) << e.solid->name << e.vertex;
        EXPECT_NEAR(UnpackUnit(v.normal[2]), e.z, 1e-3) << e.solid->name << e.vertex;
    }
    // A mesh is smoothed once.
    auto* part = &static_cast<PlatformMeshHeader*>(sa->platformMesh)->parts[0];
    // Plants a value that smoothing would not produce; it survives the second call, so an already
    // smoothed mesh is left alone.
    reinterpret_cast<MeshVertex*>(part->vertexData)[1].normal[0] = 7;
    eSmoothSeamNormals(hashes, 2);
    EXPECT_EQ(VertexAt(sa, 1).normal[0], 7);
}

// Two solids with the same settings are joined into one, and the model that draws it is bound as
// part of the build.
TEST_F(SolidTest, MergedModelsBindToTheirMergedSolidAndFreeIt) {
    SolidSpec a{"DOOR", {}, {7}, {}};
    a.vertices = VertexBytes({MakeVertex(1), MakeVertex(2), MakeVertex(3)});
    SolidSpec b{"HOOD", {}, {7}, {}};
    b.vertices = VertexBytes({MakeVertex(4), MakeVertex(5), MakeVertex(6)});
    Load(SolidPackWriter("L").Add(a).Add(b));
    eSolid* inputs[] = {eFindSolid(H("DOOR"), nullptr), eFindSolid(H("HOOD"), nullptr)};
    // One id for each input solid, in the same order.
    const uint16_t ids[] = {1, 2};

    eMergedModel car;
    ASSERT_TRUE(car.BuildMerged(inputs, ids, 2));
    ASSERT_NE(car.merged, nullptr);
    EXPECT_EQ(car.model.solid, car.merged);
    EXPECT_EQ(std::string(car.merged->name), "MergedSolid");
    // The binding runs both ways: the model points to the merged solid, and the solid's list of
    // models starts with this one.
    EXPECT_EQ(FirstModelOf(car.merged), &car.model);
    auto* mesh = static_cast<PlatformMeshHeader*>(car.merged->platformMesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->partCount, 1); // equal settings: one group
    // Three indices from each input end up in the one part.
    EXPECT_EQ(mesh->parts[0].indexCount, 6u);
    // Destroy has to clear both pointers, since the merged solid is freed and the model would
    // otherwise still refer to it.
    car.Destroy();
    EXPECT_EQ(car.model.solid, nullptr);
    EXPECT_EQ(car.merged, nullptr);

    eMergedModel nothing;
    // With no inputs the build fails and leaves the model unbound, so a caller must check the
    // result before drawing.
    EXPECT_FALSE(nothing.BuildMerged(inputs, ids, 0));
    EXPECT_EQ(nothing.model.solid, nullptr);
}

// Texture tables follow the texture packs their lists depend on.
struct SolidTextureTest : ::testing::Test {
    void SetUp() override { gpu.Start(); }
    // Members are destroyed in reverse order, which would take gpu before bundles. Clearing the
    // bundles here lets the packs and solids go while the device is still running.
    void TearDown() override {
        ShutdownTexturePacks();
        bundles.clear();
        ShutdownSolids();
        ResetTextureState();
        gpu.Stop();
    }
    // Takes a writer that may hold several packs and leaves the load result unchecked; the tests
    // notice a failed load by the solids and textures they then look up.
    LoadedBundle& Load(BundleWriter& w) {
        bundles.push_back(std::make_unique<LoadedBundle>(w.Finish()));
        bundles.back()->Load();
        return *bundles.back();
    }
    std::vector<std::unique_ptr<LoadedBundle>> bundles;
    TextureDevice gpu;
};

// The first list record of the bundle's solid pack.
SolidList* FirstList(LoadedBundle& bundle) {
    // Steps through the direct children of a chunk and returns the first with the given id, or
    // null if there is none.
    auto firstChild = [](ChunkHeader* c, uint32_t id) -> ChunkHeader* {
        ChunkWalker walker(c);
        while (ChunkHeader* child = walker.Next())
            if (child->id == id) return child;
        return nullptr;
    };
    // Goes from pack to list header to list record. The result points into the bundle's own
    // memory, so it is valid only while that bundle stays loaded.
    for (ChunkHeader* c : bundle.Chunks())
        if (c->id == kSolidPackChunk)
            if (ChunkHeader* header = firstChild(c, kSolidListHeaderChunk))
                if (ChunkHeader* record = firstChild(header, kSolidListRecordChunk))
                    return reinterpret_cast<SolidList*>(record->GetData());
    return nullptr;
}

// 4 x 4 texels of 4 bytes make the 64 image bytes, all with the same fill value.
TextureSpec Tex(const char* name, uint8_t fill) {
    TextureSpec t;
    t.name = name;
    t.width = t.height = 4;
    t.image = Bytes(64, fill);
    return t;
}

TEST_F(SolidTextureTest, DefaultSlotsTakeTexturesAsTheirPacksComeAndGo) {
    BundleWriter base;
    // DECAL is left out of this pack, so the three slots that name it start on the default
    // texture.
    TexturePackWriter("BASE", "", 0).Add(Tex("PAINT", 1)).Add(Tex(kDefaultTextureName, 9)).WritePack(base);
    SolidPackWriter("CAR")
        .Add({"BODY", {"PAINT", "DECAL", "DECAL"}, {}, {}})
        .Add({"TRIM", {"DECAL"}, {}, {}})
        .WritePack(base);
    Load(base);
    eSolid* body = eFindSolid(H("BODY"), nullptr);
    eSolid* trim = eFindSolid(H("TRIM"), nullptr);
    ASSERT_NE(body, nullptr);
    // These pointers are kept through the whole test: packs coming and going change the entries in
    // place and do not move the tables.
    auto* bt = static_cast<TextureHashEntry*>(body->textureTable);
    auto* tt = static_cast<TextureHashEntry*>(trim->textureTable);
    TextureInfo* fallback = GetDefaultTexture();
    EXPECT_EQ(bt[1].texture, fallback);
    SolidList* list = FirstList(*bundles[0]);
    ASSERT_NE(list, nullptr);
    // Two slots in BODY and one in TRIM want DECAL, yet the list records the missing name once.
    EXPECT_EQ(SolidListDefaultSlotCount(list), 1u); // DECAL, recorded once
    EXPECT_EQ(SolidListDependencyCount(list), 1u);  // BASE (PAINT and the default)

    // The pack holding DECAL arrives: every slot of that name takes it.
    BundleWriter decals;
    TexturePackWriter("DECALS", "", 0).Add(Tex("DECAL", 5)).WritePack(decals);
    LoadedBundle& decalBundle = Load(decals);
    // With 0 as the second argument a missing texture gives null instead of the default, so this
    // proves that DECAL itself was loaded.
    TextureInfo* decal = GetTextureInfo(H("DECAL"), 0);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(bt[1].texture, decal);
    EXPECT_EQ(bt[2].texture, decal);
    EXPECT_EQ(tt[0].texture, decal);
    // Once filled, the name leaves the list of missing ones and the list depends on the new pack
    // instead; that dependency is how an unload can find the slots to reset.
    EXPECT_EQ(SolidListDefaultSlotCount(list), 0u);
    EXPECT_TRUE(SolidListDependsOn(list, decal->pack));

    // It goes: the slots show the default again, and nothing points into it.
    decalBundle.Unload();
    EXPECT_EQ(bt[1].texture, fallback);
    EXPECT_EQ(bt[2].texture, fallback);
    EXPECT_EQ(tt[0].texture, fallback);
    // PAINT belongs to the pack that stayed, so its slot must not be reset along with the others.
    EXPECT_EQ(bt[0].texture, GetTextureInfo(H("PAINT"), 0));
    // DECAL counts as missing again, so a pack that brings it later can fill the slots once more.
    EXPECT_EQ(SolidListDefaultSlotCount(list), 1u);
}

// A geometry-sharing clone's own texture table is kept like a loaded
// solid's: its slots take textures as packs arrive and drop them as they go.
TEST_F(SolidTextureTest, SharingClonesTablesFollowTheTexturePacks) {
    BundleWriter base;
    TexturePackWriter("BASE", "", 0).Add(Tex("PAINT", 1)).Add(Tex(kDefaultTextureName, 9)).WritePack(base);
    SolidPackWriter("CAR").Add({"BODY", {"PAINT", "DECAL"}, {}, {}}).WritePack(base);
    Load(base);
    eSolid* body = eFindSolid(H("BODY"), nullptr);
    ASSERT_NE(body, nullptr);
    TextureInfo* fallback = GetDefaultTexture();
    eSolid* clone = eCloneSolidSharingGeometry(body);
    ASSERT_NE(clone, nullptr);
    // Adds a name the solid does not have, as entry 2 after PAINT and DECAL. SCRATCH is not loaded
    // yet, and with 1 as the second argument the look-up gives the default texture.
    ASSERT_EQ(eAddCloneTexture(clone, H("SCRATCH"), GetTextureInfo(H("SCRATCH"), 1)), 2);
    auto* ct = static_cast<TextureHashEntry*>(clone->textureTable);
    auto* bt = static_cast<TextureHashEntry*>(body->textureTable);
    EXPECT_EQ(ct[1].texture, fallback);
    EXPECT_EQ(ct[2].texture, fallback);

    BundleWriter decals;
    TexturePackWriter("DECALS", "", 0).Add(Tex("DECAL", 5)).Add(Tex("SCRATCH", 6)).WritePack(decals);
    LoadedBundle& decalBundle = Load(decals);
    ASSERT_NE(GetTextureInfo(H("SCRATCH"), 0), nullptr);
    // Entry 1 was copied from the solid and entry 2 added to the clone alone; both must be filled,
    // so the clone's table is searched in its own right.
    EXPECT_EQ(ct[1].texture, GetTextureInfo(H("DECAL"), 0));
    EXPECT_EQ(ct[2].texture, GetTextureInfo(H("SCRATCH"), 0));
    EXPECT_EQ(bt[1].texture, GetTextureInfo(H("DECAL"), 0));

    decalBundle.Unload();
    // After the unload no entry of the clone may still point at a texture of the departed pack;
    // PAINT, from the base pack, is unaffected.
    EXPECT_EQ(ct[1].texture, fallback);
    EXPECT_EQ(ct[2].texture, fallback);
    EXPECT_EQ(ct[0].texture, GetTextureInfo(H("PAINT"), 0));
    EXPECT_EQ(bt[1].texture, fallback);

    // Gone with its table: the packs coming again reach the solid only.
    eDestroyClone(clone);
    BundleWriter again;
    TexturePackWriter("DECALS", "", 0).Add(Tex("DECAL", 5)).WritePack(again);
    // If the destroyed clone's table were still on record, this load would write into freed
    // memory. From here on ct must not be read, so the check uses the solid's table.
    Load(again);
    EXPECT_EQ(bt[1].texture, GetTextureInfo(H("DECAL"), 0));
}

} // namespace
} // namespace render
