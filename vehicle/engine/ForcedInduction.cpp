/*
 * Each step picks a gain between the engine's low and high values from rpm, lets the induction
 * type set a spool and a boost target, then moves the gauge toward the target and multiplies
 * throttle factor, gain and spool into the induction gain. The blow-off timers advance at the end
 * of the step, so BlowOffRule judges by time built up in earlier steps.
 */
#include "vehicle/engine/ForcedInduction.h"

#include "core/Math.h"

#include <cmath>

namespace {

float SafeRatio(float a, float b) {
    const float r = b != 0.0f ? a / b : 0.0f;
    return FiniteOrZero(r);
}

float ThrottleFactor(const ForcedInductionParams& p, float throttle, bool alwaysFull) {
    if (alwaysFull || throttle >= p.throttleHigh) {
        return 1.0f;
    }
    if (throttle < p.throttleLow) {
        return 0.0f;
    }
    // The ramp runs to 1, not to throttleHigh, so the factor steps up on reaching throttleHigh:
    // with limits 0.2 and 0.8, a throttle of 0.6 gives 0.5 and 0.8 gives 1.
    return RampFloat(throttle, p.throttleLow, 1.0f);
}

} // namespace

const char* InductionTypeName(int32_t type) {
    switch (type) {
    case 1:
        return "Turbo Charger";
    case 2:
        return "Roots Blower";
    case 3:
        return "Centrifugal Blower";
    case 4:
        return "Twin-Screw Blower";
    default:
        return "Unknown";
    }
}

// This rule ends a blow-off after 0.6 s at the earliest and starts another no sooner than 0.6 s
// after the last one ended.
void ForcedInduction::BlowOffRule(const ForcedInductionParams& p, float throttle, bool spoolCondition) {
    if (!p.blowOffValve) {
        return;
    }
    if (mBlowOff) {
        if (mTimeInBlowOff >= 0.6f) {
            mBlowOff = 0;
        }
    } else if (throttle < 0.4f && mTimeSinceBlowOff >= 0.6f && spoolCondition) {
        mBlowOff = 1;
    }
}

void ForcedInduction::Update(const ForcedInductionParams& p, const InductionEngine& e, float rpm,
                             float throttle, float dt) {
    mType = p.type;
    const float red = e.redLine;
    // With a red line of 8000 and a fraction of 0.5, 6000 rpm gives t = 0.5, halfway between
    // lowGain and highGain.
    const float t = ClampFloat(SafeRatio(red - rpm, red - p.lowRpmFraction * red), 0.0f, 1.0f);
    float gain = (1.0f - t) * e.highGain + t * e.lowGain;
    float target = 0.0f;
    // A zero spool time spools at once rather than dividing by zero.
    const float rate = p.spoolTime > 0.0f ? dt / p.spoolTime : 1.0f;

    switch (mType) {
    case 2:
    case 4: {
        mBlowOff = 0;
        mFullBoost = 0;
        mSpool = 1.0f;
        mThrottleFactor = ThrottleFactor(p, throttle, false);
        target = mThrottleFactor * p.maxBoost;
        if (mType == 2) {
            // Roots blowers lose boost toward the red line.
            const float k = MaxFloat(0.0f, SafeRatio((rpm - 0.93f * red) * 0.25f, red - 0.93f * red));
            gain *= 1.0f - k;
            target *= 1.0f - k;
        }
        break;
    }
    case 3:
        mFullBoost = 0;
        mThrottleFactor = ThrottleFactor(p, throttle, !p.throttleLimited);
        BlowOffRule(p, throttle, true);
        mSpool = RampFloat(rpm, e.idle + (red - e.idle) * p.lowRpmFraction, red);
        target = mThrottleFactor * p.maxBoost * mSpool;
        break;
    case 1:
        mThrottleFactor = 1.0f;
        mSpoolTarget = RampFloat(throttle, 0.3f, 1.0f);
        mFullBoost = mSpool >= 0.91f ? 1 : 0;
        BlowOffRule(p, throttle, mSpool > 0.6f);
        if (throttle <= p.throttleLow || mBlowOff) {
            mSpool = MaxFloat(0.0f, mSpool - rate);
        } else if (mSpool > mSpoolTarget) {
            // A partly lifted throttle lets the turbo run down at its own
            // rate: snapping it to the lower target would empty it within a
            // step, before the throttle (which falls over a few steps) is low
            // enough to blow off, so a lift could never blow off.
            mSpool = MaxFloat(mSpoolTarget, mSpool - rate);
        } else {
            mSpool = MinFloat(mSpoolTarget, mSpool + (mFullBoost ? 0.15f * rate : rate));
        }
        target = p.maxBoost * mSpool;
        break;
    default:
        gain = 0.0f;
        mSpool = 0.0f;
        target = 0.0f;
        break;
    }
    if (mBlowOff) {
        gain = 0.0f;
        target = 0.0f;
    }
    const float step = 30.0f * dt;
    mGauge += ClampFloat(target - mGauge, -step, step);
    mGain = mThrottleFactor * gain * mSpool;
    if (!std::isfinite(mGain)) {
        mGain = 0.0f;
    }
    // The gauge builds on its own last value, so without this reset one NaN would stay for good.
    if (!std::isfinite(mGauge)) {
        mGauge = 0.0f;
    }
    if (mBlowOff) {
        mTimeSinceBlowOff = 0.0f;
        mTimeInBlowOff += dt;
    } else {
        mTimeInBlowOff = 0.0f;
        mTimeSinceBlowOff += dt;
    }
}
