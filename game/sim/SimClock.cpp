#include "game/sim/SimClock.h"

#include "game/sim/SimSystem.h"

#include <cmath>

uint32_t RealTimeFrames = 0;
uint32_t RealTimeFrameCount = 0;
uint32_t SimFrameCounter = 0;
uint32_t SimTimeFrameCount = 0;

namespace {
// Both clocks are kept in whole ticks (plus a carried fraction) so that long
// runs lose nothing to float rounding.
double sSimSeconds = 0.0;
double sSimSecondsAtUpdate = 0.0;
float sFrameSimSeconds = 0.0f;
double sRealFraction = 0.0;  // 1/4000 s ticks not yet counted
double sRealFrameTime = 0.0; // real seconds not yet counted as 1/60 s frames
int32_t sTickTime = Sim::kTickTimeUnset;
float sTimeScale = 1.0f;
constexpr double kFrameSeconds = 1.0 / 60.0;
} // namespace

namespace Sim {

float GetTime() {
    return static_cast<float>(sSimSeconds);
}

int32_t GetTickTime() {
    return sTickTime;
}

float GetFrameSimTime() {
    return sFrameSimSeconds;
}

float GetTimeScale() {
    return Exists() ? sTimeScale : 0.0f;
}

void SetTimeScale(float scale) {
    sTimeScale = scale > 0.0f ? scale : 0.0f;
}

void AdvanceTime(float dt) {
    if (dt > 0.0f) sSimSeconds += dt;
    ++SimFrameCounter;
}

} // namespace Sim

void UpdateRealTimeCounters(float realFrameSeconds) {
    const double seconds = realFrameSeconds > 0.0f ? realFrameSeconds : 0.0;
    sRealFraction += seconds * Sim::kTimeTicksPerSecond;
    const double whole = std::floor(sRealFraction);
    sRealFraction -= whole;
    RealTimeTicks += static_cast<uint32_t>(static_cast<uint64_t>(whole));
    ++RealTimeFrames;
    sRealFrameTime += seconds;
    uint32_t frames = static_cast<uint32_t>(std::floor(sRealFrameTime / kFrameSeconds + 1e-9));
    sRealFrameTime -= frames * kFrameSeconds;
    if (sRealFrameTime < 0.0) sRealFrameTime = 0.0;
    RealTimeFrameCount += frames < 1 ? 1 : frames;
}

void UpdateSimTimeCounters() {
    // Simulation seconds as ticks; the count is signed 32-bit and wraps.
    const double ticks = std::floor(sSimSeconds * Sim::kTimeTicksPerSecond + 1e-6);
    sTickTime = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ticks)));
    SimTimeFrameCount = static_cast<uint32_t>(static_cast<uint64_t>(std::floor(sSimSeconds * 60.0 + 1e-6)));
    sFrameSimSeconds = static_cast<float>(sSimSeconds - sSimSecondsAtUpdate);
    sSimSecondsAtUpdate = sSimSeconds;
}

void ResetTimeCounters() {
    RealTimeTicks = 0;
    RealTimeFrames = 0;
    RealTimeFrameCount = 0;
    SimFrameCounter = 0;
    SimTimeFrameCount = 0;
    sSimSeconds = 0.0;
    sSimSecondsAtUpdate = 0.0;
    sFrameSimSeconds = 0.0f;
    sRealFraction = 0.0;
    sRealFrameTime = 0.0;
    sTickTime = Sim::kTickTimeUnset;
    sTimeScale = 1.0f;
}
