/*
 * Adapters that answer questions from the AI drivers, road navigation, the master clock and the
 * gameplay manager by passing them on to the race status, its parameters, the career game or the
 * current event. They add no fields of their own: a method that needs one of those objects fetches
 * it again on each call, so a race may come or go between two calls. When the object is absent, a
 * query gives a neutral answer and a command does nothing. InstallRaceStatusServices must run
 * before callers can reach these adapters through the service classes.
 */
#include "gameplay/GRaceStatusServices.h"

#include "ai/roadnav/WRoadNetwork.h"

#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GMarker.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

namespace {

// Null has two causes here: no race status exists, or one exists but has no parameters. Callers
// test the one result for both, which is why HasRaceParameters can be false while Exists is true.
GRaceParameters* Race() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceParameters() : nullptr;
}

} // namespace

bool GRaceStatusForAI::Exists() {
    return GRaceStatus::Get() != nullptr;
}
int GRaceStatusForAI::GetState() {
    GRaceStatus* race = GRaceStatus::Get();
    // The && binds tighter than the ?:, so this yields 1 only for a race that exists and is
    // active. An existing but inactive race gives 0, the same as no race.
    return race != nullptr && race->IsRaceActive() ? 1 : 0;
}
int GRaceStatusForAI::GetPlayMode() {
    GRaceStatus* race = GRaceStatus::Get();
    // With no race this gives 0, whereas GRaceStatusPeers::GetPlayMode gives -1, so the two are
    // not interchangeable as a test for a missing race.
    return race != nullptr ? race->GetPlayMode() : 0;
}
float GRaceStatusForAI::GetGapFactor() {
    // The catch-up scale set by the dynamic difficulty, which keeps none yet.
    return 0.0f;
}
bool GRaceStatusForAI::HasRaceParameters() {
    return Race() != nullptr;
}
int GRaceStatusForAI::GetRaceType() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRaceType() : -1;
}
int GRaceStatusForAI::RaceTypeToRaceMode(int raceType) {
    // The leading :: selects the free function. Without it the name would resolve to this method,
    // which would call itself without end.
    return ::RaceTypeToRaceMode(raceType);
}
int GRaceStatusForAI::RaceTypeToRaceKind(int raceType) {
    return ::RaceTypeToRaceKind(raceType);
}
bool GRaceStatusForAI::IsPursuitRace() {
    GRaceParameters* p = Race();
    return p != nullptr && p->IsPursuitRace();
}
bool GRaceStatusForAI::IsFlag1C650104() {
    GRaceParameters* p = Race();
    return p != nullptr && p->IsFlag1C650104();
}
bool GRaceStatusForAI::IsFlag8CB01ABF() {
    GRaceParameters* p = Race();
    return p != nullptr && p->IsFlag8CB01ABF();
}
bool GRaceStatusForAI::IsFlag096FDDEB() {
    GRaceParameters* p = Race();
    return p != nullptr && p->IsFlag096FDDEB();
}
bool GRaceStatusForAI::IsFlagB0A24ADC() {
    GRaceParameters* p = Race();
    // Unlike the neighbouring flag queries, this one is answered by a differently named method,
    // HasFinish.
    return p != nullptr && p->HasFinish();
}
bool GRaceStatusForAI::IsFlag6A9A6F5B() {
    GRaceParameters* p = Race();
    return p != nullptr && p->IsFlag6A9A6F5B();
}
float GRaceStatusForAI::GetMasterTimerTime() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetMasterTimerTime() : 0.0f;
}
int GRaceStatusForAI::GetParameterInt(uint32_t key, int fallback) {
    GRaceParameters* p = Race();
    if (p == nullptr) return fallback;
    // The packs are ensured before the instance is read. The fallback then covers a missing race
    // and a failed read, but not a stored zero: a key holding 0 returns 0 even when the fallback
    // is 5.
    p->EnsurePacks();
    int32_t value = 0;
    return GameplayAttrib::ReadElement(p->GetInstance(), key, 0, &value, sizeof value) ? value : fallback;
}
bool GRaceStatusForAI::GetParameterBool(uint32_t key, bool fallback) {
    GRaceParameters* p = Race();
    if (p == nullptr) return fallback;
    p->EnsurePacks();
    // The element is read as a single byte and any non-zero value counts as true, so a stored 2
    // gives true. The fallback is used only when there is no race or the read fails.
    uint8_t value = 0;
    return GameplayAttrib::ReadElement(p->GetInstance(), key, 0, &value, sizeof value) ? value != 0
                                                                                       : fallback;
}
uint32_t GRaceStatusForAI::GetRouteFlags() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? static_cast<uint32_t>(race->routeFlags) : 0u;
}
bool GRaceStatusForAI::IsRaceRouteMarked() {
    GRaceStatus* race = GRaceStatus::Get();
    // Both conditions are needed: a race that keeps node distances but is not active does not
    // count as marked.
    return race != nullptr && race->IsRaceActive() && race->keepsNodeDistances;
}
bool GRaceStatusForAI::IsOnline() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && race->IsOnline();
}
GRacerInfo* GRaceStatusForAI::GetRacerInfo(const ISimable* vehicle) {
    GRaceStatus* race = GRaceStatus::Get();
    // Racers are looked up by the vehicle's instance handle, so the vehicle is tested before it is
    // dereferenced.
    return race != nullptr && vehicle != nullptr ? race->GetRacerInfo(vehicle->GetInstanceHandle()) : nullptr;
}
float GRaceStatusForAI::GetRacerRaceLength(const GRacerInfo* racer) {
    // Every racer drives the one route the race status measured.
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && racer != nullptr ? race->raceLength : 0.0f;
}
float GRaceStatusForAI::GetRacerCompletion(const GRacerInfo* racer) {
    return racer != nullptr ? racer->completion : 0.0f;
}
float GRaceStatusForAI::GetRacerDistance(const GRacerInfo* racer) {
    return racer != nullptr ? racer->distanceDriven : 0.0f;
}
uint32_t GRaceStatusForAI::GetRacerFinishReasons(const GRacerInfo* racer) {
    return racer != nullptr ? racer->results.finishReason : 0;
}
int GRaceStatusForAI::GetRacerState(const GRacerInfo* racer) {
    return racer != nullptr ? racer->state : -1;
}
bool GRaceStatusForAI::GetRaceTimer(const GRacerInfo* racer, float& seconds) {
    // On false, seconds keeps whatever the caller had in it, so the result must be checked before
    // the value is used.
    if (racer == nullptr) return false;
    seconds = racer->GetRaceTime();
    return true;
}
void GRaceStatusForAI::CountInsuranceClaim(GRacerInfo* racer) {
    if (racer != nullptr) racer->counters[0] += 1;
}
int GRaceStatusForAI::GetRacerCheckpointsLeft(const GRacerInfo* racer) {
    GRaceStatus* race = GRaceStatus::Get();
    // Zero is also the answer for a missing race or racer, so it does not by itself prove that the
    // racer has passed every checkpoint.
    return race != nullptr && racer != nullptr ? race->GetCheckpointsLeft(*racer) : 0;
}
bool GRaceStatusForAI::GetRacerCheckpointAhead(const GRacerInfo* racer, int k, float out[3]) {
    GRaceStatus* race = GRaceStatus::Get();
    // The position goes into a local first, and out is written only after the lookup succeeds. On
    // false the caller's three floats are unchanged.
    Vector3 at{};
    if (race == nullptr || racer == nullptr || !race->GetCheckpointAhead(*racer, k, at)) return false;
    out[0] = at.x;
    out[1] = at.y;
    out[2] = at.z;
    return true;
}

bool GRaceStatusForRoad::Exists() {
    return GRaceStatus::Get() != nullptr;
}
bool GRaceStatusForRoad::HasRaceParameters() {
    return Race() != nullptr;
}
int GRaceStatusForRoad::GetNumShortcuts() {
    GRaceParameters* p = Race();
    return p != nullptr ? p->GetNumLayoutMarkers7B6D296E() : 0;
}
bool GRaceStatusForRoad::GetShortcutMarker(int index, Vector3& position, Vector3& direction) {
    GRaceParameters* p = Race();
    const GMarker* marker = p != nullptr ? p->GetLayoutMarker7B6D296E(index) : nullptr;
    // The index is not range-checked here; a null marker is what signals failure, and position and
    // direction then stay as they were.
    if (marker == nullptr) return false;
    position = marker->GetMarkerPosition();
    direction = marker->GetFacing();
    return true;
}
void GRaceStatusForRoad::GetShortcutChances(int index, float& a, float& b) {
    // Both outputs are cleared before the lookup, so a missing race or marker leaves the caller
    // with 0 and 0 and not with stale values.
    a = b = 0.0f;
    GRaceParameters* p = Race();
    const GMarker* marker = p != nullptr ? p->GetLayoutMarker7B6D296E(index) : nullptr;
    if (marker == nullptr) return;
    GameplayAttrib::ReadElement(marker, 0x16FABA11u, 0, &a, sizeof a);
    GameplayAttrib::ReadElement(marker, 0x4EFB950Au, 0, &b, sizeof b);
}

bool GRaceStatusForRoad::GetShortcutFlag(int shortcut) {
    const GRaceStatus* race = GRaceStatus::Get();
    // The range test stands before the gate query, so IsBranchGateOpen is only asked about indices
    // from 0 to kMaxBranches - 1. Anything else reads as a closed gate.
    return race != nullptr && shortcut >= 0 && shortcut < GRaceStatus::kMaxBranches &&
           race->IsBranchGateOpen(shortcut);
}
int GRaceStatusForRoad::GetPairedShortcut(int shortcut) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || shortcut < 0) return GRaceStatus::kNoBranch;
    const int paired = race->GetBranchSuccessor(shortcut);
    // Any successor outside the branch range, including one equal to kMaxBranches, is turned into
    // kNoBranch, so callers have a single value to test for.
    return paired >= 0 && paired < GRaceStatus::kMaxBranches ? paired : GRaceStatus::kNoBranch;
}
int GRaceStatusForRoad::FindBypassedShortcut(int road) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || road < 0 || !WRoadNetwork::IsLoaded()) return GRaceStatus::kNoBranch;
    for (int i = 0; i < GRaceStatus::kMaxBranches; ++i) {
        const int entry = race->branchEntry[i];
        // The entry is validated before GetSegment uses it. The lowest matching branch wins: if
        // the entries of branches 0, 1 and 2 lie on roads 3, 7 and 7, asking for road 7 returns 1.
        if (WRoadNetwork::IsSegmentIndex(entry) && WRoadNetwork::GetSegment(entry).road == road) return i;
    }
    return GRaceStatus::kNoBranch;
}

float GRaceStatusClock::GetMasterTimerTime() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetMasterTimerTime() : 0.0f;
}

bool GRaceStatusPeers::HasRaceStatus() {
    return GRaceStatus::Get() != nullptr;
}
bool GRaceStatusPeers::IsRaceActive() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && race->IsRaceActive();
}
int GRaceStatusPeers::GetPlayMode() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetPlayMode() : -1;
}
void GRaceStatusPeers::SetPlayMode(int mode) {
    if (GRaceStatus* race = GRaceStatus::Get()) race->SetPlayMode(mode);
}
GRaceParameters* GRaceStatusPeers::GetRace() {
    return Race();
}
void GRaceStatusPeers::SetRoaming() {
    if (GRaceStatus* race = GRaceStatus::Get()) race->SetRoaming();
}
void GRaceStatusPeers::UpdateRaceStatus(float dt) {
    if (GRaceStatus* race = GRaceStatus::Get()) race->Update(dt);
}
void GRaceStatusPeers::NotifyProgressWrappers() {
    ::NotifyProgressWrappers();
}
bool GRaceStatusPeers::IsCurrentHubCareer() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    // The checks run left to right, so a missing game or a game without a current hub gives false
    // before IsCareer is reached.
    return game && game->GetCurrentHub() && game->GetCurrentHub()->IsCareer();
}
void GRaceStatusPeers::CountTrackRecord(int raceMode) {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->IncrementTrackRecordCount(raceMode);
}
void GRaceStatusPeers::MarkHubTrackRecord() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    if (GHub* hub = game ? game->GetCurrentHub() : nullptr) hub->SetTrackRecordFlag();
}
void GRaceStatusPeers::CreateHubActivities() {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->CreateHubActivities();
}
void GRaceStatusPeers::DestroyHubActivities() {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->DestroyHubActivities();
}

void GRaceStatusPeers::SetUpBootHub() {
    if (GKelmorathGame* game = GKelmorathGame::Get()) game->SetUpBootHub();
}

uint32_t GRaceStatusPeers::GetCurrentEventKey() {
    const GEvent* event = GEvent::Get();
    // Zero stands for no current event.
    return event != nullptr ? event->GetKey() : 0;
}

void InstallRaceStatusServices() {
    // The services are static because their addresses are handed out below and must stay valid
    // after this function returns. A repeated call installs the same four objects again.
    static GRaceStatusForAI ai;
    static GRaceStatusClock clock;
    static GRaceStatusPeers peers;
    static GRaceStatusForRoad road;
    AI::RaceStatusService::Install(&ai);
    RoadRaceService::Install(&road);
    RaceMasterClockService::Install(&clock);
    GameplayPeersService::Install(&peers);
}
