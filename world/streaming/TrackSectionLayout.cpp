/*
 * Holds the track's section layout and finds which sections are listed as visible from a point.
 * The load functions check a chunk, then link its records in place into lists, so the lists are
 * valid only while that chunk stays in memory. FindTrackSectionAt goes from a point to a boundary,
 * uses the triangle below the point to choose between the boundary's section numbers, and returns
 * that number's visibility list. An overlay edits those lists in place and keeps an undo record
 * that RemoveOverlay plays back. Some lookups move their result to the front, so even a query
 * changes shared state.
 */
#include "world/streaming/TrackSectionLayout.h"

#include "core/Bounds.h"
#include "core/CheckedData.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "core/String.h"
#include "files/Bundle.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/BoundaryMarker.h"
#include "world/streaming/TrackStreamer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int gActiveOverlayCount = 0;

namespace {

// Splits section indexes into two ranges: with 10, indexes 1 to 9 are regular and 10 to 19
// alternate. A loaded layout header replaces the value, and unloading the layout leaves the last
// one in place.
int gRegularCount = 10;

// N may not push an alternate number into the next letter.
constexpr int kMaxRegularCount = 50;

bool Aligned(const void* p, uintptr_t alignment) {
    return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

// Collects what CheckLayout found so that LoadLayoutChunk can install the parts in a fixed order,
// whatever their order in the container. If a part occurs twice, the later one is kept.
struct LayoutParts {
    const uint8_t* header = nullptr;
    ChunkHeader* boundaries = nullptr;
    ChunkHeader* visibility = nullptr;
    ChunkHeader* transitions = nullptr;
    uint8_t* triangles = nullptr;
    uint32_t triangleBytes = 0;
    bool hasTriangles = false;
};

// Walks variable records of `size` bytes each (from recordSize) and calls
// f(record) for each; false when a record does not fit or does not start on
// a 4-byte boundary.
template <class SizeOf, class F> bool WalkRecords(uint8_t* data, uint32_t bytes, SizeOf sizeOf, F&& f) {
    uint32_t at = 0;
    while (at < bytes) {
        if (!Aligned(data + at, 4)) return false;
        const uint32_t size = sizeOf(data + at, bytes - at);
        // A size of 0 is the size function's sign that not even the fixed part fits, and it would
        // also keep the walk from advancing. bytes - at cannot wrap because at is below bytes.
        if (size == 0 || size > bytes - at) return false;
        if (!f(data + at)) return false;
        at += size;
    }
    return true;
}

uint32_t BoundarySize(const uint8_t* p, uint32_t left) {
    if (left < sizeof(TrackSectionBoundary)) return 0;
    return sizeof(TrackSectionBoundary) + 8u * reinterpret_cast<const TrackSectionBoundary*>(p)->cornerCount;
}

// The record's length follows capacity, not count, so the spare slots belong to it and
// ApplyEntries can add numbers in place.
uint32_t VisibilitySize(const uint8_t* p, uint32_t left) {
    if (left < sizeof(TrackVisibilityList)) return 0;
    return sizeof(TrackVisibilityList) + 2u * reinterpret_cast<const TrackVisibilityList*>(p)->capacity;
}

bool CheckVisibility(uint8_t* p) {
    const auto* v = reinterpret_cast<const TrackVisibilityList*>(p);
    return v->count >= 0 && v->count <= v->capacity;
}

// Judges the whole container before any record is linked, so a refusal leaves the layout as it
// was.
bool CheckLayout(ChunkHeader* container, LayoutParts& parts) {
    ChunkWalker walker(container);
    while (ChunkHeader* sub = walker.Next()) {
        switch (sub->id & kChunkIdMask) {
        case TrackLayoutChunks::kHeader: {
            int32_t n = 0;
            if (!CheckedData::ReadI32(sub->GetData(), sub->size, 0, &n) || n < 1 || n > kMaxRegularCount) {
                ConsolePrintf("TrackSectionLayout: layout header refused\n");
                return false;
            }
            parts.header = sub->GetData();
            break;
        }
        case TrackLayoutChunks::kBoundaries:
            if (!WalkRecords(sub->GetData(), sub->size, BoundarySize, [](uint8_t*) { return true; })) {
                ConsolePrintf("TrackSectionLayout: boundaries refused\n");
                return false;
            }
            parts.boundaries = sub;
            break;
        case TrackLayoutChunks::kVisibility:
            if (!WalkRecords(sub->GetData(), sub->size, VisibilitySize, CheckVisibility)) {
                ConsolePrintf("TrackSectionLayout: visibility lists refused\n");
                return false;
            }
            parts.visibility = sub;
            break;
        case TrackLayoutChunks::kTransitions: {
            if (!Aligned(sub->GetData(), 4)) return false;
            const auto* t = reinterpret_cast<const TrackTransition*>(sub->GetData());
            for (uint32_t i = 0; i < sub->size / sizeof(TrackTransition); ++i) {
                if (t[i].count1 < 0 || t[i].count1 > 16 || t[i].count2 < 0 || t[i].count2 > 8) {
                    ConsolePrintf("TrackSectionLayout: transition record %u refused\n", i);
                    return false;
                }
            }
            parts.transitions = sub;
            break;
        }
        case TrackLayoutChunks::kTriangles:
            if (!AlignedPayload(sub, &parts.triangles, &parts.triangleBytes)) return false;
            parts.hasTriangles = true;
            break;
        default:
            break; // not the layout's
        }
    }
    if (walker.Failed()) {
        ConsolePrintf("TrackSectionLayout: damaged layout container\n");
        return false;
    }
    return true;
}

bool CheckOverlay(ChunkHeader* chunk) {
    if (!Aligned(chunk->GetData(), 4) || chunk->size < sizeof(TrackVisibilityOverlay)) return false;
    const auto* o = reinterpret_cast<const TrackVisibilityOverlay*>(chunk->GetData());
    // Its undo record must be able to hold an inverse entry for each entry.
    return o->count >= 0 && o->count <= TrackSectionLayout::kUndoCapacity &&
           CheckedData::ArrayInside(chunk->size, sizeof(TrackVisibilityOverlay), uint32_t(o->count),
                                    sizeof(TrackOverlayEntry));
}

bool ListHolds(const int16_t* list, int count, int number) {
    for (int i = 0; i < count; ++i)
        if (list[i] == number) return true;
    return false;
}

void SortAscending(int16_t* list, int count) {
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            if (list[i] > list[i + 1]) {
                const int16_t t = list[i];
                list[i] = list[i + 1];
                list[i + 1] = t;
                swapped = true;
            }
        }
    }
}

bool BoxHolds(const TrackSectionBoundary& b, float x, float y) {
    return x >= b.boxMin[0] && x <= b.boxMax[0] && y >= b.boxMin[1] && y <= b.boxMax[1];
}

} // namespace

// ---- section numbers ---------------------------------------------------------

int GetRegularSectionCount() {
    return gRegularCount;
}

bool IsRegularSection(int number) {
    const int n = TrackSectionNumbers::Index(number);
    return TrackSectionNumbers::IsDrivableLetter(number) && n >= 1 && n < gRegularCount;
}

bool IsAlternateSection(int number) {
    const int n = TrackSectionNumbers::Index(number);
    return number > 0 && n >= gRegularCount && n < 2 * gRegularCount;
}

// Cycles through four static buffers, so four results can be used in one print call; the fifth
// call overwrites the first. Letter 1 prints as A, so letter 3 with index 7 gives C7, and a number
// of 0 or less gives two dashes.
const char* FormatSectionName(int number) {
    static char buffers[4][16];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) & 3;
    if (number <= 0)
        std::snprintf(out, 16, "--");
    else
        std::snprintf(out, 16, "%c%d", TrackSectionNumbers::Letter(number) + 64,
                      TrackSectionNumbers::Index(number));
    return out;
}

// ---- geometry ------------------------------------------------------------------

bool IsPointInPolygon(float x, float y, const Vector2* corners, int count) {
    return PointInPolygon2D(x, y, corners, count);
}

// Solves a + r*t = c + s*u. For (0, 0) to (4, 0) and (1, -1) to (1, 1), denom is 8, t is 0.25 and
// u is 0.5, so they cross. End points belong to the segments, but parallel segments give false
// even when they overlap.
bool SegmentsIntersect2D(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) {
    const float rx = b.x - a.x, ry = b.y - a.y;
    const float sx = d.x - c.x, sy = d.y - c.y;
    const float denom = rx * sy - ry * sx;
    if (denom == 0.0f) return false;
    const float qx = c.x - a.x, qy = c.y - a.y;
    const float t = (qx * sy - qy * sx) / denom;
    const float u = (qx * ry - qy * rx) / denom;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

float ManhattanDistance2D(const Vector2& p, const Vector2& q) {
    return std::fabs(p.y - q.y) + std::fabs(p.x - q.x);
}

void TransformPoint2D(Vector2& out, const float m[6], const Vector2& p) {
    // p may be the same object as out; without the copy the new x would feed into y.
    const Vector2 in = p;
    out.x = in.x * m[0] + in.y * m[2] + m[4];
    out.y = in.x * m[1] + in.y * m[3] + m[5];
}

// The grid lookup takes simulation axes, hence the conversion first. On a miss the point's own z
// comes back, so a caller that must tell a miss from a hit at that height needs found.
float WorldHeightAtRenderPoint(const bVector3& point, bool* found) {
    const Vector3 sim = RenderToSimAxes(point.x, point.y, point.z);
    float height = 0.0f;
    const bool hit = FindWorldHeightFromGrid(sim, height, nullptr);
    if (found != nullptr) *found = hit;
    return hit ? height : point.z;
}

// Takes the cross product of two edges as the plane's normal and solves the plane for z. With
// corners (0, 0, 0), (4, 0, 4) and (0, 4, 0) the normal points along (-1, 0, 1), so at (1, 1) the
// height is 1. A triangle without area or one standing upright has no single height and gives
// false, leaving height unset. Whether (x, y) lies inside the triangle is for the caller to test.
bool TrianglePlaneHeight(const TrackBoundaryTriangle& t, float x, float y, float* height) {
    const bVector3& c0 = t.corners[0];
    const float ax = t.corners[1].x - c0.x, ay = t.corners[1].y - c0.y, az = t.corners[1].z - c0.z;
    const float bx = t.corners[2].x - c0.x, by = t.corners[2].y - c0.y, bz = t.corners[2].z - c0.z;
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0.0f)) return false;
    nx /= len;
    ny /= len;
    nz /= len;
    if (nz == 0.0f) return false;
    *height = -(nx * x + ny * y - (nx * c0.x + ny * c0.y + nz * c0.z)) / nz;
    return true;
}

// Gives the distance to the polygon, 0 inside it, limited to cap. FindBoundary passes its best
// distance so far and gets that value back when this boundary is no nearer.
float BoundaryDistance(const TrackSectionBoundary& b, float x, float y, float cap) {
    const float outX = std::fmax(std::fmax(b.boxMin[0] - x, x - b.boxMax[0]), 0.0f);
    const float outY = std::fmax(std::fmax(b.boxMin[1] - y, y - b.boxMax[1]), 0.0f);
    // The gap to the box on one axis cannot exceed the distance to the polygon inside it. With
    // boxMin[0] at 10, x at 3 and cap at 5, the gap of 7 ends the search before an edge is
    // visited.
    if (outX > cap || outY > cap) return cap;
    const Vector2* corners = b.Corners();
    const int n = b.cornerCount;
    if (outX == 0.0f && outY == 0.0f && IsPointInPolygon(x, y, corners, n)) return 0.0f;
    float best = cap;
    for (int i = 0; i < n; ++i) {
        const Vector2& p = corners[i];
        const Vector2& q = corners[i + 1 < n ? i + 1 : 0];
        const float d = DistancePointToSegment2D(p.x, p.y, q.x, q.y, x, y);
        if (d < best) best = d;
    }
    return best;
}

// ---- the layout ------------------------------------------------------------------

TrackSectionLayout& TrackSectionLayout::Get() {
    static TrackSectionLayout layout;
    return layout;
}

// Matches the upper numbers as well, so different numbers can lead to one boundary. A number of 0
// would match a boundary without an upper section.
TrackSectionBoundary* TrackSectionLayout::FindBoundaryBySection(int number) {
    auto match = [number](TrackSectionBoundary* b) {
        return b->number == number || b->upper == number || b->upper2 == number;
    };
    if (TrackSectionBoundary* b = mRegular.Find<TrackSectionBoundary>(match)) return b;
    return mOther.Find<TrackSectionBoundary>(match);
}

TrackVisibilityList* TrackSectionLayout::FindVisibilityList(int number) {
    TrackVisibilityList* v = mVisibility.Find<TrackVisibilityList>(
        [number](TrackVisibilityList* l) { return l->number == number; });
    // A repeated query for the same section is then met first. The order of this list is therefore
    // no guide to the order of the records in the chunk, and it changes while BuildTransitionList
    // or ApplyEntries runs.
    if (v != nullptr) mVisibility.MoveToFront(&v->links);
    return v;
}

TrackSectionBoundary* TrackSectionLayout::FindBoundary(const bVector3& point, float* bestDistance) {
    float best = kFarDistance;
    TrackSectionBoundary* nearest = nullptr;
    for (InPlaceLink* l = mRegular.First(); l != mRegular.End(); l = l->next) {
        auto* b = reinterpret_cast<TrackSectionBoundary*>(l);
        if (BoxHolds(*b, point.x, point.y) &&
            IsPointInPolygon(point.x, point.y, b->Corners(), b->cornerCount)) {
            // Moving the link inside the loop works because the function returns at once; going on
            // from l->next would follow the new order. Where boundaries overlap, the one found
            // last is met first next time.
            mRegular.MoveToFront(l);
            if (bestDistance != nullptr) *bestDistance = 0.0f;
            return b;
        }
        // best shrinks with each nearer boundary, so later ones are cut off sooner. On equal
        // distance the earlier one stays, and if none is nearer than kFarDistance the result is
        // null.
        const float d = BoundaryDistance(*b, point.x, point.y, best);
        if (d < best) {
            best = d;
            nearest = b;
        }
    }
    if (bestDistance != nullptr) *bestDistance = best;
    return nearest;
}

uint32_t TrackSectionLayout::FindTriangleUnder(const bVector3& point) {
    float highest = -999.0f;
    uint32_t key = 0;
    for (int i = 0; i < mTriangleCount; ++i) {
        const TrackBoundaryTriangle& t = mTriangles[i];
        if (!PointInPolygon2DVec4(point.x, point.y, reinterpret_cast<const Vector4*>(t.corners), 3)) continue;
        float h;
        if (TrianglePlaneHeight(t, point.x, point.y, &h) && h < point.z && h > highest) {
            highest = h;
            key = t.key;
        }
    }
    return key;
}

const TrackTransition* TrackSectionLayout::FindTransition(int number) {
    return mTransitions.Find<TrackTransition>(
        [number](TrackTransition* t) { return ListHolds(t->list1, t->count1, number); });
}

// Merges the visibility lists of the sections in list1 with the numbers of list2, without
// duplicates and in the order met. Numbers past capacity are dropped without notice, and the
// return value is the count written.
int TrackSectionLayout::BuildTransitionList(const TrackTransition& record, int16_t* out, int capacity) {
    int n = 0;
    auto add = [&](int number) {
        if (n < capacity && !ListHolds(out, n, number)) out[n++] = int16_t(number);
    };
    for (int i = 0; i < record.count1; ++i) {
        if (const TrackVisibilityList* v = FindVisibilityList(record.list1[i])) {
            for (int k = 0; k < v->count; ++k)
                add(v->Numbers()[k]);
        }
    }
    for (int i = 0; i < record.count2; ++i) {
        const int number = record.list2[i];
        add(number);
        // With gRegularCount at 10, a regular section of index 3 brings in its alternate of index
        // 13 too.
        if (IsRegularSection(number)) add(number + gRegularCount);
    }
    return n;
}

// Entries whose section has no visibility list are skipped. The undo record grows in the order the
// changes are made, which is why RemoveOverlay passes reverse to read it from the end.
void TrackSectionLayout::ApplyEntries(TrackVisibilityOverlay& overlay, TrackVisibilityOverlay* undo,
                                      bool reverse) {
    const int count = overlay.count;
    for (int k = 0; k < count; ++k) {
        const TrackOverlayEntry& e = overlay.Entries()[reverse ? count - 1 - k : k];
        TrackVisibilityList* v = FindVisibilityList(e.section);
        if (v == nullptr) continue;
        int16_t* numbers = v->Numbers();
        bool changed = false;
        if (e.add != 0) {
            if (!ListHolds(numbers, v->count, e.number) && v->count < v->capacity) {
                numbers[v->count++] = e.number;
                if (v->count > v->largestCount) v->largestCount = uint8_t(v->count);
                changed = true;
            }
        } else {
            for (int i = 0; i < v->count; ++i) {
                if (numbers[i] != e.number) continue;
                std::memmove(numbers + i, numbers + i + 1, sizeof(int16_t) * size_t(v->count - i - 1));
                --v->count;
                changed = true;
                break;
            }
        }
        SortAscending(numbers, v->count);
        // Only a change is undone: undoing an entry that changed nothing would
        // remove a number the list held before, or add one it never had.
        if (undo != nullptr && changed && undo->count < kUndoCapacity) {
            TrackOverlayEntry& inverse = undo->Entries()[undo->count++];
            inverse = e;
            inverse.add = e.add != 0 ? 0 : 1;
        }
    }
}

void TrackSectionLayout::ApplyOverlay(const char* name) {
    if (name == nullptr) return;
    TrackVisibilityOverlay* overlay =
        mOverlays.Find<TrackVisibilityOverlay>([name](TrackVisibilityOverlay* o) {
            // The stored name may fill its field without a terminating zero, so a copy one byte
            // longer supplies it.
            char own[sizeof o->name + 1];
            std::memcpy(own, o->name, sizeof o->name);
            own[sizeof o->name] = '\0';
            return StrICmp(own, name) == 0;
        });
    if (overlay == nullptr || overlay == mActiveOverlay) return;
    // One overlay is active at a time. The old one is undone before the new one is applied, so the
    // new undo record describes changes to the lists as they were without any overlay.
    if (mActiveOverlay != nullptr) RemoveOverlay();
    // There is room for kUndoCapacity entries whatever this overlay needs, and CheckOverlay
    // refuses an overlay with more. Zeroing the fixed part is enough, since its count of 0 means
    // that entries are written before they are read.
    const int bytes = int(sizeof(TrackVisibilityOverlay) + sizeof(TrackOverlayEntry) * kUndoCapacity);
    auto* undo = static_cast<TrackVisibilityOverlay*>(PoolMallocImpl(bytes, "VisibleSectionOverlay", 0));
    if (undo == nullptr) {
        ConsolePrintf("TrackSectionLayout: no memory for the undo record of overlay %s\n", name);
        return;
    }
    std::memset(undo, 0, sizeof *undo);
    std::strcpy(undo->name, "Undo");
    mActiveOverlay = overlay;
    mUndo = undo;
    ++gActiveOverlayCount;
    ApplyEntries(*overlay, undo, false);
    TrackStreamer::Get().RefreshZone();
}

void TrackSectionLayout::RemoveOverlay() {
    if (mActiveOverlay == nullptr) return;
    --gActiveOverlayCount;
    // Inverse entries go back last first, so that an overlay that touches
    // one number twice is undone exactly.
    ApplyEntries(*mUndo, nullptr, true);
    PoolFree(mUndo);
    mUndo = nullptr;
    mActiveOverlay = nullptr;
}

const TrackRegion* TrackSectionLayout::FindRegionById(int id) const {
    for (int i = 0; i < mRegionCount; ++i)
        if (mRegions[i].id == id) return &mRegions[i];
    return nullptr;
}

void TrackSectionLayout::RememberGroupKey(uint32_t key) {
    for (uint32_t& slot : mGroupKeys) {
        if (slot == 0) {
            slot = key;
            return;
        }
    }
}

int TrackSectionLayout::LoadLayoutChunk(ChunkHeader* chunk) {
    TrackSectionLayout& layout = Get();
    const uint32_t id = chunk->id & kChunkIdMask;
    if (id == TrackLayoutChunks::kOverlay) {
        auto* overlay = reinterpret_cast<TrackVisibilityOverlay*>(chunk->GetData());
        if (!CheckOverlay(chunk) || layout.mOverlays.Find<TrackVisibilityOverlay>(
                                        [overlay](TrackVisibilityOverlay* o) { return o == overlay; })) {
            ConsolePrintf("TrackSectionLayout: visibility overlay refused\n");
            return 0;
        }
        layout.mOverlays.AddTail(&overlay->links);
        return 1;
    }
    if (id != (TrackLayoutChunks::kLayoutContainer & kChunkIdMask)) return 0;
    LayoutParts parts;
    // The container already in use is refused, since its records are linked and adding them a
    // second time would break the lists.
    if (chunk == layout.mContainer || !CheckLayout(chunk, parts)) return 0;

    if (parts.header != nullptr) {
        // The count must be in place first, because IsRegularSection uses it to sort the
        // boundaries into the two lists below.
        std::memcpy(&gRegularCount, parts.header, sizeof gRegularCount);
        layout.mHeader = parts.header;
    }
    if (parts.boundaries != nullptr) {
        WalkRecords(parts.boundaries->GetData(), parts.boundaries->size, BoundarySize, [&](uint8_t* p) {
            auto* b = reinterpret_cast<TrackSectionBoundary*>(p);
            (IsRegularSection(b->number) ? layout.mRegular : layout.mOther).AddTail(&b->links);
            return true;
        });
    }
    if (parts.visibility != nullptr) {
        WalkRecords(parts.visibility->GetData(), parts.visibility->size, VisibilitySize, [&](uint8_t* p) {
            auto* v = reinterpret_cast<TrackVisibilityList*>(p);
            // Needs the boundaries linked above; visibility lists linked before them would find no
            // boundary from this container.
            v->boundary = layout.FindBoundaryBySection(v->number);
            layout.mVisibility.AddTail(&v->links);
            return true;
        });
    }
    if (parts.transitions != nullptr) {
        auto* t = reinterpret_cast<TrackTransition*>(parts.transitions->GetData());
        for (uint32_t i = 0; i < parts.transitions->size / sizeof(TrackTransition); ++i)
            layout.mTransitions.AddTail(&t[i].links);
    }
    if (parts.hasTriangles) {
        layout.mTriangles = reinterpret_cast<const TrackBoundaryTriangle*>(parts.triangles);
        layout.mTriangleCount = int(parts.triangleBytes / sizeof(TrackBoundaryTriangle));
    }
    layout.mContainer = chunk;
    CreateBoundaryMarkerModel();
    TrackStreamer::Get().ReevaluateSlots();
    return 1;
}

int TrackSectionLayout::UnloadLayoutChunk(ChunkHeader* chunk) {
    TrackSectionLayout& layout = Get();
    const uint32_t id = chunk->id & kChunkIdMask;
    if (id == TrackLayoutChunks::kOverlay) {
        auto* overlay = reinterpret_cast<TrackVisibilityOverlay*>(chunk->GetData());
        // Only an overlay that was taken is unlinked: a chunk of this id the
        // loader refused (an empty container, say) holds no links.
        if (!layout.mOverlays.Find<TrackVisibilityOverlay>(
                [overlay](TrackVisibilityOverlay* o) { return o == overlay; }))
            return 0;
        // The active overlay is undone before its record goes.
        if (overlay == layout.mActiveOverlay) layout.RemoveOverlay();
        InPlaceList::Remove(&overlay->links);
        return 1;
    }
    if (id != (TrackLayoutChunks::kLayoutContainer & kChunkIdMask)) return 0;
    layout.mRegular.Clear();
    layout.mOther.Clear();
    layout.mVisibility.Clear();
    layout.mTransitions.Clear();
    layout.mTriangles = nullptr;
    layout.mTriangleCount = 0;
    layout.mHeader = nullptr;
    layout.mContainer = nullptr;
    return 1;
}

int TrackSectionLayout::LoadRegions(ChunkHeader* chunk) {
    if (!Aligned(chunk->GetData(), 2)) {
        ConsolePrintf("TrackSectionLayout: regions refused\n");
        return 0;
    }
    TrackSectionLayout& layout = Get();
    layout.mRegions = reinterpret_cast<const TrackRegion*>(chunk->GetData());
    layout.mRegionCount = int(chunk->size / sizeof(TrackRegion));
    return 1;
}

int TrackSectionLayout::UnloadRegions(ChunkHeader* chunk) {
    TrackSectionLayout& layout = Get();
    // Another region chunk may have been loaded since, and its pointer and count must stay.
    if (layout.mRegions == reinterpret_cast<const TrackRegion*>(chunk->GetData())) {
        layout.mRegions = nullptr;
        layout.mRegionCount = 0;
    }
    return 1;
}

TrackVisibilityList* FindTrackSectionAt(const bVector3& point) {
    TrackSectionLayout& layout = TrackSectionLayout::Get();
    float distance = 0.0f;
    TrackSectionBoundary* b = layout.FindBoundary(point, &distance);
    // FindBoundary also returns the nearest boundary when none holds the point. A distance up to
    // 0.1 is accepted, so a point in a narrow gap between polygons still gets a section.
    if (b == nullptr || distance > 0.1f) return nullptr;
    // One outline can carry sections at several heights, so the key of the triangle under the
    // point selects upper or upper2. With no triangle below, or one with another key, the
    // boundary's own number is used.
    if (b->upper != 0) {
        const uint32_t key = layout.FindTriangleUnder(point);
        if (key != 0 && key == b->upperKey) return layout.FindVisibilityList(b->upper);
        if (key != 0 && key == b->upperKey2 && b->upper2 != 0) return layout.FindVisibilityList(b->upper2);
    }
    return layout.FindVisibilityList(b->number);
}

namespace {
// The layout container and the overlays are handled through the bundle
// layer's handler list; the regions through the chunk loader registry.
struct LayoutRegistration {
    // One pair of functions serves both the container and the overlays: they tell them apart by
    // chunk id and return 0 for an id that is neither.
    LayoutRegistration() {
        RegisterBundleChunkHandler(&TrackSectionLayout::LoadLayoutChunk,
                                   &TrackSectionLayout::UnloadLayoutChunk);
    }
} sLayoutRegistration;
ChunkLoader sRegionLoader(TrackLayoutChunks::kRegions, &TrackSectionLayout::LoadRegions,
                          &TrackSectionLayout::UnloadRegions);
} // namespace
