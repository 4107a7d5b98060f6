/*
 * Keeps a racer's drift record by plain field updates as sections are entered and left; Reset also
 * resets PlayerDriftProgress.
 */
#include "gameplay/DriftProgress.h"

#include "game/main/PlayerDriftProgress.h"

#include <cmath>

void DriftProgress::Reset() {
    *this = DriftProgress{};
    PlayerDriftProgress::Reset();
}

void DriftProgress::EnterSection(int id, float value) {
    inSection = 1;
    sectionId = id;
    sectionValue = value;
    // Entering sections 0, 1, 0 after a reset leaves passNumber at 2.
    if (id == 0) ++passNumber;
}

void DriftProgress::ExitSection(int /*id*/) {
    inSection = 0;
}

void DriftProgress::EvaluateFeedback(int /*id*/, float /*percent*/, ISimable* /*vehicle*/) {}

void DriftProgress::FinalizeScore() {
    finalised = 1;
}

float DriftProgress::GetTotalValue() const {
    return std::ceil(total);
}
