// The rig's damage image and its state snapshots as the rig asks for them.
// No car has a damage image file to be read yet, so a request finds none and
// the rig stays unloaded; a snapshot has no pieces to transfer.
#include "physics/damage/AttachSystem.h"

bool AttachSystemInPhysics::RequestDamageFile() {
    mResource = nullptr;
    return false;
}

int32_t AttachSystemInPhysics::TransferState(AttachStateContext& context) {
    return context.length;
}

int32_t AttachSystemInPhysics::RestoreState(const void*, int32_t) {
    return 0;
}

void ReleaseDamageImage(void*) {}
