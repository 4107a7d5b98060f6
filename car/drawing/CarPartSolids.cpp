// The solids behind a car's part models: preparing them once, finding the
// parts whose damage has moved on, cloning them for the damage skin, and
// clones that draw a part's geometry with materials of their own.
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/DamageSkinBinding.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/TextureRecords.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"

#include <cstring>
#include <vector>

// Manages the solids that a car's part models point at, along two clone paths. For dents,
// CollectDamagedParts lists parts whose mesh stamp is newer than the one held in the solid,
// CloneSolidsForDeformation gives them copies of their own, and ReleaseDeformationClone puts the
// parent solid back. CloneSolidWithMaterials instead copies a solid sharing its geometry and edits
// the copy's materials. Preparation marks the solid itself, so models that share one do the work
// once.
void CarRenderInfo::PrepareSolids() {
    for (uint32_t entry : mModels) {
        render::eModel* model = EntryModel(entry);
        eSolid* solid = model != nullptr ? model->solid : nullptr;
        if (solid == nullptr || (solid->flags & kSolidPrepared) != 0) continue;
        // Texture slots whose texture carries the key map to part 1; the
        // visibility pass hides the meshes using one of them.
        auto* mesh = static_cast<render::PlatformMeshHeader*>(solid->platformMesh);
        const auto* textures = static_cast<const render::SolidTableEntry*>(solid->textureTable);
        const int count = solid->textureCount > 0 ? solid->textureCount : 0;
        // A solid without a mesh or textures has nothing to hide but is still marked prepared
        // below, so later calls skip it too.
        if (mesh != nullptr && textures != nullptr && count > 0) {
            uint16_t slots[128] = {};
            // The slot array holds 128 entries, so with 200 textures the first 128 are examined
            // and the count passed on is 128.
            for (int t = 0; t < count && t < 128; ++t)
                slots[t] = textures[t].hash == kHiddenPartKey ? 1 : 0;
            render::SetMergedPartVisible(*mesh, slots, static_cast<uint32_t>(count < 128 ? count : 128), 1);
        }
        solid->flags |= kSolidPrepared;
    }
}

void CarRenderInfo::RemoveReplacementTable(render::eReplacementTextureTable& table) {
    table.Release();
}

// Fills three parallel arrays, where index i describes the same part in each, and returns how many
// were filled. The caller's arrays must hold at least limit elements.
int CarRenderInfo::CollectDamagedParts(IAttachmentSystem* a, int lod, uint32_t* entries, eSolid** solids,
                                       const void** records, int limit) const {
    if (a == nullptr || lod < 0 || lod >= kNumLods) return 0;
    int found = 0;
    for (int slot = 0; slot < kNumPartSlots && found < limit; ++slot) {
        const uint32_t entry = Entry(slot, lod);
        render::eModel* model = EntryModel(entry);
        eSolid* solid = model != nullptr ? model->solid : nullptr;
        if (solid == nullptr) continue;
        const AttachPart* record = a->GetCarSlotMeshPart(slot);
        if (record == nullptr) continue;
        // The first clone word holds the stamp of the damage the solid already shows. With 5
        // stored, a record stamped 5 is skipped and one stamped 6 is collected.
        if (a->GetMeshStamp(record) <= static_cast<int32_t>(solid->cloneWords[0])) continue;
        entries[found] = entry;
        solids[found] = solid;
        records[found] = record;
        ++found;
    }
    return found;
}

// Replaces entries of solids in place, so the caller's next step works on the copies. A solid that
// already has a parent is a copy and is kept, which lets dents build up in it.
void CloneSolidsForDeformation(eSolid** solids, render::eModel** models, int count) {
    for (int i = 0; i < count; ++i) {
        eSolid* solid = solids[i];
        // Without a model the copy would have no owner.
        if (solid == nullptr || models[i] == nullptr || solid->parent != nullptr) continue;
        eSolid* clone = render::eCloneSolid(solid, true);
        // Without a copy the part is not dented this frame: denting the
        // solid would dent every car drawing it.
        if (clone == nullptr) {
            solids[i] = nullptr;
            continue;
        }
        solids[i] = clone;
        models[i]->SetSolid(clone);
    }
}

// Does nothing for a null model or for a solid that is not a dent copy, so it can be called on a
// part that was never dented.
void ReleaseDeformationClone(render::eModel* model) {
    eSolid* clone = model != nullptr ? model->solid : nullptr;
    if (!IsDentCopy(clone)) return;
    // The model must leave the clone first: the search below would otherwise still find this model
    // and the clone would not be destroyed.
    model->SetSolid(clone->parent);
    if (render::FirstModelOf(clone) != nullptr) return;
    render::eDestroyClone(clone);
}

// Returns the new clone, or null with the model still on its old solid. The model is switched
// after the last step that can fail, so a half-edited clone is not drawn.
eSolid* CloneSolidWithMaterials(render::eModel* model, const CarMeshMaterial* table, int count,
                                const void* source) {
    eSolid* solid = model != nullptr ? model->solid : nullptr;
    if (solid == nullptr) return nullptr;
    eSolid* clone = render::eCloneSolidSharingGeometry(solid);
    if (clone == nullptr) return nullptr;
    auto* mesh = static_cast<render::PlatformMeshHeader*>(clone->platformMesh);
    const int meshes = mesh != nullptr && mesh->parts != nullptr ? mesh->partCount : 0;
    // Table entry i belongs to mesh part i; surplus entries on either side are ignored, and a null
    // table gives a clone with unchanged materials.
    for (int i = 0; table != nullptr && i < count && i < meshes; ++i) {
        const CarMeshMaterial& m = table[i];
        render::PlatformMeshPart& part = mesh->parts[i];
        if ((m.flags & CarMeshMaterial::kTexture) != 0) {
            TextureInfo* texture =
                m.texture != nullptr ? m.texture : render::GetTextureInfo(m.textureName, 1);
            const int slot = render::eAddCloneTexture(clone, m.textureName, texture);
            if (slot < 0) {
                render::eDestroyClone(clone);
                return nullptr;
            }
            part.textureSlots[0] = static_cast<uint8_t>(slot);
        }
        if ((m.flags & CarMeshMaterial::kMaterial) != 0) {
            const int slot = render::eAddCloneLightMaterial(clone, 0, m.material);
            if (slot < 0) {
                render::eDestroyClone(clone);
                return nullptr;
            }
            part.lightMaterial = static_cast<uint8_t>(slot);
        }
        if ((m.flags & CarMeshMaterial::kValue) != 0) part.word80 = m.value;
    }
    // The source must supply as many bytes as cloneWords occupies. Its first word becomes the
    // stamp that CollectDamagedParts compares.
    if (source != nullptr) std::memcpy(clone->cloneWords, source, sizeof clone->cloneWords);
    model->SetSolid(clone);
    return clone;
}
