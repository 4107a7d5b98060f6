// The sample car's grip with the assists a new player has on (automatic
// gears, traction control, stability control and anti-lock brakes at their
// first level): 0-100 km/h, a stop from 100 km/h and steady cornering on
// the flat ground of the driving rig.
#include "ai/tests/support/DriveRig.h"
#include "tools/mkdata/SampleTestCar.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/IChassis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using DriveTest::Rig;

constexpr float kG = 9.81f;
constexpr float k100 = 100.0f / 3.6f;

float SteeringAngle(PVehicle& car) {
    auto* chassis = dynamic_cast<ChassisHuman*>(car.GetChassis());
    const SteeringHuman* model = chassis != nullptr ? chassis->GetSteeringModel() : nullptr;
    return model != nullptr ? model->GetAngle() : 0.0f;
}

// The sample car on the rig, with the player's default assists.
class SampleCarGrip : public ::testing::Test {
protected:
    static DriveTest::CarFigures Figures() {
        DriveTest::CarFigures figures;
        SampleData::SetTestCarTyres(figures);
        return figures;
    }
    static void Assists(Rig& rig) {
        auto& options = rig.Data().options;
        options[HumanDriverData::kTransmission] = 0;
        options[HumanDriverData::kTractionControl] = 1;
        options[HumanDriverData::kStabilityControl] = 1;
        options[HumanDriverData::kAntiLockBrakes] = 1;
    }
    // Full gas from rest until 100 km/h: the seconds it took (-1: never).
    static float ZeroTo100(Rig& rig) {
        rig.Press(DriveTest::kGas, true);
        for (int i = 1; i <= 60 * 30; ++i)
            if (rig.Frame().speed >= k100) return float(i) * Rig::kDt;
        return -1.0f;
    }
};

// 0-100 km/h in at most 7 s, then off the gas and full brake to a stop:
// the mean deceleration from 100 km/h is at least 0.85 g.
TEST_F(SampleCarGrip, ReachesAHundredAndStopsOnItsGrip) {
    Rig rig(Figures());
    ASSERT_NE(rig.Car(), nullptr);
    Assists(rig);
    const float t = ZeroTo100(rig);
    EXPECT_GT(t, 0.0f);
    EXPECT_LE(t, 7.0f) << "0-100 km/h";
    rig.Press(DriveTest::kGas, false);
    rig.Press(DriveTest::kBrake, true);
    DriveTest::Sample s = rig.Frame();
    const float from = s.speed;
    const Vector3 start = s.position;
    for (int frames = 1; s.speed > 0.5f && frames < 60 * 20; ++frames)
        s = rig.Frame();
    const float g = from * from / (2.0f * (s.position.z - start.z)) / kG;
    EXPECT_GE(g, 0.85f) << "braking from 100 km/h";
}

// Steady cornering: round a circle of 40 m radius, the keys turning the
// wheels to a steering law that holds the circle (the circle's own angle
// less the offset, its sum, the heading and the yaw rate beyond the
// circle's), the speed raised by 0.25 m/s each second from 10 m/s; the
// lateral acceleration v^2 / r at the highest speed held for two seconds
// within 1.5 m of the circle is at least 0.8 g.
TEST_F(SampleCarGrip, CornersSteadilyOnItsGrip) {
    Rig rig(Figures());
    ASSERT_NE(rig.Car(), nullptr);
    Assists(rig);
    PVehicle& car = *rig.Car();
    constexpr float kRadius = 40.0f, kDegrees = 57.29578f, kWheelbase = 2.6f;
    const Vector3 centre{kRadius, 0.0f, 0.0f};
    float target = 10.0f, best = 0.0f, offSum = 0.0f;
    int held = 0;
    DriveTest::Sample s = rig.Frame();
    for (int i = 0; i < 60 * 120 && target < 30.0f; ++i) {
        const float speed = std::hypot(s.velocity.x, s.velocity.z);
        const float vx = speed > 0.1f ? s.velocity.x / speed : 0.0f;
        const float vz = speed > 0.1f ? s.velocity.z / speed : 1.0f;
        const float dx = s.position.x - centre.x, dz = s.position.z - centre.z;
        const float dist = std::sqrt(dx * dx + dz * dz);
        const float off = kRadius - dist; // inside the circle: to the right
        const float tx = dz / dist, tz = -dx / dist;
        const float heading = std::atan2(tz * vx - tx * vz, tx * vx + tz * vz) * kDegrees;
        offSum += off * Rig::kDt;
        const float yawError = (car.GetRigidBody()->GetAngularVelocity().y - speed / kRadius) * kDegrees;
        const float wanted = std::atan(kWheelbase / kRadius) * kDegrees - 0.3f * off - 0.05f * offSum -
                             0.2f * heading - 0.3f * yawError;
        const float angle = SteeringAngle(car);
        rig.Press(DriveTest::kSteerRight, wanted > angle + 0.1f);
        rig.Press(DriveTest::kSteerLeft, wanted < angle - 0.1f);
        rig.Press(DriveTest::kGas, s.speed < target);
        s = rig.Frame();
        if (i > 60 * 8) target += 0.25f * Rig::kDt;
        held = std::fabs(off) < 1.5f && std::fabs(s.speed - target) < 1.0f ? held + 1 : 0;
        if (held >= 120) best = std::fmax(best, s.speed * s.speed / kRadius / kG);
    }
    EXPECT_GE(best, 0.8f) << "steady cornering";
}

} // namespace
