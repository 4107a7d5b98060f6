/*
 * Spawns, ages, sorts, draws and looks up ground decals that live in pool slots and are linked
 * into one list. Create appends a surface, DrawAll measures how large it appears, and UpdateAll
 * ages it and sorts the list by that measure, so that the front is the one to give up when the
 * pool is full. Surfaces with a road-surface collection also stand in four sorted vectors, which
 * FindAt intersects by counting. List, vectors and counters are globals without locks, and Destroy
 * keeps them in step. Separately, surface-effect trigger chunks are checked and their records
 * installed as the current table.
 */
#include "world/surfaces/DynamicSurface.h"

#include "core/Console.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "world/WorldConn.h"
#include "world/WorldRecords.h"
#include "world/WorldServices.h"
#include "world/collision/WCollisionMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

SlotPool* gPool = nullptr;
InPlaceList& Surfaces() {
    static InPlaceList list;
    return list;
}
int gLiveCount = 0;
uint32_t gLastFrame = 0xFFFFFFFFu;

// The four sorted vectors of the surface queries: minimum x and z
// ascending, maximum x and z descending.
using KeyedSurface = std::pair<float, DynamicSurface*>;
// Keys come from the position and mMaxRadius, not from the current radius, so they hold for a
// surface's whole life and the vectors need no re-sorting.
std::vector<KeyedSurface> gMinX, gMinZ, gMaxX, gMaxZ;

bool Ascending(const KeyedSurface& a, const KeyedSurface& b) {
    return a.first < b.first;
}
bool Descending(const KeyedSurface& a, const KeyedSurface& b) {
    return a.first > b.first;
}

// The flag must match the vector's order, as the binary search relies on it. Equal keys go behind
// those already there.
void Insert(std::vector<KeyedSurface>& v, float key, DynamicSurface* s, bool ascending) {
    const KeyedSurface entry{key, s};
    auto at = ascending ? std::upper_bound(v.begin(), v.end(), entry, Ascending)
                        : std::upper_bound(v.begin(), v.end(), entry, Descending);
    v.insert(at, entry);
}

void Erase(std::vector<KeyedSurface>& v, DynamicSurface* s) {
    // Matches the pointer, not the key, since several surfaces can share a key.
    std::erase_if(v, [s](const KeyedSurface& e) { return e.second == s; });
}

DynamicSurface* FromLink(InPlaceLink* l) {
    // Holds only while mLinks is the first member and the class has no virtual functions.
    return reinterpret_cast<DynamicSurface*>(l);
}

// The shortest-arc rotation from one unit vector to another.
Quaternion ShortestArc(const Vector3& from, const Vector3& to) {
    const float d = Vector3Dot(from, to);
    Vector3 axis;
    Vector3Cross(from, to, axis);
    if (d > 0.99999f) return Quaternion{0, 0, 0, 1};
    if (d < -0.99999f) {
        // A half turn about their cross product (or any axis across them
        // when that is zero).
        if (Vector3LengthSquared(axis) < 1e-12f) axis = Vector3{1, 0, 0};
        Vector3NormalizeInPlace(axis);
        return Quaternion{axis.x, axis.y, axis.z, 0.0f};
    }
    // s is twice the cosine of the half angle, and the cross product's length is the sine of the
    // full angle, so dividing by s leaves the sine of the half angle. For a right angle d is 0, s
    // is 1.414, and both the axis part and w come to 0.707.
    const float s = std::sqrt((1.0f + d) * 2.0f);
    return Quaternion{axis.x / s, axis.y / s, axis.z / s, s * 0.5f};
}

Vector3 Rotate(const Quaternion& q, const Vector3& v) {
    Matrix4 m;
    QuaternionToMatrix(q, m);
    // Row vector times matrix: each result component uses one column of m.
    return Vector3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

uint32_t MixColour(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = float((a >> shift) & 0xFF), to = float((b >> shift) & 0xFF);
        const float v = from + (to - from) * t;
        // The cast truncates, so halfway from 0 to 255 is 127. Working byte by byte keeps one
        // channel from carrying into the next.
        out |= (uint32_t(std::clamp(v, 0.0f, 255.0f)) & 0xFF) << shift;
    }
    return out;
}

} // namespace

// ---- the pool and the list -------------------------------------------------------------

void DynamicSurface::InitPool() {
    if (gPool != nullptr) return;
    gPool = NewSlotPool(sizeof(DynamicSurface), kPoolSize, "DynamicSurface", 0);
    gPool->ClearFlags(SlotPool::kGrow);
}

void DynamicSurface::ShutdownPool() {
    // Has to run while the pool exists, because Destroy gives each slot back to it.
    RemoveAll();
    DeleteSlotPool(gPool);
    gPool = nullptr;
}

int DynamicSurface::Count() {
    return gLiveCount;
}

DynamicSurface* DynamicSurface::First() {
    return Surfaces().IsEmpty() ? nullptr : FromLink(Surfaces().First());
}

DynamicSurface* DynamicSurface::Next() const {
    return mLinks.next == Surfaces().End() ? nullptr : FromLink(mLinks.next);
}

float DynamicSurface::Curve(const float c[4], float t) {
    const float u = 1.0f - t;
    // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so the values 0, 0, 1, 1 give 0.5. The
    // clamp keeps a radius between its start and end, which mMaxRadius depends on.
    const float b = u * u * u * c[0] + 3.0f * t * u * u * c[1] + 3.0f * t * t * u * c[2] + t * t * t * c[3];
    return std::clamp(b, 0.0f, 1.0f);
}

const DynamicSurfaceLayout& DynamicSurface::Layout() const {
    // Needs a bound collection; Create turns away instances without one before the constructor
    // runs.
    return *static_cast<const DynamicSurfaceLayout*>(mAttributes.GetLayoutPointer());
}

DynamicSurface::DynamicSurface(const Vector3& p, const Vector3& n, const Attrib::Instance& instance)
    : mAttributes(instance.GetCollection()), mPosition(p) {
    ++gLiveCount;
    const DynamicSurfaceLayout& a = Layout();
    mTexture = WorldRenderer().GetTexture(a.textureKey);
    const float lifetime = a.minLifetime + (a.maxLifetime - a.minLifetime) * RandomFloat(1.0f);
    // A lifetime of 0 makes the next UpdateAll remove the surface before it would divide by it.
    mLifetime = std::isfinite(lifetime) ? lifetime : 0.0f;
    mTimeLeft = mLifetime;
    mMaxRadius = std::max(a.startRadius, a.endRadius);
    if (!std::isfinite(mMaxRadius)) mMaxRadius = 0.0f;
    mFlags = 0;
    if (std::fabs(a.startRadius - a.endRadius) > 0.000001f) mFlags |= kRadiusChanges;
    if (a.startColour != a.endColour) mFlags |= kColourChanges;
    if (a.roadSurface.GetCollection() != nullptr) mFlags |= kIndexed;
    // A random spin about the render up axis, then the shortest arc from up
    // to the ground's normal in render axes.
    const float angle = RandomFloat(6.2831855f);
    const Quaternion spin{0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)};
    // Turns simulation axes into render axes: level ground (0, 1, 0) becomes (0, 0, 1), for which
    // the arc is the identity.
    Vector3 normal{n.z, -n.x, n.y};
    Vector3NormalizeInPlace(normal);
    QuaternionMultiply(spin, ShortestArc(Vector3{0, 0, 1}, normal), mOrientation);
    mRadius = a.startRadius;
    mColour = a.startColour;
    mVisibility = 0;
    // Replaces the plain start values set above, since a curve need not begin at 0: a first
    // control value of 0.5 starts the radius midway between start and end.
    Evaluate(0.0f);
    if ((mFlags & kIndexed) != 0) {
        Insert(gMinX, p.x - mMaxRadius, this, true);
        Insert(gMinZ, p.z - mMaxRadius, this, true);
        Insert(gMaxX, p.x + mMaxRadius, this, false);
        Insert(gMaxZ, p.z + mMaxRadius, this, false);
    }
}

DynamicSurface::~DynamicSurface() {
    --gLiveCount;
}

void DynamicSurface::Evaluate(float t) {
    const DynamicSurfaceLayout& a = Layout();
    // At t = 0 both values are computed whatever the flags say; later a value whose flag is clear
    // keeps that first result.
    if (t == 0.0f || (mFlags & kRadiusChanges) != 0)
        mRadius = a.startRadius + (a.endRadius - a.startRadius) * Curve(a.radiusCurve, t);
    if (t == 0.0f || (mFlags & kColourChanges) != 0)
        mColour = MixColour(a.startColour, a.endColour, Curve(a.colourCurve, t));
}

void DynamicSurface::Destroy() {
    // Unlinks and drops the index entries while the object is still alive, then runs the
    // destructor by hand, as the object was built by placement new, and frees the slot last.
    // Callers must have read the next link beforehand.
    InPlaceList::Remove(&mLinks);
    if ((mFlags & kIndexed) != 0) {
        Erase(gMinX, this);
        Erase(gMinZ, this);
        Erase(gMaxX, this);
        Erase(gMaxZ, this);
    }
    this->~DynamicSurface();
    gPool->Free(this);
}

DynamicSurface* DynamicSurface::Create(const Vector3& p, const Vector3& n, const Attrib::Instance& instance) {
    if (gPool == nullptr || instance.GetCollection() == nullptr || !Finite(p) || !Finite(n)) return nullptr;
    // Evicts before asking for a slot, so that the pool has one free. With 64 alive the list
    // cannot be empty, as each live surface is on it.
    if (gLiveCount >= kPoolSize) FromLink(Surfaces().First())->Destroy();
    void* slot = gPool->Malloc();
    if (slot == nullptr) return nullptr;
    auto* s = new (slot) DynamicSurface(p, n, instance);
    Surfaces().AddTail(&s->mLinks);
    return s;
}

void DynamicSurface::RemoveAll() {
    while (!Surfaces().IsEmpty())
        FromLink(Surfaces().First())->Destroy();
}

void DynamicSurface::UpdateAll(float dt) {
    InPlaceLink* l = Surfaces().First();
    while (l != Surfaces().End()) {
        DynamicSurface* s = FromLink(l);
        // Read now because Destroy frees the node and the re-sort below changes its links.
        InPlaceLink* next = l->next;
        s->mTimeLeft -= dt;
        // Written as a negation so that a NaN time also ends the surface.
        if (!(s->mTimeLeft > 0.0f && s->mLifetime > 0.0f)) {
            s->Destroy();
            l = next;
            continue;
        }
        // The share of life already spent: 6 left of 8 gives 0.25.
        s->Evaluate(1.0f - s->mTimeLeft / s->mLifetime);
        // Towards the front past every predecessor that is more visible, or
        // as visible with more time left.
        InPlaceLink* before = l->prev;
        // An insertion sort: the nodes ahead of l were placed earlier in this pass, so the whole
        // list is in order when it ends. Visibilities 30, 10, 20 become 10, 20, 30. Equal nodes
        // keep their order, and the sentinel stops the walk.
        while (before != Surfaces().End()) {
            const DynamicSurface* p = FromLink(before);
            if (p->mVisibility > s->mVisibility ||
                (p->mVisibility == s->mVisibility && p->mTimeLeft > s->mTimeLeft))
                before = before->prev;
            else
                break;
        }
        if (before != l->prev) {
            InPlaceList::Remove(l);
            // Insert after `before` (the sentinel for the front).
            l->prev = before;
            // before->next is overwritten last because this line and the one after it still need
            // the old successor.
            l->next = before->next;
            before->next->prev = l;
            before->next = l;
        }
        l = next;
    }
}

void DynamicSurface::DrawAll(const render::eView& view) {
    WorldRenderServices& renderer = WorldRenderer();
    const uint32_t frame = renderer.RenderFrameNumber();
    // Only the first call of a frame resets the estimates; further views in that frame can then
    // only raise them, which leaves the largest.
    if (frame != gLastFrame) {
        gLastFrame = frame;
        for (DynamicSurface* s = First(); s != nullptr; s = s->Next())
            s->mVisibility = 0;
    }
    WorldViewInfo info;
    const bool known = renderer.GetViewInfo(view, info);
    // Other views still draw the surfaces but have no say in the eviction order.
    const bool counts = known && info.id >= 1 && info.id <= 3;
    for (DynamicSurface* s = First(); s != nullptr; s = s->Next()) {
        if (s->mTexture == nullptr) continue;
        const bVector3 at = WorldConn::ToRenderVector(s->mPosition);
        static constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        WorldPoly poly;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (int i = 0; i < 4; ++i) {
            // The 0.05 lies along the decal's own z axis, so the rotation turns it into a small
            // lift off the ground along the normal.
            const Vector3 c = Rotate(s->mOrientation,
                                     Vector3{kCorners[i][0] * s->mRadius, kCorners[i][1] * s->mRadius, 0.05f});
            const float p[3] = {c.x + at.x, c.y + at.y, c.z + at.z};
            for (int k = 0; k < 3; ++k) {
                poly.corners[i][k] = p[k];
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            poly.colours[i] = s->mColour;
            poly.uv[i][0] = kUv[i][0];
            poly.uv[i][1] = kUv[i][1];
        }
        const float estimate = renderer.GetScreenSize(view, lo, hi);
        if (estimate > 10.0f) renderer.RenderPoly(view, poly, s->mTexture);
        // Estimates of 10 or less are not drawn but still count for the order. 2147483520 is the
        // largest float that fits an int32_t, so capping there keeps the conversion defined.
        if (counts && std::isfinite(estimate) && estimate > float(s->mVisibility))
            s->mVisibility = estimate >= 2147483520.0f ? 0x7FFFFF80 : int32_t(estimate);
    }
}

DynamicSurface* DynamicSurface::FindAt(const Vector3& point) {
    if (!Finite(point)) return nullptr;
    const KeyedSurface probeX{point.x, nullptr}, probeZ{point.z, nullptr};
    // Each search ends a prefix of surfaces that pass one side: minimum at or below the point, or
    // maximum at or above it. A surface at x 4 with a maximum radius of 2 has the keys 2 and 6, so
    // x 5 passes both, while x 7 passes only the minimum.
    const auto minX = std::upper_bound(gMinX.begin(), gMinX.end(), probeX, Ascending);
    const auto minZ = std::upper_bound(gMinZ.begin(), gMinZ.end(), probeZ, Ascending);
    const auto maxX = std::upper_bound(gMaxX.begin(), gMaxX.end(), probeX, Descending);
    const auto maxZ = std::upper_bound(gMaxZ.begin(), gMaxZ.end(), probeZ, Descending);
    // An empty prefix rules out every surface. Leaving before the counting starts keeps all
    // counters at 0.
    if (minX == gMinX.begin() || minZ == gMinZ.begin() || maxX == gMaxX.begin() || maxZ == gMaxZ.begin())
        return nullptr;
    for (auto it = gMinX.begin(); it != minX; ++it)
        ++it->second->mQueryCount;
    for (auto it = gMinZ.begin(); it != minZ; ++it)
        ++it->second->mQueryCount;
    for (auto it = gMaxX.begin(); it != maxX; ++it)
        ++it->second->mQueryCount;
    for (auto it = gMaxZ.begin(); it != maxZ; ++it)
        ++it->second->mQueryCount;
    DynamicSurface* found = nullptr;
    for (DynamicSurface* s = First(); s != nullptr; s = s->Next()) {
        const uint32_t n = s->mQueryCount;
        // Reset for each surface, including rejected ones, so the walk must not stop at a match: a
        // leftover count would spoil the next query.
        s->mQueryCount = 0;
        if (n != 4) continue;
        const float y = s->mPosition.y;
        if (!(point.y > y - 0.5f && point.y < y + 2.5f)) continue;
        const float dx = point.x - s->mPosition.x, dz = point.z - s->mPosition.z;
        // The vectors only bound the square of the largest radius; this narrows it to the circle
        // at its current size.
        if (dx * dx + dz * dz < s->mRadius * s->mRadius) found = s;
    }
    return found;
}

bool DynamicSurface::GetSurfaceAt(const Vector3& point, Attrib::Instance& instance) {
    DynamicSurface* s = FindAt(point);
    if (s == nullptr) return false;
    instance.SetRefSpec(s->Layout().roadSurface);
    return true;
}

void ScatterPuddles(uint32_t collectionKey, int count, float randomReduction, float radius,
                    const Vector3& position) {
    const Attrib::Instance instance(kDynamicSurfaceClass, collectionKey);
    if (instance.GetCollection() == nullptr || !Finite(position) || !std::isfinite(radius)) return;
    WCollisionTri ground(0.025f);
    // Beyond the pool size, further drops could only push out earlier ones.
    for (int i = 0; i < count && i < DynamicSurface::kPoolSize; ++i) {
        if (RandomFloat(1.0f) < randomReduction) continue;
        // A roll of 1.5 with radius 4 gives an offset of +2. The two axes roll separately, so
        // drops fill a square, not a circle.
        const Vector3 at{position.x + (RandomFloat(2.0f) - 1.0f) * radius, position.y,
                         position.z + (RandomFloat(2.0f) - 1.0f) * radius};
        ground.FindUnderPoint(at, false);
        if (!ground.IsValid()) continue;
        Vector3 normal;
        ground.GetNormal(normal);
        // For a unit normal, 0.8 is a slope of about 37 degrees. The negated test also rejects
        // NaN.
        if (!(normal.y > 0.8f)) continue;
        DynamicSurface::Create(Vector3{at.x, ground.GetHeightAt(at), at.z}, normal, instance);
    }
}

// ---- surface-effect triggers ------------------------------------------------------------

int LoadSurfaceEffectTriggers(ChunkHeader* chunk) {
    uint8_t* data;
    uint32_t size;
    if (!AlignedPayload(chunk, &data, &size)) {
        ConsolePrintf("Surface-effect triggers refused: the chunk holds no records\n");
        return 0;
    }
    const auto* records = reinterpret_cast<const TrackBoxRecord*>(data);
    // The division drops a partial record at the end.
    const uint32_t count = size / sizeof(TrackBoxRecord);
    // Checks all records before installing any, so a refused chunk leaves the current table as it
    // was.
    for (uint32_t i = 0; i < count; ++i) {
        const TrackBoxRecord& r = records[i];
        bool finite = std::isfinite(r.half[0]) && std::isfinite(r.half[1]) && std::isfinite(r.half[2]);
        for (int k = 0; k < 16 && finite; ++k)
            finite = std::isfinite(r.matrix[k / 4][k % 4]);
        if (!finite) {
            ConsolePrintf("Surface-effect triggers refused: record %u is not finite\n", i);
            return 0;
        }
    }
    SetSurfaceEffectTriggerList(records, count);
    return 1;
}

int UnloadSurfaceEffectTriggers(ChunkHeader* chunk) {
    uint8_t* data;
    uint32_t size;
    // Clears the table only if it is empty or starts at this chunk's first record, so unloading an
    // older chunk leaves a table installed from a newer one alone.
    if (AlignedPayload(chunk, &data, &size) &&
        (GetSurfaceEffectTriggerCount() == 0 ||
         GetSurfaceEffectTrigger(0) == reinterpret_cast<const TrackBoxRecord*>(data)))
        SetSurfaceEffectTriggerList(nullptr, 0);
    return 1;
}

// ---- time of day ------------------------------------------------------------------------

int GetTimeOfDay() {
    return 0;
}
