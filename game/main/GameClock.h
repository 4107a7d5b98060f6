#pragma once
// The game clock. Each frame's time is counted in quanta of 1/3600 s, the
// part of a quantum left over carried to the next frame, so that no time is
// lost to rounding. The quanta fill an accumulator that the fixed 1/60 s
// simulation steps drain. Offline, one frame adds at most FrameStepLimit
// steps' worth of time and the rest of a long frame is dropped; while the
// online clock is synchronised, its advance feeds the accumulator instead and
// nothing is dropped. Frame times and step counts go through the recorder, so
// a replay runs the recorded steps.
#include <cstdint>

class GameClock {
public:
    static constexpr uint32_t kQuantaPerSecond = 3600;
    static constexpr uint32_t kQuantaPerStep = 60; // one 1/60 s simulation step
    static constexpr uint32_t kDefaultFrameStepLimit = 8;
    // The most steps one frame runs when the online clock is behind.
    static constexpr uint32_t kMaxOnlineStepsPerFrame = 8;
    static constexpr float kStepSeconds = 1.0f / 60.0f;
    // While fast-simulating, each frame advances the simulation 1/6 s, as
    // that many normal steps, whatever the real time: the physics keeps its
    // fixed step, which its springs and contacts are stable at.
    static constexpr uint32_t kFastStepsPerFrame = 10;

    // The online clock of the online-play layer, installed by it.
    struct OnlineClock {
        bool (*isSynced)();
        void (*update)();        // called once per frame while synchronised
        float (*deltaSeconds)(); // the clock's advance over the last update
    };
    static void SetOnlineClock(const OnlineClock* clock);

    void Reset();

    // Advances by one frame of frameTimeMs16 milliseconds in 16.16 fixed
    // point and returns the simulation steps to run now. A loading frame
    // passes advanceSimulation false: its time is counted and recorded but
    // no steps accrue.
    int Update(uint32_t frameTimeMs16, bool advanceSimulation = true);

    // The current frame's time in quanta and in seconds (quanta / 3600).
    uint32_t FrameQuanta() const { return mFrameQuanta; }
    float FrameSeconds() const { return float(mFrameQuanta) / float(kQuantaPerSecond); }
    int Steps() const { return mSteps; }
    // Time waiting in the accumulator for the next step, in quanta.
    uint32_t PendingQuanta() const { return mPendingQuanta; }
    // Every frame's quanta added up since Reset.
    uint64_t TotalQuanta() const { return mTotalQuanta; }
    // The simulated time of one step: 1/60 s, or 1/6 s while fast-simulating.
    static float StepSeconds();

    // N: offline, a frame adds at most N/60 s to the accumulator. The in-game
    // cinematic saves it, sets 15 and restores it.
    static uint32_t FrameStepLimit;
    // The dyno screen's switches: the simulation advances 1/6 s per step,
    // and frames are drawn meanwhile only with KeepDrawing.
    static bool FastSimulation;
    static bool KeepDrawing;

private:
    uint64_t mCarry = 0;       // frame time below one quantum, in ms16 x 3600
    double mOnlineCarry = 0.0; // online advance below one quantum, in quanta
    uint32_t mFrameQuanta = 0;
    uint32_t mPendingQuanta = 0;
    uint64_t mTotalQuanta = 0;
    int mSteps = 0;
};

GameClock& TheGameClock();
