/*
 * Packs a car's motion into a bit stream, reads it back, carries it on to a wanted time and eases
 * a displayed state towards it. Write and Unpack must agree bit for bit: the section flags and the
 * airborne bit decide which fields are present, and the flags are not in the record, so the reader
 * must be given them. Read unpacks, converts the time and restarts the blend. Extrapolate then
 * picks the blend rate from the time gap and moves the state on, and BlendInto mixes it into the
 * displayed state until it returns true.
 */
#include "gameplay/carstate/QuantizedCarState.h"

#include "core/Math.h"
#include "gameplay/carstate/BitStream.h"
#include "gameplay/carstate/Quantizer.h"

#include <cmath>

namespace {

// A symmetric range has no code for 0: values within a step of it are taken
// as 0, so that a resting car does not drift.
float DeadZone(float x, const FloatQuantizer& q) {
    return std::fabs(x) < q.step ? 0.0f : x;
}

} // namespace

// A blendRate below 0 means no rate is chosen yet, a blendProgress of 1 leaves nothing to blend,
// and a time of 0 makes Extrapolate adopt its target time.
void QuantizedCarState::Reset() {
    position = {0.0f, 0.0f, 0.0f};
    steering = 0.0f;
    velocity = {0.0f, 0.0f, 0.0f};
    gas = 0.0f;
    acceleration = {0.0f, 0.0f, 0.0f};
    for (float& c : compression)
        c = 0.0f;
    brake = 0.0f;
    orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    angularVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    angularAcceleration = {0.0f, 0.0f, 0.0f, 1.0f};
    handbrake = 0.0f;
    blendRate = -1.0f;
    blendProgress = 1.0f;
    time = 0.0f;
    airborne = 0;
    nitrous = 0;
    gear = 1;
    flags = 0;
}

// fx and fz are the x and z parts of the car's rotated z axis: a yaw of a gives sin a and cos a.
// The heading, in turns, lies a quarter turn above the yaw, which Unpack takes off again.
float QuantizedCarState::Heading() const {
    const Quaternion& q = orientation;
    const float fx = 2.0f * q.x * q.z + 2.0f * q.y * q.w;
    const float fz = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    return UMath::Atan2Turns(fz, -fx);
}

// The raw time, when present, precedes the part that Unpack reads, so a reader must take it off
// the stream first and hand it to Read. A record that does not fit shows only in the stream's
// Failed().
void QuantizedCarState::Write(BitStream& stream, uint8_t sectionFlags, int resetCounter) {
    const CarStateQuantizers& q = CarStateQuantizers::Get();
    flags = sectionFlags;
    const bool full = (sectionFlags & kFull) != 0;
    const bool air = airborne != 0;

    if ((sectionFlags & kNoTime) == 0) stream.WriteFloat(time);
    q.QuantInt2Bit.Write(stream, resetCounter);
    stream.WriteBits(air ? 1u : 0u, 1);
    if (sectionFlags & kDynamics) {
        // Extrapolate applies angular acceleration only on the ground, so an airborne car leaves
        // it out unless kFull is set.
        if (!air || full) q.AccelerationQuantizer.Write(stream, angularAcceleration.y);
        q.AccelerationQuantizer.Write(stream, acceleration.x);
        q.AccelerationQuantizer.Write(stream, acceleration.y);
        q.AccelerationQuantizer.Write(stream, acceleration.z);
        for (float c : compression)
            q.CompressionQuantizer.Write(stream, c);
    }
    if (sectionFlags & kVelocities) {
        // On the ground only the yaw rate is sent. The order in the stream is x, z, y, and Unpack
        // relies on it.
        if (air || full) {
            q.AVelocityQuantizer.Write(stream, angularVelocity.x);
            q.AVelocityQuantizer.Write(stream, angularVelocity.z);
        }
        q.AVelocityQuantizer.Write(stream, angularVelocity.y);
        q.VelocityQuantizer.Write(stream, velocity.x);
        q.VelocityQuantizer.Write(stream, velocity.y);
        q.VelocityQuantizer.Write(stream, velocity.z);
    }
    if (sectionFlags & kPose) {
        // In the air all four quaternion components are sent; on the ground one heading replaces
        // them, which drops pitch and roll.
        if (air || full) {
            q.MatrixQuantizer.Write(stream, orientation.x);
            q.MatrixQuantizer.Write(stream, orientation.y);
            q.MatrixQuantizer.Write(stream, orientation.z);
            q.MatrixQuantizer.Write(stream, orientation.w);
        } else {
            q.AngleQuantizer.Write(stream, Heading());
        }
        q.PositionQuantizerX.Write(stream, position.x);
        q.PositionQuantizerY.Write(stream, position.y);
        q.PositionQuantizerZ.Write(stream, position.z);
    }
    if (sectionFlags & kControls) {
        q.MatrixQuantizer.Write(stream, steering);
        q.ControlQuantizer.Write(stream, handbrake);
        q.ControlQuantizer.Write(stream, gas);
        q.ControlQuantizer.Write(stream, brake);
        q.QuantInt3Bit.Write(stream, gear);
        stream.WriteBits(nitrous != 0 ? 1u : 0u, 1);
    }
}

// The record from the reset counter on, the mirror of Write.
int QuantizedCarState::Unpack(BitStream& stream, uint8_t sectionFlags) {
    const CarStateQuantizers& q = CarStateQuantizers::Get();
    const bool full = (sectionFlags & kFull) != 0;

    const int resetCounter = q.QuantInt2Bit.Read(stream);
    // Must be known before the sections, whose layout depends on it. A section that is absent
    // leaves its fields as they were.
    airborne = uint8_t(stream.ReadBits(1));
    const bool air = airborne != 0;
    if (sectionFlags & kDynamics) {
        // Parts that the record omits become 0 instead of keeping an older value, such as the yaw
        // acceleration of an airborne car without kFull.
        angularAcceleration = {0.0f, 0.0f, 0.0f, 0.0f};
        acceleration = {0.0f, 0.0f, 0.0f};
        const FloatQuantizer& a = q.AccelerationQuantizer;
        if (!air || full) angularAcceleration.y = DeadZone(stream.ReadQuantized(a), a);
        acceleration.x = DeadZone(stream.ReadQuantized(a), a);
        acceleration.y = DeadZone(stream.ReadQuantized(a), a);
        acceleration.z = DeadZone(stream.ReadQuantized(a), a);
        for (float& c : compression)
            c = stream.ReadQuantized(q.CompressionQuantizer);
    }
    if (sectionFlags & kVelocities) {
        // The scalar part is 0 too, so the spin in Extrapolate comes from the rotation rates
        // alone.
        angularVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        const FloatQuantizer& av = q.AVelocityQuantizer;
        const FloatQuantizer& v = q.VelocityQuantizer;
        if (air || full) {
            angularVelocity.x = stream.ReadQuantized(av);
            angularVelocity.z = stream.ReadQuantized(av);
        }
        angularVelocity.y = DeadZone(stream.ReadQuantized(av), av);
        velocity.x = DeadZone(stream.ReadQuantized(v), v);
        velocity.y = DeadZone(stream.ReadQuantized(v), v);
        velocity.z = DeadZone(stream.ReadQuantized(v), v);
    }
    if (sectionFlags & kPose) {
        if (air || full) {
            orientation.x = stream.ReadQuantized(q.MatrixQuantizer);
            orientation.y = stream.ReadQuantized(q.MatrixQuantizer);
            orientation.z = stream.ReadQuantized(q.MatrixQuantizer);
            orientation.w = stream.ReadQuantized(q.MatrixQuantizer);
        } else {
            // A yaw-only pose: a rotation about the vertical axis.
            const float heading = stream.ReadQuantized(q.AngleQuantizer);
            // Takes off the quarter turn and wraps into -0.5 up to 0.5 turns: a heading of 0.9
            // gives 0.65 - 1 = -0.35, and 0.25 gives 0, the unrotated car. The quaternion needs
            // half the angle, hence pi and not 2 pi times the turns.
            const float turns = (heading - 0.25f) - std::floor(heading - 0.25f + 0.5f);
            const float half = kPi * turns;
            orientation = {0.0f, std::sin(half), 0.0f, std::cos(half)};
        }
        position.x = stream.ReadQuantized(q.PositionQuantizerX);
        position.y = stream.ReadQuantized(q.PositionQuantizerY);
        position.z = stream.ReadQuantized(q.PositionQuantizerZ);
    }
    if (sectionFlags & kControls) {
        steering = stream.ReadQuantized(q.MatrixQuantizer);
        handbrake = stream.ReadQuantized(q.ControlQuantizer);
        gas = stream.ReadQuantized(q.ControlQuantizer);
        brake = stream.ReadQuantized(q.ControlQuantizer);
        gear = uint8_t(q.QuantInt3Bit.Read(stream));
        nitrous = uint8_t(stream.ReadBits(1));
    }
    // Each record starts a new blend; the negative rate has Extrapolate choose one for it.
    blendRate = -1.0f;
    blendProgress = 0.0f;
    return resetCounter;
}

// Returns the reset counter, or -1 for a failed stream or an unusable time. All work is done on
// copies, so a refused record changes neither this state nor timeOffset, though the stream's read
// position has moved.
int QuantizedCarState::Read(BitStream& stream, float receivedTime, uint8_t sectionFlags, int carKind,
                            float& timeOffset) {
    QuantizedCarState unpacked = *this;
    const int resetCounter = unpacked.Unpack(stream, sectionFlags);
    if (!std::isfinite(receivedTime) || stream.Failed()) return -1;

    float offset = timeOffset;
    float local = receivedTime;
    if (carKind == kOnlineRacer) {
        const float master = RaceMasterClockService::Get().GetMasterTimerTime();
        local = receivedTime - offset;
        // An offset of 0 means none is set yet. A local time ahead of the master clock raises the
        // offset, so no record lies in the future. With received 100 and master 40 the offset
        // becomes 60; a later 101 at master 41.25 gives 41 and keeps it.
        if (local > master || offset == 0.0f) {
            offset = receivedTime - master;
            local = master;
        }
        // Far-apart clocks can still overflow on the way.
        if (!std::isfinite(local) || !std::isfinite(offset)) return -1;
    }
    unpacked.time = local;
    unpacked.flags = sectionFlags;
    *this = unpacked;
    timeOffset = offset;
    return resetCounter;
}

// The position sits behind sections of varying length, so the whole record is unpacked into a
// scratch state and the stream ends up after it.
Vector3 QuantizedCarState::ReadPosition(BitStream& stream, uint8_t sectionFlags) {
    QuantizedCarState scratch;
    scratch.Unpack(stream, sectionFlags);
    return scratch.position;
}

namespace {

constexpr float kMaxStep = 1.0f / 60.0f;
// Steps of the longest recording (6 minutes): no genuine gap needs more, and
// a hostile time far away must not stall the frame.
constexpr int kMaxSteps = 360 * 60;

float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace

// Moves the state to time t, forwards or backwards, in steps of at most 1/60 s; a gap of 0.04 s
// takes two full steps and a shorter one. A gap beyond kMaxSteps leaves time short of t.
void QuantizedCarState::Extrapolate(float t) {
    // A damaged ghost or a hostile peer may hand over any time: it must
    // neither poison the record nor keep the loop running.
    if (!std::isfinite(t) || !std::isfinite(time)) return;
    if (time == 0.0f) time = t;
    if (blendRate < 0.0f) {
        // The blend lasts 1.5 times the gap, within 0.075 to 0.2 s: a gap of 0.1 s gives 0.15 s, a
        // rate of about 6.67. This has to come before the loop, which closes the gap.
        const float d = Clamp((t - time) * 1.5f, 0.075f, 0.2f);
        blendRate = 1.0f / d;
    }
    for (int steps = 0; time != t && steps < kMaxSteps; ++steps) {
        const float dt = Clamp(t - time, -kMaxStep, kMaxStep);
        const float before = time;
        // Velocity goes first, so the position moves with the already updated velocity.
        Vector3ScaleAdd(velocity, velocity, acceleration, dt);
        Vector3ScaleAdd(position, position, velocity, dt);
        if (!airborne) {
            angularVelocity.x += angularAcceleration.x * dt;
            angularVelocity.y += angularAcceleration.y * dt;
            angularVelocity.z += angularAcceleration.z * dt;
            angularVelocity.w += angularAcceleration.w * dt;
        }
        // q += (dt / 2) (w * q), w taken as a quaternion with its scalar last.
        const Quaternion w = {angularVelocity.x, angularVelocity.y, angularVelocity.z, angularVelocity.w};
        Quaternion spin;
        QuaternionMultiply(orientation, w, spin);
        const float h = dt * 0.5f;
        orientation.x += h * spin.x;
        orientation.y += h * spin.y;
        orientation.z += h * spin.z;
        orientation.w += h * spin.w;
        // Each addition changes the quaternion's length, and without this the error would grow
        // from step to step.
        UMath::NormalizeQuaternion(orientation);
        // The acceleration yaws with the car.
        const float yaw = dt * angularVelocity.y;
        const float c = std::cos(yaw), s = std::sin(yaw);
        // Both old values are kept because the z line still needs the x that the line before it
        // overwrites.
        const float ax = acceleration.x, az = acceleration.z;
        acceleration.x = ax * c + az * s;
        acceleration.z = az * c - ax * s;
        time += dt;
        // At a time of 1,000,000 neighbouring floats are 0.0625 apart, so adding 1/60 changes
        // nothing and the loop would run to its limit.
        if (time == before) break; // the step is below the time's precision
    }
}

// Mixes this state into display and returns true once display is a full copy. Until then fields
// not mixed here, such as time, acceleration and compression, keep display's values.
bool QuantizedCarState::BlendInto(QuantizedCarState& display, float dt) {
    // The rate of the shortest blend, 1 / 0.075, for a state that Extrapolate has not given one.
    if (blendRate < 0.0f) blendRate = 13.333333f;
    blendProgress += dt * blendRate;
    if (blendProgress >= 1.0f) {
        display = *this;
        return true;
    }
    const float p = blendProgress;
    // The weight of what display holds now, falling smoothly from 1 to 0: progress 0.25 gives 1 -
    // 2.5 * 0.0625 = 0.84375, and 0.5 gives 0.5. Calls on the same display compound, since each
    // mixes the previous result.
    const float c = 1.0f - (3.0f - 2.0f * p) * p * p;
    auto mix = [c](float self, float shown) { return self + c * (shown - self); };
    display.position = {mix(position.x, display.position.x), mix(position.y, display.position.y),
                        mix(position.z, display.position.z)};
    display.velocity = {mix(velocity.x, display.velocity.x), mix(velocity.y, display.velocity.y),
                        mix(velocity.z, display.velocity.z)};
    display.angularVelocity.x = mix(angularVelocity.x, display.angularVelocity.x);
    display.angularVelocity.y = mix(angularVelocity.y, display.angularVelocity.y);
    display.angularVelocity.z = mix(angularVelocity.z, display.angularVelocity.z);
    display.steering = mix(steering, display.steering);
    display.gas = mix(gas, display.gas);
    display.brake = mix(brake, display.brake);
    display.handbrake = mix(handbrake, display.handbrake);
    // Orientation: the c-weighted mix on the shorter arc.
    Quaternion shown = display.orientation;
    const float dot =
        shown.x * orientation.x + shown.y * orientation.y + shown.z * orientation.z + shown.w * orientation.w;
    // q and -q are the same rotation; with a negative dot product the mix would go the long way
    // round and could pass near zero length.
    if (dot < 0.0f) shown = {-shown.x, -shown.y, -shown.z, -shown.w};
    Quaternion mixed = {mix(orientation.x, shown.x), mix(orientation.y, shown.y), mix(orientation.z, shown.z),
                        mix(orientation.w, shown.w)};
    UMath::NormalizeQuaternion(mixed);
    display.orientation = mixed;
    // Gear and nitrous are discrete, so they switch at once.
    display.gear = gear;
    display.nitrous = nitrous;
    return false;
}
