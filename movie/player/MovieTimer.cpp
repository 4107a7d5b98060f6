/*
 * Reports movie time from the first usable of three: the caller's source, a non-negative external
 * clock, then the stopwatch. With a source set, Stop adds the interval since Restart to
 * mSourceCounted.
 */
#include "movie/player/MovieTimer.h"

#include "movie/player/IAudioRenderer.h"

namespace xj::movie {

MovieTimer::MovieTimer(QZ::Allocator::ICoreAllocator* allocator) : mAllocator(allocator) {}

float MovieTimer::GetTime() {
    if (mSource != nullptr) {
        // Unsigned subtraction survives a wrap of the source: start 4294967290 and now 10 give 16.
        const uint32_t running = mSourceRunning ? mSource(mSourceContext) - mSourceStart : 0;
        return static_cast<float>(mSourceCounted + running);
    }
    if (mExternalClock != nullptr) {
        const float t = mExternalClock->GetTime();
        if (t >= 0.0f) return t;
    }
    return mStopwatch.GetElapsed();
}

void MovieTimer::Restart() {
    if (mSource == nullptr) {
        mStopwatch.Start();
        return;
    }
    mSourceStart = mSource(mSourceContext);
    mSourceRunning = true;
}

void MovieTimer::Stop() {
    if (mSource == nullptr) {
        mStopwatch.Stop();
        return;
    }
    // Without this, a second Stop would count the same interval again.
    if (!mSourceRunning) return;
    mSourceCounted += mSource(mSourceContext) - mSourceStart;
    mSourceRunning = false;
}

} // namespace xj::movie
