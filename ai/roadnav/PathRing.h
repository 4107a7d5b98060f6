#pragma once
// The road just ahead of a driver as its line solver sees it: a ring of up
// to 78 cross-sections (path nodes), a window on the navigator's trail of 78
// samples in which every node keeps the slot of the sample it was made from.
// Each node holds the road's bounds across the cross-section, the race
// line's corridor, the chosen lateral offset (the solution) with the offset
// it is pulled toward, and the planned speed. Offsets are measured from the
// node's base point along its unit lateral direction (dirX, dirZ) in the
// horizontal plane; the road's forward direction there is (-dirZ, dirX).
#include "ai/roadnav/WRoadNavCookie.h"
#include "core/Vector.h"

#include <cstdint>

struct PathNode {
    float baseX = 0.0f, baseZ = 0.0f;                      // the cross-section's reference point
    float dirX = 1.0f, dirZ = 0.0f;                        // unit lateral direction
    float height = 0.0f;                                   // y of the cross-section
    float minOffset = 0.0f, maxOffset = 0.0f;              // allowed offsets
    float lineLow = 0.0f, lineHigh = 0.0f, lineMid = 0.0f; // race-line corridor
    float roadMin = 0.0f, roadMax = 0.0f;                  // the bounds as built from the trail
    float offset = 0.0f;                                   // the solution
    float targetOffset = 0.0f;                             // the offset the line is pulled toward
    float curvatureWeight = 1.0f;                          // weight of the node's curvature term
    float targetWeight = 0.0f;                             // weight of the pull toward targetOffset
    float speed = 0.0f;                                    // planned speed
    float speedLimit = 3.4028235e38f;                      // speed the plan may not exceed
    float bank = 0.0f;                                     // the road's bank, for the speed model

    // The node made from one trail sample: its centre as base and height,
    // the edge-to-edge direction, the edge offsets as every bound, the
    // offset in the middle, no pull and no limit.
    static PathNode FromCookie(const WRoadNavCookie& sample);

    // The point at a lateral offset (x, z in a Vector2's x and y).
    Vector2 PointAt(float lateral) const { return Vector2{baseX + dirX * lateral, baseZ + dirZ * lateral}; }
    // The solution point, at the node's height.
    Vector3 Point3() const { return Vector3{baseX + dirX * offset, height, baseZ + dirZ * offset}; }
    // The lateral coordinate of a point (x, z) from the base.
    float Lateral(float x, float z) const { return (x - baseX) * dirX + (z - baseZ) * dirZ; }
    float Lateral(const Vector3& p) const { return Lateral(p.x, p.z); }
    // True when a point (x, z) lies ahead of the cross-section.
    bool IsAhead(float x, float z) const { return -dirZ * (x - baseX) + dirX * (z - baseZ) > 0.0f; }
    // On a bound: the offset equals a bound exactly.
    bool IsOnBound() const { return offset == minOffset || offset == maxOffset; }
    // The offset halfway between two ordered offsets, never outside them
    // (no overflow for bounds near the float range).
    static float Middle(float lo, float hi) {
        const float m = 0.5f * lo + 0.5f * hi;
        return m < lo ? lo : (m > hi ? hi : m);
    }
};
static_assert(sizeof(PathNode) == 19 * 4);

// A polyline of the race line as the corridor reads it: points (x, z) in a
// Vector2's x and y.
struct PathPolyline {
    const Vector2* points = nullptr;
    int count = 0;
};

struct PathRing {
    static constexpr int kSlots = 78;

    uint32_t start = 0; // slot of the first node
    uint32_t count = 0; // valid nodes
    PathNode nodes[kSlots];

    int GetCount() const { return int(count); }
    void Clear() { count = 0; }
    // Logical node k (0 nearest the car); k must be below the count.
    PathNode& Node(int k) { return nodes[(start + uint32_t(k)) % kSlots]; }
    const PathNode& Node(int k) const { return nodes[(start + uint32_t(k)) % kSlots]; }
    // Logical node k; null past the nodes held.
    PathNode* GetPathNode(int k) { return k >= 0 && k < GetCount() ? &Node(k) : nullptr; }
    const PathNode* GetPathNode(int k) const { return k >= 0 && k < GetCount() ? &Node(k) : nullptr; }
    // Adds a node after the last; false when the ring is full.
    bool Append(const PathNode& node);

    // Empties the ring and makes one node per trail sample from logical
    // sample `first` (0 the oldest) to the newest, each in its sample's slot.
    static void Rebuild(PathRing& ring, const WRoadNavCookieRing& trail, int first);
    // Moves the window forward to start at sample `first`, keeping the
    // solution of the nodes that stay, and appends nodes up to the newest
    // sample; answers the number appended. A window 76 or 77 slots ahead of
    // `first` counts as one a step behind it and stays where it is.
    static int Update(PathRing& ring, const WRoadNavCookieRing& trail, int first);
    // Carries the solution of the ring before a rebuild onto the new nodes.
    static void CarryOver(const PathRing& old, PathRing& ring);
};
static_assert(sizeof(PathRing) == 8 + PathRing::kSlots * sizeof(PathNode));

// Fills the race-line corridor (lineLow, lineHigh, lineMid) of logical nodes
// first .. end-1 from the low and high lines, each clamped to the node's
// bounds; where a line does not cross a node, or with `noLine`, the bound
// stands in. The cursors are the owner's search positions on the two lines,
// kept between calls; `closed` says the lines form a loop.
void SetRaceLineCorridor(PathRing& ring, int first, int end, const PathPolyline& low,
                         const PathPolyline& high, int& lowCursor, int& highCursor, bool closed, bool noLine);

// The lateral offset at which a polyline crosses the node's cross-section
// line; moves the cursor to the polyline point used. False (offset 0) for a
// polyline of fewer than two points or one that never crosses.
bool CrossPolyline(float& offset, const PathNode& node, const PathPolyline& line, int& cursor, bool closed);

// The corridor's lines: the loaded race line's first polyline as the low
// line and its second as the high line. False, both empty, when no race line
// is loaded (the corridor is then the road).
bool RaceLineCorridorLines(PathPolyline& low, PathPolyline& high);
