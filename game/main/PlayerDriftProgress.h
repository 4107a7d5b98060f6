#pragma once
// The drift-scoring tables shared by the drift progress display and the race
// scripts: each drift section's top score and whether sections are used.
#include <cstdint>

namespace PlayerDriftProgress {

constexpr int kSections = 4;
// Sets a section's top score (section 0..3; others are ignored).
void SetMaxScore(int section, uint32_t score);
uint32_t GetMaxScore(int section);
void SetUseSections(uint8_t use);
uint8_t GetUseSections();
// The display's value scale.
constexpr float GetValueScale() {
    return 3000.0f;
}
// A new drift display uses sections.
void Reset();
// Start-up values: every score 0, sections off.
void ResetTables();

} // namespace PlayerDriftProgress
