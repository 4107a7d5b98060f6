/*
 * Takes over the vehicle's transform and counts the step.
 */
#include "physics/AttachSystem.h"

void AttachSystemInPhysics::Update(const Matrix4& transform, float dt) {
    // The negated comparison also turns away a NaN dt.
    if (!mActive || !(dt > 0.0f)) return;
    mTransform = transform;
    ++mUpdates;
}
