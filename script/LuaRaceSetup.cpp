// The Game functions with which the race scripts set a race up and score it
// while it runs: the start and the grid, timers, checkpoints, laps, sectors,
// speed traps and drift sections. Racer numbers count from 1; a number
// outside the race's racers, like a missing racer or simable, does nothing
// and gives the default result.
#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/PlayerDriftProgress.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GPresentationController.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GTrigger.h"
#include "gameplay/RaceServices.h"
#include "script/LuaGameFunctions.h"
#include "script/LuaLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace LuaGame;

namespace {

// Attribute keys read from the activity or the race parameters. They have to match the keys in the
// game data, so they cannot be renumbered here alone.
constexpr uint32_t kActivityLaps = 0x5E161BBAu;
constexpr uint32_t kActivityHeat = 0xE4211F4Fu;
constexpr uint32_t kSpeedTraps = 0x822179D1u;
constexpr uint32_t kMetricSpeedText = 0xFF41E699u;
constexpr uint32_t kImperialSpeedText = 0xFF41EF1Bu;
constexpr uint32_t kSectorPointsText = 0x20F8B2DDu;
constexpr uint32_t kMissedByText = 0xC92D1E93u;
constexpr uint32_t kMetricUnitText = 0x6127965Bu;
constexpr uint32_t kImperialUnitText = 0x61279EDDu;
constexpr uint32_t kSpeedTrapStyle = 0x8AB83EDBu;
constexpr int kUnitsValue = 5052;
constexpr int kWideScreenValue = 5065;
constexpr int kRacersList = 6; // the vehicle list whose driving modes the drift functions switch
constexpr int kDriftMode = 2;
// One spot for each racer a race can hold, so the first pass of ForceGridPlacement has room for a
// full grid.
constexpr int kMaxSpots = GRaceStatus::kMaxRacers;

// Without a race the answer is false, so callers need no race test of their own before asking.
bool IsDriftRace() {
    GRaceStatus* race = Race();
    return race != nullptr && race->IsRaceTypeIn(23, 31);
}

// Only the value 1 selects metric; anything else gives the imperial texts and conversions.
bool Metric() {
    return DataValue(kUnitsValue, 0) == 1;
}

// Whole points for a text, within the range of an int (NaN gives 0).
int32_t WholeNumber(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483520.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Race set-up and start.

void SetRaceActivity(LuaActivityArg a) {
    GRaceStatus* race = Race();
    if (race == nullptr || a.activity == nullptr) return;
    race->SetRaceActivity(a.activity);
    GRaceDatabase* db = GRaceDatabase::Get();
    // The comparison comes after SetRaceActivity, so it uses the parameters the race holds after
    // that call. An event race that is already the same one is kept; a different one is cleared.
    if (db != nullptr && db->GetEventRace() != nullptr && db->GetEventRace() != race->GetRaceParameters())
        db->ClearEventRace();
}

// The race mode code a vehicle races with: speed races 3, drag 1, drift 2,
// anything else 0.
int RaceModeCode(GRaceParameters* params) {
    if (params == nullptr) return 0;
    switch (RaceTypeToRaceMode(params->GetRaceType())) {
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// Starts the race object first, then fills in lap count and text key, builds the route and tuning,
// and last puts each racer's vehicle into its race mode. The activity must be given, since laps
// and heat are read from it, while missing race parameters are tolerated and fall back to 0.
void StartRace(LuaActivityArg a) {
    GRaceStatus* race = Race();
    if (race == nullptr || a.activity == nullptr) return;
    race->StartRace();
    if (GManager* manager = TheGManager()) manager->DespawnLiveCharacters();
    LuaGameAudioService::Get().NotifyScreenPackage(0, "Game_StartRace");

    GRaceParameters* params = race->GetRaceParameters();
    // The activity's own lap count wins over the race parameters when it is positive. With 3 laps
    // in the parameters, an activity value of 5 gives 5, and a value of 0 leaves 3.
    int laps = params != nullptr ? params->GetIntAttribC64BC341() : 0;
    const int32_t own = GameplayAttrib::Read<int32_t>(a.activity, kActivityLaps);
    if (own > 0) laps = own;
    // Race types in the range 16 to 22 store 0 laps whatever the data says.
    race->lapCount = race->IsRaceTypeIn(16, 22) ? 0 : laps;
    const char* text = params != nullptr ? params->GetStringAttrib6319B692() : nullptr;
    // A missing or empty text is stored as key 0 and is not hashed, so 0 stands for no text.
    race->stringKey6319B692 = text != nullptr && text[0] != '\0' ? Attrib::HashString(text) : 0;

    GPresentationController::Reset(true);
    race->BuildRoute();
    race->ReadTuningCurves();
    race->SetupAISkill();

    const int code = RaceModeCode(params);
    // The heat is stored as an integer in the activity but handled as a float by the vehicles.
    const float heat = static_cast<float>(GameplayAttrib::Read<int32_t>(a.activity, kActivityHeat));
    LuaVehicles& vehicles = Vehicles();
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const HSIMABLE vehicle = race->Slot(i).simable;
        // A slot can be without a live simable; it is skipped, and the others still get their mode
        // and heat.
        if (SimableOf(&race->Slot(i)) == nullptr) continue;
        vehicles.StartRaceMode(vehicle, code);
        float current = 0.0f;
        // The activity's heat is a floor and does not lower a vehicle's heat: with an activity
        // heat of 3, a vehicle at 2 rises to 3 and one at 4 stays at 4. A vehicle whose heat
        // cannot be read is left alone.
        if (vehicles.GetHeat(vehicle, current)) vehicles.SetHeat(vehicle, std::max(current, heat));
    }
}

void SaveStartPositions() {
    if (GRaceStatus* race = Race())
        for (int i = 0; i < race->GetRacerCount(); ++i)
            race->Slot(i).SaveStartPosition();
}

// Counterpart of SaveStartPositions. Each racer goes back to its start position and also has its
// race data reset, so this is a full restart of the racers and not just a move.
void RestoreStartPositions() {
    if (GRaceStatus* race = Race())
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            race->Slot(i).ResetToStartPosition();
            race->Slot(i).ResetRaceData();
        }
}

// Works in two passes. The first collects the poses of the racers that take part in collisions;
// the second puts the racers without collisions onto those same poses. Sharing a spot is possible
// because the second group does not collide.
void ForceGridPlacement() {
    GRaceStatus* race = Race();
    if (race == nullptr) return;
    RacerVehicles& bodies = RacerVehiclesService::Get();
    struct Spot {
        Vector3 position, direction;
    } spots[kMaxSpots] = {};
    int count = 0;
    for (int i = 0; i < race->GetRacerCount() && count < kMaxSpots; ++i) {
        const GRacerInfo& racer = race->Slot(i);
        if (racer.opponent != nullptr && racer.opponent->GetNoCollisions()) continue;
        // A racer whose pose cannot be read repeats the spot before it, or a zero pose if it is
        // the first. The entry is still added, so the spots stay in step with the colliding
        // racers.
        Spot spot = count > 0 ? spots[count - 1] : Spot{};
        Vector3 up{};
        Vector3 position{}, forward{};
        // The body returns position, up and forward in that order; the up vector is not used
        // further.
        if (SimableOf(&racer) != nullptr && bodies.Exists(racer.simable) &&
            bodies.GetBody(racer.simable, position, up, forward))
            spot = {position, forward};
        spots[count++] = spot;
    }
    // With no colliding racers there is nothing to copy, and the remainder below would divide by
    // zero.
    if (count == 0) return;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& racer = race->Slot(i);
        if (racer.opponent == nullptr || !racer.opponent->GetNoCollisions() || SimableOf(&racer) == nullptr)
            continue;
        // The choice goes by race slot and wraps around the collected spots. With colliding racers
        // in slots 0 and 1 and others in slots 2 to 4, the count is 2, so slot 2 takes spot 0,
        // slot 3 spot 1 and slot 4 spot 0 again.
        const Spot& spot = spots[i % count];
        Vehicles().SetVehicleOnGround(racer.simable, spot.position, spot.direction, 0);
    }
}

// With two or more players the marker becomes the origin of a grid, and PlaceLocalPlayersAt both
// places the vehicles and writes their start records. With a single player only the start record
// is written here, without a call that sets the vehicle on the ground.
void SetPlayerStartPosition(LuaInstanceArg marker) {
    GRaceStatus* race = Race();
    Vector3 position{}, direction{};
    if (race == nullptr || !MarkerPose(marker.instance, position, direction)) return;
    if (Sim::CountPlayers() >= 2) {
        PlaceLocalPlayersAt(position, direction);
        return;
    }
    const int slot = race->FindRacerIndex(Handle(SimableOfPlayer(FirstLocalPlayer())));
    // The lookup can fail when the player has no slot in the race, hence the test on the result.
    if (GRacerInfo* racer = race->GetRacerInfoByIndex(slot)) racer->SetStartRecord(position, direction);
}

void SetAllStaging(bool on) {
    if (GRaceStatus* race = Race())
        for (int i = 0; i < race->GetRacerCount(); ++i)
            race->Slot(i).SetStaging(on);
    // The damage lock of the first local player is released whether staging is switched on or off,
    // and also when there is no race.
    const HSIMABLE player = Handle(SimableOfPlayer(FirstLocalPlayer()));
    if (player != nullptr && RacerVehiclesService::Get().Exists(player))
        RacerVehiclesService::Get().SetDamageLock(player, false);
    // The rev message belongs to the beginning of staging only; switching staging off posts
    // nothing.
    if (on) {
        Hermes::MAIEngineRev rev;
        rev.CarID = 0xFFFFFFFFu;
        rev.CarState = nullptr;
        rev.PatterToPlay = 0;
        rev.Post(Hermes::PortKey("AIRev"));
    }
}

void SetRacerLapsLeft(int, int) {}

bool InfiniteLaps() {
    return false;
}

void DumpLapTime() {}

// Timers and time.

void SetTimer(const char* name, float seconds) {
    if (name != nullptr) GManager::Get().SetTimer(name, seconds);
}

void KillTimer(const char* name) {
    if (name != nullptr) GManager::Get().KillTimer(name);
}

float GetSimTime() {
    return Sim::GetTime();
}

float GetRacerPctComplete(int number) {
    const GRacerInfo* racer = RacerByNumber(number);
    return racer != nullptr ? racer->completion : 0.0f;
}

float TimePlayerFacingWrongWay() {
    const GRacerInfo* racer = RacerOf(SimableOfPlayer(FirstLocalPlayer()));
    return racer != nullptr ? racer->humanFlagTime : 0.0f;
}

// Checkpoints, laps and sectors.

void StoreCheckpointSpeed(LuaInstanceArg checkpoint, ISimable* simable) {
    GRacerInfo* racer = RacerOf(simable);
    if (racer == nullptr) return;
    const HSIMABLE vehicle = Handle(simable);
    const float speed = BodySpeedKmh(vehicle);
    GRaceParameters* params = RaceParams();
    const uint32_t key = checkpoint.instance != nullptr ? checkpoint.instance->GetKey() : 0;
    // Without race parameters the speed goes to index 0. A missing checkpoint is looked up with
    // key 0.
    const int k = params != nullptr ? params->GetCheckpointIndex(key) : 0;
    racer->results.speedScore += speed;
    // The index is checked against the array on both sides, so a checkpoint that is not found or
    // lies past the end still counts in the speed score but is not stored.
    if (k >= 0 && k < static_cast<int>(std::size(racer->results.sectorValues)))
        racer->results.sectorValues[k] = speed;

    const int player = PlayerNumberOf(vehicle);
    if (!DrivenByPlayer(vehicle) || LocalPlayer(player) == nullptr) return;
    char text[64];
    // The speed is in km/h. For imperial it goes through metres per second: 100 km/h is 27.78 m/s,
    // which gives about 62.1 mph.
    const LuaTextArg value = LuaTextArg::OfFloat(Metric() ? speed : speed * 0.2777778f * 2.237f);
    FormatText(text, sizeof text, Metric() ? kMetricSpeedText : kImperialSpeedText, &value, 1);
    char line[64];
    JoinLines(line, sizeof line, "", text);
    PostGenericFlasher(line, StringHash("ZOOMINYELLOW"), 3, player);
}

// The order matters: the time is read and stored for the lap that ended before the next lap is
// started, and the rankings come last so that they are worked out from the updated racer.
void NotifyLapFinished(ISimable* simable, int lap) {
    GRacerInfo* racer = RacerOf(simable);
    GRaceStatus* race = Race();
    if (racer == nullptr || race == nullptr) return;
    // Read once, so that the message and the race's lap table hold the same time.
    const float lapTime = racer->lapTimer.GetTime();
    Hermes::MNotifyLapFinished finished;
    finished.Racer = Handle(simable);
    finished.Lap = lap;
    finished.LapTime = lapTime;
    finished.Post(Hermes::Ports::kGameplay);
    // The row comes from the racer's own count of completed laps, not from the lap number the
    // script passed. It is read before NotifyLapStarted is called.
    race->SetLapTime(racer->results.lapsCompleted, racer->index, lapTime);
    // The next lap is the finished one plus one; at the largest int the number stays as it is,
    // because adding one would overflow.
    racer->NotifyLapStarted(lap < INT32_MAX ? lap + 1 : lap);
    race->CalculateRankings();
}

void NotifySectorTriggerEnter(int number, int index, float time, float target) {
    const GRacerInfo* racer = RacerByNumber(number);
    // Only local racers report to the online hub.
    if (racer == nullptr || !racer->GetIsLocalRacer()) return;
    Hermes::MNotifySectorTriggerEnter enter;
    enter.SectorTriggerIndex = index;
    // A racer without an opponent record is sent with id 0.
    enter.OpponentId = racer->opponent != nullptr ? racer->opponent->GetKey() : 0;
    enter.RacerTime = time;
    enter.RacerTargetTime = target;
    enter.Post(Hermes::Ports::kOnlineHub);
}

void NotifySectorCompleted(ISimable* simable, int sector) {
    GRacerInfo* racer = RacerOf(simable);
    GRaceStatus* race = Race();
    // Without sectors there is no sector to count down.
    if (racer == nullptr || race->sectorCount <= 0 || !DrivenByPlayer(Handle(simable))) return;
    Hermes::MNotifySectorRecordBroken broken;
    broken.Racer = Handle(simable);
    broken.Post(Hermes::Ports::kFrontend);
    // The remainder wraps the last sector round to the first. With 4 sectors, sector 3 starts the
    // countdown for 3 and sector 4 starts it for 0.
    racer->StartSectorCountdown(sector % race->sectorCount);
}

unsigned CalculateSectorPoints(ISimable*, float ratio, int base) {
    // Fractions are rounded up, so a base of 100 with a ratio of 0.255 gives 25.5 and then 26
    // points. The simable has no part in the result.
    const float points = std::ceil(static_cast<float>(base) * ratio);
    return static_cast<unsigned>(LuaTruncate64(points));
}

void NotifySectorRecordPosted(int number, int, int) {
    const GRacerInfo* racer = RacerByNumber(number);
    // The racer may be null here. SimableOf then gives null as well, so the one test on the
    // simable covers both cases before the racer is used.
    const ISimable* simable = SimableOf(racer);
    if (simable == nullptr || !DrivenByPlayer(racer->simable)) return;
    char text[64];
    // The number shown is the racer's time bonus points; the two other script arguments are
    // ignored.
    const LuaTextArg points = LuaTextArg::OfInt(WholeNumber(racer->GetTimeBonusPoints()));
    FormatText(text, sizeof text, kSectorPointsText, &points, 1);
    const bool wide = DataValue(kWideScreenValue, 0) != 0;
    PostGenericFlasher(text, StringHash(wide ? "SECTORPOINTS_WIDE" : "SECTORPOINTS"), 2,
                       PlayerNumberOf(racer->simable));
}

void NotifyFailedToPostSectorRecord(ISimable* simable, int, float time, float target) {
    const HSIMABLE vehicle = Handle(simable);
    if (simable == nullptr || !DrivenByPlayer(vehicle)) return;
    char text[64];
    // The sign shows the direction: a target of 30 s and a time of 32.5 s give -2.5, so being
    // slower than the target is negative.
    const LuaTextArg missedBy = LuaTextArg::OfFloat(target - time);
    FormatText(text, sizeof text, kMissedByText, &missedBy, 1);
    char line[128];
    JoinLines(line, sizeof line, "", text);
    PostGenericFlasher(line, StringHash("REDGREEN"), 2, PlayerNumberOf(vehicle));
}

void NotifySectorRecordBroken(int, int, int) {}

void NotifySectorOwnershipChanged(int, int, int) {}

void NotifySectorDomination(int number) {
    if (GRacerInfo* racer = RacerByNumber(number)) racer->sectorDominated = 1;
}

// Speed traps.

// Index of the trap in the race's speed-trap list, -1 when absent; the list
// length in `length`.
int SpeedTrapIndex(GRaceParameters* params, uint32_t key, uint32_t& length) {
    const Attrib::Instance* list = params != nullptr ? params->GetInstance() : nullptr;
    length = GameplayAttrib::ListLength(list, kSpeedTraps);
    for (uint32_t i = 0; i < length; ++i)
        if (GameplayAttrib::Read<uint32_t>(list, kSpeedTraps, i) == key) return static_cast<int>(i);
    return -1;
}

// Three independent results come from one trigger: a message and a progress value in km/h for any
// race type, a recorded speed in metres per second for race types in the range 3 to 5, and a text
// for local players. Failing the conditions of the second does not stop the third.
void NotifySpeedTrapTriggered(LuaInstanceArg activity, LuaInstanceArg trigger, ISimable* simable,
                              float speed) {
    if (simable == nullptr) return;
    const HSIMABLE vehicle = Handle(simable);
    Hermes::MNotifySpeedTrap trap;
    trap.TrapActivity = activity.instance != nullptr ? activity.instance->GetKey() : 0;
    trap.Racer = vehicle;
    trap.SpeedKmh = speed;
    trap.Post(Hermes::Ports::kGameplay);
    if (GManager* manager = TheGManager()) manager->SetProgressValue("speedtrap_speed", speed);

    // 90 km/h becomes 25 m/s. Both the recorded speed and the displayed text are derived from this
    // value.
    const float mps = speed * 0.27778f;
    GRaceStatus* race = Race();
    GRaceParameters* params = RaceParams();
    if (race != nullptr && race->IsRaceTypeIn(3, 5) && trigger.instance != nullptr) {
        const Attrib::Instance* list = params->GetInstance();
        const uint32_t key = trigger.instance->GetKey();
        const uint32_t n = GameplayAttrib::ListLength(list, kSpeedTraps);
        // The loop does not stop at the first match, so a trap listed twice is recorded under both
        // indices.
        if (GRacerInfo* racer = RacerOf(simable))
            for (uint32_t i = 0; i < n; ++i)
                if (GameplayAttrib::Read<uint32_t>(list, kSpeedTraps, i) == key)
                    racer->RecordSpeedTrap(static_cast<int>(i), mps);
    }

    const int player = PlayerNumberOf(vehicle);
    // The flasher needs a vehicle driven by a player, a local player for its number, and a HUD
    // that can show generic messages.
    if (!DrivenByPlayer(vehicle) || LocalPlayer(player) == nullptr ||
        !LuaHudService::Get().HasGenericMessage(player))
        return;
    const bool metric = Metric();
    char* text = TextBuffer();
    // The speed is printed as a whole number followed by its unit: 25 m/s gives 90 in metric and,
    // from 55.9, 56 in imperial.
    std::snprintf(text, kTextSize, "%0.0f %s", static_cast<double>(metric ? mps * 3.6f : mps * 2.23699f),
                  Text(metric ? kMetricUnitText : kImperialUnitText));
    EFlasherGeneric::Post(player, text, StringHash("SPEEDTRAP_FLASHER_ICON"), kSpeedTrapStyle, 1, 1, 3);
}

bool IsActiveSpeedTrap(LuaInstanceArg) {
    return false;
}

// A trap is hidden once every player with an active HUD has passed at least as many traps as its
// place in the list. Progress is judged by the number of traps passed, not by which ones. Outside
// race types 3 to 5 nothing is hidden.
bool ShouldHideSpeedTrap(LuaInstanceArg trigger) {
    GRaceStatus* race = Race();
    GRaceParameters* params = RaceParams();
    if (params == nullptr || !race->IsRaceTypeIn(3, 5) || trigger.instance == nullptr) return false;
    uint32_t length = 0;
    const int index = SpeedTrapIndex(params, trigger.instance->GetKey(), length);
    // The place counts from 1: index 2 needs a trap count of 3. A trap that is not in the list is
    // placed after the last one, so with 4 traps it needs 5. The 64-bit type keeps length plus one
    // from wrapping.
    const int64_t ordinal = index >= 0 ? index + 1 : static_cast<int64_t>(length) + 1;
    int players = 0, passed = 0;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& racer = race->Slot(i);
        // AI racers, slots without a simable and players whose HUD is not active have no say, so
        // they cannot keep a trap visible.
        if (!racer.GetIsHuman() || SimableOf(&racer) == nullptr || !DrivenByPlayer(racer.simable) ||
            !IsHudActive(PlayerNumberOf(racer.simable)))
            continue;
        ++players;
        if (racer.trapCount >= ordinal) ++passed;
    }
    // The first test keeps the trap visible when no player was counted, where 0 passed of 0
    // players would otherwise match.
    return passed != 0 && passed == players;
}

// Drift scoring.

bool InSection(int number) {
    return number >= 1 && number <= PlayerDriftProgress::kSections;
}

void DriftSectionEntered(ISimable* simable, int section, float value) {
    GRacerInfo* racer = RacerOf(simable);
    // A section outside the range is dropped here and does not reach the drift progress.
    if (racer != nullptr && InSection(section)) racer->drift.EnterSection(section - 1, value);
}

void DriftSectionExited(ISimable* simable, int section) {
    if (GRacerInfo* racer = RacerOf(simable))
        racer->drift.ExitSection(section > INT32_MIN ? section - 1 : section);
}

void DriftFeedbackTriggerEntered(ISimable* simable, int number, int percent) {
    if (GRacerInfo* racer = RacerOf(simable))
        racer->drift.EvaluateFeedback(number > INT32_MIN ? number - 1 : number, static_cast<float>(percent),
                                      simable);
}

// The score must be finalized before the total is read, because the total is then copied into the
// results as the racer's points. Outside drift races the results are not touched.
void DriftFinalizeScore(ISimable* simable) {
    GRacerInfo* racer = RacerOf(simable);
    if (racer == nullptr || !IsDriftRace()) return;
    racer->drift.FinalizeScore();
    racer->results.points = racer->drift.GetTotalValue();
}

// Clears the drift progress of every slot; the points already copied into the results by
// DriftFinalizeScore are not changed here.
void DriftResetScore() {
    if (GRaceStatus* race = Race())
        for (int i = 0; i < race->GetRacerCount(); ++i)
            race->Slot(i).drift.Reset();
}

// The setting is static in PlayerDriftProgress, so it holds for all racers at once, as do the
// maximum scores set below.
void UseSectionsInDrift(bool on) {
    PlayerDriftProgress::SetUseSections(on ? 1 : 0);
}

void SetMaxScoreForSection(int section, int points) {
    if (InSection(section)) PlayerDriftProgress::SetMaxScore(section - 1, static_cast<uint32_t>(points));
}

void PrecalculateDriftOpponentScores() {}

bool PlayerWasTooSlowInDriftRace() {
    return false;
}

void ActivateDriftCamera() {
    if (IsDriftRace()) LuaCamerasService::Get().SetDriftCameraActive(1);
}

void ActivateDriftMode() {
    std::vector<HSIMABLE> list;
    Vehicles().GetVehicleList(kRacersList, list);
    for (HSIMABLE vehicle : list)
        Vehicles().SetDrivingMode(vehicle, kDriftMode);
}

// Only vehicles still in drift mode go back to mode 0; one that has been given another mode since
// ActivateDriftMode keeps it.
void DeactivateDriftMode() {
    std::vector<HSIMABLE> list;
    Vehicles().GetVehicleList(kRacersList, list);
    for (HSIMABLE vehicle : list)
        if (Vehicles().GetDrivingMode(vehicle) == kDriftMode) Vehicles().SetDrivingMode(vehicle, 0);
}

void RegisterTimers(lua_State* L) {
    LuaRegisterFunction(L, "SetTimer", &SetTimer, "Game");
    LuaRegisterFunction(L, "KillTimer", &KillTimer, "Game");
}

// The quoted names are what the race scripts call, so they must stay the same even if a C++
// function is renamed.
void RegisterRaceSetup(lua_State* L) {
    const char* G = "Game";
    LuaRegisterFunction(L, "SetRaceActivity", &SetRaceActivity, G);
    LuaRegisterFunction(L, "StartRace", &StartRace, G);
    LuaRegisterFunction(L, "SaveStartPositions", &SaveStartPositions, G);
    LuaRegisterFunction(L, "RestoreStartPositions", &RestoreStartPositions, G);
    LuaRegisterFunction(L, "ForceGridPlacement", &ForceGridPlacement, G);
    LuaRegisterFunction(L, "SetPlayerStartPosition", &SetPlayerStartPosition, G);
    LuaRegisterFunction(L, "SetAllStaging", &SetAllStaging, G);
    LuaRegisterFunction(L, "SetRacerLapsLeft", &SetRacerLapsLeft, G);
    LuaRegisterFunction(L, "InfiniteLaps", &InfiniteLaps, G);
    LuaRegisterFunction(L, "DumpLapTime", &DumpLapTime, G);
    LuaRegisterFunction(L, "GetSimTime", &GetSimTime, G);
    LuaRegisterFunction(L, "GetRacerPctComplete", &GetRacerPctComplete, G);
    LuaRegisterFunction(L, "TimePlayerFacingWrongWay", &TimePlayerFacingWrongWay, G);
    LuaRegisterFunction(L, "StoreCheckpointSpeed", &StoreCheckpointSpeed, G);
    LuaRegisterFunction(L, "NotifyLapFinished", &NotifyLapFinished, G);
    LuaRegisterFunction(L, "NotifySectorTriggerEnter", &NotifySectorTriggerEnter, G);
    LuaRegisterFunction(L, "NotifySectorCompleted", &NotifySectorCompleted, G);
    LuaRegisterFunction(L, "CalculateSectorPoints", &CalculateSectorPoints, G);
    LuaRegisterFunction(L, "NotifySectorRecordPosted", &NotifySectorRecordPosted, G);
    LuaRegisterFunction(L, "NotifyFailedToPostSectorRecord", &NotifyFailedToPostSectorRecord, G);
    LuaRegisterFunction(L, "NotifySectorRecordBroken", &NotifySectorRecordBroken, G);
    LuaRegisterFunction(L, "NotifySectorOwnershipChanged", &NotifySectorOwnershipChanged, G);
    LuaRegisterFunction(L, "NotifySectorDomination", &NotifySectorDomination, G);
    LuaRegisterFunction(L, "NotifySpeedTrapTriggered", &NotifySpeedTrapTriggered, G);
    LuaRegisterFunction(L, "IsActiveSpeedTrap", &IsActiveSpeedTrap, G);
    LuaRegisterFunction(L, "ShouldHideSpeedTrap", &ShouldHideSpeedTrap, G);
    LuaRegisterFunction(L, "DriftSectionEntered", &DriftSectionEntered, G);
    LuaRegisterFunction(L, "DriftSectionExited", &DriftSectionExited, G);
    LuaRegisterFunction(L, "DriftFeedbackTriggerEntered", &DriftFeedbackTriggerEntered, G);
    LuaRegisterFunction(L, "DriftFinalizeScore", &DriftFinalizeScore, G);
    LuaRegisterFunction(L, "DriftResetScore", &DriftResetScore, G);
    LuaRegisterFunction(L, "UseSectionsInDrift", &UseSectionsInDrift, G);
    LuaRegisterFunction(L, "SetMaxScoreForSection", &SetMaxScoreForSection, G);
    LuaRegisterFunction(L, "PrecalculateDriftOpponentScores", &PrecalculateDriftOpponentScores, G);
    LuaRegisterFunction(L, "PlayerWasTooSlowInDriftRace", &PlayerWasTooSlowInDriftRace, G);
    LuaRegisterFunction(L, "ActivateDriftCamera", &ActivateDriftCamera, G);
    LuaRegisterFunction(L, "ActivateDriftMode", &ActivateDriftMode, G);
    LuaRegisterFunction(L, "DeactivateDriftMode", &DeactivateDriftMode, G);
}

// The timer functions are registered under a different library block from the rest, which is why
// they have their own registration function. Both objects are built during static initialization
// and hand over only a function that takes the Lua state later.
const LuaLibraryRegistration gTimers(LuaLibraryBlock::SmallSet, RegisterTimers);
const LuaLibraryRegistration gRaceSetup(LuaLibraryBlock::GameRest, RegisterRaceSetup);

} // namespace

// Lays the local players out in a grid row from one pose, snaps each place to the road where
// possible, and stores the result as the racer's start record. Other racers are left where they
// are.
void LuaGame::PlaceLocalPlayersAt(const Vector3& position, const Vector3& direction) {
    GRaceStatus* race = Race();
    if (race == nullptr) return;
    // The race route is used for snapping only while a race is active and keeps node distances.
    const bool raceRoute = race->IsRaceActive() && race->keepsNodeDistances;
    int slot = 0;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        GRacerInfo& racer = race->Slot(i);
        if (!racer.GetIsLocalPlayer()) continue;
        Vector3 place{}, facing = direction;
        // The slot number advances for local players only, so the row has no gaps: local players
        // in race slots 1 and 3 take places 0 and 1.
        GRaceStatus::GridRowPose(slot++, position, direction, place);
        Vector3 point{}, forward{};
        // If no road point is found, the racer keeps the computed place in the row and the
        // direction passed in.
        if (Vehicles().SnapToRoad(place, facing, raceRoute, point, forward)) {
            place = point;
            facing = forward;
        }
        if (SimableOf(&racer) != nullptr) Vehicles().SetVehicleOnGround(racer.simable, place, facing, 1);
        // The record is written even when the racer has no simable to place, and it holds the
        // snapped pose, matching where the vehicle was put.
        racer.SetStartRecord(place, facing);
    }
}
