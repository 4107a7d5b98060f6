/*
 * Attaches the vertices of car solids to damage cages and rewrites their vertex buffers from the
 * cages' present shape. BindDamageSkins asks a provider for the cage of each slot and keeps the
 * resulting records in a static map keyed by mesh part address. DeformDamageSkins comes later with
 * the matching cages, looks the records up through PartSkinBindings and skips parts that have
 * none. A second static map holds one cage per AttachPart, which CageOfAttachPart builds and
 * refreshes and AttachmentSkinProvider hands to the binding.
 */
#include "car/drawing/DamageSkinBinding.h"

#include "physics/damage/AttachRecords.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/TextureRecords.h"
#include "render/device/VertexBufferManager.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/RenderOptions.h"
#include "render/resources/Solids.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace DamageSkin;

namespace {

// A run-time mark of a solid (cleared when its pack loads again): its mesh
// parts are bound.
constexpr uint16_t kSolidSkinBound = 0x2000;
// A texture of a mesh part with this key means the part's vertex format
// carries the damage weight.
constexpr uint32_t kDamageWeightKey = 0x90E719EB;
constexpr int kCarDamageDetailOption = 25;
constexpr float kDefaultRadius = 0.5f;
constexpr float kMaxRadius = 0.2f;
constexpr int kMaxPairs = 1000;

struct PartBindings {
    const eSolid* solid = nullptr; // compared by address only: it may be gone
    uint32_t hash = 0;
    int n = 0;
    std::vector<SkinBinding> records;
};
std::unordered_map<const render::PlatformMeshPart*, PartBindings>& Bindings() {
    static std::unordered_map<const render::PlatformMeshPart*, PartBindings> bindings;
    return bindings;
}

render::PlatformMeshHeader* MeshOf(const eSolid& solid) {
    return static_cast<render::PlatformMeshHeader*>(solid.platformMesh);
}

int VertexCount(const render::PlatformMeshPart& part) {
    const uint32_t stride = part.Stride();
    return stride != 0 ? int(part.vertexBytes / stride) : 0;
}

bool HasDamageWeight(const eSolid& solid, const render::PlatformMeshPart& part) {
    const auto* table = static_cast<const render::SolidTableEntry*>(solid.textureTable);
    // A part's texture slots are indices into the solid's table; those past its end are passed
    // over, and at most five are read.
    for (int i = 0; table && i < part.textureCount && i < 5; ++i) {
        const int slot = part.textureSlots[i];
        if (slot < solid.textureCount && table[slot].hash == kDamageWeightKey) return true;
    }
    return false;
}

// The rest damage weights of every mesh part, also handed to its vertex
// buffer.
void ResetWeights(eSolid& solid) {
    render::PlatformMeshHeader* mesh = MeshOf(solid);
    if (!mesh || !mesh->parts) return;
    render::eD3DBufferManager* manager = render::BufferManager();
    for (int i = 0; i < mesh->partCount; ++i) {
        render::PlatformMeshPart& part = mesh->parts[i];
        if (!part.vertexData || part.Stride() != uint32_t(kVertexStride)) continue;
        const int n = VertexCount(part);
        ResetDamageWeights(part.vertexData, n, kVertexStride, HasDamageWeight(solid, part));
        // The part's own data already has its new weights here; without a buffer or a granted
        // write only the copy is left out.
        if (manager && part.vertexBuffer >= 0 && part.firstElement >= 0)
            if (void* copy = manager->QueueWrite(part.vertexBuffer, 0, uint32_t(n) * kVertexStride,
                                                 uint32_t(part.firstElement)))
                std::memcpy(copy, part.vertexData, size_t(n) * kVertexStride);
    }
}

// Bindings whose solid is no longer the loaded solid of its name, or whose
// part is not among that solid's parts, belong to an unloaded pack.
void DropStaleBindings() {
    for (auto it = Bindings().begin(); it != Bindings().end();) {
        // The stored solid and part addresses are compared but never followed. The live solid is
        // found by its name hash, and the part address only has to lie within that solid's parts
        // array.
        const eSolid* live = render::eFindSolid(it->second.hash, nullptr);
        const render::PlatformMeshHeader* mesh = live == it->second.solid && live ? MeshOf(*live) : nullptr;
        const bool kept = mesh && mesh->parts && it->first >= mesh->parts &&
                          it->first < mesh->parts + std::max(mesh->partCount, 0);
        it = kept ? std::next(it) : Bindings().erase(it);
    }
}

void BindPart(DamageCage& cage, const eSolid& solid, const render::PlatformMeshPart& part, float radius) {
    // A part at an address another part had keeps none of that one's bindings.
    Bindings().erase(&part);
    if (cage.faceCount <= 0 || !part.vertexData || part.Stride() != uint32_t(kVertexStride)) return;
    const int n = VertexCount(part);
    PartBindings bound;
    bound.solid = &solid;
    bound.hash = solid.nameHash;
    bound.n = n;
    bound.records.resize(size_t(n));
    // Records enter the map only after a successful bind, so a part that fails has no entry and is
    // passed by when deforming.
    if (!BindVertices(cage, part.vertexData, n, radius, bound.records.data())) return;
    Bindings()[&part] = std::move(bound);
}

} // namespace

void BindDamageSkins(DamageSkinProvider& provider, const int* slots, const uint32_t* hashes, int count) {
    if (!slots || !hashes) return;
    DropStaleBindings();
    std::vector<DamageCage*> remembered;
    count = std::min(count, kMaxPairs);
    for (int k = 0; k < count; ++k) {
        eSolid* solid = render::eFindSolid(hashes[k], nullptr);
        if (!solid) continue;
        DamageCage* cage = provider.CageOf(slots[k]);
        if (!cage) {
            // A solid without a cage gets rest weights but no mark, so a later call can still bind
            // it.
            ResetWeights(*solid);
            continue;
        }
        if (solid->flags & kSolidSkinBound) continue;
        // A cage that comes in without a grid is noted, so that what is built here can serve
        // several solids and be freed after the loop. One that already had a grid keeps it.
        if (!cage->grid && std::find(remembered.begin(), remembered.end(), cage) == remembered.end() &&
            int(remembered.size()) < kMaxRememberedCages)
            remembered.push_back(cage);
        SkinParameters parameters{kDefaultRadius, 1};
        // The defaults are set again after a failed call, so nothing it wrote is used.
        if (!provider.ParametersOf(slots[k], parameters)) parameters = SkinParameters{kDefaultRadius, 1};
        // The cap of 0.2 applies to the default of 0.5 as well, and a radius that is not finite
        // also becomes 0.2.
        const float radius =
            std::isfinite(parameters.radius) ? std::min(parameters.radius, kMaxRadius) : kMaxRadius;
        // BindVertices fills one influence, so the count is held to at most 1; with the
        // multi-influence switch passed as false, DeformVertices then follows the first triangle
        // alone.
        cage->influences = std::min(parameters.influences, 1);
        if (render::PlatformMeshHeader* mesh = MeshOf(*solid))
            for (int i = 0; mesh->parts && i < mesh->partCount; ++i)
                BindPart(*cage, *solid, mesh->parts[i], radius);
        ResetWeights(*solid);
        // The mark is set even when a part could not be bound, so the solid is not tried again
        // while it stands.
        solid->flags |= kSolidSkinBound;
    }
    for (DamageCage* cage : remembered) {
        FreeGrid(*cage);
        FreeTriangles(*cage);
    }
}

bool DamageSkinsDeform() {
    return RenderPlatform::GetOption(kCarDamageDetailOption) == 2;
}

void DeformDamageSkins(DamageCage* const* cages, eSolid* const* solids, int count, int32_t frame) {
    if (!cages || !solids) return;
    // One row of ones for each possible face, so a one-byte triangle index always finds a row.
    // Parts without the damage weight texture get a weight from their barycentric bytes alone: 84,
    // 84, 84 give 252 / 255, stored as 32381.
    static const auto kFullDamage = [] {
        std::vector<float> rows(size_t(kMaxFaces) * 4, 1.0f);
        return rows;
    }();
    render::eD3DBufferManager* manager = render::BufferManager();
    const bool deform = DamageSkinsDeform();
    for (int k = 0; k < count; ++k) {
        DamageCage* cage = cages[k];
        eSolid* solid = solids[k];
        if (!cage || !solid) continue;
        // This and the frame mark below also happen when deformation is switched off, so the
        // cage's matrices still follow the damage.
        UpdateCage(*cage, frame);
        solid->cloneWords[0] = uint32_t(frame);
        render::PlatformMeshHeader* mesh = MeshOf(*solid);
        // A car's dented copy is a copy of its solid's mesh, part for part:
        // it reads the solid's bindings.
        const render::PlatformMeshHeader* bound = IsDentCopy(solid) ? MeshOf(*solid->parent) : mesh;
        if (!deform || !manager || !mesh || !mesh->parts || !bound || !bound->parts) continue;
        for (int i = 0; i < mesh->partCount && i < bound->partCount; ++i) {
            const render::PlatformMeshPart& part = mesh->parts[i];
            int n = 0;
            const SkinBinding* bindings = PartSkinBindings(bound->parts[i], &n);
            // The records were made for a fixed number of vertices; a part with more would read
            // past their end.
            if (!bindings || n <= 0 || !part.vertexData || part.Stride() != uint32_t(kVertexStride) ||
                n != VertexCount(part) || part.vertexBuffer < 0 || part.firstElement < 0)
                continue;
            const auto* corners = HasDamageWeight(*solid, part)
                                      ? cage->cornerDamage
                                      : reinterpret_cast<const float(*)[4]>(kFullDamage.data());
            auto* dst = static_cast<uint8_t*>(manager->QueueWrite(
                part.vertexBuffer, 0, uint32_t(n) * kVertexStride, uint32_t(part.firstElement)));
            if (!dst) continue;
            // The source is the part's own vertex data, which stays unchanged, so each call starts
            // from the same vertices and dents do not add up over frames.
            DeformVertices(*cage, bindings, part.vertexData, n, corners, false, dst);
        }
    }
}

// The returned pointer holds until the part's entry is removed, by binding it again, by
// DropStaleBindings or by ForgetDamageSkinBindings. A part with no vertices counts as unbound.
const SkinBinding* PartSkinBindings(const render::PlatformMeshPart& part, int* n) {
    const auto it = Bindings().find(&part);
    if (it == Bindings().end() || it->second.records.empty()) {
        if (n) *n = 0;
        return nullptr;
    }
    if (n) *n = it->second.n;
    return it->second.records.data();
}

// True only with a parent present, which is what lets DeformDamageSkins follow solid->parent
// without a check of its own.
bool IsDentCopy(const eSolid* solid) {
    return solid != nullptr && solid->parent != nullptr && !render::IsGeometrySharingClone(solid);
}

bool IsDamageSkinBound(const eSolid& solid) {
    return (solid.flags & kSolidSkinBound) != 0;
}

// The solids keep their kSolidSkinBound marks, and BindDamageSkins goes on skipping marked ones.
void ForgetDamageSkinBindings() {
    Bindings().clear();
}

size_t DamageSkinBindingCount() {
    return Bindings().size();
}

// ---- the attachment system's cages ------------------------------------------------------------

namespace {

// The cage points into the vectors beside it, so resizing one means setting its pointer again. Its
// grid and triangles are raw memory that no destructor frees, so FreeGrid and FreeTriangles come
// before an entry is erased or overwritten.
struct AttachCage {
    const void* owner = nullptr;
    const DeformMesh* mesh = nullptr;
    const PartSkin* skin = nullptr;
    const Matrix4* skinRest = nullptr; // the skin's rest frames the cage was made with
    DamageCage cage;
    std::vector<Matrix4> restInverse;
    std::vector<Matrix4> current;
    std::vector<float> corners;
};

std::unordered_map<const AttachPart*, AttachCage>& Cages() {
    static std::unordered_map<const AttachPart*, AttachCage> cages;
    return cages;
}

// The cage's faces must name its points; the rig is outside data.
bool Usable(const DeformMesh& mesh, const PartSkin& skin) {
    if (!mesh.points || mesh.pointCount <= 0 || mesh.pointCount > DeformMesh::kMaxPoints || !skin.triangles ||
        skin.triangleCount <= 0 || skin.triangleCount > kMaxFaces)
        return false;
    for (int i = 0; i < skin.triangleCount; ++i)
        for (uint8_t v : skin.triangles[i].v)
            if (v >= mesh.pointCount) return false;
    return true;
}

} // namespace

DamageCage* CageOfAttachPart(const AttachPart* part, const void* owner) {
    if (!part || !part->mesh || !part->skin || !Usable(*part->mesh, *part->skin)) return nullptr;
    // A new entry has a null mesh, which cannot equal part->mesh, so it takes the build branch
    // below.
    AttachCage& c = Cages()[part];
    const auto* points = reinterpret_cast<const CageVertex*>(part->mesh->points);
    static_assert(sizeof(DeformPoint) == sizeof(CageVertex));
    // The cage is made again for another mesh or skin, or for the same
    // addresses holding other arrays (the cage points into the skin's).
    if (c.mesh != part->mesh || c.skin != part->skin ||
        c.cage.faces != reinterpret_cast<const CageFace*>(part->skin->triangles) ||
        c.cage.faceCount != part->skin->triangleCount || c.skinRest != part->skin->matricesA) {
        FreeGrid(c.cage);
        FreeTriangles(c.cage);
        c = AttachCage{};
        c.mesh = part->mesh;
        c.skin = part->skin;
        c.skinRest = part->skin->matricesA;
        const int faces = part->skin->triangleCount;
        c.cage.faces = reinterpret_cast<const CageFace*>(part->skin->triangles);
        c.cage.faceCount = faces;
        c.current.assign(size_t(faces), Matrix4Identity());
        c.corners.assign(size_t(faces) * 4, 0.0f);
        if (part->skin->matricesA) {
            c.cage.restInverse = part->skin->matricesA;
        } else {
            // Without rest points the shape at this moment counts as the rest shape.
            const auto* rest =
                part->mesh->restPoints ? reinterpret_cast<const CageVertex*>(part->mesh->restPoints) : points;
            c.restInverse.resize(size_t(faces));
            RestInverseFrames(c.cage.faces, faces, rest, part->mesh->pointCount, c.restInverse.data());
            c.cage.restInverse = c.restInverse.data();
        }
        c.cage.current = c.current.data();
        c.cage.cornerDamage = reinterpret_cast<float(*)[4]>(c.corners.data());
        // With -1 the first UpdateCage does its work even when the change counter is still 0.
        c.cage.stamp = -1;
    }
    c.owner = owner;
    // These can change without the cage being made again, so they are set on each call. A grid or
    // triangles already built are not touched.
    c.cage.vertices = points;
    c.cage.vertexCount = part->mesh->pointCount;
    c.cage.changeCounter = part->mesh->stamp;
    // The bounds in render axes (z, -x, y).
    for (int k = 0; k < 3; ++k)
        c.cage.boundsMin[k] = INFINITY, c.cage.boundsMax[k] = -INFINITY;
    for (int i = 0; i < part->mesh->pointCount; ++i) {
        // Point (1, 2, 3) becomes (3, -1, 2). The axes and the zero for a value that is not finite
        // match RenderAxes, so the cage's corners lie within these bounds. Usable has made sure of
        // at least one point, so the infinities are replaced.
        const float r[3] = {points[i].z, -points[i].x, points[i].y};
        for (int k = 0; k < 3; ++k) {
            const float v = std::isfinite(r[k]) ? r[k] : 0.0f;
            c.cage.boundsMin[k] = std::min(c.cage.boundsMin[k], v);
            c.cage.boundsMax[k] = std::max(c.cage.boundsMax[k], v);
        }
    }
    return &c.cage;
}

void ForgetAttachmentCagesOf(const void* owner) {
    for (auto it = Cages().begin(); it != Cages().end();) {
        if (it->second.owner != owner) {
            ++it;
            continue;
        }
        FreeGrid(it->second.cage);
        FreeTriangles(it->second.cage);
        it = Cages().erase(it);
    }
}

void ForgetAttachmentCages() {
    for (auto& [part, c] : Cages()) {
        FreeGrid(c.cage);
        FreeTriangles(c.cage);
    }
    Cages().clear();
}

size_t AttachmentCageCount() {
    return Cages().size();
}

// Without an attachment system there is no cage, and BindDamageSkins then only resets the weights.
// mOwner is stored with the cage so that ForgetAttachmentCagesOf can find it.
DamageCage* AttachmentSkinProvider::CageOf(int slot) {
    return mAttachments ? CageOfAttachPart(mAttachments->GetCarSlotMeshPart(slot), mOwner) : nullptr;
}
