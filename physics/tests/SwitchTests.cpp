// What the specs switch off or change (world, body and ground tests, the
// ground through the world query, immobile bodies), point clouds on the
// ground, and the operations that take a body out and put it back.
#include "physics/tests/support/PhysicsFixture.h"
#include "physics/tests/support/ReportLog.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace PhysicsTest;

BodySpec Cube(const Vector3& position, const Vector3& velocity = Vector3{}) {
    BodySpec spec;
    spec.position = position;
    spec.velocity = velocity;
    spec.half = Vector3{0.5f, 0.5f, 0.5f};
    return spec;
}

class Switches : public ::testing::Test {
protected:
    World world;
};

// A cube dropped from 1 m onto the ground, for 2 s.
TEST_F(Switches, GroundTestsTable) {
    struct Row {
        const char* name;
        Specs specs;
        bool landed;
        int kind; // of the ground contacts' reports
    };
    Specs query;
    query.triangleQuery = 1;
    Specs noWorld;
    noWorld.noWorldCollisions = 1;
    const Row rows[] = {{"corners", Specs{}, true, Sim::Collision::Info::kWorldTriangle},
                        {"query", query, true, Sim::Collision::Info::kWorldObject},
                        {"noworld", noWorld, false, 0}};
    for (const Row& r : rows)
        world.vault.AddSpecs(r.name, r.specs);
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    for (const Row& r : rows) {
        Owner owner(r.name, 2);
        RigidBody* body = LoadBody(owner, Cube(Vector3{0, 1.5f, 0}));
        ReportLog log(owner);
        world.Steps(120);
        for (const Sim::Collision::Info& report : log.reports)
            EXPECT_EQ(report.GetKind(), r.kind) << r.name;
        if (r.landed) {
            EXPECT_FALSE(log.reports.empty()) << r.name;
            EXPECT_NEAR(body->GetPosition().y, 0.5f, 0.05f) << r.name;
            EXPECT_LT(std::fabs(body->GetLinearVelocity().y), 0.5f) << r.name;
        } else {
            EXPECT_LT(body->GetPosition().y, -5.0f) << r.name;
        }
    }
}

// A body from collision geometry: a box that does not test the ground
// (bounds flags world and bodies) and a point cloud 0.2 m below it. The
// cloud's vertices are tested like corners; switched out by its owner key,
// nothing holds the body up.
TEST_F(Switches, PointCloudsTouchTheGroundLikeCorners) {
    using namespace GeometryTest;
    world.vault.AddSpecs("cube", Specs{});
    ASSERT_TRUE(world.vault.Load());
    auto track = MakeTrack();
    CollectionSpec c;
    c.modelKey = 0x7070;
    BoundsSpec root, box, cloud;
    root.childCount = 2;
    root.firstChild = 1;
    box.flags = 0x40 | 0x02 | 0x04;
    box.nameKey = 0x77;
    cloud.flags = 0x10;
    cloud.cloudIndex = 0;
    cloud.nameKey = 0x99;
    c.bounds = {root, box, cloud};
    c.clouds = {
        {{-0.5f, -0.7f, -0.5f, 0}, {0.5f, -0.7f, -0.5f, 0}, {-0.5f, -0.7f, 0.5f, 0}, {0.5f, -0.7f, 0.5f, 0}}};
    PackImage pack(WritePack({c}));
    ASSERT_EQ(pack.Load(), 1);
    {
        Owner owner("cube", 2);
        BodySpec spec = Cube(Vector3{0, 1.5f, 0});
        spec.bounds = CollisionGeometry::Lookup(0x7070);
        RigidBody* body = LoadBody(owner, spec);
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->GetPrimitiveCount(), 1u);
        EXPECT_EQ(body->GetFirstPrimitive()->flags, 0x3u);
        world.Steps(120);
        EXPECT_NEAR(body->GetPosition().y, 0.7f, 0.05f);
        EXPECT_GE(body->GetGroundContactCount(), 3);
        body->EnableCollisionWith(0x99, false);
        body->ResolveForce(Vector3{0, -1, 0}); // wakes it
        world.Steps(60);
        EXPECT_LT(body->GetPosition().y, 0.0f);
    }
    EXPECT_EQ(pack.Unload(), 1);
}

// Body contacts head on at 4 m/s without gravity: a body whose specs leave
// out body tests is passed through; an immobile one does not move; a
// linear-locked one keeps its linear velocity, so the hitter takes all of
// the change.
TEST_F(Switches, BodyContactsTable) {
    Specs free;
    free.gravity = 0.0f;
    Specs noBodies = free;
    noBodies.noBodyCollisions = 1;
    Specs immobile = free;
    immobile.immobile = 1;
    world.vault.AddSpecs("free", free);
    world.vault.AddSpecs("nobodies", noBodies);
    world.vault.AddSpecs("immobile", immobile);
    ASSERT_TRUE(world.vault.Load());
    struct Row {
        const char* target;
        bool lock;
        float hitterAfter, targetAfter;
    };
    const Row rows[] = {
        {"nobodies", false, 4.0f, 0.0f},
        {"immobile", false, 0.0f, 0.0f},
        {"free", false, 2.0f, 2.0f},
        {"free", true, 0.0f, 0.0f}, // the target only turns (here it cannot): the hitter stops
    };
    for (const Row& r : rows) {
        Owner hitter("free", 2), target(r.target, 2);
        RigidBody* a = LoadBody(hitter, Cube(Vector3{-1.1f, 0, 0}, Vector3{4, 0, 0}));
        RigidBody* b = LoadBody(target, Cube(Vector3{0, 0, 0}, Vector3{}));
        if (r.lock) b->SetLinearLocked(true);
        world.Steps(10);
        EXPECT_NEAR(a->GetLinearVelocity().x, r.hitterAfter, 1e-3f) << r.target << r.lock;
        if (r.lock) {
            EXPECT_EQ(b->GetLinearVelocity().x, 0.0f);
        } else {
            EXPECT_NEAR(b->GetLinearVelocity().x, r.targetAfter, 1e-3f) << r.target;
        }
        if (std::string(r.target) == "immobile") {
            EXPECT_EQ(b->GetPosition().x, 0.0f);
        }
    }
}

// Taken out of the pass a body is neither moved nor touched; put back it
// carries on. Damping scales the velocities and accumulators; a reset stops
// the body where it is put and drops its anchor.
TEST_F(Switches, ActiveDampAndReset) {
    Specs free;
    free.gravity = 0.0f;
    world.vault.AddSpecs("free", free);
    ASSERT_TRUE(world.vault.Load());
    Owner a("free", 2), b("free", 2);
    RigidBody* mover = LoadBody(a, Cube(Vector3{-3, 0, 0}, Vector3{6, 0, 0}));
    RigidBody* wall = LoadBody(b, Cube(Vector3{0, 0, 0}, Vector3{}));
    wall->SetActive(false);
    wall->SetActive(false); // no change
    EXPECT_FALSE(wall->IsActive());
    world.Steps(60); // through where the wall stands
    EXPECT_NEAR(mover->GetPosition().x, 3.0f, 1e-3f);
    EXPECT_EQ(wall->GetPosition().x, 0.0f);
    wall->SetActive(true);
    EXPECT_TRUE(wall->IsActive());
    mover->ResetTo(Matrix4Identity(), Vector3{-3, 0, 0});
    mover->SetLinearVelocity(Vector3{6, 0, 0});
    world.Steps(60);
    // This time it pushes the wall along.
    EXPECT_LT(mover->GetPosition().x, wall->GetPosition().x - 0.9f);
    EXPECT_GT(wall->GetPosition().x, 1.0f);

    mover->SetLinearVelocity(Vector3{2, 0, 4});
    mover->SetAngularVelocity(Vector3{0, 1, 0});
    mover->SetForce(Vector3{10, 0, 0});
    mover->Damp(0.25f);
    EXPECT_FLOAT_EQ(mover->GetLinearVelocity().z, 3.0f);
    EXPECT_FLOAT_EQ(mover->GetAngularVelocity().y, 0.75f);
    EXPECT_FLOAT_EQ(mover->GetForce().x, 7.5f);

    mover->SetAnchored(true, 50.0f);
    mover->ResetTo(AxisRotation(Vector3{0, 1, 0}, 0.25f), Vector3{20, 1, 0});
    EXPECT_FALSE(mover->IsAnchored());
    EXPECT_EQ(mover->GetPosition().x, 20.0f);
    EXPECT_EQ(Vector3Length(mover->GetLinearVelocity()), 0.0f);
    EXPECT_EQ(Vector3Length(mover->GetAngularVelocity()), 0.0f);
    EXPECT_EQ(Vector3Length(mover->GetForce()), 0.0f);
    EXPECT_NEAR(mover->GetForwardVector().x, 1.0f, 1e-5f);
    EXPECT_FALSE(mover->IsSleeping());
}

} // namespace
