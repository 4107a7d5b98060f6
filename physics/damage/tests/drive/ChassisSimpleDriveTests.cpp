// The simplified chassis on a whole car: the driving rig's car, its
// attributes naming the simplified chassis, with the empty driver of class 9
// whose controls the test sets, drives the straight and stops under brake.
#include "ai/IInput.h"
#include "ai/tests/support/DriveRig.h"
#include "vehicle/chassis/ChassisSimple.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ChassisSimpleDrive, TheEmptyDriversCarDrivesTheStraightAndStopsUnderBrake) {
    DriveTest::Rig drive(DriveTest::CarFigures{}, DriveTest::kPedals, false);
    PVehicle* car =
        drive.AddCar(9, DriveTest::Rig::kSimpleCarName, Vector3{0.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f});
    ASSERT_NE(car, nullptr);
    const UCOM::Object* object = car;
    ASSERT_NE(dynamic_cast<ChassisSimple*>(car->FindBehavior(BEHAVIOR_MECHANIC_SUSPENSION)), nullptr);
    IInput* input = object->QueryInterface<IInput>();
    const IChassis* chassis = object->QueryInterface<IChassis>();
    ASSERT_NE(input, nullptr);
    ASSERT_NE(chassis, nullptr);

    // A steady part throttle, below the launch rule's half pedal.
    DriveTest::Sample s;
    int offTheGround = 0;
    for (int i = 0; i < 7 * 60; ++i) {
        input->SetBrake(0.0f);
        input->SetGas(0.3f);
        s = drive.Frame();
        if (i > 30 && chassis->GetNumWheelsOnGround() != 4) ++offTheGround;
    }
    EXPECT_GT(s.speed, 15.0f) << "seven seconds at part throttle";
    EXPECT_GT(s.position.z, 50.0f);
    EXPECT_LT(std::fabs(s.position.x), 1.0f) << "straight ahead";
    EXPECT_EQ(offTheGround, 0) << "all four wheels stay down";
    const float braking = s.position.z;
    int frames = 0;
    for (; frames < 10 * 60 && s.speed > 0.1f; ++frames) {
        input->SetGas(0.0f);
        input->SetBrake(1.0f);
        s = drive.Frame();
    }
    EXPECT_LT(s.speed, 0.1f) << "stopped";
    EXPECT_LT(frames, 6 * 60);
    EXPECT_GT(s.position.z, braking + 5.0f);
    EXPECT_LT(std::fabs(s.position.x), 1.5f);
}

} // namespace
