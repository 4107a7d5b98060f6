#pragma once
// Audio events: the collision sound that gameplay's impacts create and that
// a collision state plays.
#include <cstdint>

class CSTATE_Base;

namespace Sound {

class CollisionEvent {
public:
    virtual ~CollisionEvent() = default;
    // Clears the in-use flag, forgets the owner state and drops a reference;
    // the event is deleted with its last reference.
    virtual void Release();

    int32_t mInUse = 0;
    int32_t mMagnitude = 0;
    int32_t mReferences = 1;
    CSTATE_Base* mOwner = nullptr;
};

} // namespace Sound
