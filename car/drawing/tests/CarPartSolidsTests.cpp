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

int16_t Visibility(const std::vector<uint8_t>& vertices, int v) {
    int16_t value;
    std::memcpy(&value, &vertices[size_t(v) * 32 + 6], 2);
    return value;
}

// A solid of two 32-byte-vertex meshes: the first textured with the hidden
// part key, the second with another texture.
struct TwoMeshSolid {
    TwoMeshSolid() {
        textures[0] = {CarRenderInfo::kHiddenPartKey, nullptr};
        textures[1] = {0x1234, nullptr};
        for (int p = 0; p < 2; ++p) {
            vertices[p].assign(3 * 32, 0);
            for (int v = 0; v < 3; ++v)
                std::memcpy(&vertices[p][size_t(v) * 32 + 6], &kShown, 2);
            render::PlatformMeshPart& part = parts[p];
            part.strideWord = 32;
            part.textureCount = 1;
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
    std::memcpy(&body.vertices[0][6], &shown, 2);
    info.PrepareSolids();
    EXPECT_EQ(Visibility(body.vertices[0], 0), kShown);
}

// An attachment system tracking slots with a damage stage each.
struct OwnerBase {
    UCOM::Object owner{1};
};
struct StagedAttachments : OwnerBase, IAttachmentSystem {
    StagedAttachments() : IAttachmentSystem(&owner) {}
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
    ASSERT_EQ(info.CollectDamagedParts(&a, 2, entries, found, records, 8), 2);
    EXPECT_EQ(found[0], &solids[0]);
    EXPECT_EQ(found[1], &solids[4]);
    EXPECT_EQ(entries[1], info.Entry(24, 2));
    EXPECT_EQ(records[1], a.GetRecord(24));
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
    eSolid* list[2] = {&base, nullptr};
    render::eModel* models[2] = {&model, nullptr};
    CloneSolidsForDeformation(list, models, 2);
    ASSERT_NE(list[0], &base);
    ASSERT_NE(list[0], nullptr);
    EXPECT_EQ(list[0]->parent, &base);
    EXPECT_EQ(model.solid, list[0]);
    EXPECT_EQ(list[1], nullptr);
    eSolid* clone = list[0];
    CloneSolidsForDeformation(list, models, 2); // already a clone: kept
    EXPECT_EQ(list[0], clone);
    EXPECT_EQ(render::CloneCount(&base), 1u);
    model.UnInit();
    render::eDestroyClones(&base);
}

TEST(CarPartSolids, RemovedReplacementTablesAreOffTheGlobalList) {
    RideInfo ride;
    auto info = std::make_unique<CarRenderInfo>(&ride);
    auto* texture = reinterpret_cast<TextureInfo*>(uintptr_t(0x4000));
    info->mLightReplacementEntries[0].resolved = texture;
    info->mWindowReplacementEntries[13].resolved = texture;
    render::eForgetReplacedTexture(texture); // both tables are listed
    EXPECT_EQ(info->mLightReplacementEntries[0].resolved, nullptr);
    EXPECT_EQ(info->mWindowReplacementEntries[13].resolved, nullptr);
    info->mLightReplacementEntries[0].resolved = texture;
    CarRenderInfo::RemoveReplacementTable(info->mLightReplacements);
    render::eForgetReplacedTexture(texture);
    EXPECT_EQ(info->mLightReplacementEntries[0].resolved, texture);
    info.reset(); // the window table leaves the list with the car
}

} // namespace
