/*
 * Keeps each named model on one doubly linked list and moves it as its solid is loaded, unloaded
 * or moved in memory. The solid pointer decides the list: the solid's own, or the unbound one when
 * null. Init and SetSolid link a model, BindModel moves it and UnInit takes it off. During a
 * relocation models wait on a third list until RestoreRelocatedModels puts them back.
 */
#include "render/resources/Models.h"

#include "core/SlotPool.h"
#include "render/resources/Solids.h"

#include <cstring>
#include <new>

namespace render {
namespace {

eModel* gUnboundHead = nullptr;
eModel* gUnboundTail = nullptr;
eModel* gRelocatingHead = nullptr;
eModel* gRelocatingTail = nullptr;
SlotPool* gModelPool = nullptr;

struct ListRef {
    eModel** head;
    eModel** tail;
};

ListRef ListOf(eSolid* solid) {
    if (!solid) return {&gUnboundHead, &gUnboundTail};
    return {reinterpret_cast<eModel**>(&solid->models.head), reinterpret_cast<eModel**>(&solid->models.tail)};
}

// The list passed must be the one that holds the model. Its ends are moved only when they point at
// the model, so a wrong list would leave the real one pointing at a removed entry.
void Unlink(eModel* m, ListRef list) {
    if (m->prev)
        m->prev->next = m->next;
    else if (*list.head == m)
        *list.head = m->next;
    if (m->next)
        m->next->prev = m->prev;
    else if (*list.tail == m)
        *list.tail = m->prev;
    m->next = m->prev = nullptr;
}

void Append(eModel* m, ListRef list) {
    m->next = nullptr;
    m->prev = *list.tail;
    if (*list.tail)
        (*list.tail)->next = m;
    else
        *list.head = m;
    *list.tail = m;
}

bool Linked(const eModel* m) {
    return m->nameHash != 0 || m->solid != nullptr;
}

} // namespace

void BindModel(eModel* model, eSolid* solid) {
    if (model->nameHash == 0 || model->solid == solid) return;
    // The old solid pointer still selects the list to leave, so it is replaced only after this
    // step.
    Unlink(model, ListOf(model->solid));
    Append(model, ListOf(solid));
    model->solid = solid;
}

eModel* eModel::Init(uint32_t hash) {
    if (hash == nameHash && Linked(this)) {
        // The same name: it stays where it is, rebound only when its solid
        // is now another one.
        BindModel(this, eFindSolid(hash, nullptr));
        return this;
    }
    if (Linked(this)) UnInit();
    nameHash = hash;
    boundWord = 0;
    lodState = -1;
    if (hash == 0) return nullptr;
    solid = nullptr;
    // Joins the unbound list first because BindModel unlinks from the list that the null solid
    // names.
    Append(this, ListOf(nullptr));
    if (eSolid* found = eFindSolid(hash, nullptr)) BindModel(this, found);
    return this;
}

void eModel::SetSolid(eSolid* s) {
    if (!s) return;
    // An unnamed solid leaves the model unnamed, and an unnamed model is on
    // no list (as after Init(0)); binding would refuse the hash 0 and leave
    // the model on a list it no longer counts itself on.
    if (s->nameHash == 0) {
        UnInit();
        return;
    }
    if (!Linked(this)) {
        nameHash = s->nameHash;
        solid = nullptr;
        Append(this, ListOf(nullptr));
    }
    nameHash = s->nameHash;
    BindModel(this, s);
}

// Returns the follower read before Unlink clears the link. The level of detail and the
// replacements stay as they were.
eModel* eModel::UnInit() {
    eModel* following = nullptr;
    if (Linked(this)) {
        following = next;
        Unlink(this, ListOf(solid));
    }
    solid = nullptr;
    nameHash = 0;
    boundWord = 0;
    return following;
}

const char* eModel::GetName() const {
    return solid ? solid->name : nullptr;
}

int eModel::GetBoundingBox(float min[3], float max[3]) const {
    for (int i = 0; i < 3; ++i) {
        min[i] = solid ? solid->boxMin[i] : 0.0f;
        max[i] = solid ? solid->boxMax[i] : 0.0f;
    }
    return solid ? 1 : 0;
}

int eModel::GetBoundingBox4(float min[4], float max[4]) const {
    const int bound = GetBoundingBox(min, max);
    min[3] = max[3] = bound ? 1.0f : 0.0f;
    return bound;
}

const float* eModel::GetPivot() const {
    return solid ? solid->referenceMatrix[3] : nullptr;
}

// The table holds pairs of 32-bit words: entry 3 has its key in word 6 and its material in word 7.
// Every entry with the key is changed, for all models bound to the solid.
void eModel::SetLightMaterial(uint32_t key, void* material) {
    if (!solid || !material || !solid->lightMaterialTable) return;
    auto* table = static_cast<uint32_t*>(solid->lightMaterialTable);
    for (int i = 0; i < solid->lightMaterialCount; ++i)
        if (table[i * 2] == key) std::memcpy(&table[i * 2 + 1], &material, 4);
}

bool eModel::HasSpecialFlags() const {
    return solid && (solid->flags & (0x40 | 0x800)) != 0;
}

const eMarker* eModel::GetNextMarker(const eMarker* marker) const {
    if (!solid || !solid->markerTable || solid->markerCount <= 0) return nullptr;
    const auto* table = static_cast<const eMarker*>(solid->markerTable);
    if (!marker) return table;
    // With 80-byte records, a marker 160 bytes into the table has index 2; in a table of three it
    // is the last and gives null. Pointers between records are refused.
    const uintptr_t at = reinterpret_cast<uintptr_t>(marker), base = reinterpret_cast<uintptr_t>(table);
    if (at < base || (at - base) % sizeof(eMarker) != 0) return nullptr;
    const uintptr_t index = (at - base) / sizeof(eMarker);
    return index + 1 < uintptr_t(solid->markerCount) ? table + index + 1 : nullptr;
}

const eMarker* eModel::FindMarker(uint32_t hash) const {
    for (const eMarker* m = GetNextMarker(nullptr); m; m = GetNextMarker(m))
        if (m->nameHash == hash) return m;
    return nullptr;
}

eModel* FirstUnboundModel() {
    return gUnboundHead;
}

// Needs a bound model whose old solid is still readable, since Unlink may write that solid's list
// ends. The advanced pointer is only stored here, not followed.
void ParkModelForRelocation(eModel* model, intptr_t distance) {
    Unlink(model, ListOf(model->solid));
    model->solid = reinterpret_cast<eSolid*>(reinterpret_cast<uint8_t*>(model->solid) + distance);
    Append(model, {&gRelocatingHead, &gRelocatingTail});
}

// Each solid must already stand at its new address with a usable model list, because Append writes
// to it. Taking from the head keeps the models in the order they were parked.
void RestoreRelocatedModels() {
    while (eModel* m = gRelocatingHead) {
        Unlink(m, {&gRelocatingHead, &gRelocatingTail});
        Append(m, ListOf(m->solid));
    }
}

eModel* FirstRelocatingModel() {
    return gRelocatingHead;
}

eModel* FirstModelOf(const eSolid* solid) {
    return solid ? static_cast<eModel*>(solid->models.head) : nullptr;
}

void CreateModelPool() {
    if (!gModelPool) gModelPool = NewSlotPool(sizeof(eModel), kModelPoolCount, kModelPoolName, 0);
}

eModel* NewPooledModel() {
    CreateModelPool();
    void* slot = gModelPool ? gModelPool->Malloc() : nullptr;
    return slot ? new (slot) eModel() : nullptr;
}

void eModel::ClearSlot(eModel* slot) {
    if (slot == nullptr) return;
    slot->nameHash = 0;
    slot->solid = nullptr;
    slot->lodState = -1;
}

void eModel::ReturnToPool(eModel* slot) {
    if (slot != nullptr && gModelPool != nullptr) gModelPool->Free(slot);
}

void eReturnModelsToPool(eModel* first) {
    while (first) {
        // Read before UnInit clears the link and the slot goes back to the pool. Models ahead of
        // `first` on the list are left alone.
        eModel* following = first->next;
        first->UnInit();
        eModel::ReturnToPool(first);
        first = following;
    }
}

} // namespace render
