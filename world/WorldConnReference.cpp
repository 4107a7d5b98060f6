/*
 * Resolves a world id by scanning the published bodies on every read, so the pointers returned
 * lead into the body itself and should be fetched again, not kept.
 */
#include "world/WorldConnReference.h"

namespace WorldConn {

const Body* Body::Find(uint32_t worldId) {
    if (worldId == 0) return nullptr;
    for (const Body* body : List)
        if (body->mWorldId == worldId) return body;
    return nullptr;
}

const Matrix4* Reference::GetMatrix() const {
    const Body* body = Body::Find(mWorldId);
    return body != nullptr ? &body->GetMatrix() : nullptr;
}

const bVector3* Reference::GetVelocity() const {
    const Body* body = Body::Find(mWorldId);
    return body != nullptr ? &body->GetVelocity() : nullptr;
}

} // namespace WorldConn
