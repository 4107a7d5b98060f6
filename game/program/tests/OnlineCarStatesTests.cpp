#include "game/program/OnlineCarStates.h"

#include "ai/IInput.h"
#include "ai/tests/support/DriveRig.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/carstate/BitStream.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using DriveTest::Rig;

ShadowVehicle HandleOf(IVehicle* car) {
    return ISimable::HandleValue(car->GetSimable()->GetInstanceHandle());
}

IRigidBody* Body(IVehicle* car) {
    return car->GetSimable()->GetRigidBody();
}

class OnlineCarStatesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(rig.Car(), nullptr);
        Sim::Start(); // states are taken only while the simulation runs
        for (int i = 0; i < 30; ++i)
            rig.Frame(); // settled on its wheels
    }
    Rig rig;
    ProgramCarStateWorld world;
    CarStateWorldService::Scoped installed{world};
};

TEST_F(OnlineCarStatesTest, TheWorldAnswersFromTheLiveCarAndForgetsAGoneOne) {
    const ShadowVehicle car = HandleOf(rig.Car());
    EXPECT_TRUE(world.Exists(car));
    EXPECT_FALSE(world.Exists(0));
    EXPECT_FALSE(world.Exists(car + 1000)); // no such simulable
    EXPECT_TRUE(world.IsActive(car));
    EXPECT_EQ(world.PhysicsMode(car), 1);
    world.SetPhysicsMode(car, 2);
    EXPECT_EQ(rig.Car()->GetActivityState(), IVehicle::STATE_HELD);
    world.SetPhysicsMode(car, 1);

    QuantizedCarState s;
    world.Capture(car, s, 3.5f);
    EXPECT_FLOAT_EQ(s.time, 3.5f);
    const Vector3 at = Body(rig.Car())->GetPosition();
    EXPECT_NEAR(s.position.x, at.x, 1e-4f);
    EXPECT_NEAR(s.position.z, at.z, 1e-4f);
    EXPECT_EQ(s.airborne, 0); // standing on its four wheels
    EXPECT_TRUE(world.IsOnGround(at));
    EXPECT_FALSE(world.IsOnGround({5000.0f, 0.0f, 5000.0f})); // off the rig's ground

    // A handle that names nothing changes nothing and captures an empty state.
    world.ApplyToVehicle(s, car + 1000, QuantizedCarState::kOnlineRacer);
    QuantizedCarState empty;
    world.Capture(car + 1000, empty, 1.0f);
    EXPECT_FLOAT_EQ(empty.time, 1.0f);
    EXPECT_FLOAT_EQ(empty.position.z, 0.0f);
}

TEST_F(OnlineCarStatesTest, AStateAppliedMovesTheCarOntoTheRoadAndTakesItsControls) {
    const ShadowVehicle car = HandleOf(rig.Car());
    QuantizedCarState s;
    world.Capture(car, s, 1.0f);
    const float groundY = s.position.y;
    // 20 m further down the straight and 3 m up in the air, as a peer's
    // quantised state may say: placed directly it lands on the road.
    s.position.z += 20.0f;
    s.position.y += 3.0f;
    s.gas = 0.75f;
    world.ApplyDirect(s, car);
    const Vector3 placed = Body(rig.Car())->GetPosition();
    EXPECT_NEAR(placed.z, s.position.z, 0.05f);
    EXPECT_NEAR(placed.y, groundY, 0.3f);

    // Applied as a shadow car's record: its own values, and the controls.
    s.position = placed;
    s.position.z += 5.0f;
    world.ApplyToVehicle(s, car, QuantizedCarState::kShadowCar);
    IVehicle* vehicle = rig.Car();
    IInput* input = nullptr;
    vehicle->QueryInterface(&input);
    ASSERT_NE(input, nullptr);
    EXPECT_FLOAT_EQ(input->GetGas(), 0.75f);
    rig.Frame(); // the placement lands after the next step
    EXPECT_NEAR(Body(rig.Car())->GetPosition().z, s.position.z, 0.5f);
}

// A peer's car, driven by the player, sends its states; the car standing
// beside it here follows them the way a remote racer does.
TEST_F(OnlineCarStatesTest, ACarFollowsTheStatesAnotherCarSends) {
    PVehicle* follower = rig.AddRacer({8.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    ASSERT_NE(follower, nullptr);
    const ShadowVehicle sender = HandleOf(rig.Car());
    const ShadowVehicle receiver = HandleOf(follower);
    ExtrapolatedCar sent(QuantizedCarState::kShadowCar, 0);
    ExtrapolatedCar received(QuantizedCarState::kShadowCar, 0);
    received.Reset(receiver);

    rig.Press(DriveTest::kGas, true);
    float t = 0.0f;
    for (int i = 0; i < 240; ++i) {
        t += Rig::kDt;
        if (i % 4 == 0) { // a state every 1/15 s
            BitStream b;
            sent.WriteState(sender, t);
            sent.WriteLatest(b, QuantizedCarState::kStandardFlags);
            received.ReceiveState(b, QuantizedCarState::kStandardFlags, t);
        }
        received.Update(receiver, Rig::kDt, t);
        rig.Frame();
    }
    const Vector3 lead = Body(rig.Car())->GetPosition();
    const Vector3 follow = Body(follower)->GetPosition();
    ASSERT_GT(lead.z, 20.0f); // the sender drove off
    EXPECT_LT(std::fabs(follow.z - lead.z), 3.0f);
    EXPECT_LT(std::fabs(follow.x - lead.x), 1.0f); // it left its own lane for the sender's
    EXPECT_NEAR(Body(follower)->GetLinearVelocity().z, Body(rig.Car())->GetLinearVelocity().z, 3.0f);
}

} // namespace
