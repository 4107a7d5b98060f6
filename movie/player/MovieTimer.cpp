#include "movie/player/MovieTimer.h"

#include "movie/player/IAudioRenderer.h"

namespace xj::movie {

MovieTimer::MovieTimer(QZ::Allocator::ICoreAllocator* allocator) : mAllocator(allocator) {}

float MovieTimer::GetTime() {
    if (mExternalClock != nullptr) {
        const float t = mExternalClock->GetTime();
        if (t >= 0.0f) return t;
    }
    return mStopwatch.GetElapsed();
}

} // namespace xj::movie
