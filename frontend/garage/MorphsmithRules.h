#pragma once
// The Morphsmith screens' rules without their screen objects: a shaping
// slider's fine and coarse steps (fine for a repeat within 0.12 s), the
// steps from the "customization" collection, the zone rows a part's slot
// offers, the top-speed read-out's unit and the mouse auto-repeat.
#include <cstdint>

namespace Garage {

inline constexpr uint32_t kMorphFineStepKey = 0x2120C056;
inline constexpr uint32_t kMorphCoarseStepKey = 0x863A8D57;
// Repeats closer than this (in 1/4000 s ticks) use the fine step.
inline constexpr int32_t kMorphFineRepeatTicks = 480; // 0.12 s
inline constexpr float kMilesToKilometres = 1.60931f;
inline constexpr double kMorphAutoRepeatSeconds = 0.1;

struct MorphSliderSteps {
    float mFine = 0.01f;
    float mCoarse = 0.05f;
};
// Both signed 16-bit hundredths; a missing or short value keeps its default.
MorphSliderSteps ReadMorphSliderSteps();

// One shaping slider: value 0..1 and the time of its last step.
class MorphSlider {
public:
    MorphSlider(int slider, int zone, float value);
    // Left (-1) or right (+1) at a time in ticks; true when the value moved.
    bool Step(int direction, uint32_t nowTicks, const MorphSliderSteps& steps);
    float GetValue() const { return mValue; }
    // The bar's fill: 1 - value.
    float GetFill() const { return 1.0f - mValue; }
    int GetSlider() const { return mSlider; }
    int GetZone() const { return mZone; }

private:
    int mSlider;
    int mZone;
    float mValue;
    bool mStepped = false;
    uint32_t mLastTicks = 0;
};

// The zone rows of a part's slot in part mode: count (0-3), zone indexes and
// label keys. kitType matters for BODY only (type 3 has none).
struct MorphZoneRows {
    int mCount = 0;
    int mZones[3] = {};
    uint32_t mLabels[3] = {};
};
MorphZoneRows GetMorphZoneRows(int slot, int kitType);

// The top-speed read-out: km/h (x 1.60931, format 0x30A6B176) for speed
// option 1, else unchanged with format 0x199F9378.
float TopSpeedReadout(float value, int speedOption, uint32_t* formatKey);

// The mouse auto-repeat of a slider arrow: repeats every 0.1 s while on.
class MorphAutoRepeat {
public:
    void Start(uint32_t message, double now);
    void Stop() { mOn = false; }
    bool IsOn() const { return mOn; }
    // The message to repeat now, 0 for none.
    uint32_t Tick(double now, bool objectValid);

private:
    bool mOn = false;
    uint32_t mMessage = 0;
    double mLast = 0.0;
};

} // namespace Garage
