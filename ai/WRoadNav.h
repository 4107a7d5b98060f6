#pragma once
// A driver's road navigator: where the driver stands and faces on the road
// network, the current cross-line of the road and the ring of upcoming path
// points with their road edges, which the car's chassis also reads. The
// navigator fills them as it follows the road. It is valid only while it
// holds a place on a road; without a road network it never does.
#include "core/Vector.h"

#include <cstdint>

class IVehicle;

struct WRoadNavPoint {
    Vector3 position{};
    Vector3 side{}; // unit direction across the road
    float width = 0.0f;
    Vector3 edge[2]{}; // the road's two edge points across this point
};

class WRoadNav {
public:
    static constexpr int kRingSize = 16;

    // How the navigator follows the network (a driver chooses by its class).
    enum NavMode : int { kNavHuman = 4, kNavTraffic = 1, kNavCop = 0, kNavRacer = 2, kNavChopper = 6 };
    // Path modes: 2 follows the road.
    enum PathMode : int { kPathRoad = 2 };
    // Segment flags: the segment lies on the race route.
    static constexpr uint32_t kSegmentRaceRoute = 0x8000u;

    void SetVehicle(IVehicle* vehicle) { mVehicle = vehicle; }
    IVehicle* GetVehicle() const { return mVehicle; }
    void SetNavMode(int mode) { mNavMode = mode; }
    int GetNavMode() const { return mNavMode; }
    void SetTrailEnabled(bool on) { mTrail = on; }
    bool IsTrailEnabled() const { return mTrail; }
    // True while the navigator stands on a road of the network.
    bool IsValid() const { return mValid; }
    // Finds the road under a position facing a direction; false, leaving the
    // navigator invalid, when no road is there.
    bool ResetAt(const Vector3& where, const Vector3& facing);
    void ClearPath() { count = 0; }
    // Plans a path to a point; false when there is no route.
    bool RequestPath(const Vector3& goal, const Vector3& direction, const void* shortcuts);
    // True while a path request waits for the planner.
    bool IsPathPending() const { return mPathPending; }
    // The flags of the road segment the navigator stands on (0 off the road).
    uint32_t GetSegmentFlags() const { return mValid ? mSegmentFlags : 0u; }
    // Moves the navigator along its road by a distance.
    void IncNavPosition(float distance, const Vector3& direction);
    // Follows the vehicle's position along the road.
    void TrackVehicle();

    // Stepping a route: made ready to be moved by IncNavPosition, then put
    // back to follow its path; whether path is left to follow, where the
    // path ends, and whether the navigator has failed (it stands on no road).
    void PrepareForStepping();
    void ResetForPathFollowing();
    bool HasPathToFollow() const;
    const Vector3& GetPathEnd() const;
    bool HasFailed() const;

    bool skipConnectors = false;
    bool raceRouteOnly = false;
    bool followsRoute = false; // set while a waypoint route drives it
    int laneTypes = 0;
    int pathMode = kPathRoad;

    // The path point n places after the current one; null beyond the points
    // the ring holds.
    const WRoadNavPoint* Ahead(int n) const {
        if (n < 0 || n >= count || count > kRingSize || current < 0) return nullptr;
        return &ring[(current + n) % kRingSize];
    }

    Vector3 position{};
    Vector3 forward{}; // horizontal
    Vector3 crossLine[2]{};
    WRoadNavPoint ring[kRingSize]{};
    int current = 0;
    int count = 0;

private:
    IVehicle* mVehicle = nullptr;
    int mNavMode = kNavTraffic;
    bool mTrail = false;
    bool mValid = false;
    bool mPathPending = false;
    uint32_t mSegmentFlags = 0;
};
