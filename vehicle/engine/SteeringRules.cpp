/*
 * Pure arithmetic on the arguments for steering angles, rates and lock limits; no state is kept,
 * so a hold value returned here has to be stored and decayed by the caller.
 */
#include "vehicle/engine/SteeringRules.h"

#include "core/Math.h"

namespace {

float SignOf(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

} // namespace

float WheelLikeSteerAngle(SteeringKind kind, float input, float speed, float response) {
    switch (kind) {
    case SteeringKind::Drag:
        return ClampFloat(3.6f * input, -45.0f, 45.0f);
    case SteeringKind::SpeedChallenge:
        // Lock shrinks with speed down to a floor of 0.35: at speed 60 the scale is 0.65, giving
        // 29.25 degrees times the response. The input contributes only its sign here.
        return ClampFloat(1.0f - speed * 0.35f / 60.0f, 0.35f, 1.0f) * 45.0f * response * SignOf(input);
    case SteeringKind::Racing:
    default:
        if (AbsFloat(input) <= 0.07f) {
            return 0.0f;
        }
        return ClampFloat(1.0f - speed * 0.5f / 60.0f, 0.5f, 1.0f) * 45.0f *
               RampFloat(AbsFloat(0.75f * input), 0.07f, 1.0f) * SignOf(input);
    }
}

float ClampSteeringRate(float rate) {
    return ClampFloat(rate, 15.0f, 250.0f);
}

float RaiseImpactHold(float hold, float speedChange) {
    if (speedChange > 10.0f) {
        return MaxFloat(hold, RampFloat(speedChange, 10.0f, 40.0f));
    }
    return hold;
}

float ImpactLockScale(float hold, float forwardSpeed) {
    // Written as a negated range test so that a NaN hold also gives full lock.
    if (!(hold > 0.0f && hold < 1.0f)) {
        return 1.0f;
    }
    static const float kX[] = {0.0f, 0.2f, 0.5f, 0.7f};
    static const float kY[] = {0.2f, 0.5f, 0.7f, 1.0f};
    const float x = 1.0f - hold;
    float l = kY[3];
    for (int i = 0; i < 3; ++i) {
        if (x < kX[i + 1]) {
            // Linear between neighbouring points: hold 0.65 gives x = 0.35, halfway from 0.2 to
            // 0.5, so l = 0.6.
            l = kY[i] + (kY[i + 1] - kY[i]) * (x - kX[i]) / (kX[i + 1] - kX[i]);
            break;
        }
    }
    return l + (1.0f - MinFloat(forwardSpeed / 53.19657f, 1.0f)) * (1.0f - l);
}

float BaseMaxAngle(float speed, float modelMaximum) {
    return 45.0f + (modelMaximum - 45.0f) * RampFloat(speed, 8.0f, 11.0f);
}
