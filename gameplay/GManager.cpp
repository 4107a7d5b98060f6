/*
 * Holds the running state of the gameplay world and moves it through start, update and stop.
 * InitGameplayManager publishes the manager and loads its data. StartGameplay then builds the
 * runtime instances, activates the starting activities and opens gameplay, Update steps race
 * status, characters and icons, and StopGameplay takes the session down in turn. Vehicle cache,
 * live-character list, activation list, progress values and start markers are shared between these
 * phases, so where a list is filled or emptied matters. World, race status and icons are reached
 * through services, and lookups for a missing race or database mostly end in a quiet default.
 */
#include "gameplay/GManager.h"
#include "gameplay/GMilestones.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/WorldIcons.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GMapManager.h"
#include "gameplay/GMarker.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GPresentationController.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayServices.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The published manager, null before InitGameplayManager and again from the start of
// ShutdownGameplayManager. Code that must tell whether a manager exists goes through TheGManager,
// since GManager::Get hides the null.
GManager* gManager = nullptr;

constexpr int kInRaceFlowState = 6;
constexpr int kCareerPlayMode = 3;

GameplayPeers& Peers() {
    return GameplayPeersService::Get();
}

GameplayWorld& World() {
    return GameplayWorldService::Get();
}

// Key 0 stands for "no marker set", so it is turned down before the class is asked.
bool CollectionExists(uint32_t key) {
    Attrib::Class* cls = GameplayClass();
    return key != 0 && cls != nullptr && cls->GetCollection(key) != nullptr;
}

// The downcast rests entirely on the custom flag in the race's record. A null race, a race without
// a record and an ordinary race all give null, which callers use as their test for "not custom".
GRaceCustom* AsCustom(GRaceParameters* race) {
    const RaceRecord* record = race ? race->GetRecord() : nullptr;
    return record && (record->flags & kRaceFlagCustom) ? static_cast<GRaceCustom*>(race) : nullptr;
}

// The activity of a race: a custom race's own, else the activity of the
// race's collection.
GActivity* ActivityOfRace(GRaceParameters* race) {
    if (!race) return nullptr;
    // A custom race may not have its activity yet; it then falls through to the lookup by
    // collection key, as an ordinary race does.
    if (GRaceCustom* custom = AsCustom(race); custom && custom->GetActivity()) return custom->GetActivity();
    return FindActivityByKey(race->GetCollectionKey());
}

} // namespace

// Position and facing of a gameplay collection's layout: the stored (x, y, z)
// is placed at (−y, z, x); the facing is (0, 0, 1) turned about the vertical
// axis by −heading/360 of a turn.
bool GameplayLayoutPose(uint32_t collectionKey, Vector3& position, Vector3& direction) {
    Attrib::Class* cls = GameplayClass();
    const GameplayLayout* layout = GameplayLayoutOf(cls ? cls->GetCollection(collectionKey) : nullptr);
    // Position and direction stay as the caller left them when there is no layout, so the result
    // has to be checked before they are used.
    if (!layout) return false;
    position = RenderToSimAxes(layout->position[0], layout->position[1], layout->position[2]);
    float heading = layout->heading;
    // A NaN or infinite heading would spread through the rotation into the facing, so it is read
    // as no turn. A heading of 90 gives -0.25 below, a quarter turn.
    if (!std::isfinite(heading)) heading = 0.0f;
    const Matrix4 turn = Matrix4RotationY(-heading / 360.0f);
    Vector3Rotate(Vector3{0.0f, 0.0f, 1.0f}, turn, direction);
    return true;
}

GManager* TheGManager() {
    return gManager;
}

GManager::GManager(const char* dataFileName) : mFileName(dataFileName) {
    ResetTimers();
}

// Cached vehicles still belong to the manager and go back to the world here. The published pointer
// is cleared only if it names this object, so destroying another manager leaves the current one in
// place.
GManager::~GManager() {
    ClearVehicleCache();
    if (gManager == this) gManager = nullptr;
}

// Without a published manager callers get a standby, made on first use and kept for the rest of
// the program. It is not stored in gManager, so TheGManager still answers null while the standby
// is in use.
GManager& GManager::Get() {
    if (gManager) return *gManager;
    static GManager* standby = new GManager(nullptr);
    return *standby;
}

namespace {
// Kept outside the manager because a failed load deletes the manager, and the reason must outlive
// it.
std::string gDataLoadError;
} // namespace

const std::string& GameplayDataLoadError() {
    return gDataLoadError;
}

// The manager is published as gameplay data and character host before it initialises and loads, so
// code reached from those steps can already find it. The map and opponent managers follow only
// after a successful load.
bool InitGameplayManager(const char* fileName) {
    auto* manager = new GManager(fileName);
    gManager = manager;
    PublishGameplayData(manager);
    InstallCharacterHost(manager);
    manager->Initialise();
    CreateMessageAdapters();
    gDataLoadError.clear();
    if (!manager->LoadCore(fileName)) {
        ConsolePrintf("GManager: the gameplay data \"%s\" does not load\n", fileName ? fileName : "");
        // The error text has to be copied before the shutdown, which deletes the manager holding
        // it.
        gDataLoadError = manager->LoadError();
        ShutdownGameplayManager();
        return false;
    }
    CreateMapManager();
    CreateOpponentManager();
    return true;
}

// The global pointer is nulled first, so anything that asks for the manager during the teardown
// finds none, while the local copy keeps it for the delete at the end. The two services are
// withdrawn only if they still point at this manager; a different one installed since then is left
// alone.
void ShutdownGameplayManager() {
    GManager* manager = gManager;
    gManager = nullptr;
    if (manager && TheGameplayData() == manager) PublishGameplayData(nullptr);
    if (manager && &TheCharacterHost() == manager) InstallCharacterHost(nullptr);
    DestroyOpponentManager();
    DestroyMapManager();
    delete manager;
}

// ---------------------------------------------------------------------------
// Start-up and progress.

void GManager::Initialise() {
    std::memset(mFlags, 0, sizeof(mFlags));
    mLiveCharacters.reserve(kLiveCharacterRoom);
    WorldIconManager::Get().HideAll();
    GManagerBase::Initialise();
}

// Milestones, speed traps and icons are built from the loaded data, so a failed base load returns
// before touching them. The standing icons are placed last, once pursuit breakers and hiding spots
// have been refreshed.
bool GManager::LoadCore(const char* dataFileName) {
    if (!GManagerBase::LoadCore(dataFileName)) return false;
    GMilestones::BuildMilestones();
    GMilestones::BuildSpeedTraps();
    WorldIconManager::Get().RefreshPursuitBreakers();
    AddHidingSpotIcons();
    WorldIconManager::Get().PlaceStanding(IconVisibility());
    return true;
}

// Also reached from NotifyZonesChanged. The standing icons are placed again here only while
// gameplay runs; at load time LoadCore does that placing itself right after.
void GManager::AddHidingSpotIcons() {
    WorldIconManager::Get().RefreshHidingSpots();
    if (IsGameplayRunning()) PlaceStandingIcons();
}

// Puts the manager back to a fresh career. With the start markers at 0, GetStartMarkerKey works
// out the career marker from the track name again on its next call.
void GManager::ResetProgress() {
    GManagerBase::ResetProgress();
    mProgress.clear();
    GMilestones::ReloadMilestones();
    GMilestones::ReloadSpeedTraps();
    std::memset(mFlags, 0, sizeof(mFlags));
    mCareerStartMarker = 0;
    mAlternateStartMarker = 0;
    mOverrideStartMarker = 0;
    mUseAlternateStartMarker = 0;
    mSavedValues.clear();
}

void GManager::OnRacePackLoaded(GameplayPack* pack) {
    GManagerBase::OnRacePackLoaded(pack);
}

void GManager::OnRacePackUnloading(GameplayPack* pack) {
    GManagerBase::OnRacePackUnloading(pack);
}

// ---------------------------------------------------------------------------
// The race flow.

void GManager::TakePendingRace() {
    if (mPendingRace == 0) return;
    if (GRaceDatabase* db = GRaceDatabase::Get()) {
        GRaceParameters* race = db->FindRaceByEventIDHash(mPendingRace);
        GRaceCustom* custom = race ? db->CreateCustomRace(race) : nullptr;
        // An event hash that matches no race still reaches this call with null, which replaces the
        // earlier event race by none instead of leaving it to be started.
        db->SetEventRace(custom, kCareerPlayMode);
        if (custom) db->HoldEventRace(custom);
    }
    // Cleared even without a race database, so a pending race is tried once and not again on later
    // calls.
    mPendingRace = 0;
}

void GManager::PrepareCustomRace() {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (GRaceCustom* custom = AsCustom(db ? db->GetEventRace() : nullptr)) custom->PrepareForRace();
}

// The order carries the start: the hub activities and runtime instances exist first, the custom
// race is prepared before the links are resolved, and the activities are activated after that.
// Entering gameplay is announced next, and the start callbacks run once gameplay counts as
// running.
void GManager::StartGameplay() {
    GRaceDatabase* db = GRaceDatabase::Get();
    Peers().CreateHubActivities();
    BuildRuntimeInstances();
    PrepareCustomRace();
    ResolveLinks();
    ActivateStartActivities();
    OnGameplayStarted();
    Hermes::MEnteringGameplay entering;
    entering.Post(Hermes::Ports::kGameplay);
    SetGameplayRunning(true);
    // Callbacks added while these run wait for the next start.
    std::vector<StartCallback> callbacks;
    callbacks.swap(mStartCallbacks);
    for (StartCallback callback : callbacks)
        if (callback) callback();
    // The alternate marker holds for a single start, so it is dropped after the activities and
    // callbacks have had their chance to read it.
    mUseAlternateStartMarker = 0;
    if (!db || !db->GetEventRace()) Peers().SetRoaming();
    World().ResetSoundForGameplay();
    if (World().IsBootToRace()) {
        World().DisableAllSceneryGroups();
        Peers().SetUpBootHub();
    }
}

// Loads the scripts of the event race's activity ahead of time and stops at the first handler
// whose chunk does not load, giving its key through `failed`. No database, race or activity counts
// as success, and `failed` is left unwritten whenever the result is true.
bool GManager::RaceScriptsLoad(uint32_t* failed) {
    GRaceDatabase* db = GRaceDatabase::Get();
    GActivity* activity = db != nullptr ? ActivityOfRace(db->GetEventRace()) : nullptr;
    if (activity == nullptr) return true;
    for (const auto& [state, handlers] : activity->States())
        for (GHandler* handler : handlers) {
            const Attrib::Blob chunk = GameplayAttrib::Read<Attrib::Blob>(handler, GActivityKeys::kBytecode);
            // A handler without bytecode has nothing to load, so it is not taken for a failure.
            if (chunk.mSize == 0 || chunk.mData == nullptr) continue;
            handler->LoadChunk();
            if (handler->IsChunkLoaded()) continue;
            if (failed != nullptr) *failed = handler->GetCollectionKey();
            return false;
        }
    return true;
}

// The zone callback added here is taken off again in ClearCurrentRace, so the two must stay
// paired. The icon categories are zeroed before the icons are placed, because IconVisibility
// copies them into what the placing works from.
void GManager::OnGameplayStarted() {
    World().AddZoneCallback(&GManager::OnZoneChanged);
    std::fill(std::begin(mIconCategories), std::end(mIconCategories), uint8_t(0));
    Peers().DisarmEngageTriggers();
    WorldIconManager::Get().PlaceStanding(IconVisibility());
    GRaceDatabase* db = GRaceDatabase::Get();
    if (!db || !db->GetEventRace()) GPresentationController::Reset(false);
}

void GManager::OnZoneChanged(uint32_t sectionKey, bool entered) {
    const GManager* manager = TheGManager();
    // The low 16 bits of the key are read as a signed section number: 0xFFFF becomes -1, not
    // 65535. Without a manager the icons get a default visibility.
    WorldIconManager::Get().OnZoneChanged(int(int16_t(sectionKey)), entered,
                                          manager != nullptr ? manager->IconVisibility()
                                                             : WorldIconVisibility{});
}

// Gathers one snapshot of what decides icon visibility, so the icon manager need not query the
// manager, race and world itself. A race type of -1 means that there is no race.
WorldIconVisibility GManager::IconVisibility() const {
    WorldIconVisibility v;
    v.cinematic = World().IsCinematicPlaying();
    v.allowEngageEvents = AllowEngageEvents();
    v.allowEngageSafehouse = AllowEngageSafehouse();
    v.allowMenuGates = AllowMenuGates();
    std::copy(std::begin(mIconCategories), std::end(mIconCategories), v.categories);
    v.raceActive = Peers().IsRaceActive();
    GRaceParameters* race = Peers().GetRace();
    v.raceType = race != nullptr ? race->GetRaceType() : -1;
    return v;
}

void GManager::ActivateStartActivities() {
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* pending = db ? db->GetEventRace() : nullptr;
    // Whether the general sweep over the activities runs. An event race in a play mode other than
    // career starts just its own activity, and so does booting into a race.
    bool ordinary = true;
    if (pending) {
        if (GActivity* activity = ActivityOfRace(pending)) activity->Activate();
        Peers().SetPlayMode(db->GetEventPlayMode());
        ordinary = db->GetEventPlayMode() == kCareerPlayMode;
    }
    if (World().IsBootToRace()) ordinary = false;
    if (ordinary) {
        using namespace GActivityKeys;
        for (ActivityIterator it; GActivity* activity = it.Get(); it.Next()) {
            // Debug activities are passed over even if queued, and free-roam activities are passed
            // over while an event race is pending. Of the rest, being on the activation list is
            // enough without the auto-start mark.
            if (GameplayAttrib::Read<uint8_t>(activity, kDebugActivity)) continue;
            if (pending && GameplayAttrib::Read<uint8_t>(activity, kFreeRoamOnly)) continue;
            const bool queued = std::find(mActivationList.begin(), mActivationList.end(),
                                          activity->GetCollectionKey()) != mActivationList.end();
            if (queued || GameplayAttrib::Read<uint8_t>(activity, kAutoStart)) activity->Activate();
        }
    }
    // The list is used up by this start even when the sweep was skipped, so nothing queued carries
    // over to the next one.
    mActivationList.clear();
}

// Race status is updated before the race-active state is read, so the engage permissions and icons
// further down follow this update's state and not the last one's.
void GManager::Update(float dt) {
    AdvanceTimers(dt);
    Peers().UpdateRaceStatus(dt);
    // At most one live character is despawned per update.
    for (GCharacter* character : mLiveCharacters) {
        if (character->CanDespawn()) {
            // Leaving the loop straight after the despawn also keeps the iteration valid if the
            // character takes itself off the live list.
            character->Despawn();
            break;
        }
    }
    // Spawning characters are stepped until one becomes placed.
    const std::vector<GCharacter*> live = mLiveCharacters;
    for (GCharacter* character : live) {
        const GCharacter::State state = character->GetState();
        if (state != GCharacter::kAttached && state != GCharacter::kReady) continue;
        if (character->StepSpawn()) break;
    }
    const bool raceActive = Peers().IsRaceActive();
    if (!mSavedValues.empty() && EventSys::GetGameFlowState() == kInRaceFlowState &&
        !World().IsCinematicPlaying() && World().CanPauseGame() && !raceActive)
        World().WaitForCurrentLoadingToComplete();
    // Events, safehouses and menu gates are closed to the player during a race. The flags are set
    // before the icons are updated, since the visibility passed to them includes these
    // permissions.
    const uint8_t allow = raceActive ? 0 : 1;
    mAllowEngageEvents = allow;
    mAllowEngageSafehouse = allow;
    mAllowMenuGates = allow;
    WorldIconManager::Get().Update(IconVisibility());
    // The fade moves by dt in its current direction and turns upwards at 0. Once it is within one
    // step of 1 it settles there: 0.95 with a dt of 0.1 has a gap of 0.05, so it becomes 1.
    if (dt < std::fabs(1.0f - mFade)) {
        mFade += dt * mFadeDirection;
        if (mFade > 1.0f) mFadeDirection = -1.0f;
        if (mFade < 0.0f) {
            mFade = 0.0f;
            mFadeDirection = 1.0f;
        }
    } else {
        mFade = 1.0f;
    }
}

// Undoes StartGameplay. Live characters and cached vehicles are let go before the runtime
// instances are destroyed, and the store's temporary entries are cleared before it is compacted.
// Gameplay is marked as stopped before OnGameplayStopped runs.
void GManager::StopGameplay() {
    Peers().DestroyHubActivities();
    ReleaseWorldObjects();
    DestroyRuntimeInstances();
    HideWorldIcons();
    Store().ClearTemporary();
    Store().Compact();
    ClearCurrentRace();
    Registry().ResetLongestRun();
    SetGameplayRunning(false);
    OnGameplayStopped();
    DeactivateGameModeAdapters();
}

void GManager::ReleaseWorldObjects() {
    DespawnLiveCharacters();
    ClearVehicleCache();
}

void GManager::DespawnLiveCharacters() {
    // Despawning may change the live list, so the loop runs over a copy; whatever is still listed
    // afterwards is cleared.
    const std::vector<GCharacter*> live = mLiveCharacters;
    for (GCharacter* character : live)
        character->Despawn();
    mLiveCharacters.clear();
}

void GManager::PlaceStandingIcons() {
    WorldIconManager::Get().PlaceStanding(IconVisibility());
}

bool GManager::IsWorldIcon(const WorldIcon* icon) const {
    return icon != nullptr && WorldIconManager::Get().Contains(icon);
}

void GManager::RefreshWorldEffects() {
    for (TriggerIterator it; GTrigger* trigger = it.Get(); it.Next())
        trigger->Refresh();
    WorldIconManager::Get().RenewAll();
}

void GameplayWorldNotifications::NotifyMarkersChanged() {
    WorldIconManager::Get().RefreshPursuitBreakers();
}

void GameplayWorldNotifications::NotifyZonesChanged() {
    // Without a manager the hiding spots are still refreshed, but the standing icons are not
    // placed.
    if (GManager* manager = TheGManager())
        manager->AddHidingSpotIcons();
    else
        WorldIconManager::Get().RefreshHidingSpots();
}

void GameplayWorldNotifications::MarkPendingOfKind14(uint32_t sectionKey) {
    WorldIconManager::Get().MarkPendingOfKind14(int(int16_t(sectionKey)));
}

int GameplayWorldNotifications::GetRaceStatusState() {
    const GRaceStatus* status = GRaceStatus::Get();
    // No race status and a status without an active race both give 0.
    return status != nullptr && status->IsRaceActive() ? 1 : 0;
}

int GameplayWorldNotifications::GetRaceStatusMode() {
    const GRaceStatus* status = GRaceStatus::Get();
    return status != nullptr ? status->GetPlayMode() : 0;
}

void GManager::HideWorldIcons() {
    WorldIconManager::Get().HideAll();
    Peers().HideWorldIcons();
}

// Removes the zone callback that OnGameplayStarted added. The override marker goes too, so it does
// not decide where a later session starts.
void GManager::ClearCurrentRace() {
    World().RemoveZoneCallback(&GManager::OnZoneChanged);
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->ClearEventRace();
    mOverrideStartMarker = 0;
    World().SetRainAmount(0.0f);
}

// ---------------------------------------------------------------------------
// Progress values.

void GManager::SetProgressValue(const char* name, float value) {
    const uint32_t key = Attrib::StringToKey(name);
    auto it = mProgress.find(key);
    if (it == mProgress.end()) it = mProgress.emplace(key, ProgressValue{key, -1.0f, -1.0f, 0}).first;
    ProgressValue& entry = it->second;
    entry.current = value;
    const bool larger = (entry.flags & 1) != 0;
    if (entry.best == -1.0f || (larger ? value > entry.best : value < entry.best)) {
        entry.best = value;
        Hermes::MNotifyMilestoneProgress message(name, value);
        message.Post(Hermes::Ports::kGameplay);
    }
}

// The first call stores 1, later ones add 1. A counter needs SetProgressLargerIsBetter beforehand:
// otherwise 1, 2, 3 keeps 1 as the best and posts a single message.
void GManager::IncrementProgressValue(const char* name) {
    const ProgressValue* entry = FindProgressValue(name);
    SetProgressValue(name, !entry || entry->current == -1.0f ? 1.0f : entry->current + 1.0f);
}

const GManager::ProgressValue* GManager::FindProgressValue(const char* name) const {
    const auto it = mProgress.find(Attrib::StringToKey(name));
    return it == mProgress.end() ? nullptr : &it->second;
}

const GManager::ProgressValue* GManager::FindProgressValueByKey(uint32_t key) const {
    const auto it = mProgress.find(key);
    return it == mProgress.end() ? nullptr : &it->second;
}

// Makes an unset entry when there is none, so the direction can be chosen before the first value
// arrives. A best already stored is not judged again; the new direction applies from the next
// value.
void GManager::SetProgressLargerIsBetter(const char* name, bool larger) {
    const uint32_t key = Attrib::StringToKey(name);
    auto it = mProgress.find(key);
    if (it == mProgress.end()) it = mProgress.emplace(key, ProgressValue{key, -1.0f, -1.0f, 0}).first;
    it->second.flags = larger ? (it->second.flags | 1u) : (it->second.flags & ~1u);
}

// ---------------------------------------------------------------------------
// Start markers and the jump.

uint32_t GManager::GetStartMarkerKey() {
    if (CollectionExists(mOverrideStartMarker)) return mOverrideStartMarker;
    const uint32_t chosen = mUseAlternateStartMarker ? mAlternateStartMarker : mCareerStartMarker;
    if (CollectionExists(chosen)) return chosen;
    char name[128];
    const char* track = World().GetTrackName();
    std::snprintf(name, sizeof(name), "career_start_%s", track ? track : "");
    mCareerStartMarker = Attrib::HashString(name);
    return mCareerStartMarker;
}

bool GManager::GetStartPosition(Vector3& position, Vector3& direction) {
    return GameplayLayoutPose(GetStartMarkerKey(), position, direction);
}

// Begins a jump that ServiceJump completes. The refusals and the marker lookup come first, so a
// rejected jump leaves the world untouched. The vehicle is placed at once so the surroundings can
// stream in, and the pending mark blocks a second jump until this one ends.
bool GManager::JumpToMarker(uint32_t markerKey, bool resetWorld) {
    if (!Peers().HasRaceStatus() || Peers().IsRaceActive() || mJumpPending) return false;
    Vector3 position, direction;
    if (!FindMarkerPose(markerKey, position, direction)) return false;
    World().EnableZoneSwitching();
    World().StreamWorldAround(position, false);
    World().PlaceFirstPlayerVehicle(position, direction, false);
    mJumpPending = 1;
    mJumpTarget = markerKey;
    mJumpResetWorld = resetWorld ? 1 : 0;
    return true;
}

// Waits until streaming has finished, then looks the marker up again and places the vehicle a
// second time, now on a loaded world. If the marker has gone meanwhile, the placing is skipped but
// a requested world reset still happens.
void GManager::ServiceJump() {
    if (!mJumpPending || World().IsStreamerLoading()) return;
    if (mJumpTarget != 0) {
        Vector3 position{0.0f, 0.0f, 0.0f}, direction{0.0f, 0.0f, 1.0f};
        if (FindMarkerPose(mJumpTarget, position, direction))
            World().PlaceFirstPlayerVehicle(position, direction, true);
        mJumpTarget = 0;
        if (mJumpResetWorld) {
            World().ResetWorldStateForRestart();
            World().ClearGpsDestination();
        }
    }
    // The jump ends here with or without the world reset, so that later
    // jumps, the camera and the quick game's readiness go on.
    mJumpPending = 0;
    mJumpResetWorld = 0;
}

// ---------------------------------------------------------------------------
// Races started from the world.

void GManager::StartRaceFromInGame(uint32_t eventIdHash) {
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race = db ? db->FindRaceByEventIDHash(eventIdHash) : nullptr;
    if (!race) return;
    race->PreloadPacks();
    RestartRaceActivity(race);
}

// A race that is not yet custom is copied first. A failed copy, or a race wrongly passed as
// custom, is caught by AsCustom.
void GManager::StartRace(GRaceParameters* race, bool alreadyCustom) {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (!race || !db) return;
    if (!alreadyCustom) race = db->CreateCustomRace(race);
    GRaceCustom* custom = AsCustom(race);
    if (!custom) return;
    // Without an activity there is nothing to restart, so the race is only prepared and the links
    // and packs are left alone.
    if (!custom->GetActivity()) {
        custom->PrepareForRace();
        return;
    }
    ResolveLinks();
    custom->PreloadPacks();
    RestartRaceActivity(custom);
}

// ---------------------------------------------------------------------------
// The vehicle cache.

bool GManager::CreateCachedVehicle(const char* vehicleName) {
    if (!vehicleName || !vehicleName[0]) return false;
    const uint32_t key = Attrib::StringToKey(vehicleName);
    if (mVehicleCache.count(key)) return false;
    ISimable* vehicle = World().CreateCachedVehicle(key);
    if (!vehicle) return false;
    mVehicleCache.emplace(key, vehicle);
    return true;
}

// Taking a vehicle removes its entry, so it passes to the caller and ClearVehicleCache will no
// longer release it.
ISimable* GManager::TakeCachedVehicle(const char* vehicleName) {
    if (!vehicleName) return nullptr;
    const auto it = mVehicleCache.find(Attrib::StringToKey(vehicleName));
    if (it == mVehicleCache.end()) return nullptr;
    ISimable* vehicle = it->second;
    mVehicleCache.erase(it);
    return vehicle;
}

// An empty cache is ready, and entries without a vehicle interface do not hold it up.
bool GManager::AreCachedVehiclesReady() const {
    for (const auto& [key, vehicle] : mVehicleCache) {
        IVehicle* v = nullptr;
        if (vehicle && vehicle->QueryInterface(&v) && v->IsLoading()) return false;
    }
    return true;
}

void GManager::ClearVehicleCache() {
    std::map<uint32_t, ISimable*> cache;
    // The member map is emptied before the releases, so a release that comes back through
    // OnVehicleReleased cannot disturb the map being walked.
    cache.swap(mVehicleCache);
    for (const auto& [key, vehicle] : cache)
        World().ReleaseVehicle(vehicle);
}

bool GManager::IsCachedVehicle(ISimable* vehicle) const {
    for (const auto& [key, v] : mVehicleCache)
        if (v == vehicle) return true;
    return false;
}

// Forgets a vehicle without releasing it; the release is the business of whoever calls this.
void GManager::OnVehicleReleased(ISimable* vehicle) {
    for (auto it = mVehicleCache.begin(); it != mVehicleCache.end(); ++it) {
        if (it->second == vehicle) {
            mVehicleCache.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Live characters and the activation list.

void GManager::AddLiveCharacter(GCharacter* character) {
    if (character &&
        std::find(mLiveCharacters.begin(), mLiveCharacters.end(), character) == mLiveCharacters.end())
        mLiveCharacters.push_back(character);
}

void GManager::RemoveLiveCharacter(GCharacter* character) {
    const auto it = std::find(mLiveCharacters.begin(), mLiveCharacters.end(), character);
    if (it != mLiveCharacters.end()) mLiveCharacters.erase(it);
}

void GManager::CancelActivation(uint32_t key) {
    const auto it = std::find(mActivationList.begin(), mActivationList.end(), key);
    if (it != mActivationList.end()) mActivationList.erase(it);
}

// ---------------------------------------------------------------------------
// Opponents.

void GManager::AddOpponentCharacter(uint32_t characterKey) {
    if (IsOnlineGameMode()) return;
    GOpponentManager* opponents = GOpponentManager::Get();
    if (opponents == nullptr) return;
    opponents->OfflinePicker().AddTotalledPair(characterKey,
                                               Attrib::StringToKey(GetCharacterCarForRace(characterKey)));
}

// Returns 0 when there is no such candidate. Negative indexes are refused up front because the
// cast to size_t would turn them into huge ones.
uint32_t GManager::GetOpponentCandidate(int index) {
    GOpponentManager* opponents = GOpponentManager::Get();
    if (index < 0 || opponents == nullptr) return 0;
    const std::vector<uint32_t> candidates = IsOnlineGameMode() ? opponents->OnlinePicker().GetCandidates()
                                                                : opponents->OfflinePicker().GetCandidates();
    return static_cast<size_t>(index) < candidates.size() ? candidates[static_cast<size_t>(index)] : 0;
}

// ---------------------------------------------------------------------------
// Runtime instances the manager reaches.

bool GManager::FindMarkerPose(uint32_t key, Vector3& position, Vector3& direction) const {
    // A key of another kind of instance is refused, not read as a marker.
    GRuntimeInstance* instance = FindInstance(key);
    if (!instance || instance->GetKind() != kKindMarker) return false;
    const auto* marker = static_cast<const GMarker*>(instance);
    position = marker->GetMarkerPosition();
    direction = marker->GetFacing();
    return true;
}

void GManager::RestartRaceActivity(GRaceParameters* race) {
    if (GActivity* activity = ActivityOfRace(race)) {
        activity->Reset();
        activity->Activate();
    }
}

GActivity* GManager::FindActivityByKey(uint32_t key) {
    // The leading :: picks the free function; without it this member would call itself. The three
    // lookups below rely on the same.
    return ::FindActivityByKey(key);
}
GCharacter* GManager::FindCharacterByKey(uint32_t key) {
    return ::FindCharacterByKey(key);
}
GTrigger* GManager::FindTriggerByKey(uint32_t key) {
    return ::FindTriggerByKey(key);
}
GMarker* GManager::FindMarkerByKey(uint32_t key) {
    return ::FindMarkerByKey(key);
}

// Takes the entry with the lowest key, as the map is ordered by key; the same cache contents give
// the same vehicle.
ISimable* GManager::TakeRandomCachedVehicle() {
    if (mVehicleCache.empty()) return nullptr;
    const auto it = mVehicleCache.begin();
    ISimable* vehicle = it->second;
    mVehicleCache.erase(it);
    return vehicle;
}

// A vehicle whose key is already cached is not taken in and stays with the caller.
void GManager::ReturnCachedVehicle(uint32_t key, ISimable* vehicle) {
    if (vehicle && !mVehicleCache.count(key)) mVehicleCache.emplace(key, vehicle);
}

int GManager::CurrentRaceMode() {
    GRaceParameters* race = Peers().GetRace();
    return race ? GetRaceMode(race) : -1;
}

ISimable* GManager::CreateVehicle(int driverClass, uint32_t vehicleKey, const Vector3& position,
                                  const Vector3& facing) {
    NullGCharacterHost maker;
    return maker.CreateVehicle(driverClass, vehicleKey, position, facing);
}

namespace {
constexpr uint32_t kCarTypeAttribute = 0xF833C06Fu;
constexpr uint32_t kPreloadAttribute = 0x9652AF0Fu;
constexpr uint32_t kCarListAttribute = 0x416A8409u;
constexpr int kMaxChildDepth = 32;
} // namespace

// The previous race's cached vehicles are released before the new ones are made. A race without an
// instance leaves the cache as it was.
void GManager::PrepareRaceVehicles(GRaceParameters* race) {
    if (!race || !race->GetInstance()) return;
    ClearVehicleCache();
    CollectCachedVehicles(race->GetInstance()->GetCollectionKey(), 0);
}

// Walks an instance and the instances its Children list names; characters
// with a vehicle name and the preload mark get their vehicle made. The depth
// bound keeps a cycle in the data from running away.
void GManager::CollectCachedVehicles(uint32_t collectionKey, int depth) {
    if (depth > kMaxChildDepth) return;
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* c = cls ? cls->GetCollection(collectionKey) : nullptr;
    if (!c) return;
    Attrib::Instance instance(c);
    // Only collections that have a runtime instance get a vehicle, but the children below are
    // walked either way. A child reached by two paths does no harm, since CreateCachedVehicle
    // refuses a key it already holds.
    if (FindInstance(collectionKey) != nullptr &&
        GameplayAttrib::Read<uint8_t>(&instance, kPreloadAttribute)) {
        const char* car = GameplayAttrib::Read<const char*>(&instance, kCarTypeAttribute);
        if (car && car[0]) CreateCachedVehicle(car);
    }
    const uint32_t n = GameplayAttrib::ListLength(&instance, kChildrenAttribute);
    for (uint32_t i = 0; i < n; ++i)
        CollectCachedVehicles(GameplayAttrib::Read<uint32_t>(&instance, kChildrenAttribute, i), depth + 1);
}

// Decides whether the world may release a vehicle. A cached one may go only if the two cinematic
// flags agree, and saying yes also drops it from the cache. A live character's vehicle must not
// come from the cache, must have been off screen for some time and must belong to the front of the
// list. Vehicles unknown to the manager may go.
bool GManager::CanReleaseVehicle(ISimable* vehicle, bool cinematic, bool cinematicPlaying) {
    if (IsCachedVehicle(vehicle)) {
        if (cinematic != cinematicPlaying) return false;
        OnVehicleReleased(vehicle);
        return true;
    }
    for (GCharacter* character : mLiveCharacters) {
        IVehicle* own = character->GetVehicle();
        if (!own || own->GetSimable() != vehicle) continue;
        return !(character->GetCharacterFlags() & GCharacter::kFromCache) &&
               own->GetOffScreenTime() != 0.0f && character == mLiveCharacters.front();
    }
    return true;
}

const char* GManager::GetCharacterCarForRace(uint32_t characterKey) {
    GRaceParameters* race = Peers().GetRace();
    const int mode = race ? GetRaceMode(race) : 0;
    // Race modes and ride disciplines are numbered differently: mode 2 becomes 3, mode 3 becomes
    // 2, mode 4 becomes 1 and the others 0. Without a race the mode is 0, so a discipline 0 car is
    // looked for.
    const int discipline = mode == 2 ? 3 : mode == 3 ? 2 : mode == 4 ? 1 : 0;
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* c = cls ? cls->GetCollection(characterKey) : nullptr;
    if (!c) return nullptr;
    Attrib::Instance instance(c);
    const uint32_t n = GameplayAttrib::ListLength(&instance, kCarListAttribute);
    for (uint32_t i = 0; i < n; ++i) {
        // Each entry is a preset's key with its name.
        const char* name =
            GameplayAttrib::Read<Attrib::StringKey>(&instance, kCarListAttribute, i).GetString();
        // The first listed car of the right discipline wins, so the list's order is its order of
        // preference. Null is returned if none fits.
        if (name[0] != '\0' && World().PresetRideDiscipline(Attrib::StringToKey(name)) == discipline)
            return name;
    }
    return nullptr;
}
