// The Game functions with which the race and world scripts find racers and
// their vehicles, drive the player's car, steer the AI, traffic and cops,
// spawn characters, work the world's triggers, markers and menu zones, warp
// the player and switch between the world and the front end; and the method
// IsPlayer of "ISimable" values.
#include "ai/Gps.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/RaceServices.h"
#include "script/LuaGameFunctions.h"
#include "script/LuaLibrary.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace LuaGame;

namespace {

constexpr int kPlayersList = 1; // the vehicle list whose first vehicle scripts drive
// Compared with GetDriverClass, whose -1 for a missing vehicle therefore never counts as human.
constexpr int kDriverHuman = 0;
// Attribute key under which DoZoneMenuAction reads a trigger's start marker.
constexpr uint32_t kZoneStartMarker = 0x2241F4CDu;
constexpr uint8_t kZoneIconKind = 10;
// Together 0xE000. IsActiveMenuGate accepts a trigger with at least one of these bits, so flags of
// 0x2000 pass and flags of 0x0010 do not.
constexpr uint16_t kMenuGateBits = 0x8000 | 0x2000 | 0x4000;
// Filter with which SpawnIcons walks the triggers.
constexpr uint16_t kGateBit = 0x0010;
// Miles per hour to metres per second: 10 becomes 4.4703.
constexpr float kMphToMps = 0.44703f;

// The camera override: the view saved when it was activated and whether it
// is active.
int gSavedCameraView = 0;
// Stays false until the first activation, which keeps DeactivateDefaultCameraOverride from setting
// a view that was never saved.
bool gCameraOverride = false;

// May be null, so the functions below test the result before they use it.
GManager* Manager() {
    return TheGManager();
}

// The vehicle scripts drive: the first vehicle of the players' list.
HSIMABLE ScriptedVehicle() {
    // The list is fetched anew at each call, so a change of the player's car is picked up; an
    // empty list gives a null handle.
    std::vector<HSIMABLE> list;
    Vehicles().GetVehicleList(kPlayersList, list);
    return list.empty() ? nullptr : list.front();
}

// The vehicle of the last (which nonzero) or first (0) local player.
HSIMABLE WhichPlayersVehicle(int which) {
    // With a single local player, first and last are the same, and both values of which name the
    // same car.
    return Handle(SimableOfPlayer(which != 0 ? LastLocalPlayer() : FirstLocalPlayer()));
}

bool Finite(float x) {
    return std::isfinite(x);
}

// Lets the streamer switch zones again, points streaming at the position
// and, while sections still load, shows the loading screen and runs reduced
// frames until they have.
void StreamAround(const Vector3& position) {
    // Zone switching has to be on before streaming is pointed at the new place. The call blocks
    // until loading is done, so callers can put cars down right after it.
    GameplayWorld& world = GameplayWorldService::Get();
    world.EnableZoneSwitching();
    world.StreamWorldAround(position, false);
    // With nothing left to load, no loading screen is raised at all. When one is raised, it is not
    // taken down here; ResetPlayerTriggerEntered posts the closing event itself.
    if (!world.WaitForCurrentLoadingToComplete()) return;
    ELoadingScreenOn::Post(5, 0);
    // Asked again after each frame, so the loop ends at the first check that finds no loading
    // left.
    while (world.WaitForCurrentLoadingToComplete())
        RacePreparationService::Get().RunLoadingFrame();
}

// The id by which messages address a character's vehicle; 0 without one.
uint32_t CharacterVehicleId(const GCharacter* character) {
    // Each link may be missing: the character, its vehicle, the vehicle's simable. The 0 that
    // results makes JackKnife and SetTrafficSpeed post nothing.
    const IVehicle* vehicle = character != nullptr ? character->GetVehicle() : nullptr;
    const ISimable* simable = vehicle != nullptr ? vehicle->GetSimable() : nullptr;
    return simable != nullptr ? simable->GetWorldID() : 0;
}

HSIMABLE CharacterVehicle(const GCharacter* character) {
    const IVehicle* vehicle = character != nullptr ? character->GetVehicle() : nullptr;
    return vehicle != nullptr ? Handle(vehicle->GetSimable()) : nullptr;
}

// Racers and simables.

int GetRacerIndex(ISimable* simable) {
    GRaceStatus* race = Race();
    // The answer counts from 1, so a match in slot 0 gives 1. The race test sits in the loop
    // condition, and without a race the loop is skipped and -1 returned.
    for (int i = 0; race != nullptr && i < race->GetRacerCount(); ++i) {
        const GRacerInfo& racer = race->Slot(i);
        // A null simable asks a different question: it finds the first slot whose racer has no
        // simable at present.
        if (simable != nullptr ? racer.simable == Handle(simable) : SimableOf(&racer) == nullptr)
            return i + 1;
    }
    return -1;
}

ISimable* GetRacerElement(int number) {
    return SimableOf(RacerByNumber(number));
}

ISimable* GetPlayerElement(int which) {
    return SimableOfPlayer(which != 0 ? LastLocalPlayer() : FirstLocalPlayer());
}

GRuntimeInstance* GetRacerCharacter(int number) {
    const GRacerInfo* racer = RacerByNumber(number);
    const auto* character = racer != nullptr ? static_cast<const GCharacter*>(racer->character) : nullptr;
    // The slot's pointer is handed to the script only once IsLiveInstance has accepted it as a
    // character.
    if (!IsLiveInstance(static_cast<const GRuntimeInstance*>(character), kKindCharacter)) return nullptr;
    return const_cast<GCharacter*>(character);
}

float GetSimableSpeedKmh(ISimable* simable) {
    return BodySpeedKmh(Handle(simable));
}

bool RacerIsHuman(int number) {
    const GRacerInfo* racer = RacerByNumber(number);
    // The simable test comes first, so the racer's handle is read only for a racer that has a
    // simable.
    return SimableOf(racer) != nullptr && Vehicles().GetDriverClass(racer->simable) == kDriverHuman;
}

// Answers false for every simable.
bool SimableIsWingman(ISimable*) {
    return false;
}

bool PlayerIsLocal(ISimable* simable) {
    // Walks the whole list of local players, so with two players on one machine either car counts
    // as local.
    for (IPlayer* p = FirstLocalPlayer(); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL))
        if (SimableOfPlayer(p) == simable) return true;
    return false;
}

float SimableDistance(ISimable* simable, LuaInstanceArg marker) {
    Vector3 position{}, direction{};
    // 0 also stands for a missing simable or a marker without a pose, so a script cannot tell
    // these from standing exactly on the marker.
    if (simable == nullptr || !MarkerPose(marker.instance, position, direction)) return 0.0f;
    const Vector3& at = simable->GetPosition();
    // Straight-line distance with height included: offsets of 3, 4 and 0 give 5.
    const float dx = at.x - position.x, dy = at.y - position.y, dz = at.z - position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float SimableAngle(ISimable* simable, LuaInstanceArg marker) {
    Vector3 position{}, direction{}, body{}, up{}, forward{};
    const HSIMABLE vehicle = Handle(simable);
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    // Existence is checked before the body is read. The 0 returned on failure is the same value as
    // a car at right angles to the marker.
    if (simable == nullptr || !MarkerPose(marker.instance, position, direction) ||
        !vehicles.Exists(vehicle) || !vehicles.GetBody(vehicle, body, up, forward))
        return 0.0f;
    // The result is a dot product and not an angle in degrees: for unit vectors it is 1 when the
    // car faces along the marker's direction, 0 at right angles and -1 when it faces the opposite
    // way.
    return forward.x * direction.x + forward.y * direction.y + forward.z * direction.z;
}

void DetachCameraFromRacer(ISimable* simable) {
    // The flag is added to those already set, and a simable that is no racer is ignored.
    if (GRacerInfo* racer = RacerOf(simable)) racer->flags |= kRacerCameraDetached;
}

// Reached from scripts as a method of an "ISimable" value; RegisterSimableMethod binds it, not the
// "Game" list.
bool IsPlayer(ISimable* simable) {
    return DrivenByPlayer(Handle(simable));
}

// Scripted driving and vehicle control.

void PlayerControl(LuaVehicles::Control control, float value) {
    if (const HSIMABLE vehicle = ScriptedVehicle()) Vehicles().SetControl(vehicle, control, value);
}

void PlayerSteer(float value) {
    PlayerControl(LuaVehicles::kSteering, value);
}

void PlayerGas(float value) {
    PlayerControl(LuaVehicles::kGas, value);
}

void PlayerBrake(float value) {
    PlayerControl(LuaVehicles::kBrake, value);
}

void PlayerHandBrake(float value) {
    PlayerControl(LuaVehicles::kHandBrake, value);
}

void PlayerNOS(float value) {
    // NaN compares unequal to 0: pressed.
    if (const HSIMABLE vehicle = ScriptedVehicle()) Vehicles().SetNitrous(vehicle, value != 0.0f);
}

// Answers 0 whatever the car does; GetSimableSpeedKmh is the function that reads a body's speed.
float PlayerGetSpeed() {
    return 0.0f;
}

void ForceAIControl(int which) {
    const HSIMABLE vehicle = WhichPlayersVehicle(which);
    // IsAIControlled is also false for a vehicle without a human driver interface, so HasHumanAI
    // is asked first to tell the two apart. The switch is thrown only if the computer does not
    // drive already.
    if (Vehicles().HasHumanAI(vehicle) && !Vehicles().IsAIControlled(vehicle))
        Vehicles().SetAIControl(vehicle, true);
}

void ClearAIControl(int which) {
    const HSIMABLE vehicle = WhichPlayersVehicle(which);
    // No HasHumanAI test is needed here, because a true answer already implies the interface.
    if (Vehicles().IsAIControlled(vehicle)) Vehicles().SetAIControl(vehicle, false);
}

void SetVehicleOnGround(ISimable* simable, float x, float y, float z, float dx, float dy, float dz) {
    // A pose that is not finite would put the car nowhere: it is ignored.
    if (simable == nullptr || !Finite(x) || !Finite(y) || !Finite(z) || !Finite(dx) || !Finite(dy) ||
        !Finite(dz))
        return;
    // The closing 1 is the flag for scripted placements; the starting grid uses 0.
    Vehicles().SetVehicleOnGround(Handle(simable), Vector3{x, y, z}, Vector3{dx, dy, dz}, 1);
}

void BlowEngine(ISimable* simable) {
    Vehicles().BlowEngine(Handle(simable));
}

void SabotageEngine(ISimable* simable, float amount) {
    Vehicles().SabotageEngine(Handle(simable), amount);
}

void WindTriggerEntered(int, ISimable* simable, float windX, float windZ, float value) {
    // Both wind components are converted, so 20 miles per hour becomes 8.9406; the last value is
    // passed on as it came. The leading integer argument is not used.
    if (simable != nullptr) Vehicles().PushWind(Handle(simable), windX * kMphToMps, windZ * kMphToMps, value);
}

void SetWorldHeat(float heat) {
    // Only the first local player's car is affected, also when two players share the machine.
    const HSIMABLE vehicle = Handle(SimableOfPlayer(FirstLocalPlayer()));
    if (vehicle != nullptr) Vehicles().SetHeat(vehicle, heat);
}

// AI, traffic and cops.

void SetAIGoal(ISimable* simable, const char* goal) {
    // The script gives the goal by name; its hash is the key that the AI works with.
    if (simable != nullptr) Vehicles().SetAIGoal(Handle(simable), HashString32(goal));
}

void SetPursuitTarget(ISimable* simable, ISimable* target) {
    if (simable != nullptr && target != nullptr) Vehicles().SetPursuitTarget(Handle(simable), Handle(target));
}

void SetPursuitOffset(ISimable* simable, float x, float z) {
    if (simable != nullptr) Vehicles().SetPursuitOffset(Handle(simable), x, z);
}

void JackKnife(LuaCharacterArg c) {
    const uint32_t id = CharacterVehicleId(c.character);
    // An id of 0 names no vehicle, so no message is posted for a character without one.
    if (id == 0) return;
    Hermes::MJackKnife knife;
    knife.SetTarget(id);
    knife.Post(Hermes::Ports::kAIAction);
}

void SetTrafficSpeed(LuaCharacterArg c, float speedDefault, float speedHighway) {
    const uint32_t id = CharacterVehicleId(c.character);
    if (id == 0) return;
    // This message takes its target id in the constructor, where MJackKnife above takes it through
    // SetTarget; both must carry it before they are posted.
    Hermes::MSetTrafficSpeed speed(speedDefault, speedHighway, 1, id);
    speed.Post(Hermes::Ports::kAIAction);
}

void SetCopsEnabled(bool on) {
    Hermes::MSetCopsEnabled cops;
    // The message field is a number, so the flag is written as 1 or 0.
    cops.CopsEnabled = on ? 1 : 0;
    cops.Post(Hermes::Ports::kAICopManager);
}

// This function and the four after it have empty bodies but are registered all the same, so a
// script that calls them finds a function and nothing happens.
void SpawnCop(LuaInstanceArg, const char*, bool, bool) {}

void NoNewPursuitsOrCops() {}

void ForcePursuitStart(int) {}

void ResetCopsForRestart() {}

void PreventPlayerBeingBusted() {}

// Characters.

void SpawnCharacter(LuaCharacterArg c, LuaInstanceArg marker, LuaInstanceArg target, float speedMph) {
    Vector3 position{}, direction{};
    // Without a character or a start pose nothing is spawned; the target marker, in contrast, is
    // optional.
    if (c.character == nullptr || !MarkerPose(marker.instance, position, direction)) return;
    // The target is preset to the start pose. The result of the lookup that follows is not tested,
    // so the preset stands whenever that lookup writes nothing.
    Vector3 targetPosition = position, targetDirection = direction;
    MarkerPose(target.instance, targetPosition, targetDirection);
    c.character->Spawn(position, direction, targetPosition, targetDirection, speedMph);
}

void UnspawnCharacter(LuaCharacterArg c) {
    if (c.character != nullptr) c.character->Unspawn();
}

void SendCharacterStimulus(LuaCharacterArg c, const char* stimulus) {
    const HSIMABLE vehicle = CharacterVehicle(c.character);
    // The stimulus name is hashed to its key, and the current simulation time is sent as the
    // moment of the stimulus.
    if (vehicle != nullptr) Vehicles().ProcessStimulus(vehicle, UCrc32(stimulus).GetValue(), Sim::GetTime());
}

// Triggers, markers, zones and warps.

void ResetTrigger(LuaTriggerArg t) {
    if (t.trigger != nullptr) t.trigger->ClearInside();
}

void ResetTriggerEntered(ISimable* simable) {
    // Works on the racer's own saved position and touches no trigger; a simable that is not in the
    // race is ignored.
    if (GRacerInfo* racer = RacerOf(simable)) racer->ResetToSavedPosition();
}

void ResetPlayerTriggerEntered(LuaInstanceArg marker, ISimable* simable) {
    Vector3 position{}, direction{};
    const GRacerInfo* racer = RacerOf(simable);
    // The reset applies from the grid state up to and including the racing state; a racer before
    // or past that range is left alone, as is a call whose marker has no pose.
    if (racer == nullptr || racer->state < kRacerStateOnGrid || racer->state > kRacerStateRacing ||
        !MarkerPose(marker.instance, position, direction))
        return;
    // The marker only tells where to load the world. Loading comes before the cars are moved, so
    // that the road is there when they are put down.
    StreamAround(position);
    GRaceStatus* race = Race();
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& other = race->Slot(i);
        // All local players are put back, not just the one passed in, and each goes to its own
        // start position and not to the marker.
        if (other.GetIsLocalPlayer() && SimableOf(&other) != nullptr)
            Vehicles().SetVehicleOnGround(other.simable, other.startPosition, other.startDirection, 1);
    }
    // Closes the screen that StreamAround may have raised; it is posted even when none was shown.
    ELoadingScreenOff::Post(10);
}

void ShowTriggerIcon(LuaTriggerArg t) {
    if (t.trigger != nullptr) t.trigger->ShowIcon();
}

void HideTriggerIcon(LuaTriggerArg t) {
    if (t.trigger != nullptr) t.trigger->HideIcon();
}

// The gameplay manager's own trigger of an instance's key.
GTrigger* ManagerTrigger(const GRuntimeInstance* instance) {
    // The instance is looked up by key and not cast, so an instance that is no trigger known to
    // the manager gives null.
    return instance != nullptr ? GManager::FindTriggerByKey(instance->GetKey()) : nullptr;
}

void EnableTrigger(LuaInstanceArg trigger, bool on) {
    if (GTrigger* own = ManagerTrigger(trigger.instance)) own->SetEnabled(on);
}

bool IsActiveMenuGate(LuaTriggerArg t) {
    // Three things must hold: a menu gate bit, an icon on the trigger, and that icon being among
    // the manager's world icons.
    const GManager* manager = Manager();
    return t.trigger != nullptr && manager != nullptr && (t.trigger->GetFlags() & kMenuGateBits) != 0 &&
           t.trigger->GetIcon() != nullptr && manager->IsWorldIcon(t.trigger->GetIcon());
}

void EnterEngagableTrigger(LuaInstanceArg trigger) {
    // The trigger must be known to the manager and also lead to a race; the event then carries the
    // hash of that race's event id.
    if (ManagerTrigger(trigger.instance) == nullptr) return;
    if (GRaceParameters* race = RaceOfTrigger(trigger.instance))
        EEnterEngagableTrigger::Post(race->GetEventIDHash());
}

void ExitEngagableTrigger(LuaInstanceArg) {
    // The 0 is the player index given to the HUD, here and in the gate functions below; the
    // trigger argument is not used.
    if (FirstLocalPlayer() != nullptr) LuaHudService::Get().LeaveZone(0);
}

void EnterGateZone(LuaInstanceArg, const char* first, const char* second) {
    // Missing texts become empty strings, so the HUD is never handed a null pointer.
    if (FirstLocalPlayer() != nullptr)
        LuaHudService::Get().EnterGateZone(0, first != nullptr ? first : "", second != nullptr ? second : "");
}

void ExitGateZone(LuaInstanceArg, const char*, const char*) {
    if (FirstLocalPlayer() != nullptr) LuaHudService::Get().LeaveZone(0);
}

// Stores the zone's start marker and then takes one of two ways, depending on whether the HUD has
// a menu zone for player 0.
void DoZoneMenuAction(LuaTriggerArg t) {
    GManager* manager = Manager();
    if (FirstLocalPlayer() == nullptr || t.trigger == nullptr || manager == nullptr) return;
    const uint32_t key = GameplayAttrib::Read<uint32_t>(t.trigger, kZoneStartMarker);
    // The career marker is set on both ways; the alternate marker below depends on the menu or on
    // the icon.
    manager->SetCareerStartMarker(key);
    LuaHud& hud = LuaHudService::Get();
    if (hud.HasMenuZone(0)) {
        // With a menu zone the select event is posted either way, but the alternate marker is
        // stored only while the menu is open.
        if (hud.IsZoneMenuOpen(0)) manager->SetAlternateStartMarker(key);
        ESelectEngagableTrigger::Post();
        return;
    }
    const WorldIcon* icon = t.trigger->GetIcon();
    // Without a menu zone no event is posted, and the icon's kind decides whether the alternate
    // marker is stored.
    if (icon != nullptr && icon->kind == kZoneIconKind) manager->SetAlternateStartMarker(key);
}

void SpawnIcons() {
    // Standing icons need the manager; the refresh of the triggers below runs without it too.
    if (GManager* manager = Manager()) manager->PlaceStandingIcons();
    // The iterator yields triggers carrying kGateBit, and the null after the last one ends the
    // loop.
    for (TriggerIterator it(kGateBit); GTrigger* trigger = it.Get(); it.Next())
        trigger->Refresh();
}

// The flag argument is ignored, so WarpPlayerToTrigger, which passes false, behaves exactly the
// same.
void WarpPlayerAndWingmanToMarker(LuaInstanceArg marker, bool) {
    Vector3 position{}, direction{};
    if (!MarkerPose(marker.instance, position, direction)) return;
    // The target area is loaded first, so the car is not put down on a road that is still missing.
    StreamAround(position);
    // Two local players are placed together by a helper of their own. Any other count moves the
    // first player's car alone.
    if (Sim::CountLocalPlayers() == 2) {
        PlaceLocalPlayersAt(position, direction);
        return;
    }
    const HSIMABLE vehicle = Handle(SimableOfPlayer(FirstLocalPlayer()));
    if (vehicle != nullptr) Vehicles().SetVehicleOnGround(vehicle, position, direction, 1);
}

void WarpPlayerToTrigger(LuaInstanceArg marker) {
    WarpPlayerAndWingmanToMarker(marker, false);
}

void WarpToMarkerWhenRoaming(LuaInstanceArg marker) {
    GRaceStatus* race = Race();
    // Nothing moves at this point: the marker's key is left on the race status for later use.
    if (race != nullptr && marker.instance != nullptr) race->pendingHandle = marker.instance->GetKey();
}

void SetFreeRoamStartMarker(LuaInstanceArg marker) {
    GManager* manager = Manager();
    // The manager is given the marker's key, not a pointer to the marker.
    if (manager != nullptr && marker.instance != nullptr)
        manager->SetOverrideStartMarker(marker.instance->GetKey());
}

void ShowGPS(bool on) {
    // Only switching off has an effect, which is to clear the destination. Switching on does
    // nothing; a destination is set through NavigatePlayerTo.
    if (!on) GameplayWorldService::Get().ClearGpsDestination();
}

void NavigatePlayerTo(LuaInstanceArg marker, LuaInstanceArg, float value, bool route) {
    Vector3 position{}, direction{};
    if (!MarkerPose(marker.instance, position, direction)) return;
    // With route false the call has no effect even for a valid marker. The second marker argument
    // is not used.
    if (route) Gps::SetDestination(position, value, true);
}

// World, flow and menus.

void SetChanceOfRain(float chance) {
    // NaN passes through clamp unchanged and would then fail the comparison below, so it is turned
    // into 0 first.
    const float c = std::isnan(chance) ? 0.0f : std::clamp(chance, 0.0f, 1.0f);
    // The chance acts as a switch with two outcomes: 0.005 sends -1, while 0.01 and 0.8 both send
    // 0.
    LuaRendererService::Get().SetRainAmount(c < 0.01f ? -1.0f : 0.0f);
}

void ReloadWorld(LuaActivityArg a) {
    EReloadGame::Post(static_cast<void*>(a.activity));
}

void StartRaceFromInGame(const char* eventId) {
    GManager* manager = Manager();
    // The manager takes the event's attribute key, so the id text is converted here; a null id is
    // ignored.
    if (manager != nullptr && eventId != nullptr) manager->StartRaceFromInGame(Attrib::StringToKey(eventId));
}

void JumpToCarLot() {
    // The effect state is cleared before the quit is posted. JumpToSafeHouse skips this step and
    // posts a different code.
    LuaRendererService::Get().ClearEffectStateValue();
    EQuitToFE::Post(6, 0);
}

void JumpToSafeHouse() {
    EQuitToFE::Post(8, 0);
}

void ShowPauseMenu() {
    EPause::Post(0, false);
}

// The number a script passes is ignored, here and in HideLoadingScreen.
void ShowLoadingScreen(float) {
    ELoadingScreenOn::Post(6, 7);
}

void HideLoadingScreen(float) {
    ELoadingScreenOff::Post(10);
}

void Fade() {}

// The camera view of a name, -1 for a name not in the list.
int CameraViewOfName(const char* name) {
    struct View {
        const char* name;
        int view;
    };
    static constexpr View kViews[] = {{"POV_BUMPER", 0},
                                      {"POV_HOOD", 1},
                                      {"POV_OUTSIDE_CLOSE", 2},
                                      {"POV_OUTSIDE_FAR", 3},
                                      {"POV_OUTSIDE_TUNING", 8}};
    // The comparison is exact and case sensitive. A null name matches nothing and ends at -1 like
    // an unknown one.
    for (const View& v : kViews)
        if (name != nullptr && std::strcmp(name, v.name) == 0) return v.view;
    return -1;
}

// The views a race drives with: 0, 1, 2 and 4 stay, any other becomes 3.
int NormalizeRaceMode(int view) {
    // "POV_OUTSIDE_TUNING" is view 8 and so ends up as 3, the same as "POV_OUTSIDE_FAR".
    return view == 0 || view == 1 || view == 2 || view == 4 ? view : 3;
}

void ActivateDefaultCameraOverride(const char* name) {
    LuaFrontEnd& frontEnd = LuaFrontEndService::Get();
    // The view is saved before it is changed, and also when the name turns out to be unknown or
    // not allowed; deactivating then sets the view that was in use.
    gSavedCameraView = frontEnd.GetCameraView();
    gCameraOverride = true;
    const int view = CameraViewOfName(name);
    // Permission is asked for the view as named, and only then is it normalised: for view 8 the
    // front end is asked about 8 but set to 3.
    if (view >= 0 && frontEnd.IsCameraViewAllowed(view)) frontEnd.SetCameraView(NormalizeRaceMode(view));
}

void DeactivateDefaultCameraOverride() {
    if (gCameraOverride) LuaFrontEndService::Get().SetCameraView(gSavedCameraView);
}

bool AllowEngageEvents() {
    const GManager* manager = Manager();
    // Without a manager the answer is no, as in the two functions that follow.
    return manager != nullptr && manager->AllowEngageEvents();
}

bool AllowMenuGates() {
    const GManager* manager = Manager();
    return manager != nullptr && manager->AllowMenuGates();
}

bool AllowEngageSafehouse() {
    const GManager* manager = Manager();
    return manager != nullptr && manager->AllowEngageSafehouse();
}

void EnterRaceActivity() {}

void ExitRaceActivity() {}

// The quoted text is the name scripts call, so renaming a C++ function here leaves scripts working
// while changing the text breaks them. A new function above stays out of their reach until it has
// a line in this list.
void RegisterWorld(lua_State* L) {
    const char* G = "Game";
    LuaRegisterFunction(L, "SabotageEngine", &SabotageEngine, G);
    LuaRegisterFunction(L, "GetRacerIndex", &GetRacerIndex, G);
    LuaRegisterFunction(L, "GetRacerElement", &GetRacerElement, G);
    LuaRegisterFunction(L, "GetPlayerElement", &GetPlayerElement, G);
    LuaRegisterFunction(L, "GetRacerCharacter", &GetRacerCharacter, G);
    LuaRegisterFunction(L, "GetSimableSpeedKmh", &GetSimableSpeedKmh, G);
    LuaRegisterFunction(L, "RacerIsHuman", &RacerIsHuman, G);
    LuaRegisterFunction(L, "SimableIsWingman", &SimableIsWingman, G);
    LuaRegisterFunction(L, "PlayerIsLocal", &PlayerIsLocal, G);
    LuaRegisterFunction(L, "SimableDistance", &SimableDistance, G);
    LuaRegisterFunction(L, "SimableAngle", &SimableAngle, G);
    LuaRegisterFunction(L, "DetachCameraFromRacer", &DetachCameraFromRacer, G);
    LuaRegisterFunction(L, "PlayerSteer", &PlayerSteer, G);
    LuaRegisterFunction(L, "PlayerGas", &PlayerGas, G);
    LuaRegisterFunction(L, "PlayerBrake", &PlayerBrake, G);
    LuaRegisterFunction(L, "PlayerHandBrake", &PlayerHandBrake, G);
    LuaRegisterFunction(L, "PlayerNOS", &PlayerNOS, G);
    LuaRegisterFunction(L, "PlayerGetSpeed", &PlayerGetSpeed, G);
    LuaRegisterFunction(L, "ForceAIControl", &ForceAIControl, G);
    LuaRegisterFunction(L, "ClearAIControl", &ClearAIControl, G);
    LuaRegisterFunction(L, "SetVehicleOnGround", &SetVehicleOnGround, G);
    LuaRegisterFunction(L, "BlowEngine", &BlowEngine, G);
    LuaRegisterFunction(L, "WindTriggerEntered", &WindTriggerEntered, G);
    LuaRegisterFunction(L, "SetWorldHeat", &SetWorldHeat, G);
    LuaRegisterFunction(L, "SetAIGoal", &SetAIGoal, G);
    LuaRegisterFunction(L, "SetPursuitTarget", &SetPursuitTarget, G);
    LuaRegisterFunction(L, "SetPursuitOffset", &SetPursuitOffset, G);
    LuaRegisterFunction(L, "JackKnife", &JackKnife, G);
    LuaRegisterFunction(L, "SetTrafficSpeed", &SetTrafficSpeed, G);
    LuaRegisterFunction(L, "SetCopsEnabled", &SetCopsEnabled, G);
    LuaRegisterFunction(L, "SpawnCop", &SpawnCop, G);
    LuaRegisterFunction(L, "NoNewPursuitsOrCops", &NoNewPursuitsOrCops, G);
    LuaRegisterFunction(L, "ForcePursuitStart", &ForcePursuitStart, G);
    LuaRegisterFunction(L, "ResetCopsForRestart", &ResetCopsForRestart, G);
    LuaRegisterFunction(L, "PreventPlayerBeingBusted", &PreventPlayerBeingBusted, G);
    LuaRegisterFunction(L, "SpawnCharacter", &SpawnCharacter, G);
    LuaRegisterFunction(L, "UnspawnCharacter", &UnspawnCharacter, G);
    LuaRegisterFunction(L, "SendCharacterStimulus", &SendCharacterStimulus, G);
    LuaRegisterFunction(L, "ResetTrigger", &ResetTrigger, G);
    LuaRegisterFunction(L, "ResetTriggerEntered", &ResetTriggerEntered, G);
    LuaRegisterFunction(L, "ResetPlayerTriggerEntered", &ResetPlayerTriggerEntered, G);
    LuaRegisterFunction(L, "ShowTriggerIcon", &ShowTriggerIcon, G);
    LuaRegisterFunction(L, "HideTriggerIcon", &HideTriggerIcon, G);
    LuaRegisterFunction(L, "EnableTrigger", &EnableTrigger, G);
    LuaRegisterFunction(L, "IsActiveMenuGate", &IsActiveMenuGate, G);
    LuaRegisterFunction(L, "EnterEngagableTrigger", &EnterEngagableTrigger, G);
    LuaRegisterFunction(L, "ExitEngagableTrigger", &ExitEngagableTrigger, G);
    LuaRegisterFunction(L, "EnterGateZone", &EnterGateZone, G);
    LuaRegisterFunction(L, "ExitGateZone", &ExitGateZone, G);
    LuaRegisterFunction(L, "DoZoneMenuAction", &DoZoneMenuAction, G);
    LuaRegisterFunction(L, "SpawnIcons", &SpawnIcons, G);
    LuaRegisterFunction(L, "WarpPlayerToTrigger", &WarpPlayerToTrigger, G);
    LuaRegisterFunction(L, "WarpPlayerAndWingmanToMarker", &WarpPlayerAndWingmanToMarker, G);
    LuaRegisterFunction(L, "WarpToMarkerWhenRoaming", &WarpToMarkerWhenRoaming, G);
    LuaRegisterFunction(L, "SetFreeRoamStartMarker", &SetFreeRoamStartMarker, G);
    LuaRegisterFunction(L, "ShowGPS", &ShowGPS, G);
    LuaRegisterFunction(L, "NavigatePlayerTo", &NavigatePlayerTo, G);
    LuaRegisterFunction(L, "SetChanceOfRain", &SetChanceOfRain, G);
    LuaRegisterFunction(L, "ReloadWorld", &ReloadWorld, G);
    LuaRegisterFunction(L, "StartRaceFromInGame", &StartRaceFromInGame, G);
    LuaRegisterFunction(L, "JumpToCarLot", &JumpToCarLot, G);
    LuaRegisterFunction(L, "JumpToSafeHouse", &JumpToSafeHouse, G);
    LuaRegisterFunction(L, "ShowPauseMenu", &ShowPauseMenu, G);
    LuaRegisterFunction(L, "ShowLoadingScreen", &ShowLoadingScreen, G);
    LuaRegisterFunction(L, "HideLoadingScreen", &HideLoadingScreen, G);
    LuaRegisterFunction(L, "Fade", &Fade, G);
    LuaRegisterFunction(L, "ActivateDefaultCameraOverride", &ActivateDefaultCameraOverride, G);
    LuaRegisterFunction(L, "DeactivateDefaultCameraOverride", &DeactivateDefaultCameraOverride, G);
    LuaRegisterFunction(L, "AllowEngageEvents", &AllowEngageEvents, G);
    LuaRegisterFunction(L, "AllowMenuGates", &AllowMenuGates, G);
    LuaRegisterFunction(L, "AllowEngageSafehouse", &AllowEngageSafehouse, G);
    LuaRegisterFunction(L, "EnterRaceActivity", &EnterRaceActivity, G);
    LuaRegisterFunction(L, "ExitRaceActivity", &ExitRaceActivity, G);
}

void RegisterSimableMethod(lua_State* L) {
    LuaRegisterMethod("ISimable", L, "IsPlayer", &IsPlayer);
}

// These two objects hand the registration functions over when they are constructed at program
// start; no other code here calls RegisterWorld or RegisterSimableMethod. The block value places
// each in the library's registration order.
const LuaLibraryRegistration gWorld(LuaLibraryBlock::GameFirst, RegisterWorld);
const LuaLibraryRegistration gSimable(LuaLibraryBlock::GameRest, RegisterSimableMethod);

} // namespace
