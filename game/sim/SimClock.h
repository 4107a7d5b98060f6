#pragma once
// The simulation's clocks and counters, all game-thread only.
//
// Real time: RealTimeTicks counts 1/4000 s ticks (32 bits, wrapping), advanced
// once per frame by UpdateRealTimeCounters with the frame's real time, which
// also counts frames and whole 1/60 s frames elapsed (at least 1 a frame).
//
// Simulation time: each tick of the simulation adds its step to the
// simulation time (Sim::GetTime, seconds) and counts SimFrameCounter (60 Hz
// simulation frames). UpdateSimTimeCounters, once per frame after the steps,
// copies it into the tick clock TickTime (a signed count of 1/4000 s ticks; 0
// and 0x7FFFFFFF before the first update) and records the simulation time
// advanced in the frame.
#include "core/Timer.h" // RealTimeTicks: real time in 1/4000 s ticks

#include <cstdint>

// Frames run (UpdateRealTimeCounters calls).
extern uint32_t RealTimeFrames;
// Whole 1/60 s frames of real time elapsed, advanced by at least 1 a frame.
extern uint32_t RealTimeFrameCount;
// 60 Hz simulation frames run.
extern uint32_t SimFrameCounter;
// Whole 1/60 s frames of simulation time, as copied by UpdateSimTimeCounters.
extern uint32_t SimTimeFrameCount;

namespace Sim {
constexpr int32_t kTimeTicksPerSecond = 4000;
constexpr float kSecondsPerTimeTick = 0.00025f;
constexpr int32_t kTickTimeUnset = 0x7FFFFFFF;

// The simulation time in seconds.
float GetTime();
// The simulation time in 1/4000 s ticks as last copied by
// UpdateSimTimeCounters (kTickTimeUnset before it first runs).
int32_t GetTickTime();
// The simulation time advanced in the frame, as of the last
// UpdateSimTimeCounters (seconds).
float GetFrameSimTime();
// The simulation's time scale (1 = real time); 0 without a simulation.
float GetTimeScale();
// Sets the time scale of a running simulation (negative and NaN become 0).
void SetTimeScale(float scale);

// Adds one step to the simulation time and counts the simulation frame; run
// by the simulation tick.
void AdvanceTime(float dt);
} // namespace Sim

// Once per frame with the frame's real time in seconds.
void UpdateRealTimeCounters(float realFrameSeconds);
// Once per frame, after the simulation steps.
void UpdateSimTimeCounters();
// Zeroes every clock and counter (simulation shutdown and tests).
void ResetTimeCounters();
