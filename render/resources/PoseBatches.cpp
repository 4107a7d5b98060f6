/*
 * Poses skinned solids once on the processor and draws the frozen result many times as instances.
 * A bake runs PoseSolid over the solid's meshes and builds the slot's batch from the result;
 * eAddPoseInstance then fills the current instance array, and eDrawPoseBatch draws the array its
 * caller names. They share gSlots, where a null texture keeps a slot from being drawn even while
 * its batch still holds buffers. Rebaking and releasing wait for handed frames before freeing
 * instance arrays.
 */
#include "render/resources/PoseBatches.h"

#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Solids.h"

#include <cmath>
#include <cstring>

namespace render {
namespace {

PoseBatchSlot gSlots[kPoseBatchSlots];

bool Valid(int slot) {
    return slot >= 0 && slot < kPoseBatchSlots;
}

bool HoldsInstanceArrays(const PoseBatchSlot& s) {
    for (const uint8_t* a : s.batch.instances)
        if (a != nullptr) return true;
    return false;
}

// The skinned layout's elements: three blend weights and three bone
// indices (floats, indices into the mesh's bone palette).
constexpr int32_t kUsageBlendWeight = 5;
constexpr int32_t kUsageBlendIndices = 6;
constexpr uint32_t kCopiedWordsAt = 24;

float ReadFloat(const uint8_t* at) {
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

// The vertex's blended matrix applied to its position.
void PosePosition(const PlatformMeshPart& mesh, const uint8_t* vertex, int32_t weightsAt, int32_t indicesAt,
                  const float* bones, uint32_t boneCount, float out[3]) {
    // Starts at zero and is not normalised afterwards: with weights 0.5, 0.3 and 0.2, a skipped
    // third bone leaves a total weight of 0.8, and a vertex whose bones are all skipped lands on
    // the origin.
    float m[16] = {};
    const uint32_t palette = MeshBoneCount(mesh);
    for (int k = 0; k < 3; ++k) {
        const float w = ReadFloat(vertex + weightsAt + 4 * k);
        const float index = ReadFloat(vertex + indicesAt + 4 * k);
        // The negated comparison also catches NaN, and the upper bound catches infinity, so the
        // cast below gets a value it can hold.
        if (w == 0.0f || !std::isfinite(w) || !(index >= 0.0f) || index >= float(palette)) continue;
        const uint32_t entry = uint32_t(index + 0.5f);
        // Rounding can reach the end: with a palette of 4, index 3.6 passes the test above but
        // becomes 4.
        if (entry >= palette) continue;
        const uint32_t bone = mesh.partSlots[entry];
        if (bone >= boneCount) continue;
        for (int i = 0; i < 16; ++i)
            m[i] += w * bones[16 * bone + i];
    }
    const float p[3] = {ReadFloat(vertex), ReadFloat(vertex + 4), ReadFloat(vertex + 8)};
    for (int j = 0; j < 3; ++j)
        out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

const PlatformMeshHeader* MeshOf(const eSolid& solid) {
    return static_cast<const PlatformMeshHeader*>(solid.platformMesh);
}

} // namespace

// Builds into a local and moves it to `out` only at the end, so a failure in a later mesh leaves
// `out` empty and not half filled.
bool PoseSolid(const eSolid& solid, const float* bones, uint32_t boneCount, PosedSolid& out) {
    out = PosedSolid{};
    const PlatformMeshHeader* header = MeshOf(solid);
    if (!header || header->partCount <= 0 || !header->parts || !bones || boneCount == 0) return false;
    PosedSolid posed;
    for (int32_t m = 0; m < header->partCount; ++m) {
        const PlatformMeshPart& mesh = header->parts[m];
        const auto* effect = reinterpret_cast<const eEffect*>(mesh.effect);
        const uint32_t stride = mesh.Stride();
        if (!effect || !mesh.vertexData || stride == 0 || (mesh.indexCount && !mesh.FirstIndex()))
            return false;
        const int32_t weightsAt = effect->GetVertexElementOffset(kUsageBlendWeight);
        const int32_t indicesAt = effect->GetVertexElementOffset(kUsageBlendIndices);
        // Negative offsets are refused before the unsigned casts. Three floats take 12 bytes, so
        // weights at 36 need a stride of at least 48.
        if (weightsAt < 0 || indicesAt < 0 || uint32_t(weightsAt) + 12 > stride ||
            uint32_t(indicesAt) + 12 > stride || kCopiedWordsAt + 12 > stride)
            return false;
        const uint32_t count = mesh.vertexBytes / stride;
        const size_t base = posed.vertices.size();
        // The limits hold for the running totals: after 400 vertices a mesh of 200 still fits and
        // one of 201 fails. They also keep the offset indices within 16 bits.
        if (base + count > kPoseBakeVertices || posed.indices.size() + mesh.indexCount > kPoseBakeIndices)
            return false;
        EffectMaterial set;
        BuildTextureSet(set, mesh, solid);
        posed.texture = set.textureInfo;
        const uint16_t* indices = mesh.FirstIndex();
        // Each mesh numbers its vertices from 0, so after a first mesh of 120 vertices index 5
        // becomes 125.
        for (uint32_t i = 0; i < mesh.indexCount; ++i)
            posed.indices.push_back(uint16_t(indices[i] + base));
        for (uint32_t v = 0; v < count; ++v) {
            const uint8_t* vertex = mesh.vertexData + size_t(v) * stride;
            PosedVertex baked;
            PosePosition(mesh, vertex, weightsAt, indicesAt, bones, boneCount, baked.position);
            std::memcpy(baked.words, vertex + kCopiedWordsAt, 12);
            posed.vertices.push_back(baked);
        }
    }
    out = std::move(posed);
    return true;
}

bool eBakePoseBatch(int slot, uint32_t solidHash, const float* bones, uint32_t boneCount) {
    return BakePoseSolid(slot, eFindSolid(solidHash, nullptr), bones, boneCount);
}

bool BakePoseSolid(int slot, const eSolid* solid, const float* bones, uint32_t boneCount) {
    if (!Valid(slot)) return false;
    PoseBatchSlot& s = gSlots[slot];
    PosedSolid posed;
    eEffect* crowd = GetEffect(EEFFECT_CROWD);
    // These checks come before the old batch is touched. On failure only the texture is cleared,
    // and the batch stays allocated until a later bake or release.
    if (!solid || !crowd || !PoseSolid(*solid, bones, boneCount, posed)) {
        s.texture = nullptr;
        return false;
    }
    // Frames handed over (and one being built) may still read the old
    // batch's instance arrays, which are freed at once (its buffers go
    // through the deferred queue).
    if (HoldsInstanceArrays(s)) render::WaitForHandedFrames();
    DestroyInstancedBatch(s.batch);
    s.batch = InstancedBatch{};
    BuildVectorInstancedBatch(s.batch, posed.vertices.data(), uint32_t(posed.vertices.size()),
                              posed.indices.data(), uint32_t(posed.indices.size()), *crowd);
    BuildTextureSet(s.batch.material, MeshOf(*solid)->parts[0], *solid);
    s.texture = posed.texture;
    return true;
}

PoseBatchSlot& GetPoseBatch(int slot) {
    // An invalid slot yields slot 0, so writes through the reference would then change that slot.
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
    // Four floats an instance: with 3 already in the array, the next starts at float 12.
    float* to = reinterpret_cast<float*>(b.instances[array]) + 4 * b.instanceCounts[array];
    for (int i = 0; i < 4; ++i)
        to[i] = instance[i];
    ++b.instanceCounts[array];
}

// The array comes from the caller and not from `current`, so one array can be drawn while another
// is filled.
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
    // As at a rebake: handed frames may still draw the instance arrays.
    bool holdsArrays = false;
    for (const PoseBatchSlot& s : gSlots)
        holdsArrays = holdsArrays || HoldsInstanceArrays(s);
    // One wait covers all slots, and it is skipped when no slot holds arrays.
    if (holdsArrays) render::WaitForHandedFrames();
    for (PoseBatchSlot& s : gSlots) {
        DestroyInstancedBatch(s.batch);
        s.written = 0;
        s.texture = nullptr;
    }
}

} // namespace render
