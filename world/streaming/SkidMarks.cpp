/*
 * Stores skid and scrape marks as strips of points, files the strips in 64-unit ground cells and
 * draws them as quads. A SkidMaker feeds points to its current strip and starts another through
 * NewSkidSet when that strip is full or the kind or row changes. Strips and cells live in two
 * fixed pools, each with a list kept in order of use; when a pool is full, the tail of its list is
 * destroyed to make room. DrawSkids walks the cells and then their strips, moving what it shows
 * forward in those lists. Both pools must exist before a mark can be made.
 */
#include "world/streaming/SkidMarks.h"

#include "core/Hash.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "game/sim/SimClock.h"
#include "world/WorldServices.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// In each pair the first value is for skids, the second for scrapes.
constexpr float kMergeLimit[2] = {3.0f, 1.0f};
constexpr float kShortSegment[2] = {0.25f, 0.1f};
// Bends are measured as 1 minus the cosine of the turn: 0.2 is about 37 degrees, 0.002 about 3.6.
constexpr float kBendLimit = 0.2f;
constexpr float kStraight = 0.002f;
constexpr float kLift = 0.05f;
constexpr uint32_t kCellRefreshFrames = 300;

SlotPool* gSetPool = nullptr;
SlotPool* gCellPool = nullptr;
const TextureInfo* gTextures[2] = {};
InPlaceList& Strips() {
    static InPlaceList list;
    return list;
}
InPlaceList& Cells() {
    static InPlaceList list;
    return list;
}
// The scrape jitter has a generator of its own: drawing the marks must not
// change what the simulation draws.
uint32_t gJitterState = 0x2F6B3A1Du;

// The cast holds only while the link is the first member of SkidLink.
SkidSet* SetOfLink(InPlaceLink* l) {
    return reinterpret_cast<SkidLink<SkidSet>*>(l)->owner;
}
SkidSet* SetOfCellLink(InPlaceLink* l) {
    return reinterpret_cast<SkidLink<SkidSet>*>(l)->owner;
}
SkidCell* CellOfLink(InPlaceLink* l) {
    return reinterpret_cast<SkidLink<SkidCell>*>(l)->owner;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void Grow(float lo[3], float hi[3], const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
    }
}

// A 64-unit cell coordinate of a value, limited to the 16 bits it is packed
// in (a value out of range gives the edge cell, never an overflow).
uint32_t CellCoordinate(float v) {
    // Multiplying by 65536 and shifting right by 22 divides by 64 and rounds down: 100 gives cell
    // 1, and -1 gives cell -1, packed as 0xFFFF. The upper bound is the largest float below 2^31.
    const float scaled = std::clamp(v * 65536.0f, -2147483648.0f, 2147483520.0f);
    return uint32_t(int32_t(scaled) >> 22) & 0xFFFFu;
}

int8_t PackHalfWidth(float v) {
    // Steps of 1/64 unit, cut toward zero: 0.5 is stored as 32, and widths above 127/64 are held
    // at 127.
    const float scaled = std::clamp(v * 64.0f, -128.0f, 127.0f);
    return int8_t(scaled);
}

} // namespace

// ---- decal types ------------------------------------------------------------------------

int SkidDecalRow(int decalType) {
    static constexpr int kRows[8] = {2, 1, 0, 3, 3, 2, 1, 0};
    return decalType >= 0 && decalType < 8 ? kRows[decalType] : 0;
}

const char* SkidDecalName(int decalType) {
    static constexpr const char* kNames[8] = {"DECAL_TYPE_SKID_CONCRETE",   "DECAL_TYPE_SKID_DIRT",
                                              "DECAL_TYPE_SKID_GRASS",      "DECAL_TYPE_SKID_SAND",
                                              "DECAL_TYPE_SCRAPE_METAL",    "DECAL_TYPE_SCRAPE_PLASTIC",
                                              "DECAL_TYPE_SCRAPE_WOOD",     "DECAL_TYPE_SCRAPE_CONCRETE"};
    return decalType >= 0 && decalType < 8 ? kNames[decalType] : nullptr;
}

// The y cell fills the high half: (100, -1) gives 0xFFFF0001. Height plays no part, so marks on a
// bridge and beneath it share a cell.
uint32_t SkidCellKey(float x, float y) {
    return CellCoordinate(y) << 16 | CellCoordinate(x);
}

// ---- strips -----------------------------------------------------------------------------

SkidSet::SkidSet(int kind, int row) : mKind(kind), mRow(row) {
    const float r = float(row);
    // The corner order matches the quad built in DrawSkids: u runs along the segment and v across
    // it. Row 2 covers v from 0.5 to 0.75.
    const float uv[4][2] = {{0, r / 4}, {1, r / 4}, {1, (r + 1) / 4}, {0, (r + 1) / 4}};
    std::copy(&uv[0][0], &uv[0][0] + 8, &mUv[0][0]);
}

// The hook is the address of an outside pointer to this strip. Nulling that pointer keeps its
// holder from using a freed strip, so the holder must stay alive until the hook is cleared.
void SkidSet::ClearHook() {
    if (mHook != nullptr) *mHook = nullptr;
    mHook = nullptr;
}

void SkidSet::AttachHook(SkidSet** holder) {
    if (holder == nullptr) return;
    // A strip has one hook, so an earlier holder loses its pointer here. This must precede the
    // write below: a holder attaching again would otherwise be nulled.
    ClearHook();
    *holder = this;
    mHook = holder;
}

void SkidSet::DetachHook(SkidSet** holder) {
    if (holder == nullptr || *holder == nullptr) return;
    SkidSet* set = *holder;
    // A hook that belongs to another holder is left in place.
    if (set->mHook == holder) set->ClearHook();
    *holder = nullptr;
}

// Returns 1 only when another point is needed and the strip is full, which makes SkidMaker start a
// new strip; nothing has changed in that case.
int SkidSet::AddPoint(const Vector3& point, const Vector3& halfWidth, float opacity) {
    const int kind = mKind == kSkidKindScrape ? 1 : 0;
    Vector3 direction{0, 0, 0};
    float length = 0.0f;
    bool replace = false;
    if (mCount >= 1) {
        const SkidPoint& last = mPoints[mCount - 1];
        const Vector3 d{point.x - last.position[0], point.y - last.position[1], point.z - last.position[2]};
        length = Vector3Length(d);
        // A point on the last one adds nothing (and has no direction).
        if (!(length > 0.0f)) return 0;
        direction = Vector3{d.x / length, d.y / length, d.z / length};
    }
    if (mCount >= 2) {
        const float bend = 1.0f - Vector3Dot(direction, mLastDirection);
        const float total = length + mSegmentLength;
        if (bend > kBendLimit) {
            ClearHook();
            return 0;
        }
        // A nearly straight step, or a very short total, moves the last point instead of adding
        // one, so even a full strip can lengthen. A skid segment of 2 units plus a straight 0.5
        // becomes 2.5, but 2.8 plus 0.5 exceeds 3 and needs a new point. The stored direction
        // stays that of the segment's first step, so a slow curve adds up until it passes
        // kStraight.
        if (total <= kMergeLimit[kind] && (bend < kStraight || total < kShortSegment[kind])) {
            replace = true;
            mSegmentLength = total;
        }
    }
    if (!replace) {
        if (mCount == kMaxPoints) return 1;
        ++mCount;
        // Every segment, the first too, gives the direction the next point
        // is measured against.
        if (mCount >= 2) mLastDirection = direction;
        mSegmentLength = length;
    }
    Vector3 p = point;
    // The jitter is stored, so the next point's length and direction are measured from the shifted
    // height.
    if (mKind == kSkidKindScrape) p.z += (RandomFloatWithState(2.0f, gJitterState) - 1.0f) * 0.02f;
    SkidPoint& packed = mPoints[mCount - 1];
    packed.position[0] = p.x;
    packed.position[1] = p.y;
    packed.position[2] = p.z;
    packed.halfWidth[0] = PackHalfWidth(halfWidth.x);
    packed.halfWidth[1] = PackHalfWidth(halfWidth.y);
    packed.halfWidth[2] = PackHalfWidth(halfWidth.z);
    packed.opacity = uint8_t(std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f));
    const float plus[3] = {p.x + halfWidth.x, p.y + halfWidth.y, p.z + halfWidth.z};
    const float minus[3] = {p.x - halfWidth.x, p.y - halfWidth.y, p.z - halfWidth.z};
    // The box only grows: when the last point is moved, its former place stays inside.
    Grow(mBoxMin, mBoxMax, plus);
    Grow(mBoxMin, mBoxMax, minus);
    // A strip is filed by its first point and may run beyond that 64-unit square, so the cell is
    // culled by this box and not by its key.
    if (mCell != nullptr) {
        Grow(mCell->mBoxMin, mCell->mBoxMax, mBoxMin);
        Grow(mCell->mBoxMin, mCell->mBoxMax, mBoxMax);
    }
    for (int k = 0; k < 3; ++k)
        mCentre[k] = 0.5f * (mBoxMin[k] + mBoxMax[k]);
    return 0;
}

// ---- cells ------------------------------------------------------------------------------

int SkidCell::CountStrips() const {
    int n = 0;
    // The callback accepts no link, so Find runs through the whole list.
    const_cast<InPlaceList&>(mStrips).Find<InPlaceLink>([&n](InPlaceLink*) {
        ++n;
        return false;
    });
    return n;
}

void InitSkidCells() {
    if (gCellPool != nullptr) return;
    gCellPool = NewSlotPool(sizeof(SkidCell), 40, "ClanSlotPool", 0);
    // Without growth the pool stays at 40 slots, and FindSkidCell has to evict.
    gCellPool->ClearFlags(SlotPool::kGrow);
}

void InitSkids(int count) {
    // A second call keeps the existing pool. A count of zero or less makes none, and NewSkidSet
    // then returns null.
    if (gSetPool != nullptr || count <= 0) return;
    gSetPool = NewSlotPool(sizeof(SkidSet), count, "SkidSetSlotPool", 0);
    gSetPool->ClearFlags(SlotPool::kGrow);
    gTextures[0] = WorldRenderer().GetTexture(StringHash("SKID_COMBINED"));
    gTextures[1] = WorldRenderer().GetTexture(StringHash("SCRAPE_COMBINED"));
}

void DestroyAllSkids() {
    while (!Strips().IsEmpty())
        DestroySkidSet(SetOfLink(Strips().First()));
}

void ShutdownSkids() {
    // The strips must go while their pool still exists. Their cells remain, empty.
    DestroyAllSkids();
    DeleteSlotPool(gSetPool);
    gSetPool = nullptr;
    gTextures[0] = gTextures[1] = nullptr;
}

void ShutdownSkidCells() {
    while (!Cells().IsEmpty())
        DestroySkidCell(CellOfLink(Cells().First()));
    DeleteSlotPool(gCellPool);
    gCellPool = nullptr;
}

SkidCell* FindSkidCell(const Vector3& point) {
    // A NaN would pass through the clamp in CellCoordinate, so it is stopped here.
    if (gCellPool == nullptr || !Finite(point)) return nullptr;
    const uint32_t key = SkidCellKey(point.x, point.y);
    SkidCell* cell = nullptr;
    Cells().Find<InPlaceLink>([&](InPlaceLink* l) {
        if (CellOfLink(l)->mKey != key) return false;
        cell = CellOfLink(l);
        return true;
    });
    if (cell != nullptr) {
        Cells().MoveToFront(&cell->mLinks.link);
        cell->mLastUse = SimFrameCounter;
        return cell;
    }
    // The tail is the cell unused for longest, and its strips go with it: with 40 cells live, a
    // point in a 41st square costs one of them.
    if (gCellPool->IsFull()) DestroySkidCell(CellOfLink(Cells().End()->prev));
    void* slot = gCellPool->Malloc();
    if (slot == nullptr) return nullptr;
    cell = new (slot) SkidCell();
    cell->mKey = key;
    cell->mLastUse = SimFrameCounter;
    Cells().AddHead(&cell->mLinks.link);
    return cell;
}

void DestroySkidCell(SkidCell* cell) {
    if (cell == nullptr) return;
    // Strips hold a pointer to their cell, so they go first; each one unlinks itself, which ends
    // the loop.
    while (!cell->mStrips.IsEmpty())
        DestroySkidSet(SetOfCellLink(cell->mStrips.First()));
    InPlaceList::Remove(&cell->mLinks.link);
    cell->~SkidCell();
    gCellPool->Free(cell);
}

SkidSet* NewSkidSet(const Vector3& point, const Vector3& halfWidth, int kind, int row, float opacity) {
    if (gSetPool == nullptr || gCellPool == nullptr || !Finite(point) || !Finite(halfWidth)) return nullptr;
    // Room is made before the cell lookup, which may itself evict a cell with all its strips. A
    // caller's plain pointer to another strip can therefore be dead on return.
    if (gSetPool->IsFull()) DestroySkidSet(SetOfLink(Strips().End()->prev));
    SkidCell* cell = FindSkidCell(point);
    if (cell == nullptr) return nullptr;
    void* slot = gSetPool->Malloc();
    if (slot == nullptr) return nullptr;
    auto* set = new (slot) SkidSet(kind == kSkidKindScrape ? kSkidKindScrape : kSkidKindSkid, row & 3);
    // Set before AddPoint, so that the first point also grows the cell's box.
    set->mCell = cell;
    cell->mStrips.AddTail(&set->mCellLinks.link);
    set->AddPoint(point, halfWidth, opacity);
    Strips().AddHead(&set->mLinks.link);
    return set;
}

void DestroySkidSet(SkidSet* set) {
    if (set == nullptr) return;
    // The hook's holder and the maker both lose their pointers before the slot is freed. The cell
    // stays even if this was its last strip.
    set->ClearHook();
    if (set->mMaker != nullptr && set->mMaker->mCurrent == set) set->mMaker->mCurrent = nullptr;
    InPlaceList::Remove(&set->mLinks.link);
    InPlaceList::Remove(&set->mCellLinks.link);
    set->~SkidSet();
    gSetPool->Free(set);
}

int CountSkidSets() {
    return gSetPool != nullptr ? gSetPool->NumAllocated : 0;
}

int CountSkidCells() {
    return gCellPool != nullptr ? gCellPool->NumAllocated : 0;
}

// Oldest by use, not by creation, since drawing a strip moves it to the front.
SkidSet* OldestSkidSet() {
    return Strips().IsEmpty() ? nullptr : SetOfLink(Strips().End()->prev);
}

SkidCell* OldestSkidCell() {
    return Cells().IsEmpty() ? nullptr : CellOfLink(Cells().End()->prev);
}

// ---- the skid maker -------------------------------------------------------------------------

SkidMaker::~SkidMaker() {
    // The strip outlives its maker; without this, DestroySkidSet would follow a pointer to a maker
    // that is gone.
    if (mCurrent != nullptr) mCurrent->mMaker = nullptr;
}

void SkidMaker::Adopt(SkidSet* set) {
    if (mCurrent != nullptr) mCurrent->mMaker = nullptr;
    mCurrent = set;
    if (set != nullptr) set->mMaker = this;
}

void SkidMaker::AddPoint(const void* owner, const Vector3& point, const Vector3& halfWidth, int kind, int row,
                         float opacity) {
    if (!Finite(point) || !Finite(halfWidth) || !std::isfinite(opacity)) return;
    if (mCurrent != nullptr && mCurrent->mKind == kind && mCurrent->mRow == row &&
        mCurrent->AddPoint(point, halfWidth, opacity) == 0)
        return;
    SkidSet* set;
    if (mCurrent != nullptr && mCurrent->mCount > 0) {
        // The new strip starts where the old one ended.
        SkidSet* old = mCurrent;
        // Position and width are copied out because NewSkidSet may evict the old strip. In that
        // case mCurrent is already null when Adopt runs.
        const SkidPoint& last = old->mPoints[old->mCount - 1];
        const Vector3 from{last.position[0], last.position[1], last.position[2]};
        const Vector3 width{last.halfWidth[0] / 64.0f, last.halfWidth[1] / 64.0f, last.halfWidth[2] / 64.0f};
        old->ClearHook();
        set = NewSkidSet(from, width, kind, row, last.opacity / 255.0f);
        if (set != nullptr) set->AddPoint(point, halfWidth, opacity);
    } else {
        set = NewSkidSet(point, halfWidth, kind, row, opacity);
    }
    Adopt(set);
    // The colour is taken once per strip; points added later keep it.
    if (set != nullptr && owner != nullptr) set->mColour = WorldCarRenderer().GetSkidColour(owner);
}

// ---- drawing ----------------------------------------------------------------------------

int SkidFade(int s) {
    if (s > 10) return 0;
    // Sizes 5 to 10 fade from 214 down to 0, and 7 gives 128. A size of 4 would wrap from 256 to
    // 0, fully opaque, so DrawSkids skips sizes up to 4 first.
    return int(256 - (s - 4) * 256 / 6) & 0xFF;
}

namespace {

// The view's size of the sphere through two points: 0 behind the view plane.
float SegmentPixelSize(const WorldViewInfo& v, const float a[3], const float b[3]) {
    float mid[3], half = 0.0f, l = 0.0f, ahead = 0.0f;
    for (int k = 0; k < 3; ++k) {
        mid[k] = 0.5f * (a[k] + b[k]);
        half += (b[k] - a[k]) * (b[k] - a[k]);
        const float d = mid[k] - v.position[k];
        l += d * d;
        ahead += d * v.direction[k];
    }
    const float g = 0.5f * std::sqrt(half);
    l = std::sqrt(l);
    if (ahead + g < 0.0f) return 0.0f;
    // The size is measured at the near side of the sphere: radius 32 at distance 132 gives 0.32 of
    // pixelScale. From two radii inward it is held at pixelScale, which also avoids dividing by
    // zero or less.
    return g < l - g ? g * v.pixelScale / (l - g) : v.pixelScale;
}

int PixelSize(const WorldViewInfo& v, float radius, float distance) {
    // Within half a radius the size is held at twice pixelScale, so a distance of zero never
    // divides.
    const float size = distance > 0.5f * radius ? radius * v.pixelScale / distance : 2.0f * v.pixelScale;
    if (!std::isfinite(size)) return 0;
    return int(std::clamp(size, -2147483648.0f, 2147483520.0f));
}

} // namespace

void DrawSkids(const render::eView& view) {
    WorldRenderServices& renderer = WorldRenderer();
    WorldViewInfo info;
    if (!renderer.GetViewInfo(view, info)) return;
    InPlaceLink* l = Cells().First();
    while (l != Cells().End()) {
        // Saved first, because moving the cell to the front changes its next link.
        InPlaceLink* next = l->next;
        SkidCell* cell = CellOfLink(l);
        l = next;
        if (SegmentPixelSize(info, cell->mBoxMin, cell->mBoxMax) <= 10.0f ||
            renderer.GetVisibleState(view, cell->mBoxMin, cell->mBoxMax, nullptr) == 0)
            continue;
        // A visible cell is moved up at most once in 300 frames, enough to keep it from the tail.
        if (SimFrameCounter - cell->mLastUse > kCellRefreshFrames) {
            cell->mLastUse = SimFrameCounter;
            Cells().MoveToFront(&cell->mLinks.link);
        }
        for (InPlaceLink* sl = cell->mStrips.First(); sl != cell->mStrips.End(); sl = sl->next) {
            SkidSet* set = SetOfCellLink(sl);
            if (renderer.GetVisibleState(view, set->mBoxMin, set->mBoxMax, nullptr) == 0) continue;
            float d = 0.0f;
            for (int k = 0; k < 3; ++k)
                d += (set->mCentre[k] - info.position[k]) * (set->mCentre[k] - info.position[k]);
            const int s = PixelSize(info, 1.0f, std::sqrt(d));
            if (s <= 4) continue;
            const int fade = SkidFade(s);
            for (int i = 0; i + 1 < set->mCount; ++i) {
                const SkidPoint& p1 = set->mPoints[i];
                const SkidPoint& p2 = set->mPoints[i + 1];
                // The corners run around the quad: start and end on the plus side, then end and
                // start on the minus side.
                const SkidPoint* ends[4] = {&p1, &p2, &p2, &p1};
                const float signs[4] = {1, 1, -1, -1};
                WorldPoly poly;
                for (int c = 0; c < 4; ++c) {
                    for (int k = 0; k < 3; ++k)
                        poly.corners[c][k] = ends[c]->position[k] + signs[c] * float(ends[c]->halfWidth[k]) / 64.0f;
                    poly.corners[c][2] += kLift;
                    poly.uv[c][0] = set->mUv[c][0];
                    poly.uv[c][1] = set->mUv[c][1];
                    // Fade is subtracted, not multiplied: at size 7, opacity 255 leaves 127 and
                    // opacity 100 leaves nothing.
                    const int alpha = std::max(0, int(ends[c]->opacity) - fade);
                    poly.colours[c] = (set->mColour & 0x00FFFFFFu) | uint32_t(alpha) << 24;
                }
                renderer.AddDecalPoly(set->mKind, poly);
            }
            // This list uses a different link from the cell's list, so the walk above is not
            // disturbed.
            Strips().MoveToFront(&set->mLinks.link);
        }
    }
}
