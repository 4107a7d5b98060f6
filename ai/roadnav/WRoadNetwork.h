#pragma once
// The road network of the loaded track: nodes joined by segments, each a
// straight chord or a cubic curve, each node with an optional cross-section
// profile of lanes, and the roads (chains of segments between junctions).
// The five tables sit in the world's CARP tree (the root's property tagged
// 'RNgp') and are used in place after the loader has checked them; the race
// writes its marks (route, shortcut roads, barrier cuts) into the loaded
// segment and road records.
//
// The network is a simulation service ("WRoadNetwork"): it loads when the
// simulation is built over a loaded track and goes when the simulation does.
// Geometry works in the horizontal x/z plane; 2-D map data (barriers) uses
// the plane (z, -x). All multi-byte fields are little-endian, as the host.
#include "core/Vector.h"

#include <cstdint>

namespace CARP {
struct Node;
}
class WRoadNav;

// ---- stored records -----------------------------------------------------------

struct WRoadNetworkHeader {
    uint16_t profileCount;
    uint16_t nodeCount; // 0: the track has no network
    uint16_t segmentCount;
    uint16_t extraCount; // 64-byte records no block carries; only sized
    uint16_t roadCount;
};
static_assert(sizeof(WRoadNetworkHeader) == 10);

struct WRoadNode {
    static constexpr int kMaxSegments = 7;
    float x, y, z;
    int16_t index;
    int16_t profile; // negative: no profile
    uint8_t segmentCount;
    uint8_t reserved;
    uint16_t segments[kMaxSegments];

    Vector3 Position() const { return Vector3{x, y, z}; }
};
static_assert(sizeof(WRoadNode) == 32);

struct WRoadSegment {
    enum Flags : uint16_t {
        kConnector = 0x0001,
        kMarker1 = 0x0002,
        kRouteDirection = 0x0004, // run time: the route runs from A to B
        kMarker2 = 0x0020,
        kOneWay = 0x0040,
        kShortcut = 0x0080, // run time: its road carries a shortcut number
        kCurved = 0x0100,
        kMirrorB = 0x0200,
        kMirrorA = 0x0400,
        kBypass = 0x0800,
        kBarrier1 = 0x1000,  // run time
        kBarrier2 = 0x2000,  // run time
        kRaceRoute = 0x8000, // run time
    };

    uint16_t nodes[2]; // end A, end B
    uint16_t length;   // x 1000 / 65535 m
    int16_t road;      // -1: no road
    uint16_t index;
    uint16_t flags;
    uint16_t handleLengthB; // x 500 / 65535 m
    uint16_t handleLengthA;
    int8_t handleDirB[3]; // unit x 127, from the node into the segment
    int8_t handleDirA[3];

    float Length() const { return float(length) * (1000.0f / 65535.0f); }
    bool Has(uint16_t mask) const { return (flags & mask) != 0; }
    bool IsConnector() const { return Has(kConnector); }
    bool IsOneWay() const { return Has(kOneWay); }
    bool IsCurved() const { return Has(kCurved); }
    bool IsOnRoute() const { return Has(kRaceRoute); }
};
static_assert(sizeof(WRoadSegment) == 22);

struct WRoad {
    uint16_t cost; // 8.8 fixed point
    uint16_t value;
    uint8_t shortcut; // 255: none
    uint8_t reserved;
    uint16_t nameId;
};
static_assert(sizeof(WRoad) == 8);

struct WRoadProfile {
    static constexpr int kMaxLanes = 15;
    uint8_t laneCount;
    uint8_t split; // lanes 0..split-1 one side, split..count-1 the other
    uint8_t reserved[2];
    uint32_t lanes[kMaxLanes];

    // Lane fields: type (bits 0-3), signed width (4-17) and offset (18-31)
    // in units of 100 / 8191 m. Out-of-range lanes read as nothing.
    static constexpr float kUnit = 100.0f / 8191.0f;
    int LaneType(int i) const { return i >= 0 && i < laneCount ? int(lanes[i] & 0xF) : -1; }
    static int SignExtend14(uint32_t v) { return int(int32_t(v << 18) >> 18); }
    float LaneWidth(int i) const {
        return i >= 0 && i < laneCount ? float(SignExtend14((lanes[i] >> 4) & 0x3FFF)) * kUnit : 0.0f;
    }
    float LaneOffset(int i) const {
        return i >= 0 && i < laneCount ? float(SignExtend14(lanes[i] >> 18)) * kUnit : 0.0f;
    }
};
static_assert(sizeof(WRoadProfile) == 64);

// A profile read for one end of a segment: as stored, or reversed (lane n-1
// first, split n-s) when that end's mirror bit is set.
struct WRoadProfileView {
    const WRoadProfile* profile = nullptr;
    bool reversed = false;

    int Count() const { return profile->laneCount; }
    int Split() const { return reversed ? Count() - profile->split : profile->split; }
    int Stored(int i) const { return reversed ? Count() - 1 - i : i; }
    int Type(int i) const { return profile->LaneType(Stored(i)); }
    float Width(int i) const { return profile->LaneWidth(Stored(i)); }
    float Offset(int i) const { return profile->LaneOffset(Stored(i)); }
    // The lane's lateral coordinate in the segment's frame (forward A to B,
    // side (forward.z, 0, -forward.x)): negative before the split.
    float Coordinate(int i) const { return i < Split() ? -Offset(i) : Offset(i); }
};

// A cubic Bezier curve: four control points.
class CubicCurve {
public:
    void SetControlPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);
    Vector3 Evaluate(float t) const;
    Vector3 Derivative(float t) const;
    Vector3 SecondDerivative(float t) const;
    // The unit derivative (zero for a degenerate curve).
    Vector3 UnitTangent(float t) const;
    // Signed curvature in the x/z plane; 1000 when the derivative's
    // horizontal length is about zero.
    float Curvature(float t) const;

    Vector3 points[4]{};
};

class WRoadNetwork {
public:
    enum : uint32_t {
        kTagNetwork = 0x524E6770, // 'RNgp'
        kTagHeader = 0x524E6864,  // 'RNhd'
        kTagProfiles = 0x524E7066,
        kTagNodes = 0x524E6E64,
        kTagSegments = 0x524E7367,
        kTagRoads = 0x524E7264,
    };
    static constexpr uint8_t kNoShortcut = 255;

    // ---- life cycle: the simulation service "WRoadNetwork"
    // Builds the network from the loaded world tree (nothing when it exists).
    static void Load();
    // Drops the instance; the tables go with the world data.
    static void Unload();
    // Creates the instance when there is none and loads the network of the
    // tree (`size` bytes, resolved in place): false when the tree carries a
    // network that fails its checks (it is refused whole, with a
    // diagnostic). A tree without a network, or a node count of 0, leaves it
    // empty and answers true. The marking steps run after a successful load
    // and after an empty one that had no network entry at all.
    static bool LoadTree(const CARP::Node* tree, uint32_t size);

    static bool Exists();
    static bool IsLoaded();
    // Valid race-route marks.
    static bool IsRouteMarked();
    static void SetRouteMarked(bool marked);

    static const WRoadNetworkHeader& GetCounts();
    static int NumNodes();
    static int NumSegments();
    static int NumRoads();
    static int NumProfiles();
    static uint32_t GetTotalSize();

    // Records by index; the index must be in range (callers check with the
    // counts: every stored index was checked at load).
    static const WRoadNode& GetNode(int index);
    static WRoadSegment& GetSegment(int index);
    static WRoad& GetRoad(int index);
    static const WRoadProfile& GetProfile(int index);
    static const WRoadProfile& EmptyProfile();
    static bool IsSegmentIndex(int index) { return index >= 0 && index < NumSegments(); }

    // ---- records
    // The profile of the node at end 0 (A) or 1 (B), empty when none.
    static const WRoadProfile& GetEndProfile(const WRoadSegment& segment, int end);
    // Both; false with the empty profile twice when either end has none.
    static bool GetEndProfiles(const WRoadSegment& segment, const WRoadProfile** out);
    // The end's profile read with its mirror bit.
    static WRoadProfileView ReadEndProfile(const WRoadSegment& segment, int end);
    static const WRoadNode& GetOtherNode(const WRoadSegment& segment, const WRoadNode& node);
    static const WRoadNode& GetOtherNodeByIndex(int segment, const WRoadNode& node);
    static int NodeIndexOf(const WRoadNode& node);
    // 0 when `node` is the segment's end A, 1 otherwise.
    static int EndOf(const WRoadSegment& segment, int nodeIndex) {
        return segment.nodes[0] == nodeIndex ? 0 : 1;
    }
    static bool NodeHasSegment(const WRoadNode& node, int segment);
    // The first listed segment that is neither `exclude` nor a connector,
    // with its place in the list; -1 when none.
    static int FirstPlainSegment(const WRoadNode& node, int exclude, int* place = nullptr);
    // The same comparing the segments' own-index field; null when none.
    static const WRoadSegment* FindPlainContinuation(const WRoadNode& node, int exclude);
    static bool NodeHasConnector(const WRoadNode& node);
    static uint8_t GetShortcutOfSegment(const WRoadSegment& segment);
    static uint8_t GetBypassedShortcut(const WRoadSegment& segment);
    static bool RouteArrivesAt(const WRoadSegment& segment, int nodeIndex);
    static int FindBypassPartner(int nodeIndex);
    static uint16_t GetRoadNameId(const WRoadNav& navigator);

    // ---- lanes of one side of a profile (0: stored lanes 0..s-1, 1: s..n-1)
    static int CountLanes(const WRoadProfileView& profile, int side);
    static int LaneFromInside(const WRoadProfileView& profile, int n, int side);
    static int LaneFromOutside(const WRoadProfileView& profile, int n, int side);

    // ---- geometry
    static Vector3 GetHandleAtA(const WRoadSegment& segment);
    static Vector3 GetHandleAtB(const WRoadSegment& segment);
    // Horizontal side vector from the end's handle direction (end 0 A, 1 B).
    static Vector3 GetSideVector(const WRoadSegment& segment, int end);
    // The forward direction (A to B) in the x/z plane at an end.
    static Vector2 GetFlatDirection(const WRoadSegment& segment, int end);
    static Vector3 GetChordDirection(const WRoadSegment& segment);
    static void BuildSegmentCurve(const WRoadSegment& segment, CubicCurve& curve);
    static Vector3 CurvePointBetween(const Vector3& start, const Vector3& end, const WRoadSegment& segment,
                                     float t);
    static Vector3 PointBetween(const Vector3& start, const Vector3& end, const WRoadSegment& segment,
                                float t);
    static Vector3 GetSegmentPoint(const WRoadSegment& segment, float t);
    static Vector3 GetSegmentPointAndTangent(const WRoadSegment& segment, float t, Vector3& tangent);
    // The parameter of the closest point to p on the line a-b (clamped to the
    // segment with `clamp`), and the point.
    static float ProjectOnChord(const Vector3& a, const Vector3& b, const Vector3& p, bool clamp,
                                Vector3& out);
    static float ProjectOnSegmentChord(const WRoadSegment& segment, const Vector3& p, bool clamp,
                                       Vector3& out);
    // Walks t along a curved segment toward p in steps of `step` metres;
    // the best distance, with the best point and t left in place.
    static float RefineOnCurve(const Vector3& p, Vector3& point, float& t, float step,
                               const WRoadSegment& segment);
    // Whether the segment's curve crosses a 2-D line in the map plane.
    static bool SegmentCrossesBarrier(const WRoadSegment& segment, const Vector2& a, const Vector2& b);

    // ---- lookup: the closest eligible segment to a point (-1 when nothing
    // lies within 160 m), with the foot point and parameter.
    static int FindSegment(const WRoadNav& navigator, const Vector3& point, const Vector3& heading,
                           float weight, Vector3& outPoint, float& outT);

    // ---- race marks
    static void AssignShortcuts();
    static void ApplyBarriers();
    static void MarkRaceRoute(const WRoadNav& navigator);
    static void ClearRaceRoute();
    static void ClearShortcuts();
    static void MarkShortcutSegments();
    static void ClearBarrierMarks();
    static int FirstUnroutedShortcutSegment();

private:
    WRoadNetwork() = default;
};
