// The race flow's partners inside gameplay: the race preparation, the race
// world's opponent steps and the race-flow adapters' peers, answered by the
// opponent manager and its pickers, the event being raced, the gameplay
// manager and the AI performance settings.
#include "ai/roadnav/WRaceLineTable.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Activity.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManager.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/ShadowCarRecords.h"
#include "vehicle/behavior/IVehicle.h"

namespace {

// Calls `f` on every opponent of the manager, in key order.
template <class F> void ForEachOpponent(F f) {
    // Without a manager `f` is not called at all. The iterator moves on after `f` returns, so `f`
    // must leave the current opponent in the manager.
    GOpponentManager* manager = GOpponentManager::Get();
    if (manager == nullptr) return;
    for (GOpponentManager::Iterator it = manager->Begin(); it.Get() != nullptr; it.Next())
        f(*it.Get());
}

// Null both without a race status and when the status holds no race, so callers test one pointer
// for either case.
GRaceParameters* RaceOfStatus() {
    GRaceStatus* status = GRaceStatus::Get();
    return status != nullptr ? status->GetRaceParameters() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The race preparation.

void GameplayRacePreparation::RunLoadingFrame() {
    ::RunLoadingFrame();
}

// The picker builds its list for the hub the career section service reports as current; without a
// manager no list is built.
void GameplayRacePreparation::ChooseOpponents() {
    if (GOpponentManager* manager = GOpponentManager::Get())
        manager->OfflinePicker().BuildRaceList(CareerSectionPartsService::Get().CurrentHub());
}

// Answers whether AI opponents are enabled; a missing manager counts as disabled.
bool GameplayRacePreparation::ChooserFlag() {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr && manager->AreAIOpponentsEnabled();
}

int GameplayRacePreparation::PresentOpponentCount() {
    // An event takes precedence even when it has no entrants: its 0 is returned and the manager's
    // opponents are not counted.
    if (GEvent* event = GEvent::Get()) return event->GetEntrantCount();
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->CountOpponents() : 0;
}

int GameplayRacePreparation::BootOpponentCount() {
    return TheBootToRace.opponentCount;
}

bool GameplayRacePreparation::IsPracticeRace() {
    return ShadowCarRecords::IsPracticeRace();
}

uint32_t GameplayRacePreparation::GetOpponentCandidate(int index) {
    return GManager::Get().GetOpponentCandidate(index);
}

// Creates the opponent in the manager first, then marks it as entered and adds it to the event if
// there is one. Without an event the opponent still exists and stays marked as entered.
void GameplayRacePreparation::CreateLocalAIOpponent(uint32_t candidate, int id, int aiNumber) {
    GOpponentManager* manager = GOpponentManager::Get();
    GOpponent* opponent = manager != nullptr
                              ? manager->CreateLocalAIOpponent(candidate, static_cast<uint32_t>(id), aiNumber)
                              : nullptr;
    // Every slot in use: nothing is entered.
    if (opponent == nullptr) return;
    opponent->SetEntered();
    if (GEvent* event = GEvent::Get()) event->AddEntrant(opponent);
}

void GameplayRacePreparation::AssignGridPositions() {
    if (GEvent* event = GEvent::Get()) event->AssignGridPositions();
}

// Replaces whatever `out` held. Entries follow the manager's key order, not grid order, so a
// caller that needs the grid has to use the slot in each entry.
void GameplayRacePreparation::GetOpponents(std::vector<GridEntry>& out) {
    out.clear();
    // An opponent's racer slot is its grid index.
    ForEachOpponent([&out](GOpponent& o) {
        out.push_back({o.GetKey(), o.GetRacerSlot(), o.IsArtificial(), o.IsLocalHuman()});
    });
}

// The vehicle cache is emptied before the race world is prepared. The race parameters are looked
// up after that step, so the AI settings get the race the status holds by then, or null.
void GameplayRacePreparation::PrepareWorld() {
    GManager::Get().ClearVehicleCache();
    PrepareRaceWorld();
    PrepareAIPerformanceSettings(RaceOfStatus());
}

void GameplayRacePreparation::ApplyTeamBonus(int teamSize) {
    ApplyRaceTeamBonus(teamSize);
}

// An unknown key is ignored. Joining comes first; the collision setting is applied only online,
// and only to an opponent that already has a vehicle.
void GameplayRacePreparation::JoinRace(uint32_t key, bool online, bool bodyOn) {
    GOpponentManager* manager = GOpponentManager::Get();
    GOpponent* opponent = manager != nullptr ? manager->FindOpponent(key) : nullptr;
    if (opponent == nullptr) return;
    opponent->JoinRace(0);
    if (online)
        if (HSIMABLE vehicle = opponent->GetSimable())
            OpponentWorldService::Get().SetCarCollisions(vehicle, bodyOn);
}

void GameplayRacePreparation::PrepareRaceVehicles(uint32_t raceKey) {
    // A key that names no activity ends the call here, before the manager is asked to prepare
    // anything.
    if (GManager::FindActivityByKey(raceKey) == nullptr) return;
    GRaceParameters* race = RaceOfStatus();
    // The race in the status is used only if its key is the one asked for. Otherwise the database
    // is searched, which also accepts an alias, so the race found may carry a different key from
    // `raceKey`.
    if (race == nullptr || race->GetCollectionKey() != raceKey) {
        GRaceDatabase* db = GRaceDatabase::Get();
        race = db != nullptr ? db->FindRaceOrAlias(raceKey) : nullptr;
    }
    // `race` can still be null here, when there is no database or the search finds nothing.
    GManager::Get().PrepareRaceVehicles(race);
}

// Both commits are posted as events on the general queue, audio ahead of render, rather than
// carried out by a direct call.
void GameplayRacePreparation::CommitAssets() {
    EventSys::Post<ECommitAudioAssets>(EventSys::kGeneralQueue);
    EventSys::Post<ECommitRenderAssets>(EventSys::kGeneralQueue);
}

void GameplayRacePreparation::ResetSound() {
    GameplayWorldService::Get().ResetSoundForGameplay();
}

// A null handle, a handle with no live object and an object without a vehicle interface all count
// as loaded, so a caller waiting on this answer is not held up by a car that does not exist.
bool GameplayRacePreparation::IsVehicleLoaded(HSIMABLE vehicle) {
    ISimable* simable = vehicle != nullptr ? ISimable::FindInstance(vehicle) : nullptr;
    IVehicle* face = nullptr;
    if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&face);
    return face == nullptr || !face->IsLoading();
}

bool GameplayRacePreparation::IsStreamerIdle() {
    return !GameplayWorldService::Get().WaitForCurrentLoadingToComplete();
}

bool GameplayRacePreparation::AreCachedVehiclesReady() {
    return GManager::Get().AreCachedVehiclesReady();
}

// Undoes what practice did to the cars: attachments are restored and damage goes back to the value
// each opponent started with, which need not be zero.
void GameplayRacePreparation::RestoreOpponentsAfterPractice() {
    ForEachOpponent([](GOpponent& o) {
        o.RestoreAttachments();
        o.SetDamage(o.GetStartDamage());
    });
}

// Each opponent decides for itself when the save and repair can happen, so the work may not be
// finished when this returns.
void GameplayRacePreparation::SaveAndRepairOpponents() {
    ForEachOpponent([](GOpponent& o) { o.SaveAndRepairWhenSafe(); });
}

bool GameplayRacePreparation::JumpToMarker(uint32_t key) {
    return GManager::Get().JumpToMarker(key, false);
}

// ---------------------------------------------------------------------------
// The race world's opponent steps.

void GameplayRaceWorld::LeaveRace(uint32_t opponentKey) {
    GOpponentManager* manager = GOpponentManager::Get();
    if (GOpponent* opponent = manager != nullptr ? manager->FindOpponent(opponentKey) : nullptr)
        opponent->LeaveRace();
}

// Gives a segment's end nodes in driving order. For nodes 12 and 40, forward gives start 12 and
// end 40, while reverse gives start 40 and end 12. When the network is not loaded or the index is
// not valid, the answer is false and both outputs keep their values.
bool GameplayRaceWorld::GetSegmentNodes(uint16_t segment, bool reverse, uint16_t& start, uint16_t& end) {
    if (!WRoadNetwork::IsLoaded() || !WRoadNetwork::IsSegmentIndex(segment)) return false;
    const WRoadSegment& s = WRoadNetwork::GetSegment(segment);
    start = uint16_t(reverse ? s.nodes[1] : s.nodes[0]);
    end = uint16_t(reverse ? s.nodes[0] : s.nodes[1]);
    return true;
}

void GameplayRaceWorld::FlushDeferredReleases() {
    Sim::FlushDeferredReleases();
}

// The untyped pointer must really be a GCharacter, since the cast checks nothing. Only its
// collection key is passed to the manager.
void GameplayRaceWorld::ReturnOpponentCharacter(const void* character) {
    if (character == nullptr) return;
    GManager::Get().AddOpponentCharacter(static_cast<const GCharacter*>(character)->GetCollectionKey());
}

namespace {

// Null without a race status, which turns the recording, ghost and timeline steps below into
// no-ops outside a race.
GRacerInfo* RacerInSlot(int slot) {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetRacerInfoByIndex(slot) : nullptr;
}

} // namespace

void GameplayRaceWorld::StartRecording(int racerSlot) {
    if (GRacerInfo* racer = RacerInSlot(racerSlot)) racer->StartRecording();
}

void GameplayRaceWorld::StartGhosts(int racerSlot) {
    if (GRacerInfo* racer = RacerInSlot(racerSlot)) racer->StartGhosts();
}

void GameplayRaceWorld::StopGhosts(int racerSlot) {
    if (GRacerInfo* racer = RacerInSlot(racerSlot)) racer->StopGhosts();
}

void GameplayRaceWorld::UpdateTimelines(int racerSlot, float dt) {
    if (GRacerInfo* racer = RacerInSlot(racerSlot)) racer->UpdateTimelines(dt);
}

void GameplayRaceWorld::ReleaseTimelines(int racerSlot) {
    if (GRacerInfo* racer = RacerInSlot(racerSlot)) racer->ReleaseTimelines();
}

void GameplayRaceWorld::LoadRaceLine(uint32_t layoutKey) {
    // A failed load also unloads the table, so a race without a line of its own does not run on
    // one left from an earlier layout.
    if (!WRaceLineTable::Load(layoutKey)) WRaceLineTable::Unload();
}

void GameplayRaceWorld::ResetWorldForRoaming() {
    WRaceLineTable::Unload();
}

// ---------------------------------------------------------------------------
// The race-flow adapters' peers.

int OpponentManagerRaceFlowPeers::OpponentCount() {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->CountOpponents() : 0;
}

// Counts through the manager in key order, so an index means the same opponent only while the set
// of opponents is unchanged. A negative index, or one past the end, matches nothing and gives
// null.
GOpponent* OpponentManagerRaceFlowPeers::OpponentAt(int index) {
    GOpponent* found = nullptr;
    int i = 0;
    ForEachOpponent([&](GOpponent& o) {
        if (i++ == index) found = &o;
    });
    return found;
}

GOpponent* OpponentManagerRaceFlowPeers::FindOpponent(uint32_t key) {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->FindOpponent(key) : nullptr;
}

GOpponent* OpponentManagerRaceFlowPeers::CreateRemoteHumanOpponent(const char* name, uint32_t key) {
    GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->CreateRemoteHumanOpponent(name, key) : nullptr;
}

void OpponentManagerRaceFlowPeers::SetRemoteCar(GOpponent& opponent, uint32_t carKey,
                                                const FEBlueprint& blueprint) {
    // An opponent that does not offer the remote-human interface, such as a local AI one, is left
    // as it is.
    GIRemoteHumanOpponent* remote = QueryOpponent<GIRemoteHumanOpponent>(&opponent);
    if (remote == nullptr) return;
    remote->SetPeerValue(carKey);
    remote->SetBlueprint(blueprint);
}

bool OpponentManagerRaceFlowPeers::HasEvent() {
    return GEvent::Exists();
}

// Returns 0 when there is no event; HasEvent tells that case apart from an event whose heat is 0.
int OpponentManagerRaceFlowPeers::GetCurrentHeat() {
    GEvent* event = GEvent::Get();
    return event != nullptr ? event->GetHeat() : 0;
}

int OpponentManagerRaceFlowPeers::GetHeatCount() {
    GEvent* event = GEvent::Get();
    return event != nullptr ? event->GetHeatCount() : 0;
}

void OpponentManagerRaceFlowPeers::SetCurrentHeat(int heat) {
    if (GEvent* event = GEvent::Get()) event->SetHeat(heat);
}

void OpponentManagerRaceFlowPeers::EndHeat() {
    if (GEvent* event = GEvent::Get()) event->Tally();
}

// Leaves `tier` untouched on failure. GetHubDifficultyTier relies on the boolean to fall back to
// tier 0 when the career has no current hub.
bool GameplayRaceWorld::GetCurrentHubTier(int& tier) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    if (hub == nullptr) return false;
    tier = GameplayAttrib::Read<int32_t>(hub, GHub::kLevel);
    return true;
}
