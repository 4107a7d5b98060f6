/*
 * Holds the arithmetic and timing behind the shaping sliders, the zone rows, the speed read-out
 * and the arrow auto-repeat. The caller passes in the current time, so nothing here reads a clock.
 * Step sizes are read from the database into MorphSliderSteps and handed to each MorphSlider::Step
 * call, which picks one by the time since the previous step.
 */
#include "frontend/garage/MorphsmithRules.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "car/CarSlotID.h"
#include "frontend/garage/CustomizeSession.h"

#include <cmath>
#include <cstring>

namespace Garage {

namespace {

// Leaves out untouched on failure, which is how the caller's defaults survive. A stored 5 reads as
// 0.05.
bool ReadHundredths(const Attrib::Instance& inst, uint32_t key, float* out) {
    const Attrib::Attribute a = inst.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(int16_t)) return false;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return false;
    int16_t v;
    std::memcpy(&v, p, sizeof(v));
    *out = float(v) / 100.0f;
    return true;
}

} // namespace

MorphSliderSteps ReadMorphSliderSteps() {
    MorphSliderSteps s;
    const Attrib::Collection* c =
        Attrib::FindCollection(kCustomizationClassKey, Attrib::StringToKey("customization"));
    if (c == nullptr) return s;
    Attrib::Instance inst(c);
    ReadHundredths(inst, kMorphFineStepKey, &s.mFine);
    ReadHundredths(inst, kMorphCoarseStepKey, &s.mCoarse);
    return s;
}

MorphSlider::MorphSlider(int slider, int zone, float value) : mSlider(slider), mZone(zone) {
    mValue = std::isfinite(value) ? (value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value) : 0.0f;
}

bool MorphSlider::Step(int direction, uint32_t nowTicks, const MorphSliderSteps& steps) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. mStepped keeps the first step coarse, as mLastTicks means nothing yet; a gap of
    // exactly 480 is coarse too.
    const bool fine = mStepped && nowTicks - mLastTicks < uint32_t(kMorphFineRepeatTicks);
    mStepped = true;
    mLastTicks = nowTicks;
    float step = fine ? steps.mFine : steps.mCoarse;
    if (!std::isfinite(step)) step = 0.0f;
    const float old = mValue;
    float v = mValue + (direction < 0 ? -step : step);
    mValue = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    // Compared after clamping, so a step right at 1.0 reports no move, though its time was still
    // recorded.
    return mValue != old;
}

MorphZoneRows GetMorphZoneRows(int slot, int kitType) {
    MorphZoneRows r;
    // A body of kit type 3 matches no branch and keeps the default count of 0.
    if (slot == kCarSlotBody && kitType != 3) {
        r.mCount = 3;
        const uint32_t labels[3] = {0xF7DDE573, 0x3BAC06D4, 0x9AA275CD};
        for (int i = 0; i < 3; ++i)
            r.mZones[i] = i, r.mLabels[i] = labels[i];
    } else if (slot == kCarSlotWheelFront || slot == kCarSlotWheelRear) {
        r.mCount = 2;
        r.mZones[1] = 1;
        r.mLabels[0] = 0xD2AA033D;
        r.mLabels[1] = 0x5898FC7E;
    } else if (slot == GetCarSlotIDFromName("TIRE_FRONT") || slot == GetCarSlotIDFromName("TIRE_REAR")) {
        r.mCount = 2;
        r.mZones[1] = 1;
        r.mLabels[0] = 0xB10B499C;
        r.mLabels[1] = 0x0A6F9EBD;
    }
    return r;
}

float TopSpeedReadout(float value, int speedOption, uint32_t* formatKey) {
    const bool kilometres = speedOption == 1;
    if (formatKey != nullptr) *formatKey = kilometres ? 0x30A6B176u : 0x199F9378u;
    // With speed option 1, 100 becomes 160.931.
    return kilometres ? value * kMilesToKilometres : value;
}

void MorphAutoRepeat::Start(uint32_t message, double now) {
    mOn = true;
    mMessage = message;
    mLast = now;
}

uint32_t MorphAutoRepeat::Tick(double now, bool objectValid) {
    if (!mOn) return 0;
    if (!objectValid) {
        mOn = false;
        return 0;
    }
    if (now - mLast < kMorphAutoRepeatSeconds) return 0;
    // Restarts the interval from now rather than from the due time, so a late tick gives one
    // message and not a burst to catch up.
    mLast = now;
    return mMessage;
}

} // namespace Garage
