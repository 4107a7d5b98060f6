/*
 * Computes headings, body orientations, placement on four wheel points and explosion pushes from
 * plain vectors. A Frame ties part of it together: FrameFromForward builds one from a direction,
 * FitToWheels adjusts one to the ground, and ToWorld carries body-frame vectors through it.
 * Nothing is stored between calls, and degenerate input is answered by a fallback or by false.
 */
#include "vehicle/VehicleMotion.h"

#include <algorithm>
#include <cmath>

namespace VehicleMotion {

namespace {

Vector3 Mid(const Vector3& a, const Vector3& b) {
    return Vector3{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    Vector3 out;
    Vector3Cross(a, b, out);
    return out;
}

} // namespace

Vector3 BlendHeading(const Vector3& forward, const Vector3& velocity) {
    const float speed = Vector3Length(velocity);
    const float a = std::clamp(speed, 0.0f, 1.0f);
    Vector3 direction = velocity;
    // Below this speed the raw velocity is kept, as normalising a near-zero vector has no steady
    // result. Its share is then at most 0.01, so it hardly turns the blend.
    if (speed > 0.01f) Vector3Normalize(direction);
    Vector3 blend{forward.x * (1.0f - a) + direction.x * a, forward.y * (1.0f - a) + direction.y * a,
                  forward.z * (1.0f - a) + direction.z * a};
    // Facing and travel that cancel leave no direction: keep the facing.
    if (!(Vector3Normalize(blend) > 1e-6f)) return forward;
    return blend;
}

Vector3 VelocityFromHeading(const Vector3& forward, float speed, float pitchDegrees, float yawDegrees) {
    constexpr float kRadiansPerDegree = 6.2831855f / 360.0f;
    // The clamp keeps rounding just past 1 from making acos return NaN. acos only covers 0 to 180
    // degrees, so the sign of z picks the other half of the circle.
    float heading = std::acos(std::clamp(forward.x, -1.0f, 1.0f)) / kRadiansPerDegree;
    if (forward.z < 0.0f) heading = -heading;
    // Yaw is subtracted: facing +Z is a heading of 90 degrees, and a yaw of 90 turns it to 0,
    // which is +X.
    heading = (heading - yawDegrees) * kRadiansPerDegree;
    const float pitch = pitchDegrees * kRadiansPerDegree;
    // Scaling the horizontal part by the cosine of the pitch keeps the vector's length equal to
    // speed.
    const float flat = std::cos(pitch);
    return Vector3{speed * std::cos(heading) * flat, speed * std::sin(pitch),
                   speed * std::sin(heading) * flat};
}

bool FrameFromForward(const Vector3& forward, Frame& out) {
    Vector3 f = forward;
    if (!(Vector3Normalize(f) > 0.0f)) return false;
    const Vector3 up{0.0f, 1.0f, 0.0f};
    // A forward that points nearly straight up or down makes this product vanish, which the next
    // check turns into false with the output unwritten.
    Vector3 right = Cross(up, f);
    if (!(Vector3Normalize(right) > 1e-6f)) return false;
    out.right = right;
    out.forward = f;
    // Up is rebuilt from the other two axes, so it leans away from +Y when forward is sloped;
    // forward keeps its slope.
    out.up = Cross(f, right);
    return true;
}

void FitToWheels(const Vector3 groundPoints[4], const Vector3 bodyWheels[4], Frame& frame,
                 Vector3& position) {
    Vector3 forward;
    // Forward runs from the rear midpoint to the front one, and right from the left midpoint to
    // the right one.
    Vector3Sub(forward, Mid(groundPoints[0], groundPoints[1]), Mid(groundPoints[2], groundPoints[3]));
    Vector3 right;
    Vector3Sub(right, Mid(groundPoints[1], groundPoints[3]), Mid(groundPoints[0], groundPoints[2]));
    if (Vector3Normalize(forward) > 1e-6f && Vector3Normalize(right) > 1e-6f) {
        const Vector3 up = Cross(forward, right);
        frame.forward = forward;
        frame.up = up;
        // The two midpoint lines need not be perpendicular on uneven ground, so right is derived
        // again; forward keeps its direction.
        frame.right = Cross(up, forward);
    }

    Vector3 centre{0.0f, 0.0f, 0.0f}, mean{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        centre.x += groundPoints[i].x * 0.25f;
        centre.y += groundPoints[i].y * 0.25f;
        centre.z += groundPoints[i].z * 0.25f;
        mean.x += bodyWheels[i].x * 0.25f;
        mean.z += bodyWheels[i].z * 0.25f;
    }
    // Must follow the frame update, because the wheel offset is turned by the new axes. The body's
    // wheel heights are left out of the mean.
    Vector3Sub(position, centre, ToWorld(frame, mean));
}

// Flags 2 move only vehicles that are not a player's, 6 move both, and 4 alone moves none.
bool ExplosionAffects(uint32_t flags, bool isPlayer) {
    if (!(flags & 2u)) return false;
    return !isPlayer || (flags & 4u) != 0;
}

bool ExplosionForce(const Vector3& direction, const Vector3& pointVelocity, float expansionSpeed, float mass,
                    float dt, Vector3& force) {
    // The negated comparisons also reject NaN, and they guard the divisions by mass and dt.
    if (!(mass > 0.0f) || !(dt > 0.0f)) return false;
    const float target = expansionSpeed * 800.0f / mass;
    const float along = Vector3Dot(pointVelocity, direction);
    if (!(target > along)) return false;
    // This is the force that closes the speed gap in one step. With expansion speed 10 and mass
    // 1600 the target is 5; a point moving at 2 with dt 0.02 gets 3 * 1600 / 0.02 = 240000. The
    // sum assumes a direction of unit length.
    const float scale = (target - along) * mass / dt;
    force = Vector3{direction.x * scale, direction.y * scale, direction.z * scale};
    return true;
}

// Only rotates; a point also needs the body's position added.
Vector3 ToWorld(const Frame& frame, const Vector3& local) {
    return Vector3{frame.right.x * local.x + frame.up.x * local.y + frame.forward.x * local.z,
                   frame.right.y * local.x + frame.up.y * local.y + frame.forward.y * local.z,
                   frame.right.z * local.x + frame.up.z * local.y + frame.forward.z * local.z};
}

} // namespace VehicleMotion
