/*
 * Turns a car's speed, attitude and ride height into drag, downforce, yaw and wind forces,
 * together with the world points they act at. AeroForces chooses between ground and air rules by
 * groundFraction, gets its downforce through DownforceCoefficient, and moves the results into
 * world axes as its last step. The timer lives with the caller: it arrives in AeroInput and leaves
 * in AeroOutput, so it must be handed back on the next step for the blend to run down. ChassisWind
 * instead keeps its gust between calls.
 */
#include "vehicle/chassis/Aero.h"

#include "core/Math.h"

#include <cmath>

namespace {

float NegSign(float x) {
    // Zero yields -1, which makes no difference here because the callers multiply the sign by a
    // square that is then zero too.
    return x > 0.0f ? 1.0f : -1.0f;
}

Vector3 Scale(const Vector3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

Vector3 Row(const Matrix4& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// Damaged tuning must not send non-finite forces to the body.
Vector3 Inert(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : Vector3{0.0f, 0.0f, 0.0f};
}

Vector3 ToWorldPoint(const Vector3& local, const Matrix4& m) {
    Vector3 out;
    Vector3TransformPoint(local, m, out);
    return out;
}

Vector3 ToWorld(const Vector3& local, const Matrix4& m) {
    Vector3 out;
    Vector3Rotate(local, m, out);
    return out;
}

} // namespace

float DownforceCoefficient(const AeroInput& in, float& timer) {
    const float kn = in.noseUp;
    const float k0 = in.base;
    float c;
    if (in.groundFraction <= 1e-6f) {
        c = 3.0f; // pulled down harder the faster it flies
    } else {
        const float t = in.spareTravel;
        const float r = in.rideGap;
        const float h = in.rideHeight;
        // Within 5% of the ride height around the spare travel the coefficient stays at k0: h =
        // 0.2 and t = 0.1 give a band from 0.09 to 0.11. Above it the value moves toward kn, below
        // it toward highRide.
        const float e = 0.05f * h;
        if (r > t + e) {
            c = k0 + RampFloat(r, t + e, in.highThreshold * h * 0.01f) * (kn - k0);
        } else if (r < t - e) {
            c = k0 + (in.highRide - k0) * (1.0f - RampFloat(r, in.lowThreshold * h * 0.01f, t - e));
        } else {
            c = k0;
        }
    }
    // A raised nose sheds downforce toward the nose-up coefficient, in flight
    // as on the ground.
    const float h = in.rideHeight;
    if (in.rideGapRatio > 1.2f && in.rideGap > 0.3f * h && kn < c) {
        c += RampFloat(in.rideGapRatio, 1.2f, 1.55f) * (kn - c);
    }
    // A quarter turn of slip maps to 1, and the cube keeps small angles mild: 0.125 turns gives
    // 0.5, so an eighth of the sideslip coefficient is added.
    const float slip = 4.0f * MinFloat(AbsFloat(in.slipAngle), 0.25f);
    c += slip * slip * slip * in.sideslip;
    // Tested on the finished coefficient. Further from kn, the timer stays as the caller passed
    // it.
    if (AbsFloat(c - kn) < 0.1f) {
        timer = 0.4f;
    }
    return c;
}

void AeroForces(const AeroInput& in, AeroOutput& out) {
    out = AeroOutput{};
    const Matrix4& m = in.matrix;
    const float v = in.speed;
    const bool onGround = in.groundFraction > 1e-6f;
    const Vector3 cm = in.centreOfMass;
    const float rearAxle = in.frontAxle - in.wheelbase;

    // Drag: lifting off the gas doubles it; slip-streaming takes it away.
    if (onGround) {
        // The stronger slip-stream value counts, not the sum: 0.3 and 0.1 leave 0.7 of the drag.
        const float f = v * in.drag * ClampFloat(1.0f - MaxFloat(in.draft, in.drafted), 0.0f, 1.0f);
        out.dragForce = Scale(in.velocity, -(f + f * (1.0f - in.gas)));
    } else if (v > 1e-3f) {
        // A box over the body's three axes; below a tiny speed the
        // normalisation by the speed is meaningless and there is no drag.
        const Vector3& d = in.dimension;
        const float area[3] = {d.y * d.z, d.x * d.z, d.x * d.y};
        for (int a = 0; a < 3; ++a) {
            const Vector3 axis = Row(m, a);
            const float along = Vector3Dot(in.velocity, axis);
            const float k = -0.33f * (AbsFloat(along) / v) * along * along * area[a] * NegSign(along);
            out.dragForce.x += axis.x * k;
            out.dragForce.y += axis.y * k;
            out.dragForce.z += axis.z * k;
        }
    }
    if (!onGround) {
        const Vector3& d = in.dimension;
        const Vector3& w = in.localAngularVelocity;
        const float hz4 = std::pow(d.z * 0.5f, 4.0f);
        const float hx4 = std::pow(d.x * 0.5f, 4.0f);
        const Vector3 torque{-NegSign(w.x) * w.x * w.x * hz4 * d.x * 2.0f,
                             -NegSign(w.y) * w.y * w.y * hz4 * d.y * 2.0f,
                             -NegSign(w.z) * w.z * w.z * hx4 * d.z * 2.0f};
        out.angularDrag = ToWorld(torque, m);
    }
    Vector3 dragPoint = cm;
    if (in.groundFraction >= 0.5f) {
        dragPoint.y -= 0.1f * (1.0f - in.gas);
    }

    out.timer = in.timer;
    float c = DownforceCoefficient(in, out.timer);
    // While the timer runs, mode 3 leans toward the nose-up coefficient and lets go as the time
    // drains. The countdown happens only in this branch, so other modes leave the timer standing.
    if (in.drivingMode == 3 && out.timer > 0.0f) {
        const float q = RampFloat(out.timer, 0.0f, 0.4f);
        c = (1.0f - q) * c + q * in.noseUp;
        out.timer -= in.dt;
    }
    const Vector3 down{0.0f, -v * v * c, 0.0f};
    Vector3 downPoint = cm;
    const float yawForce = onGround ? -in.base * v * v * SinTurns(in.slipAngle) : 0.0f;
    Vector3 yawPoint = cm;
    if (AbsFloat(down.y) > 1e-6f || AbsFloat(yawForce) > 1e-6f) {
        if (onGround) {
            // Lift acts at 60% of the way from rear to front axle, downforce at the tuned balance.
            // With axles at -1.2 and 1.4 and a balance of 40, the point lies at -1.2 + 2.6 * 0.4 =
            // -0.16.
            const float share = c < 0.0f ? 0.6f : in.balance * 0.01f;
            downPoint.z = rearAxle + (in.frontAxle - rearAxle) * share;
            yawPoint.z = rearAxle + (in.frontAxle - rearAxle) * in.balance * 0.01f;
        }
    }

    Vector3 wind{};
    Vector3 windPoint = cm;
    if (onGround) {
        // Multiplying by its own length makes the force grow with the square of the wind: length 2
        // becomes 40.
        wind = Scale(in.wind, Vector3Length(in.wind) * 10.0f);
        windPoint.z = rearAxle + 0.65f * (in.frontAxle - rearAxle);
    }

    out.dragForce = Inert(out.dragForce);
    out.angularDrag = Inert(out.angularDrag);
    out.dragPoint = Inert(ToWorldPoint(dragPoint, m));
    out.downforce = Inert(ToWorld(down, m));
    out.downforcePoint = Inert(ToWorldPoint(downPoint, m));
    out.yawForce = Inert(ToWorld({yawForce, 0.0f, 0.0f}, m));
    out.yawPoint = Inert(ToWorldPoint(yawPoint, m));
    out.windForce = Inert(wind);
    out.windPoint = Inert(ToWorldPoint(windPoint, m));
    out.timer = FiniteOrZero(out.timer);
}

float DraftValue(float lateralFraction, float distanceFraction, float otherSpeed) {
    // Closeness weighs four times as much as being centred. Centred, half way back and behind a
    // car at 25, the value is (2 + 4) / 10 * 0.5 = 0.3.
    const float lateral = std::cos(lateralFraction * kPi * 0.5f);
    return (2.0f * lateral + 8.0f * (1.0f - distanceFraction)) / 10.0f *
           ClampFloat(otherSpeed / 50.0f, 0.0f, 1.0f);
}

float DraftPushScale(int raceType) {
    return raceType >= 0 && raceType <= 5 ? 0.9f : 0.55f;
}

void ChassisWind::Set(float lo, float hi, float heading) {
    minimum = lo;
    maximum = hi;
    if (hi < 1e-6f) {
        direction = {};
        return;
    }
    // Degrees become radians by way of turns; a heading of 90 points along -X.
    const float theta = heading * 0.00277778f * kTwoPi;
    direction = {-std::sin(theta), 0.0f, std::cos(theta)};
}

const Vector3& ChassisWind::Update(float speed, float dt, float (*random01)()) {
    if (maximum < 1e-6f) {
        force = {};
        return force;
    }
    // The gust holds while its time stays at or above 0.
    timer -= dt;
    // The timer starts at 0, so the first step with a positive dt draws a gust. Speed is sampled
    // at the draw, and a null random01 gives the minimum strength.
    if (timer < 0.0f) {
        timer = 2.0f;
        const float r = random01 ? random01() : 0.0f;
        force = Scale(direction, RampFloat(speed, 0.0f, 40.0f) * (minimum + (maximum - minimum) * r));
    }
    return force;
}
