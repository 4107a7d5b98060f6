#include "render/resources/PoseBatches.h"

#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"

namespace render {
namespace {

PoseBatchSlot gSlots[kPoseBatchSlots];

bool Valid(int slot) {
    return slot >= 0 && slot < kPoseBatchSlots;
}

} // namespace

PoseBatchSlot& GetPoseBatch(int slot) {
    return gSlots[Valid(slot) ? slot : 0];
}

void eClearPoseBatches() {
    for (PoseBatchSlot& s : gSlots)
        s.texture = nullptr;
}

void eAddPoseInstance(int slot, const float instance[4]) {
    if (!Valid(slot)) return;
    InstancedBatch& b = gSlots[slot].batch;
    const uint32_t array = gSlots[slot].current % kInstanceArrays;
    if (!b.instances[array] || b.instanceCounts[array] >= b.capacity) return;
    float* to = reinterpret_cast<float*>(b.instances[array]) + 4 * b.instanceCounts[array];
    for (int i = 0; i < 4; ++i)
        to[i] = instance[i];
    ++b.instanceCounts[array];
}

void eDrawPoseBatch(int slot, const ViewRenderState* view, uint32_t array) {
    if (!Valid(slot) || !gSlots[slot].texture || !view) return;
    eEffect* crowd = GetEffect(EEFFECT_CROWD);
    if (!crowd) return;
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    crowd->SetTransforms(kIdentity, view, false);
    crowd->SetMatrixArray(EffectParam::cmInstanceVP, view->viewProjection, 1);
    DrawVectorInstancedBatch(gSlots[slot].batch, *crowd, array % kInstanceArrays, gSlots[slot].texture);
}

void ReleasePoseBatches() {
    for (PoseBatchSlot& s : gSlots) {
        DestroyInstancedBatch(s.batch);
        s.written = 0;
        s.texture = nullptr;
    }
}

} // namespace render
