#pragma once
// Skid marks: strips of up to 8 points left by sliding tyres and scraping
// bodywork, drawn as textured quads 0.05 above the ground. Each wheel's skid
// maker continues its current strip, merges points along straight runs and
// starts a new strip when the strip is full or the kind or texture row
// changes. Strips live in a fixed pool of 128, grouped into cells of a
// 64-unit grid for culling; strips and cells are recycled least recently
// used first, and distant strips fade out. Render axes (z up). Nothing is
// allocated after start-up.
#include "core/Vector.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>

struct TextureInfo;
namespace render {
struct eView;
}

enum SkidKind : int { kSkidKindSkid = 0, kSkidKindScrape = 1 };

// The texture row of a surface's decal type (0..7), as the car side picks it.
int SkidDecalRow(int decalType);
const char* SkidDecalName(int decalType);

struct SkidPoint {
    float position[3];
    int8_t halfWidth[3]; // units of 1/64
    uint8_t opacity;
};
static_assert(sizeof(SkidPoint) == 16);

class SkidCell;
class SkidMaker;

// A list link that knows the record it belongs to.
template <class T> struct SkidLink {
    InPlaceLink link;
    T* owner;
};

class SkidSet {
public:
    static constexpr int kMaxPoints = 8;

    // Adds a point: 0 when the strip took it (appended, merged into its last
    // point, or dropped as a sharp bend), 1 when the strip is full.
    virtual int AddPoint(const Vector3& point, const Vector3& halfWidth, float opacity);

    // For the strip the holder points to: clears the holder and forgets it.
    static void DetachHook(SkidSet** holder);
    // Makes the holder point at the strip; the strip clears it when it ends
    // or is destroyed.
    void AttachHook(SkidSet** holder);

    int GetKind() const { return mKind; }
    int GetRow() const { return mRow; }
    int GetPointCount() const { return mCount; }
    const SkidPoint& GetPoint(int i) const { return mPoints[i]; }
    uint32_t GetColour() const { return mColour; }
    void SetColour(uint32_t colour) { mColour = colour; }
    const float* GetCentre() const { return mCentre; }
    float GetSegmentLength() const { return mSegmentLength; }
    SkidCell* GetCell() const { return mCell; }

protected:
    virtual ~SkidSet() = default;

private:
    friend class SkidCell;
    friend class SkidMaker;
    friend SkidSet* NewSkidSet(const Vector3&, const Vector3&, int, int, float);
    friend void DestroySkidSet(SkidSet* set);
    friend void DrawSkids(const render::eView& view);

    SkidSet(int kind, int row);
    void ClearHook();

    SkidLink<SkidSet> mLinks{{}, this};     // the global strip list, most recently drawn first
    SkidLink<SkidSet> mCellLinks{{}, this}; // the cell's strips
    SkidCell* mCell = nullptr;
    SkidSet** mHook = nullptr;
    SkidMaker* mMaker = nullptr; // the maker whose current strip this is
    int mKind;
    int mRow;
    Vector3 mLastDirection{0, 0, 0};
    float mSegmentLength = 0.0f;
    float mBoxMin[3] = {1e30f, 1e30f, 1e30f};
    float mBoxMax[3] = {-1e30f, -1e30f, -1e30f};
    SkidPoint mPoints[kMaxPoints] = {};
    int mCount = 0;
    float mCentre[3] = {};
    uint32_t mColour = 0x80808080u;
    float mUv[4][2] = {};
};

class SkidCell {
public:
    uint32_t GetKey() const { return mKey; }
    uint32_t GetLastUse() const { return mLastUse; }
    int CountStrips() const;

private:
    friend class SkidSet;
    friend SkidCell* FindSkidCell(const Vector3& point);
    friend void DestroySkidCell(SkidCell* cell);
    friend SkidSet* NewSkidSet(const Vector3&, const Vector3&, int, int, float);
    friend void DestroySkidSet(SkidSet* set);
    friend void DrawSkids(const render::eView& view);

    SkidLink<SkidCell> mLinks{{}, this}; // the cell list, most recently used first
    InPlaceList mStrips;
    uint32_t mKey = 0;
    uint32_t mLastUse = 0;
    float mBoxMin[3] = {1e30f, 1e30f, 1e30f};
    float mBoxMax[3] = {-1e30f, -1e30f, -1e30f};
};

// One per wheel (owned by the car side): the wheel's current strip.
class SkidMaker {
public:
    SkidMaker() = default;
    ~SkidMaker();
    SkidMaker(const SkidMaker&) = delete;
    SkidMaker& operator=(const SkidMaker&) = delete;

    // Continues the current strip, or starts a new one (from the old strip's
    // last point when there is one); a new strip takes the owner's colour
    // when an owner is given. Positions or widths that are not finite are
    // ignored.
    void AddPoint(const void* owner, const Vector3& point, const Vector3& halfWidth, int kind, int row,
                  float opacity);
    SkidSet* GetCurrent() const { return mCurrent; }

private:
    friend void DestroySkidSet(SkidSet* set);
    void Adopt(SkidSet* set);
    SkidSet* mCurrent = nullptr;
};

// The cell key of a point: its 64-unit cell coordinates in 16 bits each.
uint32_t SkidCellKey(float x, float y);

// Makes "ClanSlotPool" (40 cells) once.
void InitSkidCells();
// Makes "SkidSetSlotPool" (count strips, not growing) once and looks up the
// two textures.
void InitSkids(int count);
void ShutdownSkids();
void ShutdownSkidCells();
void DestroyAllSkids();

// The cell of a point, made (evicting the least recently used cell with its
// strips when all are taken) when absent; null without the pool or for a
// point that is not finite.
SkidCell* FindSkidCell(const Vector3& point);
// A new strip at the point, evicting the least recently drawn one when the
// pool is full; null without the pools.
SkidSet* NewSkidSet(const Vector3& point, const Vector3& halfWidth, int kind, int row, float opacity);
void DestroySkidSet(SkidSet* set);
void DestroySkidCell(SkidCell* cell);
int CountSkidSets();
int CountSkidCells();
// The least recently drawn strip and the least recently used cell.
SkidSet* OldestSkidSet();
SkidCell* OldestSkidCell();

// Draws the skid marks into one view.
void DrawSkids(const render::eView& view);
// The fade of a strip of screen size s (0 above 10).
int SkidFade(int s);
