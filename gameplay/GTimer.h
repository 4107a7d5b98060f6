#pragma once
// A stopwatch over simulation time: the race and racer clocks.
#include <cstdint>

class GTimer {
public:
    GTimer();
    // Accumulated time, plus the running part while running.
    float GetTime() const;
    // Folds a running part first, then runs from now.
    void Start();
    // Folds the running part and stops.
    void Stop();
    // Stopped at `value`, start = now.
    void Reset(float value = 0.0f);
    bool IsRunning() const { return mRunning != 0; }

private:
    float mStart;
    float mAccumulated = 0.0f;
    uint8_t mRunning = 0;
};
