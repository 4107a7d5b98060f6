#include "ai/roadnav/RaceTimeEstimate.h"

#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/roadnav/RaceLineRoadNav.h"

#include <cmath>
#include <memory>

namespace {

// Nodes timed per speed pass.
constexpr int kBatch = 8;
// A lap is seen where the oldest node passes this close to the start.
constexpr float kLapRadius = 15.0f;
constexpr float kLapHeading = 0.2f;
constexpr int kLapMinNodes = 20;
// A zone line is crossed within this distance along it.
constexpr float kZoneDepth = 10.0f;
// A route the navigator never finishes (a loop it never closes) ends here.
constexpr int kMaxSamples = 1 << 16;
// Nor does one that drives more laps than the two it times.
constexpr int kMaxLaps = 3;

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// The unit direction from node k to node k+1 of the ring (the last node's
// from its predecessor); zero for a ring of one.
Vector3 TravelDirection(const PathRing& ring, int k) {
    const int n = ring.GetCount();
    if (n < 2) return Vector3{};
    const int a = k + 1 < n ? k : n - 2;
    const Vector3 d = Sub(ring.Node(a + 1).Point3(), ring.Node(a).Point3());
    const float l = Vector3Length(d);
    return l > 0.0f ? Vector3{d.x / l, d.y / l, d.z / l} : Vector3{};
}

// The line and speed plans over the ring, measured from a point one node
// spacing behind its first node along its travel direction, as a driver's
// plan is measured from the car behind its first node. Measured from the
// first node itself, the line's first piece has no length and the plans
// see a tight bend at every start: each batch was timed out of that bend.
void PlanRing(PathRing& ring, const AISpeedModel& car) {
    const int n = ring.GetCount();
    if (n < 2) return;
    const Vector3 first = ring.Node(0).Point3();
    const Vector3 heading = TravelDirection(ring, 0);
    const float spacing = Vector3Length(Sub(ring.Node(1).Point3(), first));
    const Vector3 start{first.x - heading.x * spacing, first.y - heading.y * spacing,
                        first.z - heading.z * spacing};
    OptimisePathLine(ring, n, start, heading, 1.0f);
    ProfilePathSpeeds(ring, start, heading, ring.Node(0).speed, 0.0f, false, car);
}

// The travel time from node k to node k+1 at the planned speeds; none when
// the plan stands still there.
float TravelTime(const PathRing& ring, int k) {
    if (k + 1 >= ring.GetCount()) return 0.0f;
    const PathNode& a = ring.Node(k);
    const PathNode& b = ring.Node(k + 1);
    const float v = a.speed + b.speed;
    const float d = Vector3Length(Sub(b.Point3(), a.Point3()));
    return v > 0.0f && std::isfinite(v) ? d * 2.0f / v : 0.0f;
}

// Takes the ring's oldest node off (the nodes after it move down one).
void DropOldest(PathRing& ring) {
    ring.start = (ring.start + 1) % PathRing::kSlots;
    --ring.count;
}

struct Timing {
    const std::vector<Vector3>& positions;
    const std::vector<Vector3>& directions;
    bool loop;
    const std::vector<RaceTimeZone>& zones;
    RaceTimeEstimate& out;
    float* accumulator;
    int zone = -1;        // the current zone, -1 none
    bool inFront = false; // the last node near the zone line lay in front of it
    int lapsSeen = 0;
    bool awayFromStart = false;
    bool stop = false;

    // Lap detection and the zones, for the oldest node of the ring.
    void Watch(const PathRing& ring) {
        const PathNode& node = ring.Node(0);
        const Vector3 p = node.Point3();
        const Vector3 travel = TravelDirection(ring, 0);
        if (loop && ring.GetCount() > kLapMinNodes) {
            const Vector3 toStart = Sub(positions[0], p);
            const bool near = Vector3Length(toStart) < kLapRadius;
            // The route starts on the line: a pass counts once the node has
            // been away from the start since the last.
            const bool pass = near && awayFromStart;
            if (!near) awayFromStart = true;
            if (pass && Vector3Dot(travel, toStart) < 0.0f &&
                Vector3Dot(travel, directions[0]) > kLapHeading) {
                awayFromStart = false;
                if (++lapsSeen == 1) {
                    accumulator = &out.flyingLap;
                    if (!zones.empty()) zone = 0;
                } else {
                    stop = true;
                }
            }
        }
        if (zone < 0) return;
        const RaceTimeZone& z = zones[size_t(zone)];
        const Vector3 along = z.direction;
        const Vector3 across{along.z, 0.0f, -along.x};
        const Vector3 d = Sub(p, z.position);
        const float ahead = Vector3Dot(d, along);
        if (std::fabs(Vector3Dot(d, across)) > z.width * 0.5f || std::fabs(ahead) > kZoneDepth) return;
        if (ahead >= 0.0f && inFront) {
            zone = (zone + 1) % int(zones.size());
            inFront = false;
        } else {
            inFront = ahead < 0.0f;
        }
    }

    void Add(float t) {
        *accumulator += t;
        if (zone >= 0) out.zones[size_t(zone)] += t;
    }
};

} // namespace

bool EstimateRaceTime(const AISpeedModel& carIn, const std::vector<Vector3>& positions,
                      const std::vector<Vector3>& directions, bool loop,
                      const std::vector<RaceTimeZone>& zones, RaceTimeEstimate& out) {
    out.total = 0.0f;
    out.flyingLap = 0.0f;
    out.zones.assign(zones.size(), 0.0f);
    if (positions.size() < 2 || directions.size() != positions.size()) return false;
    AISpeedModel car = carIn;
    car.gravity = 9.8f;
    RaceLineRoadNav nav;
    if (!nav.StartRoute(positions.data(), directions.data(), int(positions.size()), loop, 0, 0)) return false;

    auto ring = std::make_unique<PathRing>();
    Timing timing{positions, directions, loop, zones, out, &out.total};
    float batch[kBatch] = {};
    int removals = 0;
    // Each new node gets the race line's corridor, the search positions on
    // the two lines carried from node to node as a driver carries them.
    PathPolyline low, high;
    const bool noLine = !RaceLineCorridorLines(low, high);
    int lowCursor = 0, highCursor = 0;
    for (int samples = 0; samples < kMaxSamples && !timing.stop; ++samples) {
        if (!nav.NextWaypoint() || nav.IsFinished() || nav.GetLaps() > kMaxLaps || !nav.AdvanceSample())
            break;
        const WRoadNavCookie* newest = nav.GetTrail()->Newest();
        if (newest == nullptr) break;
        if (ring->GetCount() >= PathRing::kSlots) {
            if (removals % kBatch == 0) {
                PlanRing(*ring, car);
                for (int k = 0; k < kBatch; ++k)
                    batch[k] = TravelTime(*ring, k);
            }
            timing.Watch(*ring);
            if (timing.stop) break;
            timing.Add(batch[removals % kBatch]);
            DropOldest(*ring);
            ++removals;
        }
        ring->Append(PathNode::FromCookie(*newest));
        const int added = ring->GetCount() - 1;
        SetRaceLineCorridor(*ring, added, added + 1, low, high, lowCursor, highCursor, loop, noLine);
    }
    if (!timing.stop) {
        PlanRing(*ring, car);
        for (int k = 0; k + 1 < ring->GetCount(); ++k)
            timing.Add(TravelTime(*ring, k));
    }
    return true;
}
