/*
 * Answers gameplay's questions about the world by passing each call to the system that owns it,
 * such as the track streamer, the scenery, the props or the game flow. The class holds no state of
 * its own, so an answer is read at the moment of the call. Where a player vehicle, a race status
 * or a preset collection may be missing, the method checks first and falls back to false, no
 * action or -1.
 */
#include "ai/Gps.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "gameplay/AttribRead.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GameplayStartup.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackStreamer.h"

namespace {

// The preset-ride collections and their race mode (0 grip .. 3 speed).
constexpr uint32_t kPresetRideClass = 0x27E73952u;
constexpr uint32_t kPresetMode = Attrib::StringToKey("Mode");

// Null at the first missing link: no player, a player without a simable, or a simable that hands
// back no vehicle.
IVehicle* FirstPlayerVehicle() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_ALL);
    ISimable* simable = player ? player->GetSimable() : nullptr;
    IVehicle* vehicle = nullptr;
    if (simable) simable->QueryInterface(&vehicle);
    return vehicle;
}

} // namespace

bool GameplayWorldImpl::IsStreamerLoading() {
    return !TrackStreamer::Get().IsLoadingComplete();
}

bool GameplayWorldImpl::WaitForCurrentLoadingToComplete() {
    return TrackStreamer::Get().WaitForCurrentLoadingToComplete();
}

void GameplayWorldImpl::EnableZoneSwitching() {
    TrackStreamer::Get().EnableZoneSwitching();
}

void GameplayWorldImpl::AddZoneCallback(ZoneCallback callback) {
    TrackStreamer::Get().AddZoneCallback(callback);
}

void GameplayWorldImpl::RemoveZoneCallback(ZoneCallback callback) {
    TrackStreamer::Get().RemoveZoneCallback(callback);
}

void GameplayWorldImpl::StreamWorldAround(const Vector3& position, bool wait) {
    Sim::StreamWorldAround(position, wait);
}

void GameplayWorldImpl::DisableAllSceneryGroups() {
    SceneryGroup::DisableAll(true);
}

void GameplayWorldImpl::EnableSceneryGroup(uint32_t key) {
    SceneryGroup::Enable(key, false);
}

void GameplayWorldImpl::ResetWorldStateForRestart() {
    WorldRenderer().ResetWorldStateForRestart();
}

void GameplayWorldImpl::ResetWorldCollision() {
    WorldProps().RefreshAll();
}

void GameplayWorldImpl::RebuildRaceRoutes() {
    if (GRaceStatus* race = GRaceStatus::Get()) race->RebuildRoute();
}

bool GameplayWorldImpl::PlaceFirstPlayerVehicle(const Vector3& position, const Vector3& direction, bool on) {
    IVehicle* vehicle = FirstPlayerVehicle();
    if (!vehicle) return false;
    // The pose is set before the switch, so the vehicle is already in position when it is
    // activated.
    vehicle->Place(position, direction, true);
    if (on)
        vehicle->Activate();
    else
        vehicle->Deactivate();
    return true;
}

bool GameplayWorldImpl::IsBootToRace() {
    return TheBootToRace.active;
}

bool GameplayWorldImpl::IsCinematicPlaying() {
    return TheGameSwitches.cinematicPlaying;
}

bool GameplayWorldImpl::CanPauseGame() {
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::CanPauseGame();
}

const char* GameplayWorldImpl::GetTrackName() {
    // The pointer looks into the string's own buffer: the caller must not free it, and it holds
    // only while that string is alive and unchanged.
    return TheGameFlowManager().PendingTrack().c_str();
}

void GameplayWorldImpl::ClearGpsDestination() {
    Gps::ClearDestination();
}

int GameplayWorldImpl::PresetRideDiscipline(uint32_t presetKey) {
    const Attrib::Instance preset(kPresetRideClass, presetKey);
    // An unknown key stops here, before Read needs a collection.
    if (preset.GetCollection() == nullptr) return -1;
    return GameplayAttrib::Read<int32_t>(&preset, kPresetMode);
}
