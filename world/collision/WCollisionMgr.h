#pragma once
// Questions asked of the collision world: segment tests, ground heights, the
// triangle under a point and the plane it spans. Everything reads the grid,
// packs and objects in place on the game thread.
#include "core/Vector.h"
#include "world/collision/WCollisionData.h"

#include <cstdint>
#include <vector>

struct CollisionShape;
class WCollider;

using WCollisionInstanceList = std::vector<WCollisionInstance*>;
using WCollisionObjectList = std::vector<WCollisionObject*>;

// The result of a segment test.
struct WCollisionInfo {
    enum : uint8_t { kNone = 0, kTriangle = 1, kBarrier = 2 };

    bVector3 point;         // w 1
    bVector3 normal;        // w 1 for a triangle hit, 0 for a barrier hit
    float barrierStart[3];  // barrier hit: first end point (world)
    uint32_t barrierWord;   // the barrier's surface index and flags
    float barrierEnd[3];    // second end point (world)
    float barrierInvLength; // 1 / horizontal length
    SurfaceAttributes barrierSurface;
    float distance;       // barrier hit: squared distance from the start
    uint8_t instanceFlag; // barrier hit: bit 1 of the instance's flags
    uint8_t kind;
    uint16_t pad;
    const WCollisionInstance* instance;
    const CollisionShape* shape; // shape tests: the colliding shape
    const void* shapeOwner;

    // Point and normal (0, 0, 0, 1), everything else zero.
    void Init();
    bool HitSomething() const { return kind != kNone; }
};

// A world barrier as colliders keep it: end points in world coordinates,
// the barrier's surface-and-flags word, its inverse length and surface, and
// the squared horizontal distance from the collider's query centre.
struct WCollisionBarrierListEntry {
    float start[3];
    uint32_t word;
    float end[3];
    float invLength;
    SurfaceAttributes surface;
    float distSq;

    uint8_t Flags() const { return static_cast<uint8_t>(word >> 8); }
};
using WCollisionBarrierList = std::vector<WCollisionBarrierListEntry>;

// A triangle in world coordinates as colliders keep it (the leading part of
// a WCollisionTri).
struct WCollisionTriBlock {
    Vector3 v0;
    SurfaceAttributes surface0; // the triangle's surface, for collider triangles
    Vector3 v1;
    uint32_t unused;
    Vector3 v2;
    uint8_t surfaceIndex;
    uint8_t triFlags;
    uint16_t flags; // WCollisionTri: bit 0 valid
};
static_assert(sizeof(WCollisionTriBlock) == 48);

// The ground plane under a point: its upward normal and the signed distance
// from the point to it along the normal (> 0: the point lies below).
struct WCollisionPlane {
    Vector3 normal;
    float d;
};

// A cached ground triangle.
struct WCollisionTri : WCollisionTriBlock {
    enum : uint16_t { kValid = 0x0001 };
    // Triangle flags.
    enum : uint8_t { kSkipUnder = 0x08, kKeepSearching = 0x04 };

    uint16_t searchCounter;
    float probeHeight;
    SurfaceAttributes surface;

    explicit WCollisionTri(float probeHeight);

    bool IsValid() const { return (flags & kValid) != 0; }
    // The upward unit normal ((0, 1, 0) for a degenerate triangle).
    void GetNormal(Vector3& out) const;
    // The normal when valid, else (0, 1, 0).
    void GetNormalOrUp(Vector3& out) const;
    // The plane's height at the point; 0 for an invalid triangle.
    float GetHeightAt(const Vector3& p) const;

    // Searches the triangle under the point raised by the probe height
    // (among `list`, or the instances near the point). False, keeping the
    // cache, when the cached triangle still lies under it and `useCache` is
    // set; else true.
    bool Update(const WCollisionInstanceList* list, const Vector3& p, bool useCache);
    bool FindUnderPoint(const Vector3& p, bool useCache) { return Update(nullptr, p, useCache); }
    bool FindUnderPointWithCollider(const WCollider* collider, const Vector3& p, bool useCache);
    bool FindGroundPlane(const Vector3& p, WCollisionPlane& plane, bool useCache, const WCollider* collider,
                         bool keepOld);

    // The best triangle under the probe point among the instances.
    bool FindInInstances(const WCollisionInstanceList& list, const Vector3& probe);
    // The nearest triangle along start..end among the instances (result in
    // the valid bit); strips and triangles whose flags meet `mask` are
    // skipped.
    void FindSegmentHit(const WCollisionInstanceList& list, const Vector3& start, const Vector3& end,
                        uint32_t mask = 0);
    // The ground search over a collider's triangles.
    bool FindInCollider(const WCollider* collider, const Vector3& p, bool useCache);

private:
    void Take(const WCollisionTriBlock& block, SurfaceAttributes s);
};

class WCollisionMgr {
public:
    // The interface through which collider shape tests report contacts.
    class ICollisionHandler {
    public:
        virtual ~ICollisionHandler() = default;
        // A contact: the info (normal as oriented), the contact point with
        // the depth as its fourth component, and the tested primitive.
        // Returns whether the contact was taken.
        virtual bool OnWCollide(const WCollisionInfo& info, const bVector3& point, void* primitive) = 0;
    };

    enum : uint32_t { kTestTriangles = 1, kTestBarriers = 2 };

    explicit WCollisionMgr(uint32_t mask = 0, uint32_t primitive = 3) : mMask(mask), mPrimitive(primitive) {}

    // Tests the segment start..end (segment[0], segment[1]; w not read)
    // against triangles (flag 1) and barriers (flag 2). True on a hit.
    bool CheckHitWorld(const bVector3* segment, WCollisionInfo& info, uint32_t flags);

    void GatherInstancesNear(WCollisionInstanceList& out, const Vector3& p, float r) const;
    void GatherInstancesAlong(WCollisionInstanceList& out, const Vector3& start, const Vector3& end) const;

    // Collider primitives (see WCollider.cpp).
    bool CollideSegment(const WCollisionInstanceList* instances, const WCollisionBarrierList* barriers,
                        const bVector3* segment, WCollisionInfo& info) const;
    bool CollideTriangles(const CollisionShape& shape, const WCollisionInstanceList* instances,
                          ICollisionHandler* handler, void* primitive) const;
    bool CollideBarriers(CollisionShape& shape, const WCollisionBarrierList& barriers,
                         ICollisionHandler* handler, void* primitive, bool bothSides) const;
    static void GetObjectShape(const WCollisionObject& object, float dt, CollisionShape& out,
                               Vector3& velocity);

    uint32_t GetMask() const { return mMask; }
    uint32_t GetPrimitive() const { return mPrimitive; }

private:
    uint32_t mMask;
    uint32_t mPrimitive;
};

bool FindWorldHeight(const Vector3& p, float& height, Vector3* normal);
bool FindWorldHeightFromGrid(const Vector3& p, float& height, Vector3* normal);

// Helpers shared by the queries and the colliders.
namespace WCollisionGeom {
// 0 negative winding, 1 positive, 2 either; points on an edge are inside.
bool PointOverTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c, int winding);
void TriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& out);
float PlaneHeight(const Vector3& a, const Vector3& n, const Vector3& p);
// Barrier crossing of the segment s0..s1 with the wall b0..b1 (x-z); the
// crossing point when it lies strictly between the wall's end heights.
bool BarrierCrossing(const Vector3& s0, const Vector3& s1, const Vector3& b0, const Vector3& b1,
                     Vector3& out);
// Plane crossing of start..end with the plane through a with normal n.
bool PlaneCrossing(const Vector3& start, const Vector3& end, const Vector3& a, const Vector3& n,
                   Vector3& out);
bool IsFinite(const Vector3& v);
} // namespace WCollisionGeom

// Visits every decoded triangle of one strip: f(a, b, c, extra, k) with the
// vertices in instance coordinates. Strips of fewer than 3 vertices hold
// nothing. Returns the strip flags (0 for an empty strip).
template <class F>
void ForEachStripTriangle(const WCollisionArticle& article, const WCollisionStripSphere& bound, F&& f) {
    const WCollisionPackedVert* v = article.StripVerts(bound);
    const uint32_t count = v[0].extra;
    if (count < 3) return;
    auto decode = [&](uint32_t i) {
        return Vector3{bound.x + float(v[i].x) * WCollisionIds::kVertexScale,
                       bound.y + float(v[i].y) * WCollisionIds::kVertexScale,
                       bound.z + float(v[i].z) * WCollisionIds::kVertexScale};
    };
    Vector3 a = decode(0), b = decode(1);
    for (uint32_t k = 0; k + 2 < count; ++k) {
        const Vector3 c = decode(k + 2);
        if (!f(a, b, c, v[k + 2].extra, k)) return;
        a = b;
        b = c;
    }
}
inline uint16_t StripFlags(const WCollisionArticle& article, const WCollisionStripSphere& bound) {
    const WCollisionPackedVert* v = article.StripVerts(bound);
    return v[0].extra >= 2 ? v[1].extra : 0;
}
