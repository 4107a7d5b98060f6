#include "game/program/RaceHooks.h"

#include "frontend/dal/DALManager.h"
#include "frontend/engine/text/Localizer.h"
#include "gameplay/GRaceStatus.h"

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

void InstallRaceHooks() {
    static ProgramRaceWorld world;
    RaceWorldService::Install(&world);
    static ProgramRaceTiming timing;
    DALRaceTimingService::Install(&timing);
}
