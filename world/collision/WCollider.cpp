/*
 * Gathers the collision triangles, barriers and objects near a point into a reference-counted
 * cache, and tests points, segments and box shapes against such lists. Update decides whether the
 * cached circle still covers the caller's area; if not, it empties the lists and Gather refills
 * them, instances first because triangles and barriers are read from those. The ground search then
 * reads the cached triangle groups, while the collide functions work on lists passed to them and
 * report contacts to a handler. A handler's answer can move the tested position, so later contacts
 * in the same call depend on earlier ones.
 */
#include "world/collision/WCollider.h"

#include "core/FastMem.h"
#include "physics/shapes/CollisionShape.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"
#include "world/collision/WVectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>

using namespace WVectorOps;

namespace {

constexpr float kNoHit = 9.9e31f;

// Colliders by key, without a reference of their own: Release erases the entry when the last user
// lets go. Colliders with key 0 are not entered.
std::map<uint32_t, WCollider*>& SharedColliders() {
    static std::map<uint32_t, WCollider*> map;
    return map;
}

float Clamp01(float t) {
    // Written as a negated comparison so that a NaN also gives 0.
    return !(t > 0.0f) ? 0.0f : (t > 1.0f ? 1.0f : t);
}

WGridCellTable* CellTable() {
    WGrid* grid = WGrid::Peek();
    return grid != nullptr ? grid->GetCellTable() : nullptr;
}

// The squared x-z distance from p to the unbounded line through a and b (a
// line shorter than 1e-6 in squared length counts its first point).
float LineDistSqXZ(const Vector3& p, const Vector3& a, const Vector3& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float l = dx * dx + dz * dz;
    float cx = a.x, cz = a.z;
    if (l >= 0.000001f) {
        const float t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / l;
        cx += dx * t;
        cz += dz * t;
    }
    return (p.x - cx) * (p.x - cx) + (p.z - cz) * (p.z - cz);
}

// The barrier's x-z direction turned a quarter turn and scaled to unit length by the stored
// inverse length. A barrier from (0,0,0) to (4,0,0) with inverse length 0.25 gives (0,0,-1).
// Height differences between the ends do not tilt it.
Vector3 BarrierNormal(const WCollisionBarrierListEntry& b) {
    return Vector3{(b.end[2] - b.start[2]) * b.invLength, 0.0f, -(b.end[0] - b.start[0]) * b.invLength};
}

void FillBarrierInfo(WCollisionInfo& info, const WCollisionBarrierListEntry& b) {
    std::memcpy(info.barrierStart, b.start, sizeof(info.barrierStart));
    info.barrierWord = b.word;
    std::memcpy(info.barrierEnd, b.end, sizeof(info.barrierEnd));
    info.barrierInvLength = b.invLength;
    info.barrierSurface = b.surface;
}

} // namespace

// ---- lifetime -------------------------------------------------------------------

WCollider* WCollider::Create(uint32_t key, uint32_t ownerKind, uint32_t kinds, uint32_t exclusionMask) {
    // A key that is already known returns the existing collider with one more reference. The other
    // arguments are then ignored, so users of one key have to agree on the owner kind, kinds and
    // mask. Key 0 makes a new, unshared collider.
    auto& shared = SharedColliders();
    if (key != 0) {
        const auto it = shared.find(key);
        if (it != shared.end()) {
            ++it->second->mReferences;
            return it->second;
        }
    }
    // The object is built in place in a FastMem block, so it must be ended by Release, which runs
    // the destructor and returns the block with the same size. A plain delete would not match.
    void* block = FastMemAlloc(sizeof(WCollider), "WCollider");
    WCollider* c = new (block) WCollider();
    c->mOwnerKind = ownerKind;
    c->mKinds = kinds;
    c->mExclusionMask = exclusionMask;
    c->mReferences = 1;
    c->mKey = key;
    if ((kinds & kTriangles) != 0) c->mInstances.reserve(100);
    if ((kinds & kBarriers) != 0) c->mBarriers.reserve(25);
    if ((kinds & kTriangles) != 0) c->mGroups.reserve(8);
    if ((kinds & kObjects) != 0) c->mObjects.reserve(25);
    if (key != 0) shared[key] = c;
    return c;
}

void WCollider::Release(WCollider* c) {
    if (c == nullptr || c->mReferences <= 0) return;
    if (--c->mReferences > 0) return;
    auto& shared = SharedColliders();
    const auto it = shared.find(c->mKey);
    // The entry goes before the block is freed; otherwise a later Create with this key would
    // return a dangling pointer.
    if (c->mKey != 0 && it != shared.end() && it->second == c) shared.erase(it);
    c->Clear();
    c->~WCollider();
    FastMemFree(c, sizeof(WCollider));
}

// A group sits in exactly one of the two lists, so none is deleted twice. mFilling merely points
// at a group that mGroups holds.
WCollider::~WCollider() {
    for (TriangleGroup* g : mGroups)
        delete g;
    for (TriangleGroup* g : mSpareGroups)
        delete g;
}

// Walks the Listable list instead of the shared map, which lacks the colliders with key 0.
void WCollider::ClearAll() {
    for (WCollider* c : UTL::Listable<WCollider, 256>::List)
        c->Clear();
}

void WCollider::EmptyLists(uint32_t kinds) {
    // Triangles and barriers are both read from the instances, so refreshing either kind drops the
    // instance list too.
    if ((kinds & (kBarriers | kTriangles)) != 0) mInstances.clear();
    if ((kinds & kTriangles) != 0) {
        // Emptied groups are kept for the next gather, so refreshing a
        // collider allocates nothing once it has held its most triangles.
        for (TriangleGroup* g : mGroups) {
            g->clear();
            mSpareGroups.push_back(g);
        }
        mGroups.clear();
        // Without this, AddTriangle would go on filling a group that now lies in the spare list.
        mFilling = nullptr;
    }
    if ((kinds & kBarriers) != 0) mBarriers.clear();
    if ((kinds & kObjects) != 0) mObjects.clear();
}

void WCollider::Clear() {
    // An invalid collider already has empty lists. Dropping mValid makes the next Update gather
    // all its kinds again.
    if (!mValid) return;
    EmptyLists(kAllKinds);
    mValid = 0;
}

// ---- update ---------------------------------------------------------------------

void WCollider::Update(const Vector3& p, float r, bool predict) {
    // Without assets or a grid there is nothing to gather from, and the lists hold pointers to
    // instances and objects, so they are emptied instead of kept.
    if (WCollisionAssets::Get() == nullptr || CellTable() == nullptr) {
        EmptyLists(kAllKinds);
        mValid = 0;
        return;
    }
    const uint32_t all = mKinds & kAllKinds;
    uint32_t kinds = all;
    if (mValid) {
        // The cached circle still covers the new one when the centre has moved less than the
        // difference of the radii. With r 10 the cached radius is 11, so a move of under 1 unit
        // keeps triangles and barriers. Objects are gathered again even then; a collider without
        // them does nothing.
        const float slack = mQueryRadius - r;
        if (slack >= 0.0f && slack * slack > LenSq(Sub(p, mQueryCentre))) kinds &= kObjects;
    }
    if (kinds != 0) {
        EmptyLists(kinds);
        // The circle moves only on a full gather. An objects-only pass beside cached triangles or
        // barriers keeps the circle those were gathered with. A collider that holds nothing but
        // objects gets here on each update, since its remaining kinds equal all.
        if (kinds == all) {
            mPosition = p;
            mRadius = r;
            mQueryCentre = p;
            mQueryRadius = 1.1f * r;
            // Prediction moves the centre ahead by three times the last movement and widens the
            // radius by the same length, so the present area stays inside. With r 2 and a move of
            // 1, the centre lies 3 ahead and the radius is 5.2: the slack of 3.2 exceeds the
            // offset of 3. A jump of more than 5 units is not extrapolated and keeps the plain
            // circle.
            if (predict && mValid) {
                const float d = std::sqrt(LenSq(Sub(p, mLastPosition)));
                if (d <= 5.0f) {
                    mQueryRadius = 1.1f * r + 3.0f * d;
                    mQueryCentre = WVectorOps::Add(p, Scale(Sub(p, mPrevPosition), 3.0f));
                    if (mQueryRadius > 20.0f) mQueryRadius = r;
                }
            }
        }
        Gather(kinds);
    }
    if (predict) {
        // Stored after the gather, which needs the old values, and also when nothing was gathered.
        // The next movement is therefore measured from the last predicting update, not from the
        // last gather.
        mLastPosition = p;
        mPrevPosition = p;
        mPrevRadius = r;
    }
}

void WCollider::Gather(uint32_t kinds) {
    if ((kinds & (kBarriers | kTriangles)) != 0) {
        if ((mKinds & kTriangles) != 0) mInstances.reserve(100);
        WCollisionMgr(mExclusionMask).GatherInstancesNear(mInstances, mQueryCentre, mQueryRadius);
    }
    if ((kinds & kTriangles) != 0) GatherTriangles();
    if ((kinds & kBarriers) != 0) {
        mBarriers.reserve(21);
        GatherBarriers();
    }
    if ((kinds & kObjects) != 0) GatherObjects();
    // Set even when the lists came out empty: finding nothing is a valid result and is cached like
    // any other.
    mValid = 1;
}

// Triangles go into groups of limited size, taken from the spares before a new one is allocated. A
// group reserves its full size once and is left when full, so it does not outgrow that.
void WCollider::AddTriangle(const WCollisionTriBlock& t) {
    if (mFilling == nullptr || mFilling->size() >= kTrianglesPerGroup) {
        if (!mSpareGroups.empty()) {
            mFilling = mSpareGroups.back();
            mSpareGroups.pop_back();
        } else {
            mFilling = new TriangleGroup();
            mFilling->reserve(kTrianglesPerGroup);
        }
        mGroups.push_back(mFilling);
    }
    mFilling->push_back(t);
}

void WCollider::GatherTriangles() {
    const Vector3 C = mQueryCentre;
    const float R = mQueryRadius;
    for (const WCollisionInstance* inst : mInstances) {
        const WCollisionArticle* a = inst->article;
        if (a == nullptr) continue;
        // The strip bounds are tested in the instance's own space with R unchanged, which relies
        // on the transform keeping x-z distances. Height plays no part in this gather.
        const Vector3 c = inst->ToLocal(C);
        for (uint32_t i = 0; i < a->numStrips; ++i) {
            const WCollisionStripSphere& bound = a->Strips()[i];
            const float dx = bound.x - c.x, dz = bound.z - c.z;
            const float reach = bound.Radius() + R;
            if (!(reach * reach > dx * dx + dz * dz)) continue;
            ForEachStripTriangle(
                *a, bound,
                [&](const Vector3& la, const Vector3& lb, const Vector3& lc, uint16_t extra, uint32_t) {
                    // Triangles are placed with the instance's whole transform,
                    // as the grid queries place them.
                    const Vector3 A = inst->ToWorld(la), B = inst->ToWorld(lb), C2 = inst->ToWorld(lc);
                    if (std::fmax(A.x, std::fmax(B.x, C2.x)) < C.x - R ||
                        std::fmin(A.x, std::fmin(B.x, C2.x)) > C.x + R ||
                        std::fmax(A.z, std::fmax(B.z, C2.z)) < C.z - R ||
                        std::fmin(A.z, std::fmin(B.z, C2.z)) > C.z + R)
                        return true;
                    // N is twice the signed x-z area, and its sign tells the winding. Multiplying
                    // the edge value E by N makes a positive product mean the inner side for
                    // either winding. For A (0,0), B (4,0), C2 (0,4) in x-z, N is -16; the point
                    // (1,1) gives E(A,B) = -4 and a product of 64.
                    const float N = (C2.x - A.x) * (B.z - A.z) - (B.x - A.x) * (C2.z - A.z);
                    auto E = [&](const Vector3& u, const Vector3& v) {
                        return (C.z - v.z) * (u.x - v.x) - (u.z - v.z) * (C.x - v.x);
                    };
                    // An edge passes when the centre is on its inner side or nearer than R to its
                    // line. Since the line is unbounded, a triangle slightly outside the circle
                    // near a corner can be kept, but one that reaches into it is not lost.
                    auto passes = [&](const Vector3& u, const Vector3& v) {
                        return E(u, v) * N > 0.0f || LineDistSqXZ(C, u, v) < R * R;
                    };
                    if (!passes(A, B) || !passes(B, C2) || !passes(C2, A)) return true;
                    WCollisionTriBlock t{};
                    t.v0 = A;
                    t.v1 = B;
                    t.v2 = C2;
                    // The strip's extra word packs the surface index in the low byte and the
                    // triangle flags in the high byte: 0x0203 gives surface 3 and flags 2.
                    t.surfaceIndex = uint8_t(extra & 0xFF);
                    t.triFlags = uint8_t(extra >> 8);
                    t.surface0 = a->Surface(t.surfaceIndex);
                    AddTriangle(t);
                    return true;
                });
        }
    }
}

void WCollider::GatherBarriers() {
    const Vector3 C = mQueryCentre;
    const float R = mQueryRadius;
    for (const WCollisionInstance* inst : mInstances) {
        if ((inst->flags & mExclusionMask) != 0) continue;
        const WCollisionArticle* a = inst->article;
        if (a == nullptr || a->numBarriers == 0) continue;
        const Vector3 c = inst->ToLocal(C);
        for (uint32_t i = 0; i < a->numBarriers; ++i) {
            const WCollisionBarrier& b = a->Barriers()[i];
            if ((b.flags & mExclusionMask) != 0) continue;
            const float bx = b.x1 - b.x0, bz = b.z1 - b.z0;
            // Position of the nearest point along the barrier, 0 at its start and 1 at its end.
            // Multiplying by the squared inverse length replaces a division: for a barrier from x
            // 0 to x 10 and a centre at x 3, 30 * 0.01 gives 0.3.
            const float t = Clamp01(((c.x - b.x0) * bx + (c.z - b.z0) * bz) * (b.invLength * b.invLength));
            const float px = b.x0 + bx * t - c.x, pz = b.z0 + bz * t - c.z;
            const float s = px * px + pz * pz;
            // The distance is taken in x-z alone; height is a separate test that the barrier's y
            // range meets the span from c.y - R to c.y + R.
            if (!(s < R * R) || !(std::fmin(b.y0, b.y1) < c.y + R) || !(std::fmax(b.y0, b.y1) >= c.y - R))
                continue;
            WCollisionBarrierListEntry e{};
            const Vector3 w0 = inst->ToWorld(Vector3{b.x0, b.y0, b.z0});
            const Vector3 w1 = inst->ToWorld(Vector3{b.x1, b.y1, b.z1});
            std::memcpy(e.start, &w0, sizeof(e.start));
            std::memcpy(&e.word, &b.surface, sizeof(e.word));
            std::memcpy(e.end, &w1, sizeof(e.end));
            e.invLength = b.invLength;
            e.surface = a->Surface(b.surface);
            e.distSq = s;
            // Keeps the list sorted nearest first. upper_bound puts an equal distance after those
            // already there, so ties stay in the order they were found.
            const auto at = std::upper_bound(
                mBarriers.begin(), mBarriers.end(), s,
                [](float key, const WCollisionBarrierListEntry& x) { return key < x.distSq; });
            mBarriers.insert(at, e);
        }
    }
}

void WCollider::GatherObjects() {
    WCollisionAssets* assets = WCollisionAssets::Get();
    WGridCellTable* table = CellTable();
    if (assets == nullptr || table == nullptr) return;
    thread_local WGridCellList cells; // reused: colliders gather every few steps
    cells.clear();
    table->CellsNear(mQueryCentre, mQueryRadius, cells);
    for (uint32_t index : cells) {
        ForEachCellEntry(table->Cell(index), 2, [&](uint32_t handle) {
            WCollisionObject* o = assets->GetObject(handle);
            // Leaves just this entry; the walk over the cell's other handles is not ended by it.
            if (o == nullptr || o->ignored != 0) return;
            const float dx = o->base[0] - mQueryCentre.x, dz = o->base[2] - mQueryCentre.z;
            const float reach = o->radius + mQueryRadius;
            if (reach * reach > dx * dx + dz * dz) mObjects.push_back(o);
        });
    }
}

// ---- ground search --------------------------------------------------------------

bool WCollisionTri::FindInCollider(const WCollider* collider, const Vector3& p, bool useCache) {
    // The result tells whether the remembered triangle had stopped covering p, not whether ground
    // was found. With useCache false the search runs even if that triangle still holds, yet the
    // result is false. Callers learn of a hit from IsValid, since kValid is cleared before the
    // search and set again by an accepted triangle.
    ++searchCounter;
    const bool cacheHolds = IsValid() && WCollisionGeom::PointOverTriangle(p, v0, v1, v2, 2);
    if (cacheHolds && useCache) return false;
    flags &= uint16_t(~kValid);
    const Vector3 probe{p.x, p.y + probeHeight, p.z};
    float best = kNoHit;
    bool found = false;
    for (const WCollider::TriangleGroup* group : collider->GetTriangleGroups()) {
        if (found && (triFlags & kKeepSearching) == 0) break;
        for (const WCollisionTriBlock& t : *group) {
            if (!WCollisionGeom::PointOverTriangle(probe, t.v0, t.v1, t.v2, 2)) continue;
            Vector3 n;
            WCollisionGeom::TriangleNormal(t.v0, t.v1, t.v2, n);
            // g is the drop from the raised probe to the triangle's plane. The smallest g above -1
            // wins, so the highest surface is taken, up to 1 unit over the probe. For a probe at
            // height 10, a plane at 9.5 gives 0.5, one at 10.5 gives -0.5 and wins, and one at
            // 11.5 is rejected.
            const float g = probe.y - WCollisionGeom::PlaneHeight(t.v0, n, probe);
            if (!(g < best) || !(g > -1.0f)) continue;
            best = g;
            found = true;
            static_cast<WCollisionTriBlock&>(*this) = t;
            flags = kValid;
            surface = t.surface0;
            // An accepted triangle ends the search unless it carries kKeepSearching. This break
            // leaves the current group only; the test at the top of the outer loop stops the
            // remaining groups.
            if ((t.triFlags & kKeepSearching) == 0) break;
        }
    }
    return !cacheHolds;
}

// ---- collider primitives -----------------------------------------------------------

bool WCollisionMgr::CollideSegment(const WCollisionInstanceList* instances,
                                   const WCollisionBarrierList* barriers, const bVector3* segment,
                                   WCollisionInfo& info) const {
    // The nearest barrier and the nearest triangle are found separately, both by squared distance
    // from the segment's start, and compared at the end. Either list may be null, which leaves its
    // side without a hit.
    const Vector3 S = V3(segment[0]), T = V3(segment[1]);
    info.Init();
    float barrierSq = kNoHit;
    WCollisionInfo barrierInfo;
    barrierInfo.Init();
    if (barriers != nullptr) {
        const WCollisionBarrierListEntry* best = nullptr;
        Vector3 bestHit{};
        for (const WCollisionBarrierListEntry& b : *barriers) {
            if ((b.Flags() & mMask) != 0) continue;
            Vector3 hit;
            if (!WCollisionGeom::BarrierCrossing(S, T, Vector3{b.start[0], b.start[1], b.start[2]},
                                                 Vector3{b.end[0], b.end[1], b.end[2]}, hit))
                continue;
            const float dsq = LenSq(Sub(hit, S));
            if (dsq < barrierSq) {
                barrierSq = dsq;
                best = &b;
                bestHit = hit;
            }
        }
        if (best != nullptr) {
            Vector3 n = BarrierNormal(*best);
            // Turns the normal to the side the segment starts on. With normal (0,0,-1) and a start
            // 2 units towards +z, the product is -2 and the normal becomes (0,0,1).
            if (n.x * (S.x - bestHit.x) + n.z * (S.z - bestHit.z) < 0.0f) n = Scale(n, -1.0f);
            barrierInfo.point = bVector3{bestHit.x, bestHit.y, bestHit.z, 1.0f};
            barrierInfo.normal = bVector3{n.x, n.y, n.z, 0.0f};
            FillBarrierInfo(barrierInfo, *best);
            barrierInfo.distance = barrierSq;
            barrierInfo.kind = WCollisionInfo::kBarrier;
        }
    }
    float triangleSq = kNoHit;
    WCollisionInfo triangleInfo;
    triangleInfo.Init();
    if (instances != nullptr) {
        static WCollisionTri scratch(0.025f);
        scratch.FindSegmentHit(*instances, S, T, mMask);
        Vector3 n, crossing;
        scratch.GetNormal(n);
        // The search leaves a triangle, not a point, so the crossing with its plane is worked out
        // here.
        if (scratch.IsValid() && WCollisionGeom::PlaneCrossing(S, T, scratch.v0, n, crossing)) {
            if (Dot(n, Sub(S, crossing)) < 0.0f) n = Scale(n, -1.0f);
            triangleInfo.point = bVector3{crossing.x, crossing.y, crossing.z, 1.0f};
            triangleInfo.normal = bVector3{n.x, n.y, n.z, 1.0f};
            triangleInfo.kind = WCollisionInfo::kTriangle;
            triangleSq = LenSq(Sub(crossing, S));
        }
    }
    // A tie goes to the barrier. A side without a hit still has kNoHit as its distance and loses
    // to a real one.
    if (barrierInfo.kind != WCollisionInfo::kNone && barrierSq <= triangleSq)
        info = barrierInfo;
    else if (triangleInfo.kind != WCollisionInfo::kNone)
        info = triangleInfo;
    return info.kind != WCollisionInfo::kNone;
}

bool WCollisionMgr::CollideTriangles(const CollisionShape& shape, const WCollisionInstanceList* instances,
                                     ICollisionHandler* handler, void* primitive) const {
    if (instances == nullptr || instances->empty()) return false;
    // Neighbouring rows are opposite corners, so the loop below, stepping by two, tests the box's
    // four diagonals as segments.
    static constexpr float kSigns[8][3] = {{-1, -1, 1}, {1, 1, -1},   {-1, 1, 1}, {1, -1, -1},
                                           {1, 1, 1},   {-1, -1, -1}, {1, -1, 1}, {-1, 1, -1}};
    Vector3 corners[8];
    const Vector3 centre = V3(shape.centre);
    for (int i = 0; i < 8; ++i) {
        Vector3 c = centre;
        for (int a = 0; a < 3; ++a)
            c = Add(c, Scale(V3(shape.scaledAxes[a]), kSigns[i][a]));
        corners[i] = c;
    }
    // Sum of the corrections the handler accepted. The shape is const and stays put; later
    // diagonals are shifted by this instead, so a depth already resolved is not counted again.
    Vector3 push{0.0f, 0.0f, 0.0f};
    bool result = false;
    for (int d = 0; d < 8; d += 2) {
        const Vector3 c0 = Add(corners[d], push), c1 = Add(corners[d + 1], push);
        const bVector3 segment[2] = {{c0.x, c0.y, c0.z, 1.0f}, {c1.x, c1.y, c1.z, 1.0f}};
        WCollisionInfo info;
        if (!CollideSegment(instances, nullptr, segment, info)) continue;
        result = true;
        // Without a handler the call is a yes or no question, and the first hit answers it.
        if (handler == nullptr) return true;
        const Vector3 hit = V3(info.point);
        const Vector3 corner = LenSq(Sub(hit, c0)) < LenSq(Sub(hit, c1)) ? c0 : c1;
        Vector3 n = V3(info.normal);
        // The corner nearer the hit is taken as the one that went through, and depth is how far it
        // must move along the normal to reach the surface. If c0 is 0.2 below a floor,
        // CollideSegment gives a normal facing down towards it and depth is -0.2; flipping both
        // gives an upward push of 0.2.
        float depth = Dot(n, Sub(hit, corner));
        if (depth < 0.0f) {
            n = Scale(n, -1.0f);
            depth = -depth;
            info.normal.x = n.x;
            info.normal.y = n.y;
            info.normal.z = n.z;
        }
        const bVector3 contact{corner.x, corner.y, corner.z, depth};
        if (handler->OnWCollide(info, contact, primitive)) push = Add(push, Scale(n, depth));
    }
    return result;
}

bool WCollisionMgr::CollideBarriers(CollisionShape& shape, const WCollisionBarrierList& barriers,
                                    ICollisionHandler* handler, void* primitive, bool bothSides) const {
    bool result = false;
    for (const WCollisionBarrierListEntry& b : barriers) {
        if ((b.Flags() & mMask) != 0) continue;
        const Vector3 n = BarrierNormal(b);
        const float dx = b.end[0] - b.start[0], dz = b.end[2] - b.start[2];
        // The barrier becomes a box without thickness. From (0,0,0) to (4,2,0) the half sizes are
        // 2, 1 and 0 and the middle is (2,1,0).
        const Vector3 half{0.5f * std::sqrt(dx * dx + dz * dz), 0.5f * std::fabs(b.end[1] - b.start[1]),
                           0.0f};
        const Vector3 mid{0.5f * (b.start[0] + b.end[0]), 0.5f * (b.start[1] + b.end[1]),
                          0.5f * (b.start[2] + b.end[2])};
        Matrix4 m = Matrix4Identity();
        // The box's x axis runs along the barrier, y is up and z is the barrier's normal, which
        // matches the order of the half sizes.
        const float rows[3][3] = {{n.z, 0.0f, -n.x}, {0.0f, 1.0f, 0.0f}, {n.x, n.y, n.z}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] = rows[r][c];
        const CollisionShape wall(m, mid, half, CollisionShape::kBox, Vector3{0.0f, 0.0f, 0.0f});
        // The shape is also the output, so its normal, depth and contact point below are those of
        // this barrier and are overwritten by the next test.
        if (!CollisionShape::Collide(shape, wall, shape)) continue;
        const Vector3 normal = V3(shape.normal);
        // A contact counts when its normal points to the barrier's n side. Flag 0x10 lets the
        // other side count too, but only while bothSides is false.
        const bool counts = (!bothSides && (b.Flags() & 0x10) != 0) || Dot(normal, n) > 0.0f;
        if (!counts) continue;
        result = true;
        if (handler == nullptr) return true;
        const float depth = shape.depth;
        WCollisionInfo info;
        info.Init();
        info.normal = bVector3{normal.x, normal.y, normal.z, -depth};
        FillBarrierInfo(info, b);
        info.kind = WCollisionInfo::kBarrier;
        // Points at a local of this loop pass, so a handler must not keep it after returning.
        info.shape = &wall;
        info.shapeOwner = &shape;
        Vector3 point = V3(shape.contactPoint);
        if (shape.pointOnFirst != 0) point = Add(point, Scale(normal, -depth));
        info.point = bVector3{point.x, point.y, point.z, 1.0f};
        const bVector3 contact{point.x, point.y, point.z, -depth};
        // An accepted contact moves the caller's shape at once by -depth along the normal, so a
        // depth of -0.2 moves it 0.2. Later barriers meet the moved shape, which makes the order
        // of the list matter.
        if (handler->OnWCollide(info, contact, primitive)) shape.Translate(Scale(normal, -depth));
    }
    return result;
}

// The matrix's translation is cleared because the centre is passed separately. The velocity is set
// to zero and the float argument is not used.
void WCollisionMgr::GetObjectShape(const WCollisionObject& object, float, CollisionShape& out,
                                   Vector3& velocity) {
    Matrix4 m = object.matrix;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    out.Init(m, object.Centre(), Vector3{object.half[0], object.half[1], object.half[2]},
             CollisionShape::kBox, Vector3{0.0f, 0.0f, 0.0f});
    velocity = Vector3{0.0f, 0.0f, 0.0f};
}
