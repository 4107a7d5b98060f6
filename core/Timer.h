#pragma once
// The tick timer: the performance counter shifted right so that the 32-bit
// tick count spans at least the calibrated number of milliseconds. Tick
// differences are taken modulo 2^32, so a wrap inside the span is harmless.
#include <cstdint>

// Calibrates the tick timer for a span in milliseconds, only when larger than
// the current span: the shift becomes the smallest s for which 2^(32 + s)
// counter units cover the span. The first call also stamps the start of the
// frame timer.
void InitTickTimer(uint32_t spanMs);

// Test hook: returns the timer to its uncalibrated state.
void ResetTickTimer();

// The current 32-bit tick count (the performance counter shifted right by the
// calibrated amount).
uint32_t GetTicks();
// Milliseconds between two tick counts; 0 before the timer is calibrated.
float TicksToMs(uint32_t startTicks, uint32_t endTicks);
// Milliseconds since a tick count.
float TicksElapsedMs(uint32_t startTicks);

// While set (a run on a clock of its own: the fixed step, a test's, a
// replay's), work that slices itself by real time does each call's whole
// share instead, so the run does the same work however busy the machine is.
void SetRealTimeBudgetsIgnored(bool ignored);
bool RealTimeBudgetsIgnored();

// The shift count of the tick timer (0 before calibration); stamps taken as
// GetPerformanceCounter() >> PerformanceCounterShift() match GetTicks().
int PerformanceCounterShift();
int64_t GetPerformanceCounter();
int64_t GetPerformanceFrequency();

// Milliseconds since the tick timer was first calibrated (0 before).
float GetFrameTimerMs();

// The real-time tick counter in 1/4000 s (x 0.00025 gives seconds). The main
// loop advances it once per frame; everything else only reads it.
extern uint32_t RealTimeTicks;
