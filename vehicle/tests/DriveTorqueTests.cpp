/*
 * Checks how drive torque and engine braking are shared between axles and wheels, and when
 * stability control steps in. SlipShare is tested alone as a two-way split, then
 * DistributeDriveTorque on whole-car states built by Car, and last StabilityControl, which returns
 * brake amounts, share overrides and the full-lock timer. Wheels run front left, front right, rear
 * left, rear right, so adding 2 to a front index gives the rear wheel on the same side.
 */
#include "vehicle/chassis/DriveTorque.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SlipShare, MovesTorqueTowardTheWheelThatSlipsLess) {
    const float r2 = std::sqrt(0.5f);
    // The two shares need not add up to 1. The slip-based split needs both wheels on the ground,
    // turning the same way and slipping by more than a trace; otherwise the base split stands even
    // at full lock.
    const struct {
        const char* name;
        float slip0, slip1, v0, v1;
        bool on0, on1;
        // base is wheel 0's share with an open coupling, and lock blends from that split at 0 to
        // the slip-based one at 1. Half locked with the left wheel spinning: 0.101 / hypot(0.501,
        // 0.101) = 0.198, so share0 = 0.25 + 0.5 x 0.198 = 0.349.
        float base, lock, share0, share1;
    } cases[] = {
        {"wheel in the air", 0.5f, 0.1f, 10, 10, true, false, 0.5f, 1.0f, 0.5f, 0.5f},
        {"open coupling", 0.5f, 0.1f, 10, 10, true, true, 0.3f, 0.0f, 0.3f, 0.7f},
        {"opposite directions", 0.5f, 0.1f, 10, -10, true, true, 0.5f, 1.0f, 0.5f, 0.5f},
        {"no slip", 0.0005f, 0.1f, 10, 10, true, true, 0.5f, 1.0f, 0.5f, 0.5f},
        // Normalised by the 2-norm: a locked axle passes sqrt(2) of its torque.
        {"locked, equal slips", 0.2f, 0.2f, 10, 10, true, true, 0.5f, 1.0f, r2, r2},
        {"locked, left spins", 0.5f, 0.1f, 10, 10, true, true, 0.5f, 1.0f,
         0.101f / std::hypot(0.501f, 0.101f), 0.501f / std::hypot(0.501f, 0.101f)},
        {"half locked", 0.5f, 0.1f, 10, 10, true, true, 0.5f, 0.5f,
         0.25f + 0.5f * 0.101f / std::hypot(0.501f, 0.101f),
         0.25f + 0.5f * 0.501f / std::hypot(0.501f, 0.101f)},
        {"one wheel braking", -0.2f, 0.3f, 10, 10, true, true, 0.5f, 1.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const SlipShareResult r = SlipShare(c.slip0, c.slip1, c.v0, c.v1, c.on0, c.on1, c.base, c.lock);
        EXPECT_NEAR(r.share0, c.share0, 1e-5f) << c.name;
        EXPECT_NEAR(r.share1, c.share1, 1e-5f) << c.name;
    }
}

namespace {

// Four equally loaded wheels at one speed. split is the front axle's part of the torque: 0 is rear
// drive, 0.5 is even. Tests then set locks themselves, where index 1 is the rear axle and 2 the
// centre.
DriveState Car(float split) {
    DriveState d;
    for (int i = 0; i < 4; ++i) {
        d.onGround[i] = 1;
        d.speedX[i] = 20.0f;
        d.traction[i] = 1500.0f;
    }
    d.slipShape = 0.3f;
    d.split = split;
    d.torque = 1000.0f;
    d.engineBraking = -200.0f;
    return d;
}

} // namespace

TEST(DriveTorque, SplitsOverAxlesAndWheels) {
    DriveOutput out;
    // Rear drive, open centre: everything to the rear, evenly.
    DriveState rear = Car(0.0f);
    DistributeDriveTorque(rear, out);
    EXPECT_EQ(out.drive[0], 0.0f);
    EXPECT_EQ(out.braking[1], 0.0f);
    EXPECT_FLOAT_EQ(out.drive[2], 500.0f);
    EXPECT_FLOAT_EQ(out.braking[3], -100.0f);

    // No torque: no engine braking either.
    rear.torque = 0.0f;
    DistributeDriveTorque(rear, out);
    // out still holds the 500 and -100 of the first call, so zeros here show that wheel values are
    // overwritten, not added to.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.drive[i], 0.0f);
        EXPECT_EQ(out.braking[i], 0.0f);
    }

    // A locked rear axle with a wheel in the air stays at half and half.
    DriveState air = Car(0.0f);
    air.locks[1] = 1.0f;
    air.onGround[3] = 0;
    // Even with almost no grip the lifted wheel keeps its 500, because a wheel in the air rules
    // out the slip-based split.
    air.traction[3] = 10.0f;
    DistributeDriveTorque(air, out);
    EXPECT_FLOAT_EQ(out.drive[2], 500.0f);
    EXPECT_FLOAT_EQ(out.drive[3], 500.0f);

    // A locked rear axle with equal grip passes sqrt(2) of the axle torque.
    DriveState locked = Car(0.0f);
    locked.locks[1] = 1.0f;
    DistributeDriveTorque(locked, out);
    EXPECT_NEAR(out.drive[2] + out.drive[3], 1000.0f * std::sqrt(2.0f), 0.1f);

    // Stability-control overrides replace the axle's split.
    DriveState forced = Car(0.0f);
    // A share of 1 for the rear left leaves 0 for the rear right, so the whole 1000 goes to one
    // wheel.
    forced.stabilityShare[2] = 1.0f;
    DistributeDriveTorque(forced, out);
    EXPECT_FLOAT_EQ(out.drive[2], 1000.0f);
    EXPECT_FLOAT_EQ(out.drive[3], 0.0f);

    // Four-wheel drive with a locking centre: the axle with less grip gets less.
    DriveState awd = Car(0.5f);
    awd.locks[2] = 1.0f;
    // 300 against 1500 at the rear. The check fixes only the direction of the shift, not its size.
    awd.traction[0] = awd.traction[1] = 300.0f;
    DistributeDriveTorque(awd, out);
    EXPECT_LT(out.drive[0] + out.drive[1], out.drive[2] + out.drive[3]);
}

TEST(DriveTorque, DragFrontSpinMovesTorqueRight) {
    DriveState d = Car(0.5f);
    d.dragFrontSpin = 1;
    // An even split gives 250 a wheel; the left side then loses a tenth, 225, and the right gains
    // it, 275. The rear left drops too, although only the front slips are set.
    d.slipRatio[0] = d.slipRatio[1] = 1.75f; // k = 0.5
    DriveOutput out;
    DistributeDriveTorque(d, out);
    EXPECT_FLOAT_EQ(out.drive[0], 250.0f * 0.9f);
    EXPECT_FLOAT_EQ(out.drive[1], 250.0f * 1.1f);
    EXPECT_FLOAT_EQ(out.drive[2], 250.0f * 0.9f);
}

TEST(StabilityControl, OversteerBrakesTheOutsideWheels) {
    // tan(0.1) x 5 / 20 = 0.025, which lowers the braking threshold from 0.55 to about 0.525. The
    // two braking rows sit 0.002 either side of it, so rounding cannot flip them.
    const float lean = std::sin(0.1f) * 5.0f / (std::cos(0.1f) * 20.0f);
    const struct {
        const char* name;
        int level;
        float speed, accel, beta, yaw;
        int front; // braked front wheel, -1 none
        // Brake amounts for that front wheel and for the rear wheel on the same side; the other
        // two must stay at 0.
        float f, r;
    } cases[] = {
        {"accelerating, at threshold", 2, 20, 1, 0.1f, 0.65f, 0, 0.5f, 0.8f},
        {"accelerating, below", 2, 20, 1, 0.1f, 0.64f, -1, 0, 0},
        {"yaw right brakes the right", 3, 20, 1, 0.1f, -0.5f, 1, 0.85f, 0.6f},
        {"braking, above", 2, 20, -5, 0.1f, 0.55f - lean + 0.002f, 0, 0.5f, 0.8f},
        {"braking, below", 2, 20, -5, 0.1f, 0.55f - lean - 0.002f, -1, 0, 0},
        {"level 1 raised in a slide", 1, 20, 1, 0.3f, 0.7f, 0, 0.5f, 0.8f},
        {"level 1", 1, 20, 1, 0.1f, 0.9f, 0, 0.4f, 0.75f},
        {"level 4 acts as 3", 4, 20, 1, 0.1f, 0.5f, 0, 0.85f, 0.6f},
        {"slow", 3, 11.1f, 1, 0.1f, 2.0f, -1, 0, 0},
        {"just fast enough", 3, 11.2f, 1, 0.1f, 2.0f, 0, 0.85f, 0.6f},
        {"off", 0, 20, 1, 0.1f, 2.0f, -1, 0, 0},
        {"no slip angle", 3, 20, 1, 0.0f, 2.0f, -1, 0, 0},
    };
    for (const auto& c : cases) {
        StabilityInput in;
        in.level = c.level;
        in.speed = c.speed;
        in.acceleration = c.accel;
        in.slipAngle = c.beta;
        in.yawRate = c.yaw;
        StabilityOutput out;
        StabilityControl(in, out);
        EXPECT_EQ(out.active, c.front >= 0 ? 1u : 0u) << c.name;
        for (int i = 0; i < 4; ++i) {
            float expected = 0.0f;
            if (c.front >= 0 && i == c.front) {
                expected = c.f;
            } else if (c.front >= 0 && i == c.front + 2) {
                expected = c.r;
            }
            EXPECT_FLOAT_EQ(out.brake[i], expected) << c.name << " wheel " << i;
        }
    }
}

TEST(StabilityControl, UndersteerAtFullLock) {
    // Holding full lock brakes one wheel of the undriven axle. Level 3 also marks the diagonally
    // opposite wheel, on the driven axle, for the full share: steering 1 with rear drive brakes
    // wheel 1 and marks wheel 2.
    const struct {
        int level;
        // The decision uses the timer as passed in: 0.69 does not brake, although it leaves the
        // call as 0.79.
        float steering, split, timer;
        int braked;
        float amount;
        int marked;
    } cases[] = {
        {2, 1.0f, 0.0f, 0.71f, 1, 0.5f, -1},  {3, 1.0f, 0.0f, 0.71f, 1, 0.5f, 2},
        {3, 1.0f, 1.0f, 0.71f, 3, 0.85f, 0},  {3, -1.0f, 0.0f, 0.71f, 0, 0.5f, 3},
        {3, -1.0f, 1.0f, 0.71f, 2, 0.85f, 1}, {3, 1.0f, 0.0f, 0.69f, -1, 0, -1},
        {1, 1.0f, 0.0f, 0.71f, -1, 0, -1},
    };
    for (const auto& c : cases) {
        StabilityInput in;
        in.level = c.level;
        in.speed = 20.0f;
        in.slipAngle = 0.05f;
        // Well below the yaw rates that trigger the oversteer rule, so braking here comes from
        // full lock alone.
        in.yawRate = 0.1f;
        in.steering = c.steering;
        in.split = c.split;
        in.fullLockTimer = c.timer;
        in.dt = 0.1f;
        StabilityOutput out;
        StabilityControl(in, out);
        EXPECT_EQ(out.active, c.braked >= 0 ? 1u : 0u) << c.level << " " << c.steering << " " << c.timer;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(out.brake[i], i == c.braked ? c.amount : 0.0f);
            EXPECT_FLOAT_EQ(out.share[i], i == c.marked ? 1.0f : 0.0f);
        }
        // The timer advances even in rows that do not brake, level 1 included.
        EXPECT_FLOAT_EQ(out.fullLockTimer, c.timer + 0.1f);
    }
    // Off full lock the timer restarts.
    StabilityInput in;
    in.level = 3;
    in.speed = 20.0f;
    in.slipAngle = 0.05f;
    in.steering = 0.9f;
    in.fullLockTimer = 0.5f;
    StabilityOutput out;
    StabilityControl(in, out);
    EXPECT_EQ(out.fullLockTimer, 0.0f);
}
