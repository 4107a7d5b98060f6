/*
 * Turns simulation values into the pose of the drawn body and wheels, carrying angles, clock,
 * throttle and heat from frame to frame in State. ResetFrameTerms has to come before the wheels
 * are posed, because PoseWheel adds each flat tyre's jolt to the bump terms. The steering angles,
 * the clock and the acceleration feed the wheel pose, the shake and rock, and the body roll and
 * pitch, so they are updated first. BodyMatrix comes last: it sums the angles left in State and
 * moves the wheel matrices into the tilted body's space.
 */
#include "car/drawing/CarMotion.h"

#include "core/Angle16.h"
#include "core/Math.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace CarMotion {

namespace {

constexpr float kDegrees = 0.017453f;

// Replaces NaN and infinity by 0. Much of State carries over between frames, so one bad input
// could otherwise stay in it for good.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Towards the target by at most `step`.
float Approach(float value, float target, float step) {
    // Written as a negation so that a NaN step, like a zero or negative one, leaves the value
    // alone.
    if (!(step > 0.0f)) return value;
    if (value < target) return value + step < target ? value + step : target;
    return value - step > target ? value - step : target;
}

float Sign(float v) {
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

// Radians as a 16-bit angle (saturating far outside a turn's range).
Angle16 ToAngle16(float radians) {
    const float units = Finite(radians) * kRadiansToAngle16;
    // The limits fit an int32_t, which keeps the cast defined. The narrowing to 16 bits then drops
    // whole turns, so -1 unit becomes 65535.
    const float clamped = units < -2.0e9f ? -2.0e9f : units > 2.0e9f ? 2.0e9f : units;
    return Angle16(uint16_t(int32_t(clamped)));
}

// Applies `a` first and then `b`, so a child's matrix goes on the left and its parent's on the
// right.
Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    eMatrixMultiply(out, a, b);
    return out;
}

float Dot(const Vector3& v, const float row[4]) {
    return v.x * row[0] + v.y * row[1] + v.z * row[2];
}

} // namespace

// Rejects a null or short layout before reading, and copies the words out so that the layout needs
// no float alignment.
BodyAttributes BodyAttributes::FromLayout(const void* layout, uint32_t size) {
    BodyAttributes b;
    if (layout == nullptr || size < 23 * 4) return b;
    float w[23];
    std::memcpy(w, layout, sizeof w);
    for (float& v : w)
        v = Finite(v);
    b.accelPitch = w[4], b.accelRange = w[5], b.accelRate = w[6];
    b.maxRoll = w[7], b.rollRange = w[8], b.rollRate = w[9];
    b.brakePitch = w[10], b.brakeRange = w[11], b.brakeRate = w[12];
    b.minClearance = w[13];
    b.rideHeight = w[16];
    b.rideHeightFull = w[18];
    b.staticPitch = w[20];
    b.idleRockFrequency = w[21];
    b.maxEngineRock = w[22];
    return b;
}

void State::ResetFrameTerms() {
    bumpRoll = bumpPitch = bumpHeave = 0.0f;
    spinShakeRoll = spinShakePitch = spinShakeHeave = 0.0f;
    wobbleRoll = wobblePitch = wobbleHeave = 0.0f;
}

void AdvanceClock(State& s, float dt) {
    s.clock += Finite(dt);
    // The negated test also catches NaN and a negative clock. At the wrap the 24-per-second shake
    // has done 240 whole cycles, so its sines carry on without a jump.
    if (!(s.clock >= 0.0f && s.clock < 10.0f)) s.clock = FModPositive(Finite(s.clock), 10.0f);
}

void TrackAcceleration(State& s, const Vector3& velocity, float dt) {
    const Vector3 v{Finite(velocity.x), Finite(velocity.y), Finite(velocity.z)};
    if (dt > 0.0f) {
        s.acceleration = Vector3{(v.x - s.previousVelocity.x) / dt, (v.y - s.previousVelocity.y) / dt,
                                 (v.z - s.previousVelocity.z) / dt};
    }
    // Stored even when dt is 0, in which case the previous acceleration stands.
    s.previousVelocity = v;
}

// A rate of 90 degrees a second at a dt of 1/60 allows 1.5 degrees a frame. A target that is not
// finite counts as straight ahead.
void Steer(State& s, const VehicleAttributes& a, const float target[2], float dt) {
    const float rate = a.steerRate * kDegrees, limit = std::fabs(a.maxSteer * kDegrees);
    for (int i = 0; i < 2; ++i) {
        float angle = Approach(s.steerAngle[i], Finite(target[i]), rate * Finite(dt));
        if (angle > limit) angle = limit;
        if (angle < -limit) angle = -limit;
        s.steerAngle[i] = angle;
    }
}

float SpinStep(float groundSpeed, float radius, float dt, float limit, float speed) {
    if (!(radius > 0.0f)) return 0.0f;
    float step = Finite(groundSpeed / radius * dt);
    if (limit != 0.0f && std::isfinite(limit)) {
        // Up to speed 4 only a step just past a whole multiple of the limit is changed: with limit
        // 0.5, a step of 1.01 leaves 0.01 and becomes 0.98. Above that speed the step is clamped,
        // so limit 0.73 allows 0.2 either way.
        if (speed <= 4.0f) {
            if (std::fabs(step) > limit && std::fabs(std::fmod(step, limit)) < 0.02f) step -= 0.03f;
        } else {
            // A negative limit turns the bounds round.
            const float lo = (0.03f - limit) / 3.5f, hi = (limit - 0.03f) / 3.5f;
            if (step < lo)
                step = lo;
            else if (step > hi)
                step = hi;
        }
    }
    return step;
}

void PoseWheel(State& s, int i, const WheelInput& w, float dt, float limit, float speed, bool nearGate,
               const float* shake, bool midGate, float excessSlip, float x0, Matrix4* wheel, Matrix4* caliper,
               Matrix4* tyre) {
    // 1-2. Spin (the wheel and the tyre turn about the axle).
    *wheel = *caliper = *tyre = Matrix4Identity();
    // The remainder keeps the angle small, so float precision does not fade as the wheel goes on
    // turning; it keeps the sign of the spin.
    s.wheelAngle[i] =
        std::fmod(s.wheelAngle[i] + SpinStep(w.groundSpeed, w.radius, dt, limit, speed), kTwoPi);
    if (!std::isfinite(s.wheelAngle[i])) s.wheelAngle[i] = 0.0f;
    const Angle16 spin = ToAngle16(s.wheelAngle[i]);
    eMatrixRotateY(*wheel, spin);
    eMatrixRotateY(*tyre, spin);
    // 3. Steering of the front wheels.
    if (i < 2) {
        // The caliper takes the steering but not the spin, since it does not turn with the wheel.
        const Angle16 steer = ToAngle16(s.steerAngle[i]);
        eMatrixRotateZ(*wheel, steer);
        eMatrixRotateZ(*caliper, steer);
        eMatrixRotateZ(*tyre, steer);
    }
    // 4. Suspension height and the flat tyre's jolt.
    float height = Finite(w.radius - w.restOffset) + Finite(w.travel);
    // The body leans towards the flat corner by half the angle that a 0.045 drop makes at the
    // wheel's offset, so two flats on one side add up to about the full angle. The heave is a
    // quarter of the drop, and four flats lower the body by all of it. Sign gives 0 for a wheel on
    // the centre line, which cancels the quarter turn atan2 would return there.
    if (nearGate && w.flat) {
        const float x = w.offset.x, y = w.offset.y;
        height -= 0.045f;
        s.bumpRoll -= 0.5f * Sign(y) * std::atan2(0.045f, std::fabs(y));
        s.bumpPitch += 0.5f * Sign(x) * std::atan2(0.045f, std::fabs(x));
        s.bumpHeave -= 0.01125f;
    }
    // 5. The rear wheels' spin shake.
    if (i >= 2 && midGate && shake != nullptr) {
        const float slip = Finite(excessSlip);
        // Positive slip brings the shake in between 1 and 5, while negative slip needs a size of 5
        // to 20.
        const float weight = slip > 0.0f ? RampFloat(slip, 1.0f, 5.0f) : RampFloat(-slip, 5.0f, 20.0f);
        // Pitch and roll are overwritten by each rear wheel, so the last one posed sets them,
        // whereas the heave keeps the largest value since the reset.
        s.spinShakePitch = weight * shake[1];
        const float heave = std::sin(s.spinShakePitch) * x0;
        if (heave > s.spinShakeHeave) s.spinShakeHeave = heave;
        s.spinShakeRoll = weight * shake[0];
        height += (x0 - w.offset.x) * std::sin(weight * shake[2]);
    }
    s.wheelHeight[i] = height;
    // 6. The wheel's place.
    for (Matrix4* m : {wheel, caliper, tyre}) {
        // The place is written straight into the translation row after the rotations, so the wheel
        // turns about its own centre.
        m->m[3][0] = w.offset.x;
        m->m[3][1] = w.offset.y;
        m->m[3][2] = w.offset.z + height;
    }
}

// Fills the roll, pitch and wheel-lift angles that PoseWheel weights by slip. On false `out` is
// untouched and must not be passed on; PoseWheel takes null instead. The amplitude is squared, so
// doubling it makes the shake four times as strong.
bool SpinShakeTerms(const State& s, const VehicleAttributes& a, float pitchScale, float out[3]) {
    const float amplitude = a.spinShake, p = Finite(pitchScale);
    if (!(amplitude > 0.0f && p > 0.0f)) return false;
    const float k = amplitude * amplitude * p;
    out[0] = std::fabs(std::sin(s.clock + 37.699113f)) * k * 0.00261795f;
    out[1] = std::fabs(std::sin(kTwoPi * 24.0f * s.clock)) * k * 0.0034906f;
    out[2] = std::fabs(std::sin(kTwoPi * 24.0f * (s.clock + 0.5f))) * k * 0.0052359f;
    return true;
}

void RollAndPitch(State& s, const BodyAttributes& b, const Matrix4& render, float rollScale, float pitchScale,
                  float bodyLean, float speed, float dt) {
    float lateral = Dot(s.acceleration, render.m[1]) / 9.8f,
          longitudinal = Dot(s.acceleration, render.m[0]) / 9.8f;
    // Accelerations under 0.2 g count as none, which keeps small changes in velocity from stirring
    // the body.
    if (std::fabs(lateral) < 0.2f) lateral = 0.0f;
    if (std::fabs(longitudinal) < 0.2f) longitudinal = 0.0f;
    const bool accelerating = longitudinal >= 0.0f;
    const float maxPitch = accelerating ? b.accelPitch : b.brakePitch;
    const float range = accelerating ? b.accelRange : b.brakeRange;
    const float pitchRate = accelerating ? b.accelRate : b.brakeRate;
    float rollTarget = 0.0f, pitchTarget = 0.0f;
    // Below speed 1 the targets stay 0 and the body settles level. Otherwise the ramp, less a half
    // and doubled, runs from -1 to 1: a lateral figure equal to rollRange gives the whole of
    // maxRoll times the scale.
    if (speed >= 1.0f) {
        rollTarget = 2.0f * (b.maxRoll * kDegrees * Finite(rollScale)) *
                     (RampFloat(lateral, -b.rollRange, b.rollRange) - 0.5f);
        // The longitudinal figure is in g already and is divided once more.
        pitchTarget = 2.0f * (maxPitch * kDegrees * Finite(pitchScale)) *
                      (RampFloat(-longitudinal / 9.8f, -range, range) - 0.5f);
    }
    // Added outside the speed test, so the lean also holds at a standstill.
    rollTarget += Finite(bodyLean);
    s.roll = Approach(s.roll, rollTarget, b.rollRate * kDegrees * Finite(dt));
    s.pitch = Approach(s.pitch, pitchTarget, pitchRate * kDegrees * Finite(dt));
}

void KickAndRock(State& s, const BodyAttributes& b, const VehicleAttributes& a, float* shiftPhase, int gear,
                 float speed, float longitudinalAcceleration, float enginePower, float engineSpeed,
                 const float nis[3], float dt, bool nearGate) {
    dt = Finite(dt);
    // A distant car drops its kick and rocks at once, but its throttle and shift phase are left as
    // they were.
    if (!nearGate) {
        s.shiftKick = s.engineRock = s.idleRock = s.nisPitch = 0.0f;
        return;
    }
    // 2. The kick.
    const float K = a.kickAngle * kDegrees, R = a.kickReturnRate * kDegrees;
    // Gear 2 gets the full kick and each gear above it 5% less, so gear 5 gets 0.95 cubed, about
    // 0.86.
    const int n = gear - 2;
    float phase = Finite(*shiftPhase);
    // K must be positive because the phase step divides by it. From phase 1 the sine rises from 0,
    // peaks at one half and returns to 0 after K / R seconds: 2 degrees at 8 degrees a second
    // lasts 0.25 s. If a condition fails midway, the kick is dropped and not resumed.
    if (phase != 0.0f && K > 0.0f && R > 0.0f && n >= 0 && speed > 10.0f) {
        s.shiftKick = std::pow(0.95f, float(n)) * std::sin(kPi * std::fabs(phase)) * K *
                      RampFloat(std::fabs(Finite(longitudinalAcceleration) / 9.8f), 0.1f, 0.5f);
        const float step = R * dt / K;
        if (phase > 0.0f) {
            phase = phase - step > 0.0f ? phase - step : 0.0f;
        } else {
            // A negative phase climbs to 0 instead and gives a quarter of the kick.
            phase = phase + step < 0.0f ? phase + step : 0.0f;
            s.shiftKick *= 0.25f;
        }
        *shiftPhase = phase;
    } else {
        *shiftPhase = 0.0f;
        s.shiftKick = 0.0f;
    }
    // 3. The throttle, with its change per second.
    const float power = Finite(enginePower);
    const float before = s.throttle;
    // Changes under 0.005 are ignored, so a jittering input leaves the throttle rate at 0.
    if (std::fabs(power - s.throttle) >= 0.005f) s.throttle = power;
    s.throttle = s.throttle < 0.0f ? 0.0f : s.throttle > 1.0f ? 1.0f : s.throttle;
    s.throttleRate = dt > 0.0f ? (s.throttle - before) / dt : 0.0f;
    // 4-6. The cinematic pitch, engine rock and idle rock.
    s.nisPitch = Finite(nis[0]);
    const float engine = Finite(engineSpeed);
    if (Finite(nis[1]) != 0.0f) {
        s.engineRock = nis[1];
    } else {
        // E is the most the engine may rock at this speed and power. The target follows the
        // opening throttle, so a steady throttle lets the rock fade, and cutting the power takes
        // E, and the rock with it, to 0 at once.
        const float E = b.maxEngineRock * kDegrees * engine * power;
        const float target = RampFloat(a.engineRev * s.throttleRate, 0.0f, 0.2f) * E;
        s.engineRock = Approach(s.engineRock, target, a.engineRockRate * kDegrees * dt);
        s.engineRock = s.engineRock < E ? s.engineRock : E;
        s.engineRock = s.engineRock > 0.0f ? s.engineRock : 0.0f;
    }
    // A cinematic value other than 0 replaces the computed rock, as for the engine rock above.
    if (Finite(nis[2]) != 0.0f)
        s.idleRock = nis[2];
    else
        s.idleRock = std::sin(kTwoPi * s.clock * b.idleRockFrequency) * engine *
                     (engine * a.idleRockPerSpeed * kDegrees + a.idleRockBase * kDegrees);
}

float RollDamping(float lateralSlip2, float lateralSlip3) {
    // Only combined slip beyond 2 damps the roll: slips of 1.5 and 1.5 leave an excess of 1 and a
    // factor of 1/11.
    float excess = std::fabs(Finite(lateralSlip2)) + std::fabs(Finite(lateralSlip3)) - 2.0f;
    if (!(excess > 0.0f)) excess = 0.0f;
    return 1.0f / (10.0f * excess + 1.0f);
}

void BodyMatrix(const State& s, const BodyAttributes& b, float damping, float rideHeightMorph,
                const float wheelRadius[4], Matrix4& render, Matrix4 wheels[12]) {
    // 1. The wheels in the world.
    Matrix4 world[12];
    // Taken before `render` changes, since these world places are what the wheels are put back to.
    for (int i = 0; i < 12; ++i)
        world[i] = Mul(wheels[i], render);
    // 2-3. Roll and pitch in body space, the heave along the body's up axis
    // and the ride height.
    const float rollAngle =
        s.roll * damping + s.spinShakeRoll + s.bumpRoll + s.wobbleRoll + s.engineRock + s.idleRock;
    const float pitchAngle = b.staticPitch * kDegrees + s.shiftKick + s.nisPitch + s.wobblePitch + s.pitch +
                             s.spinShakePitch + s.bumpPitch;
    Matrix4 roll, pitch;
    eMatrixRotateX(roll, Matrix4Identity(), ToAngle16(rollAngle));
    eMatrixRotateY(pitch, Matrix4Identity(), ToAngle16(pitchAngle));
    // Roll is applied first, then pitch, both about the body's own origin before the car is placed
    // in the world.
    render = Mul(Mul(roll, pitch), render);
    const float heave = Finite(s.spinShakeHeave + s.bumpHeave + s.wobbleHeave);
    for (int c = 0; c < 3; ++c)
        render.m[3][c] += render.m[2][c] * heave;
    // Unlike the heave, this goes along the world's z axis. It is in inches until the last factor:
    // heights of 2 and 4 at morph 0.5 give 3 inches, or 0.0762 m.
    render.m[3][2] += (b.rideHeight + (b.rideHeightFull - b.rideHeight) * Finite(rideHeightMorph)) * 0.0254f;
    // 4. The wheels back in the new body.
    Matrix4 inverse;
    // If the matrix has no inverse, the wheels keep the matrices they came with and the clearance
    // step is skipped.
    if (!Matrix4InvertAffine(inverse, render)) return;
    for (int i = 0; i < 12; ++i)
        wheels[i] = Mul(world[i], inverse);
    // 5. Ground clearance.
    const float clearance = b.minClearance * 0.0254f;
    float top = -3.4e38f;
    for (int i = 0; i < 4; ++i) {
        const float t = wheels[i].m[3][2] + Finite(wheelRadius[i]);
        top = t > top ? t : top;
    }
    // `top` is the highest wheel top in body space. With a clearance of 0.5 and a top at 0.55 the
    // body rises 0.05 along its up axis, and all twelve matrices drop by 0.05 in body space to
    // stay put in the world. A clearance of 0 or less turns the rule off.
    if (clearance > 0.0f && clearance < top) {
        const float lift = top - clearance;
        for (int c = 0; c < 3; ++c)
            render.m[3][c] += render.m[2][c] * lift;
        for (int i = 0; i < 12; ++i)
            wheels[i].m[3][2] -= lift;
    }
}

float TyreHeat(float heat, float s, float dt) {
    s = Finite(s);
    // Negative slip starts to heat the tyre at 0.15 and positive slip only at 0.8. Below these the
    // tyre cools by 5 a second, so full heat is gone in 2 seconds.
    const float r = s <= 0.0f ? RampFloat(std::fabs(s), 0.15f, 1.0f) : RampFloat(std::fabs(s), 0.8f, 5.0f);
    heat = Finite(heat) + (r > 0.0f ? r * 7.0f * Finite(dt) : -5.0f * Finite(dt));
    return heat < 0.0f ? 0.0f : heat > 10.0f ? 10.0f : heat;
}

} // namespace CarMotion
