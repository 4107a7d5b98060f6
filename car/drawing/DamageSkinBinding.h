#pragma once
// The damage skins of a car's solids: binding each listed solid's mesh parts
// to the damage cage of its part slot (once per solid), and per frame moving
// the bound vertices of the deformed solids with their cages into the parts'
// vertex buffers. The cages come from the car's damage model through a
// provider; the car's attachment system is the program's.
#include "car/drawing/DamageSkin.h"

#include <cstddef>
#include <cstdint>

struct eSolid;
class IAttachmentSystem;
struct AttachPart;

namespace render {
struct PlatformMeshPart;
}

// A slot's cage and skin parameters as the damage model gives them.
class DamageSkinProvider {
public:
    virtual ~DamageSkinProvider() = default;
    // The slot's cage, or null for a slot without one.
    virtual DamageSkin::DamageCage* CageOf(int slot) = 0;
    // False when the slot has no skin parameters.
    virtual bool ParametersOf(int slot, DamageSkin::SkinParameters& out) = 0;
};

// Binds every listed solid (by name hash) to the cage of its slot, in list
// order: a solid without a cage gets its damage weights reset; a bound solid
// is left alone. The grids and triangle records built in the pass are freed
// at its end, except those of cages that had a grid already.
void BindDamageSkins(DamageSkinProvider& provider, const int* slots, const uint32_t* hashes, int count);
// For every pair: the cage's matrices rebuilt when it changed, the solid's
// frame stamp (its first clone word) set to the frame, and with the car
// damage detail option at 2 (DamageSkinsDeform) every bound 32-byte mesh part
// deformed into its vertex buffer.
bool DamageSkinsDeform();
void DeformDamageSkins(DamageSkin::DamageCage* const* cages, eSolid* const* solids, int count, int32_t frame);

// The bindings of a mesh part, null when it has none (n receives their
// count).
const DamageSkin::SkinBinding* PartSkinBindings(const render::PlatformMeshPart& part, int* n);
// Whether a solid is a clone with vertex data of its own (a car's dented
// copy): it deforms with the bindings of the solid it was made from.
bool IsDentCopy(const eSolid* solid);
// Whether a solid carries the bound mark.
bool IsDamageSkinBound(const eSolid& solid);
// Drops every binding (shutdown and tests).
void ForgetDamageSkinBindings();
// The mesh parts holding bindings. A binding pass first drops those of
// solids no longer loaded, so the count follows the loaded solids.
size_t DamageSkinBindingCount();

// The cages of a car's attachment system: for a slot, its mesh part's
// deformable points and skin triangles; the rest-inverse matrices are the
// rig's, or made from its rest points when the rig has none. Slots without a
// mesh, a skin or with faces that name no point have no cage. The cages are
// kept for their owner (the car drawing them) until it forgets them.
class AttachmentSkinProvider final : public DamageSkinProvider {
public:
    AttachmentSkinProvider(IAttachmentSystem* attachments, const void* owner)
        : mAttachments(attachments), mOwner(owner) {}
    DamageSkin::DamageCage* CageOf(int slot) override;
    // No skin parameters: the defaults (search radius 0.5, one influence).
    bool ParametersOf(int, DamageSkin::SkinParameters&) override { return false; }

private:
    IAttachmentSystem* mAttachments;
    const void* mOwner;
};
// The cage of an attachment record (null as above), kept for the owner.
DamageSkin::DamageCage* CageOfAttachPart(const AttachPart* part, const void* owner = nullptr);
// Frees the cages of one owner (a car whose rig goes), or of all.
void ForgetAttachmentCagesOf(const void* owner);
void ForgetAttachmentCages();
size_t AttachmentCageCount();
