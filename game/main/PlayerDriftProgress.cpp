/*
 * Keeps four section scores and one flag byte in file-scope storage, so all callers see the same
 * values.
 */
#include "game/main/PlayerDriftProgress.h"

namespace {
uint32_t driftMaxScore[PlayerDriftProgress::kSections] = {};
uint8_t driftUseSections = 0;
} // namespace

void PlayerDriftProgress::SetMaxScore(int section, uint32_t score) {
    if (section >= 0 && section < kSections) driftMaxScore[section] = score;
}

uint32_t PlayerDriftProgress::GetMaxScore(int section) {
    // A section outside 0..3 reads as 0, the same as one never set.
    return section >= 0 && section < kSections ? driftMaxScore[section] : 0;
}

void PlayerDriftProgress::SetUseSections(uint8_t use) {
    driftUseSections = use;
}

uint8_t PlayerDriftProgress::GetUseSections() {
    return driftUseSections;
}

void PlayerDriftProgress::Reset() {
    // Scores set earlier survive this call; ResetTables clears them.
    driftUseSections = 1;
}

void PlayerDriftProgress::ResetTables() {
    for (uint32_t& s : driftMaxScore)
        s = 0;
    driftUseSections = 0;
}
