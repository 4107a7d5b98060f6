#pragma once
// A road navigator: a cursor on the road network (a segment, a direction of
// travel, a parameter along the segment and a lateral offset from the road's
// centre line) with the geometry of the lane curve it follows. Drivers, route
// guidance, cameras, the race status and car reset own navigators and move
// them along the road by distance. A navigator follows the road on its own
// (choosing at junctions by a heading, by its lanes or at random) or follows
// a path of segment indices the path search wrote for it; its navigation
// mode decides which shortcuts, barrier cuts and one-way segments it may
// use, its lane-type set which lanes it may drive in. With its trail enabled
// it drops a sample of the drivable corridor every 3 m (WRoadNavCookie),
// which the drivers' line solver reads and the chassis reads as the ring of
// path points ahead.
//
// Navigators are value objects owned by their users; they must not outlive
// the loaded network. Owners read the public state directly.
#include "ai/roadnav/WRoadNavCookie.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "core/Vector.h"

#include <cmath>
#include <cstdint>

class IVehicle;

class WRoadNav {
public:
    // Navigation modes.
    enum NavMode : int {
        kNavCop = 0,     // one-way honoured only
        kNavTraffic = 1, // the value after Reset
        kNavRacer = 2,
        kNavGuidance = 3,
        kNavHuman = 4, // cameras, drift scoring, the player's driver
        kNavShortcutFlags = 5,
        kNavChopper = 6,
        kNavRoute = 7, // race-route computation
    };
    // Path modes.
    enum PathMode : int { kPathNone = 0, kPathLanes = 1, kPathRoad = 2, kPathFollow = 3 };
    static constexpr int kTrailCapacity = 78;
    static constexpr int kPathCapacity = 510;

    WRoadNav();
    virtual ~WRoadNav();
    WRoadNav(const WRoadNav&) = delete;
    WRoadNav& operator=(const WRoadNav&) = delete;

    // ---- owner and settings
    // Invalid, segment 0, path mode 0, navigation mode 1, lane-type set 0,
    // everything placed cleared, no path, the trail cleared.
    void Reset();
    void SetVehicle(IVehicle* owner);
    IVehicle* GetVehicle() const { return vehicle; }
    void RefreshHalfWidth();
    void SetNavMode(int mode) { navMode = mode; }
    int GetNavMode() const { return navMode; }
    void SetPathMode(int mode) { pathMode = mode; }
    void SetLaneTypes(int set) { laneTypes = set; }
    // On only when asked and the race route is marked.
    void SetRaceRouteOnly(bool on);
    bool IsRaceRouteOnly() const;
    bool UsesBarriers() const { return navMode != 0 && navMode != 6; }
    bool IsRacingMode() const {
        return navMode == 2 || navMode == 3 || navMode == 4 || navMode == 5 || navMode == 7;
    }
    bool LaneTypeAllowed(int type) const;
    bool CorridorTypeAllowed(int type) const;

    // ---- placement
    // The closest eligible segment (FindSegment); invalid at segment 0 when
    // nothing is found. Answers whether the navigator is valid.
    bool InitAtPoint(const Vector3& point, const Vector3& heading, bool onCentre = false,
                     float weight = 0.0f);
    void InitAtSegment(int segment, float t, const Vector3& point, const Vector3& heading, bool onCentre);
    void InitAtLane(int segment, int lane, float t);
    void InitOnPath(const Vector3& point, bool onCentre);
    void CopyFrom(const WRoadNav& other, bool reversed);
    void SetLateralFromPoint(const Vector3& point);

    // ---- motion
    // Advances along the road; with the trail in sub-steps that keep it
    // dense. `flag` refuses shortcut roads in road following.
    void IncNavPosition(float distance, const Vector3& heading, bool flag = false);
    void Advance(float distance, const Vector3& heading, bool flag = false);
    void Reverse();
    void SetLateralOffset(float target, float blend);
    void SnapToLane();
    float NearestLaneOffset(float x, int segment, int end, bool (WRoadNav::*allowed)(int) const) const;
    // Runs a lane change on by a distance; whether one was running.
    bool LaneChangeProgress(float distance);

    // ---- junctions and shortcuts
    int ChooseNextSegment(const Vector3& heading, float& offset, int& newDirection, bool& continues,
                          bool flag);
    int ChooseByLanes(const Vector3& heading, float& offset, int& newDirection, bool& continues);
    int OutermostBranch(int node, int enteringSegment) const;
    bool MayTakeShortcut(int shortcut, uint32_t* decided, uint32_t* taken) const;
    uint8_t CurrentShortcut() const;
    uint8_t BypassedShortcut() const;

    // ---- queries
    bool IsValid() const { return valid != 0; }
    bool IsStuck() const { return stuck != 0; }
    int GetSegment() const { return segment; }
    // The flags of the segment the navigator stands on; 0 while invalid.
    uint16_t GetSegmentFlags() const;
    bool IsAgainstRaceRoute() const;
    bool IsHeadingAlongPath() const;
    bool PathContains(int segment) const;
    uint8_t FirstShortcutOnPath() const;
    float GetPathDistance(bool weighted) const;
    // The path point closest to `point`: false without a path.
    bool ClosestPathPoint(const Vector3& point, Vector3& outPoint, Vector3& outTangent, int& outIndex,
                          float& outT) const;
    // Path following with a path.
    bool HasPath() const { return pathMode == kPathFollow && pathCount > 0; }
    // The goal point of the path (goal segment at the goal parameter).
    bool GetPathEnd(Vector3& out) const;

    // ---- path requests (the path search)
    bool RequestPath(const Vector3& goal, const Vector3* direction, const uint8_t* shortcuts);
    bool FindPathNow(const Vector3& goal, const Vector3* direction, const uint8_t* shortcuts = nullptr);
    bool FindPathNow(const Vector3& goal, const Vector3& direction) { return FindPathNow(goal, &direction); }
    void ClearPath();
    bool IsPathPending() const;
    // The path buffer, allocated on first use; null when memory is short.
    uint16_t* GetPathBuffer();

    // ---- trail
    void SetTrailEnabled(bool on);
    void AttachTrailStore(WRoadNavCookieRing* store);
    const WRoadNavCookieRing* GetTrail() const { return hasTrail ? trail : nullptr; }
    bool IsTrailEnabled() const { return hasTrail != 0; }
    void ResetTrail();
    void RestartTrail();
    void DropSample(float spacing);
    void TrackVehicle(bool = false, bool = false);
    int FindSampleCrossing(const Vector3& point, const WRoadNavCookieRing& ring, int count) const;
    bool IsInCorridor(const Vector3& point, float margin) const;
    bool TrailContainsSegment(int segment, bool fromStart) const;
    // Trail sample `n` places after the passed one (the ring of path points
    // ahead as the chassis reads it); null past the trail.
    const WRoadNavCookie* TrailAhead(int n) const {
        const WRoadNavCookieRing* ring = GetTrail();
        return ring != nullptr ? ring->Get(passedCursor + n) : nullptr;
    }
    // The two end points of the current cross-line (the current sample's
    // edges at its centre's height).
    void GetCrossLine(Vector3& left, Vector3& right) const {
        left = currentSample.Left();
        right = currentSample.Right();
    }

    // ---- state (read by owners)
    uint8_t valid = 0;
    int16_t segment = 0;
    uint8_t direction = 1; // 1 travelling from A to B
    float t = 0.0f;
    uint8_t stuck = 0;
    Vector3 position{};
    Vector3 forward{};
    float curvature = 0.0f;
    float lateralOffset = 0.0f;
    float laneChangeStart = 0.0f;
    float laneChangeTarget = 0.0f;
    float laneChangeBlend = 0.0f;
    float laneChangeProgress = 0.0f;
    uint8_t laneIndex = 0;
    uint8_t laneIndexCopy = 0;
    // Lane curve and, with the trail, the corridor edges: start (behind) and
    // end (ahead) points and their handle points.
    Vector3 startPoint{}, endPoint{}, startHandle{}, endHandle{};
    Vector3 leftStart{}, leftEnd{}, leftStartHandle{}, leftEndHandle{};
    Vector3 rightStart{}, rightEnd{}, rightStartHandle{}, rightEndHandle{};
    Vector3 leftEdge{}, rightEdge{};
    CubicCurve laneCurve, leftCurve, rightCurve;
    float arcLength = 0.01f;
    // Switches.
    uint8_t raceRouteOnly = 0;
    uint8_t avoidMarker1 = 0;
    uint8_t markersAgree = 0;
    uint8_t skipConnectors = 0;
    uint8_t hasTrail = 0;
    uint8_t laneSpread = 0;
    int pathMode = kPathNone;
    int navMode = kNavTraffic;
    int laneTypes = 0;
    IVehicle* vehicle = nullptr;
    float halfWidth = 1.0f;
    // Path (written by the path search).
    uint16_t* path = nullptr;
    int pathCount = 0;
    int16_t goalSegment = -1;
    float goalT = 0.0f;
    // Trail.
    WRoadNavCookieRing* trail = nullptr;
    int restartFlag = 0;
    int aheadCursor = 0;
    int passedCursor = 0;
    WRoadNavCookie currentSample{};
    float lateralExcess = 0.0f;

protected:
    // The trail store this navigator allocated (freed with it).
    WRoadNavCookieRing* mOwnedTrail = nullptr;

private:
    // Geometry of the current segment at the current offset.
    void PlaceEndPoint(int end, float x);
    void ScaleHandles(int end);
    void ComputeArcLength();
    void UpdatePose();
    void RebuildGeometry();
    const WRoadNode& NodeAhead() const;
    const WRoadNode& NodeBehind() const;
    int RoadSegmentIndex() const;
    // The shortcut masks of a junction choice.
    void ShortcutMasks(uint32_t& decided, uint32_t& taken) const;
    bool JunctionRefuses(const WRoadSegment& q, bool walkAtoB, bool flag, uint32_t* decided,
                         uint32_t* taken) const;
    int FollowRoad(const Vector3& heading, float& offset, int& newDirection, bool& continues, bool flag);
    int FollowPath(const Vector3& heading, float& offset, int& newDirection, bool& continues, bool flag);
};

// A navigator with its trail ring inline.
class WRoadNavWithCookies : public WRoadNav {
public:
    WRoadNavWithCookies();
    ~WRoadNavWithCookies() override;

private:
    struct Store {
        WRoadNavCookieRing header;
        WRoadNavCookie samples[kTrailCapacity];
    };
    Store mStore;
};
static_assert(sizeof(WRoadNavCookieRing) + sizeof(WRoadNavCookie) * WRoadNav::kTrailCapacity == 5008);
