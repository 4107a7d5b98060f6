#pragma once
// The movie clock: the audio renderer's playback position while it reports
// one, else a millisecond stopwatch that the player starts at its first
// Present and stops while paused.
#include "core/Allocator.h"
#include "core/Stopwatch.h"

#include <cstdint>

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

    // The caller's clock in milliseconds. Once given it is the movie time
    // (the sound plays along) and the stopwatch counts on it; null: the
    // audio renderer's time, else the stopwatch over the system's counter.
    using TimeSource = uint32_t (*)(void* context);
    void SetTimeSource(TimeSource source, void* context) {
        mSource = source;
        mSourceContext = context;
    }

    // Movie time in milliseconds.
    float GetTime();

    // Starts the stopwatch from now; a running stopwatch restarts from now.
    void Restart();
    // Stops the stopwatch, keeping the time counted so far.
    void Stop();
    bool IsRunning() const { return mSource != nullptr ? mSourceRunning : mStopwatch.IsRunning(); }

private:
    QZ::Allocator::ICoreAllocator* mAllocator;
    Stopwatch mStopwatch{Stopwatch::kMilliseconds};
    IAudioRenderer* mExternalClock = nullptr;
    TimeSource mSource = nullptr;
    void* mSourceContext = nullptr;
    bool mSourceRunning = false;
    uint32_t mSourceStart = 0;
    uint32_t mSourceCounted = 0;
};

} // namespace xj::movie
