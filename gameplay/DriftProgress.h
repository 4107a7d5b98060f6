#pragma once
// A racer's drift score keeper as the race scripts drive it: the section the
// car is in (entered and left at the scripts' section triggers), the pass
// number, the banked total and whether the score is final. It is reset with
// the racer record.
#include <cstdint>

class ISimable;

struct DriftProgress {
    uint8_t inSection = 0;
    int32_t sectionId = 0; // as the scripts pass it, 0-based
    float sectionValue = 0.0f;
    int32_t passNumber = 0; // entering section 0 starts a new pass
    uint8_t finalised = 0;
    float total = 0.0f; // the banked drift value

    // Every field cleared; a new drift display uses sections.
    void Reset();
    void EnterSection(int id, float value);
    void ExitSection(int id);
    // Rates the drift so far against the section's expected share; no
    // rating is given while no drift is scored.
    void EvaluateFeedback(int id, float percent, ISimable* vehicle);
    // The score is final: the per-frame scoring stops until the next reset.
    void FinalizeScore();
    // The banked value rounded up to a whole number.
    float GetTotalValue() const;
};
