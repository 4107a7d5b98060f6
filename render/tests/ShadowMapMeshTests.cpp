// The static shadow casters of a scenery section merged into meshes: which
// instances go in, meshes of at most 0xFFFF indices, the world positions and
// raised indices the copy writes, the draw record, and a section's meshes
// going when it unloads.
#include "render/frame/ShadowMapMeshes.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/RenderPlatform.h"
#include "render/resources/Models.h"
#include "render/tests/MeshFixture.h"
#include "world/streaming/Scenery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render {
namespace {

using namespace render::testing;

// Bytes of one source vertex, eight floats. A triangle is therefore 96 bytes, while the merged
// copy checked further down takes 16 bytes per vertex (x, y, z, 1).
constexpr uint32_t kStride = 32;

// A solid of one or more parts, each with its own three-vertex triangle
// (vertex v of part p at (p, v, 0)) and `indices` indices cycling over it.
struct CasterSolid {
    // Wires the platform structures to point into the object's own members. A copied or moved
    // CasterSolid would still point into the old one, so tests keep each at a fixed address.
    CasterSolid(const char* name, std::vector<uint32_t> indexCounts, bool alpha = false) {
        // Copies at most size - 1 characters; solid starts zeroed, so the last byte stays the
        // terminator even for a name that fills the field.
        std::strncpy(solid.name, name, sizeof solid.name - 1);
        const size_t parts = indexCounts.size();
        partTable.resize(parts);
        vertices.resize(parts);
        indices.resize(parts);
        for (size_t p = 0; p < parts; ++p) {
            vertices[p].assign(3 * kStride / 4, 0.0f);
            for (int v = 0; v < 3; ++v) {
                // Float index of the vertex: vertex 2 begins at 2 * 32 / 4 = 16. The part number
                // goes into x and the vertex number into y, so a copied position tells where it
                // came from.
                vertices[p][v * kStride / 4 + 0] = float(p);
                vertices[p][v * kStride / 4 + 1] = float(v);
            }
            // Indices run 0, 1, 2, 0, 1, 2 and so on, so a part can have 0x10000 indices while
            // still having three vertices.
            for (uint32_t k = 0; k < indexCounts[p]; ++k)
                indices[p].push_back(uint16_t(k % 3));
            PlatformMeshPart& part = partTable[p];
            part = MakePart(kStride, 3 * kStride, 0, indexCounts[p]);
            // The part carries the address of the indices in memory. The outer vectors were sized
            // before this loop and do not grow later, so the addresses stored here remain valid.
            part.firstIndex = reinterpret_cast<uintptr_t>(indices[p].data());
            part.vertexData = reinterpret_cast<uint8_t*>(vertices[p].data());
        }
        if (alpha) {
            // The material's texture is alpha-tested.
            platformTexture.flags = kStateAlphaTest;
            // The same table entry is reached from the solid's texture table and from part 0's
            // slot; further parts of an alpha solid get no texture.
            texture.platform = &platformTexture;
            table = {0x1234, &texture};
            solid.textureTable = &table;
            solid.textureCount = 1;
            partTable[0].textureCount = 1;
            partTable[0].textures[0] = &table;
            partTable[0].textureSlots[0] = 0;
        }
        header.partCount = int32_t(parts);
        header.parts = partTable.data();
        solid.platformMesh = &header;
        model.solid = &solid;
    }
    eSolid solid{};
    eModel model;
    PlatformMeshHeader header{};
    std::vector<PlatformMeshPart> partTable;
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<uint16_t>> indices;
    PlatformTexture platformTexture{};
    TextureInfo texture{};
    SolidTableEntry table{};
};

struct ShadowMapMeshTest : ::testing::Test {
    void SetUp() override {
        // Option 14 must be on for meshes to be built; the end of the caster selection test turns
        // it off and gets none.
        RenderPlatform::SetOption(14, 1);
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    // The deferred commands run straight after the destroy, so work it queued is finished while
    // env, a member that outlives TearDown, still has its device.
    void TearDown() override {
        DestroyShadowMapMeshes();
        RunDeferredCommandsNow();
        RenderPlatform::ResetOptionsState();
    }
    // Instance i draws models[i] at x = 100 i, with the flags.
    int Build(std::vector<CasterSolid*> solids, std::vector<uint32_t> flags, int section = 7) {
        // Every build replaces the scenery arrays, so marks written into the flags by an earlier
        // build do not carry over to the next.
        models.assign(solids.size(), SceneryModelInfo{});
        instances.assign(solids.size(), SceneryInstance{});
        for (size_t i = 0; i < solids.size(); ++i) {
            models[i].models[0] = reinterpret_cast<::eModel*>(&solids[i]->model);
            SceneryInstance& s = instances[i];
            // An identity rotation leaves the position as the whole transform, so a vertex's world
            // x is its local x plus 100 i.
            for (int r = 0; r < 3; ++r)
                s.rotation[r][r] = 1.0f;
            s.position[0] = 100.0f * float(i);
            s.modelIndex = int16_t(i);
            s.flags = flags[i];
        }
        // Returns the meshes made by this call, not the total: a second section built later
        // returns 1 while two meshes exist.
        return BuildShadowMapMeshes(section, instances.data(), int(instances.size()), models.data(),
                                    int(models.size()));
    }
    // Walks the list of all living meshes, whatever their section, so a caller that wants one
    // build's meshes must destroy the earlier ones first.
    std::vector<uint32_t> MeshIndexCounts() const {
        std::vector<uint32_t> out;
        for (const eShadowMapMesh* m = FirstShadowMapMesh(); m != nullptr; m = NextShadowMapMesh(m))
            out.push_back(m->indexCount);
        return out;
    }
    DeviceEnv env;
    std::vector<SceneryModelInfo> models;
    std::vector<SceneryInstance> instances;
};

// One of the flag bits that let an instance in; the first row of the selection test gets in with
// 0x200000 alone.
constexpr uint32_t kCaster = 0x100000;

TEST_F(ShadowMapMeshTest, CastersMergeIntoMeshesOfAtMost0xFFFFIndices) {
    struct Row {
        // Index count of each one-part solid, then the index count expected in each mesh. 0x8000 +
        // 0x7FFF is exactly 0xFFFF and shares a mesh; 0x8000 + 0x8000 is one too many and starts a
        // second. In the last row 3 + 0xFFFC fills the second mesh to 0xFFFF.
        std::vector<uint32_t> counts;
        std::vector<uint32_t> meshes;
    } rows[] = {
        {{0x8000, 0x7FFF}, {0xFFFF}},
        {{0x8000, 0x8000}, {0x8000, 0x8000}},
        {{0xFFFF, 1}, {0xFFFF, 1}},
        {{0x10000, 3, 0xFFFC}, {0x10000, 0xFFFF}}, // too big alone: a mesh of its own
    };
    for (const Row& r : rows) {
        std::vector<std::unique_ptr<CasterSolid>> owned;
        std::vector<CasterSolid*> solids;
        for (uint32_t n : r.counts) {
            // Held by pointer because growing a vector of CasterSolid would move the objects and
            // break their inner pointers.
            owned.push_back(std::make_unique<CasterSolid>("ROCK", std::vector<uint32_t>{n}));
            solids.push_back(owned.back().get());
        }
        EXPECT_EQ(Build(solids, std::vector<uint32_t>(solids.size(), kCaster)), int(r.meshes.size()));
        EXPECT_EQ(MeshIndexCounts(), r.meshes) << r.counts.size();
        // Instances in an oversized mesh of their own carry the merged mark too.
        for (const SceneryInstance& s : instances)
            EXPECT_NE(s.flags & kShadowInstanceMerged, 0u);
        // Without this the next row's MeshIndexCounts would also list this row's meshes.
        DestroyShadowMapMeshes();
    }
}

// Merging and the shadow name mark are decided separately: the alpha-tested solid is refused but
// still marked by name, and the lower-case name gets both.
TEST_F(ShadowMapMeshTest, OnlyOpaqueFlaggedCastersGoInAndShadowNamesAreMarked) {
    CasterSolid rock("ROCK", {3}), glass("SHADOW_glass", {3}, true), shadow("shadowBox", {6});
    struct Row {
        const char* what;
        CasterSolid* solid;
        uint32_t flags;
        bool merged, named;
    } rows[] = {
        {"caster", &rock, 0x200000, true, false},
        {"no caster bit", &rock, 0x1, false, false},
        {"excluded 0x4000", &rock, kCaster | 0x4000, false, false},
        {"excluded 0x40000000", &rock, kCaster | 0x40000000, false, false},
        {"alpha material, SHADOW name", &glass, kCaster, false, true},
        {"lower-case shadow name", &shadow, kCaster, true, true},
    };
    for (const Row& r : rows) {
        Build({r.solid}, {r.flags});
        EXPECT_EQ(ShadowMapMeshCount(), r.merged ? 1 : 0) << r.what;
        EXPECT_EQ((instances[0].flags & kShadowInstanceMerged) != 0, r.merged) << r.what;
        EXPECT_EQ((instances[0].flags & kShadowInstanceNamedShadow) != 0, r.named) << r.what;
        DestroyShadowMapMeshes();
    }
    RenderPlatform::SetOption(14, 0);
    EXPECT_EQ(Build({&rock}, {kCaster}), 0) << "shadows off: nothing is built";
    // The flags come back exactly as given, so with the option off neither mark is written.
    EXPECT_EQ(instances[0].flags, kCaster);
}

TEST_F(ShadowMapMeshTest, TheCopyWritesWorldPositionsAndRaisesEachPartsIndices) {
    CasterSolid a("A", {3, 6}), b("B", {3});
    ASSERT_EQ(Build({&a, &b}, {kCaster, kCaster}), 1);
    const eShadowMapMesh* m = FirstShadowMapMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->section, 7);
    // 3 + 6 indices from A and 3 from B make 12; three parts of three vertices make 9. The
    // capacities equal these counts, so the mesh has no spare room.
    EXPECT_EQ(m->indexCount, 12u);
    EXPECT_EQ(m->vertexCount, 9u);
    EXPECT_EQ(m->indexCapacity, 12u);
    EXPECT_EQ(m->vertexCapacity, 9u);
    EXPECT_EQ((std::vector<float>(m->colour, m->colour + 4)), (std::vector<float>{1, 0, 0, 1}));
    // Vertex v of part p of instance i at (100 i + p, v, 0, 1).
    const std::vector<uint8_t> bytes =
        env.DeviceBytes(m->vertexBuffer, uint32_t(m->vertexFirst) * 16, 9 * 16);
    // Nine vertices of four floats, 144 bytes, the same size as the block read from the device.
    std::vector<float> positions(9 * 4);
    std::memcpy(positions.data(), bytes.data(), bytes.size());
    const std::vector<float> expected = {0, 0, 0, 1, 0, 1, 0,   1, 0, 2, 0,   1, 1, 0, 0,   1, 1, 1,
                                         0, 1, 1, 2, 0, 1, 100, 0, 0, 1, 100, 1, 0, 1, 100, 2, 0, 1};
    EXPECT_EQ(positions, expected);
    void* locked = nullptr;
    // Twelve 16-bit indices are 24 bytes, read from the start of the mesh's index buffer.
    ASSERT_EQ(m->indexBuffer->Lock(0, 24, &locked, platform::gfx::kLockReadOnly), platform::gfx::kOk);
    const std::vector<uint16_t> indices(static_cast<uint16_t*>(locked), static_cast<uint16_t*>(locked) + 12);
    m->indexBuffer->Unlock();
    // Each part's indices are raised by the vertices written before it, not by the indices: A's
    // second part by 3, and B by 6 although nine indices precede it.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ShadowMapMeshTest, TheRecordDrawsEveryMeshAndUnloadingTakesOnlyThatSectionsMeshes) {
    ASSERT_TRUE(InitEffects(env.device));
    CasterSolid rock("ROCK", {3});
    ASSERT_EQ(Build({&rock}, {kCaster}, 7), 1);
    std::vector<SceneryInstance> first = instances;
    std::vector<SceneryModelInfo> firstModels = models;
    // The same solid placed twice goes into one mesh, so the two sections together have two
    // meshes.
    ASSERT_EQ(Build({&rock, &rock}, {kCaster, kCaster}, 8), 1);
    EXPECT_EQ(ShadowMapMeshCount(), 2);

    env.device->ClearLog();
    RenderCommandBuffer immediate;
    immediate.Init();
    AppendShadowMeshRecord(immediate, &GetViewRenderState(29));
    std::vector<std::string> draws;
    // Keeps lines by their prefix. Two meshes give two draws, with one cull state change before
    // and one after, hence four lines.
    for (const std::string& line : env.device->Log())
        if (line.rfind("DrawIndexedPrimitive", 0) == 0 || line.rfind("SetRenderState 22", 0) == 0)
            draws.push_back(line);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws.front(), "SetRenderState 22 1") << "culling off";
    EXPECT_EQ(draws.back(), "SetRenderState 22 2") << "and back to counter-clockwise";

    // Section 8's mesh must survive the unloading of section 7, although both were built from the
    // same solid.
    ShadowMapSectionUnloaded(7);
    ASSERT_EQ(ShadowMapMeshCount(), 1);
    EXPECT_EQ(FirstShadowMapMesh()->section, 8);
    ShadowMapSectionUnloaded(9); // none of its own: nothing changes
    EXPECT_EQ(ShadowMapMeshCount(), 1);
    DestroyShadowMapMeshes();
    // Runs what the destroy queued before the log is cleared, so any line found afterwards comes
    // from the record itself.
    RunDeferredCommandsNow();
    env.device->ClearLog();
    AppendShadowMeshRecord(immediate, &GetViewRenderState(29));
    EXPECT_TRUE(env.device->Log().empty()) << "no meshes: the record draws nothing";
    ShutdownEffects();
}

} // namespace
} // namespace render
