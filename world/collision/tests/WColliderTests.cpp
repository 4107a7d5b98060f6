#include "physics/shapes/CollisionShape.h"
#include "world/WorldRecords.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WorldTest;

namespace {

// Ground over the 100 m grid at y 0 with a wall along world x = 60 (z 30..70,
// y 0..4), plus a bare grouped instance of walls only at (20, 0, 20).
PackSpec Scene(uint16_t wallGroup) {
    PackSpec p;
    InstanceSpec ground;
    ground.position = Vector3{50, 0, 50};
    ground.half = Vector3{50, 10, 50};
    ground.radius = 72;
    ground.groupId = wallGroup;
    p.instances.push_back(ground);
    ArticleSpec a;
    a.strips.push_back(FlatQuad(50, 0.0f));
    a.barriers.push_back(Wall(Vector3{10, 0, -20}, Vector3{10, 4, 20}));
    p.articles[0] = a;
    InstanceSpec bare;
    bare.position = Vector3{20, 0, 20};
    bare.half = Vector3{5, 5, 5};
    bare.radius = 8;
    bare.article = 1;
    bare.groupId = wallGroup;
    p.instances.push_back(bare);
    ArticleSpec walls;
    walls.barriers.push_back(Wall(Vector3{-3, 0, 0}, Vector3{3, 3, 0}));
    p.articles[1] = walls;
    return p;
}

struct Recorder : WCollisionMgr::ICollisionHandler {
    std::vector<WCollisionInfo> infos;
    std::vector<bVector3> points;
    bool take = true;
    bool OnWCollide(const WCollisionInfo& info, const bVector3& point, void*) override {
        infos.push_back(info);
        points.push_back(point);
        return take;
    }
};

} // namespace

TEST(WCollider, SharedByKey) {
    WCollider* a = WCollider::Create(42, 1, WCollider::kAllKinds, 0);
    WCollider* b = WCollider::Create(42, 1, WCollider::kAllKinds, 0);
    WCollider* c = WCollider::Create(0, 0, WCollider::kAllKinds, 0x80);
    WCollider* d = WCollider::Create(0, 0, WCollider::kAllKinds, 0x80);
    EXPECT_EQ(a, b);
    EXPECT_NE(c, d);
    EXPECT_EQ(a->GetReferences(), 2);
    WCollider::Release(b);
    EXPECT_EQ(a->GetReferences(), 1);
    // A new holder of the key still finds the same collider.
    EXPECT_EQ(WCollider::Create(42, 1, WCollider::kAllKinds, 0), a);
    WCollider::Release(a);
    WCollider::Release(a);
    WCollider* fresh = WCollider::Create(42, 1, WCollider::kAllKinds, 0);
    EXPECT_EQ(fresh->GetReferences(), 1);
    WCollider::Release(fresh);
    WCollider::Release(c);
    WCollider::Release(d);
}

TEST(WCollider, GathersAndPredicts) {
    uint8_t groups[2] = {1, 1};
    SetSceneryGroupStateTable(groups, 2);
    Track track(GridSpec{}, {Scene(1)});
    ASSERT_TRUE(track.loaded);
    WCollider* c = WCollider::Create(0, 1, WCollider::kAllKinds, 0);

    // Without prediction history: (p, 1.1 r).
    c->Update(Vector3{50, 1, 50}, 3.0f, true);
    ASSERT_TRUE(c->IsValid());
    EXPECT_FLOAT_EQ(c->GetQueryRadius(), 3.3f);
    EXPECT_EQ(c->GetInstances().size(), 1u);
    EXPECT_FALSE(c->GetTriangleGroups().empty());

    // Standing still regathers the objects only: a switched-off group stays
    // in the instance list, a new box appears.
    groups[1] = 0;
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 51;
    m.m[3][2] = 50;
    WCollisionObject* box = WCollisionAssets::Get()->CreateObject(Vector3{1, 1, 1}, m, true, nullptr);
    const WGridCircle circle{51, 0, 50, box->radius};
    WGrid::Get()->GetCellTable()->MoveEntry(nullptr, &circle, 2, box->id);
    c->Update(Vector3{50, 1, 50}, 3.0f, true);
    EXPECT_EQ(c->GetInstances().size(), 1u);
    // Objects are not stamped: one entry per cell that holds the box.
    ASSERT_EQ(c->GetObjects().size(), 4u);
    for (const WCollisionObject* o : c->GetObjects())
        EXPECT_EQ(o, box);
    groups[1] = 1;

    // Moving 4 m predicts three steps ahead: radius 1.1 r + 3 d, centre
    // p + 3 (p - previous).
    c->Update(Vector3{54, 1, 50}, 3.0f, true);
    EXPECT_NEAR(c->GetQueryRadius(), 3.3f + 12.0f, 1e-4f);
    EXPECT_NEAR(c->GetQueryCentre().x, 66.0f, 1e-4f);
    EXPECT_FALSE(c->GetBarriers().empty()); // the wall at x 60 is inside now

    // A jump over 5 m skips the prediction.
    c->Update(Vector3{80, 1, 50}, 3.0f, true);
    EXPECT_FLOAT_EQ(c->GetQueryRadius(), 3.3f);
    EXPECT_FLOAT_EQ(c->GetQueryCentre().x, 80.0f);

    // A predicted radius over 20 becomes r around the predicted centre.
    c->Update(Vector3{80, 1, 84}, 10.0f, true); // jump: plain sphere
    c->Update(Vector3{80, 1, 88}, 10.0f, true);
    EXPECT_FLOAT_EQ(c->GetQueryRadius(), 10.0f);
    EXPECT_NEAR(c->GetQueryCentre().z, 100.0f, 1e-4f);

    WCollider::Release(c);
    SetSceneryGroupStateTable(nullptr, 0);
}

TEST(WCollider, CameraMaskIgnoresGroupedGeometry) {
    uint8_t groups[2] = {1, 1};
    SetSceneryGroupStateTable(groups, 2);
    Track track(GridSpec{}, {Scene(1)});
    WCollider* body = WCollider::Create(7, 1, WCollider::kAllKinds, 0);
    WCollider* camera = WCollider::Create(0, 0, WCollider::kAllKinds, 0x80);
    for (WCollider* c : {body, camera})
        c->Update(Vector3{40, 1, 20}, 25.0f, false);
    EXPECT_EQ(body->GetInstances().size(), 2u);
    EXPECT_EQ(body->GetBarriers().size(), 2u);
    // The camera keeps the ground (it has strips) but none of the barriers
    // and not the bare grouped instance.
    EXPECT_EQ(camera->GetInstances().size(), 1u);
    EXPECT_TRUE(camera->GetBarriers().empty());
    // Barriers are sorted by distance from the query centre.
    EXPECT_LE(body->GetBarriers()[0].distSq, body->GetBarriers()[1].distSq);
    WCollider::Release(body);
    WCollider::Release(camera);
    SetSceneryGroupStateTable(nullptr, 0);
}

TEST(WCollider, PackRemovalAndShutdownLeaveNothingBehind) {
    auto track = std::make_unique<Track>(GridSpec{}, std::vector<PackSpec>{Scene(0)});
    WCollider* c = WCollider::Create(9, 1, WCollider::kAllKinds, 0);
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 50;
    m.m[3][2] = 50;
    WCollisionObject* box = WCollisionAssets::Get()->CreateObject(Vector3{1, 1, 1}, m, true, nullptr);
    const WGridCircle circle{50, 0, 50, 2};
    WGrid::Get()->GetCellTable()->MoveEntry(nullptr, &circle, 2, box->id);
    c->Update(Vector3{50, 1, 50}, 3.0f, true);
    ASSERT_FALSE(c->GetInstances().empty());
    ASSERT_FALSE(c->GetObjects().empty());

    ASSERT_EQ(track->packChunks[0]->Unload(), 1);
    EXPECT_TRUE(c->GetInstances().empty());
    EXPECT_TRUE(c->GetObjects().empty());
    EXPECT_FALSE(c->IsValid());
    ASSERT_EQ(track->packChunks[0]->Load(), 1);
    c->Update(Vector3{50, 1, 50}, 3.0f, true);
    ASSERT_FALSE(c->GetObjects().empty());

    track.reset(); // shutdown frees packs and objects
    EXPECT_TRUE(c->GetObjects().empty());
    EXPECT_TRUE(c->GetInstances().empty());
    c->Update(Vector3{50, 1, 50}, 3.0f, true); // no world: stays empty
    EXPECT_TRUE(c->IsEmpty());
    WCollisionTri tri(0.025f);
    EXPECT_TRUE(tri.FindUnderPointWithCollider(c, Vector3{50, 1, 50}, true));
    EXPECT_FALSE(tri.IsValid());
    WCollider::Release(c);
}

TEST(WCollider, GroundSearchInTheCollider) {
    Track track(GridSpec{}, {Scene(0)});
    WCollider* c = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    c->Update(Vector3{40, 1, 40}, 3.0f, true);
    WCollisionTri tri(0.025f);
    EXPECT_TRUE(tri.FindUnderPointWithCollider(c, Vector3{40, 1, 40}, true));
    ASSERT_TRUE(tri.IsValid());
    EXPECT_NEAR(tri.GetHeightAt(Vector3{40, 1, 40}), 0.0f, 1e-5f);
    // The cached triangle still lies under the point: nothing is searched;
    // without the cache the search runs and still answers false.
    EXPECT_FALSE(tri.FindUnderPointWithCollider(c, Vector3{40.5f, 1, 40}, true));
    EXPECT_FALSE(tri.FindUnderPointWithCollider(c, Vector3{40.5f, 1, 40}, false));
    EXPECT_TRUE(tri.IsValid());
    // Across the quad's diagonal lies the other triangle: a new search.
    EXPECT_TRUE(tri.FindUnderPointWithCollider(c, Vector3{41, 1, 60}, true));
    WCollisionTri fresh(0.025f);
    WCollisionPlane plane{};
    EXPECT_TRUE(fresh.FindGroundPlane(Vector3{40, 1, 40}, plane, false, c, false));
    EXPECT_NEAR(plane.normal.y, 0.9999f, 1e-5f);
    EXPECT_NEAR(plane.d, -0.9999f, 1e-4f);
    WCollider::Release(c);
}

TEST(WCollider, ShapeTestsAgainstTrianglesAndBarriers) {
    Track track(GridSpec{}, {Scene(0)});
    WCollider* c = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    c->Update(Vector3{60, 1, 50}, 3.0f, false);
    ASSERT_FALSE(c->GetBarriers().empty());
    WCollisionMgr mgr(0);

    // A 1 m box sunk 0.25 into the ground: the diagonals cross the plane.
    CollisionShape box(Matrix4Identity(), Vector3{50, 0.25f, 50}, Vector3{0.5f, 0.5f, 0.5f},
                       CollisionShape::kBox, Vector3{0, 0, 0});
    EXPECT_TRUE(mgr.CollideTriangles(box, &c->GetInstances(), nullptr, nullptr));
    Recorder triangles;
    EXPECT_TRUE(mgr.CollideTriangles(box, &c->GetInstances(), &triangles, nullptr));
    ASSERT_FALSE(triangles.points.empty());
    EXPECT_EQ(triangles.infos[0].kind, WCollisionInfo::kTriangle);
    EXPECT_GT(triangles.points[0].w, 0.0f);
    EXPECT_GT(triangles.infos[0].normal.y, 0.9f);
    CollisionShape high(Matrix4Identity(), Vector3{50, 2, 50}, Vector3{0.5f, 0.5f, 0.5f},
                        CollisionShape::kBox, Vector3{0, 0, 0});
    EXPECT_FALSE(mgr.CollideTriangles(high, &c->GetInstances(), nullptr, nullptr));

    // The wall at x 60 faces +x: a box 0.2 m through it from that side is
    // pushed back out.
    CollisionShape wallBox(Matrix4Identity(), Vector3{60.3f, 2, 50}, Vector3{0.5f, 0.5f, 0.5f},
                           CollisionShape::kBox, Vector3{0, 0, 0});
    Recorder walls;
    EXPECT_TRUE(mgr.CollideBarriers(wallBox, c->GetBarriers(), &walls, nullptr, false));
    ASSERT_EQ(walls.infos.size(), 1u);
    EXPECT_EQ(walls.infos[0].kind, WCollisionInfo::kBarrier);
    EXPECT_NEAR(walls.infos[0].normal.x, 1.0f, 1e-4f);
    EXPECT_NEAR(walls.infos[0].normal.w, 0.2f, 1e-3f);
    EXPECT_NEAR(wallBox.centre.x, 60.5f, 1e-3f);

    // From behind, a one-sided wall does not count.
    CollisionShape behind(Matrix4Identity(), Vector3{59.7f, 2, 50}, Vector3{0.5f, 0.5f, 0.5f},
                          CollisionShape::kBox, Vector3{0, 0, 0});
    EXPECT_FALSE(mgr.CollideBarriers(behind, c->GetBarriers(), nullptr, nullptr, false));
    WCollider::Release(c);
}

TEST(WCollider, RaceRestartEmptiesCollidersAndMarksGroupsAgain) {
    uint8_t groups[2] = {1, 1};
    SetSceneryGroupStateTable(groups, 2);
    Track track(GridSpec{}, {Scene(1)});
    WCollider* c = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    c->Update(Vector3{50, 1, 50}, 3.0f, true);
    ASSERT_TRUE(c->IsValid());
    WCollisionInstance* bare = WCollisionAssets::Get()->GetInstance(1);
    bare->flags &= uint16_t(~0xC0);
    WCollisionAssets::Reset();
    EXPECT_FALSE(c->IsValid());
    EXPECT_TRUE(c->IsEmpty());
    EXPECT_EQ(bare->flags & 0xC0, 0xC0);
    WCollider::Release(c);
    SetSceneryGroupStateTable(nullptr, 0);
}
