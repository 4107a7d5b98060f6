#pragma once
// How a track is cut into sections: the ground-plane boundary of every
// section, the visibility lists (which sections must be in memory while a
// player is in a section), the transition records that widen them where
// sections meet, the boundary triangles that tell stacked sections apart,
// named overlays that change the visibility lists at run time (with undo),
// and the regions. All of it arrives as chunks and is used in place; the
// loaders check every record first, then link records into lists and turn
// numbers into pointers. Coordinates are the renderer's (z up); only x and y
// matter except for the triangle heights.
//
// Section numbers are letter × 100 + n with letter 1 ('A') to 26 ('Z').
#include "core/Chunk.h"
#include "core/Vector.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>

// ---- section numbers ---------------------------------------------------------

namespace TrackSectionNumbers {
constexpr int kLetterU = 21, kLetterW = 23, kLetterX = 24, kLetterY = 25, kLetterZ = 26;
// Numbers that every allocating phase of the streamer may load.
constexpr int kSpecial[] = {2100, 2300, 2400, 2500, 2600};
constexpr int kMainPoolSection = 2500; // always placed in the main pool

inline int Letter(int number) {
    return number / 100;
}
inline int Index(int number) {
    return number % 100;
}
inline bool IsSpecial(int number) {
    for (int s : kSpecial)
        if (s == number) return true;
    return false;
}
inline bool IsDrivableLetter(int number) {
    return Letter(number) >= 1 && Letter(number) <= 10;
}
inline bool IsTextureLetter(int number) { // 'W' or 'Y'
    return Letter(number) == kLetterW || Letter(number) == kLetterY;
}
inline bool IsGeometryLetter(int number) { // 'U' or 'X'
    return Letter(number) == kLetterU || Letter(number) == kLetterX;
}
inline bool IsLateY(int number) {
    return Letter(number) == kLetterY && Index(number) >= 90;
}
} // namespace TrackSectionNumbers

// The number of regular numbers per letter (N): 10 until a layout header
// arrives.
int GetRegularSectionCount();
// Drivable letter and 1 <= n < N.
bool IsRegularSection(int number);
// N <= n < 2N (any letter).
bool IsAlternateSection(int number);
// "%c%d", or "--" for 0 or less; one of four rotating buffers.
const char* FormatSectionName(int number);

// ---- records used in place -----------------------------------------------------

struct TrackStreamingSection;

// Boundary (chunk 0x34152): 48 bytes, then the corners.
struct TrackSectionBoundary {
    InPlaceLink links;
    int16_t number;
    uint8_t cornerCount;
    uint8_t pad;
    int16_t upper;  // 0 = none
    int16_t upper2; // the second upper section
    uint32_t upperKey;
    uint32_t upperKey2;
    float boxMin[2];
    float boxMax[2];
    uint8_t unused[8];

    const Vector2* Corners() const { return reinterpret_cast<const Vector2*>(this + 1); }
};
static_assert(sizeof(TrackSectionBoundary) == 48);

// Visibility list (chunk 0x34153): 20 + 2 × capacity bytes.
struct TrackVisibilityList {
    InPlaceLink links;
    TrackSectionBoundary* boundary;
    int16_t number;
    uint8_t largestCount;
    uint8_t capacity;
    int16_t count;

    int16_t* Numbers() { return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(this) + 18); }
    const int16_t* Numbers() const {
        return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(this) + 18);
    }
};
static_assert(sizeof(TrackVisibilityList) == 20);

// Transition record (chunk 0x34155), 76 bytes.
struct TrackTransition {
    InPlaceLink links;
    uint8_t unused[16];
    int16_t count1;
    int16_t list1[16]; // the sections that meet here
    int16_t count2;
    int16_t list2[8]; // sections needed in addition
};
static_assert(sizeof(TrackTransition) == 76);

// Boundary triangle (chunk 0x34156), 64 bytes.
struct TrackBoundaryTriangle {
    uint32_t key;
    uint8_t unused[12];
    bVector3 corners[3];
};
static_assert(sizeof(TrackBoundaryTriangle) == 64);

// Visibility overlay (chunk 0x34158): 52 bytes, then the entries.
struct TrackOverlayEntry {
    uint8_t add; // 1 add, 0 remove
    uint8_t spare;
    int16_t section;
    int16_t number;
};
static_assert(sizeof(TrackOverlayEntry) == 6);

struct TrackVisibilityOverlay {
    InPlaceLink links;
    char name[40];
    int32_t count;

    TrackOverlayEntry* Entries() { return reinterpret_cast<TrackOverlayEntry*>(this + 1); }
};
static_assert(sizeof(TrackVisibilityOverlay) == 52);

// Layout group (chunk 0x34113): 20 + 8 × count bytes.
struct TrackLayoutGroupEntry {
    int16_t number;
    uint16_t offset128; // the section's offset inside the group, in 128-byte units
    TrackStreamingSection* section;
};
static_assert(sizeof(TrackLayoutGroupEntry) == 8);

struct TrackLayoutGroup {
    uint32_t fileOffset; // in stream file 1
    uint32_t size;
    char name[11];
    uint8_t count;

    TrackLayoutGroupEntry* Entries() { return reinterpret_cast<TrackLayoutGroupEntry*>(this + 1); }
    const TrackLayoutGroupEntry* Entries() const {
        return reinterpret_cast<const TrackLayoutGroupEntry*>(this + 1);
    }
    uint32_t RecordSize() const { return 20 + 8u * count; }
};
static_assert(sizeof(TrackLayoutGroup) == 20);

// Region (chunk 0x34201), 408 bytes.
struct TrackRegion {
    uint8_t unused0[128];
    char name[146]; // zero-terminated; it names the stream file
    int16_t id;
    uint8_t unused276[132];
};
static_assert(sizeof(TrackRegion) == 408);

namespace TrackLayoutChunks {
constexpr uint32_t kSectionTable = 0x34110;
constexpr uint32_t kOtherTable = 0x34111;
constexpr uint32_t kOtherRecords = 0x34112;
constexpr uint32_t kLayoutGroups = 0x34113;
constexpr uint32_t kLayoutContainer = 0x80034150;
constexpr uint32_t kHeader = 0x34151;
constexpr uint32_t kBoundaries = 0x34152;
constexpr uint32_t kVisibility = 0x34153;
constexpr uint32_t kTransitions = 0x34155;
constexpr uint32_t kTriangles = 0x34156;
constexpr uint32_t kOverlay = 0x34158;
constexpr uint32_t kRegions = 0x34201;
} // namespace TrackLayoutChunks

// ---- the layout ------------------------------------------------------------------

class TrackSectionLayout {
public:
    static constexpr int kUndoCapacity = 4096;
    static constexpr int kTransitionListCapacity = 384;
    static constexpr int kRememberedGroupKeys = 256;
    static constexpr float kFarDistance = 9999999.0f;

    static TrackSectionLayout& Get();

    TrackSectionBoundary* FindBoundaryBySection(int number);
    // Moves a hit to the front of the set.
    TrackVisibilityList* FindVisibilityList(int number);
    // The regular boundary that holds the point (distance 0), else the one
    // nearest to it; null when there is none.
    TrackSectionBoundary* FindBoundary(const bVector3& point, float* bestDistance);
    // Key of the highest boundary triangle under the point (its plane below
    // the point's z, above -999); 0 when none.
    uint32_t FindTriangleUnder(const bVector3& point);
    // The union, in order and without repeats, of the visibility lists of the
    // sections of list1, then list2's sections, each regular one followed by
    // its alternate; at most capacity numbers.
    int BuildTransitionList(const TrackTransition& record, int16_t* out, int capacity);
    // The first transition record whose list1 holds the number, or null.
    const TrackTransition* FindTransition(int number);

    void ApplyOverlay(const char* name);
    void RemoveOverlay();
    const TrackVisibilityOverlay* ActiveOverlay() const { return mActiveOverlay; }

    const TrackRegion* FindRegionById(int id) const;

    void RememberGroupKey(uint32_t key);
    uint32_t RememberedGroupKey(int slot) const {
        return slot >= 0 && slot < kRememberedGroupKeys ? mGroupKeys[slot] : 0;
    }

    const void* Header() const { return mHeader; }
    int TriangleCount() const { return mTriangleCount; }
    bool IsLoaded() const { return !mRegular.IsEmpty() || !mOther.IsEmpty() || !mVisibility.IsEmpty(); }

    // Loaders (the layout container and overlays go through the bundle
    // layer's handler list, the regions through the chunk loader registry).
    static int LoadLayoutChunk(ChunkHeader* chunk);
    static int UnloadLayoutChunk(ChunkHeader* chunk);
    static int LoadRegions(ChunkHeader* chunk);
    static int UnloadRegions(ChunkHeader* chunk);

private:
    TrackSectionLayout() = default;

    void ApplyEntries(TrackVisibilityOverlay& overlay, TrackVisibilityOverlay* undo, bool reverse);

    InPlaceList mRegular;
    InPlaceList mOther;
    InPlaceList mVisibility;
    InPlaceList mTransitions;
    InPlaceList mOverlays;
    const void* mHeader = nullptr;
    const ChunkHeader* mContainer = nullptr;
    const TrackBoundaryTriangle* mTriangles = nullptr;
    int mTriangleCount = 0;
    TrackVisibilityOverlay* mActiveOverlay = nullptr;
    TrackVisibilityOverlay* mUndo = nullptr;
    const TrackRegion* mRegions = nullptr;
    int mRegionCount = 0;
    uint32_t mGroupKeys[kRememberedGroupKeys] = {};
};

// Overlays applied at the moment (read by scenery drawing).
extern int gActiveOverlayCount;

// The distance from the point to the boundary polygon, capped at cap: cap when
// the point lies farther than cap outside the box; 0 inside the polygon.
float BoundaryDistance(const TrackSectionBoundary& boundary, float x, float y, float cap);

// The visibility list of the section at the point, or null: the boundary
// that holds the point (or lies within 0.1 of it), told apart from a bridge's
// upper sections by the triangle under the point.
TrackVisibilityList* FindTrackSectionAt(const bVector3& point);

// Ground-plane helpers shared with road navigation.
bool IsPointInPolygon(float x, float y, const Vector2* corners, int count);
// a→b and c→d cross, both crossing parameters in [0, 1]; parallel segments
// never cross.
bool SegmentsIntersect2D(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d);
float ManhattanDistance2D(const Vector2& p, const Vector2& q);
// out = (p.x·m0 + p.y·m2 + m4, p.x·m1 + p.y·m3 + m5).
void TransformPoint2D(Vector2& out, const float m[6], const Vector2& p);
// The height of the world under a render-space point (probe 0.025 above it);
// the point's own z with found = false when there is no ground.
float WorldHeightAtRenderPoint(const bVector3& point, bool* found);
// The plane height of a boundary triangle at (x, y); false for a vertical one.
bool TrianglePlaneHeight(const TrackBoundaryTriangle& t, float x, float y, float* height);
