// Simple bodies: drifting, damping, and the overlap rows.
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace PhysicsTest;

class SimpleBodies : public ::testing::Test {
protected:
    void SetUp() override {
        Specs specs;
        specs.gravity = 0.0f;
        world.vault.AddSpecs("box", specs);
        ASSERT_TRUE(world.vault.Load());
    }
    World world;
};

TEST_F(SimpleBodies, DampingMovingAndIgnoredTorques) {
    Owner a("box", 2);
    SimpleRigidBody* body = LoadSimple(a, Vector3{}, 0.5f, Vector3{10, 0, 0}, 2.0f);
    body->SetAngularVelocity(Vector3{0, 1, 0});
    body->ModifyFlags(0, SimpleRigidBody::kDamped | SimpleRigidBody::kMoves | SimpleRigidBody::kTurns);
    body->ResolveTorque(Vector3{100, 100, 100});
    body->ResolveTorqueAtPoint(Vector3{100, 0, 0}, Vector3{0, 5, 0});
    world.Step();
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 9.9f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity().y, 0.98f);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 9.9f / 60.0f);
    EXPECT_GT(body->GetForwardVector().x, 0.0f); // it turned about y
    // Forces act through the fixed step, only on a moving body.
    body->ResolveForce(Vector3{120, 0, 0});
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 9.9f + 1.0f);
    body->ModifyFlags(SimpleRigidBody::kMoves, 0);
    body->ResolveForce(Vector3{120, 0, 0});
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 10.9f);
}

// Radii count as at least 0.25: bodies 0.4 apart with radii 0.1 overlap, 0.6
// apart they do not. Each sets the other's bit, 128 + its index.
TEST_F(SimpleBodies, OverlapOfSimpleBodies) {
    Owner a("box", 2), b("box", 2), c("box", 2);
    SimpleRigidBody* A = LoadSimple(a, Vector3{0, 0, 0}, 0.1f);
    SimpleRigidBody* B = LoadSimple(b, Vector3{0.4f, 0, 0}, 0.1f);
    SimpleRigidBody* C = LoadSimple(c, Vector3{-0.6f, 0, 0}, 0.1f);
    world.Step();
    EXPECT_TRUE(A->GetOverlapRow()->Test(128 + B->GetIndex()));
    EXPECT_TRUE(B->GetOverlapRow()->Test(128 + A->GetIndex()));
    EXPECT_FALSE(A->GetOverlapRow()->Test(128 + C->GetIndex()));
    EXPECT_FALSE(C->GetOverlapRow()->Any());
    // Moved apart, the rows are empty after the next step.
    B->SetPosition(Vector3{5, 0, 0});
    world.Step();
    for (const SimpleRigidBody* s : {A, B, C})
        EXPECT_FALSE(s->GetOverlapRow()->Any());
}

// Oriented boxes are stretched along their forward axis by their speed: at
// rest they are flat there and overlap only when the flat boxes meet.
TEST_F(SimpleBodies, OrientedBoxesAtRestAreFlat) {
    Owner a("box", 2), b("box", 2), c("box", 2);
    SimpleRigidBody* A = LoadSimple(a, Vector3{0, 0, 0}, 0.2f);
    SimpleRigidBody* beside = LoadSimple(b, Vector3{0.3f, 0, 0}, 0.2f);
    SimpleRigidBody* behind = LoadSimple(c, Vector3{0, 0, -0.3f}, 0.2f);
    for (SimpleRigidBody* s : {A, beside, behind})
        s->ModifyFlags(0, SimpleRigidBody::kOrientedBox);
    world.Step();
    EXPECT_TRUE(A->GetOverlapRow()->Test(128 + beside->GetIndex()));
    EXPECT_FALSE(A->GetOverlapRow()->Test(128 + behind->GetIndex()));
    // Moving, the box behind reaches forward.
    behind->SetLinearVelocity(Vector3{0, 0, 2});
    world.Step();
    EXPECT_TRUE(A->GetOverlapRow()->Test(128 + behind->GetIndex()));
}

// Complex bodies set the bit of their own index, through the distance test
// or a shape test; a body that tests no complex bodies never sets one.
TEST_F(SimpleBodies, OverlapOfComplexBodies) {
    Owner car("box", 1), a("box", 2), b("box", 2), c("box", 2), d("box", 2);
    BodySpec spec;
    spec.half = Vector3{1, 0.5f, 2};
    RigidBody* complex = LoadBody(car, spec);
    SimpleRigidBody* near = LoadSimple(a, Vector3{0, 0, 2.5f}, 0.3f);
    SimpleRigidBody* sphereMiss = LoadSimple(b, Vector3{1.25f, 0, 2.2f}, 0.3f);
    SimpleRigidBody* sphereHit = LoadSimple(c, Vector3{0.5f, 0, 2.2f}, 0.3f);
    SimpleRigidBody* blind = LoadSimple(d, Vector3{0, 0, 0}, 0.3f);
    sphereMiss->ModifyFlags(0, SimpleRigidBody::kSphereAgainstComplex);
    sphereHit->ModifyFlags(0, SimpleRigidBody::kSphereAgainstComplex);
    blind->ModifyFlags(0, SimpleRigidBody::kNoComplexTests);
    world.Step();
    const unsigned bit = complex->GetIndex();
    EXPECT_TRUE(near->GetOverlapRow()->Test(bit));        // within reach, no shape
    EXPECT_FALSE(sphereMiss->GetOverlapRow()->Test(bit)); // within reach, shapes apart
    EXPECT_TRUE(sphereHit->GetOverlapRow()->Test(bit));
    EXPECT_FALSE(blind->GetOverlapRow()->Test(bit));
}

// The mask of a present body by its owner's type and player.
TEST_F(SimpleBodies, PresenceMask) {
    struct Row {
        int ownerType;
        bool present, player;
        uint32_t mask;
    };
    const Row rows[] = {
        {2, false, false, 0u},  {2, true, false, 0x40u},    {3, true, false, 0x50u},
        {2, true, true, 0x44u}, {4, true, false, 0x10048u}, {4, true, true, 0x10044u},
    };
    for (const Row& r : rows) {
        Owner owner("box", r.ownerType);
        owner.player = r.player;
        SimpleRigidBody* body = LoadSimple(owner, Vector3{}, 1.0f);
        if (r.present) body->ModifyFlags(0, SimpleRigidBody::kPresent);
        EXPECT_EQ(body->GetPresenceMask(), r.mask) << r.ownerType << r.player;
    }
}

} // namespace
