// The program's install call: the simulation runs the body passes on its
// body task, and the vehicle bodies read data-access items through the
// installed manager.
#include "game/sim/SimSystem.h"
#include "physics/PhysicsServices.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace PhysicsTest;

// A manager shaped like the front end's: a static Get() and a GetInt that
// answers item 3037 only.
struct FakeManager {
    static FakeManager& Get() {
        static FakeManager manager;
        return manager;
    }
    bool GetInt(int32_t item, int* out, int a, int b, int c) {
        if (item != 3037 || a != -1 || b != -1 || c != -1) return false;
        *out = value;
        return true;
    }
    int value = 7;
};

TEST(PhysicsServices, TheInstallCallPutsThePassesOnTheSimulationAndTheDataAccessInPlace) {
    World world;
    Specs specs;
    specs.gravity = 0.0f;
    world.vault.AddSpecs("body", specs);
    ASSERT_TRUE(world.vault.Load());
    EXPECT_EQ(Physics::ReadDataInt(3037), 0); // nothing installed

    static Physics::DataAccessOver<FakeManager> access;
    Physics::InstallRigidBodies(&access);
    EXPECT_EQ(Physics::ReadDataInt(3037), 7);
    EXPECT_EQ(Physics::ReadDataInt(3038), 0); // a failed read

    const uint32_t noServices = 0;
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}, &noServices, 0));
    ASSERT_TRUE(Sim::Start());
    {
        Owner owner("body", 2);
        BodySpec spec;
        spec.position = Vector3{0, 50, 0};
        spec.velocity = Vector3{6, 0, 0};
        RigidBody* body = LoadBody(owner, spec);
        ASSERT_NE(body, nullptr);
        Sim::RunFrame(3, Sim::kStepTime, 3 * Sim::kStepTime);
        EXPECT_NEAR(body->GetPosition().x, 0.3f, 1e-4f);
    }
    Sim::Shutdown();
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, nullptr);
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, nullptr);
    Physics::DataAccessService::Install(nullptr);
    World::CollectGarbage();
}

} // namespace
