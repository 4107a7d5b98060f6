/*
 * Moves floats to their targets along cubic segments, so a target changed midway bends the motion
 * without a jump. SetTarget only marks a segment as due; the next Advance builds the coefficients
 * from the current value and rate, then evaluates the cubic and its derivative at the normalised
 * time. At the end, value and rate are set to their targets and motion stops.
 */
#include "game/main/CubicSmoother.h"

namespace {

float Limit(float v, float limit) {
    if (limit <= 0.0f) return v;
    return v > limit ? limit : (v < -limit ? -limit : v);
}

} // namespace

void CubicSmoother::SetTarget(float newTarget) {
    target = newTarget;
    if (newTarget != value) state = kNewTarget;
}

void CubicSmoother::Advance(CubicSmoother& s, float frameTime, float rateLimit, float accelerationLimit) {
    if (s.state == kIdle) return;
    if (s.state == kNewTarget) {
        s.t = 0.0f;
        // With replan set the state stays kNewTarget, so the next call fits a new curve from
        // wherever the value is then.
        if (s.replan == 0) s.state = kRunning;
        s.targetRate = Limit(s.targetRate, rateLimit);
        const float a = s.value, b = s.rate, c = s.target, d = s.targetRate;
        s.constant = a;
        s.linear = b;
        // From 0 to 1 with zero rates, square is 3 and cubic is -2, giving 0.5 at t = 0.5. A
        // clamped coefficient can miss the target; the final snap closes the gap.
        s.square = Limit(3.0f * (c - a) - d - 2.0f * b, accelerationLimit);
        s.cubic = Limit(d + b - 2.0f * (c - a), accelerationLimit);
    }
    // A zero duration lands on the target at once.
    s.t = s.duration > 0.0f ? s.t + frameTime / s.duration : 2.0f;
    if (s.t > 1.0f) {
        s.value = s.target;
        s.rate = s.targetRate;
        s.t = 1.0f;
        s.state = kIdle;
        return;
    }
    const float t = s.t;
    s.value = ((s.cubic * t + s.square) * t + s.linear) * t + s.constant;
    s.rate = s.linear + t * (2.0f * s.square + 3.0f * s.cubic * t);
}

void HermiteAxis::Restart() {
    const float d = target - value;
    a0 = value;
    a1 = velocity;
    a2 = 3.0f * d - targetVelocity - 2.0f * velocity;
    a3 = targetVelocity + velocity - 2.0f * d;
}

void HermiteAxis::Advance(float frameTime, float speedLimit, float accelerationLimit) {
    if (restart) {
        // Limited first because Restart derives a2 and a3 from it; those are limited afterwards
        // because Restart overwrites them.
        targetVelocity = Limit(targetVelocity, speedLimit);
        Restart();
        a2 = Limit(a2, accelerationLimit);
        a3 = Limit(a3, accelerationLimit);
        phase = 0.0f;
        restart = false;
        running = true;
    }
    if (!running) return;
    phase = duration > 0.0f ? phase + frameTime / duration : 1.0f;
    if (phase >= 1.0f) {
        phase = 1.0f;
        value = target;
        velocity = targetVelocity;
        running = false;
        return;
    }
    value = ((a3 * phase + a2) * phase + a1) * phase + a0;
    velocity = a1 + phase * (2.0f * a2 + 3.0f * a3 * phase);
}

void HermiteAxis2::SetTarget(float x, float y) {
    const float v[2] = {x, y};
    for (int i = 0; i < 2; ++i) {
        axis[i].target = v[i];
        if (v[i] != axis[i].value) axis[i].restart = true;
    }
}

void HermiteAxis2::GetValue(float& x, float& y) const {
    x = axis[0].value;
    y = axis[1].value;
}

void HermiteAxis2::Advance(float frameTime) {
    // Zero limits turn clamping off. Each axis has its own phase and duration, so one may finish
    // first.
    for (HermiteAxis& a : axis)
        a.Advance(frameTime, 0.0f, 0.0f);
}
