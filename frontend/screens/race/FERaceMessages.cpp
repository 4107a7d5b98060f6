/*
 * Wraps four Hermes messages for the race flows: each function builds one on the stack, sets its
 * field where it has one, and posts it to the port that listens.
 */
#include "frontend/screens/race/FERaceMessages.h"

#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

void PostNotifyEscaped(int32_t reason) {
    Hermes::MNotifyEscaped message;
    message.Reason = reason;
    message.Post(Hermes::Ports::kGameplay);
}

void PostFlowReadyForOutro() {
    Hermes::MFlowReadyForOutro message;
    message.Post(Hermes::Ports::kGameplay);
}

void PostNotifyExitHeat() {
    Hermes::MNotifyExitHeat message;
    message.Post(Hermes::Ports::kGameplay);
}

void PostUnfreezeCamera() {
    Hermes::MFreezeCamera message;
    message.IsFrozen = 0;
    message.Post(Hermes::Ports::kCameraMessagePort);
}
