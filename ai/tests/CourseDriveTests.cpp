// The player's car round the road course: a driving law in the test presses
// the scripted steering and gas keys to hold 25 m/s on the centre line,
// along the 2 km straight, round the 150 m half circle and down the straight
// back, off its 2 m drop.
#include "ai/tests/support/DriveRig.h"
#include "game/events/Events.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/chassis/IChassis.h"
#include "world/collision/WCollisionMgr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using DriveTest::Rig;
using namespace DriveTest::CurveCourse;

constexpr int kPerSecond = 60;
constexpr float kSpeed = 25.0f;
constexpr float kWheelbase = 2.6f;
constexpr float kDegrees = 57.29578f;

int gAirborne = 0;

float SteeringAngle(PVehicle& car) {
    auto* chassis = dynamic_cast<ChassisHuman*>(car.GetChassis());
    const SteeringHuman* model = chassis != nullptr ? chassis->GetSteeringModel() : nullptr;
    return model != nullptr ? model->GetAngle() : 0.0f;
}

// The surface key of the world's ground under a point (0 for none).
uint32_t SurfaceUnder(float x, float z) {
    WCollisionTri tri(5.0f);
    WCollisionPlane plane;
    if (!tri.FindGroundPlane(Vector3{x, 0.0f, z}, plane, false, nullptr, false) || tri.surface == nullptr)
        return 0;
    return tri.surface->GetKey();
}

TEST(CourseDrive, RoundTheHalfCircleAt25TheCarKeepsItsLineAndOffTheDropItLeavesTheGroundOnce) {
    DriveTest::CarFigures figures;
    for (float& rate : figures.steeringSpeed)
        rate = 0.4f; // 72 degrees per second: the law follows quickly
    // A car whose rear tyres grip a little more than its fronts: stable at speed.
    figures.spec.bandGrip.assign(12, {1.0f, 1.1f});
    DriveTest::Ground ground;
    ground.course = true;
    Rig rig(figures, DriveTest::kPedals, true, ground);
    ASSERT_NE(rig.Car(), nullptr);
    // The course: road in the middle, verge either side, none beyond.
    EXPECT_EQ(SurfaceUnder(0.0f, 500.0f), Rig::kRoadSurface);
    EXPECT_EQ(SurfaceUnder(-10.0f, 500.0f), Rig::kVergeSurface);
    EXPECT_EQ(SurfaceUnder(20.0f, 500.0f), Rig::kVergeSurface);
    EXPECT_EQ(SurfaceUnder(kCentreX, kCurveStart + kRadius), Rig::kRoadSurface) << "the curve's apex";
    EXPECT_EQ(SurfaceUnder(40.0f, 500.0f), 0u);
    gAirborne = 0;
    const auto previousAction = EPlayerAirborne::GetAction();
    EPlayerAirborne::SetAction([](EPlayerAirborne&) { ++gAirborne; });

    PVehicle& car = *rig.Car();
    const Vector3 centre{kCentreX, 0.0f, kCurveStart};
    DriveTest::Sample s = rig.Frame();
    enum Phase { kOut, kCurve, kBack } phase = kOut;
    float offSum = 0.0f, worstOff = 0.0f, yawSum = 0.0f, rateSum = 0.0f;
    int counted = 0, offRoad = 0, airborneBeforeDrop = -1;
    // Until two seconds past the drop.
    int afterDrop = 0;
    for (int i = 0; afterDrop < 2 * kPerSecond; ++i) {
        ASSERT_LT(i, 150 * kPerSecond) << "never came round";
        rig.Press(DriveTest::kGas, s.speed < kSpeed);
        const float speed = std::hypot(s.velocity.x, s.velocity.z);
        // The curve is steered for a little early: the wheels take time to turn.
        if (phase == kOut && s.position.z >= kCurveStart - 8.0f) phase = kCurve;
        if (phase == kCurve && s.position.x > kCentreX && s.position.z < kCurveStart) phase = kBack;
        // Offset to the right of the path and heading to the right of it
        // (degrees); the path's own steering angle.
        float off = 0.0f, heading = 0.0f, base = 0.0f;
        const float vx = speed > 0.1f ? s.velocity.x / speed : 0.0f;
        const float vz = speed > 0.1f ? s.velocity.z / speed : 1.0f;
        if (phase == kOut) {
            off = s.position.x;
            heading = std::atan2(vx, vz) * kDegrees;
        } else if (phase == kBack) {
            off = (kCentreX + kRadius) - s.position.x;
            heading = std::atan2(-vx, -vz) * kDegrees;
        } else {
            const float dx = s.position.x - centre.x, dz = s.position.z - centre.z;
            const float dist = std::sqrt(dx * dx + dz * dz);
            off = kRadius - dist; // inside the circle: to the right
            const float tx = dz / dist, tz = -dx / dist;
            heading = std::atan2(tz * vx - tx * vz, tx * vx + tz * vz) * kDegrees;
            base = std::atan(kWheelbase / kRadius) * kDegrees;
            // Mid-curve: from 60 to 150 degrees round.
            const float turned = std::atan2(dz, -dx) * kDegrees;
            if (turned >= 60.0f && turned <= 150.0f) {
                worstOff = std::fmax(worstOff, std::fabs(off));
                yawSum += car.GetRigidBody()->GetAngularVelocity().y;
                rateSum += speed / kRadius;
                for (int w = 0; w < 4; ++w)
                    offRoad +=
                        car.GetChassis()->GetWheelSurface(w).GetCollectionKey() == Rig::kRoadSurface ? 0 : 1;
                ++counted;
            }
        }
        offSum = phase == kCurve ? offSum + off * Rig::kDt : 0.0f;
        // The path's turn rate; the car's beyond it damps the law.
        const float pathRate = phase == kCurve ? speed / kRadius : 0.0f;
        const float yawError = (car.GetRigidBody()->GetAngularVelocity().y - pathRate) * kDegrees;
        const float wanted = base - 0.3f * off - 0.05f * offSum - 0.2f * heading - 0.3f * yawError;
        const float angle = SteeringAngle(car);
        rig.Press(DriveTest::kSteerRight, wanted > angle + 0.1f);
        rig.Press(DriveTest::kSteerLeft, wanted < angle - 0.1f);
        s = rig.Frame();
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.z)) << "step " << i;
        if (airborneBeforeDrop < 0 && phase == kBack && s.position.z < kDropZ + 5.0f)
            airborneBeforeDrop = gAirborne;
        if (phase == kBack && s.position.z < kDropZ) ++afterDrop;
    }
    EPlayerAirborne::SetAction(previousAction);
    ASSERT_GT(counted, 3 * kPerSecond) << "never reached mid-curve";
    const float yaw = yawSum / float(counted), expected = rateSum / float(counted);
    EXPECT_NEAR(expected, kSpeed / kRadius, 0.05f * kSpeed / kRadius) << "the speed was not held";
    EXPECT_NEAR(yaw, expected, 0.1f * expected);
    EXPECT_LT(worstOff, 2.5f) << "off the centre line";
    EXPECT_EQ(offRoad, 0) << "wheel steps on another surface than the road";
    EXPECT_EQ(airborneBeforeDrop, 0);
    EXPECT_EQ(gAirborne, 1) << "off the drop";
    EXPECT_LT(s.position.y, -0.5f) << "down the drop";
}

} // namespace
