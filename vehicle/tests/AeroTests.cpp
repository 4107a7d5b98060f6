/*
 * Checks the air forces, the slipstream and the gusting wind as plain calculations, without a car
 * or a world. Ground() supplies one baseline input; a test changes the few fields it is about,
 * calls AeroForces and compares the forces and the points they act at with figures worked out by
 * hand. Angles of slip go in as fractions of a full turn. The wind test is the only one that
 * carries state from call to call, because a gust outlasts a single update.
 */
#include "vehicle/chassis/Aero.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The baseline gives round numbers: at 30 m/s the squared speed is 900, so drag is 0.4 x 900 = 360
// and downforce 2.0 x 900 = 1800. The rear axle lies at 1.5 - 2.5 = -1.0, and a balance of 40 %
// then puts the downforce at -1.0 + 0.4 x 2.5 = 0.
AeroInput Ground() {
    AeroInput in;
    in.matrix = Matrix4Identity();
    in.dimension = {2.0f, 1.4f, 4.5f};
    in.drag = 0.4f;
    in.base = 2.0f;
    in.highRide = 3.0f;
    in.noseUp = 1.0f;
    in.balance = 40.0f;
    in.highThreshold = 200.0f;
    in.lowThreshold = 10.0f;
    in.frontAxle = 1.5f;
    in.wheelbase = 2.5f;
    in.rideHeight = 0.1f;
    in.spareTravel = 0.05f;
    in.rideGap = 0.05f;
    in.rideGapRatio = 1.0f;
    in.gas = 1.0f;
    in.speed = 30.0f;
    in.velocity = {0, 0, 30};
    in.localVelocity = {0, 0, 30};
    in.groundFraction = 1.0f;
    in.dt = 1.0f / 60.0f;
    return in;
}

} // namespace

TEST(Aero, DragOnTheGround) {
    const struct {
        float gas, draft, drafted, z;
    } cases[] = {
        {1.0f, 0.0f, 0.0f, -360.0f},
        {0.0f, 0.0f, 0.0f, -720.0f}, // lifting off doubles it
        {1.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, 0.2f, 0.5f, -180.0f},
    };
    for (const auto& c : cases) {
        AeroInput in = Ground();
        in.gas = c.gas;
        in.draft = c.draft;
        in.drafted = c.drafted;
        AeroOutput out;
        AeroForces(in, out);
        // In the last row the 0.5 decides and the draft of 0.2 adds nothing: 360 x (1 - 0.5) =
        // 180.
        EXPECT_NEAR(out.dragForce.z, c.z, 1e-3f) << c.gas << " " << c.draft << " " << c.drafted;
        EXPECT_NEAR(out.dragPoint.y, -0.1f * (1.0f - c.gas), 1e-6f);
    }
}

TEST(Aero, DownforceRegimesAndPoints) {
    const struct {
        const char* name;
        float ground, gap, ratio, slip, c, pointZ;
    } cases[] = {
        {"in the air", 0.0f, 0.05f, 1.0f, 0.0f, 3.0f, 0.0f},
        {"in the air, nose up", 0.0f, 0.05f, 1.375f, 0.0f, 2.0f, 0.0f},
        {"riding high", 1.0f, 0.125f, 1.0f, 0.0f, 2.0f - 0.07f / 0.145f, 0.0f},
        {"riding low", 1.0f, 0.03f, 1.0f, 0.0f, 2.0f + (1.0f - 0.02f / 0.035f), 0.0f},
        {"at the spare travel", 1.0f, 0.05f, 1.0f, 0.0f, 2.0f, 0.0f},
        {"nose up", 1.0f, 0.05f, 1.375f, 0.0f, 1.5f, 0.0f},
        {"sideslip", 1.0f, 0.05f, 1.0f, 0.0625f, 2.0f + 1.0f, 0.0f},
    };
    // Between gaps of 0.045 and 0.055 the coefficient stays at 2. Above, it falls toward 1 at the
    // 0.2 threshold: (0.125 - 0.055) / 0.145. Below, it climbs toward 3 at 0.01. A ratio of 1.375
    // is half way to nose up, so 2 becomes 1.5 on the ground and 3 becomes 2 in the air.
    for (const auto& c : cases) {
        AeroInput in = Ground();
        in.groundFraction = c.ground;
        in.rideGap = c.gap;
        in.rideGapRatio = c.ratio;
        in.slipAngle = c.slip;
        in.sideslip = 64.0f;
        AeroOutput out;
        AeroForces(in, out);
        EXPECT_NEAR(out.downforce.y, -900.0f * c.c, 0.05f) << c.name;
        EXPECT_NEAR(out.downforcePoint.z, c.pointZ, 1e-5f) << c.name;
    }
    // Negative downforce sits at 60 % from the rear axle.
    AeroInput lift = Ground();
    lift.base = -1.0f;
    AeroOutput out;
    AeroForces(lift, out);
    EXPECT_NEAR(out.downforcePoint.z, 0.5f, 1e-5f);
}

TEST(Aero, SpeedChallengeBlendsTowardNoseUp) {
    AeroInput in = Ground();
    in.noseUp = 2.05f; // near the base coefficient: the timer arms
    float timer = 0.0f;
    EXPECT_FLOAT_EQ(DownforceCoefficient(in, timer), 2.0f);
    EXPECT_FLOAT_EQ(timer, 0.4f);
    in.drivingMode = 3;
    AeroOutput out;
    AeroForces(in, out);
    EXPECT_NEAR(out.downforce.y, -900.0f * 2.05f, 1e-2f);
    // The single AeroForces call both arms the timer at 0.4 and takes one step off it.
    EXPECT_NEAR(out.timer, 0.4f - in.dt, 1e-6f);
}

TEST(Aero, InTheAir) {
    AeroInput in = Ground();
    in.groundFraction = 0.0f;
    in.velocity = {0, -10, 20};
    in.speed = std::sqrt(500.0f);
    in.localAngularVelocity = {1.0f, -2.0f, 0.5f};
    in.slipAngle = 0.05f;
    in.wind = {0, 0, 3};
    AeroOutput out;
    AeroForces(in, out);
    const float v = in.speed;
    // In flight each axis has its own area: width by height against forward motion, width by
    // length against falling. Each force uses the square of that axis' speed, scaled by its share
    // of the total speed.
    EXPECT_NEAR(out.dragForce.z, -0.33f * (20.0f / v) * 400.0f * (2.0f * 1.4f), 1e-2f);
    EXPECT_NEAR(out.dragForce.y, 0.33f * (10.0f / v) * 100.0f * (2.0f * 4.5f), 1e-2f);
    EXPECT_EQ(out.dragForce.x, 0.0f);
    const float hz4 = std::pow(2.25f, 4.0f);
    // The turning drag follows the square of the rate and opposes its sign, so rates of 1, -2 and
    // 0.5 give factors of -1, 4 and -0.25.
    EXPECT_NEAR(out.angularDrag.x, -1.0f * hz4 * 2.0f * 2.0f, 1e-3f);
    EXPECT_NEAR(out.angularDrag.y, 4.0f * hz4 * 1.4f * 2.0f, 1e-3f);
    EXPECT_NEAR(out.angularDrag.z, -0.25f * 4.5f * 2.0f, 1e-5f);
    EXPECT_EQ(out.yawForce.x, 0.0f); // no yaw force and no wind in flight
    EXPECT_EQ(out.windForce.z, 0.0f);

    // At zero speed the direction cannot be found by dividing by the speed; an exact comparison
    // with 0 would also fail on a NaN.
    in.speed = 0.0f;
    in.velocity = {};
    AeroForces(in, out);
    EXPECT_EQ(out.dragForce.x, 0.0f);
    EXPECT_EQ(out.dragForce.y, 0.0f);
    EXPECT_EQ(out.dragForce.z, 0.0f);
}

TEST(Aero, YawForceAndWindOnTheGround) {
    AeroInput in = Ground();
    in.speed = 20.0f;
    in.slipAngle = 0.05f;
    in.wind = {0, 0, 3};
    AeroOutput out;
    AeroForces(in, out);
    // A slip of 0.05 turns is 0.1 pi radians, and 2.0 x 20 squared gives the 800 in front of the
    // sine.
    EXPECT_NEAR(out.yawForce.x, -2.0f * 400.0f * std::sin(0.1f * 3.14159265f), 1e-2f);
    EXPECT_NEAR(out.yawPoint.z, 0.0f, 1e-5f);
    EXPECT_NEAR(out.windForce.z, 90.0f, 1e-4f);
    EXPECT_NEAR(out.windPoint.z, -1.0f + 0.65f * 2.5f, 1e-5f);
}

TEST(Drafting, ValueAndPush) {
    EXPECT_NEAR(DraftValue(0.0f, 0.0f, 50.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(DraftValue(0.0f, 0.0f, 25.0f), 0.5f, 1e-6f); // a slower car drafts less
    EXPECT_NEAR(DraftValue(1.0f, 0.5f, 80.0f), 0.4f, 1e-6f);
    for (int type : {0, 5}) {
        EXPECT_FLOAT_EQ(DraftPushScale(type), 0.9f);
    }
    for (int type : {-1, 6, 16}) {
        EXPECT_FLOAT_EQ(DraftPushScale(type), 0.55f);
    }
}

namespace {
// Update takes a plain function for its random draw, so the value it returns is kept here, where
// the test can change it between calls.
float g_draw = 0.5f;
float Draw() {
    return g_draw;
}
} // namespace

TEST(ChassisWind, GustsHoldForTwoSeconds) {
    ChassisWind wind;
    wind.Set(2.0f, 4.0f, 90.0f);
    EXPECT_NEAR(wind.direction.x, -1.0f, 1e-6f);
    EXPECT_NEAR(wind.direction.z, 0.0f, 1e-5f);
    g_draw = 0.5f;
    // A draw of 0.5 lands half way between strengths 2 and 4. The later draw of 1.0 picks 4, but
    // at speed 20 only half of it is felt, hence 2.
    EXPECT_NEAR(wind.Update(40.0f, 0.1f, Draw).x, -3.0f, 1e-5f);
    g_draw = 1.0f;
    EXPECT_NEAR(wind.Update(40.0f, 1.0f, Draw).x, -3.0f, 1e-5f);  // same gust
    EXPECT_NEAR(wind.Update(20.0f, 1.0f, Draw).x, -3.0f, 1e-5f);  // still, at exactly 2 s
    EXPECT_NEAR(wind.Update(20.0f, 0.01f, Draw).x, -2.0f, 1e-5f); // a new one past 2 s
    wind.Set(2.0f, 0.0f, 90.0f);
    const Vector3& calm = wind.Update(40.0f, 0.1f, Draw);
    EXPECT_EQ(calm.x, 0.0f);
    EXPECT_EQ(calm.z, 0.0f);
}
