#include "game/main/MainLoop.h"

#include "core/Timer.h"
#include "files/bFile.h"
#include "game/main/Frame.h"
#include "platform/sys/StopSignals.h"
#include "platform/sys/Time.h"

#include <atomic>

bool FrameLoopFixedStep = false;

namespace {

std::atomic<bool> gQuit{false};

int64_t TimerTicks() {
    // The 64-bit form of the tick count: the performance counter shifted by
    // the calibrated amount, so that a clock stepping back is seen as such.
    return GetPerformanceCounter() >> PerformanceCounterShift();
}

void TimerSleep(uint32_t ms) {
    platform::sys::SleepMs(ms);
}

LoopClock gClock{TimerTicks, 1.0, TimerSleep};

int64_t gFixedNow = 0;

int64_t FixedStepTicks() {
    gFixedNow += MainLoop::kFixedClockStep;
    return gFixedNow;
}

void FixedStepSleep(uint32_t) {}

const LoopClock kFixedStepClock{FixedStepTicks, MainLoop::kFixedClockTicksPerSecond, FixedStepSleep};

// The refresh pace: on for the tick timer only (a test's or the fixed-step
// clock runs as fast as it is read).
bool gPaced = false;
MainLoop::FramePace gPace;
uint32_t (*gRefreshRate)() = nullptr;

double PaceSeconds() {
    return double(gClock.readTicks()) / gClock.ticksPerSecond;
}

void KeepToTheRefresh() {
    const uint32_t hz = gRefreshRate != nullptr ? gRefreshRate() : 0;
    const double period = 1.0 / double(hz != 0 ? hz : MainLoop::kDefaultRefreshHz);
    const double wait = gPace.Wait(PaceSeconds(), period);
    // Whole milliseconds: the next due time is kept, so the rate stays
    // right on average however the sleeps round.
    if (wait >= 0.001) gClock.sleepMs(uint32_t(wait * 1000.0));
}
int64_t gLastFrame = 0;
int64_t gLastLoadingFrame = 0;
bool gHadLoadingFrame = false;
uint32_t gLastFrameTime = 0;

// Ticks from `from` to `to` as ms in 16.16, clamped to the longest frame.
uint32_t ElapsedMs16(int64_t from, int64_t to) {
    const double ms = double(to - from) * 1000.0 / gClock.ticksPerSecond;
    if (ms >= double(MainLoop::kMaxFrameMs)) return MainLoop::kMaxFrameMs << 16;
    return uint32_t(ms * 65536.0);
}

// More than a quarter of a millisecond?
bool FrameDue(int64_t from, int64_t to) {
    return double(to - from) * 4000.0 > gClock.ticksPerSecond;
}

} // namespace

void MainLoop::Start(const LoopClock* clock) {
    gPaced = clock == nullptr;
    SetRealTimeBudgetsIgnored(!gPaced);
    gPace = MainLoop::FramePace{};
    if (clock != nullptr) {
        gClock = *clock;
    } else {
        InitTickTimer(kTickTimerSpanMs);
        gClock = LoopClock{
            TimerTicks, double(GetPerformanceFrequency()) / double(int64_t(1) << PerformanceCounterShift()),
            TimerSleep};
    }
    gLastFrame = gClock.readTicks();
    gHadLoadingFrame = false;
    gLastFrameTime = 0;
}

MainLoop::Pass MainLoop::RunOnePass() {
    const int64_t now = gClock.readTicks();
    if (now < gLastFrame) {
        gLastFrame = now;
        return Pass::Resynchronised;
    }
    if (!FrameDue(gLastFrame, now)) return Pass::TooSoon;
    gLastFrameTime = ElapsedMs16(gLastFrame, now);
    gLastFrame = now;
    RunFrame(gLastFrameTime);
    return Pass::RanFrame;
}

void MainLoop::Run() {
    while (!IsQuitRequested())
        if (RunOnePass() == Pass::RanFrame && gPaced && !IsQuitRequested()) KeepToTheRefresh();
}

double MainLoop::FramePace::Wait(double now, double period) {
    if (!started_) {
        // The first frame: the pace starts from its end.
        started_ = true;
        due_ = now;
        return 0.0;
    }
    due_ += period;
    // Far behind (a load, a stall): the next frame at once, and the pace
    // starts again from it.
    if (now - due_ > period) due_ = now;
    return due_ > now ? due_ - now : 0.0;
}

void MainLoop::SetRefreshRateSource(uint32_t (*rate)()) {
    gRefreshRate = rate;
}

namespace {

// On a clock of its own (the fixed step, a test's, a replay's) the frames
// follow no real clock, and neither may what they see: each frame starts
// once the file thread has read what earlier frames asked for, so a file
// arrives on the same frame however busy the machine is and a run repeats
// exactly. A held file thread is left held (its holder times it), and a read
// that never ends holds no frame for long.
void WaitForAskedReads() {
    if (gPaced) return;
    constexpr uint32_t kLongestReadWaitMs = 20000;
    const uint32_t start = platform::sys::TickCountMs();
    while (!QueuedFileThread::IsSuspended() && HasQueuedFileReads() &&
           platform::sys::TickCountMs() - start < kLongestReadWaitMs)
        platform::sys::SleepMs(1);
}

} // namespace

uint32_t MainLoop::RunFrames(uint32_t frames) {
    uint32_t ran = 0;
    while (ran < frames && !IsQuitRequested()) {
        WaitForAskedReads();
        if (RunOnePass() == Pass::RanFrame) ++ran;
    }
    return ran;
}

const LoopClock& MainLoop::FixedStepClock() {
    return kFixedStepClock;
}

bool MainLoop::OnFixedStep() {
    return gClock.readTicks == &FixedStepTicks;
}

uint32_t MainLoop::LastFrameTimeMs16() {
    return gLastFrameTime;
}

namespace {
const LoopClock* gRunClock = nullptr;
} // namespace

void MainLoop::SetRunClock(const LoopClock* clock) {
    gRunClock = clock;
}

const LoopClock* MainLoop::RunClock() {
    return gRunClock;
}

void RunLoadingFrame() {
    if (gHadLoadingFrame) {
        for (;;) {
            const int64_t now = gClock.readTicks();
            if (now < gLastLoadingFrame) break; // the clock stepped back: do not wait for ever
            if (double(now - gLastLoadingFrame) * 1000.0 >=
                MainLoop::kLoadingFrameGapMs * gClock.ticksPerSecond)
                break;
            gClock.sleepMs(1);
        }
    }
    const int64_t now = gClock.readTicks();
    const uint32_t frameTime = now > gLastFrame ? ElapsedMs16(gLastFrame, now) : 0;
    gLastFrame = now;
    gLastLoadingFrame = now;
    gHadLoadingFrame = true;
    RunCutDownFrame(frameTime);
}

void RequestQuit() {
    gQuit.store(true);
}

bool IsQuitRequested() {
    // Ctrl-C and SIGTERM leave through the same door as the window's close.
    return gQuit.load() || platform::sys::StopSignalReceived() != 0;
}

void ClearQuitFlag() {
    gQuit.store(false);
}
