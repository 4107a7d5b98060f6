#pragma once
// The plain state an AI driver keeps and answers through its driver
// interface: control requests, the values goals and actions store, the speed
// model's factor and gains, the path flags and the stuck latch, with the
// small rules built on them.
#include "ai/IVehicleAI.h"
#include "core/Hash.h"
#include "core/Vector.h"

#include <cstdint>

struct AIDriverState {
    uint32_t controlRequests = 0;
    Vector3 seekPoint{};
    Vector3 seekDirection{};
    float seekValue = 0.0f;
    float seekScale = 1.0f;
    Vector3 homePosition{};
    UCrc32 goalParam{};
    float goalValue = 0.0f;
    bool holdFlag = false;
    bool pendingFlag = false;
    bool auxFlag = false;
    AIRaceLineHint raceLineHint{};
    AILineDrift lineDrift{};
    float speedFactor = 1.0f;
    float gainA = 1.0f; // traction scale of the speed model
    float gainB = 1.0f; // grip scale of the speed model
    float gainC = 0.0f;
    float gainD = 0.5f;
    float gainE = 0.5f; // road position
    bool usesRaceLine = false;
    bool laneChangeAllowed = false;
    float pathWeight = 1.0f;
    int tuningColumn = 1;
    int tuningColumn2 = 1;
    float smoothing = 0.02f; // largest drift of the line per update
    bool trafficTracking = true;
    float stuckTime = 0.0f;
    bool stuckLatch = false;

    void RaiseGainA(float x) { gainA = gainA < x ? x : gainA; }
    void RaiseGainB(float x) { gainB = gainB < x ? x : gainB; }

    // Stuck for long enough: after one ask with `now` false, 8 s; else 10 s
    // when asked with `now`.
    bool IsStuck(bool now);
    void ClearStuckLatch() { stuckLatch = false; }
};

namespace AIDriverRules {

inline constexpr int kSpeedCurveSamples = 10;

// The speed curve's value at |speed|, its samples spread evenly over
// [0, top speed]; 0 when the top speed is not positive.
float LookupSpeedCurve(const float curve[kSpeedCurveSamples], float topSpeed, float speed);

// How far ahead the driver looks: min(15, max(half-length + 7.5, 0.5 x the
// horizontal speed)) metres.
float LookAheadDistance(float halfLength, float horizontalSpeed);

// The fastest and the safe speed round a corner of that radius for a grip.
float CornerSpeed(float grip, float radius);
float SafeCornerSpeed(float grip, float radius);

// Plans at least n + 10 nodes (never past the last of `count`); answers the
// last node.
int ExtendPlannedCount(int& planned, int count, int n);

// The car's place across a cross-section with edges e0 and e1 facing
// `forward`, in half-widths, signed by the side of the forward direction;
// 0 on the line and for a section without width. Only x and z count.
float LaneOffset(const Vector3& e0, const Vector3& e1, const Vector3& forward, const Vector3& position);

// The braking urgency (0, 1 or 2) after one with `level` for the excess
// deceleration x (m/s^2 needed to reach the planned speed within 3 m, less
// what the tyres give): level 1 from 0 and level 2 from 60, each held within
// 10 on either side of its threshold.
int NextBrakingLevel(int level, float x);

} // namespace AIDriverRules
