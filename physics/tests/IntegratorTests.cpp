// The step of a free body: integration, gravity, velocity limits, drag,
// turning about the centre of mass, and sleeping.
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace PhysicsTest;

class Integrator : public ::testing::Test {
protected:
    void Load(Specs specs = {}) {
        world.vault.AddSpecs("body", specs);
        ASSERT_TRUE(world.vault.Load());
    }
    World world;
};

// From rest in the air with velocities given: the first pass only enters
// gravity, then the body falls by the semi-implicit rule. Without velocities
// the body starts asleep and stays where it is.
TEST_F(Integrator, FallFromRestTable) {
    Load();
    struct Row {
        bool hasVelocity;
        int passes;
        float drop;
        float speed;
    };
    const Row rows[] = {
        {true, 1, 0.0f, 0.0f},
        {true, 2, 9.81f / 3600.0f, -9.81f / 60.0f},
        {true, 61, 4.98675f, -9.81f},
        {false, 61, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        Owner owner("body", 2);
        BodySpec spec;
        spec.position = Vector3{0, 100, 0};
        spec.hasVelocity = r.hasVelocity;
        RigidBody* body = LoadBody(owner, spec);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->IsSleeping(), !r.hasVelocity);
        world.Steps(r.passes);
        EXPECT_NEAR(100.0f - body->GetPosition().y, r.drop, 2e-4f) << r.passes;
        EXPECT_NEAR(body->GetLinearVelocity().y, r.speed, 1e-4f) << r.passes;
        EXPECT_EQ(body->IsSleeping(), !r.hasVelocity);
    }
}

TEST_F(Integrator, VelocityComponentsAreClampedSeparately) {
    Specs specs;
    specs.gravity = 0.0f;
    Load(specs);
    Owner owner("body", 2);
    BodySpec spec;
    spec.velocity = Vector3{400, -500, 10};
    spec.spin = Vector3{0, 50, -1};
    RigidBody* body = LoadBody(owner, spec);
    world.Step();
    EXPECT_EQ(body->GetLinearVelocity().x, 300.0f);
    EXPECT_EQ(body->GetLinearVelocity().y, -300.0f);
    EXPECT_EQ(body->GetLinearVelocity().z, 10.0f);
    EXPECT_EQ(body->GetAngularVelocity().y, 30.0f);
    EXPECT_EQ(body->GetAngularVelocity().z, -1.0f);
}

// A body spinning about y with its centre of mass 1 m ahead of its origin:
// the centre stays put while the origin circles around it.
TEST_F(Integrator, TurnsAboutItsCentreOfMass) {
    Specs specs;
    specs.gravity = 0.0f;
    specs.centerOfMass = Vector3{0, 0, 1};
    Load(specs);
    Owner owner("body", 2);
    BodySpec spec;
    spec.position = Vector3{5, 0, 5};
    spec.spin = Vector3{0, 1, 0};
    RigidBody* body = LoadBody(owner, spec);
    const auto centre = [&] {
        Vector3 c = body->GetCenterOfMass();
        body->ConvertLocalToWorld(c, true);
        return c;
    };
    const Vector3 before = centre();
    world.Steps(90); // a quarter turn and a bit
    const Vector3 after = centre();
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    EXPECT_GT(std::fabs(body->GetPosition().x - 5.0f), 0.9f);
}

// A moment of inertia of 0 on an axis gives no turning about it; torque about
// the other axes turns the body as its inverse inertia says.
TEST_F(Integrator, ZeroMomentGivesNoTurning) {
    Specs specs;
    specs.gravity = 0.0f;
    Load(specs);
    Owner owner("body", 2);
    BodySpec spec;
    spec.inertia = Vector3{0, 2, 4};
    RigidBody* body = LoadBody(owner, spec);
    body->ResolveTorque(Vector3{60, 60, 60});
    world.Step();
    EXPECT_EQ(body->GetAngularVelocity().x, 0.0f);
    EXPECT_NEAR(body->GetAngularVelocity().y, 0.5f, 1e-5f);
    EXPECT_NEAR(body->GetAngularVelocity().z, 0.25f, 1e-5f);
}

// Drag is computed from the body's half extents in body axes and acts in the
// next pass: -0.5 rho |v| c A v per axis.
TEST_F(Integrator, DragFromTheHalfExtents) {
    Specs specs;
    specs.gravity = 0.0f;
    specs.linearDrag = Vector3{1, 0, 0.5f};
    specs.angularDrag = Vector3{0, 2, 0};
    Load(specs);
    Owner mover("body", 2), spinner("body", 2);
    BodySpec spec;
    spec.half = Vector3{1, 2, 1};
    spec.orientation = AxisRotation(Vector3{0, 1, 0}, 0.25f); // body x along world -z
    spec.velocity = Vector3{10, 0, 0};
    RigidBody* moving = LoadBody(mover, spec);
    spec.velocity = Vector3{};
    spec.position = Vector3{0, 0, 50};
    spec.spin = Vector3{0, 3, 0};
    RigidBody* spinning = LoadBody(spinner, spec);
    world.Step();
    // v in body axes is (0, 0, 10): force' z = -0.5 * 1.225 * 10 * 0.5 * 4 * 10,
    // which is world x.
    const Vector3 f = moving->GetForce();
    EXPECT_NEAR(f.x, -122.5f, 1e-3f);
    EXPECT_NEAR(f.y, 0.0f, 1e-4f);
    EXPECT_NEAR(f.z, 0.0f, 1e-3f);
    // Area about y: 4 * 2 * sqrt(1 + 1); torque = -0.5 * 1.225 * 3 * 2 * area * 3.
    EXPECT_NEAR(spinning->GetTorque().y, -0.5f * 1.225f * 3.0f * 2.0f * 8.0f * std::sqrt(2.0f) * 3.0f, 1e-2f);
    EXPECT_EQ(spinning->GetForce().x, 0.0f);
}

TEST_F(Integrator, MassPresenceAndModes) {
    Specs specs;
    specs.gravity = 0.0f;
    Load(specs);
    Owner owner("body", 2);
    BodySpec spec;
    RigidBody* body = LoadBody(owner, spec);
    const Vector3 inertia = body->GetInertia();
    for (float m : {100.0f, 0.0f, -5.0f}) {
        body->SetMass(m);
        EXPECT_EQ(body->GetMass(), 100.0f);
        EXPECT_EQ(body->GetInertia().x, inertia.x);
    }
    body->SetMass(200.0f);
    EXPECT_EQ(body->GetInverseMass(), 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(body->GetInertia().y, 2.0f * inertia.y);

    EXPECT_EQ(body->GetPresenceMask(), 0x40u);
    body->Hide();
    EXPECT_EQ(body->GetPresenceMask(), 0u);
    body->Show();
    // Modelling off: forces are ignored and nothing moves.
    body->DisableModeling();
    body->ResolveForce(Vector3{1000, 0, 0});
    world.Step();
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
    body->EnableModeling();
    body->ResolveForce(Vector3{1000, 0, 0});
    world.Step();
    EXPECT_NEAR(body->GetLinearVelocity().x, 1000.0f / 200.0f / 60.0f, 1e-6f);
}

} // namespace
