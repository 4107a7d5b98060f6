#pragma once
// The speed plan along a stretch of the stored race line: the line's
// curvature and grade at each point, a forward pass that accelerates from
// the entry speed as far as the curves allow, and a backward pass that
// brakes in time for the slower points ahead.
#include "ai/AISpeedModel.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

// Consecutive points of a race-line polyline: points (x, z) held in a
// Vector2's x and y, one height each; point indices wrap at the polyline's
// end.
struct RaceLineStretch {
    const std::vector<Vector2>* points = nullptr;
    const std::vector<float>* heights = nullptr;
    int32_t first = 0;
    int32_t count = 0;
};

// Writes the planned speed of each point of the stretch into `speeds` at
// (first point + i) modulo its size. `entry` is the point the stretch is
// entered from and `heading` the unit direction there (horizontal: x and
// z), `entrySpeed` the speed there, `nitrousTime` the seconds of nitrous
// left. Does nothing for fewer than two points, an empty output, or a
// stretch whose points or heights are missing.
template <class Alloc>
void ProfileRaceLineSpeeds(const RaceLineStretch& stretch, std::vector<float, Alloc>& speeds,
                           const Vector3& entry, const Vector3& heading, float entrySpeed, float nitrousTime,
                           const AISpeedModel& model);

namespace AIPathSolver {
// The plan over a stretch into `out` (one speed per point of the stretch);
// false when the stretch cannot be planned.
bool PlanRaceLineStretch(const RaceLineStretch& stretch, const Vector3& entry, const Vector3& heading,
                         float entrySpeed, float nitrousTime, const AISpeedModel& model,
                         std::vector<float>& out);
} // namespace AIPathSolver

template <class Alloc>
void ProfileRaceLineSpeeds(const RaceLineStretch& stretch, std::vector<float, Alloc>& speeds,
                           const Vector3& entry, const Vector3& heading, float entrySpeed, float nitrousTime,
                           const AISpeedModel& model) {
    if (speeds.empty()) return;
    std::vector<float> plan;
    if (!AIPathSolver::PlanRaceLineStretch(stretch, entry, heading, entrySpeed, nitrousTime, model, plan))
        return;
    const size_t n = speeds.size();
    for (size_t i = 0; i < plan.size(); ++i)
        speeds[(size_t(stretch.first) + i) % n] = plan[i];
}
