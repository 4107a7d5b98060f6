/*
 * Checks how a recorded car state is put onto a car through the CarBody interface. Record makes a
 * state a chosen distance along z from a body at the origin, ApplyToVehicle applies it, and the
 * tests read the outcome from the fake body's fields. They cover the choice between placing,
 * blending and leaving the body, the rule for taking over the gear, and the controls passed to a
 * ghost driver.
 */
#include "gameplay/CarStateApply.h"

#include "ai/IVehicleCompanions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A car body that stores what it is given. It starts at the origin, at rest, with a spin of 1 on
// each axis, so a spin component that was left alone still reads 1 and one taken from the record
// reads 2.
class Body final : public CarBody {
public:
    Vector3 Position() override { return p; }
    Quaternion Orientation() override { return q; }
    Vector3 Velocity() override { return v; }
    Vector3 AngularVelocity() override { return w; }
    void SetPosition(const Vector3& x) override { p = x, ++sets; }
    void SetOrientation(const Quaternion& x) override { q = x, ++sets; }
    void SetVelocity(const Vector3& x) override { v = x; }
    void SetAngularVelocity(const Vector3& x) override { w = x; }
    bool HeldToGround() override { return held; }
    // Changes the height alone, so a y of 0.5 in a result shows that the body was fitted to the
    // ground.
    void GroundFit(const QuantizedCarState&, Vector3& x) override { x.y = 0.5f; }
    void SetControls(float s, float g, float, float, bool n) override { steering = s, gas = g, nitrous = n; }
    int Gear() override { return gear; }
    void SetGear(int x) override { gear = x, ++gearSets; }
    IAIVehicleGhost* GhostDriver() override { return ghost; }

    Vector3 p{0.0f, 0.0f, 0.0f}, v{0.0f, 0.0f, 0.0f}, w{1.0f, 1.0f, 1.0f};
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    bool held = true;
    int sets = 0, gear = 3, gearSets = 0;
    float steering = 0.0f, gas = 0.0f;
    bool nitrous = false;
    IAIVehicleGhost* ghost = nullptr;
};

// A ghost driver that notes what it is handed, in order.
class Ghost final : public IAIVehicleGhost {
public:
    explicit Ghost(UCOM::Object* owner) : IAIVehicleGhost(owner) {}
    void SetRecordedSteer(float x) override { calls += "steer " + std::to_string(x) + ";"; }
    void SetRecordedGas(float x) override { calls += "gas " + std::to_string(x) + ";"; }
    void SetRecordedBrake(float x) override { calls += "brake " + std::to_string(x) + ";"; }
    void SetRecordedHandbrake(float x) override { calls += "handbrake " + std::to_string(x) + ";"; }

    std::string calls;
};

QuantizedCarState Record(float z) {
    QuantizedCarState s;
    s.position = {0.0f, 0.0f, z};
    s.velocity = {0.0f, 0.0f, 8.0f};
    s.angularVelocity = {2.0f, 2.0f, 2.0f, 0.0f};
    s.steering = 0.25f;
    s.gas = 1.0f;
    s.nitrous = 1;
    s.gear = 4;
    return s;
}

TEST(ApplyToVehicle, PlacesMovesOrKeepsTheBody) {
    struct Case {
        const char* name;
        float z;
        bool airborne, held;
        int kind;
        Vector3 position, velocity, angular;
    };
    // The online case blends a quarter of the way from the body's values to the record's: position
    // 0 to 4 gives 1, velocity 0 to 8 gives 2, and yaw rate 1 to 2 gives 1.25. The ghost cases
    // take the record's z and yaw rate in full, with the height from the ground fit.
    const Case cases[] = {
        // Flying and free: everything taken as it stands.
        {"airborne", 4.0f, true, false, 8, {0, 0, 4}, {0, 0, 8}, {2, 2, 2}},
        // Within half a step: only the velocities.
        {"close", 0.005f, false, true, 8, {0, 0, 0}, {0, 0, 8}, {2, 2, 2}},
        // A ghost is put on the road at its record; only the yaw rate is taken.
        {"ghost far", 4.0f, false, true, 8, {0, 0.5f, 4}, {0, 0, 8}, {1, 2, 1}},
        {"airborne held", 4.0f, true, true, 8, {0, 0.5f, 4}, {0, 0, 8}, {1, 2, 1}},
        // An online racer first moves a quarter of the way.
        {"online far", 4.0f, false, true, 6, {0, 0.5f, 1}, {0, 0, 2}, {1, 1.25f, 1}},
    };
    for (const Case& c : cases) {
        Body body;
        body.held = c.held;
        QuantizedCarState s = Record(c.z);
        s.airborne = c.airborne;
        ApplyToVehicle(s, body, c.kind);
        EXPECT_NEAR(body.p.y, c.position.y, 1e-5f) << c.name;
        EXPECT_NEAR(body.p.z, c.position.z, 1e-5f) << c.name;
        EXPECT_NEAR(body.v.z, c.velocity.z, 1e-5f) << c.name;
        EXPECT_NEAR(body.w.x, c.angular.x, 1e-5f) << c.name;
        EXPECT_NEAR(body.w.y, c.angular.y, 1e-5f) << c.name;
        EXPECT_NEAR(body.w.z, c.angular.z, 1e-5f) << c.name;
        // The controls are applied in each case, even where the body is not moved.
        EXPECT_EQ(body.steering, 0.25f);
        EXPECT_TRUE(body.nitrous);
    }
}

// The recorded gear is taken when either side is in gear 0 or 1. If both are in higher gears, as
// with record 4 and car 3, the car keeps its own.
TEST(ApplyToVehicle, GearOnlyAroundReverseAndNeutral) {
    const int cases[][3] = {
        // record gear, car gear, expected car gear
        {4, 3, 3}, {0, 3, 0}, {1, 5, 1}, {4, 1, 4}, {3, 0, 3},
    };
    for (const auto& c : cases) {
        Body body;
        body.gear = c[1];
        // At distance zero the body needs no moving, which leaves the gear as the point of the
        // test.
        QuantizedCarState s = Record(0.0f);
        s.gear = uint8_t(c[0]);
        ApplyToVehicle(s, body, QuantizedCarState::kShadowCar);
        EXPECT_EQ(body.gear, c[2]) << c[0] << " " << c[1];
    }
}

TEST(ApplyToVehicle, AGhostDriverIsHandedTheRecordedControlsInOrder) {
    Body body;
    // Declared before the ghost that takes it as owner, so it is destroyed after it.
    UCOM::Object car;
    Ghost ghost(&car);
    body.ghost = &ghost;
    QuantizedCarState s = Record(4.0f);
    // Record leaves brake and handbrake unset, so they are given values here.
    s.brake = 0.5f;
    s.handbrake = 1.0f;
    ApplyToVehicle(s, body, QuantizedCarState::kShadowCar);
    // Comparing the whole string checks the values, the order and that each setter ran exactly
    // once. The six decimals come from std::to_string.
    EXPECT_EQ(ghost.calls, "steer 0.250000;gas 1.000000;brake 0.500000;handbrake 1.000000;");
}

} // namespace
