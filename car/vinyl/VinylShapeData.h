#pragma once
// Vector vinyl shape sets, the vinyl catalogue and the 2-D placements that
// put a vinyl on a car's texture.
//
// A shape set arrives as a container chunk in a resource bundle and is used
// in place: loading only fills its pointer slots and turns its colours from
// file byte order (red, green, blue, alpha) into colour words. Every count,
// size and index is checked before a pointer is made from it; a set that
// fails is refused and never registered.
#include "core/Chunk.h"

#include <cstdint>

constexpr uint32_t kVinylShapeSetChunk = 0x8003CE00u;
constexpr uint32_t kVinylShapeHeaderChunk = 0x3CE01u;
constexpr uint32_t kVinylLayerTableChunk = 0x3CE02u;
constexpr uint32_t kVinylLayerChunk = 0x8003CE03u;
constexpr uint32_t kVinylLayerRecordChunk = 0x3CE04u;
constexpr uint32_t kVinylPathsChunk = 0x3CE05u;
constexpr uint32_t kVinylPointsChunk = 0x3CE06u;
constexpr uint32_t kVinylFillChunk = 0x3CE07u;
constexpr uint32_t kVinylStrokeChunk = 0x3CE08u;
constexpr uint32_t kVinylShadowChunk = 0x3CE09u;
constexpr uint32_t kVinylInnerBandChunk = 0x3CE0Au;
constexpr uint32_t kVinylOffsetBandChunk = 0x3CE0Bu;
constexpr uint32_t kVinylGradientChunk = 0x3CE0Cu;
constexpr uint32_t kVinylCatalogueChunk = 0x3CE12u;
constexpr uint32_t kVinylCatalogueMagic = 0x5757DA1Au;

// A point coordinate c stands for c x this in the vinyl's unit square.
constexpr float kVinylPointScale = 1.5259254723787308e-05f;

struct VinylPath {
    uint16_t firstPoint;
    uint16_t segmentCount; // segment s uses points firstPoint + 3s ... + 3
};
struct VinylPoint {
    uint16_t x;
    uint16_t y;
};
struct VinylFill {
    uint32_t colour;
};
enum VinylStrokeType : int32_t { kStrokeInside = 0, kStrokeOutside = 1, kStrokeCentred = 2 };
struct VinylStroke {
    uint32_t colour;
    float width; // unit-square units
    int32_t type;
};
struct VinylShadow {
    uint32_t colour;
    float x;
    float y;
    float blur; // Gaussian sigma in unit-square units
};
struct VinylInnerBand {
    uint32_t colour;
    uint8_t invert;
    uint8_t unused[3];
    float width;
    float innerFactor; // inner distance as a fraction of the width
};
struct VinylOffsetBand {
    uint32_t colour;
    float x;
    float y;
    float width;
    float innerFactor;
};
struct VinylGradient {
    float angle; // degrees
    uint32_t unused;
    uint32_t colour0;
    uint32_t colour1;
    float rampStart;
    float rampEnd;
    float alphaStart;
    float alphaEnd;
    float originX; // fractions of the shape box's width and height
    float originY;
};
static_assert(sizeof(VinylPath) == 4 && sizeof(VinylPoint) == 4 && sizeof(VinylFill) == 4);
static_assert(sizeof(VinylStroke) == 12 && sizeof(VinylShadow) == 16 && sizeof(VinylInnerBand) == 16);
static_assert(sizeof(VinylOffsetBand) == 20 && sizeof(VinylGradient) == 40);

struct VinylShapeLayer {
    uint32_t pathCount;
    VinylPath* paths;
    uint32_t pointCount;
    VinylPoint* points;
    VinylFill* fill;
    VinylStroke* stroke;
    VinylShadow* shadow;
    VinylInnerBand* innerBand;
    VinylOffsetBand* offsetBand;
    VinylGradient* gradient;
};
static_assert(sizeof(VinylShapeLayer) == 40, "the stored layer record is ten 32-bit words");

struct VinylShapeSet {
    VinylShapeSet* next; // registry links, filled at load
    VinylShapeSet* prev;
    uint32_t layerCount;
    VinylShapeLayer** layers;
    uint32_t key; // the vinyl's name hash
    uint32_t unused[2];
    float aspect; // height-to-width ratio
};
static_assert(sizeof(VinylShapeSet) == 32, "the stored shape-set header is eight 32-bit words");

// Chunk loader functions of the shape set (returns 1 on success, 0 when the
// set is refused) and its unload.
int LoadVinylShapeSetChunk(ChunkHeader* chunk);
int UnloadVinylShapeSetChunk(ChunkHeader* chunk);

// The registry of loaded shape sets and the table of vinyl keys by index.
namespace VinylRegistry {
struct KeyEntry {
    uint32_t key;
    uint32_t value;
};
static_assert(sizeof(KeyEntry) == 8);
// The loaded set of a key, or null.
VinylShapeSet* Find(uint32_t key);
// The first loaded set (the registry's oldest), or null.
VinylShapeSet* First();
int Count();
// The key table that GetKeyByIndex reads (not owned).
void SetKeyTable(const KeyEntry* entries, int count);
// 0 when bit 15 of n is set or the low 16 bits (signed) are not below the
// entry count; else the key of entry n.
uint32_t GetKeyByIndex(int n);
// The position of a key in the key table; -1 when absent.
int GetIndexOfKey(uint32_t key);
} // namespace VinylRegistry

// Catalogue table A: one entry per car type.
struct VinylCatalogueCar {
    uint32_t carKey;
    uint32_t firstB;
    uint32_t endB;
    uint32_t firstE;
    uint32_t endE;
    float width;
    float height;
};
static_assert(sizeof(VinylCatalogueCar) == 28);
class VinylCatalogue;

// The one loaded catalogue: tables A to G pointed into its chunk's data.
class VinylCatalogue {
public:
    static VinylCatalogue& Get();
    // Checks the magic, the exact size and every car's ranges into tables B
    // and E, then points the tables into the data. On a mismatch the whole
    // catalogue is cleared and false returned.
    bool Bind(void* data, uint32_t size);
    void Clear();
    // (width, height) of a car type's vinyl area and true, or (1, 1) and false.
    bool GetSize(uint32_t carKey, float out[2]);

    // Table B: a car's first group list, each group a range of vinyl
    // records (table C).
    struct Group {
        uint32_t key;
        uint32_t first;
        uint32_t last;
    };
    struct Record {
        uint32_t id;
        uint32_t words[5];
    };
    // Table E: a car's second group list, each group a range of {id, value}
    // pairs (table F).
    struct GroupB {
        uint32_t key;
        uint32_t first;
        uint32_t last;
        uint32_t hasNone; // non-zero: position 0 is "none", answered with this word
        uint32_t reserved;
    };
    struct Pair {
        uint32_t id;
        uint32_t value;
    };
    // The group of a car (catalogue car key) by key, or null.
    const Group* GetGroup(uint32_t carKey, uint32_t groupKey);
    const GroupB* GetGroupB(uint32_t carKey, uint32_t groupKey);
    // last - first of the group; 0 when absent.
    int GetCount(uint32_t carKey, uint32_t groupKey);
    // Record n of the group; false when the group or the record is absent.
    bool GetEntry(uint32_t carKey, uint32_t groupKey, int n, uint32_t* id, uint32_t words[5]);
    // Pair n of the second list's group (after the "none" entry when the
    // group has one) with its record, found by id among the records of the
    // car's first group list; false when absent.
    bool GetEntryB(uint32_t carKey, uint32_t groupKey, int n, uint32_t* id, uint32_t* value,
                   uint32_t words[5]);

    const VinylCatalogueCar* tableA = nullptr;
    uint32_t countA = 0;
    const uint8_t* tableB = nullptr; // 12-byte entries
    uint32_t countB = 0;
    const uint8_t* tableC = nullptr; // 24-byte entries
    const uint8_t* tableD = nullptr; // countC entries of 4 bytes
    uint32_t countC = 0;
    const uint8_t* tableE = nullptr; // 20-byte entries
    uint32_t countE = 0;
    const uint8_t* tableF = nullptr; // 8-byte entries
    const uint8_t* tableG = nullptr; // countF entries of 4 bytes
    uint32_t countF = 0;
    const void* boundData = nullptr; // the chunk data the tables point into

private:
    const VinylCatalogueCar* FindCar(uint32_t carKey);

    uint32_t mCachedKey = 0;
    const VinylCatalogueCar* mCachedCar = nullptr;
    // The last group asked of each list, by (car key, group key).
    uint32_t mCachedGroupCar = 0, mCachedGroupKey = 0;
    const Group* mCachedGroup = nullptr;
    uint32_t mCachedGroupBCar = 0, mCachedGroupBKey = 0;
    const GroupB* mCachedGroupB = nullptr;
};

int LoadVinylCatalogueChunk(ChunkHeader* chunk);
int UnloadVinylCatalogueChunk(ChunkHeader* chunk);

// Binary search by unsigned first word over [lo, hi) of 28-byte catalogue
// entries and of 16-byte vinyl texture entries; null when absent.
const VinylCatalogueCar* FindCatalogueEntry(const VinylCatalogueCar* table, int lo, int hi, uint32_t key);
const void* FindVinylTextureEntry(const void* table, int lo, int hi, uint32_t key);

// A 2-D affine placement: (u, v) maps to (a u + c v + tx, b u + d v + ty).
struct VinylPlacement {
    float a, b, c, d, tx, ty;

    void SetIdentity() { Set(1, 0, 0, 1, 0, 0); }
    void Set(float a_, float b_, float c_, float d_, float tx_, float ty_) {
        a = a_, b = b_, c = c_, d = d_, tx = tx_, ty = ty_;
    }
    void SetRotationScale(float sx, float sy, float tx_, float ty_, float angle);
    // A scale about the point (0.5, 0.5).
    void SetCentredScale(float sx, float sy);
};

// out = A after B.
void ComposePlacements(VinylPlacement& out, const VinylPlacement& A, const VinylPlacement& B);

// A rectangle by its centre, size and angle (radians).
struct VinylPlacementRect {
    float x, y, width, height, angle;
    // Fits the rectangle to the aspect (height / width) and places the unit
    // square so that its centre lands on (x, y).
    void ToPlacement(VinylPlacement& out, float aspect) const;
};

// The 8-byte vinyl transform stored with each vinyl layer of a car.
struct VinylTransform {
    int16_t x;
    int16_t y;
    uint8_t rotation;
    uint8_t scaleX;
    uint8_t scaleY;
    uint8_t flags; // bit 0 relative mode, bits 1-7 skew
};
static_assert(sizeof(VinylTransform) == 8);

// Writes a placement as a vinyl transform in absolute mode.
void PackVinylPlacement(VinylTransform& out, const VinylPlacement& placement);

// A list of vinyl shape records, each holding two buffers of its own; the
// records, their buffers and the list come from the main memory pool.
struct VinylShapeListRecord {
    VinylShapeListRecord* next;
    void* first;
    void* second;
};
struct VinylShapeList {
    VinylShapeListRecord* head;
};
// Frees every record with its two buffers, then the list (null: nothing).
void FreeVinylShapeList(VinylShapeList* list);

static_assert(sizeof(VinylCatalogue::Group) == 12 && sizeof(VinylCatalogue::Record) == 24);
static_assert(sizeof(VinylCatalogue::GroupB) == 20 && sizeof(VinylCatalogue::Pair) == 8);
