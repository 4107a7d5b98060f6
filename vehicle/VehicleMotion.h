#pragma once
// The geometry a vehicle answers about its own motion and uses when it is put
// somewhere: the heading blended from facing and travel, a velocity from the
// heading and two angles, and the fit of the body to four wheel ground points.
#include "core/Vector.h"

#include <cstdint>

namespace VehicleMotion {

// A body orientation as its three axes in the world.
struct Frame {
    Vector3 right;
    Vector3 up;
    Vector3 forward;
};

// The facing blended with the direction of travel: the travel direction's
// share is the speed clamped to 0..1 m/s. Where the two cancel (rolling
// backwards at 0.5 m/s) the facing is the answer.
Vector3 BlendHeading(const Vector3& forward, const Vector3& velocity);

// A velocity of `speed` along the heading turned by yaw and raised by pitch
// (degrees): heading = acos(forward.x), negative when forward.z < 0.
Vector3 VelocityFromHeading(const Vector3& forward, float speed, float pitchDegrees, float yawDegrees);

// An orientation facing `forward` with +Y up; false when forward has no
// horizontal direction to take.
bool FrameFromForward(const Vector3& forward, Frame& out);

// Levels a body on the ground points under its four wheels (0 and 1 the
// front, 0 and 2 the left ones): the axes from the wheel midpoints, and the
// position that puts the body's mean wheel position (height 0) on the
// centre of the points. Wheels that span no length or no width (all at one
// point) give no axes: the frame is kept and only the position is fitted.
void FitToWheels(const Vector3 groundPoints[4], const Vector3 bodyWheels[4], Frame& frame, Vector3& position);

// Whether an explosion with these flags moves a vehicle: bit 1 (affects
// vehicles), and for a player's vehicle bit 2 (affects players) as well.
bool ExplosionAffects(uint32_t flags, bool isPlayer);

// The push of an explosion for one step: it drives the body's velocity at the
// point along `direction` up to expansion speed x 800 / mass. False (no
// force) when the point already moves that fast or for a body without mass.
bool ExplosionForce(const Vector3& direction, const Vector3& pointVelocity, float expansionSpeed, float mass,
                    float dt, Vector3& force);

// Body-frame vector to world.
Vector3 ToWorld(const Frame& frame, const Vector3& local);

} // namespace VehicleMotion
