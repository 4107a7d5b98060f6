#include "gameplay/GPresentationController.h"

#include "gameplay/GameplayServices.h"

void GPresentationController::Reset(bool full) {
    GameplayPeersService::Get().ResetPresentation(full);
}
