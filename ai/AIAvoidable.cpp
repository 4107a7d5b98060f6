/*
 * Answers whether other drivers must steer around this car and how wide a circle it needs, looking
 * up vehicle and body through the owner's interfaces on each call.
 */
#include "ai/AIAvoidable.h"

#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>

bool AIDriverAvoidance::IsAvoidable() const {
    if (!mAvoidable || !(mAvoidRadius > 0.0f)) return false;
    IVehicle* vehicle = nullptr;
    return AI::IAvoidable::QueryInterface(&vehicle) && vehicle->IsActive();
}

bool AIDriverAvoidance::GetAvoidShape(Vector3& position, float& radius) const {
    if (!IsAvoidable()) return false;
    IRigidBody* body = nullptr;
    if (!AI::IAvoidable::QueryInterface(&body)) return false;
    // With the default radius of 20, speed widens the circle only above 10: at 30 it is 60.
    radius = std::max(mAvoidRadius, 2.0f * body->GetSpeed());
    position = body->GetPosition();
    return true;
}
