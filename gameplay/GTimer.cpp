/*
 * Measures simulation time over separate runs: mAccumulated holds the finished ones and mStart
 * marks where the current one began.
 */
#include "gameplay/GTimer.h"

#include "game/sim/SimClock.h"

GTimer::GTimer() : mStart(Sim::GetTime()) {}

float GTimer::GetTime() const {
    return mRunning ? mAccumulated + (Sim::GetTime() - mStart) : mAccumulated;
}

void GTimer::Start() {
    const float now = Sim::GetTime();
    // Started at 10 and again at 12, the timer holds 2 and counts on from 12.
    if (mRunning) mAccumulated += now - mStart;
    mStart = now;
    mRunning = 1;
}

void GTimer::Stop() {
    if (mRunning) mAccumulated += Sim::GetTime() - mStart;
    mRunning = 0;
}

void GTimer::Reset(float value) {
    mAccumulated = value;
    mRunning = 0;
    mStart = Sim::GetTime();
}
