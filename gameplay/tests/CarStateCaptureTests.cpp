// A car state captured from a vehicle's interfaces: controls, engine,
// gearbox, chassis, rigid and collision body, and what a vehicle without
// them leaves.
#include "ai/tests/support/HumanCar.h"
#include "core/Matrix.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "vehicle/tests/ChassisRig.h"

#include <gtest/gtest.h>

namespace {

// A chassis with four wheels whose ground contacts and compressions the test
// sets.
class Suspension : public HumanTest::Chassis {
public:
    using HumanTest::Chassis::Chassis;
    int GetNumWheels() const override { return wheels; }
    int GetNumWheelsOnGround() const override { return onGround; }
    float GetWheelCompression(int i) const override { return compression[i]; }
    int wheels = 4;
    int onGround = 4;
    float compression[4] = {0.1f, 0.2f, 0.3f, 0.4f};
};

class Engine : public ChassisRig::Drivetrain {
public:
    using ChassisRig::Drivetrain::Drivetrain;
    float GetNOSCharge() const override { return charge; }
    float charge = 1.0f;
};

struct Vehicle {
    Vehicle() : car(Attrib::Instance(), 1) {}
    ChassisRig::Car car;
    ChassisRig::Body body{&car};
    ChassisRig::Controls input{&car};
    Engine engine{&car};
    Suspension chassis{&car};
};

TEST(CarStateCapture, ReadsEveryInterfaceOfTheVehicle) {
    Vehicle v;
    v.input.steering = -0.5f;
    v.input.gas = 1.0f;
    v.input.brake = 0.25f;
    v.input.handbrake = 0.75f;
    v.input.nos = true;
    v.engine.gear = 9; // beyond the packed range
    v.chassis.onGround = 3;
    v.body.position = {1, 2, 3};
    v.body.velocity = {0, 0, 20};
    v.body.orientation = {0, 0.7071068f, 0, 0.7071068f};
    v.body.spin = {0.1f, 0.2f, 0.3f};
    v.body.inertia = {1, 2, 3};
    // A quarter turn about the vertical: body axes x and z swap.
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = 0;
    m.m[0][2] = -1;
    m.m[2][0] = 1;
    m.m[2][2] = 0;
    v.body.matrix = m;
    // The body's force and torque both read its centre field.
    v.body.centre = {4, 0, 0};

    QuantizedCarState s;
    s.Capture(v.car, 12.5f);
    EXPECT_FLOAT_EQ(s.steering, -0.5f);
    EXPECT_FLOAT_EQ(s.gas, 1.0f);
    EXPECT_FLOAT_EQ(s.brake, 0.25f);
    EXPECT_FLOAT_EQ(s.handbrake, 0.75f);
    EXPECT_EQ(s.nitrous, 1);
    EXPECT_EQ(s.gear, 7);
    EXPECT_EQ(s.airborne, 1); // a wheel off the ground
    EXPECT_FLOAT_EQ(s.compression[3], 0.4f);
    EXPECT_FLOAT_EQ(s.position.z, 3.0f);
    EXPECT_FLOAT_EQ(s.velocity.z, 20.0f);
    EXPECT_FLOAT_EQ(s.orientation.y, 0.7071068f);
    EXPECT_FLOAT_EQ(s.angularVelocity.z, 0.3f);
    EXPECT_FLOAT_EQ(s.angularVelocity.w, 1.0f); // never captured
    // Force times the inverse mass (0.001).
    EXPECT_FLOAT_EQ(s.acceleration.x, 0.004f);
    // Torque along world x is the body's z axis: inertia 3.
    EXPECT_NEAR(s.angularAcceleration.x, 4.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(s.angularAcceleration.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(s.blendRate, 13.333333f);
    EXPECT_FLOAT_EQ(s.blendProgress, 1.0f);
    EXPECT_FLOAT_EQ(s.time, 12.5f);
}

TEST(CarStateCapture, SlowCarsAndEmptyTanksCaptureNothing) {
    Vehicle v;
    v.input.nos = true;
    v.engine.charge = 0.0f;
    v.body.velocity = {0, 0, 0.9f}; // squared speed below 1
    v.body.centre = {100, 0, 0};
    QuantizedCarState s;
    s.acceleration = {5, 5, 5};
    s.Capture(v.car, 1.0f);
    EXPECT_EQ(s.nitrous, 0);
    EXPECT_EQ(s.airborne, 0);
    EXPECT_FLOAT_EQ(s.acceleration.x, 0.0f);
    EXPECT_FLOAT_EQ(s.acceleration.y, 0.0f);

    v.chassis.wheels = 0; // a chassis without wheels is airborne
    s.Capture(v.car, 1.0f);
    EXPECT_EQ(s.airborne, 1);
}

// A vehicle without interfaces: the controls keep their values, the car is
// on the ground with its suspension at rest.
TEST(CarStateCapture, WithoutInterfacesOnlyTheDefinedFieldsChange) {
    ChassisRig::Car bare(Attrib::Instance(), 2);
    QuantizedCarState s;
    s.gas = 0.5f;
    s.gear = 3;
    s.airborne = 1;
    s.compression[0] = 0.3f;
    s.position = {7, 8, 9};
    s.Capture(bare, 4.0f);
    EXPECT_FLOAT_EQ(s.gas, 0.5f);
    EXPECT_EQ(s.gear, 3);
    EXPECT_EQ(s.airborne, 0);
    EXPECT_FLOAT_EQ(s.compression[0], 0.0f);
    EXPECT_FLOAT_EQ(s.position.x, 7.0f);
    EXPECT_FLOAT_EQ(s.time, 4.0f);
}

} // namespace
