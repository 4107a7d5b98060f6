#include "game/program/RaceHooks.h"

#include "frontend/dal/DALManager.h"
#include "frontend/engine/text/Localizer.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "input/InputSystem.h"

#include <algorithm>
#include <cmath>

ProgramRaceWorld::ProgramRaceWorld() : mData(&DALManager::Get()) {}

int ProgramRaceWorld::GetDataValue(int item) {
    int value = 0;
    return mData->GetInt(item, &value, -1, -1, -1) ? value : 0;
}

bool ProgramRaceWorld::GetDataFloat(int item, float& value) {
    float read = 0.0f;
    if (!mData->GetFloat(item, &read, -1, -1, -1) || !std::isfinite(read)) return false;
    value = read;
    return true;
}

void ProgramRaceWorld::SetDataFloat(int item, float value) {
    if (std::isfinite(value)) mData->SetFloat(item, value, -1, -1, -1);
}

const char* ProgramRaceWorld::GetLanguageText(uint32_t key) {
    const char* text = GetLocalizedString(key);
    return text != nullptr ? text : "";
}

float ProgramRaceTiming::GetLapTime(int slot, int lap) {
    const GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr ? race->GetLapTime(lap, slot) : 0.0f;
}

namespace {

// The drift score keeper of the racer in a slot; null outside the race.
const PlayerDriftProgress* DriftOf(int slot) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || slot < 0 || slot >= race->GetRacerCount()) return nullptr;
    return &race->Slot(slot).drift;
}

} // namespace

bool ProgramRaceTiming::GetDriftScore(int slot, DALDriftScore& out) {
    const PlayerDriftProgress* drift = DriftOf(slot);
    if (drift == nullptr) return false;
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
    if (part < 0) {
        score = drift->GetPassTotal(lap);
        return true;
    }
    if (pass->second.find(part) == pass->second.end()) return false;
    score = drift->GetSectionTotal(lap, part);
    return true;
}

bool ProgramRacerVehicles::GetDriftReadings(HSIMABLE vehicle, DriftReadings& out) {
    if (!VehicleRacerVehicles::GetDriftReadings(vehicle, out)) return false;
    ISimable* simable = vehicle != nullptr ? ISimable::FindInstance(vehicle) : nullptr;
    const IPlayer* player = simable != nullptr ? simable->GetPlayer() : nullptr;
    out.wheel = player != nullptr && InputSystem::Get().IsSteeringWheelConnected(player->GetControllerPort());
    return true;
}

void InstallRaceHooks() {
    static ProgramRacerVehicles vehicles;
    RacerVehiclesService::Install(&vehicles);
    static ProgramRaceWorld world;
    RaceWorldService::Install(&world);
    static ProgramRaceTiming timing;
    DALRaceTimingService::Install(&timing);
}
