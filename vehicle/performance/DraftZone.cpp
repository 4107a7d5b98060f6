/*
 * Measures where a point lies in a cone-shaped zone and turns that into a direction and strength.
 * DistanceAndAngle reduces a point to a distance and a signed angle, and the other queries work
 * from that pair, with Contains as their shared test of being inside. DraftZonePair::Update turns
 * both zones against the direction of travel a little on each call, so the zones carry state
 * between calls.
 */
#include "vehicle/performance/DraftZone.h"

#include "core/Math.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"

#include <cmath>

void DraftZone::DistanceAndAngle(const Vector3& point, float& distance, float& angleOut) const {
    Vector3 d;
    Vector3Sub(d, point, origin);
    distance = Vector3Length(d);
    angleOut = 0.0f;
    if (distance > 1e-6f) {
        Vector3 u;
        Vector3Scale(u, d, 1.0f / distance);
        // Rounding can push the dot product just past 1, where acos gives NaN.
        angleOut = std::acos(ClampFloat(Vector3Dot(u, forward), -1.0f, 1.0f));
        if (Vector3Dot(u, side) < 0.0f) angleOut = -angleOut;
    }
}

bool DraftZone::Contains(float distance, float angleOff) const {
    return minDistance <= distance && distance <= length && AbsFloat(angleOff) <= angle * 0.5f;
}

bool DraftZone::ContainsPoint(const Vector3& point) const {
    float d, a;
    DistanceAndAngle(point, d, a);
    return Contains(d, a);
}

float DraftZone::AngleFraction(const Vector3& point) const {
    float d, a;
    DistanceAndAngle(point, d, a);
    return AngleFraction(d, a);
}

float DraftZone::AngleFraction(float d, float a) const {
    if (!Contains(d, a) || !(angle > 0.0f)) return 1.0f;
    return ClampFloat(AbsFloat(a) / (angle * 0.5f), 0.0f, 1.0f);
}

float DraftZone::DistanceFraction(const Vector3& point) const {
    float d, a;
    DistanceAndAngle(point, d, a);
    return DistanceFraction(d, a);
}

float DraftZone::DistanceFraction(float d, float a) const {
    // The fraction counts from the origin, not from minDistance: with minDistance 10 and length 35
    // the smallest value inside is about 0.29.
    if (!Contains(d, a) || !(length > 0.0f)) return 1.0f;
    return ClampFloat(d / length, 0.0f, 1.0f);
}

float DraftZone::DistanceToEdge(const Vector3& point) const {
    float d, a;
    DistanceAndAngle(point, d, a);
    const float half = angle * 0.5f;
    const float off = AbsFloat(a);
    // Inside, the nearer of the far end and the side counts, the side measured along an arc:
    // length 35, d 30, half 0.11 and off 0.01 give min(5, 3) = 3.
    if (Contains(d, a)) return MinFloat(length - d, d * (half - off));
    if (off >= 1.570796f) return d;
    if (off < half) return d - length;
    if (length > d) return d * (off - half);
    // Law of cosines to the corner where the side meets the far end; rounding may make the sum
    // slightly negative, hence the floor at 0.
    return std::sqrt(MaxFloat(length * length + d * d - 2.0f * length * d * std::cos(off - half), 0.0f));
}

void DraftZone::Response(const Vector3& point, Vector3& direction, float& value) const {
    float d, a;
    DistanceAndAngle(point, d, a);
    Response(d, a, direction, value);
}

void DraftZone::Response(float d, float a, Vector3& direction, float& value) const {
    direction = Vector3{};
    value = 0.0f;
    if (!Contains(d, a)) return;
    // The first match wins. With the default ranges, minDistance 10 and length 35, a point on the
    // axis at 15 gets forward with 1.4, and one at 25 gets the opposite direction with 0.7.
    if (length - d < endLength) {
        direction = forward;
        value = endValue;
    } else if (AbsFloat(d * std::cos(AbsFloat(a))) < sideRange) {
        direction = side;
        if (a < 0.0f) Vector3Scale(direction, side, -1.0f);
        value = sideValue;
    } else if (minDistance < d && d < minDistance + pushRange) {
        direction = forward;
        value = pushValue;
    } else {
        Vector3Scale(direction, forward, -1.0f);
        value = backValue;
    }
}

DraftZonePair::DraftZonePair() {
    longZone.length = 35.0f;
    longZone.angle = 0.22f;
    shortZone.length = 10.0f;
    shortZone.angle = 0.22f;
}

void DraftZonePair::Update(const DraftBody& body) {
    Vector3 travel = body.forward;
    // At low speed the velocity gives no steady direction, so the body's facing is used.
    if (body.speed >= 1.0f) {
        travel = body.velocity;
        Vector3Normalize(travel);
    }
    Vector3 b;
    Vector3Scale(b, travel, -1.0f);
    Vector3 f = longZone.forward;
    // Each call closes a fifth of the gap, so turning depends on how often Update runs, not on
    // elapsed time.
    f.x += 0.2f * (b.x - f.x);
    f.y += 0.2f * (b.y - f.y);
    f.z += 0.2f * (b.z - f.z);
    Vector3Normalize(f);
    Vector3 s;
    Vector3Cross(body.up, f, s);
    Vector3Normalize(s);
    longZone.forward = f;
    longZone.side = s;
    longZone.minDistance = longOffset;
    // f points backwards, so by default the origin lies 10 ahead of the body and minDistance cuts
    // that part off again; the cone is then already about 1.1 wide to each side at the body.
    Vector3ScaleAdd(longZone.origin, body.position, f, -longOffset);
    longZone.length = ClampFloat(35.0f + 35.0f * RampFloat(body.speed, 1.0f, 70.0f), 35.0f, 70.0f);
    shortZone.minDistance = shortOffset;
    shortZone.forward = f;
    shortZone.side = s;
    Vector3ScaleAdd(shortZone.origin, body.position, f, shortOffset);
}

DraftBody DraftBody::Of(const IRigidBody& rigidBody) {
    DraftBody body;
    body.position = rigidBody.GetPosition();
    body.velocity = rigidBody.GetLinearVelocity();
    body.speed = rigidBody.GetSpeed();
    body.forward = rigidBody.GetForwardVector();
    body.up = rigidBody.GetUpVector();
    return body;
}

void DraftZonePair::Update(const ISimable* simable) {
    const IRigidBody* rigidBody = simable != nullptr ? simable->GetRigidBody() : nullptr;
    if (rigidBody == nullptr) return;
    DraftBody body = DraftBody::Of(*rigidBody);
    body.position = simable->GetPosition();
    Update(body);
}
