/*
 * Weighs a request for a new body against the live count and a limit chosen by priority, and
 * presents both body pools as one index range. Only a complex request can also cost an existing
 * object its place.
 */
#include "physics/BodyBudgets.h"

#include "game/sim/Simable.h"
#include "physics/RigidBody.h"
#include "physics/SimpleRigidBody.h"

bool RequestComplexBodySlot(const Vector3& position, bool priority) {
    const unsigned limit = priority ? kPriorityBodyLimit : kComplexBodyLimit;
    const unsigned count = RigidBody::GetCount();
    if (count < limit) return true;
    // At exactly the limit the request is refused but nothing is killed; that takes a count above
    // it.
    if (count == limit) return false;
    // Too many: the farthest disposable object at rest goes.
    ISimable* farthest = nullptr;
    // Below any squared distance, so a candidate at distance 0 can still win.
    float farthestDistance = -1.0f;
    for (IDisposable* d : UTL::Listable<IDisposable, 256>::List) {
        if (d->IsRequired()) continue;
        const UCOM::Object* object = d->UCOM::IUnknown::GetOwner();
        if (object == nullptr) continue;
        const ICollisionBody* body = object->QueryInterface<ICollisionBody>();
        ISimable* simable = object->QueryInterface<ISimable>();
        if (body == nullptr || simable == nullptr || !body->IsSleeping()) continue;
        const Vector3& p = body->GetPosition();
        const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        if (distance > farthestDistance) {
            farthestDistance = distance;
            farthest = simable;
        }
    }
    if (farthest != nullptr) farthest->Kill();
    // Refused even after a kill, so the caller has to ask again.
    return false;
}

bool RequestSimpleBodySlot(const Vector3&, bool priority) {
    return SimpleRigidBody::GetCount() < (priority ? kPriorityBodyLimit : kSimpleBodyLimit);
}

IRigidBody* GetSimulatedBody(unsigned index) {
    // Simple bodies come first: index kMaxBodies of that pool is rigid body 0.
    if (index < SimpleRigidBody::kMaxBodies) return SimpleRigidBody::GetByIndex(index);
    if (index < SimpleRigidBody::kMaxBodies + RigidBody::kMaxBodies)
        return RigidBody::GetByIndex(index - SimpleRigidBody::kMaxBodies);
    return nullptr;
}
