/*
 * Turns frame times into whole simulation steps. Update converts the time to quanta, lets a
 * synchronised online clock replace them, passes the result through the recorder and then drains
 * the accumulator in units of one step. Fractions of a quantum and of a step are kept in the
 * object between calls, so Update should run once per frame.
 */
#include "game/main/GameClock.h"

#include "game/recorder/Joylog.h"

#include <algorithm>
#include <cmath>

uint32_t GameClock::FrameStepLimit = GameClock::kDefaultFrameStepLimit;
bool GameClock::FastSimulation = false;
bool GameClock::KeepDrawing = false;

namespace {
const GameClock::OnlineClock* gOnlineClock = nullptr;
constexpr uint64_t kMs16PerSecond = 1000ull << 16;
} // namespace

void GameClock::SetOnlineClock(const OnlineClock* clock) {
    // Keeps the pointer, not a copy, so the struct must outlive its use here; null goes back to
    // frame time.
    gOnlineClock = clock;
}

GameClock& TheGameClock() {
    static GameClock clock;
    return clock;
}

float GameClock::StepSeconds() {
    return kStepSeconds;
}

void GameClock::Reset() {
    *this = GameClock();
}

int GameClock::Update(uint32_t frameTimeMs16, bool advanceSimulation) {
    // Quantise with the remainder carried: quanta = (ms16 x 3600 + carry) / (1000 x 65536).
    const uint64_t scaled = uint64_t(frameTimeMs16) * kQuantaPerSecond + mCarry;
    // A 16 ms frame is worth 57.6 quanta: the first gives 57 and carries 0.6, the second reaches
    // 58.2 and gives 58.
    uint32_t quanta = uint32_t(scaled / kMs16PerSecond);
    mCarry = scaled % kMs16PerSecond;

    bool online = false;
    if (advanceSimulation && gOnlineClock != nullptr && gOnlineClock->isSynced != nullptr &&
        gOnlineClock->isSynced()) {
        online = true;
        if (gOnlineClock->update != nullptr) gOnlineClock->update();
        const float delta = gOnlineClock->deltaSeconds != nullptr ? gOnlineClock->deltaSeconds() : 0.0f;
        // A clock that stood still, ran backwards or gave no number adds nothing.
        const double q = std::isfinite(delta) && delta > 0.0f ? double(delta) * kQuantaPerSecond : 0.0;
        const double whole = std::floor(q + mOnlineCarry);
        mOnlineCarry = q + mOnlineCarry - whole;
        // Bounded first because converting a double too large for uint32_t is undefined.
        quanta = whole >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(whole);
    }

    // Recorded after the online clock has had its say, so one value covers both time sources.
    quanta = Joylog::RecordValue(quanta, 32, JoylogChannel::FrameTime);
    mFrameQuanta = quanta;
    mTotalQuanta += quanta;
    mSteps = 0;
    if (!advanceSimulation) return 0;

    uint32_t steps;
    if (online) {
        const uint64_t pending = uint64_t(mPendingQuanta) + quanta;
        // With 600 quanta pending, 10 steps are due but 8 run, and 120 quanta wait for the next
        // frame.
        steps = uint32_t(std::min<uint64_t>(pending / kQuantaPerStep, kMaxOnlineStepsPerFrame));
        const uint64_t left = pending - uint64_t(steps) * kQuantaPerStep;
        mPendingQuanta = uint32_t(std::min<uint64_t>(left, UINT32_MAX));
    } else if (FastSimulation) {
        // The real time of the frame does not count: the frame's share of
        // simulated time is fixed.
        steps = kFastStepsPerFrame;
    } else {
        // Caps only the new time, not what already waits. At a limit of 8, a one-second frame adds
        // 480 of its 3600 quanta; with 30 waiting that makes 8 steps and leaves 30.
        const uint64_t cap = uint64_t(FrameStepLimit) * kQuantaPerStep;
        const uint64_t pending = mPendingQuanta + std::min<uint64_t>(quanta, cap);
        steps = uint32_t(pending / kQuantaPerStep);
        mPendingQuanta = uint32_t(pending - uint64_t(steps) * kQuantaPerStep);
    }
    // Held to 255 because the recorder is given 8 bits for it.
    steps = Joylog::RecordValue(std::min<uint32_t>(steps, 255), 8, JoylogChannel::SimSteps);
    mSteps = int(steps);
    return mSteps;
}
