// The damage skins' entry points: cages made from a car rig's mesh part,
// a loaded solid bound once to its slot's cage, its weights reset without
// one, and the bound vertices moved into the part's vertex buffer only at
// car damage detail 2.
#include "car/drawing/DamageSkinBinding.h"

#include "car/RideInfo.h"
#include "car/drawing/CarRenderInfo.h"
#include "physics/damage/AttachSystemSD.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include "core/Hash.h"
#include "physics/damage/AttachRecords.h"
#include "render/device/TextureRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/RenderOptions.h"
#include "render/resources/Solids.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/MeshFixture.h"
#include "render/writers/SolidPackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DamageSkin;

// A rig part whose deformable mesh is the square (0, 0)-(2, 2) in render
// axes, two skin triangles, and no rest-inverse matrices of the rig's own.
struct SquarePart {
    SquarePart() {
        const float corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        for (int i = 0; i < 4; ++i)
            Place(i, corners[i][0], corners[i][1], corners[i][2]);
        std::memcpy(rest, points, sizeof points);
        mesh.pointCount = 4;
        mesh.points = points;
        mesh.restPoints = rest;
        triangles[0] = {{0, 1, 2}, 0};
        triangles[1] = {{0, 2, 3}, 0};
        skin.triangles = triangles;
        skin.triangleCount = 2;
        part.mesh = &mesh;
        part.skin = &skin;
    }
    ~SquarePart() { ForgetAttachmentCages(); }
    // Render (x, y, z) is simulation (-y, z, x).
    void Place(int i, float x, float y, float z) { points[i] = DeformPoint{{-y, z, x}, {-y, z, x}, 0.0f}; }
    DeformPoint points[4]{}, rest[4]{};
    SkinTriangle triangles[2]{};
    DeformMesh mesh{};
    PartSkin skin{};
    AttachPart part{};
};

TEST(DamageSkinBinding, ARigMeshPartGivesACageWhoseRestFramesAreUndone) {
    SquarePart square;
    DamageCage* cage = CageOfAttachPart(&square.part);
    ASSERT_NE(cage, nullptr);
    EXPECT_EQ(cage->faceCount, 2);
    EXPECT_EQ(CageOfAttachPart(&square.part), cage) << "one cage a part";
    EXPECT_EQ(cage->boundsMax[0], 2.0f);
    EXPECT_EQ(cage->boundsMin[1], 0.0f);
    // At rest every face's matrix is the identity.
    square.mesh.stamp = 1;
    CageOfAttachPart(&square.part);
    UpdateCage(*cage, 3);
    for (int i = 0; i < 2; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(cage->current[i].m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << i;

    // Outside data: a face naming no point, or no skin, gives no cage.
    SquarePart bad;
    bad.triangles[1].v[2] = 4;
    EXPECT_EQ(CageOfAttachPart(&bad.part), nullptr);
    bad.part.skin = nullptr;
    EXPECT_EQ(CageOfAttachPart(&bad.part), nullptr);
    EXPECT_EQ(CageOfAttachPart(nullptr), nullptr);
}

TEST(DamageSkinBinding, ACarsCagesGoWithItAndLeaveTheOtherCarsCages) {
    SquarePart first, second;
    int carA = 0, carB = 0;
    CageOfAttachPart(&first.part, &carA);
    DamageCage* kept = CageOfAttachPart(&second.part, &carB);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(BuildTriangles(*kept));
    EXPECT_EQ(AttachmentCageCount(), 2u);
    ForgetAttachmentCagesOf(&carA);
    EXPECT_EQ(AttachmentCageCount(), 1u);
    EXPECT_EQ(CageOfAttachPart(&second.part, &carB), kept);
    EXPECT_NE(kept->triangles, nullptr) << "the other car's cage is untouched";
    ForgetAttachmentCagesOf(&carB);
    EXPECT_EQ(AttachmentCageCount(), 0u);
}

struct OneCage final : DamageSkinProvider {
    DamageCage* CageOf(int slot) override {
        ++asked;
        return slot == 5 ? cage : nullptr;
    }
    bool ParametersOf(int, SkinParameters&) override { return false; }
    DamageCage* cage = nullptr;
    int asked = 0;
};

std::vector<uint8_t> PanelVertex(float x, float y, float z) {
    std::vector<uint8_t> v(kVertexStride, 0);
    const int16_t p[4] = {int16_t(std::lround(x * kPositionScale)), int16_t(std::lround(y * kPositionScale)),
                          int16_t(std::lround(z * kPositionScale)), 1234};
    std::memcpy(v.data(), p, sizeof p);
    const int16_t normal[4] = {0, 0, 32767, 0};
    std::memcpy(v.data() + 16, normal, sizeof normal);
    return v;
}

int16_t S16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A pack of three-vertex panels.
std::unique_ptr<render::LoadedBundle> PanelPack(const char* list, std::vector<const char*> names) {
    FileWriters::BundleWriter w;
    render::SolidPackWriter solids(list);
    for (const char* name : names) {
        render::SolidSpec spec{name, {}, {}, {}};
        for (const auto& v : {PanelVertex(1.5f, 0.5f, 0), PanelVertex(0.5f, 1.5f, 0), PanelVertex(1, 1, 0)})
            spec.vertices.insert(spec.vertices.end(), v.begin(), v.end());
        solids.Add(spec);
    }
    solids.WritePack(w);
    return std::make_unique<render::LoadedBundle>(w.Finish());
}

struct DamageSkinSolid : ::testing::Test {
    void SetUp() override {
        bundle = PanelPack("L", {"PANEL", "BARE"});
        ASSERT_EQ(bundle->Load(), (std::vector<int>{1}));
        render::RunDeferredCommandsNow();
        panel = render::eFindSolid(StringHash("PANEL"), nullptr);
        bare = render::eFindSolid(StringHash("BARE"), nullptr);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(bare, nullptr);
        provider.cage = CageOfAttachPart(&square.part);
    }
    void TearDown() override {
        ForgetDamageSkinBindings();
        bundle.reset();
        render::RunDeferredCommandsNow();
        render::ShutdownSolids();
        RenderPlatform::ResetOptionsState();
    }
    render::PlatformMeshPart& Part(eSolid* solid) {
        return static_cast<render::PlatformMeshHeader*>(solid->platformMesh)->parts[0];
    }
    // The first vertex as the part's vertex buffer holds it.
    const uint8_t* BufferVertex(eSolid* solid) {
        const render::PlatformMeshPart& p = Part(solid);
        return env.manager->SystemCopy(p.vertexBuffer) + size_t(p.firstElement) * kVertexStride;
    }
    render::testing::DeviceEnv env;
    std::unique_ptr<render::LoadedBundle> bundle;
    SquarePart square;
    OneCage provider;
    eSolid* panel = nullptr;
    eSolid* bare = nullptr;
};

TEST_F(DamageSkinSolid, ASolidIsBoundOnceToItsSlotsCageAndWithoutACageOnlyItsWeightsReset) {
    const int slots[] = {5, 9, 77};
    const uint32_t hashes[] = {StringHash("PANEL"), StringHash("BARE"), StringHash("NO SUCH SOLID")};
    BindDamageSkins(provider, slots, hashes, 3);
    EXPECT_EQ(provider.asked, 2) << "a missing solid is skipped";
    int n = 0;
    const SkinBinding* bindings = PartSkinBindings(Part(panel), &n);
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(bindings[0].triangles[0], 0);
    EXPECT_EQ(bindings[1].triangles[0], 1);
    EXPECT_TRUE(IsDamageSkinBound(*panel));
    EXPECT_EQ(provider.cage->grid, nullptr) << "the pass's grid is freed at its end";
    EXPECT_EQ(provider.cage->triangles, nullptr);
    // Rest weights without the damage-weight element: 32767, in the buffer too.
    EXPECT_EQ(S16(Part(panel).vertexData + 6), 32767);
    EXPECT_EQ(S16(BufferVertex(panel) + 6), 32767);
    EXPECT_FALSE(IsDamageSkinBound(*bare));
    EXPECT_EQ(PartSkinBindings(Part(bare), &n), nullptr);
    EXPECT_EQ(S16(Part(bare).vertexData + 6), 32767);

    // A second pass over the bound solid changes nothing.
    BindDamageSkins(provider, slots, hashes, 1);
    EXPECT_EQ(PartSkinBindings(Part(panel), &n), bindings);
}

TEST_F(DamageSkinSolid, BoundVerticesFollowTheirCageOnlyAtCarDamageDetail2) {
    const int slot = 5;
    const uint32_t hash = StringHash("PANEL");
    BindDamageSkins(provider, &slot, &hash, 1);
    // Corner C of the first triangle (2, 2) rises by 0.4.
    square.Place(2, 2, 2, 0.4f);
    square.mesh.stamp = 10;
    DamageCage* cage = CageOfAttachPart(&square.part);
    DamageCage* const cages[] = {cage};
    eSolid* const solids[] = {panel};

    RenderPlatform::SetOption(25, 1);
    DeformDamageSkins(cages, solids, 1, 11);
    EXPECT_EQ(panel->cloneWords[0], 11u) << "the solid's frame stamp";
    EXPECT_EQ(S16(BufferVertex(panel) + 4), 0) << "detail 1: rest vertices";

    square.mesh.stamp = 12;
    CageOfAttachPart(&square.part);
    RenderPlatform::SetOption(25, 2);
    DeformDamageSkins(cages, solids, 1, 13);
    // The first vertex (1.5, 0.5) holds a quarter of C's share.
    EXPECT_NEAR(S16(BufferVertex(panel) + 4) / kPositionScale, 0.1f, 2e-3f);
    EXPECT_NEAR(S16(BufferVertex(panel) + 0) / kPositionScale, 1.5f, 2e-3f);
    EXPECT_EQ(S16(Part(panel).vertexData + 4), 0) << "the solid's own copy stays at rest";
}

TEST_F(DamageSkinSolid, TheBindingsOfAnUnloadedPackAreDroppedByTheNextBinding) {
    const int slot = 5;
    const uint32_t panelHash = StringHash("PANEL");
    BindDamageSkins(provider, &slot, &panelHash, 1);
    EXPECT_EQ(DamageSkinBindingCount(), 1u);
    bundle.reset();
    render::RunDeferredCommandsNow();
    bundle = PanelPack("M", {"OTHER"});
    ASSERT_EQ(bundle->Load(), (std::vector<int>{1}));
    render::RunDeferredCommandsNow();
    const uint32_t otherHash = StringHash("OTHER");
    BindDamageSkins(provider, &slot, &otherHash, 1);
    EXPECT_EQ(DamageSkinBindingCount(), 1u) << "only the loaded solid's part keeps bindings";
    eSolid* other = render::eFindSolid(otherHash, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(PartSkinBindings(Part(other), nullptr), nullptr);
}

// A rig tracking slot 5's mesh part, changed at the part's own stamp (the
// reduced rig answers the rest).
struct OneSlotRig : AttachSystemInPhysicsSD {
    explicit OneSlotRig(AttachPart* part) : AttachSystemInPhysicsSD(nullptr), part(part) {}
    bool IsLoaded() const override { return true; }
    AttachPart* GetCarSlotMeshPart(int32_t slot) override { return slot == 5 ? part : nullptr; }
    int32_t GetMeshStamp(const AttachPart* p) const override { return p && p->mesh ? p->mesh->stamp : 0; }
    AttachPart* part;
};

// Two cars of one type draw the same panel solid part by part.
TEST_F(DamageSkinSolid, EachCarIsDentedInACopyOfItsOwnMadeWhenItIsFirstDented) {
    const int slot = 5;
    const uint32_t hash = StringHash("PANEL");
    BindDamageSkins(provider, &slot, &hash, 1);
    SquarePart otherRig;
    OneSlotRig rigA(&square.part), rigB(&otherRig.part);
    RideInfo rideA, rideB;
    rideA.mAttachmentSystem = &rigA;
    rideB.mAttachmentSystem = &rigB;
    rideA.mChanged = rideB.mChanged = 0;
    render::eModel modelA, modelB;
    modelA.Init(hash);
    modelB.Init(hash);
    ASSERT_EQ(modelA.solid, panel);
    render::eView view;
    view.id = 1;
    {
        CarRenderInfo carA(&rideA), carB(&rideB);
        carA.SetPartModel(slot, 0, &modelA);
        carB.SetPartModel(slot, 0, &modelB);

        // Car A's corner C rises; while dents are not drawn (damage detail
        // 1) no copy is made.
        square.Place(2, 2, 2, 0.4f);
        square.mesh.stamp = 10;
        RenderPlatform::SetOption(25, 1);
        RenderFrameCounter = 5;
        carA.UpdateDamageSkins(view, 0);
        EXPECT_EQ(modelA.solid, panel);
        EXPECT_EQ(render::CloneCount(panel), 0u);

        // Drawn, A's dent gets a copy; car B is not dented and keeps the solid.
        RenderPlatform::SetOption(25, 2);
        RenderFrameCounter = 20;
        carA.UpdateDamageSkins(view, 0);
        carB.UpdateDamageSkins(view, 0);
        eSolid* copyA = modelA.solid;
        ASSERT_NE(copyA, panel);
        EXPECT_EQ(copyA->parent, panel);
        EXPECT_EQ(modelB.solid, panel);
        EXPECT_EQ(render::CloneCount(panel), 1u);
        EXPECT_EQ(DamageSkinBindingCount(), 1u) << "the copy deforms with the solid's bindings";
        EXPECT_NEAR(S16(BufferVertex(copyA) + 4) / kPositionScale, 0.1f, 2e-3f);
        EXPECT_EQ(S16(BufferVertex(panel) + 4), 0) << "car B still draws the panel at rest";

        // Car B's dent (changed before A's last frame) lands in its own copy;
        // A's is left alone, and a second dent of A makes no new copy.
        otherRig.Place(2, 2, 2, -0.4f);
        otherRig.mesh.stamp = 15;
        carB.UpdateDamageSkins(view, 0);
        ASSERT_NE(modelB.solid, panel);
        EXPECT_NE(modelB.solid, copyA);
        EXPECT_NEAR(S16(BufferVertex(modelB.solid) + 4) / kPositionScale, -0.1f, 2e-3f);
        EXPECT_NEAR(S16(BufferVertex(copyA) + 4) / kPositionScale, 0.1f, 2e-3f);
        square.mesh.stamp = 30;
        carA.UpdateDamageSkins(view, 0);
        EXPECT_EQ(modelA.solid, copyA);
        EXPECT_EQ(render::CloneCount(panel), 2u);
        EXPECT_EQ(S16(BufferVertex(panel) + 4), 0);
    }
    // The cars' copies go with them; the models are bound to the panel again.
    EXPECT_EQ(render::CloneCount(panel), 0u);
    EXPECT_EQ(modelA.solid, panel);
    EXPECT_EQ(modelB.solid, panel);
    modelA.UnInit();
    modelB.UnInit();
    RenderFrameCounter = 0;
}

// A car drawing the panel in slot 5, dented through its own rig.
struct PanelCar {
    PanelCar() : rig(&square.part) {
        ride.mAttachmentSystem = &rig;
        ride.mChanged = 0;
        model.Init(StringHash("PANEL"));
        info = std::make_unique<CarRenderInfo>(&ride);
        info->SetPartModel(5, 0, &model);
    }
    ~PanelCar() {
        info.reset();
        model.UnInit();
    }
    // Corner C moves to height z at a rig stamp past every frame so far.
    void Dent(float z, int32_t stamp) {
        square.Place(2, 2, 2, z);
        square.mesh.stamp = stamp;
        render::eView view;
        view.id = 1;
        info->UpdateDamageSkins(view, 0);
    }
    SquarePart square;
    OneSlotRig rig;
    RideInfo ride;
    render::eModel model;
    std::unique_ptr<CarRenderInfo> info;
};

// Copies are named by the count of copies alive, so a copy made after one
// went can take a living copy's name; both must keep their dents going.
TEST_F(DamageSkinSolid, CopiesOfOneNameBothKeepDentingAfterABindingPass) {
    const int slot = 5;
    const uint32_t hash = StringHash("PANEL");
    BindDamageSkins(provider, &slot, &hash, 1);
    RenderPlatform::SetOption(25, 2);
    RenderFrameCounter = 20;
    auto a = std::make_unique<PanelCar>();
    PanelCar b, c;
    a->Dent(0.4f, 30);
    b.Dent(0.4f, 30);
    a.reset();
    c.Dent(-0.4f, 30);
    ASSERT_NE(b.model.solid, panel);
    ASSERT_NE(c.model.solid, panel);
    ASSERT_NE(b.model.solid, c.model.solid);
    EXPECT_EQ(b.model.solid->nameHash, c.model.solid->nameHash) << "the situation under test";

    // Another car's changed parts start a binding pass; then both dent on.
    provider.cage = CageOfAttachPart(&square.part);
    BindDamageSkins(provider, &slot, &hash, 1);
    RenderFrameCounter = 40;
    b.Dent(-0.4f, 50);
    c.Dent(0.4f, 50);
    EXPECT_NEAR(S16(BufferVertex(b.model.solid) + 4) / kPositionScale, -0.1f, 2e-3f);
    EXPECT_NEAR(S16(BufferVertex(c.model.solid) + 4) / kPositionScale, 0.1f, 2e-3f);
    EXPECT_EQ(S16(BufferVertex(panel) + 4), 0);
    RenderFrameCounter = 0;
}

} // namespace
