#pragma once
// Adaptive PID controllers: three weighted terms (proportional, integral,
// derivative) whose weights the controller tunes while it runs. Each weight
// in turn, for one period of simulation time, is nudged against the error
// by a gradient rule from how fast the error changes and how the weight
// changed lately. The simple controller tracks its error itself; the
// complicated one takes three terms its owner computes. Windows hold the
// samples of the last window length (45 a second).
#include "core/Average.h"

#include <cstddef>

class AdaptivePIDControllerBase {
public:
    explicit AdaptivePIDControllerBase(float window);
    virtual ~AdaptivePIDControllerBase();
    AdaptivePIDControllerBase(const AdaptivePIDControllerBase&) = delete;
    AdaptivePIDControllerBase& operator=(const AdaptivePIDControllerBase&) = delete;

    // The current value of term 0..2.
    virtual float GetTerm(int index) const = 0;

    // One adaptation step toward driving `input` to 0; `extra` is used by
    // mode 5 only.
    void Adapt(float input, float dt, float extra);
    // The weighted sum of the terms, each clamped to its bounds first.
    float GetOutput() const;
    // The step of weight g by the rule of `mode`.
    float GetGradient(int g, float input, float extra) const;
    // The change of the input per unit change of a weight, from the mean
    // weight step w.
    float GetSensitivity(float w) const;

    float termMin[3] = {-99999.0f, -99999.0f, -99999.0f};
    float termMax[3] = {99999.0f, 99999.0f, 99999.0f};
    int mode = 0;
    float period = 0.2f;
    float gainMin[3] = {0.0f, 0.0f, 0.0f};
    float gainMax[3] = {1.0f, 1.0f, 1.0f};
    float threshold[3] = {0.01f, 0.01f, 0.01f};
    float learningRate[3] = {5e-5f, 5e-5f, 5e-5f};
    float regulariser = 1.0f;
    float gain[3] = {0.0f, 0.0f, 0.0f};
    AverageWindow* stepWindow[3] = {};
    float lastInput = 0.0f;
    AverageWindow* inputRateWindow = nullptr;
};

class AdaptivePIDControllerSimple : public AdaptivePIDControllerBase {
public:
    // n samples of time steps and integral, m of rate, window length x (s).
    AdaptivePIDControllerSimple(int n, int m, float window);

    // Term 0 the tracked value, 1 its integral, 2 its rate.
    float GetTerm(int index) const override;
    // Tracks b - a (kind 1 or 3: no rate sample, kind 2 or 3: no integral
    // sample), then adapts toward the rate being c.
    void Update(int kind, float a, float b, float c, float dt);

    RateTracker tracker;
};

class AdaptivePIDControllerComplicated : public AdaptivePIDControllerBase {
public:
    explicit AdaptivePIDControllerComplicated(float window) : AdaptivePIDControllerBase(window) {}
    float GetTerm(int index) const override { return index >= 0 && index < 3 ? terms[index] : 0.0f; }

    float terms[3] = {0.0f, 0.0f, 0.0f};
};
