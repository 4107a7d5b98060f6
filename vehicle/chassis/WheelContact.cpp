/*
 * Places a probe point on a moving body, searches for the ground under it and decides when a new
 * surface counts. Position comes first, then the point's velocity, then a search height built from
 * that velocity, and last the surface of the triangle goes to the debounce. The debounce timer
 * runs down in Tick, so updates without ticks hold on to a surface that has a change delay.
 */
#include "vehicle/chassis/WheelContact.h"

#include "core/Math.h"
#include "physics/dynamics/RigidBody.h"
#include "world/collision/WCollisionAssets.h"

#include <cmath>
#include <cstring>

WheelContact::WheelContact(uint32_t value) : ownerValue(value), surface(NoSurfaceInstance()) {}

void WheelContact::Reset() {
    triangle = WCollisionTri(0.025f);
    plane = WCollisionPlane{};
    worldPoint = Vector3{};
    localOffset = Vector3{};
    worldOffset = Vector3{};
    cacheTime = 0.0f;
    pointVelocity = Vector3{};
    surface = NoSurfaceInstance();
    surfaceHold = 0.0f;
}

void WheelContact::Tick(float dt) {
    surfaceHold = surfaceHold > dt ? surfaceHold - dt : 0.0f;
}

bool WheelContact::Update(const Vector3& w, const Vector3& v, const Matrix4& m, const Vector3& centreOffset,
                          float a, float b, bool useCache, const WCollider* collider, float size) {
    Vector3Rotate(localOffset, m, worldOffset);
    worldPoint = Vector3{m.m[3][0] + worldOffset.x, m.m[3][1] + worldOffset.y, m.m[3][2] + worldOffset.z};
    Vector3 arm;
    Vector3Sub(arm, worldOffset, centreOffset);
    Vector3 spin;
    Vector3Cross(w, arm, spin);
    pointVelocity = Vector3{v.x + spin.x, v.y + spin.y, v.z + spin.z};

    const Vector3& p = pointVelocity;
    // The reach grows with horizontal speed and with falling speed, never with rising. With size
    // 2, a 0.1, b 0.2 and velocity (3, -5, 4) the sum is 0.5 + 0.2 + 0.5 = 1.2, capped at 1.
    float reach = MinFloat(size * 0.5f, a * std::sqrt(p.x * p.x + p.z * p.z) + b + MaxFloat(-a * p.y, 0.0f));
    // A damaged body or tuning must not send the search over the whole world.
    if (!std::isfinite(reach) || reach < 0.0f) reach = 0.0f;
    triangle.probeHeight = reach;

    const bool found =
        triangle.FindGroundPlane(worldPoint, plane, useCache && cacheTime > 0.0f, collider, true);
    // In effect a flag: a miss sets 0, so the next search cannot start from the cached triangle.
    cacheTime = found ? 1.0f : 0.0f;
    SetSurface(triangle.surface);
    return found;
}

bool WheelContact::UpdateFromBody(const IRigidBody& body, float b) {
    Matrix4 m = body.GetMatrix4();
    const Vector3& p = body.GetPosition();
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
    const Vector3 half = body.GetDimension();
    // With a = 0 the velocity drops out of the reach, which becomes min(half.y, b).
    return Update(body.GetAngularVelocity(), body.GetLinearVelocity(), m, Vector3{}, 0.0f, b, false,
                  body.GetCollider(), half.y * 2.0f);
}

float WheelContact::ChangeDelay() const {
    const uint8_t* layout = surface.GetLayoutBytes();
    if (layout == nullptr) return 0.0f;
    float delay;
    std::memcpy(&delay, layout + kChangeDelayOffset, sizeof delay);
    return FiniteOrZero(delay);
}

void WheelContact::SetSurface(SurfaceAttributes found) {
    if (found == nullptr) found = NoSurfaceInstance().GetCollection();
    if (surfaceHold <= 0.0f) {
        surface.Bind(found);
        surfaceHold = ChangeDelay();
        if ((flags & kNotifySurface) != 0) NotifySurfaceAtPoint(found, worldPoint);
    } else if (found == surface.GetCollection()) {
        // Seeing the same surface again renews the hold, so another surface must wait the full
        // delay after the last contact.
        surfaceHold = ChangeDelay();
    }
}

void InitTinyVector(Vector3& v) {
    const uint32_t bits[3] = {0x33D6BF95u, 0x2B8CBCCCu, 0x3089705Fu};
    std::memcpy(&v.x, &bits[0], sizeof v.x);
    std::memcpy(&v.y, &bits[1], sizeof v.y);
    std::memcpy(&v.z, &bits[2], sizeof v.z);
}

void ClearRecord36(void* record) {
    if (record != nullptr) std::memset(record, 0, 36);
}
