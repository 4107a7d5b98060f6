#include "render/resources/SkinnedMeshes.h"

#include "core/Console.h"
#include "render/device/VertexBufferManager.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/VertexEditing.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace render {
namespace {

// One solid merged into a skinned mesh: its entry in the merge's range
// table, and the part model it came from (compared by address only).
struct SkinnedInput {
    const eSolid* solid;
    float weight;
    bool released;
    const eModel* model;
};

struct SkinnedMesh {
    eMergedModel merged;
    std::vector<SkinnedInput> inputs;
    std::vector<eModel*> attached;
};

std::vector<std::unique_ptr<SkinnedMesh>>& Meshes() {
    static std::vector<std::unique_ptr<SkinnedMesh>> meshes;
    return meshes;
}

SkinnedMesh* Find(const eModel* model) {
    for (const std::unique_ptr<SkinnedMesh>& m : Meshes())
        if (&m->merged.model == model) return m.get();
    return nullptr;
}

// Whether a live input can stand for a part model: made from its solid or
// from the solid its clone was made from (a car's dented copy).
bool InputFollows(const SkinnedInput& input, const eModel& part) {
    if (input.released || !part.solid) return false;
    return input.solid == part.solid || input.solid == part.solid->parent;
}

// The live (not released) copy of a part model's solid in a mesh: the one
// made from that model when there is one, else one of its solid; or -1.
int InputOf(const SkinnedMesh& mesh, const eModel* part) {
    if (!part || !part->solid) return -1;
    for (size_t i = 0; i < mesh.inputs.size(); ++i)
        if (mesh.inputs[i].model == part) return InputFollows(mesh.inputs[i], *part) ? int(i) : -1;
    for (size_t i = 0; i < mesh.inputs.size(); ++i)
        if (InputFollows(mesh.inputs[i], *part)) return int(i);
    return -1;
}

// The attached part model a live input follows: the one it was made from,
// else one drawing its solid; null for none.
const eModel* FollowedPart(const SkinnedMesh& mesh, const SkinnedInput& input) {
    if (input.released) return nullptr;
    const auto own = std::find(mesh.attached.begin(), mesh.attached.end(), input.model);
    if (own != mesh.attached.end()) return *own;
    for (const eModel* part : mesh.attached)
        if (InputFollows(input, *part)) return part;
    return nullptr;
}

PlatformMeshHeader* MeshOf(const eSolid& solid) {
    return static_cast<PlatformMeshHeader*>(solid.platformMesh);
}

void ClearMergedGroups(const eSolid* solid) {
    PlatformMeshHeader* mesh = solid ? MeshOf(*solid) : nullptr;
    if (!mesh || !mesh->parts) return;
    for (int32_t p = 0; p < mesh->partCount; ++p)
        mesh->parts[p].mergedGroup = -1;
}

void Detach(SkinnedMesh& mesh, eModel* part) {
    const auto it = std::find(mesh.attached.begin(), mesh.attached.end(), part);
    if (it == mesh.attached.end()) return;
    mesh.attached.erase(it);
    ClearMergedGroups(part->solid);
}

} // namespace

eModel* eBuildSkinnedMesh(eModel* const* models, uint32_t count, const int16_t* paletteIndex,
                          const float* weights) {
    if (!models || !paletteIndex) return nullptr;
    std::vector<eSolid*> solids;
    std::vector<uint16_t> ids;
    auto mesh = std::make_unique<SkinnedMesh>();
    for (uint32_t i = 0; i < count; ++i) {
        eModel* model = models[i];
        if (!model || !model->solid) continue;
        // The part slots of a merged group are bytes, 0xFF ending the list.
        if (paletteIndex[i] < 0 || paletteIndex[i] >= 0xFF) return nullptr;
        solids.push_back(model->solid);
        ids.push_back(uint16_t(paletteIndex[i]));
        mesh->inputs.push_back({model->solid, weights ? weights[i] : 0.0f, false, model});
    }
    if (solids.empty() || !mesh->merged.BuildMerged(solids.data(), ids.data(), uint32_t(solids.size())))
        return nullptr;
    auto* header = MeshOf(*mesh->merged.merged);
    // A group holds 16 part slots: a solid whose palette index found no room
    // in its group would follow another part's matrix, so such a car is
    // drawn part by part instead.
    for (size_t i = 0; i < solids.size(); ++i) {
        const PlatformMeshHeader* source = MeshOf(*solids[i]);
        for (int32_t p = 0; source && source->parts && p < source->partCount; ++p) {
            const int32_t g = source->parts[p].mergedGroup;
            if (g < 0 || g >= header->partCount) continue;
            const uint8_t* slots = header->parts[g].partSlots;
            if (std::find(slots, slots + sizeof header->parts[g].partSlots, uint8_t(ids[i])) !=
                slots + sizeof header->parts[g].partSlots)
                continue;
            ConsolePrintf("Skinned mesh refused: more than %u palette entries in one group\n",
                          unsigned(sizeof header->parts[g].partSlots));
            for (eSolid* solid : solids)
                ClearMergedGroups(solid);
            mesh->merged.Destroy();
            return nullptr;
        }
    }
    for (int32_t g = 0; g < header->partCount; ++g)
        header->parts[g].word80 |= kMeshSkinned;
    Meshes().push_back(std::move(mesh));
    return &Meshes().back()->merged.model;
}

void eDestroySkinnedMesh(eModel* model) {
    auto& meshes = Meshes();
    for (size_t k = 0; k < meshes.size(); ++k) {
        SkinnedMesh& mesh = *meshes[k];
        if (&mesh.merged.model != model) continue;
        while (!mesh.attached.empty())
            Detach(mesh, mesh.attached.back());
        mesh.merged.Destroy();
        meshes.erase(meshes.begin() + std::ptrdiff_t(k));
        return;
    }
}

bool eIsSkinnedMesh(const eModel* mesh) {
    return Find(mesh) != nullptr;
}

bool eAttachToSkinnedMesh(eModel* model, eModel* part) {
    SkinnedMesh* mesh = Find(model);
    if (!mesh || !part || InputOf(*mesh, part) < 0) return false;
    if (std::find(mesh->attached.begin(), mesh->attached.end(), part) == mesh->attached.end())
        mesh->attached.push_back(part);
    return true;
}

void eDetachFromSkinnedMesh(eModel* model, eModel* part) {
    if (SkinnedMesh* mesh = Find(model)) Detach(*mesh, part);
}

uint32_t eSkinnedMeshAttachedCount(const eModel* model) {
    const SkinnedMesh* mesh = Find(model);
    return mesh ? uint32_t(mesh->attached.size()) : 0;
}

bool eHasSkinnedCopy(const eModel* part) {
    for (const std::unique_ptr<SkinnedMesh>& m : Meshes())
        if (std::find(m->attached.begin(), m->attached.end(), part) != m->attached.end()) return true;
    return false;
}

void eReleaseSkinnedCopy(eModel* part) {
    if (!part) return;
    for (const std::unique_ptr<SkinnedMesh>& m : Meshes()) {
        if (std::find(m->attached.begin(), m->attached.end(), part) == m->attached.end()) continue;
        const int input = InputOf(*m, part);
        Detach(*m, part);
        if (input >= 0) m->inputs[size_t(input)].released = true;
    }
}

void eUpdateSkinnedCopies(eModel* mesh, const eSolid* solid) {
    SkinnedMesh* m = Find(mesh);
    PlatformMeshHeader* source = solid ? MeshOf(*solid) : nullptr;
    if (!m || !source || !source->parts || !m->merged.ranges) return;
    eD3DBufferManager* manager = BufferManager();
    // Every live copy there whose attached model draws the solid (a car may
    // draw one solid in two slots; a dented part draws a clone of its own).
    for (size_t input = 0; input < m->inputs.size(); ++input) {
        // Only an input made from the solid, or from the solid it was cloned
        // from, can follow a model drawing it.
        const eSolid* made = m->inputs[input].solid;
        if (made != solid && (solid->parent == nullptr || made != solid->parent)) continue;
        const eModel* followed = FollowedPart(*m, m->inputs[input]);
        if (!followed || followed->solid != solid) continue;
        const MergeRangeTable& table = m->merged.ranges[input];
        // The ranges follow the solid's parts of the packed layout in order.
        uint32_t r = 0;
        for (int32_t p = 0; p < source->partCount && r < table.count; ++p) {
            const PlatformMeshPart& part = source->parts[p];
            if (part.Stride() != kMeshVertexBytes) continue;
            const MergeRange& range = table.ranges[r++];
            const uint32_t n =
                part.vertexData ? std::min(range.vertexCount, part.vertexBytes / kMeshVertexBytes) : 0;
            if (n == 0) continue;
            const uint8_t* from = part.vertexData;
            if (manager && part.vertexBuffer >= 0 && part.firstElement >= 0 &&
                uint32_t(part.vertexBuffer) < manager->BufferCount() &&
                manager->SystemCopy(part.vertexBuffer))
                from = manager->SystemCopy(part.vertexBuffer) + size_t(part.firstElement) * kMeshVertexBytes;
            uint8_t* device = nullptr;
            if (manager && *range.vertexBuffer >= 0 && *range.firstElement >= 0)
                device = static_cast<uint8_t*>(manager->QueueWrite(*range.vertexBuffer, range.vertexBase,
                                                                   n * kMeshVertexBytes,
                                                                   uint32_t(*range.firstElement)));
            for (uint32_t v = 0; v < n; ++v) {
                uint8_t* to = range.vertices + size_t(v) * kMeshVertexBytes;
                const uint8_t slot = to[offsetof(MeshVertex, slot)];
                std::memmove(to, from + size_t(v) * kMeshVertexBytes, kMeshVertexBytes);
                to[offsetof(MeshVertex, slot)] = slot;
                if (device) std::memcpy(device + size_t(v) * kMeshVertexBytes, to, kMeshVertexBytes);
            }
        }
    }
}

} // namespace render
