/*
 * Holds the process-wide state that car part drawing shares: two slot pools, two debug models, two
 * constant matrices, the drawing switches and the part name-hash table. The Init functions must
 * run before the accessors are of use, since until then the pool accessors return null and both
 * matrices are identity. The LOD helpers settle which detail levels a slot covers, and emitter
 * positions taken from the pool go back to it through ClearEmitterPositions.
 */
#include "car/drawing/CarPartDrawing.h"

#include "car/RideInfo.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "render/resources/Models.h"

namespace {

SlotPool* gPartModelPool = nullptr;
SlotPool* gEmitterPool = nullptr;
render::eModel gMissingModel;
render::eModel gDebugCube;
Matrix4 gHalfTurnZ = Matrix4Identity();
Matrix4 gMirrorY = Matrix4Identity();
CarDrawSwitches gSwitches;
const uint32_t* gNameHashes = nullptr;
uint32_t gNameHashCount = 0;

} // namespace

void InitCarPartModels() {
    if (gPartModelPool == nullptr)
        gPartModelPool = NewSlotPool(sizeof(render::eModel), 1024, "CarPartModelPool", 0);
    gHalfTurnZ = Matrix4Identity();
    gHalfTurnZ.m[0][0] = -1.0f;
    gHalfTurnZ.m[1][1] = -1.0f;
    gMirrorY = Matrix4Identity();
    gMirrorY.m[1][1] = -1.0f;
}

void ShutdownCarPartModels() {
    DeleteSlotPool(gPartModelPool);
    gPartModelPool = nullptr;
}

SlotPool* CarPartModelPool() {
    return gPartModelPool;
}

void InitCarDebugModels() {
    // UnInit comes first so that the function can be called again on models that are already
    // bound.
    gMissingModel.UnInit();
    gDebugCube.UnInit();
    gMissingModel.Init(0x0C7395A8);
    gDebugCube.Init(StringHash("DEBUG_LOD_CUBE"));
}

render::eModel* CarDebugCubeModel() {
    return &gDebugCube;
}

void InitCarEmitterPositions() {
    if (gEmitterPool == nullptr) gEmitterPool = NewSlotPool(20, 300, "CarEmitterPositionSlotPool", 0);
}

void ShutdownCarEmitterPositions() {
    DeleteSlotPool(gEmitterPool);
    gEmitterPool = nullptr;
}

SlotPool* CarEmitterPositionPool() {
    return gEmitterPool;
}

const Matrix4& CarHalfTurnZ() {
    return gHalfTurnZ;
}

const Matrix4& CarMirrorY() {
    return gMirrorY;
}

CarDrawSwitches& GetCarDrawSwitches() {
    return gSwitches;
}

CarViewValues& GetCarViewValues() {
    static CarViewValues values;
    return values;
}

void SetDriverVisible(bool visible) {
    gSwitches.showDriver = visible ? 1 : 0;
}

void InstallCarPartNameHashes(const uint32_t* hashes, uint32_t count) {
    gNameHashes = hashes;
    // A null table gets a count of 0 whatever the caller passes, so the bounds test in
    // CarPartNameHash also covers the null pointer.
    gNameHashCount = hashes != nullptr ? count : 0;
}

uint32_t CarPartNameHash(uint32_t index) {
    return index < gNameHashCount ? gNameHashes[index] : 0;
}

bool IsBodyMountedSlot(int slot) {
    return !((slot >= 10 && slot <= 13) || slot == 95 || slot == 96);
}

void ClampLodRange(int* lowest, int* highest) {
    auto clamp = [](int v) {
        return v < 0 ? 0 : v > CarRenderInfo::kNumLods - 1 ? CarRenderInfo::kNumLods - 1 : v;
    };
    *lowest = clamp(*lowest);
    *highest = clamp(*highest);
    // A crossed pair collapses onto its lowest end: (3, 1) becomes (3, 3), while (-1, 9) has
    // already been clamped to (0, 4).
    if (*highest < *lowest) *highest = *lowest;
}

bool GetCarSlotLodRange(const RideInfo& ride, int slot, bool frontEnd, int* lowest, int* highest) {
    int lo = 0, hi = 0;
    bool own;
    if (gSwitches.slotRangesFollowForcedLod != 0 && gSwitches.forcedLod != -1) {
        lo = ride.mLodLimits[0];
        hi = ride.mLodLimits[1];
        own = true;
    } else {
        own = ride.GetSlotLodRange(slot, &lo, &hi, frontEnd) != 0;
    }
    // The outputs are written on success only, so the caller's own range survives a false return.
    if (!own) return false;
    ClampLodRange(&lo, &hi);
    *lowest = lo;
    *highest = hi;
    return true;
}

void CarRenderInfo::ClearEmitterPositions(int list) {
    if (list < 0 || list >= kNumEmitterLists) return;
    CarEmitterPositionList& l = mEmitterLists[list];
    for (CarEmitterPosition* p = l.first; p != nullptr;) {
        // The link is read before the slot goes back to the pool, because p must not be touched
        // after Free.
        CarEmitterPosition* next = p->next;
        if (gEmitterPool != nullptr) gEmitterPool->Free(p);
        p = next;
    }
    l.first = l.last = nullptr;
}
