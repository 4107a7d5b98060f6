/*
 * Works out slider steps, visible gear sliders, bar widths and delta texts from the arguments
 * alone, with no state between calls. The count from ForwardGearCount is what IsTuningSliderShown
 * expects. Values that are not finite are replaced before use, so they cannot spread into the
 * screen.
 */
#include "frontend/garage/TuningRules.h"

#include <cmath>
#include <cstdio>

namespace Garage {

float StepTuningValue(float value, int direction, float lower, float upper) {
    if (!std::isfinite(value)) value = 0.0f;
    float next;
    // A right step from -0.05 lands on 0, not 0.05, so stepping cannot jump over neutral.
    if (direction > 0 && value < upper)
        next = value >= -kTuningStep && value < 0.0f ? 0.0f : value + kTuningStep;
    else if (direction < 0 && value > lower)
        next = value <= kTuningStep && value > 0.0f ? 0.0f : value - kTuningStep;
    else
        return value; // at its limit: no change
    // Repeated steps of 0.1 leave tiny remainders; this turns them into a true 0.
    if (std::fabs(next) < 0.001f) next = 0.0f;
    // A step never passes the limit it moves towards.
    if (direction > 0 && next > upper) next = upper;
    if (direction < 0 && next < lower) next = lower;
    return next;
}

int ForwardGearCount(int gearRatioLength, bool hasPhysics) {
    if (!hasPhysics) return 6;
    // A list of 8 entries gives 6 gears; 2 or fewer give 0, never a negative count.
    return gearRatioLength > 2 ? gearRatioLength - 2 : 0;
}

bool IsTuningSliderShown(int category, int sliderIndex, int forwardGears) {
    if (category != kDrivetrainCategory) return true;
    // With 4 forward gears, sliders 0 to 3 and slider 6 are shown.
    return sliderIndex == kAlwaysShownGearSlider || sliderIndex < forwardGears;
}

float StatsBarFraction(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    // Written as a negated test so that a NaN range is refused along with an empty or reversed
    // one.
    if (!(range > 0.0f) || !std::isfinite(value)) return 0.0f;
    const float f = (value - minimum) / range;
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

void FormatStatsDelta(float delta, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    if (!std::isfinite(delta)) delta = 0.0f;
    // Float products such as 0.0126 x 400 carry a few ulps; round up only
    // past that noise.
    const double scaled = std::fabs(double(delta)) * 400.0;
    // A delta of 0.0126 scales to 5.04 and shows 6, while 0.0125 stays at 5 despite its float
    // error.
    const double n = std::ceil(scaled - 1e-6);
    // The cap keeps the conversion to int within range for huge deltas.
    std::snprintf(out, size, "%c%d", delta < 0.0f ? '-' : '+', int(n > 1e9 ? 1e9 : n));
}

} // namespace Garage
