/*
 * Carries race statistics from gameplay to the places that keep them. The local counters travel as
 * one block of the profile save, career totals go into the front end's statistics record, and
 * blueprint results and hub ownership go through front-end commands. The adapters hold no figures
 * themselves, so each call reaches for the current store or record. InstallRaceStatistics installs
 * the services and lists the local record among the profile's savables.
 */
#include "game/program/RaceStatistics.h"

#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/garage/CustomizeSession.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GStats.h"
#include "save/SaveFormat.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using QZ::Memcard::kFileKindProfile;

LocalStatsRecord::LocalStatsRecord() : IMemcardSavable(GStats::SavableStats::kName, kFileKindProfile) {}

void LocalStatsRecord::Save(int fileKind) {
    if (fileKind != kFileKindProfile) return;
    uint8_t saved[GStats::SavableStats::kSavedSize];
    // If the store cannot fill the buffer, no block is written.
    if (GStats::LocalStore().Save(saved, sizeof saved)) WriteBlock(saved, sizeof saved, 0);
}

bool LocalStatsRecord::Load(int fileKind) {
    // Another kind of file holds nothing for this record, which counts as success and not as a
    // failed load.
    if (fileKind != kFileKindProfile) return true;
    uint8_t saved[GStats::SavableStats::kSavedSize];
    if (!ReadBlock(saved, sizeof saved, true)) return false;
    // The store's own verdict on the block is not passed on: once the block has been read, the
    // load reports true.
    GStats::LocalStore().Load(saved, sizeof saved);
    return true;
}

void LocalStatsRecord::SetDefaults(int fileKind) {
    if (fileKind == kFileKindProfile) GStats::LocalStore().Reset();
}

void ProfileCareerTotals::AddStat(int index, float value) {
    // A read, an add and a write back; without a statistics record the amount is dropped.
    if (FEStats* stats = GetFEStats()) stats->SetStat(index, stats->GetStat(index) + value);
}

float ProfileCareerTotals::GetStat(int index) {
    const FEStats* stats = GetFEStats();
    return stats != nullptr ? stats->GetStat(index) : 0.0f;
}

void ProgramRaceStats::LogTelemetry(const char* category, const char* event, const char* text) {
    Garage::GarageServicesService::Get().LogTelemetry(category, event, text != nullptr ? text : "");
}

bool ProgramRaceStats::GetActiveBlueprint(int car, int& slot) {
    DALVehicleCommands::GetBlueprintInfo info(car);
    if (!info.Execute()) return false;
    // Starts at the list's length as the answer for no active row: three rows with none active
    // give 3, and with the second active give 1. A failed command leaves the caller's slot alone.
    slot = int(info.mRows.size());
    for (size_t i = 0; i < info.mRows.size(); ++i)
        if (info.mRows[i].mActive != 0) {
            slot = int(i);
            break;
        }
    return true;
}

namespace {

// Makes one plain function per command type, so that a table indexed by mode can hold them. The
// result of Execute is not reported.
template <class Command> void RecordResult(int car, int slot, bool won, bool flag, const float (&v)[4]) {
    Command(car, slot, won, flag, v[0], v[1], v[2], v[3]).Execute();
}
using ResultRecorder = void (*)(int, int, bool, bool, const float (&)[4]);
// By race mode 1 grip, 2 speed, 3 drag, 4 drift.
constexpr ResultRecorder kRecorders[4] = {
    &RecordResult<DALVehicleCommands::SetGripStats>, &RecordResult<DALVehicleCommands::SetSpeedStats>,
    &RecordResult<DALVehicleCommands::SetDragStats>, &RecordResult<DALVehicleCommands::SetDriftStats>};

} // namespace

void ProgramRaceStats::SetBlueprintStats(int mode, int car, int slot, bool won, bool flag,
                                         const float (&values)[4]) {
    // Modes count from 1 and the table from 0, so mode 3 picks entry 2, the drag recorder. A mode
    // outside 1 to 4 records nothing.
    if (mode >= 1 && mode <= 4) kRecorders[mode - 1](car, slot, won, flag, values);
}

bool ProgramRaceStats::GetCustomHubOwner(uint32_t hubKey, char* owner, int size) {
    if (owner == nullptr || size <= 0) return false;
    DALRaceDayCommands::DoesUserHaveCustomHub owned(hubKey, nullptr);
    if (hubKey == 0 || !owned.Execute()) return false;
    const GKelmorathGame* game = GKelmorathGame::Get();
    // Looks up the key the command found, not the one passed in.
    const GHub* hub = game != nullptr ? game->FindHub(owned.mFoundHubKey) : nullptr;
    if (hub == nullptr) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    // Cuts an id that does not fit and still ends it with a zero: a size of 8 keeps 7 characters,
    // and the answer is still true.
    std::snprintf(owner, size_t(size), "%s", record.GetGUID());
    return true;
}

void InstallRaceStatistics() {
    static ProfileCareerTotals totals;
    CareerStatTotalsService::Install(&totals);
    static ProgramRaceStats services;
    RaceStatsServicesService::Install(&services);
    static LocalStatsRecord record;
    std::vector<QZ::Memcard::IMemcardSavable*>& list = QZ::Memcard::RegisteredSavables(kFileKindProfile);
    // The record is a static, so its address identifies it and a repeated install does not list it
    // twice.
    if (std::find(list.begin(), list.end(), &record) == list.end()) list.push_back(&record);
}
