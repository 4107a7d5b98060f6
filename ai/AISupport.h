#pragma once
// Routines the AI's parts share: planar vectors, the time at which a point
// crosses a plane, and the racing action's subscriptions to the racer
// messages of the gameplay port.
#include "core/Vector.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

namespace AI {

// The length of a planar vector.
inline float Length2D(const Vector2& v) {
    return Vector2Length(v);
}
// The unit vector of v; a vector no longer than 1.1920929e-7 is returned as
// it is.
Vector2& Normalise2D(Vector2& out, const Vector2& v);
// t = (x - n.(c - d)) / (n.(a - b)): when a point moving by (a - b) per unit
// of time, offset by (c - d), reaches the value x along n. False, with t
// untouched, when the motion runs along the plane.
bool PlaneCrossTime(const Vector3& n, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                    float x, float& t);

// Subscribes a handler of `owner` (its thunk reaches the owner's member) to
// "MNotifyRacerReady" (or "MNotifyRacerStarted") on the port, whatever the
// message's target; the record takes the next subscription id. Answers the
// subscription's handle, 0 when refused.
uint32_t SubscribeRacerReady(void* owner, Hermes::Thunk thunk, Hermes::PortKey port);
uint32_t SubscribeRacerStarted(void* owner, Hermes::Thunk thunk, Hermes::PortKey port);

} // namespace AI
