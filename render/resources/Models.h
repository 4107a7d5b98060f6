#pragma once
// Models: handles that name a solid by hash and are bound to it whenever it
// is loaded. A model with a hash sits on exactly one list: its solid's model
// list, or the global list of unbound models. Markers are the 80-byte
// attachment records of a solid. Game thread only.
#include "render/device/TextureRecords.h"

#include <cstdint>

namespace render {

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
};

// Binding (also used by the solids): moves the model to the solid's model
// list, or the unbound list for null.
void BindModel(eModel* model, eSolid* solid);
eModel* FirstUnboundModel();
eModel* FirstModelOf(const eSolid* solid);
// Models from the slot pool "Melquar:ModelSlotPool" (3,700 at first).
void CreateModelPool();
eModel* NewPooledModel();
// Unbinds every model on the list that starts at `first` and returns each to
// the model pool.
void eReturnModelsToPool(eModel* first);

constexpr int kModelPoolCount = 3700;
constexpr const char* kModelPoolName = "Melquar:ModelSlotPool";

} // namespace render
