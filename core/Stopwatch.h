#pragma once
// A stopwatch over the performance counter that accumulates the time between
// each Start and Stop.
#include <cstdint>

class Stopwatch {
public:
    // Units of the elapsed time; any other value counts milliseconds.
    enum Unit { kSeconds = 3, kMilliseconds = 4, kMicroseconds = 5 };

    // Created stopped, with nothing accumulated.
    explicit Stopwatch(int unit = kMilliseconds);

    // Notes the current counter.
    void Start();
    // Adds the time since Start to the accumulated time and clears the start;
    // nothing when not running.
    void Stop();
    bool IsRunning() const { return mRunning; }

    // Accumulated plus running time, in the stopwatch's unit.
    float GetElapsed() const;
    float GetElapsedTime() const { return GetElapsed(); }

private:
    int mUnit;
    bool mRunning;
    int64_t mStart;
    int64_t mAccumulated;
};
