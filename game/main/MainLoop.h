#pragma once
// The game thread's main loop. It reads the tick timer and runs a frame only
// when more than 0.25 ms have passed since the last one (busy-waiting
// otherwise). When the clock reads earlier than the last frame it takes the
// new reading as the last frame's and runs no frame. The frame time is
// clamped to 32,000 ms and handed to the frame in 16.16 fixed-point
// milliseconds. The loop ends after the frame in which the quit flag is set.
//
// On the tick timer (a run with a person) the loop keeps to the display's
// refresh: a frame that ends before the next refresh is due sleeps until
// then (FramePace), so an idle menu draws 60 frames a second, not as many
// as the machine can, and leaves the processor to others.
#include <cstdint>

// The time source of the loop: the tick timer unless a test installs its own.
struct LoopClock {
    int64_t (*readTicks)(); // a monotonic tick count (never wraps in practice)
    double ticksPerSecond;
    void (*sleepMs)(uint32_t ms);
};

namespace MainLoop {

constexpr uint32_t kTickTimerSpanMs = 60000;
constexpr uint32_t kMaxFrameMs = 32000;
constexpr uint32_t kLoadingFrameGapMs = 8;
// The fixed-step clock counts 1/65536 ms, the unit of the frame time, so a
// step passes to the frame unrounded: 1/60 s is 1,092,266.67 units, taken
// as 1,092,267, which the game clock quantises to exactly 60 quanta (one
// step) with a carry that stays below one quantum for 54,000 frames.
constexpr double kFixedClockTicksPerSecond = 65536000.0;
constexpr int64_t kFixedClockStep = 1092267;

enum class Pass {
    TooSoon,        // 0.25 ms or less since the last frame: nothing ran
    Resynchronised, // the clock went backwards: no frame, the reading kept
    RanFrame,
};

// Calibrates the tick timer and stamps the start; the first frame measures
// from here. With a null clock the tick timer is used.
void Start(const LoopClock* clock = nullptr);
// One look at the clock; runs a frame when one is due.
Pass RunOnePass();
// Loops until the quit flag is set (the frame that sets it completes); on
// the tick timer each frame keeps to the refresh pace.
void Run();
// As Run, but ends after `frames` frames too (the frame limit of a run
// without a person); returns the frames run.
uint32_t RunFrames(uint32_t frames);

// The clock of a run without a person: every look at it finds one
// simulation step (1/60 s, rounded up to the clock's unit) passed, so each
// pass of the loop runs one frame of one step whatever the machine's speed,
// and N frames simulate N/60 s.
const LoopClock& FixedStepClock();
// The frame time the last pass handed to its frame, ms in 16.16.
uint32_t LastFrameTimeMs16();
// Whether the loop runs on the fixed-step clock (started with it): its
// frames come as fast as they are played, not at the machine's pace.
bool OnFixedStep();

// A clock that the game main's runs use in place of the tick timer and the
// fixed-step clock (a test that paces the program's own loop); null gives
// them back.
void SetRunClock(const LoopClock* clock);
const LoopClock* RunClock();

// Where the real-time loop takes the display's refresh rate (Hz) from;
// without one, or when it answers 0, the pace is 60 frames a second.
void SetRefreshRateSource(uint32_t (*rate)());
constexpr uint32_t kDefaultRefreshHz = 60;

// The pace's arithmetic, on seconds of any monotonic clock: each frame is
// due one period after the one before; a frame that ends before its
// successor is due waits for it, a slow one is followed at once, and a run
// that falls more than a period behind is not made up for (the pace starts
// again from its latest frame).
class FramePace {
public:
    // Seconds to wait after a frame that ended at `now` (0: none).
    double Wait(double now, double period);

private:
    bool started_ = false;
    double due_ = 0.0; // when the latest frame was due
};

} // namespace MainLoop

// The cut-down frame run while a synchronous load holds the game thread: it
// first waits until 8 ms have passed since the previous one, sleeping 1 ms at
// a time, then runs the game clock, resource loading, input, front end, track
// streamer, audio and render hand-off.
void RunLoadingFrame();

// The quit flag: set by the window's close message (render thread), by the
// front end and by RequestQuit; read by the loop on the game thread. A stop
// signal (Ctrl-C, SIGTERM) counts as a request too and cannot be cleared.
void RequestQuit();
bool IsQuitRequested();
void ClearQuitFlag();

// A process-wide flag of the frame loop that the in-game cinematic clears
// when a cinematic ends.
extern bool FrameLoopFixedStep;
