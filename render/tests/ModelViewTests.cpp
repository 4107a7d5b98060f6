#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace render {
namespace {

// A solid header with three markers and one light material slot.
struct TestSolid {
    TestSolid(const char* name) {
        solid.nameHash = StringHash(name);
        std::strncpy(solid.name, name, sizeof(solid.name) - 1);
        for (int i = 0; i < 3; ++i) {
            markers[i].nameHash = 100u + uint32_t(i);
            markers[i].matrix[3][0] = float(i);
            solid.boxMin[i] = -1.0f - float(i);
            solid.boxMax[i] = 1.0f + float(i);
        }
        solid.markerTable = markers;
        solid.markerCount = 3;
        solid.referenceMatrix[3][2] = 9.0f;
        lights[0] = 0xAB;
        solid.lightMaterialTable = lights;
        solid.lightMaterialCount = 1;
    }
    eSolid solid{};
    eMarker markers[3]{};
    uint32_t lights[2] = {};
};

std::vector<const eModel*> Models(const eModel* m) {
    std::vector<const eModel*> out;
    for (; m; m = m->next)
        out.push_back(m);
    return out;
}

TEST(Model, ListsFollowBindingAndQueriesReadTheSolid) {
    eModel none;
    EXPECT_EQ(none.Init(0), nullptr);
    EXPECT_EQ(FirstUnboundModel(), nullptr);

    TestSolid body("BODY");
    eModel a, b;
    ASSERT_EQ(a.Init(StringHash("BODY")), &a); // no solid loaded: waits
    EXPECT_EQ(Models(FirstUnboundModel()), (std::vector<const eModel*>{&a}));
    float min[4], max[4];
    EXPECT_EQ(a.GetBoundingBox4(min, max), 0);
    EXPECT_EQ(min[3], 0.0f);
    EXPECT_EQ(a.GetNextMarker(nullptr), nullptr);
    EXPECT_EQ(a.GetName(), nullptr);

    // The same hash and the same (absent) solid again: nothing moves.
    b.Init(StringHash("BODY"));
    a.Init(StringHash("BODY"));
    EXPECT_EQ(Models(FirstUnboundModel()), (std::vector<const eModel*>{&a, &b}));

    a.SetSolid(&body.solid);
    b.SetSolid(&body.solid);
    EXPECT_EQ(FirstUnboundModel(), nullptr);
    EXPECT_EQ(Models(FirstModelOf(&body.solid)), (std::vector<const eModel*>{&a, &b}));
    b.SetSolid(&body.solid);
    EXPECT_EQ(Models(FirstModelOf(&body.solid)), (std::vector<const eModel*>{&a, &b}));

    EXPECT_STREQ(a.GetName(), "BODY");
    EXPECT_EQ(a.GetBoundingBox4(min, max), 1);
    EXPECT_EQ(min[2], -3.0f);
    EXPECT_EQ(max[3], 1.0f);
    EXPECT_EQ(a.GetPivot()[2], 9.0f);
    // Markers: three in turn, then none; a pointer outside the table: none.
    const eMarker* m = a.GetNextMarker(nullptr);
    for (int i = 0; i < 3; ++i, m = a.GetNextMarker(m)) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->nameHash, 100u + uint32_t(i));
    }
    EXPECT_EQ(m, nullptr);
    eMarker stray{};
    EXPECT_EQ(a.GetNextMarker(&stray), nullptr);
    EXPECT_EQ(a.FindMarker(102)->matrix[3][0], 2.0f);
    EXPECT_EQ(a.FindMarker(7), nullptr);
    int material = 0;
    a.SetLightMaterial(0xAB, &material);
    EXPECT_EQ(body.lights[1], uint32_t(reinterpret_cast<uintptr_t>(&material)));
    EXPECT_FALSE(a.HasSpecialFlags());
    body.solid.flags = 0x800;
    EXPECT_TRUE(a.HasSpecialFlags());

    // Unbinding a model to no solid sends it back to waiting.
    BindModel(&a, nullptr);
    EXPECT_EQ(Models(FirstUnboundModel()), (std::vector<const eModel*>{&a}));
    EXPECT_EQ(a.UnInit(), nullptr);
    EXPECT_EQ(b.UnInit(), nullptr);
    EXPECT_EQ(FirstModelOf(&body.solid), nullptr);
    EXPECT_EQ(FirstUnboundModel(), nullptr);

    // A solid without a name hash leaves the model unnamed and on no list,
    // whether it waited or was bound.
    TestSolid unnamed("");
    unnamed.solid.nameHash = 0;
    a.Init(StringHash("BODY"));
    b.Init(StringHash("BODY"));
    b.SetSolid(&body.solid);
    a.SetSolid(&unnamed.solid);
    b.SetSolid(&unnamed.solid);
    EXPECT_EQ(FirstUnboundModel(), nullptr);
    EXPECT_EQ(FirstModelOf(&body.solid), nullptr);
    EXPECT_EQ(FirstModelOf(&unnamed.solid), nullptr);
    EXPECT_EQ(b.solid, nullptr);
    EXPECT_EQ(b.nameHash, 0u);

    // Pooled models go back to the pool unbound.
    eModel* p = NewPooledModel();
    ASSERT_NE(p, nullptr);
    p->Init(StringHash("WHEEL"));
    eReturnModelsToPool(FirstUnboundModel());
    EXPECT_EQ(FirstUnboundModel(), nullptr);

    // A slot cleared and returned by hand is the next one handed out.
    eModel* q = NewPooledModel();
    ASSERT_NE(q, nullptr);
    q->nameHash = 7;
    q->lodState = 2;
    eModel::ClearSlot(q);
    EXPECT_EQ(q->nameHash, 0u);
    EXPECT_EQ(q->solid, nullptr);
    EXPECT_EQ(q->lodState, -1);
    eModel::ReturnToPool(q);
    eModel* again = NewPooledModel();
    EXPECT_EQ(again, q);
    eModel::ReturnToPool(again);
}

// A camera at (0, 0, 0) looking along +z; movers record their deletion.
struct TestCameras final : ViewCameras {
    void EyeAndForward(const void* camera, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = camera ? offset[i] : 0.0f, forward[i] = i == 2 ? 1.0f : 0.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return this; }
    void DeleteMover(CameraMoverNode* mover) override { deleted.push_back(mover); }
    const void* NewViewCamera() override { return nullptr; }
    float offset[3] = {0, 0, 0};
    std::vector<CameraMoverNode*> deleted;
};

TEST(View, TableNamesAndConstruction) {
    EXPECT_STREQ(ViewName(0), "EVIEW_FLAILER");
    EXPECT_STREQ(ViewName(29), "EVIEW_SHADOWPROJ1");
    EXPECT_STREQ(ViewName(46), "EVIEW_ENVMAP0D");
    EXPECT_EQ(ViewName(47), nullptr);
    const eView& v = GetView(41);
    EXPECT_EQ(v.id, 41);
    EXPECT_STREQ(v.name, "EVIEW_ENVMAP0F");
    EXPECT_EQ(v.word28, 1.0f);
    EXPECT_EQ(v.word44, 4u);
    EXPECT_EQ(v.GetCameraMover(), nullptr);
    EXPECT_FALSE(ViewHasCamera(41));
    EXPECT_FALSE(IsViewActive(41));
}

TEST(View, PixelSizesAndDistances) {
    TestCameras cameras;
    ViewCamerasService::Scoped installed(cameras);
    eView v(1, "EVIEW_PLAYER1");
    v.pixelScale = 100.0f;
    int camera = 0;
    v.camera = &camera;
    struct Case {
        float point[3];
        float radius;
        float size;
    };
    const Case cases[] = {
        {{0, 0, 10}, 1.0f, 100.0f / 9.0f}, // radius x scale / (distance - radius)
        {{0, 0, -5}, 1.0f, 0.0f},          // behind by more than the radius
        {{0, 0, -0.5f}, 1.0f, 200.0f},     // |d| - r <= r / 2: twice the scale
        {{0, 0, 1.4f}, 1.0f, 200.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(v.GetPixelSize(c.point, c.radius), c.size) << c.point[2];
    EXPECT_FLOAT_EQ(v.GetPixelSizeFromDistance(2.0f, 10.0f), 20.0f);
    EXPECT_FLOAT_EQ(v.GetPixelSizeFromDistance(2.0f, 1.0f), 200.0f);
    // A segment close by is capped at the scale itself.
    const float a[3] = {-1, 0, 1}, b[3] = {1, 0, 1}, far1[3] = {-1, 0, 11}, far2[3] = {1, 0, 11};
    EXPECT_FLOAT_EQ(v.GetSegmentPixelSize(a, b), 100.0f);
    EXPECT_FLOAT_EQ(v.GetSegmentPixelSize(far1, far2), 100.0f / 10.0f);

    cameras.offset[0] = 1.0f;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    v.ScaleAboutEye(m, 2.0f);
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(m[12], 5.0f); // 1 + (3 - 1) x 2
    EXPECT_EQ(m[15], 1.0f);
    const float p[3] = {4, 4, 0};
    CameraMoverNode mover;
    EXPECT_FLOAT_EQ(ViewDistanceTo(&mover, p), 5.0f);

    // Destroying a view deletes its movers.
    CameraMoverNode first, second;
    {
        eView local(2, "EVIEW_PLAYER2");
        local.AddCameraMover(&first);
        local.AddCameraMover(&second);
        EXPECT_EQ(local.GetCameraMover(), &first);
    }
    EXPECT_EQ(cameras.deleted, (std::vector<CameraMoverNode*>{&first, &second}));
}

} // namespace
} // namespace render
