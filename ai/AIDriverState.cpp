/*
 * Works out the numbers behind an AI driver's look-ahead, corner speeds, lane place and braking
 * urgency. Only the stuck test keeps something between calls, a latch in the driver's state.
 */
#include "ai/AIDriverState.h"

#include <algorithm>
#include <cmath>

bool AIDriverState::IsStuck(bool now) {
    // The latch holds until ClearStuckLatch, so later asks with now true also use the 8 s limit.
    if (!now) stuckLatch = true;
    return (stuckLatch && stuckTime > 8.0f) || (now && stuckTime > 10.0f);
}

namespace AIDriverRules {

float LookupSpeedCurve(const float curve[kSpeedCurveSamples], float topSpeed, float speed) {
    if (!(topSpeed > 0.0f)) return 0.0f;
    float x = std::fabs(speed) / topSpeed * static_cast<float>(kSpeedCurveSamples - 1);
    // A speed that is not a number reads the first sample, a huge one the last.
    if (!(x > 0.0f)) return curve[0];
    // Returning here keeps curve[i + 1] inside the ten samples.
    if (x >= static_cast<float>(kSpeedCurveSamples - 1)) return curve[kSpeedCurveSamples - 1];
    const int i = static_cast<int>(x);
    // Top speed 90 and speed 25 give x = 2.5, halfway between samples 2 and 3.
    const float t = x - static_cast<float>(i);
    return curve[i] + (curve[i + 1] - curve[i]) * t;
}

float LookAheadDistance(float halfLength, float horizontalSpeed) {
    return std::min(15.0f, std::max(halfLength + 7.5f, horizontalSpeed * 0.5f));
}

float CornerSpeed(float grip, float radius) {
    return std::sqrt(grip * 9.81f * std::fabs(radius));
}

float SafeCornerSpeed(float grip, float radius) {
    return std::sqrt(grip * 9.81f * 0.65f * std::fabs(radius));
}

int ExtendPlannedCount(int& planned, int count, int n) {
    planned = std::min(count - 1, std::max(planned, n + 10));
    return count - 1;
}

float LaneOffset(const Vector3& e0, const Vector3& e1, const Vector3& forward, const Vector3& position) {
    const float cx = (e0.x + e1.x) * 0.5f - position.x;
    const float cz = (e0.z + e1.z) * 0.5f - position.z;
    const float h = forward.x * cz - forward.z * cx;
    const float width = std::sqrt((e1.x - e0.x) * (e1.x - e0.x) + (e1.z - e0.z) * (e1.z - e0.z));
    if (h == 0.0f || !(width > 0.0f)) return 0.0f;
    // Edges 10 apart and a car 2.5 from their midpoint give 0.5.
    const float offset = std::sqrt(cx * cx + cz * cz) / width * 2.0f;
    return h > 0.0f ? offset : -offset;
}

int NextBrakingLevel(int level, float x) {
    static constexpr float kThreshold[3] = {0.0f, 0.0f, 60.0f};
    level = level < 0 ? 0 : (level > 2 ? 2 : level);
    // The gap between rising and falling limits stops flicker: level 2 is entered above 70 and
    // left below 50. An x of 71 takes level 0 to 2 in one call.
    if (level < 2 && x > kThreshold[level + 1] + 10.0f) {
        while (level < 2 && x > kThreshold[level + 1] + 10.0f)
            ++level;
    } else {
        while (level > 0 && x < kThreshold[level] - 10.0f)
            --level;
    }
    return level;
}

} // namespace AIDriverRules
