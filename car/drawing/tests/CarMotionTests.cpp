// The drawn car's motion: steering, wheel spin and poses, body roll and
// pitch, the gear-change kick and the body matrix.
#include "car/drawing/CarMotion.h"

#include "core/Math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace CarMotion;

constexpr float kDeg = 0.017453f;

TEST(CarMotion, SteeringMovesAtItsRateAndStopsAtTheLimit) {
    VehicleAttributes a;
    a.maxSteer = 30.0f;
    a.steerRate = 100.0f;
    State s;
    const float target[2] = {1.0f, -0.1f};
    Steer(s, a, target, 0.1f);
    EXPECT_NEAR(s.steerAngle[0], 10.0f * kDeg, 1e-6f);
    EXPECT_NEAR(s.steerAngle[1], -0.1f, 1e-6f) << "reached within the step";
    for (int i = 0; i < 10; ++i)
        Steer(s, a, target, 0.1f);
    EXPECT_NEAR(s.steerAngle[0], 30.0f * kDeg, 1e-6f);
    // Without a rate the wheels stay put; a NaN target counts as straight.
    a.steerRate = 0.0f;
    const float nan[2] = {NAN, NAN};
    Steer(s, a, nan, 0.1f);
    EXPECT_NEAR(s.steerAngle[0], 30.0f * kDeg, 1e-6f);
}

TEST(CarMotion, SpinStepsAvoidTheSpokesStrobing) {
    const float L = kTwoPi / 5.0f;
    struct Row {
        float groundSpeed, radius, dt, limit, speed, step;
    } rows[] = {
        {3.0f, 0.3f, 0.01f, L, 3.0f, 0.1f},                           // plain
        {0.3f * (L + 0.01f), 0.3f, 1.0f, L, 3.0f, L + 0.01f - 0.03f}, // about a spoke: nudged back
        {60.0f, 0.3f, 0.1f, L, 60.0f, (L - 0.03f) / 3.5f},            // fast: held below the limit
        {-60.0f, 0.3f, 0.1f, L, 60.0f, (0.03f - L) / 3.5f},
        {60.0f, 0.3f, 0.1f, 0.0f, 60.0f, 20.0f}, // no limit
        {1.0f, 0.0f, 0.1f, L, 1.0f, 0.0f},       // no radius
    };
    for (const Row& r : rows)
        EXPECT_NEAR(SpinStep(r.groundSpeed, r.radius, r.dt, r.limit, r.speed), r.step, 1e-4f)
            << r.groundSpeed << " " << r.speed;
}

TEST(CarMotion, AWheelSpinsSteersAndSitsAtItsTravelAFlatTyreJolts) {
    State s;
    s.steerAngle[0] = 0.25f;
    WheelInput w{0.3f, 0.3f, Vector3{1.3f, 0.8f, 0.1f}, 0.3f * 1.0f, 0.05f, false};
    Matrix4 wheel, caliper, tyre;
    PoseWheel(s, 0, w, 0.5f, 0.0f, 5.0f, true, nullptr, true, 0.0f, 1.3f, &wheel, &caliper, &tyre);
    EXPECT_NEAR(s.wheelAngle[0], 0.5f, 1e-6f);
    EXPECT_NEAR(wheel.m[3][2], 0.15f, 1e-6f);
    EXPECT_NEAR(wheel.m[3][0], 1.3f, 1e-6f);
    // The caliper steers but does not spin: its x axis stays level.
    EXPECT_NEAR(caliper.m[0][2], 0.0f, 1e-6f);
    EXPECT_NEAR(std::atan2(caliper.m[0][1], caliper.m[0][0]), 0.25f, 1e-3f);
    // The tyre spins with the wheel.
    EXPECT_NEAR(tyre.m[0][2], wheel.m[0][2], 1e-6f);
    EXPECT_GT(std::fabs(wheel.m[0][2]), 0.4f);
    // The jolt of a flat front-left tyre.
    w.flat = true;
    PoseWheel(s, 0, w, 0.0f, 0.0f, 5.0f, true, nullptr, true, 0.0f, 1.3f, &wheel, &caliper, &tyre);
    EXPECT_NEAR(wheel.m[3][2], 0.15f - 0.045f, 1e-6f);
    EXPECT_NEAR(s.bumpRoll, -0.5f * std::atan2(0.045f, 0.8f), 1e-6f);
    EXPECT_NEAR(s.bumpPitch, 0.5f * std::atan2(0.045f, 1.3f), 1e-6f);
    EXPECT_NEAR(s.bumpHeave, -0.01125f, 1e-7f);
    // Out of reach: no jolt.
    s.ResetFrameTerms();
    PoseWheel(s, 0, w, 0.0f, 0.0f, 5.0f, false, nullptr, true, 0.0f, 1.3f, &wheel, &caliper, &tyre);
    EXPECT_EQ(s.bumpHeave, 0.0f);
    EXPECT_NEAR(wheel.m[3][2], 0.15f, 1e-6f);
}

TEST(CarMotion, RollAndPitchTargetsFromTheAcceleration) {
    BodyAttributes b;
    b.accelPitch = 2.0f, b.accelRange = 0.1f, b.accelRate = 1000.0f;
    b.maxRoll = 4.0f, b.rollRange = 1.0f, b.rollRate = 1000.0f;
    b.brakePitch = 3.0f, b.brakeRange = 0.1f, b.brakeRate = 1000.0f;
    const Matrix4 render = Matrix4Identity();
    struct Row {
        const char* what;
        Vector3 acceleration;
        float speed, lean, roll, pitch;
    } rows[] = {
        // Lateral 0.5 g: Ramp(0.5, -1, 1) = 0.75; no pitch without a
        // longitudinal acceleration.
        {"turning", {0.0f, 4.9f, 0.0f}, 20.0f, 0.0f, 2.0f * kDeg, 0.0f},
        {"slow", {9.8f, 4.9f, 0.0f}, 0.5f, 0.0f, 0.0f, 0.0f},
        {"slow, leaning", {0.0f, 0.0f, 0.0f}, 0.5f, 0.1f, 0.1f, 0.0f},
        // The longitudinal figure in g is divided by 9.8 once more.
        {"accelerating", {4.9f, 0.0f, 0.0f}, 20.0f, 0.0f, 0.0f, 4.0f * kDeg * (0.2448980f - 0.5f)},
        {"accelerating hard", {9.8f, 0.0f, 0.0f}, 20.0f, 0.0f, 0.0f, -2.0f * kDeg},
        {"braking", {-9.8f, 0.0f, 0.0f}, 20.0f, 0.0f, 0.0f, 3.0f * kDeg},
        {"below 0.2 g", {1.5f, 1.5f, 0.0f}, 20.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        State s;
        s.acceleration = r.acceleration;
        RollAndPitch(s, b, render, 1.0f, 1.0f, r.lean, r.speed, 1.0f);
        EXPECT_NEAR(s.roll, r.roll, 1e-5f) << r.what;
        EXPECT_NEAR(s.pitch, r.pitch, 1e-5f) << r.what;
    }
    // The approach is rate limited.
    State s;
    s.acceleration = Vector3{0.0f, 9.8f, 0.0f};
    b.rollRate = 1.0f;
    RollAndPitch(s, b, render, 1.0f, 1.0f, 0.0f, 20.0f, 0.5f);
    EXPECT_NEAR(s.roll, 0.5f * kDeg, 1e-7f);
    // No acceleration at all takes the accelerating group's rate.
    State z;
    z.pitch = 1.0f;
    b.accelRate = 1.0f;
    RollAndPitch(z, b, render, 1.0f, 1.0f, 0.0f, 20.0f, 1.0f);
    EXPECT_NEAR(z.pitch, 1.0f - kDeg, 1e-6f);
}

TEST(CarMotion, GearKickFallsByGearAndTheRockStaysWithinTheEngine) {
    BodyAttributes b;
    VehicleAttributes a;
    a.kickAngle = 2.0f;
    a.kickReturnRate = 4.0f;
    const float nis[3] = {0.0f, 0.0f, 0.0f};
    float previous = 0.0f;
    for (int gear = 2; gear <= 5; ++gear) {
        State s;
        float phase = 0.5f;
        KickAndRock(s, b, a, &phase, gear, 20.0f, 9.8f, 0.0f, 0.0f, nis, 0.1f, true);
        const float full = 2.0f * kDeg; // sin(pi / 2) and a full ramp
        EXPECT_NEAR(s.shiftKick, full * std::pow(0.95f, float(gear - 2)), 1e-7f) << gear;
        EXPECT_NEAR(phase, 0.5f - 4.0f * 0.1f / 2.0f, 1e-6f);
        if (gear > 2) {
            EXPECT_NEAR(s.shiftKick / previous, 0.95f, 1e-5f);
        }
        previous = s.shiftKick;
    }
    // From below it is quartered; in first gear or slowly there is none.
    State s;
    float phase = -0.5f;
    KickAndRock(s, b, a, &phase, 2, 20.0f, 9.8f, 0.0f, 0.0f, nis, 0.1f, true);
    EXPECT_NEAR(s.shiftKick, 0.25f * 2.0f * kDeg, 1e-7f);
    EXPECT_NEAR(phase, -0.3f, 1e-6f);
    phase = 0.5f;
    KickAndRock(s, b, a, &phase, 1, 20.0f, 9.8f, 0.0f, 0.0f, nis, 0.1f, true);
    EXPECT_EQ(s.shiftKick, 0.0f);
    EXPECT_EQ(phase, 0.0f);
    // Engine rock follows the throttle's rise and never exceeds E.
    b.maxEngineRock = 3.0f;
    a.engineRev = 1.0f;
    a.engineRockRate = 1000.0f;
    State r;
    phase = 0.0f;
    KickAndRock(r, b, a, &phase, 3, 20.0f, 0.0f, 1.0f, 1.0f, nis, 0.1f, true);
    EXPECT_NEAR(r.engineRock, 3.0f * kDeg, 1e-6f);
    EXPECT_EQ(r.throttle, 1.0f);
    // A cinematic imposes its values; out of reach everything is 0.
    const float imposed[3] = {0.1f, 0.2f, 0.3f};
    KickAndRock(r, b, a, &phase, 3, 20.0f, 0.0f, 1.0f, 1.0f, imposed, 0.1f, true);
    EXPECT_EQ(r.nisPitch, 0.1f);
    EXPECT_EQ(r.engineRock, 0.2f);
    EXPECT_EQ(r.idleRock, 0.3f);
    KickAndRock(r, b, a, &phase, 3, 20.0f, 0.0f, 1.0f, 1.0f, imposed, 0.1f, false);
    EXPECT_EQ(r.engineRock + r.idleRock + r.nisPitch + r.shiftKick, 0.0f);
}

TEST(CarMotion, TheBodyRollsWhileTheWheelsStayPutAndTheClearanceLiftsIt) {
    State s;
    s.roll = 0.1f;
    BodyAttributes b;
    b.rideHeight = 10.0f, b.rideHeightFull = 20.0f;
    Matrix4 render = Matrix4Identity();
    render.m[3][0] = 5.0f;
    Matrix4 wheels[12];
    for (Matrix4& w : wheels) {
        w = Matrix4Identity();
        w.m[3][0] = 1.3f, w.m[3][1] = 0.8f;
    }
    const float radius[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    BodyMatrix(s, b, 0.5f, 0.5f, radius, render, wheels);
    // Rolled by 0.05 about the forward axis, raised 15 inches.
    EXPECT_NEAR(std::atan2(render.m[1][2], render.m[1][1]), 0.05f, 1e-3f);
    EXPECT_NEAR(render.m[3][2], 15.0f * 0.0254f, 1e-6f);
    // The wheels' world places are what they were.
    Matrix4 world;
    eMatrixMultiply(world, wheels[0], render);
    EXPECT_NEAR(world.m[3][0], 6.3f, 1e-5f);
    EXPECT_NEAR(world.m[3][1], 0.8f, 1e-5f);
    EXPECT_NEAR(world.m[3][2], 0.0f, 1e-5f);
    EXPECT_NEAR(RollDamping(1.5f, -1.0f), 1.0f / 6.0f, 1e-6f);
    EXPECT_EQ(RollDamping(0.5f, NAN), 1.0f);
    // A wheel top above the minimum clearance lifts the body by the difference.
    State flat;
    BodyAttributes c;
    c.minClearance = 10.0f; // 0.254
    Matrix4 body = Matrix4Identity();
    for (Matrix4& w : wheels)
        w = Matrix4Identity();
    wheels[2].m[3][2] = 0.1f; // its top at 0.4
    BodyMatrix(flat, c, 1.0f, 0.0f, radius, body, wheels);
    EXPECT_NEAR(body.m[3][2], 0.4f - 0.254f, 1e-6f);
    EXPECT_NEAR(wheels[2].m[3][2], 0.1f - (0.4f - 0.254f), 1e-6f);
}

TEST(CarMotion, TyreHeatStaysWithinZeroAndTen) {
    struct Row {
        float heat, slip, dt, out;
    } rows[] = {
        {0.0f, -1.0f, 1.0f, 7.0f}, {9.0f, -1.0f, 1.0f, 10.0f}, {0.0f, 5.0f, 0.5f, 3.5f},
        {1.0f, 0.1f, 1.0f, 0.0f},  {8.0f, 0.0f, 0.2f, 7.0f},   {NAN, NAN, 1.0f, 0.0f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(TyreHeat(r.heat, r.slip, r.dt), r.out, 1e-5f) << r.heat << " " << r.slip;
}

TEST(CarMotion, BodyWordsComeFromALongEnoughLayout) {
    float layout[24] = {};
    for (int i = 0; i < 24; ++i)
        layout[i] = float(i);
    const BodyAttributes b = BodyAttributes::FromLayout(layout, sizeof layout);
    EXPECT_EQ(b.accelPitch, 4.0f);
    EXPECT_EQ(b.brakeRate, 12.0f);
    EXPECT_EQ(b.minClearance, 13.0f);
    EXPECT_EQ(b.rideHeight, 16.0f);
    EXPECT_EQ(b.rideHeightFull, 18.0f);
    EXPECT_EQ(b.staticPitch, 20.0f);
    EXPECT_EQ(b.maxEngineRock, 22.0f);
    EXPECT_EQ(BodyAttributes::FromLayout(layout, 91).maxEngineRock, 0.0f);
}

} // namespace
