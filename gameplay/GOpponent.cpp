/*
 * Takes a race driver from joining to leaving, human or computer, driven here or on another
 * machine. The four concrete kinds differ in where the vehicle comes from: a local human brings
 * the player's car, a remote human's is built from the blueprint received, and a computer driver's
 * from its character's preset, matched to the humans' average performance. JoinRace ties opponent,
 * racer and vehicle together, and ReleaseVehicle undoes it. The vehicle is held as a handle that
 * may go stale, so methods fetch it through GetSimable.
 */
#include "gameplay/GOpponent.h"

#include "attrib/Database.h"
#include "core/Hash.h"
#include "core/String.h"
#include "game/flow/GameMode.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GHub.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

OpponentWorld& World() {
    return OpponentWorldService::Get();
}
RacerVehicles& Vehicles() {
    return RacerVehiclesService::Get();
}

constexpr uint32_t kNameLabelAttribute = 0xBEAB64C5u;

// The position of a player in the local player list, -1 when absent.
int LocalPlayerNumber(const IPlayer* player) {
    int n = 0;
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL), ++n)
        if (p == player) return n;
    return -1;
}

// Entry n (from 1) of a list of names separated by spaces or commas, at
// most 31 characters of it; false when the list has no such entry.
bool BootListEntry(const char* list, int n, char (&out)[32]) {
    if (n < 1) return false;
    int index = 0;
    const char* p = list;
    while (*p != '\0') {
        while (*p == ' ' || *p == ',')
            ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != ',')
            ++p;
        if (++index == n) {
            const size_t length = std::min<size_t>(static_cast<size_t>(p - start), sizeof out - 1);
            std::memcpy(out, start, length);
            out[length] = '\0';
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// The opponent.

GOpponent::GOpponent() : UCOM::Object(), GIOpponent(this) {}

// Takes the faces first and the key second, unlike the constructor it leads to, and starts without
// a slot (-1).
GOpponent::GOpponent(uint32_t faces, uint32_t key) : GOpponent(-1, key, faces) {}

GOpponent::GOpponent(int slot, uint32_t key, uint32_t faces)
    : UCOM::Object(), GIOpponent(this), mFaces(faces), mState(kStateCreated), mKey(key), mSlot(slot) {}

GOpponent::~GOpponent() {
    // The racer keeps a plain pointer to its opponent: clear it.
    if (GRaceStatus* race = GRaceStatus::Get()) {
        // Searches the slots for this opponent instead of relying on mRacerSlot, so a racer since
        // handed to another opponent keeps its new one.
        for (int i = 0; i < GRaceStatus::kMaxRacers; ++i) {
            GRacerInfo& racer = race->Slot(i);
            if (racer.opponent == this) racer.opponent = nullptr;
        }
    }
    delete[] mAttachmentBuffer;
    mAttachmentBuffer = nullptr;
}

void GOpponent::SetName(const char* name) {
    StrCpyTruncate(mName, name, sizeof mName);
}

HSIMABLE GOpponent::GetSimable() const {
    // A handle whose vehicle has been destroyed reads as null, though mSimable still holds it.
    return mSimable != nullptr && Vehicles().Exists(mSimable) ? mSimable : nullptr;
}

// Counts the levels the damage has reached, from 0 below the first to 4 at or above the last.
// Damage equal to a level has reached it, and the negated comparison sends NaN to 4. The levels
// must ascend, as the loop stops at the first one not reached.
int GOpponent::GetDamageState() const {
    int state = 0;
    while (state < 4 && !(mDamage < kDamageLevels[state]))
        ++state;
    return state;
}

// A local human's car comes from the player and stays in the world; a vehicle made for the race is
// destroyed with it.
void GOpponent::LeaveRace() {
    if (IsLocalHuman())
        ReleaseVehicle(false, false);
    else
        ReleaseVehicle(true, true);
}

// The online racer is dropped and the entity released while the vehicle still exists; destroying
// it comes last and clears the handle. The racer slot is given up even when there is no vehicle.
void GOpponent::ReleaseVehicle(bool detachBody, bool destroyVehicle) {
    if (HSIMABLE vehicle = GetSimable()) {
        OpponentWorld& world = World();
        world.DropOnlineRacer(vehicle);
        if (detachBody) world.ReleaseEntity(vehicle);
        if (destroyVehicle) {
            world.KillVehicle(vehicle);
            SetSimable(nullptr);
        }
    }
    // An opponent without a racer slot touches no racer.
    if (GRaceStatus* race = GRaceStatus::Get())
        if (GRacerInfo* racer = race->GetRacerInfoByIndex(mRacerSlot)) racer->opponent = nullptr;
    mRacerSlot = -1;
}

// The result lies in 0 to 1: a rating of 1.3 gives 1 and -0.2 gives 0. Kinds 0 and 2 look the car
// up by name and differ in the last argument, kind 1 asks the vehicle itself, and another kind, or
// no race, gives 0.
float GOpponent::GetPerformanceRating(int kind) const {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return 0.0f;
    const int metric = race->RaceKindCode();
    const int column = race->RaceModeCode();
    float rating = 0.0f;
    switch (kind) {
    case 0:
        rating = World().RecordPerformance(GetCarName(), metric, column, false);
        break;
    case 1:
        if (HSIMABLE vehicle = GetSimable(); vehicle != nullptr && World().HasVehicleFace(vehicle))
            rating = World().VehiclePerformance(vehicle, metric, column);
        break;
    case 2:
        rating = World().RecordPerformance(GetCarName(), metric, column, true);
        break;
    default:
        break;
    }
    // NaN from a damaged record reads as 0.
    if (!(rating > 0.0f)) return 0.0f;
    return rating < 1.0f ? rating : 1.0f;
}

void GOpponent::SaveAttachments() {
    // The first save stands until RestoreAttachments has used it, so a second one cannot overwrite
    // it.
    if (mAttachmentBuffer != nullptr) return;
    HSIMABLE vehicle = GetSimable();
    if (vehicle == nullptr || !World().HasAttachmentSystem(vehicle)) return;
    const uint32_t size = World().AttachmentStateSize(vehicle);
    // At least one byte, because a non-null buffer is what marks a save as taken, even one of size
    // 0.
    mAttachmentBuffer = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    if (mAttachmentBuffer == nullptr) {
        mAttachmentSize = 0;
        return;
    }
    mAttachmentSize = size;
    World().WriteAttachmentState(vehicle, mAttachmentBuffer, size);
}

void GOpponent::RestoreAttachments() {
    if (mAttachmentBuffer == nullptr) return;
    HSIMABLE vehicle = GetSimable();
    if (vehicle != nullptr && World().HasAttachmentSystem(vehicle))
        World().ReadAttachmentState(vehicle, mAttachmentBuffer, mAttachmentSize);
    // Freed even when there was no vehicle to restore to; otherwise SaveAttachments would refuse
    // the next save.
    delete[] mAttachmentBuffer;
    mAttachmentBuffer = nullptr;
    mAttachmentSize = 0;
}

namespace {

// Own damage is cleared even without a vehicle. With a damage meter the racer is looked up by
// vehicle and its opponent, which may be another object than self, is cleared too; the start
// damage is cleared there alone, and just for RepairAll. ReleasePlayerDamage runs with or without
// a meter.
void RepairVehicle(GOpponent& self, bool all) {
    self.SetDamage(0.0f);
    HSIMABLE vehicle = self.GetSimable();
    if (vehicle == nullptr) return;
    OpponentWorld& world = World();
    if (world.HasDamageMeter()) {
        GRaceStatus* race = GRaceStatus::Get();
        GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(vehicle) : nullptr;
        if (racer != nullptr && racer->opponent != nullptr) {
            racer->opponent->SetDamage(0.0f);
            if (all) racer->opponent->SetStartDamage(0.0f);
        }
        const uint32_t worldId = Vehicles().WorldId(vehicle);
        Hermes::PostMessage(Hermes::Kinds::kMNotifyCarRepaired, Hermes::Ports::kGameplay, &worldId,
                            sizeof worldId);
        world.ResetVehicleDamage(vehicle);
    }
    world.ReleasePlayerDamage(vehicle);
}

} // namespace

void GOpponent::Repair() {
    RepairVehicle(*this, false);
}

void GOpponent::RepairAll() {
    RepairVehicle(*this, true);
}

void GOpponent::RepairEngine() {
    if (HSIMABLE vehicle = GetSimable()) World().RepairEngine(vehicle);
}

void GOpponent::RunRepairCallback(bool save) {
    --mPendingCallbacks;
    // Saved before the repair, so the buffer holds the attachments as they were until then.
    if (save) SaveAttachments();
    Repair();
}

void GOpponent::RepairWhenSafe() {
    HSIMABLE vehicle = GetSimable();
    if (vehicle == nullptr || !World().HasAttachmentSystem(vehicle)) return;
    // Counted up before the call, since the callback counts down and might run at once; a refused
    // call gives the count back. The callback holds a bare this, so the opponent has to live until
    // it has run.
    ++mPendingCallbacks;
    if (!World().CallWhenSafe(vehicle, [this] { RunRepairCallback(false); })) --mPendingCallbacks;
}

void GOpponent::SaveAndRepairWhenSafe() {
    HSIMABLE vehicle = GetSimable();
    if (vehicle == nullptr || !World().HasAttachmentSystem(vehicle)) return;
    ++mPendingCallbacks;
    if (!World().CallWhenSafe(vehicle, [this] { RunRepairCallback(true); })) --mPendingCallbacks;
}

// Makes the racer and links both sides: the racer points to this opponent, and the racer slot
// holds the racer's index, by which ReleaseVehicle later finds it. Null when there is no race or
// it refuses the racer; nothing is linked then.
GRacerInfo* GOpponent::AddRacerForVehicle(HSIMABLE vehicle) {
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->AddRacer(vehicle) : nullptr;
    if (racer == nullptr) return nullptr;
    racer->opponent = this;
    SetRacerSlot(racer->index);
    StrCpyTruncate(racer->name, mName, sizeof racer->name);
    return racer;
}

// The join flags are not passed through: kJoinFlag2 alone is looked at, and adds kCreateFlag20.
uint32_t GOpponent::CreationFlags(uint32_t base, uint32_t joinFlags) const {
    uint32_t flags = base;
    if (GetNoCollisions()) flags |= kCreateNoCollisions;
    if (joinFlags & kJoinFlag2) flags |= kCreateFlag20;
    return flags;
}

// ---------------------------------------------------------------------------
// Humans.

GHumanOpponent::GHumanOpponent(int slot, uint32_t key, const char* name, uint32_t faces)
    : GOpponent(slot, key, faces | kHuman), GIHumanOpponent(this) {
    // Named first, because the online user is looked up by the name as stored, which may have been
    // cut.
    SetName(name);
    if (IsOnlineGameMode()) mOnlineUserId = World().OnlineUserIdOf(GetName());
}

GLocalHumanOpponent::GLocalHumanOpponent(int slot, uint32_t key, const char* name)
    : GHumanOpponent(slot, key, name, kLocal), GILocalOpponent(this), GILocalHumanOpponent(this) {}

// Follows the player's present car instead of the handle in mSimable, so a change of car shows at
// once. Null without a player or when the player has no car.
HSIMABLE GLocalHumanOpponent::GetSimable() const {
    if (mPlayer == nullptr) return nullptr;
    ISimable* simable = mPlayer->GetSimable();
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

int GLocalHumanOpponent::GetPlayerNumber() const {
    // With a player attached the number is the place in the local list, counted from 0, or -1 when
    // the player is not in it.
    return mPlayer != nullptr ? LocalPlayerNumber(mPlayer) : GOpponent::GetPlayerNumber();
}

uint32_t GLocalHumanOpponent::GetCurrentCarKey() const {
    return static_cast<uint32_t>(HubServicesService::Get().GetHubCar(GetPlayerNumber()));
}

// The hub's car and the blueprint are set together, so that mBlueprint belongs to the car
// GetCurrentCarKey names.
void GLocalHumanOpponent::SetCurrentCar(uint32_t carKey) {
    HubServicesService::Get().SetHubCar(GetPlayerNumber(), static_cast<int>(carKey));
    World().LoadCareerCarBlueprint(carKey, &mBlueprint);
}

const char* GLocalHumanOpponent::GetCarName() const {
    const char* name = World().CareerCarName(GetCurrentCarKey());
    return name != nullptr ? name : "";
}

// No vehicle is created: the player's car enters as it is. Without a race, or with a refused
// racer, the collision, ghost and online steps are left out.
void GLocalHumanOpponent::JoinRace(uint32_t /*flags*/) {
    HSIMABLE vehicle = GetSimable();
    if (vehicle == nullptr) return;
    SetSimable(vehicle);
    GRacerInfo* racer = AddRacerForVehicle(vehicle);
    if (racer == nullptr) return;
    OpponentWorld& world = World();
    world.SetCarCollisions(vehicle, !GetNoCollisions());
    world.SetPerpetratorRacer(vehicle, racer);
    world.SpawnGhosts(*racer);
    world.GiveOnlineRacer(vehicle, false);
}

GRemoteHumanOpponent::GRemoteHumanOpponent(int slot, uint32_t key, const char* name)
    : GHumanOpponent(slot, key, name, kRemote), GIRemoteOpponent(this), GIRemoteHumanOpponent(this) {}

bool GRemoteHumanOpponent::SetBlueprint(const FEBlueprint& blueprint) {
    // A blueprint comes from another machine: one whose counts or indices
    // would lead outside the record is refused.
    if (!FEBlueprint::CheckRecord(&blueprint, sizeof blueprint)) return false;
    std::memcpy(static_cast<void*>(&mBlueprint), &blueprint, sizeof mBlueprint);
    return true;
}

const char* GRemoteHumanOpponent::GetCarName() const {
    StrCpyTruncate(mCarName, World().VehicleNameOfCarType(mBlueprint.mCarTypeKey), sizeof mCarName);
    return mCarName;
}

// A vehicle joins a race run by another machine: the entity made for it is
// attached, its racer added and filled; the racer is added even without a
// vehicle, so the race keeps its place for it.
void GOpponent::JoinAsRemote(HSIMABLE vehicle, Sim::IEntity* entity) {
    OpponentWorld& world = World();
    SetSimable(vehicle);
    // The entity is accounted for either way: attached to the vehicle, or destroyed when there is
    // none.
    if (vehicle != nullptr)
        world.AttachEntity(entity, vehicle);
    else if (entity != nullptr)
        world.DestroyEntity(entity);
    if (vehicle != nullptr) world.SetCarCollisions(vehicle, !GetNoCollisions());
    GRacerInfo* racer = AddRacerForVehicle(vehicle);
    if (racer == nullptr || vehicle == nullptr) return;
    world.SetPerpetratorRacer(vehicle, racer);
    world.GiveOnlineRacer(vehicle, false);
}

void GRemoteHumanOpponent::JoinRace(uint32_t flags) {
    OpponentWorld& world = World();
    Sim::IEntity* entity = world.CreateEntity("OnlineRemotePlayer");
    OpponentVehicleRequest request;
    request.driverClass = kDriverClass;
    request.vehicleName = GetCarName();
    request.blueprint = &mBlueprint;
    request.flags = CreationFlags(kCreateFlags, flags);
    JoinAsRemote(world.CreateVehicle(request), entity);
}

// ---------------------------------------------------------------------------
// Computer drivers.

GArtificalOpponent::GArtificalOpponent(int slot, uint32_t characterKey, uint32_t key, uint32_t faces)
    : GOpponent(slot, key, faces | kArtificial), GIArtificalOpponent(this), mCharacterKey(characterKey) {
    // Without a character or a name label the name stays empty.
    const GCharacter* character = GetCharacter();
    // The label is not the name itself: its hash is the key of the language text that becomes the
    // name.
    const char* label =
        character != nullptr ? GameplayAttrib::Read<const char*>(character, kNameLabelAttribute) : nullptr;
    if (label != nullptr && label[0] != '\0')
        SetName(RaceWorldService::Get().GetLanguageText(StringHash(label)));
}

GCharacter* GArtificalOpponent::GetCharacter() const {
    return FindCharacterByKey(mCharacterKey);
}

// vehicleName32 must have room for 32 characters and is emptied first. False when the character
// has no car for the race or its preset does not load; the name is not to be used then, and
// GetCarName empties it again.
bool GArtificalOpponent::LoadCharacterPreset(FEBlueprint* blueprint, char* vehicleName32) const {
    vehicleName32[0] = '\0';
    const char* preset = GManager::Get().GetCharacterCarForRace(mCharacterKey);
    if (preset == nullptr || preset[0] == '\0') return false;
    if (!World().LoadPresetRide(Attrib::StringToKey(preset), blueprint, vehicleName32)) return false;
    vehicleName32[31] = '\0';
    return true;
}

const char* GArtificalOpponent::GetCarName() const {
    FEBlueprint blueprint;
    if (!LoadCharacterPreset(&blueprint, mCarName)) mCarName[0] = '\0';
    return mCarName;
}

void GArtificalOpponent::LeaveRace() {
    if (HSIMABLE vehicle = GetSimable()) {
        World().ResetDriverTarget(vehicle);
        Vehicles().SetCollidable(vehicle, false);
    }
    ReleaseVehicle(true, true);
}

HSIMABLE GArtificalOpponent::BuildVehicle(const char* vehicleName, const FEBlueprint& configuration,
                                          int driverClass, uint32_t flags) {
    // The performance the vehicle is made to match: the tier's percentage of
    // the human players' average, held in the tier's range.
    GHub* hub = CareerSectionPartsService::Get().CurrentHub();
    const int tier = hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, GHub::kLevel) : 0;
    const GCharacter* character = GetCharacter();
    const int kind =
        character != nullptr ? GameplayAttrib::Read<int32_t>(character, GCharacterKeys::kOpponentType) : 0;
    AIPerformanceSettings& settings = AIPerformanceSettings::Get();
    const int percent = settings.GetPerformancePercent(tier, kind, GetRacerSlot());
    const float average = GetAverageHumanPerformance();
    // The percentage is added to the average, not taken of it: an average of 0.5 with 10 percent
    // gives 0.5 + 0.05 = 0.55, and with -20 percent 0.4.
    float target = average + static_cast<float>(percent) * average / 100.0f;
    const GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* params = race != nullptr ? race->GetRaceParameters() : nullptr;
    // Sub type 2 alone keeps the target unclamped; without race parameters it is clamped.
    if (params == nullptr || params->GetRaceSubType() != 2) settings.ClampPerformance(tier, target);

    OpponentVehicleRequest request;
    request.driverClass = driverClass;
    request.vehicleName = vehicleName;
    request.blueprint = &configuration;
    request.flags = CreationFlags(0x5B, flags);
    request.match = true;
    request.matchTarget = target;
    request.matchColumn = race != nullptr ? race->RaceModeCode() : 0;
    OpponentWorld& world = World();
    HSIMABLE vehicle = world.CreateVehicle(request);
    if (vehicle == nullptr) return nullptr;
    if (!world.HasVehicleFace(vehicle)) {
        // Not a vehicle the driver can use: it is not left in the world.
        world.KillVehicle(vehicle);
        return nullptr;
    }
    // A local computer racer drives at the tuning its vehicle reports.
    if (driverClass == GLocalArtificalOpponent::kDriverClass)
        for (int part = 0; part < 3; ++part)
            world.SetTuningLevel(vehicle, part, world.TuningLevel(vehicle, part));
    return vehicle;
}

HSIMABLE GArtificalOpponent::CreateVehicle(int driverClass, uint32_t flags) {
    FEBlueprint blueprint;
    char vehicleName[32];
    if (!LoadCharacterPreset(&blueprint, vehicleName)) return nullptr;
    if (!PVehicleRecordExists(vehicleName)) return nullptr;
    return BuildVehicle(vehicleName, blueprint, driverClass, flags);
}

GLocalArtificalOpponent::GLocalArtificalOpponent(int slot, uint32_t characterKey, uint32_t key, int aiNumber)
    : GArtificalOpponent(slot, characterKey, key, kLocal), GILocalOpponent(this),
      GILocalArtificalOpponent(this), mAINumber(aiNumber) {}

HSIMABLE GLocalArtificalOpponent::CreateVehicle(int driverClass, uint32_t flags) {
    FEBlueprint blueprint;
    char vehicleName[32];
    if (!LoadCharacterPreset(&blueprint, vehicleName)) return nullptr;
    // A game started straight into a race may name the computer drivers'
    // cars: entry aiNumber (from 1) of the start-up list.
    const char* list = World().BootCarList();
    if (RaceWorldService::Get().IsBootToRace() && list != nullptr && list[0] != '\0') {
        char entry[32];
        // Just the vehicle name changes; the blueprint stays that of the character's preset. A
        // number below 1 or past the end of the list keeps the preset's car.
        if (BootListEntry(list, mAINumber, entry)) std::memcpy(vehicleName, entry, sizeof entry);
    }
    if (!PVehicleRecordExists(vehicleName)) {
        // A vehicle record without its pvehicle: the name's base (up to its
        // first '_') may name one.
        if (!VehicleRecordExists(vehicleName)) return nullptr;
        // For example "abc_x" becomes "abc". A name without '_' stays unchanged, so the second
        // test fails as the first did.
        char* cut = std::strchr(vehicleName, '_');
        if (cut != nullptr) *cut = '\0';
        if (!PVehicleRecordExists(vehicleName)) return nullptr;
    }
    return BuildVehicle(vehicleName, blueprint, driverClass, flags);
}

void GLocalArtificalOpponent::JoinRace(uint32_t flags) {
    GCharacter* character = GetCharacter();
    if (character == nullptr) return;
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->AddRacerForCharacter(character) : nullptr;
    // A refused racer (a full race) gets no vehicle.
    if (racer == nullptr) return;
    if (HSIMABLE vehicle = CreateVehicle(kDriverClass, flags)) AttachToRacer(racer, vehicle, false);
}

// Links a racer that is already in the race, unlike AddRacerForVehicle, which adds one. JoinRace
// comes here with a new vehicle and TakeOverVehicle with one already in use. Outside an online
// game no entity is made and extrapolate has no effect.
void GLocalArtificalOpponent::AttachToRacer(GRacerInfo* racer, HSIMABLE vehicle, bool extrapolate) {
    OpponentWorld& world = World();
    if (racer != nullptr) {
        racer->opponent = this;
        SetRacerSlot(racer->index);
        StrCpyTruncate(racer->name, GetName(), sizeof racer->name);
        world.SetPerpetratorRacer(vehicle, racer);
    }
    SetSimable(vehicle);
    if (racer != nullptr) racer->simable = vehicle;
    world.SetCarCollisions(vehicle, !GetNoCollisions());
    if (IsOnlineGameMode()) {
        Sim::IEntity* entity = world.CreateEntity("OnlineLocalAI");
        world.AttachEntity(entity, vehicle);
        world.GiveOnlineRacer(vehicle, extrapolate);
    }
}

// Turns another opponent's vehicle into one driven here without rebuilding it. previous keeps its
// handle and racer slot, so a remote driver must not go through LeaveRace afterwards: that would
// destroy the vehicle and clear the racer's opponent.
void GLocalArtificalOpponent::TakeOverVehicle(GOpponent& previous) {
    SetState(previous.GetState());
    SetNoCollisions(previous.GetNoCollisions());
    HSIMABLE vehicle = previous.GetSimable();
    if (vehicle == nullptr) return;
    OpponentWorld& world = World();
    world.SetDriverClass(vehicle, kDriverClass);
    // The answer is kept for AttachToRacer, which registers the car again, so that extrapolation
    // carries on if it was on. The old entity is released because AttachToRacer attaches a new one
    // in an online game.
    const bool extrapolating = world.DropOnlineRacer(vehicle);
    world.ReleaseEntity(vehicle);
    SetSimable(vehicle);
    GRaceStatus* race = GRaceStatus::Get();
    GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(vehicle) : nullptr;
    if (racer == nullptr) return;
    world.SetRacerNextGoal(*racer, racer->nextGoal);
    if (racer->state == kRacerStateRacing) world.SetDriverRaceSwitches(vehicle);
    AttachToRacer(racer, vehicle, extrapolating);
    // The new driver is brought level with the race: on the grid it is reported ready under its
    // own key, and while racing it gets the start state and a started message.
    if (racer->state == kRacerStateOnGrid) world.SendRacerReady(GetKey());
    if (racer->state == kRacerStateRacing) {
        world.SetRaceStartState(vehicle, true);
        Hermes::MNotifyRacerStarted started(vehicle);
        started.Post(Hermes::Ports::kGameplay);
    }
}

GRemoteArtificalOpponent::GRemoteArtificalOpponent(int slot, uint32_t characterKey, uint32_t key)
    : GArtificalOpponent(slot, characterKey, key, kRemote), GIRemoteOpponent(this),
      GIRemoteArtificalOpponent(this) {}

void GRemoteArtificalOpponent::JoinRace(uint32_t flags) {
    // When CreateVehicle returns null, JoinAsRemote destroys this entity and still adds the racer.
    Sim::IEntity* entity = World().CreateEntity("OnlineRemoteAI");
    JoinAsRemote(CreateVehicle(kDriverClass, flags), entity);
}
