#include "car/drawing/CarPartDrawing.h"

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
    if (gPartModelPool == nullptr) gPartModelPool = NewSlotPool(24, 1024, "CarPartModelPool", 0);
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

void SetDriverVisible(bool visible) {
    gSwitches.showDriver = visible ? 1 : 0;
}

void InstallCarPartNameHashes(const uint32_t* hashes, uint32_t count) {
    gNameHashes = hashes;
    gNameHashCount = hashes != nullptr ? count : 0;
}

uint32_t CarPartNameHash(uint32_t index) {
    return index < gNameHashCount ? gNameHashes[index] : 0;
}

bool IsBodyMountedSlot(int slot) {
    return !((slot >= 10 && slot <= 13) || slot == 95 || slot == 96);
}

void CarRenderInfo::ClearEmitterPositions(int list) {
    if (list < 0 || list >= kNumEmitterLists) return;
    CarEmitterPositionList& l = mEmitterLists[list];
    for (CarEmitterPosition* p = l.first; p != nullptr;) {
        CarEmitterPosition* next = p->next;
        if (gEmitterPool != nullptr) gEmitterPool->Free(p);
        p = next;
    }
    l.first = l.last = nullptr;
}
