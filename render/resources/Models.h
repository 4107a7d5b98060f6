#pragma once
// Models: handles that name a solid by hash and are bound to it whenever it
// is loaded. A model with a hash sits on exactly one list: its solid's model
// list, or the global list of unbound models. Markers are the 80-byte
// attachment records of a solid. Game thread only.
#include "render/device/TextureRecords.h"

#include <cstdint>

namespace render {

struct eReplacementTextureTable;

// A marker of a solid: name hash and a 4 x 4 matrix whose row 3 is its
// position.
struct eMarker {
    uint32_t nameHash;
    uint32_t reserved[3];
    float matrix[4][4];
};
static_assert(sizeof(eMarker) == 80);

struct eModel {
    eModel* next = nullptr;
    eModel* prev = nullptr;
    uint32_t nameHash = 0;
    eSolid* solid = nullptr;
    uint32_t boundWord = 0;
    int16_t lodState = -1;
    // The texture substitutions its owner attached (a car part's lights, the
    // sky dome's textures), applied to the solid while the model is
    // submitted; null for none. Naming another solid keeps it: the owner
    // attaches and detaches it.
    eReplacementTextureTable* replacements = nullptr;

    // Stores the hash and binds to the solid of that name when one is
    // loaded; null (and nothing linked) for hash 0.
    eModel* Init(uint32_t hash);
    // Takes the solid's name hash and binds to it; a solid without one
    // unlinks the model, as Init(0) does.
    void SetSolid(eSolid* s);
    // Unlinks; the model that followed on its list.
    eModel* UnInit();
    const char* GetName() const;
    int GetBoundingBox(float min[3], float max[3]) const;
    int GetBoundingBox4(float min[4], float max[4]) const;
    const float* GetPivot() const;
    void SetLightMaterial(uint32_t key, void* material);
    bool HasSpecialFlags() const;
    // Null: the first marker; a marker of the table: the next one; the last
    // one or any pointer outside the table: null.
    const eMarker* GetNextMarker(const eMarker* marker) const;
    const eMarker* FindMarker(uint32_t hash) const;

    // A pool slot made empty: no name hash, no solid, level of detail -1.
    static void ClearSlot(eModel* slot);
    // Puts a slot back on the model pool's free list (nothing for null).
    static void ReturnToPool(eModel* slot);
};

// Binding (also used by the solids): moves the model to the solid's model
// list, or the unbound list for null.
void BindModel(eModel* model, eSolid* solid);
eModel* FirstUnboundModel();
// While the track streamer moves a solid's block: its models wait on the
// relocation list, their solid pointers advanced by the distance, and go
// back onto their (moved) solids' lists once the solid is linked again.
void ParkModelForRelocation(eModel* model, intptr_t distance);
void RestoreRelocatedModels();
eModel* FirstRelocatingModel();
eModel* FirstModelOf(const eSolid* solid);
// Models from the slot pool "Melquar:ModelSlotPool" (3,700 at first).
void CreateModelPool();
eModel* NewPooledModel();
// Unbinds every model on the list that starts at `first` and returns each to
// the model pool.
void eReturnModelsToPool(eModel* first);

// A model drawn with one merged solid built from several solids' parts (a
// car's): the model, the merged solid (a clone record) and the range table
// of the merge.
struct MergeRangeTable;
struct eMergedModel {
    eModel model;
    eSolid* merged = nullptr;
    MergeRangeTable* ranges = nullptr;
    uint32_t inputCount = 0;

    // Builds the solid "MergedSolid" from the inputs' parts and binds the
    // model to it; false (the record returned) when nothing merges.
    bool BuildMerged(eSolid* const* solids, const uint16_t* partIds, uint32_t count);
    // Frees the merge data, the mesh and the tables, and unbinds the model.
    void Destroy();
};

constexpr int kModelPoolCount = 3700;
constexpr const char* kModelPoolName = "Melquar:ModelSlotPool";

} // namespace render
