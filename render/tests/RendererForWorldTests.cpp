// The renderer as the world's scenery walk sees it: views known by their
// camera, models bound to solids by name (also when the solid comes later),
// their bounds, and submissions whose matrix outlives the caller's copy.
#include "render/handoff/RendererStart.h"

#include "core/Hash.h"
#include "render/device/RenderServices.h"
#include "render/resources/Solids.h"
#include "render/tests/LoadedBundle.h"
#include "render/tests/RecordFixture.h"
#include "render/writers/SolidPackWriter.h"
#include "world/WorldServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace render {
namespace {

struct Camera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        const float e[3] = {10, 20, 2}, f[3] = {0, 1, 0};
        for (int i = 0; i < 3; ++i)
            eye[i] = e[i], forward[i] = f[i];
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

TEST(RendererForWorld, AViewIsKnownFromItsCamerasEye) {
    WorldRenderServices& renderer = ServicesForWorld();
    eView view{1, "EVIEW_PLAYER1"};
    view.pixelScale = 320.0f;
    WorldViewInfo info;
    EXPECT_FALSE(renderer.GetViewInfo(view, info)) << "no camera: the scenery is not walked";
    Camera camera;
    ViewCamerasService::Scoped installed(camera);
    static const int kCamera = 0;
    view.camera = &kCamera;
    ASSERT_TRUE(renderer.GetViewInfo(view, info));
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(info.position[1], 20.0f);
    EXPECT_EQ(info.point[0], 10.0f); // the walk starts from the eye
    EXPECT_EQ(info.direction[1], 1.0f);
    EXPECT_EQ(info.pixelScale, 320.0f);
    EXPECT_TRUE(info.cameraActive);
}

TEST(RendererForWorld, ModelsBindByNameAlsoWhenTheirSolidLoadsLater) {
    WorldRenderServices& renderer = ServicesForWorld();
    ::eModel* early = renderer.CreateWorldModel(StringHash("ROAD"));
    ASSERT_NE(early, nullptr);
    WorldModelInfo info;
    EXPECT_FALSE(renderer.GetModelInfo(early, info)) << "no solid yet";
    EXPECT_EQ(renderer.CreateWorldModel(0), nullptr);

    SolidPackWriter pack("L");
    SolidSpec road{"ROAD", {}, {}, {}};
    road.boxMin[0] = -2, road.boxMin[1] = -3, road.boxMin[2] = 0;
    road.boxMax[0] = 2, road.boxMax[1] = 3, road.boxMax[2] = 0;
    pack.Add(road);
    FileWriters::BundleWriter w;
    pack.WritePack(w);
    {
        LoadedBundle bundle(w.Finish());
        ASSERT_EQ(bundle.Load(), std::vector<int>{1});
        ::eModel* late = renderer.CreateWorldModel(StringHash("ROAD"));
        for (::eModel* model : {early, late}) {
            ASSERT_TRUE(renderer.GetModelInfo(model, info));
            EXPECT_FLOAT_EQ(info.radius, 0.5f * std::sqrt(16.0f + 36.0f)); // half the box's diagonal
            EXPECT_FALSE(info.wantsDynamicLights);
        }
        renderer.ReleaseWorldModel(late);
        renderer.ReleaseWorldModel(early);
    }
    ShutdownSolids();
}

class RendererForWorldRecords : public testing::RecordFixture {};

// The scenery hands its per-instance matrix over in a local of its own; the
// record is drawn on the render thread after the frame is built.
TEST_F(RendererForWorldRecords, ASubmittedModelKeepsItsMatrixInTheFramesMemory) {
    eView view{1, "EVIEW_PLAYER1"};
    auto* model = reinterpret_cast<::eModel*>(&solid.model);
    const float* kept = nullptr;
    {
        Matrix4 local = Matrix4Identity();
        local.m[3][0] = 7.0f, local.m[3][1] = 8.0f, local.m[3][2] = 9.0f;
        ServicesForWorld().RenderModel(view, model, &local, nullptr, 0, nullptr);
        ASSERT_GE(RenderRecordCount(), 1);
        kept = GetRenderRecord(0).worldMatrix;
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept, &local.m[0][0]);
        local.m[3][0] = -1.0f; // the caller reuses its local
    }
    EXPECT_EQ(kept[12], 7.0f);
    EXPECT_EQ(kept[13], 8.0f);
    EXPECT_EQ(kept[14], 9.0f);
    // Without a matrix the model stands as it is (its vertices in the world).
    ResetRenderRecords();
    ServicesForWorld().RenderModel(view, model, nullptr, nullptr, 0, nullptr);
    ASSERT_GE(RenderRecordCount(), 1);
    const float* identity = GetRenderRecord(0).worldMatrix;
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity[0], 1.0f);
    EXPECT_EQ(identity[12], 0.0f);
}

} // namespace
} // namespace render
