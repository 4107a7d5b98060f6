/*
 * Moves values along cubics that join the present value and rate to a target value and rate. The
 * setters only store and mark a restart; the next Update works out the coefficients, so several
 * changes in one frame cost one rebuild. The three-axis form passes its calls on to independent
 * channels.
 */
#include "camera/Cubic.h"

Cubic1D::Cubic1D(float value, float rate, float target, float targetRate, float duration)
    : mValue(value), mRate(rate), mTarget(target), mTargetRate(targetRate), mDuration(duration) {
    if (mValue != mTarget || mRate != mTargetRate) mState = kRestart;
}

void Cubic1D::SetTarget(float target) {
    mTarget = target;
    // Repeating the same target while the value is still on its way also restarts the curve, with
    // the full duration ahead again.
    if (target != mValue) mState = kRestart;
}

void Cubic1D::SetValue(float value) {
    mValue = value;
    if (value != mTarget) mState = kRestart;
}

void Cubic1D::SetRate(float rate) {
    mRate = rate;
    if (rate != mTargetRate) mState = kRestart;
}

void Cubic1D::SetTargetRate(float rate) {
    mTargetRate = rate;
    if (rate != mRate) mState = kRestart;
}

void Cubic1D::Snap() {
    mValue = mTarget;
    mRate = mTargetRate;
    mState = kIdle;
}

void Cubic1D::Update(float dt) {
    if (mState == kIdle) return;
    if (mState == kRestart) {
        mTime = 0.0f;
        const float span = mTarget - mValue;
        // With both rates 0 and a span of 10 this gives A3 = -20 and A2 = 30, so at t = 0.5 the
        // value has moved by -2.5 + 7.5 = 5.
        mA3 = mTargetRate + mRate - 2.0f * span;
        mA2 = 3.0f * span - mTargetRate - 2.0f * mRate;
        mA1 = mRate;
        mA0 = mValue;
        if (mMode == 0) mState = kMoving;
    }
    if (mDuration > 0.001f)
        mTime += dt / mDuration;
    else
        mTime = 1.0f;
    // A time that is not a number (a bad duration or step) ends the curve.
    if (!(mTime < 1.0f)) {
        // The end is assigned, not evaluated, so a step past 1 cannot overshoot and no rounding
        // error stays in the value.
        mTime = 1.0f;
        mValue = mTarget;
        mRate = mTargetRate;
        mState = kIdle;
        return;
    }
    const float t = mTime;
    mValue = ((mA3 * t + mA2) * t + mA1) * t + mA0;
    mRate = mA1 + t * (2.0f * mA2 + 3.0f * mA3 * t);
}

void Cubic3D::SetTarget(float x, float y, float z) {
    mAxes[0].SetTarget(x), mAxes[1].SetTarget(y), mAxes[2].SetTarget(z);
}

void Cubic3D::SetValue(float x, float y, float z) {
    mAxes[0].SetValue(x), mAxes[1].SetValue(y), mAxes[2].SetValue(z);
}

void Cubic3D::SetRate(float x, float y, float z) {
    mAxes[0].SetRate(x), mAxes[1].SetRate(y), mAxes[2].SetRate(z);
}

void Cubic3D::SetDuration(float duration) {
    for (Cubic1D& a : mAxes)
        a.SetDuration(duration);
}

void Cubic3D::Snap() {
    for (Cubic1D& a : mAxes)
        a.Snap();
}

void Cubic3D::Update(float dt) {
    for (Cubic1D& a : mAxes)
        a.Update(dt);
}
