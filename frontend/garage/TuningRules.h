#pragma once
// The tuning screen's rules without its screen objects: the slider steps
// within the unlocked range, which drivetrain sliders a gearbox shows, the
// balance slider's mapping and the statistics widgets' bar widths and
// delta texts.
#include <cstddef>
#include <cstdint>

namespace Garage {

inline constexpr float kTuningStep = 0.1f;
// Categories: suspension, engine, drivetrain, brakes.
inline constexpr int kNumTuningCategories = 4;
inline constexpr int kDrivetrainCategory = 2;
// The drivetrain slider shown whatever the gearbox.
inline constexpr int kAlwaysShownGearSlider = 6;
inline constexpr uint32_t kTuningClassKey = 0xCC5C3A32;
inline constexpr uint32_t kTuningSliderListKey = 0x27025C30;
inline constexpr uint32_t kBalanceSliderKey = 0x3E848102;
inline constexpr uint32_t kGearRatioKey = 0x17144A84;

// A right (+1) or left (-1) step of a slider value within [lower, upper]:
// a step towards 0 from within one step snaps to 0; the limits are never
// passed; a result within 0.001 of 0 is 0.
float StepTuningValue(float value, int direction, float lower, float upper);
// Forward gears a car may tune: the gear-ratio list's length less 2 (its
// reverse and neutral entries); 6 without a physics collection.
int ForwardGearCount(int gearRatioLength, bool hasPhysics);
// Whether a slider of a category is shown for that many forward gears.
bool IsTuningSliderShown(int category, int sliderIndex, int forwardGears);
// The balance (0..1) as the slider shows it (-1..1), and back.
inline float BalanceToSlider(float balance) {
    return balance * 2.0f - 1.0f;
}
inline float SliderToBalance(float value) {
    return (value + 1.0f) * 0.5f;
}
// The bar's share (0..1) of its backing's width for a value in a range.
float StatsBarFraction(float value, float minimum, float maximum);
// "+n" or "-n" for a rating delta: n = |delta| x 400 rounded up.
void FormatStatsDelta(float delta, char* out, size_t size);

} // namespace Garage
