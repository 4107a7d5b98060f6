#include "audio/game/AudioEvents.h"

namespace Sound {

void CollisionEvent::Release() {
    mInUse = 0;
    mOwner = nullptr;
    if (--mReferences <= 0) delete this;
}

} // namespace Sound
