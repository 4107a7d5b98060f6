// A long seeded run of everything at once: boxes and spheres from 1 mm to
// 2 m, random velocities and forces, simple bodies among them, and now and
// then a non-finite or huge value pushed into a body. It must run clean
// under the sanitizers and leave nothing behind.
#include "core/Random.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;

// The loop has no expectations of its own: the checks are that every body loads, that the steps
// run through, and that no rigid body is left at the end.
TEST(Soak, ThirtySecondsOfRandomBodiesAndHostileValues) {
    World world;
    Specs box;
    box.bodyRestitution = Vector3{0.5f, 0.5f, 0.5f};
    box.triangleRestitution = Vector3{0.3f, 0.3f, 0.3f};
    box.linearDrag = Vector3{0.3f, 0.3f, 0.3f};
    box.angularDrag = Vector3{0.2f, 0.2f, 0.2f};
    world.vault.AddSpecs("box", box);
    Specs ball = box;
    ball.sphere = true;
    ball.triangleFriction = {0.2f};
    world.vault.AddSpecs("ball", ball);
    ASSERT_TRUE(world.vault.Load());
    // Four walls 3 m high close off a 20 m square. Bodies start within 6 m of its middle in x and
    // z, but up to 8 m high, so some start above the walls.
    auto track = MakeTrack(50.0f, 0.0f,
                           {WorldTest::Wall(Vector3{-10, 0, -10}, Vector3{10, 3, -10}, 0, 0x10),
                            WorldTest::Wall(Vector3{10, 0, -10}, Vector3{10, 3, 10}, 0, 0x10),
                            WorldTest::Wall(Vector3{10, 0, 10}, Vector3{-10, 3, 10}, 0, 0x10),
                            WorldTest::Wall(Vector3{-10, 0, 10}, Vector3{-10, 3, -10}, 0, 0x10)});

    // All draws share this state, so adding, removing or reordering one changes every value after
    // it.
    uint32_t seed = 20261217;
    const auto uniform = [&seed](float lo, float hi) { return lo + RandomFloatWithState(hi - lo, seed); };
    const auto vector = [&](float range) {
        return Vector3{uniform(-range, range), uniform(-range, range), uniform(-range, range)};
    };
    const auto scaled = [](Vector3 v, float s) { return Vector3{v.x * s, v.y * s, v.z * s}; };
    // 3e38 is finite but close to the float limit, so doubling it overflows; 1e-40 is subnormal.
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             3e38f,
                             -3e38f,
                             1e-40f};

    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 40; ++i) {
        const bool sphere = (i % 3) == 0;
        owners.push_back(std::make_unique<Owner>(sphere ? "ball" : "box", 1 + i % 3));
        BodySpec spec;
        spec.position = Vector3{uniform(-6, 6), uniform(0.2f, 8), uniform(-6, 6)};
        spec.velocity = vector(15.0f);
        spec.spin = vector(10.0f);
        spec.orientation = AxisRotation(vector(1.0f), uniform(0, 1));
        // The exponent is uniform, so each decade of size is equally likely: -3 gives 0.001 and
        // 0.3 about 2. Mass is drawn the same way but independently, from 0.01 to about 3160, so
        // tiny heavy bodies occur.
        const float size = std::pow(10.0f, uniform(-3.0f, 0.3f));
        spec.half = Vector3{size, size * uniform(0.2f, 2), size * uniform(0.2f, 2)};
        spec.mass = std::pow(10.0f, uniform(-2.0f, 3.5f));
        spec.hasVelocity = (i % 5) != 0;
        RigidBody* body = LoadBody(*owners.back(), spec, i % 7 == 0 ? "RBVehicle" : "RigidBody");
        // Where the vehicle class yields no body for this plain owner, the default class takes its
        // place, so the list still gets 40 entries.
        if (body == nullptr) body = LoadBody(*owners.back(), spec);
        ASSERT_NE(body, nullptr);
        bodies.push_back(body);
    }
    for (int i = 0; i < 20; ++i) {
        owners.push_back(std::make_unique<Owner>("box", 2));
        ASSERT_NE(LoadSimple(*owners.back(), Vector3{uniform(-6, 6), uniform(0.5f, 5), uniform(-6, 6)},
                             std::pow(10.0f, uniform(-3.0f, 0.0f)), vector(20.0f)),
                  nullptr);
    }

    for (int step = 0; step < 30 * 60; ++step) {
        for (int k = 0; k < 4; ++k) {
            // The modulo keeps the index in range even if the draw comes out as the size itself.
            RigidBody* b = bodies[unsigned(uniform(0, float(bodies.size()))) % bodies.size()];
            // Scaling by mass gives light and heavy bodies accelerations of the same range.
            b->ResolveForceAtPoint(scaled(vector(30.0f), b->GetMass()), b->GetPosition());
            b->ResolveTorque(scaled(vector(3.0f), b->GetMass()));
        }
        // This holds 40 times, at steps 7, 52 and so on to 1762, so each body is hit once, in
        // order of creation. Value and operation advance together: step 322 gives 7, hence body 7,
        // infinity and AddVelocity.
        if (step % 45 == 7) {
            RigidBody* b = bodies[unsigned(step / 45) % bodies.size()];
            const float bad = hostile[unsigned(step / 45) % std::size(hostile)];
            switch ((step / 45) % 4) {
            case 0:
                b->ResolveForce(Vector3{bad, 0, bad});
                break;
            case 1:
                b->ResolveTorque(Vector3{0, bad, 0});
                break;
            case 2:
                b->SetLinearVelocity(Vector3{bad, bad, 0});
                break;
            default:
                b->AddVelocity(Vector3{0, 1, 0}, bad);
                break;
            }
        }
        // Resets bodies 0 to 5 at steps 150, 450 and so on to 1650, each after its bad value: body
        // 1 gets that at step 52 and is reset at 450.
        if (step % 300 == 150)
            bodies[unsigned(step / 300) % bodies.size()]->ResetTo(Matrix4Identity(), Vector3{0, 3, 0});
        world.Step();
    }

    // The owners go first, then the garbage pass, and only then are the counts read. The pointers
    // in bodies must not be used from here on.
    owners.clear();
    World::CollectGarbage();
    EXPECT_EQ(RigidBody::GetCount(), 0u);
    EXPECT_EQ(RigidBody::GetFirst(), nullptr);
}

} // namespace
