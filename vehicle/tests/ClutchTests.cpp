#include "vehicle/engine/Clutch.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Clutch, ShiftCycle) {
    // An upshift: disengaged, re-engaging with the slip curve, engaged again.
    Clutch c;
    c.upshift = 1;
    c.slip = 0.25f;
    c.StartReengage(0.1f); // an engaged clutch ignores a re-engagement
    EXPECT_EQ(c.state, Clutch::ENGAGED);
    c.Disengage();
    EXPECT_FLOAT_EQ(c.Step(1.0f / 60), 0.2f);
    c.StartReengage(0.05f);
    EXPECT_EQ(c.state, Clutch::REENGAGE_UP);
    EXPECT_FLOAT_EQ(c.Step(1.0f / 60), 0.75f);
    c.Step(1.0f / 60);
    c.Step(1.0f / 60);
    EXPECT_EQ(c.state, Clutch::ENGAGED);
    EXPECT_FLOAT_EQ(c.engagement, 1.0f);

    // A downshift whose timer was set with the gear change: the first step
    // moves a disengaged clutch into re-engagement.
    Clutch d;
    d.Disengage();
    d.timer = 0.5f;
    d.Step(1.0f / 60);
    EXPECT_EQ(d.state, Clutch::REENGAGE_DOWN);
    // No time: engaged at once.
    Clutch e;
    e.Disengage();
    e.StartReengage(0.0f);
    EXPECT_EQ(e.state, Clutch::ENGAGED);
}

namespace {
CouplingInput Geared() {
    CouplingInput in;
    in.engineSpeed = 300.0f;
    in.transmissionSpeed = 300.0f;
    in.inertia = 0.5f;
    in.ratio = 10.0f;
    in.ground = 1.0f;
    in.idleSpeed = 100.0f;
    in.limitSpeed = 700.0f;
    in.dt = 1.0f / 60;
    return in;
}
} // namespace

TEST(Coupling, NeutralRevsFreely) {
    CouplingInput in = Geared();
    in.neutral = true;
    in.drive = 200.0f;
    in.braking = -20.0f;
    const CouplingResult r = CoupleEngine(in);
    EXPECT_EQ(r.positive, 0.0f);
    EXPECT_EQ(r.negative, 0.0f);
    EXPECT_FLOAT_EQ(r.acceleration, 180.0f / 0.5f);
    EXPECT_FLOAT_EQ(r.engineSpeed, 300.0f + 360.0f / 60);
    // The engine never leaves idle..limit.
    in.engineSpeed = 699.0f;
    EXPECT_FLOAT_EQ(CoupleEngine(in).engineSpeed, 700.0f);
    in.drive = 0.0f;
    in.braking = -2000.0f;
    in.engineSpeed = 101.0f;
    EXPECT_FLOAT_EQ(CoupleEngine(in).engineSpeed, 100.0f);
}

TEST(Coupling, LockUpFollowsTheWheels) {
    CouplingInput in = Geared();
    in.drive = 200.0f;
    const float net = in.drive;
    const CouplingResult r = CoupleEngine(in);
    // Feedback -g N, then the lock-up term with no transmission acceleration.
    const float x = ((-net + net) / in.inertia - 0.0f) / (1.0f / in.inertia + 100.0f);
    EXPECT_FLOAT_EQ(r.positive, 200.0f + std::fmin(x, 0.0f));
    EXPECT_EQ(r.negative, 0.0f);
    // Engine and wheels at one speed: no pull, no spin-up.
    EXPECT_NEAR(r.engineSpeed, 300.0f, 1e-3f);

    // The engine behind the wheels is pulled up, at most by |N|.
    in.engineSpeed = 250.0f;
    const CouplingResult behind = CoupleEngine(in);
    EXPECT_FLOAT_EQ(behind.feedback, -200.0f + 200.0f);
    EXPECT_GT(behind.engineSpeed, 250.0f);
    // Spinning driven wheels at throttle carry the engine with them.
    in.throttle = 0.8f;
    in.drivenSlipSpeed = 2.0f;
    EXPECT_NEAR(CoupleEngine(in).engineSpeed, 300.0f, 1e-3f);
    // In the air nothing pulls.
    in.onGround = false;
    in.drivenSlipSpeed = 0.0f;
    EXPECT_NEAR(CoupleEngine(in).engineSpeed, 250.0f, 1e-3f);

    // Engine braking beyond what the wheels take moves into the driving side.
    CouplingInput b = Geared();
    b.braking = -50.0f;
    b.transmissionAccel = 30.0f;
    const CouplingResult rb = CoupleEngine(b);
    EXPECT_EQ(rb.negative, -50.0f);
    EXPECT_LT(rb.positive, 0.0f);
}

TEST(Coupling, SlippingAndOpenClutch) {
    CouplingInput in = Geared();
    in.drive = 200.0f;
    in.engagement = 0.5f;
    in.clutchState = Clutch::REENGAGE_UP;
    in.engineSpeed = 400.0f;
    CouplingResult r = CoupleEngine(in);
    EXPECT_FLOAT_EQ(r.positive, 100.0f);
    EXPECT_FLOAT_EQ(r.feedback, -100.0f);
    EXPECT_FLOAT_EQ(r.rpmDifference, -100.0f);
    // The engine below the wheels passes a tenth.
    in.engineSpeed = 200.0f;
    r = CoupleEngine(in);
    EXPECT_FLOAT_EQ(r.positive, 10.0f);
    in.drive = -30.0f;
    EXPECT_FLOAT_EQ(CoupleEngine(in).negative, -1.5f);
    // Open: nothing reaches the wheels, the engine takes all.
    in.clutchState = Clutch::DISENGAGED;
    in.drive = 200.0f;
    r = CoupleEngine(in);
    EXPECT_EQ(r.positive, 0.0f);
    EXPECT_FLOAT_EQ(r.acceleration, 400.0f);
}

TEST(Coupling, LaunchSlipEasesTheFeedback) {
    CouplingInput in = Geared();
    in.drive = 200.0f;
    in.engineSpeed = 250.0f;
    in.throttle = 1.0f;
    in.launchGear = true;
    in.launchSlipFactor = 0.5f;
    in.rpm = 1000.0f;
    in.idleRpm = 1000.0f;
    in.peakTorqueRpm = 4000.0f;
    in.onGround = false; // no pull, so the feedback stays -N after lock-up
    const float plain = [&] {
        CouplingInput p = in;
        p.launchGear = false;
        return CoupleEngine(p).feedback;
    }();
    // At idle m = 0: x = 1 - throttle x factor = 0.5, feedback x 0.25.
    EXPECT_FLOAT_EQ(CoupleEngine(in).feedback, plain * 0.25f);
    // At the torque peak with full throttle x = 1: no easing.
    in.rpm = 4000.0f;
    EXPECT_FLOAT_EQ(CoupleEngine(in).feedback, plain);
}

TEST(RevLimit, AxleSpeeds) {
    const float w[2] = {60.0f, 70.0f};
    float out[2];
    const bool both[2] = {true, true}, none[2] = {false, false};
    // Limit 700 rad/s at ratio 10: the axle moves by 70 - mean 65 = 5.
    RevLimitAxle(700.0f, 10.0f, 65.0f, w, both, 60.0f, out);
    EXPECT_FLOAT_EQ(out[0], 65.0f);
    EXPECT_FLOAT_EQ(out[1], 75.0f);
    RevLimitAxle(700.0f, 10.0f, 65.0f, w, both, 30.0f, out);
    EXPECT_FLOAT_EQ(out[0], 70.0f);
    EXPECT_FLOAT_EQ(out[1], 70.0f);
    RevLimitAxle(700.0f, 10.0f, 65.0f, w, none, 60.0f, out);
    EXPECT_FLOAT_EQ(out[0], 70.0f);

    EXPECT_FLOAT_EQ(AirborneWheelSpeed(90.0f, 700.0f, 10.0f), 70.0f);
    EXPECT_FLOAT_EQ(AirborneWheelSpeed(50.0f, 700.0f, 10.0f), 50.0f);
    EXPECT_EQ(AirborneWheelSpeed(-5.0f, 700.0f, 10.0f), 0.0f);           // against the gear
    EXPECT_FLOAT_EQ(AirborneWheelSpeed(-90.0f, 700.0f, -10.0f), -70.0f); // reverse
    EXPECT_EQ(AirborneWheelSpeed(5.0f, 700.0f, 0.0f), 5.0f);
}

TEST(ClutchKick, HoldReleaseAndKick) {
    ClutchKick k;
    EXPECT_FALSE(k.Advance(1.0f / 60).active);
    EXPECT_TRUE(k.Request(0.5f, true)); // not a full request: still idle
    EXPECT_EQ(k.state, ClutchKick::IDLE);
    k.Request(1.0f, true);
    const ClutchKick::Step held = k.Advance(1.0f / 60);
    EXPECT_TRUE(held.active);
    EXPECT_EQ(held.engagement, 0.0f);
    EXPECT_FALSE(held.kicking);
    k.Request(0.5f, true); // partly released: still held
    EXPECT_EQ(k.state, ClutchKick::HELD);
    k.Request(0.0f, true);
    EXPECT_EQ(k.state, ClutchKick::RELEASED);
    // The kick passes a rising amount to the chassis for a second, then 0.
    ClutchKick::Step s = k.Advance(0.25f);
    EXPECT_TRUE(s.kicking);
    EXPECT_EQ(s.engagement, 1.0f);
    EXPECT_FLOAT_EQ(s.chassisAmount, 0.25f);
    k.Advance(0.5f);
    s = k.Advance(0.25f);
    EXPECT_EQ(s.chassisAmount, 0.0f);
    EXPECT_EQ(k.state, ClutchKick::IDLE);

    // Outside drift mode the kick is dropped.
    k.Request(1.0f, true);
    EXPECT_FALSE(k.Request(0.0f, false));
    EXPECT_EQ(k.state, ClutchKick::IDLE);
    EXPECT_FALSE(k.Advance(1.0f / 60).active);
}
