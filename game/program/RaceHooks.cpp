/*
 * Answers gameplay's questions that need the front end, the HUD or the input system, and the front
 * end's questions about race data. Data values and texts go through the data-access layer and the
 * localizer, while lap times and drift scores are read from the current race status at each call,
 * so no race result is held here. The checkpoint marker is the one thing that changes between
 * calls: its model is found again in the render world's list before it is reused or destroyed.
 * InstallRaceHooks hands the adapters to their services.
 */
#include "game/program/RaceHooks.h"

#include "game/program/RaceStatistics.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/hud/HudInterfaces.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "input/InputSystem.h"
#include "render/world/WorldModel.h"
#include "world/WorldConn.h"

#include <algorithm>
#include <cmath>

ProgramRaceWorld::ProgramRaceWorld() : mData(&DALManager::Get()) {}

int ProgramRaceWorld::GetDataValue(int item) {
    int value = 0;
    // Whatever a failed read left in the local is dropped in favour of 0.
    return mData->GetInt(item, &value, -1, -1, -1) ? value : 0;
}

// Reads into a local first, so the caller's default survives a NaN or an infinity as well as a
// failed read.
bool ProgramRaceWorld::GetDataFloat(int item, float& value) {
    float read = 0.0f;
    if (!mData->GetFloat(item, &read, -1, -1, -1) || !std::isfinite(read)) return false;
    value = read;
    return true;
}

// A NaN or an infinity is dropped silently and the stored value stays as it was.
void ProgramRaceWorld::SetDataFloat(int item, float value) {
    if (std::isfinite(value)) mData->SetFloat(item, value, -1, -1, -1);
}

int ProgramRaceWorld::GetPlayerTransmission() {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    // Without a local player the command still runs, on null settings; when Execute fails the
    // answer is 0.
    DALOptionsCommands::GetTransmission transmission(player != nullptr ? player->GetSettings() : nullptr);
    return transmission.Execute() ? transmission.mResult : 0;
}

const char* ProgramRaceWorld::GetLanguageText(uint32_t key) {
    const char* text = GetLocalizedString(key);
    return text != nullptr ? text : "";
}

namespace {

// The model is still one of the world's (nothing else destroyed it).
bool Listed(const render::WorldModel* model) {
    // Compares addresses and never dereferences the argument, so a pointer to a model already
    // destroyed may be passed.
    for (const render::WorldModel* w = render::FirstWorldModel(); w != nullptr; w = w->Next())
        if (w == model) return true;
    return false;
}

// The drift score keeper of the racer in a slot; null outside the race.
const PlayerDriftProgress* DriftOf(int slot) {
    // The slot is checked against the racer count before Slot is called. The result points into
    // the race status, so use it at once and do not keep it.
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || slot < 0 || slot >= race->GetRacerCount()) return nullptr;
    return &race->Slot(slot).drift;
}

} // namespace

void ProgramRaceWorld::PlaceCheckpointMarker(const Vector3& position, const Vector3& direction) {
    // The direction's height is ignored: (3, 5, 4) has length 5 and gives the forward (0.6, 0,
    // 0.8). A position or length that is not finite returns early and leaves an existing marker
    // where it stands.
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(length))
        return;
    // Upright, facing the direction's heading (straight ahead without one).
    const Vector3 forward =
        length > 0.0f ? Vector3{direction.x / length, 0.0f, direction.z / length} : Vector3{0.0f, 0.0f, 1.0f};
    Matrix4 sim = Matrix4Identity();
    // The rows are right, up, forward and position. For the forward (0.6, 0, 0.8) the right row is
    // (0.8, 0, -0.6), at a right angle to it. The loops fill three columns, so the fourth keeps
    // its identity values.
    const float rows[4][3] = {{forward.z, 0.0f, -forward.x},
                              {0.0f, 1.0f, 0.0f},
                              {forward.x, 0.0f, forward.z},
                              {position.x, position.y, position.z}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            sim.m[r][c] = rows[r][c];
    // Filled before the model is given its address. It is a member, so that address outlives this
    // call.
    mMarkerMatrix = WorldConn::ToRenderMatrix(sim);
    // A model destroyed elsewhere is forgotten here, and the next line makes a new one. If the
    // creation fails the pointer stays null and the next call tries again.
    if (!Listed(mMarker)) mMarker = nullptr;
    if (mMarker == nullptr) mMarker = render::WorldModel::Create(kCheckpointModel, &mMarkerMatrix, true, 0);
    if (mMarker != nullptr) mMarker->SetMatrix(&mMarkerMatrix);
}

void ProgramRaceWorld::ReleaseCheckpointMarker() {
    if (mMarker == nullptr) return;
    // A model no longer listed is already gone, and destroying it again would touch freed memory;
    // then just the pointer is cleared.
    if (Listed(mMarker)) render::WorldModel::Destroy(mMarker);
    mMarker = nullptr;
}

float ProgramRaceTiming::GetLapTime(int slot, int lap) {
    const GRaceStatus* race = GRaceStatus::Get();
    // The race status takes the lap first and the slot second, the reverse of this method. Both
    // are ints, so a mix-up would compile.
    return race != nullptr ? race->GetLapTime(lap, slot) : 0.0f;
}

bool ProgramRaceTiming::GetDriftScore(int slot, DALDriftScore& out) {
    const PlayerDriftProgress* drift = DriftOf(slot);
    if (drift == nullptr) return false;
    // Cleared once the slot is known to be valid, so the record fields keep their defaults when no
    // combo has been filed. On false the caller's structure is untouched.
    out = DALDriftScore{};
    if (const DriftComboRecord* best = drift->GetBestCombo()) {
        out.hasCurrentRecord = true;
        out.recordDistance = best->distance;
        out.recordCount = best->score;
    }
    out.hasCurrentSection = drift->IsInSection();
    out.sectionValue = drift->GetSectionValue();
    out.currentLength = drift->Current().distance;
    out.total = drift->GetTotalValue();
    out.idle = !drift->IsComboActive();
    out.state = out.idle ? 0 : 1;
    out.runningScore = drift->GetComboMultiplier();
    out.multiplier = drift->GetComboMultiplier();
    out.partCount = PlayerDriftProgress::kSections;
    bool anyPass = false;
    for (const auto& [pass, sections] : drift->Sections()) {
        const int total = drift->GetPassTotal(pass);
        // The first pass sets the best score outright, so the field's default never competes:
        // totals of -50 and -20 give -20.
        out.bestLapScore = anyPass ? std::max(out.bestLapScore, total) : total;
        anyPass = true;
        for (const auto& section : sections)
            out.recordsCount += int(section.second.size());
    }
    return true;
}

bool ProgramRaceTiming::GetDriftLapScore(int slot, int lap, int part, int& score) {
    const PlayerDriftProgress* drift = DriftOf(slot);
    if (drift == nullptr) return false;
    const auto pass = drift->Sections().find(lap);
    if (pass == drift->Sections().end()) return false;
    // A negative part asks for the whole pass. The score is written just on the paths that return
    // true.
    if (part < 0) {
        score = drift->GetPassTotal(lap);
        return true;
    }
    // A section without an entry in this pass answers false, which keeps it apart from a section
    // that scored 0.
    if (pass->second.find(part) == pass->second.end()) return false;
    score = drift->GetSectionTotal(lap, part);
    return true;
}

bool ProgramRacerVehicles::GetDriftReadings(HSIMABLE vehicle, DriftReadings& out) {
    if (!VehicleRacerVehicles::GetDriftReadings(vehicle, out)) return false;
    ISimable* simable = vehicle != nullptr ? ISimable::FindInstance(vehicle) : nullptr;
    const IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
    // Overrides the wheel reading after the base class has filled the rest; a car without a player
    // counts as having no wheel.
    out.wheel = player != nullptr && InputSystem::Get().IsSteeringWheelConnected(player->GetControllerPort());
    return true;
}

namespace {

// The countdown of the HUD of the player driving the vehicle; null without.
ICountdown* CountdownOf(HSIMABLE vehicle) {
    ISimable* simable = vehicle != nullptr ? ISimable::FindInstance(vehicle) : nullptr;
    const IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
    UCOM::Object* owner = player != nullptr ? player->GetHudOwner() : nullptr;
    IHud* hud = owner != nullptr ? owner->QueryInterface<IHud>() : nullptr;
    // Both interfaces are asked of the same HUD owner. Until the HUD has created its widgets the
    // answer is null, even if the owner offers a countdown.
    return hud != nullptr && hud->AreWidgetsCreated() ? owner->QueryInterface<ICountdown>() : nullptr;
}

} // namespace

bool ProgramRacerVehicles::WantsCountdown(HSIMABLE vehicle) {
    return CountdownOf(vehicle) != nullptr;
}

void ProgramRacerVehicles::SetCountdown(HSIMABLE vehicle, int /*kind*/) {
    // The countdown is looked up afresh, so if the HUD has gone since WantsCountdown said yes,
    // nothing starts.
    if (ICountdown* countdown = CountdownOf(vehicle)) countdown->Start(false);
}

void InstallRaceHooks() {
    InstallRaceStatistics();
    static ProgramRacerVehicles vehicles;
    RacerVehiclesService::Install(&vehicles);
    // A function static, because the service is given its address. It is built on the first call,
    // which is when its constructor asks for the data-access manager; later calls install the same
    // object.
    static ProgramRaceWorld world;
    RaceWorldService::Install(&world);
    static ProgramRaceTiming timing;
    DALRaceTimingService::Install(&timing);
}
