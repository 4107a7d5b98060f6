#pragma once
// The ground probe of a wheel (or of another point of a body): it remembers
// the last ground triangle, the ground plane under the probe point, the
// velocity of that point and the surface it stands on. Surface changes are
// debounced: another surface is taken only once the current surface's change
// delay has run out.
#include "attrib/Gen.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "world/collision/WCollisionMgr.h"

#include <cstdint>

class IRigidBody;
class WCollider;

class WheelContact {
public:
    // Byte offset of the change delay (s) in the surface layout.
    static constexpr uint32_t kChangeDelayOffset = 216;
    // Flag bit: the world hears of each surface the probe takes.
    static constexpr uint8_t kNotifySurface = 0x02;

    explicit WheelContact(uint32_t ownerValue = 0);

    // Clears offsets, plane, velocity and timers, returns to no surface and
    // renews the cached triangle.
    void Reset();
    // The surface hold counts down by dt, never below 0.
    void Tick(float dt);
    // Places the probe from the body matrix (rows right, up, forward,
    // position), finds the ground plane below it and takes the ground's
    // surface. The search reaches min(size / 2, a |v_xz| + b + max(-a v_y, 0))
    // for the probe point's velocity v. Whether ground was found.
    bool Update(const Vector3& angularVelocity, const Vector3& linearVelocity, const Matrix4& body,
                const Vector3& centreOffset, float a, float b, bool useCache, const WCollider* collider,
                float size);
    // The same from the body's current state, without the cache.
    bool UpdateFromBody(const IRigidBody& body, float b);
    void SetSurface(SurfaceAttributes surface);
    // The surface's change delay in seconds (0 when unreadable).
    float ChangeDelay() const;

    WCollisionTri triangle{0.025f};
    WCollisionPlane plane{};
    uint32_t ownerValue = 0;
    Vector3 worldPoint{};
    uint8_t flags = 0; // kNotifySurface
    Vector3 localOffset{};
    Vector3 worldOffset{};
    float cacheTime = 0.0f; // > 0: the cached triangle may be reused
    Vector3 pointVelocity{};
    Attrib::Gen::Instance248 surface;
    float surfaceHold = 0.0f;
};

// A vector of tiny non-zero components (about 1e-7, 1e-12 and 1e-9): a start
// value that is never exactly zero.
void InitTinyVector(Vector3& v);
// Zeroes a 36-byte record.
void ClearRecord36(void* record);
