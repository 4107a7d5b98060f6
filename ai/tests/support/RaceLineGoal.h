#pragma once
// A goal for tests and benchmarks: the car follows a closed polyline at a
// set speed, steering at a point a little ahead on the line. It stands in
// for the racing goals and race lines, which test scenes do not have.
#include "core/Hash.h"
#include "core/Vector.h"

#include <vector>

namespace DriveTest {

// A closed polyline on the ground (x, z) and the speed to hold on it.
struct RaceLine {
    std::vector<Vector3> points;
    float speed = 10.0f; // m/s

    // The horizontal distance from p to the nearest segment.
    float Distance(const Vector3& p) const;
    // The point `ahead` metres along the line past the point nearest to p.
    Vector3 Ahead(const Vector3& p, float ahead) const;
    float Length() const;
};

// An oval: two straights along z at x = +-radius, joined by half circles of
// that radius, points every `spacing` metres, starting at (radius, z0) and
// heading +z.
RaceLine Oval(float z0, float straight, float radius, float spacing = 5.0f);

// The goal's name and key in the goal family.
inline constexpr const char* kRaceLineGoalName = "AITestRaceLineGoal";
extern const UCrc32 kRaceLineGoal;

// The line the goal follows (one for all cars; null: the goal lets go).
void SetRaceLine(const RaceLine* line);
// AI steps the goal has run since the last reset.
int RaceLineGoalSteps();
void ResetRaceLineGoalSteps();

} // namespace DriveTest
