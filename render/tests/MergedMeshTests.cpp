/*
 * Exercises the merge of several solids' 32-byte-stride parts into one mesh, first directly
 * through BuildMergedMesh and then through the skinned meshes built for a car's models. Each test
 * builds source solids in plain memory, runs the merge on the calling thread, and compares the
 * merged vertices, group fields and source parts with values worked out by hand. The skinned tests
 * go on to attach models to a mesh, update the copies from changed solids, and release or destroy
 * them. A test environment is declared first in each test so that it outlives the solids, and
 * merged data is released before the environment goes.
 */
#include "render/handoff/MergedMesh.h"

#include "render/tests/MeshFixture.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "platform/sys/Atomic.h"
#include "render/device/RenderThread.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/resources/Models.h"
#include "render/resources/SkinnedMeshes.h"

#include <memory>
#include <string>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

// The tables store the addresses of these constants, not their values, so solids that use the same
// constant share one texture or material object.
const int kTexA = 1, kTexB = 2, kMaterial = 3;

// A solid whose one mesh holds the given parts, each with `vertices`
// vertices and a triangle per three of them.
struct TestSolid {
    // The header and record point into this same object, so a copied or moved TestSolid would
    // still refer to the old one. The tests keep them as locals or behind unique_ptr. At most 17
    // vertices fit: 18 would give 18 indices, and indexData has 16.
    TestSolid(std::vector<PlatformMeshPart> partList, uint32_t vertices, uint32_t textureHash = 0x1234) {
        parts = std::move(partList);
        for (size_t p = 0; p < parts.size(); ++p) {
            PlatformMeshPart& part = parts[p];
            part.vertexBytes = vertices * 32;
            // Rounds down to whole triangles: 3 vertices give 3 indices, and 4 would also give 3.
            part.indexCount = vertices / 3 * 3;
            part.firstIndex = uintptr_t(&indexData[0]);
            // A part without textures is raised to one, so its first texture slot counts and gets
            // looked up in the table.
            part.textureCount = part.textureCount ? part.textureCount : 1;
            // Growing the outer vector moves the inner ones, which keeps their buffers in place,
            // so the vertexData pointers of earlier parts stay valid.
            vertexData.emplace_back(vertices);
            // Seeds start at 1, so the third vertex comes from seed 3. The tests recognise copied
            // vertices by these seeds.
            for (uint32_t v = 0; v < vertices; ++v)
                vertexData.back()[v] = MakeVertex(int16_t(v + 1));
            part.vertexData = reinterpret_cast<uint8_t*>(vertexData.back().data());
        }
        for (uint16_t i = 0; i < 16; ++i)
            indexData[i] = i;
        // Only the key varies with the parameter. Two solids can therefore hold one texture object
        // under different keys.
        textures[0] = {textureHash, &kTexA};
        textures[1] = {0x5678, &kTexB};
        materials[0] = {0x9, &kMaterial};
        header.partCount = int32_t(parts.size());
        header.parts = parts.data();
        header.indexData = reinterpret_cast<uint8_t*>(indexData);
        record.platformMesh = &header;
        record.textureTable = textures;
        // Slots 0 and 1 are the valid ones; a part naming slot 2 is outside the table.
        record.textureCount = 2;
        record.lightMaterialTable = materials;
        record.lightMaterialCount = 1;
    }
    std::vector<PlatformMeshPart> parts;
    std::vector<std::vector<MeshVertex>> vertexData;
    uint16_t indexData[16];
    SolidTableEntry textures[2];
    SolidTableEntry materials[1];
    PlatformMeshHeader header{};
    eSolid record{};
};

// A mergeable part with stride 32. TestSolid fills in the vertex and index fields later.
PlatformMeshPart Part(uint32_t renderKey, uint8_t textureSlot = 0) {
    PlatformMeshPart part = MakePart(32, 0, 0, 0);
    part.renderKey = renderKey;
    part.textureSlots[0] = textureSlot;
    // A mark that is neither a group index nor the -1 seen after a skinned mesh lets go of a part,
    // so a test can tell whether the merge wrote here at all.
    part.mergedGroup = -7;
    return part;
}

// The device with the calling thread as the render thread: the device work
// the merge queues runs before the merge returns.
struct GameThreadEnv {
    // The destructor body runs before the device member is destroyed, so commands still queued
    // find a live device.
    ~GameThreadEnv() { RunDeferredCommandsNow(); }
    DeviceEnv device;
};

TEST(MergedMesh, OneGroupTakesEverySolidWithSlotValuesPerPartId) {
    GameThreadEnv env;
    std::vector<std::unique_ptr<TestSolid>> solids;
    std::vector<eSolid*> records;
    for (int i = 0; i < 4; ++i) {
        solids.push_back(std::make_unique<TestSolid>(std::vector<PlatformMeshPart>{Part(7)}, 3));
        records.push_back(&solids.back()->record);
    }
    // The null goes in at position 2, so the inputs after it shift: records[3] is solids[2] and
    // records[4] is solids[3]. The ids array has a filler 0 at the same position.
    records.insert(records.begin() + 2, nullptr); // an input without mesh data
    const uint16_t ids[5] = {40, 41, 0, 42, 43};
    eSolid merged;
    PlatformMeshHeader* mesh = nullptr;
    MergeRangeTable* table = BuildMergedMesh(&mesh, "MergedSolid", &merged, records.data(), ids, 5);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(mesh, nullptr);
    // Must come straight after the merge, before later calls can queue work of their own.
    EXPECT_EQ(DeferredCommandCount(), 0u); // the vertex block and the index buffer exist already

    EXPECT_EQ(merged.type, kMergedSolidType);
    EXPECT_EQ(merged.prepared, 1);
    EXPECT_EQ(merged.nameHash, StringHash("MergedSolid"));
    EXPECT_STREQ(merged.name, "MergedSolid");
    EXPECT_EQ(merged.platformMesh, mesh);
    // Each source table also lists kTexB, but no part uses it, so only the referenced texture is
    // counted.
    EXPECT_EQ(merged.textureCount, 1); // the four solids share the texture
    EXPECT_EQ(merged.lightMaterialCount, 1);
    // The bounds are fixed at plus and minus 1e30 and not computed from the source solids.
    EXPECT_EQ(merged.boxMin[0], -1e30f);
    EXPECT_EQ(merged.boxMax[2], 1e30f);
    EXPECT_EQ(merged.referenceMatrix[3][3], 1.0f);

    EXPECT_EQ(mesh->type, kMergedMeshType);
    EXPECT_EQ(mesh->relocated, 1);
    ASSERT_EQ(mesh->partCount, 1);
    EXPECT_EQ(mesh->triangleCount, 4);
    const PlatformMeshPart& group = mesh->parts[0];
    EXPECT_EQ(group.renderKey, 7u);
    EXPECT_EQ(group.drawPriority, 25000 - 4);
    // Part ids are packed in input order with the null input skipped, so the id 0 beside it does
    // not appear. 0xFF marks a slot that is not in use.
    EXPECT_EQ(std::vector<uint8_t>(group.partSlots, group.partSlots + 5),
              (std::vector<uint8_t>{40, 41, 42, 43, 0xFF}));
    // Each part's three vertices start on an even vertex: bases 0, 4, 8, 12.
    EXPECT_EQ(group.vertexBytes, 16u * 32);
    const auto* v = reinterpret_cast<const MeshVertex*>(group.vertexData);
    // The slot value is 17 times the part's position in partSlots, not its id: the part with id 42
    // sits at position 2 and gets 34.
    const uint8_t slots[4] = {0, 17, 34, 51};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(v[4 * s].slot, slots[s]) << s;
        // The third vertex of each part must still be the one from seed 3, which shows that the
        // copy landed at the right base.
        EXPECT_EQ(v[4 * s + 2].texCoord[0], 3) << s;
        EXPECT_EQ(solids[size_t(s)]->vertexData[0][1].slot, slots[s]) << s; // the source too
    }
    const auto* indices = reinterpret_cast<const uint16_t*>(mesh->indexData);
    // Each source triangle is 0, 1, 2 and has its vertex base added. With bases 0, 4, 8 and 12 the
    // last one becomes 12, 13, 14, and the padding vertices 3, 7, 11 and 15 are never indexed.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12),
              (std::vector<uint16_t>{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}));

    // The range records: one per input part, none for the empty input.
    EXPECT_EQ(table[2].ranges, nullptr);
    // The table is indexed by input position, nulls included. Entry 3 is the third real solid,
    // with two parts before it: its vertices start at 2 * 4 = 8 and its indices at 2 * 3 = 6.
    ASSERT_EQ(table[3].count, 1u);
    const MergeRange& r = table[3].ranges[0];
    EXPECT_EQ(r.vertices, group.vertexData + 8 * 32);
    EXPECT_EQ(r.vertexBase, 8u);
    EXPECT_EQ(r.indices, indices + 6);
    EXPECT_EQ(r.vertexCount, 3u);
    EXPECT_EQ(r.indexCount, 3);
    EXPECT_EQ(r.vertexBuffer, &mesh->parts[0].vertexBuffer);
    EXPECT_EQ(solids[3]->parts[0].mergedGroup, 0);

    // The device holds the merged vertices and a managed index buffer.
    ASSERT_GE(group.vertexBuffer, 0);
    // firstElement counts vertices within the buffer, so it is multiplied by the 32-byte stride to
    // get the byte offset of this group's block.
    EXPECT_EQ(
        env.device.DeviceBytes(group.vertexBuffer, uint32_t(group.firstElement) * 32, group.vertexBytes),
        std::vector<uint8_t>(group.vertexData, group.vertexData + group.vertexBytes));
    ASSERT_NE(mesh->indexBuffer, nullptr);
    EXPECT_EQ(mesh->indexBuffer->GetPool(), Pool::Managed);

    // Releasing the table and the mesh does not cover the texture and material tables in the
    // merged solid; the caller frees those separately. The table is released with the same input
    // count it was built with.
    ReleaseMergeData(table, 5);
    ReleaseMergedMesh(mesh);
    PoolFree(merged.textureTable);
    PoolFree(merged.lightMaterialTable);
    EXPECT_EQ(env.device.device->LiveCount(Pool::Managed), 0u);
    EXPECT_EQ(env.device.manager->Map(0)->BlockCount(), 1u);
}

TEST(MergedMesh, SettingsSplitGroupsAndTheUnsharedKeyIsAlwaysAdded) {
    GameThreadEnv env;
    // Solid 1: render keys 1, 1, 2 on texture slot 0, one part of stride 24
    // (not merged). Solid 2: the same texture object under the unshared key.
    PlatformMeshPart narrow = Part(1);
    // Render key and texture match the first group, so the stride alone keeps this part out.
    narrow.strideWord = 24;
    TestSolid a({Part(1), Part(1), Part(2), narrow}, 3);
    TestSolid b({Part(1)}, 3, kUnsharedTextureKey);
    eSolid* records[2] = {&a.record, &b.record};
    const uint16_t ids[2] = {5, 6};
    eSolid merged;
    PlatformMeshHeader* mesh = nullptr;
    MergeRangeTable* table = BuildMergedMesh(&mesh, "m", &merged, records, ids, 2);
    ASSERT_NE(table, nullptr);
    // Both solids point at kTexA, but the second lists it under the unshared key, so the merged
    // table has two entries for one object.
    EXPECT_EQ(merged.textureCount, 2);
    ASSERT_EQ(mesh->partCount, 3); // key 1, key 2, key 1 with the unshared texture slot
    // Two parts with key 1 make 2 * 3 = 6 indices.
    EXPECT_EQ(mesh->parts[0].indexCount, 6u);
    EXPECT_EQ(mesh->parts[2].textureSlots[0], 1);
    // Three of the first solid's four parts have a range record; the one with stride 24 has none.
    EXPECT_EQ(table[0].count, 3u);
    EXPECT_EQ(a.parts[2].mergedGroup, 1);
    EXPECT_EQ(b.parts[0].mergedGroup, 2);
    ReleaseMergeData(table, 2);
    ReleaseMergedMesh(mesh);
    PoolFree(merged.textureTable);
    PoolFree(merged.lightMaterialTable);
}

// Each case starts from marked values, so a refusal that comes after some of the output has been
// written would show.
TEST(MergedMesh, MergesThatCannotBeMadeReturnNothingAndChangeNothing) {
    GameThreadEnv env;
    std::vector<PlatformMeshPart> many;
    // The inclusive bound gives one distinct render key more than the limit, and each key needs a
    // group of its own.
    for (uint32_t k = 0; k <= kMaxMergeGroups; ++k)
        many.push_back(Part(100 + k));
    struct Case {
        const char* what;
        std::vector<PlatformMeshPart> parts;
    } cases[] = {
        {"129 groups", many},
        {"texture slot outside the table", {Part(1), Part(1, 2)}},
        {"no part of stride 32", {}},
    };
    for (Case& c : cases) {
        TestSolid solid(c.parts, 3);
        eSolid* records[1] = {&solid.record};
        const uint16_t ids[1] = {1};
        eSolid merged{};
        merged.nameHash = 77;
        // A non-null start value shows that a refused merge clears the output pointer and does not
        // merely leave it alone.
        PlatformMeshHeader* mesh = reinterpret_cast<PlatformMeshHeader*>(uintptr_t(1));
        EXPECT_EQ(BuildMergedMesh(&mesh, "m", &merged, records, ids, 1), nullptr) << c.what;
        EXPECT_EQ(mesh, nullptr) << c.what;
        EXPECT_EQ(merged.nameHash, 77u) << c.what;
        for (const PlatformMeshPart& p : solid.parts)
            EXPECT_EQ(p.mergedGroup, -7) << c.what;
        EXPECT_EQ(solid.vertexData.empty() ? 0 : solid.vertexData[0][0].slot, 0) << c.what;
        // Neither queued work nor a live device object may be left, so the caller has nothing to
        // release after a refusal.
        EXPECT_EQ(DeferredCommandCount(), 0u) << c.what;
        EXPECT_EQ(env.device.device->LiveTotal(), 0u) << c.what;
    }
}

TEST(MergedMesh, HidingAPartIdZeroesTheVisibilityOfItsGroups) {
    GameThreadEnv env;
    TestSolid a({Part(1, 0), Part(2, 1)}, 3);
    eSolid* records[1] = {&a.record};
    const uint16_t ids[1] = {9};
    eSolid merged;
    PlatformMeshHeader* mesh = nullptr;
    MergeRangeTable* table = BuildMergedMesh(&mesh, "m", &merged, records, ids, 1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(mesh->partCount, 2);
    // Merged texture slot 1 belongs to part id 9.
    const uint16_t slotTable[2] = {3, 9};
    // The table maps a merged texture slot to a part id. Group 1 uses slot 1, whose id is 9, and
    // is hidden; group 0 uses slot 0, whose id is 3, and stays visible.
    SetMergedPartVisible(*mesh, slotTable, 2, 9);
    // The change reaches the device through the write queue, so the device bytes read below would
    // be stale without this.
    env.device.manager->ApplyQueuedWrites();
    for (int g = 0; g < 2; ++g) {
        const PlatformMeshPart& part = mesh->parts[g];
        const int16_t expected = g == 1 ? 0 : kVertexVisible;
        const auto* own = reinterpret_cast<const MeshVertex*>(part.vertexData);
        // 128 bytes are four vertices: the part's three and the one that pads it to an even count.
        // The padding vertex is expected to change too.
        const std::vector<uint8_t> device =
            env.device.DeviceBytes(part.vertexBuffer, uint32_t(part.firstElement) * 32, 128);
        for (int v = 0; v < 4; ++v) {
            int16_t onDevice;
            // Visibility is a 16-bit value 6 bytes into each vertex. It is copied out because a
            // byte vector gives no typed access to it.
            std::memcpy(&onDevice, &device[size_t(v) * 32 + 6], 2);
            EXPECT_EQ(own[v].visibility, expected) << g << " " << v;
            EXPECT_EQ(onDevice, expected) << g << " " << v;
        }
    }
    // Naming id 3 now makes it the hidden one, so group 1 becomes visible without a separate call
    // to show it.
    SetMergedPartVisible(*mesh, slotTable, 2, 3); // shown again
    EXPECT_EQ(reinterpret_cast<const MeshVertex*>(mesh->parts[1].vertexData)->visibility, kVertexVisible);
    ReleaseMergeData(table, 1);
    ReleaseMergedMesh(mesh);
    PoolFree(merged.textureTable);
    PoolFree(merged.lightMaterialTable);
}

TEST(MergedMesh, PartsOfOtherEffectsGoToGroupsOfTheirOwnThatDrawWithThem) {
    GameThreadEnv env;
    PlatformMeshPart first = Part(1), second = Part(1);
    first.effect = 0x100;
    second.effect = 0x200;
    // All three parts agree in render key and texture, so the effect alone splits them. The first
    // and third share a group although another part lies between them, giving 6 and 3 indices.
    TestSolid a({first, second, first}, 3);
    eSolid* records[1] = {&a.record};
    const uint16_t ids[1] = {1};
    eSolid merged;
    PlatformMeshHeader* mesh = nullptr;
    MergeRangeTable* table = BuildMergedMesh(&mesh, "m", &merged, records, ids, 1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(mesh->partCount, 2);
    EXPECT_EQ(mesh->parts[0].effect, 0x100u);
    EXPECT_EQ(mesh->parts[0].indexCount, 6u);
    EXPECT_EQ(mesh->parts[1].effect, 0x200u);
    ReleaseMergeData(table, 1);
    ReleaseMergedMesh(mesh);
    PoolFree(merged.textureTable);
    PoolFree(merged.lightMaterialTable);
}

// Part models of a car: each holds one solid of one packed part.
struct SkinnedCar {
    // Each model borrows the record of a solid owned by this struct, so the car must outlive any
    // use of its models.
    SkinnedCar() {
        for (int i = 0; i < 3; ++i) {
            solids.push_back(std::make_unique<TestSolid>(std::vector<PlatformMeshPart>{Part(7)}, 3));
            models[i].solid = &solids.back()->record;
        }
    }
    eModel* Slots(int i) { return &models[i]; }
    std::vector<std::unique_ptr<TestSolid>> solids;
    eModel models[3];
};

TEST(SkinnedMesh, EachSolidGoesInUnderItsPaletteIndexAndTheMeshDrawsSkinned) {
    GameThreadEnv env;
    SkinnedCar car;
    // Slot 1 is empty; the others carry palette indices 14, 3 and 0.
    eModel* models[4] = {car.Slots(0), nullptr, car.Slots(1), car.Slots(2)};
    // Palette entries run parallel to the models. The 99 belongs to the empty slot and must not
    // turn up among the part slots.
    const int16_t palette[4] = {14, 99, 3, 0};
    const float weights[4] = {};
    eModel* mesh = eBuildSkinnedMesh(models, 4, palette, weights);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(eIsSkinnedMesh(mesh));
    ASSERT_NE(mesh->solid, nullptr);
    const auto* header = static_cast<const PlatformMeshHeader*>(mesh->solid->platformMesh);
    ASSERT_EQ(header->partCount, 1);
    const PlatformMeshPart& group = header->parts[0];
    // The palette index takes the place of the part id, in model order and not sorted.
    EXPECT_EQ(std::vector<uint8_t>(group.partSlots, group.partSlots + 4),
              (std::vector<uint8_t>{14, 3, 0, 0xFF}));
    EXPECT_NE(group.word80 & kMeshSkinned, 0);
    EXPECT_EQ(group.indexCount, 9u);
    eDestroySkinnedMesh(mesh);
    EXPECT_FALSE(eIsSkinnedMesh(mesh));
    // Runs whatever the destroy queued, so that the count below sees the final state.
    RunDeferredCommandsNow();
    EXPECT_EQ(env.device.device->LiveCount(Pool::Managed), 0u);

    // Nothing to merge, or a palette index a part slot cannot hold.
    eModel* none[2] = {nullptr, nullptr};
    EXPECT_EQ(eBuildSkinnedMesh(none, 2, palette, weights), nullptr);
    // 255 is the same byte as the 0xFF mark for an unused part slot, so it cannot be a palette
    // index. The 0 before it belongs to the empty model slot.
    const int16_t wide[4] = {14, 0, 255, 0};
    EXPECT_EQ(eBuildSkinnedMesh(models, 4, wide, weights), nullptr);
    const int16_t negative[4] = {-1, 0, 1, 2};
    EXPECT_EQ(eBuildSkinnedMesh(models, 4, negative, weights), nullptr);
    EXPECT_EQ(env.device.device->LiveCount(Pool::Managed), 0u);
}

// One group's 16 part slots: a 17th palette index of the same look has no
// slot, so the car is not skinned at all (its panel would follow another's
// matrix) and the solids are left unmerged.
TEST(SkinnedMesh, SeventeenPaletteIndicesInOneGroupAreRefused) {
    GameThreadEnv env;
    std::vector<std::unique_ptr<TestSolid>> solids;
    eModel parts[17];
    eModel* models[17];
    int16_t palette[17];
    for (int i = 0; i < 17; ++i) {
        solids.push_back(std::make_unique<TestSolid>(std::vector<PlatformMeshPart>{Part(7)}, 3));
        parts[i].solid = &solids.back()->record;
        models[i] = &parts[i];
        palette[i] = int16_t(i);
    }
    // Sixteen is the largest count that fits one group, and destroying this mesh first shows that
    // the same solids can be offered again.
    eModel* sixteen = eBuildSkinnedMesh(models, 16, palette, nullptr);
    ASSERT_NE(sixteen, nullptr);
    eDestroySkinnedMesh(sixteen);
    EXPECT_EQ(eBuildSkinnedMesh(models, 17, palette, nullptr), nullptr);
    // The 17th solid was only in the refused build and started at -7, so its -1 shows that the
    // refusal also resets the parts it was given.
    for (const auto& solid : solids)
        EXPECT_EQ(solid->parts[0].mergedGroup, -1);
    RunDeferredCommandsNow();
    EXPECT_EQ(env.device.device->LiveCount(Pool::Managed), 0u);
}

TEST(SkinnedMesh, AttachedPartsHaveCopiesAndReleasingOneCarsLeavesTheOtherCarsMesh) {
    GameThreadEnv env;
    SkinnedCar car;
    eModel* models[2] = {car.Slots(0), car.Slots(1)};
    const int16_t palette[2] = {1, 2};
    eModel* mine = eBuildSkinnedMesh(models, 2, palette, nullptr);
    // Another car with its own model of the same first solid.
    eModel other;
    // The same solid behind a different model. Copies belong to a model, so the calls below must
    // tell the two cars apart.
    other.solid = models[0]->solid;
    eModel* otherModels[1] = {&other};
    eModel* theirs = eBuildSkinnedMesh(otherModels, 1, palette, nullptr);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);

    EXPECT_TRUE(eAttachToSkinnedMesh(mine, models[0]));
    EXPECT_TRUE(eAttachToSkinnedMesh(mine, models[0])); // once
    EXPECT_TRUE(eAttachToSkinnedMesh(mine, models[1]));
    EXPECT_FALSE(eAttachToSkinnedMesh(mine, car.Slots(2))); // not merged there
    EXPECT_FALSE(eAttachToSkinnedMesh(theirs, models[1]));
    EXPECT_TRUE(eAttachToSkinnedMesh(theirs, &other));
    // Three successful attach calls for two models count as two.
    EXPECT_EQ(eSkinnedMeshAttachedCount(mine), 2u);
    EXPECT_TRUE(eHasSkinnedCopy(models[0]));
    EXPECT_FALSE(eHasSkinnedCopy(car.Slots(2)));

    // Releasing is final for this model in this mesh: it detaches the copy, and a later attach is
    // refused.
    eReleaseSkinnedCopy(models[0]);
    EXPECT_FALSE(eHasSkinnedCopy(models[0]));
    EXPECT_FALSE(eAttachToSkinnedMesh(mine, models[0])); // its copy is gone
    EXPECT_TRUE(eHasSkinnedCopy(&other));
    // The field is -1 while the other car's copy of this solid is still attached, so mergedGroup
    // cannot be used to ask whether a copy exists.
    EXPECT_EQ(car.solids[0]->parts[0].mergedGroup, -1);

    eDetachFromSkinnedMesh(mine, models[1]);
    EXPECT_FALSE(eHasSkinnedCopy(models[1]));
    // The release above took the count from 2 to 1, and this detach takes it to 0.
    EXPECT_EQ(eSkinnedMeshAttachedCount(mine), 0u);
    eDestroySkinnedMesh(mine);
    eDestroySkinnedMesh(theirs); // detaches what is still attached
    EXPECT_FALSE(eHasSkinnedCopy(&other));
    RunDeferredCommandsNow();
    EXPECT_EQ(env.device.device->LiveCount(Pool::Managed), 0u);
}

TEST(SkinnedMesh, ACopyFollowsItsSolidsDeviceVerticesAndKeepsItsPartByte) {
    GameThreadEnv env;
    SkinnedCar car;
    // The source part lives in a vertex block, as a loaded solid's does.
    PlatformMeshPart& source = car.solids[1]->parts[0];
    // firstElement is filled in by the call. Buffer and element together identify the block, and
    // both are needed again to free it.
    source.vertexBuffer = env.device.manager->Allocate(32, source.vertexBytes, source.firstElement);
    ASSERT_GE(source.vertexBuffer, 0);
    eModel* models[2] = {car.Slots(0), car.Slots(1)};
    const int16_t palette[2] = {5, 6};
    eModel* mesh = eBuildSkinnedMesh(models, 2, palette, nullptr);
    ASSERT_NE(mesh, nullptr);
    env.device.manager->ApplyQueuedWrites();
    const PlatformMeshPart& group = static_cast<PlatformMeshHeader*>(mesh->solid->platformMesh)->parts[0];
    const auto* merged = reinterpret_cast<const MeshVertex*>(group.vertexData);
    ASSERT_EQ(merged[4].slot, 17); // the second solid's first vertex

    // Deformation writes moved positions (and some byte at +12) to the device.
    auto* deformed = static_cast<MeshVertex*>(
        env.device.manager->QueueWrite(source.vertexBuffer, 0, 3 * 32, uint32_t(source.firstElement)));
    ASSERT_NE(deformed, nullptr);
    for (int v = 0; v < 3; ++v) {
        deformed[v] = MakeVertex(int16_t(50 + v));
        // A value no part here is given, so it would be noticed if an update copied the source's
        // slot byte over the merged one.
        deformed[v].slot = 0xAB;
    }
    eUpdateSkinnedCopies(mesh, &car.solids[1]->record);
    EXPECT_EQ(merged[4].position[0],
              car.solids[1]->vertexData[0][0].position[0]); // not attached: not followed

    ASSERT_TRUE(eAttachToSkinnedMesh(mesh, models[1]));
    // Another car's mesh of the same solid, attached too, keeps its shape.
    eModel other;
    other.solid = models[1]->solid;
    eModel* otherModels[1] = {&other};
    eModel* theirs = eBuildSkinnedMesh(otherModels, 1, palette, nullptr);
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(eAttachToSkinnedMesh(theirs, &other));
    const auto* theirVertices = reinterpret_cast<const MeshVertex*>(
        static_cast<PlatformMeshHeader*>(theirs->solid->platformMesh)->parts[0].vertexData);
    // Read before the update, so the later comparison shows whether this mesh changed.
    const int16_t theirFirst = theirVertices[0].position[0];
    eUpdateSkinnedCopies(mesh, &car.solids[1]->record);
    env.device.manager->ApplyQueuedWrites();
    const std::vector<uint8_t> device =
        env.device.DeviceBytes(group.vertexBuffer, uint32_t(group.firstElement) * 32, group.vertexBytes);
    for (int v = 0; v < 3; ++v) {
        MeshVertex expected = MakeVertex(int16_t(50 + v));
        // Everything but the slot byte must match the written vertex. The copy keeps 17, its
        // position 1 in the group times 17.
        expected.slot = 17;
        EXPECT_EQ(std::memcmp(&merged[4 + v], &expected, 32), 0) << v;
        // The second solid's base is 4, so its vertices lie at bytes 128, 160 and 192 of the
        // group's block.
        EXPECT_EQ(std::memcmp(&device[size_t(4 + v) * 32], &expected, 32), 0) << v;
    }
    EXPECT_EQ(merged[0].position[0], car.solids[0]->vertexData[0][0].position[0]); // the other solid's stay
    EXPECT_EQ(theirVertices[0].position[0], theirFirst) << "another car's mesh";
    EXPECT_NE(theirFirst, 50);

    eDestroySkinnedMesh(theirs);
    eDestroySkinnedMesh(mesh);
    // The test allocated this block itself, and destroying the skinned meshes does not release it.
    env.device.manager->Free(source.vertexBuffer, uint32_t(source.firstElement));
}

// A car drawing one solid in two slots dents each slot in a clone of its
// own: each copy in the skinned mesh follows its own model's clone.
TEST(SkinnedMesh, EachCopyFollowsTheDentedCloneOfItsOwnModel) {
    GameThreadEnv env;
    TestSolid solid({Part(7)}, 3);
    eModel slots[2];
    // Both models share one solid, so the solid alone cannot say which of the two copies an update
    // is for.
    slots[0].solid = slots[1].solid = &solid.record;
    eModel* models[2] = {&slots[0], &slots[1]};
    const int16_t palette[2] = {1, 2};
    eModel* mesh = eBuildSkinnedMesh(models, 2, palette, nullptr);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(eAttachToSkinnedMesh(mesh, &slots[0]));
    ASSERT_TRUE(eAttachToSkinnedMesh(mesh, &slots[1]));
    const auto* header = static_cast<const PlatformMeshHeader*>(mesh->solid->platformMesh);
    const auto* merged = reinterpret_cast<const MeshVertex*>(header->parts[0].vertexData);
    // Two parts of three vertices, each padded to four, make 8.
    const uint32_t count = header->parts[0].vertexBytes / 32;
    // How many merged vertices were made from seeds first .. first + 2.
    auto copiesAt = [&](int first) {
        int n = 0;
        for (uint32_t v = 0; v < count; ++v)
            n += merged[v].texCoord[0] >= first && merged[v].texCoord[0] < first + 3 ? 1 : 0;
        return n;
    };
    // The two dented clones, each with vertices of its own.
    TestSolid dentedA({Part(7)}, 3), dentedB({Part(7)}, 3);
    for (int v = 0; v < 3; ++v) {
        dentedA.vertexData[0][size_t(v)] = MakeVertex(int16_t(60 + v));
        dentedB.vertexData[0][size_t(v)] = MakeVertex(int16_t(70 + v));
    }
    // The parent link ties each clone to the solid that was merged. The models are switched only
    // after attaching, so an update has to go by what a model draws now.
    dentedA.record.parent = dentedB.record.parent = &solid.record;
    slots[0].solid = &dentedA.record;
    slots[1].solid = &dentedB.record;

    const struct {
        const eSolid* updated;
        int atSixty, atSeventy;
    } steps[] = {
        {&solid.record, 0, 0}, // no model draws the solid itself any more
        {&dentedA.record, 3, 0},
        {&dentedB.record, 3, 3},
    };
    // The steps build on one another: the last row still expects three vertices at 60, because
    // updating the second clone must not undo the first.
    for (const auto& step : steps) {
        eUpdateSkinnedCopies(mesh, step.updated);
        EXPECT_EQ(copiesAt(60), step.atSixty);
        EXPECT_EQ(copiesAt(70), step.atSeventy);
    }
    // Releasing the second slot's copy leaves the first attached.
    eReleaseSkinnedCopy(&slots[1]);
    EXPECT_FALSE(eHasSkinnedCopy(&slots[1]));
    EXPECT_TRUE(eHasSkinnedCopy(&slots[0]));
    EXPECT_FALSE(eAttachToSkinnedMesh(mesh, &slots[1])) << "its copy is gone";
    // The first copy is still attached here, and the clones the models point to are still alive.
    eDestroySkinnedMesh(mesh);
}

} // namespace
} // namespace render
