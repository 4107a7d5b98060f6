// Bodies against the ground: resting, rebounding, sliding and holding on a
// slope, and the rules that decide when a body may sleep.
#include "physics/tests/support/PhysicsFixture.h"

#include "core/Random.h"
#include "game/events/Collision.h"
#include "physics/tests/support/ReportLog.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace PhysicsTest;

constexpr float kStep = 1.0f / 60.0f;

// The 1 m cube of 100 kg.
BodySpec Cube(const Vector3& position, const Matrix4& orientation = Matrix4Identity()) {
    BodySpec spec;
    spec.position = position;
    spec.orientation = orientation;
    spec.mass = 100.0f;
    spec.half = Vector3{0.5f, 0.5f, 0.5f};
    return spec;
}

// The largest angle (degrees) between a body axis and the vertical.
float TiltFromFace(const RigidBody& body) {
    float best = 0.0f;
    const Matrix4& m = body.GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        best = std::fmax(best, std::fabs(m.m[r][1]));
    return std::acos(std::fmin(best, 1.0f)) * 57.29578f;
}

class Ground : public ::testing::Test {
protected:
    World world;
};

// Dropped from 2 m in any orientation the cube comes to rest on a face:
// asleep within 6 s, upright within half a degree, its centre half a metre up.
TEST_F(Ground, TheCubeSettlesOnAFaceInAnyOrientation) {
    world.vault.AddSpecs("cube", Specs{});
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    uint32_t seed = 12345;
    for (int i = 0; i < 8; ++i) {
        const Vector3 axis{RandomFloatWithState(2.0f, seed) - 1.0f, RandomFloatWithState(2.0f, seed) - 1.0f,
                           RandomFloatWithState(2.0f, seed) - 1.0f};
        Owner owner("cube", 2);
        RigidBody* body =
            LoadBody(owner, Cube(Vector3{0, 2, 0}, AxisRotation(axis, RandomFloatWithState(1.0f, seed))));
        int steps = 0;
        while (!body->IsSleeping() && steps < 360) {
            world.Step();
            ++steps;
        }
        EXPECT_TRUE(body->IsSleeping()) << "orientation " << i;
        EXPECT_LT(TiltFromFace(*body), 0.5f) << "orientation " << i;
        EXPECT_NEAR(body->GetPosition().y, 0.5f, 0.005f) << "orientation " << i;
        world.Step();
        EXPECT_EQ(Vector3Length(body->GetLinearVelocity()), 0.0f);
        EXPECT_EQ(Vector3Length(body->GetAngularVelocity()), 0.0f);
    }
}

// The rules pinned here, not textbook ones: the solver's reduced mass is the
// plain mass, so a cube left at triangle inertia scale 1 rocks on its corners
// and never sleeps; a kinematic body never sleeps; a body on fewer than three
// ground contacts never sleeps.
TEST_F(Ground, SleepNeedsInertiaScaleThreeContactsAndADynamicBody) {
    Specs rocking;
    rocking.triangleInertiaScale = Vector3{1, 1, 1};
    world.vault.AddSpecs("rocking", rocking);
    world.vault.AddSpecs("cube", Specs{});
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();

    Owner a("rocking", 2), b("cube", 2), c("cube", 2);
    RigidBody* rocker = LoadBody(a, Cube(Vector3{-20, 2, 0}, AxisRotation(Vector3{1, 2, 3}, 0.1f)));
    RigidBody* kinematic = LoadBody(b, Cube(Vector3{0, 0.5f, 0}));
    kinematic->SetKinematic();
    // On an edge, with no moments of inertia so it cannot tip over.
    BodySpec edge = Cube(Vector3{20, 0.7071f, 0}, AxisRotation(Vector3{0, 0, 1}, 0.125f));
    edge.inertia = Vector3{1e-9f, 1e-9f, 1e-9f};
    RigidBody* onEdge = LoadBody(c, edge);
    for (int i = 0; i < 20 * 60; ++i) {
        world.Step();
        ASSERT_FALSE(rocker->IsSleeping()) << i;
        ASSERT_FALSE(kinematic->IsSleeping()) << i;
        ASSERT_FALSE(onEdge->IsSleeping()) << i;
    }
    EXPECT_EQ(onEdge->GetGroundContactCount(), 2);
    EXPECT_NEAR(onEdge->GetPosition().y, 0.7071f, 0.005f);
    EXPECT_EQ(kinematic->GetPosition().y, 0.5f);
}

// The same seeded scene run twice ends in the same bits.
TEST_F(Ground, OneSeededSceneRunsTheSameTwice) {
    world.vault.AddSpecs("cube", Specs{});
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    const auto run = [&] {
        std::vector<std::unique_ptr<Owner>> owners;
        uint32_t seed = 99;
        for (int i = 0; i < 12; ++i) {
            owners.push_back(std::make_unique<Owner>("cube", 2));
            const Vector3 at{RandomFloatWithState(6.0f, seed) - 3.0f, 1.0f + RandomFloatWithState(4.0f, seed),
                             RandomFloatWithState(6.0f, seed) - 3.0f};
            BodySpec spec = Cube(at, AxisRotation(Vector3{1, 1, 0}, RandomFloatWithState(1.0f, seed)));
            spec.velocity = Vector3{RandomFloatWithState(4.0f, seed) - 2.0f, 0, 0};
            LoadBody(*owners.back(), spec);
        }
        world.Steps(240);
        std::vector<uint8_t> bits;
        for (const auto& o : owners) {
            const RigidBody* body = o->Body();
            const auto* p = reinterpret_cast<const uint8_t*>(&body->GetPosition());
            bits.insert(bits.end(), p, p + sizeof(Vector3));
            const auto* q = reinterpret_cast<const uint8_t*>(&body->GetOrientation());
            bits.insert(bits.end(), q, q + sizeof(Quaternion));
        }
        owners.clear();
        World::CollectGarbage();
        return bits;
    };
    const std::vector<uint8_t> first = run();
    EXPECT_EQ(run(), first);
}

// At inertia scale 10^6 the cube does not turn in contacts: dropped 1 m it
// rebounds to 0.85..1 e^2 m, and not at all for e = 0.
TEST_F(Ground, ReboundTable) {
    const float restitutions[] = {0.0f, 0.3f, 0.5f, 0.8f};
    for (float e : restitutions) {
        Specs specs;
        specs.triangleInertiaScale = Vector3{1e6f, 1e6f, 1e6f};
        specs.triangleRestitution = Vector3{e, e, e};
        const std::string name = "e" + std::to_string(int(e * 10));
        world.vault.AddSpecs(name.c_str(), specs);
    }
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    for (float e : restitutions) {
        const std::string name = "e" + std::to_string(int(e * 10));
        Owner owner(name.c_str(), 2);
        RigidBody* body = LoadBody(owner, Cube(Vector3{0, 1.5f, 0}));
        bool bounced = false;
        float top = 0.0f;
        for (int i = 0; i < 150; ++i) {
            world.Step();
            bounced = bounced || body->GetLinearVelocity().y > 0.0f;
            if (bounced) top = std::fmax(top, body->GetPosition().y - 0.5f);
        }
        if (e == 0.0f) {
            EXPECT_FALSE(bounced);
        } else {
            EXPECT_GE(top, 0.85f * e * e) << e;
            EXPECT_LE(top, e * e) << e;
        }
    }
}

// Sliding at 10 m/s with kinetic friction 0.5 the cube stops after
// 10 / (0.5 g) = 2.04 s and 10.2 m; without friction it keeps its speed.
TEST_F(Ground, SlidingStopsByKineticFriction) {
    Specs rough, smooth;
    rough.triangleInertiaScale = smooth.triangleInertiaScale = Vector3{1e6f, 1e6f, 1e6f};
    rough.triangleFriction = {0.5f, 0.5f};
    smooth.triangleFriction = {};
    world.vault.AddSpecs("rough", rough);
    world.vault.AddSpecs("smooth", smooth);
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    Owner a("rough", 2), b("smooth", 2);
    BodySpec spec = Cube(Vector3{-50, 0.5f, -10});
    spec.velocity = Vector3{10, 0, 0};
    RigidBody* slider = LoadBody(a, spec);
    spec.position.z = 10;
    RigidBody* glider = LoadBody(b, spec);
    int steps = 0;
    while (slider->GetLinearVelocity().x > 1e-3f && steps < 600) {
        world.Step();
        ++steps;
    }
    EXPECT_NEAR(steps, 2.04f * 60.0f, 2.0f);
    EXPECT_NEAR(slider->GetPosition().x + 50.0f, 10.2f, 0.51f);
    EXPECT_FLOAT_EQ(glider->GetLinearVelocity().x, 10.0f);
}

// On a 30 degree slope static friction 0.7 holds the cube asleep; with sleep
// speed 0, static 0.5 and kinetic 0.4 it slides down at g (sin 30 - 0.4 cos
// 30) = 1.51 m/s^2.
TEST_F(Ground, OnASlope) {
    Specs holding, sliding;
    holding.triangleInertiaScale = sliding.triangleInertiaScale = Vector3{1e6f, 1e6f, 1e6f};
    holding.triangleFriction = {0.7f, 0.6f};
    sliding.triangleFriction = {0.5f, 0.4f};
    sliding.sleepSpeed = 0.0f;
    world.vault.AddSpecs("holding", holding);
    world.vault.AddSpecs("sliding", sliding);
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack(100.0f, 30.0f);
    const Matrix4 tilt = AxisRotation(Vector3{0, 0, 1}, 30.0f / 360.0f);
    Owner a("holding", 2), b("sliding", 2);
    RigidBody* held = LoadBody(a, Cube(Vector3{-0.25f, 0.434f, -10}, tilt));
    RigidBody* slid = LoadBody(b, Cube(Vector3{-0.25f, 0.434f, 10}, tilt));
    world.Steps(60);
    const float v1 = Vector3Length(slid->GetLinearVelocity());
    world.Steps(180);
    const float v4 = Vector3Length(slid->GetLinearVelocity());
    EXPECT_TRUE(held->IsSleeping());
    EXPECT_NEAR(held->GetPosition().x, -0.25f, 0.01f);
    EXPECT_NEAR((v4 - v1) / 3.0f, 9.81f * (0.5f - 0.4f * 0.8660254f), 0.03f * 1.51f);
    EXPECT_LT(slid->GetPosition().x, -5.0f);
}

// The deepest corner below the ground is pushed out along its own ground
// normal in the same step, by exactly its depth.
TEST_F(Ground, TheDeepestCornerIsPushedAlongItsNormal) {
    Specs specs;
    specs.gravity = 0.0f;
    world.vault.AddSpecs("cube", specs);
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack(100.0f, 30.0f);
    const Vector3 normal{-0.5f, 0.8660254f, 0.0f};
    const Matrix4 tilt = AxisRotation(Vector3{0, 0, 1}, 40.0f / 360.0f);
    // Place the cube so that its deepest corner lies 0.3 below the plane
    // through the origin.
    float deepest = -1e9f;
    for (int i = 0; i < 8; ++i) {
        Vector3 c{(i & 1) != 0 ? 0.5f : -0.5f, (i & 2) != 0 ? 0.5f : -0.5f, (i & 4) != 0 ? 0.5f : -0.5f};
        Vector3Rotate(c, tilt, c);
        deepest = std::fmax(deepest, -Vector3Dot(c, normal));
    }
    Vector3 start;
    Vector3Scale(start, normal, deepest - 0.3f);
    Owner owner("cube", 2);
    RigidBody* body = LoadBody(owner, Cube(start, tilt));
    world.Step();
    EXPECT_NEAR(body->GetPosition().x - start.x, 0.3f * normal.x, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y - start.y, 0.3f * normal.y, 1e-5f);
    EXPECT_NEAR(body->GetPosition().z, 0.0f, 1e-6f);
    EXPECT_TRUE(body->HasTriangleTest());
}

// Each kind of world contact reaches the body's listeners: the ground
// (kind 3, no shapes), a barrier (kind 2 with both shapes, the wall's id 0)
// and a world object (kind 2 without shapes). A prop that was never woken is
// not tested against barriers or world objects.
TEST_F(Ground, WorldContactsAreReported) {
    world.vault.AddSpecs("cube", Specs{});
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack(100.0f, 0.0f, {WorldTest::Wall(Vector3{10, 0, 20}, Vector3{10, 4, -20})});
    Matrix4 at = Matrix4Identity();
    at.m[3][0] = 10.0f;
    at.m[3][1] = 1.0f;
    at.m[3][2] = 40.0f;
    const WCollisionObject* box = WCollisionAssets::Get()->CreateObject(Vector3{1, 1, 1}, at, true, nullptr);
    const WGridCircle circle{10, 0, 40, 2};
    WGrid::Get()->GetCellTable()->MoveEntry(nullptr, &circle, 2, box->id);

    Owner toWall("cube", 1), toBox("cube", 1), sleeper("cube", 2);
    BodySpec spec = Cube(Vector3{7, 0.5f, 0});
    spec.velocity = Vector3{6, 0, 0};
    RigidBody* a = LoadBody(toWall, spec);
    spec.position.z = 40;
    RigidBody* b = LoadBody(toBox, spec);
    spec.position = Vector3{8.5f, 0.5f, -10};
    RigidBody* c = LoadBody(sleeper, spec);
    ReportLog wallLog(toWall), boxLog(toBox);
    world.Steps(60);

    const auto ground = wallLog.OfKind(Sim::Collision::Info::kWorldTriangle);
    ASSERT_FALSE(ground.empty());
    EXPECT_EQ(ground[0].firstOwner, Handle(toWall));
    EXPECT_EQ(ground[0].firstShapeType, 0u);
    EXPECT_EQ(std::fabs(ground[0].firstLocalPoint[1]), 0.5f);

    const auto wall = wallLog.OfKind(Sim::Collision::Info::kWorldObject);
    ASSERT_FALSE(wall.empty());
    EXPECT_EQ(wall[0].firstShapeType, 1u);
    EXPECT_EQ(wall[0].firstPrimitiveId, a->GetFirstPrimitive()->id);
    EXPECT_EQ(wall[0].secondShapeType, 1u);
    EXPECT_EQ(wall[0].secondPrimitiveId, 0u);
    EXPECT_LT(a->GetPosition().x, 9.6f);

    const auto object = boxLog.OfKind(Sim::Collision::Info::kWorldObject);
    ASSERT_FALSE(object.empty());
    EXPECT_EQ(object[0].firstShapeType, 0u);
    EXPECT_EQ(object[0].secondShapeType, 0u);
    EXPECT_NEAR(object[0].normal[0], -1.0f, 1e-4f);
    EXPECT_LT(b->GetPosition().x, 8.6f);

    // The prop never woke: it runs through the wall.
    EXPECT_GT(c->GetPosition().x, 11.0f);
}

} // namespace
