#pragma once
// The movie clock: the audio renderer's playback position while it reports
// one, else a millisecond stopwatch that the player starts at its first
// Present and stops while paused.
#include "core/Allocator.h"
#include "core/Stopwatch.h"

namespace xj::movie {

class IAudioRenderer;

class MovieTimer {
public:
    explicit MovieTimer(QZ::Allocator::ICoreAllocator* allocator);
    MovieTimer(const MovieTimer&) = delete;
    MovieTimer& operator=(const MovieTimer&) = delete;

    // The audio renderer whose time, when 0 or more, is the movie time (null:
    // the stopwatch alone).
    void SetExternalClock(IAudioRenderer* clock) { mExternalClock = clock; }
    IAudioRenderer* GetExternalClock() const { return mExternalClock; }

    // Movie time in milliseconds.
    float GetTime();

    // Starts the stopwatch from now; a running stopwatch restarts from now.
    void Restart() { mStopwatch.Start(); }
    // Stops the stopwatch, keeping the time counted so far.
    void Stop() { mStopwatch.Stop(); }
    bool IsRunning() const { return mStopwatch.IsRunning(); }

private:
    QZ::Allocator::ICoreAllocator* mAllocator;
    Stopwatch mStopwatch{Stopwatch::kMilliseconds};
    IAudioRenderer* mExternalClock = nullptr;
};

} // namespace xj::movie
