#include "game/program/RaceStatistics.h"

#include "gameplay/GStats.h"
#include "save/SaveFormat.h"

#include <algorithm>
#include <vector>

using QZ::Memcard::kFileKindProfile;

LocalStatsRecord::LocalStatsRecord() : IMemcardSavable(GStats::SavableStats::kName, kFileKindProfile) {}

void LocalStatsRecord::Save(int fileKind) {
    if (fileKind != kFileKindProfile) return;
    uint8_t saved[GStats::SavableStats::kSavedSize];
    if (GStats::LocalStore().Save(saved, sizeof saved)) WriteBlock(saved, sizeof saved, 0);
}

bool LocalStatsRecord::Load(int fileKind) {
    if (fileKind != kFileKindProfile) return true;
    uint8_t saved[GStats::SavableStats::kSavedSize];
    if (!ReadBlock(saved, sizeof saved, true)) return false;
    GStats::LocalStore().Load(saved, sizeof saved);
    return true;
}

void LocalStatsRecord::SetDefaults(int fileKind) {
    if (fileKind == kFileKindProfile) GStats::LocalStore().Reset();
}

void InstallRaceStatistics() {
    static LocalStatsRecord record;
    std::vector<QZ::Memcard::IMemcardSavable*>& list = QZ::Memcard::RegisteredSavables(kFileKindProfile);
    if (std::find(list.begin(), list.end(), &record) == list.end()) list.push_back(&record);
}
