/*
 * Checks what is done to the solids and meshes behind a car's models, as opposed to how they are
 * drawn: hiding keyed meshes in their vertices, picking the parts whose damage has moved on,
 * cloning solids to deform or re-texture them, and listing texture replacement tables. The solids
 * are built by hand in plain memory, so the tests can compare vertices and mesh records byte for
 * byte. Clones are recorded against the solid they came from, and the tests that make them destroy
 * them before that solid goes out of scope.
 */
#include "car/RideInfo.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/UCOM.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/TextureRecords.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int16_t kShown = 32767;

// The value is 16 bits wide at byte 6 of a 32-byte vertex, so vertex 2 is read at byte 70. It is
// copied out because the storage is plain bytes.
int16_t Visibility(const std::vector<uint8_t>& vertices, int v) {
    int16_t value;
    std::memcpy(&value, &vertices[size_t(v) * 32 + 6], 2);
    return value;
}

// A solid of two 32-byte-vertex meshes: the first textured with the hidden
// part key, the second with another texture.
struct TwoMeshSolid {
    // The solid, the mesh header and the parts point at other members of the same object, so a
    // copied or moved instance would still refer to the original.
    TwoMeshSolid() {
        textures[0] = {CarRenderInfo::kHiddenPartKey, nullptr};
        textures[1] = {0x1234, nullptr};
        for (int p = 0; p < 2; ++p) {
            vertices[p].assign(3 * 32, 0);
            // Vertices start out shown, so a later 0 can only have been written by the code under
            // test.
            for (int v = 0; v < 3; ++v)
                std::memcpy(&vertices[p][size_t(v) * 32 + 6], &kShown, 2);
            render::PlatformMeshPart& part = parts[p];
            part.strideWord = 32;
            part.textureCount = 1;
            // Mesh p uses entry p of the texture table, which makes mesh 0 the one with the hidden
            // part key.
            part.textureSlots[0] = static_cast<uint8_t>(p);
            part.vertexData = vertices[p].data();
            part.vertexBytes = 3 * 32;
            part.vertexBuffer = -1;
            part.firstElement = -1;
        }
        mesh.partCount = 2;
        mesh.parts = parts;
        solid.platformMesh = &mesh;
        solid.textureTable = textures;
        solid.textureCount = 2;
    }
    render::SolidTableEntry textures[2];
    std::vector<uint8_t> vertices[2];
    render::PlatformMeshPart parts[2]{};
    render::PlatformMeshHeader mesh{};
    eSolid solid{};
};

// Hiding works by writing 0 into the visibility of the mesh's own vertices, so it affects the
// solid wherever it is used. A flag on the solid keeps the work from being repeated.
TEST(CarPartSolids, PreparingHidesTheKeyedMeshesOncePerSolid) {
    RideInfo ride;
    CarRenderInfo info(&ride);
    TwoMeshSolid body;
    render::eModel model;
    model.nameHash = 0x77;
    model.solid = &body.solid;
    info.SetPartModel(8, 0, &model);
    info.SetPartModel(8, 1, &model); // the same solid at two LODs
    info.PrepareSolids();
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(Visibility(body.vertices[0], v), 0) << v;
        EXPECT_EQ(Visibility(body.vertices[1], v), kShown) << v;
    }
    EXPECT_NE(body.solid.flags & CarRenderInfo::kSolidPrepared, 0);
    // A prepared solid is left alone.
    const int16_t shown = kShown;
    // Shows one vertex again by hand. A second preparation that ignored the flag would set it back
    // to 0.
    std::memcpy(&body.vertices[0][6], &shown, 2);
    info.PrepareSolids();
    EXPECT_EQ(Visibility(body.vertices[0], 0), kShown);
}

// An attachment system tracking slots with a damage stage each.
struct OwnerBase {
    // Lives in a base class listed before IAttachmentSystem because bases are constructed in that
    // order. As a member of StagedAttachments it would not exist yet when its address is passed
    // on.
    UCOM::Object owner{1};
};
struct StagedAttachments : OwnerBase, IAttachmentSystem {
    StagedAttachments() : IAttachmentSystem(&owner) {}
    // A slot's record is the address of its stage in this map. Map nodes do not move, so records
    // stay valid when other slots are added.
    std::map<int, int> stages;
    bool IsEnabled() const override { return true; }
    int GetDamageStage(const void* record) const override { return *static_cast<const int*>(record); }
    const void* GetRecord(int slot) const override {
        auto it = stages.find(slot);
        return it != stages.end() ? &it->second : nullptr;
    }
    int GetPlacement(int, Matrix4&) const override { return -1; }
    bool IsDetached(int) const override { return false; }
    bool HasChanged() const override { return false; }
    void AcknowledgeChange() override {}
    void SetMarker(uint32_t, const float[3][4]) override {}
    bool GetMarker(uint32_t, Matrix4&) const override { return false; }
    void TransformByMarker(uint32_t, Matrix4&) const override {}
    void TransformBySlot(int, Matrix4&) const override {}
    void BeginMarkerSet() override {}
    float GetDamageLevel() const override { return 0.0f; }
};

// Each slot covers one case. Slot 20 is at stage 2 with a solid drawn at 1, and slot 24 at 3 with
// one drawn at 0, so both are collected. Slot 21 is already drawn at its stage, 22 has no record
// and 23 has no solid.
TEST(CarPartSolids, DamagedPartsAreThoseWhoseStageMovedPastTheirSolid) {
    RideInfo ride;
    CarRenderInfo info(&ride);
    eSolid solids[5]{};
    render::eModel models[5];
    const int slots[5] = {20, 21, 22, 23, 24};
    const uint32_t drawnAt[5] = {1, 1, 0, 0, 0}; // the stage each solid is drawn at
    for (int i = 0; i < 5; ++i) {
        solids[i].cloneWords[0] = drawnAt[i];
        models[i].solid = i == 3 ? nullptr : &solids[i]; // slot 23's model has no solid
        info.SetPartModel(slots[i], 2, &models[i]);
    }
    StagedAttachments a;
    a.stages = {{20, 2}, {21, 1}, {23, 5}, {24, 3}}; // slot 22 is not tracked
    uint32_t entries[8];
    eSolid* found[8];
    const void* records[8];
    // The three arrays are filled in parallel and without gaps: slot 24 is the second hit and
    // therefore has index 1 in all of them.
    ASSERT_EQ(info.CollectDamagedParts(&a, 2, entries, found, records, 8), 2);
    EXPECT_EQ(found[0], &solids[0]);
    EXPECT_EQ(found[1], &solids[4]);
    EXPECT_EQ(entries[1], info.Entry(24, 2));
    EXPECT_EQ(records[1], a.GetRecord(24));
    // With room for one, collecting stops after slot 20, and the answer is the number written, not
    // the number that would qualify.
    EXPECT_EQ(info.CollectDamagedParts(&a, 2, entries, found, records, 1), 1); // the limit
    EXPECT_EQ(info.CollectDamagedParts(&a, 0, entries, found, records, 8), 0); // nothing at LOD 0
    EXPECT_EQ(info.CollectDamagedParts(nullptr, 2, entries, found, records, 8), 0);
}

TEST(CarPartSolids, DeformationClonesEachSolidOnceAndRebindsItsModel) {
    eSolid base{};
    std::strcpy(base.name, "TESTCAR_BODY");
    base.nameHash = 0x51;
    render::eModel model;
    model.Init(0x51);
    model.SetSolid(&base);
    ASSERT_EQ(model.solid, &base);
    // The second pair is empty and has to be passed over, not cloned.
    eSolid* list[2] = {&base, nullptr};
    render::eModel* models[2] = {&model, nullptr};
    CloneSolidsForDeformation(list, models, 2);
    ASSERT_NE(list[0], &base);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[0]->parent, &base);
    // List and model are both switched to the clone. If the model kept the base, deforming the
    // clone would not be seen.
    EXPECT_EQ(model.solid, list[0]);
    EXPECT_EQ(list[1], nullptr);
    eSolid* clone = list[0];
    // The list now holds the clone, which is recognised as one and left in place; the count of 1
    // below rules out a second clone.
    CloneSolidsForDeformation(list, models, 2); // already a clone: kept
    EXPECT_EQ(list[0], clone);
    EXPECT_EQ(render::CloneCount(&base), 1u);
    model.UnInit();
    // The clone outlives the call that made it, while base is a local, so it has to be destroyed
    // before the test ends.
    render::eDestroyClones(&base);
}

TEST(CarPartSolids, MaterialClonesDrawTheSolidsGeometryWithTheirMeshesOwnMaterials) {
    TwoMeshSolid body;
    std::strcpy(body.solid.name, "TESTCAR_HOOD");
    body.solid.nameHash = 0x52;
    render::eModel model;
    model.Init(0x52);
    model.SetSolid(&body.solid);
    // Taken before cloning, to show later that the solid's own mesh records were not written to.
    const render::PlatformMeshPart before[2] = {body.parts[0], body.parts[1]};
    auto* damaged = reinterpret_cast<TextureInfo*>(uintptr_t(0x2000));
    const int lightMaterial = 0x77;
    CarMeshMaterial table[2]{};
    // Entry i applies to mesh i, and its flags say which of texture, light material and value are
    // taken. All three are set here.
    table[0] = {0xDA,
                damaged,
                &lightMaterial,
                CarMeshMaterial::kTexture | CarMeshMaterial::kMaterial | CarMeshMaterial::kValue,
                0x0001,
                0,
                {}};
    table[1] = {0xEE, damaged, &lightMaterial, 0, 0x0101, 0, {}}; // no flags: nothing applies
    // Copied into the clone's cloneWords. The first word is what CollectDamagedParts compares with
    // a part's damage stage, so a clone made for stage 3 is not collected again at stage 3.
    const uint32_t source[2] = {3, 7};

    eSolid* clone = CloneSolidWithMaterials(&model, table, 2, source);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent, &body.solid);
    EXPECT_EQ(model.solid, clone);
    EXPECT_EQ(clone->cloneWords[0], 3u);
    EXPECT_EQ(clone->cloneWords[1], 7u);
    auto* mesh = static_cast<render::PlatformMeshHeader*>(clone->platformMesh);
    ASSERT_NE(mesh, nullptr);
    // The clone needs mesh records of its own, because its texture slot, light material and value
    // differ from the solid's.
    ASSERT_NE(mesh->parts, body.parts);
    const auto* textures = static_cast<const render::SolidTableEntry*>(clone->textureTable);
    const auto* lights = static_cast<const render::SolidTableEntry*>(clone->lightMaterialTable);
    // Mesh 0 shows the damaged texture and the new light material.
    ASSERT_EQ(mesh->parts[0].textureSlots[0], 2);
    EXPECT_EQ(textures[2].hash, 0xDAu);
    EXPECT_EQ(textures[2].object, damaged);
    EXPECT_EQ(textures[1].hash, 0x1234u); // the solid's own entries come first
    ASSERT_EQ(mesh->parts[0].lightMaterial, 0);
    EXPECT_EQ(lights[0].object, &lightMaterial);
    EXPECT_EQ(mesh->parts[0].word80, 1);
    EXPECT_EQ(std::memcmp(&mesh->parts[1], &before[1], sizeof before[1]), 0);
    // Both draw the solid's own vertices; the solid's records are untouched.
    for (int p = 0; p < 2; ++p) {
        // Vertices are shared rather than copied, so the clone must not free them when it is
        // destroyed.
        EXPECT_EQ(mesh->parts[p].vertexData, body.vertices[p].data()) << p;
        EXPECT_EQ(std::memcmp(&body.parts[p], &before[p], sizeof before[p]), 0) << p;
    }
    EXPECT_EQ(body.solid.textureCount, 2);

    // The clone goes; the solid keeps its vertices (the leak and use checkers
    // see nothing freed twice).
    render::eDestroyClones(&body.solid);
    EXPECT_EQ(render::CloneCount(&body.solid), 0u);
    EXPECT_EQ(Visibility(body.vertices[0], 2), kShown);
    EXPECT_EQ(std::memcmp(&body.parts[0], &before[0], sizeof before[0]), 0);
    model.UnInit();
}

// A refusal is total: no clone, no change to the model, and nothing left recorded against the
// solid, even when an earlier table entry could have been applied.
TEST(CarPartSolids, MaterialClonesRefusedLeaveTheModelAsItWas) {
    TwoMeshSolid body;
    std::strcpy(body.solid.name, "TESTCAR_DOOR");
    body.solid.nameHash = 0x53;
    // A texture table with no room left for another entry.
    std::vector<render::SolidTableEntry> full(render::kCloneTableCapacity);
    // The hashes start at 0x100, so none of them equals 0xDA and the new texture cannot make do
    // with an entry that is already there.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = {uint32_t(0x100 + i), nullptr};
    auto* damaged = reinterpret_cast<TextureInfo*>(uintptr_t(0x2000));
    const CarMeshMaterial texture{0xDA, damaged, nullptr, CarMeshMaterial::kTexture, 0, 0, {}};
    const CarMeshMaterial onlyValue{0, nullptr, nullptr, CarMeshMaterial::kValue, 9, 0, {}};
    // Mesh 0 only takes a value and needs no table space; mesh 1 needs a texture entry. With a
    // count of 2 the full table therefore stops the clone, and with a count of 1 the second entry
    // is never reached.
    const CarMeshMaterial table[2] = {onlyValue, texture};
    struct Case {
        const char* what;
        bool solid;
        bool fullTable;
        int count;
        bool cloned;
    } cases[] = {
        {"a model without a solid", false, false, 2, false},
        {"a texture table without room", true, true, 2, false},
        {"the full table unread past the count", true, true, 1, true},
    };
    for (const Case& c : cases) {
        body.solid.textureTable = c.fullTable ? static_cast<void*>(full.data()) : body.textures;
        body.solid.textureCount = int8_t(c.fullTable ? full.size() : 2);
        render::eModel model;
        model.Init(0x53);
        if (c.solid) model.SetSolid(&body.solid);
        // Null in the first case and the body's solid in the others; a refused clone has to leave
        // exactly this pointer behind.
        eSolid* was = model.solid;
        eSolid* clone = CloneSolidWithMaterials(&model, table, c.count, nullptr);
        EXPECT_EQ(clone != nullptr, c.cloned) << c.what;
        EXPECT_EQ(model.solid, c.cloned ? clone : was) << c.what;
        EXPECT_EQ(render::CloneCount(&body.solid), c.cloned ? 1u : 0u) << c.what;
        if (clone != nullptr) {
            const auto* mesh = static_cast<render::PlatformMeshHeader*>(clone->platformMesh);
            EXPECT_EQ(mesh->parts[0].word80, 9) << c.what;
            // Mesh 1 lies past the count and keeps the slot number it had in the solid.
            EXPECT_EQ(mesh->parts[1].textureSlots[0], 1) << c.what;
            EXPECT_EQ(clone->cloneWords[0], 0u) << c.what; // no source record
        }
        // The cases share one solid, so its clones are removed each time for the next count to
        // start from 0.
        render::eDestroyClones(&body.solid);
        model.UnInit();
    }
}

TEST(CarPartSolids, RemovedReplacementTablesAreOffTheGlobalList) {
    RideInfo ride;
    // On the heap so that the car can be destroyed within the test, after one of its tables has
    // already been removed.
    auto info = std::make_unique<CarRenderInfo>(&ride);
    auto* texture = reinterpret_cast<TextureInfo*>(uintptr_t(0x4000));
    info->mLightReplacements.entries[0].resolved = texture;
    info->mWindowReplacements.entries[13].resolved = texture;
    // Forgetting a texture goes through the listed tables and clears the entries that resolved to
    // it. An entry that keeps its pointer therefore shows that its table is no longer listed,
    // which is how the removal is checked further down.
    render::eForgetReplacedTexture(texture); // both tables are listed
    EXPECT_EQ(info->mLightReplacements.entries[0].resolved, nullptr);
    EXPECT_EQ(info->mWindowReplacements.entries[13].resolved, nullptr);
    info->mLightReplacements.entries[0].resolved = texture;
    CarRenderInfo::RemoveReplacementTable(info->mLightReplacements);
    render::eForgetReplacedTexture(texture);
    EXPECT_EQ(info->mLightReplacements.entries[0].resolved, texture);
    info.reset(); // the window table leaves the list with the car
}

} // namespace
