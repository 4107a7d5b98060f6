/*
 * Lets photo mode reach the garage's camera and the first local player's car without knowing
 * either. Both are looked up on each call, since the garage or the car may be absent.
 */
#include "game/program/PhotoModeWiring.h"

#include "camera/GarageDebugCameraMovers.h"
#include "frontend/garage/FeGarageMain.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "world/WorldConn.h"

#include <cmath>

SelectCarCameraMover* ProgramPhotoModeHooks::GarageCamera() {
    Garage::FeGarageMain* garage = Garage::FeGarageMain::Get();
    return garage != nullptr ? garage->GetCameraMover() : nullptr;
}

void ProgramPhotoModeHooks::ReleaseGarageCamera() {
    if (SelectCarCameraMover* camera = GarageCamera()) camera->SetZoomInput(0.0f, false);
}

// Writes out only on success; without a player or a car it stays as it was.
bool ProgramPhotoModeHooks::FirstPlayerVehiclePosition(bVector3& out) {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    if (simable == nullptr) return false;
    const bVector3 at = WorldConn::ToRenderVector(simable->GetPosition());
    // A car whose place is not a number gives the camera no target.
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
    out = at;
    return true;
}

void InstallPhotoModeWiring() {
    // Static because the service is given its address, which must stay valid after this function
    // returns.
    static ProgramPhotoModeHooks hooks;
    FEPhotoModeHooksService::Install(&hooks);
}
