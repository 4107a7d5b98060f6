/*
 * Tunes the weights of a three-term controller while it runs. Adapt picks one weight from the
 * clock, asks GetGradient for a step, applies it within bounds, then logs that step and the
 * input's rate of change in averaging windows. GetSensitivity divides the two means on later
 * calls, so past steps shape the following ones. GetOutput only reads the weights and terms.
 */
#include "ai/AdaptivePID.h"

#include "core/FastMem.h"
#include "game/sim/SimClock.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kSamplesPerSecond = 45.0f;

AverageWindow* MakeWindow(float length) {
    void* block = FastMemAlloc(sizeof(AverageWindow), "AdaptivePID");
    return new (block) AverageWindow(length, kSamplesPerSecond);
}

// Placement new has no matching delete, so the destructor runs by hand before the block goes back
// with its allocated size.
void FreeWindow(AverageWindow* window) {
    if (window == nullptr) return;
    window->~AverageWindow();
    FastMemFree(window, sizeof(AverageWindow), "AdaptivePID");
}

float Sign(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// The simulation time, read on its 1/4000 s tick grid.
float Now() {
    return float(double(int64_t(double(Sim::GetTime()) * Sim::kTimeTicksPerSecond)) *
                 Sim::kSecondsPerTimeTick);
}

} // namespace

AdaptivePIDControllerBase::AdaptivePIDControllerBase(float window) {
    for (AverageWindow*& w : stepWindow)
        w = MakeWindow(window);
    inputRateWindow = MakeWindow(window);
}

AdaptivePIDControllerBase::~AdaptivePIDControllerBase() {
    for (AverageWindow* w : stepWindow)
        FreeWindow(w);
    FreeWindow(inputRateWindow);
}

void AdaptivePIDControllerBase::Adapt(float input, float dt, float extra) {
    const float t = Now();
    // The weight whose turn it is.
    const float turns = period > 0.0f ? std::trunc(t / period) : 0.0f;
    // With a period of 0.2, t = 0.7 gives 3 whole turns and 3 mod 3 = 0, so weight 0 adapts. A
    // period of 0 or less keeps it at weight 0.
    const int g = std::isfinite(turns) ? int(std::fmod(turns, 3.0f)) : 0;
    const float h = GetTerm(g);
    float step = 0.0f;
    if (std::fabs(h) >= threshold[g]) {
        step = GetGradient(g, input, extra);
        if (std::isfinite(step))
            gain[g] = std::min(std::max(gain[g] + step * dt, gainMin[g]), gainMax[g]);
        else
            step = 0.0f;
    }
    // Weights not on turn record 0, so all three windows get a sample per call. The recorded step
    // is the raw one, before dt and the bounds.
    for (int i = 0; i < 3; ++i)
        stepWindow[i]->Record(i == g ? step : 0.0f, t);
    const float rate = (input - lastInput) / std::max(dt, 0.001f);
    inputRateWindow->Record(std::isfinite(rate) ? rate : 0.0f, t);
    lastInput = input;
}

float AdaptivePIDControllerBase::GetOutput() const {
    float out = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float term = GetTerm(i);
        if (std::isfinite(term)) out += gain[i] * std::min(std::max(term, termMin[i]), termMax[i]);
    }
    return out;
}

float AdaptivePIDControllerBase::GetGradient(int g, float input, float extra) const {
    const float lambda = learningRate[g];
    const float s = GetSensitivity(stepWindow[g]->GetMean());
    switch (mode) {
    case 0:
        return -lambda * input * s;
    case 1:
        return -lambda * input * s / (s * s + regulariser);
    case 2:
        return -lambda * Sign(input) * s;
    case 3:
        return -lambda * input * Sign(s);
    case 4:
        return -lambda * Sign(input) * Sign(s);
    case 5:
        return -lambda * input * extra;
    default:
        return 0.0f;
    }
}

float AdaptivePIDControllerBase::GetSensitivity(float w) const {
    const float q = inputRateWindow->GetMean();
    // A weight that has not moved gives w = 0. The sign of q then replaces the quotient, so
    // learning can start: q = 0.5 answers 1.
    if (std::fabs(w) <= 1e-9f) return std::fabs(q) <= 0.001f ? 0.0f : Sign(q);
    const float s = q / w;
    return std::isfinite(s) ? std::clamp(s, -1000.0f, 1000.0f) : 0.0f;
}

AdaptivePIDControllerSimple::AdaptivePIDControllerSimple(int n, int m, float window)
    : AdaptivePIDControllerBase(window), tracker(n, m, 30.0f) {}

float AdaptivePIDControllerSimple::GetTerm(int index) const {
    switch (index) {
    case 0:
        return tracker.GetValue();
    case 1:
        return tracker.GetIntegral();
    case 2:
        return tracker.GetRate();
    default:
        return 0.0f;
    }
}

void AdaptivePIDControllerSimple::Update(int kind, float a, float b, float c, float dt) {
    // The tracker records first so that Adapt sees this step's terms and rate.
    tracker.Record(b - a, dt, kind == 1 || kind == 3, kind == 2 || kind == 3);
    Adapt(tracker.GetRate() - c, dt, a);
}
