/*
 * Splits drive torque among four wheels and picks wheels to brake when the car's yaw departs from
 * what is wanted. DistributeDriveTorque first shares torque between the axles, then within each
 * axle, using SlipShare for both. StabilityControl stands apart: it compares yaw rate with
 * level-dependent thresholds and returns brake amounts, share marks and a running timer. Wheels
 * are numbered in axle pairs, 0 and 1 front, 2 and 3 rear.
 */
#include "vehicle/chassis/DriveTorque.h"

#include "core/Math.h"
#include "vehicle/chassis/Tire.h"

#include <cmath>

namespace {

float SignOf(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// Estimates slip from torque over available traction. With no traction the ratio is taken as 10 in
// the torque's direction, the same bound the clamp sets.
float WheelSlip(float torque, float traction, float shape) {
    const float ratio =
        traction != 0.0f ? torque / traction : (torque != 0.0f ? SignOf(torque) * 10.0f : 0.0f);
    return SlipCurve(ClampFloat(FiniteOrZero(ratio), -10.0f, 10.0f), shape);
}

} // namespace

// Shifts torque towards the side that slips less, by the strength of lock. The base split stands
// unless both sides are grounded, both slip noticeably and their speeds are not opposed.
SlipShareResult SlipShare(float slip0, float slip1, float v0, float v1, bool on0, bool on1, float base,
                          float lock) {
    SlipShareResult r{base, 1.0f - base};
    if (on0 && on1 && lock > 0.0f && v0 * v1 >= 0.0f && AbsFloat(slip0) > 0.001f &&
        AbsFloat(slip1) > 0.001f) {
        float x = slip0 + 0.001f * SignOf(slip0);
        float y = slip1 + 0.001f * SignOf(slip1);
        const float n = std::sqrt(x * x + y * y);
        // With mixed signs, the negative side counts as not slipping and the other takes the full
        // length, so a full lock gives everything to the negative side.
        if (x > 0.0f || y > 0.0f) {
            if (x < 0.0f) {
                x = 0.0f;
                y = n;
            } else if (y < 0.0f) {
                y = 0.0f;
                x = n;
            }
        }
        // Each share uses the other side's slip. With a lock of 1, slips of 3 and 4 give about 0.8
        // and 0.6, so the shares need not add up to 1.
        r.share0 = base * (1.0f - lock) + AbsFloat(y) * lock / n;
        r.share1 = (1.0f - base) * (1.0f - lock) + AbsFloat(x) * lock / n;
    }
    r.share0 = ClampFloat(r.share0, 0.0f, 1.0f);
    r.share1 = ClampFloat(r.share1, 0.0f, 1.0f);
    return r;
}

void DistributeDriveTorque(const DriveState& d, DriveOutput& out) {
    out = DriveOutput{};
    // Returning here leaves the engine braking outputs at 0 as well.
    if (d.torque == 0.0f) {
        return;
    }
    const float t = d.torque;
    // Split and locks are fractions; tuning outside 0..1 is held to it.
    const float split = ClampFloat(d.split, 0.0f, 1.0f);
    float locks[3];
    for (int i = 0; i < 3; ++i) {
        locks[i] = ClampFloat(d.locks[i], 0.0f, 1.0f);
    }
    float axleShare[2] = {split, 1.0f - split};
    // locks[2] couples the axles, while locks[0] and locks[1] act within the front and rear axle.
    // Slip is estimated from an even quarter of the torque per wheel.
    if (locks[2] > 0.0f) {
        float slip[2];
        bool on[2];
        float dir[2];
        for (int a = 0; a < 2; ++a) {
            const int l = 2 * a;
            slip[a] = WheelSlip(t * 0.25f, d.traction[l], d.slipShape) +
                      WheelSlip(t * 0.25f, d.traction[l + 1], d.slipShape);
            on[a] = d.onGround[l] || d.onGround[l + 1];
            // The coupling's directions: each axle's mean wheel speed.
            dir[a] = (d.speedX[l] + d.speedX[l + 1]) * 0.5f;
        }
        const SlipShareResult c = SlipShare(slip[0], slip[1], dir[0], dir[1], on[0], on[1], split, locks[2]);
        axleShare[0] = c.share0;
        axleShare[1] = c.share1;
    }

    float k = 0.0f;
    if (d.dragFrontSpin) {
        const float mean = (d.slipRatio[0] + d.slipRatio[1]) * 0.5f;
        if (mean > 1.5f) {
            // Builds from 0 at a mean front slip ratio of 1.5 to 1 at 2.0; a mean of 1.75 gives
            // 0.5.
            k = ClampFloat(2.0f * (mean - 1.5f), 0.0f, 1.0f);
        }
    }
    for (int a = 0; a < 2; ++a) {
        const int l = 2 * a;
        const float c = axleShare[a] * t;
        // Written as a negated test so that a NaN torque is skipped too.
        if (!(AbsFloat(c) > 1e-6f)) {
            continue;
        }
        SlipShareResult w =
            SlipShare(WheelSlip(c * 0.5f, d.traction[l], d.slipShape),
                      WheelSlip(c * 0.5f, d.traction[l + 1], d.slipShape), d.speedX[l], d.speedX[l + 1],
                      d.onGround[l] != 0, d.onGround[l + 1] != 0, 0.5f, locks[a]);
        // A share set for either wheel replaces both, so 1 and 0 send the axle's torque to the
        // first wheel.
        if (d.stabilityShare[l] > 0.0f || d.stabilityShare[l + 1] > 0.0f) {
            w.share0 = d.stabilityShare[l];
            w.share1 = d.stabilityShare[l + 1];
        }
        if (k > 0.0f) {
            // Moves up to a fifth of the first wheel's share to the second: with k at 0.5, shares
            // of 0.5 each become 0.45 and 0.55.
            const float give = w.share0 * 0.2f * k;
            w.share0 -= give;
            w.share1 += give;
        }
        out.drive[l] = w.share0 * c;
        out.drive[l + 1] = w.share1 * c;
        out.braking[l] = w.share0 * d.engineBraking;
        out.braking[l + 1] = w.share1 * d.engineBraking;
    }
    for (int i = 0; i < 4; ++i) {
        out.drive[i] = std::isfinite(out.drive[i]) ? out.drive[i] : 0.0f;
        out.braking[i] = std::isfinite(out.braking[i]) ? out.braking[i] : 0.0f;
    }
}

void StabilityControl(const StabilityInput& in, StabilityOutput& out) {
    static const float kFront[3] = {0.4f, 0.5f, 0.85f};
    static const float kRear[3] = {0.75f, 0.8f, 0.6f};
    static const float kAccel[3] = {0.85f, 0.65f, 0.45f};
    static const float kBrake[3] = {0.75f, 0.55f, 0.35f};

    // Level 4, the stored maximum, acts as the strongest table level.
    int level = in.level > 3 ? 3 : in.level;
    const float beta = AbsFloat(in.slipAngle);
    // Beyond about 15 degrees of slip angle the weakest level acts as level 2.
    if (level == 1 && beta > 0.26179498f) {
        level = 2;
    }
    out = StabilityOutput{};
    const float steering = in.steering;
    // Nothing acts at or below 40 km/h, about 11.1 m/s, or without slip angle. The output then
    // keeps its defaults, and the timer update at the end is not reached.
    if (level <= 0 || !(in.speed * 3.6f > 40.0f) || !(beta > 0.0001f)) {
        return;
    }
    {
        const int idx = level - 1;
        const float e = std::sin(beta) * AbsFloat(in.acceleration);
        const float c = std::cos(beta) * in.speed;
        const float lean = c > 0.0f ? e / c : 0.0f;
        // When not accelerating, lean lowers the threshold. At level 2, 20 m/s, slip angle 0.2 and
        // acceleration -5, lean is about 0.05 and q about 0.5.
        const float q = in.acceleration > 0.0f ? kAccel[idx] : kBrake[idx] - lean;
        const float under = 0.4f - lean;
        const float yaw = AbsFloat(in.yawRate);
        if (yaw >= q) {
            const int side = in.yawRate > 0.0f ? 0 : 1;
            out.brake[side] = kFront[idx];
            out.brake[2 + side] = kRear[idx];
            out.active = 1;
        } else if (AbsFloat(steering) > 0.95f && level >= 2 && yaw < under && in.fullLockTimer > 0.7f) {
            const bool rearDriven = in.split < 1.0f;
            int brakeWheel, markWheel;
            if (steering > 0.0f) {
                brakeWheel = rearDriven ? 1 : 3;
                markWheel = rearDriven ? 2 : 0;
            } else {
                brakeWheel = rearDriven ? 0 : 2;
                markWheel = rearDriven ? 3 : 1;
            }
            out.brake[brakeWheel] = rearDriven ? 0.5f : 0.85f;
            if (level == 3) {
                out.share[markWheel] = 1.0f;
            }
            out.active = 1;
        }
    }
    // The caller must pass this back as the next step's input for the time to build up; easing off
    // full lock clears it.
    out.fullLockTimer = AbsFloat(steering) > 0.95f ? in.fullLockTimer + in.dt : 0.0f;
}
