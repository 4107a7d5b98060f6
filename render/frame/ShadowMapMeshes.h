#pragma once
// The static shadow casters of the scenery: when a section loads (shadows
// on), the instances flagged as casters are merged into a few large meshes
// of world-space positions (16-byte vertices, 16-bit indices, at most 0xFFFF
// indices a mesh), drawn into the shadow map in one record after the
// scenery's own shadow list. The copy of each instance's vertices runs on
// the render thread; the mesh list is changed only while the render thread
// is idle. A section's meshes go when it unloads.
#include "core/Matrix.h"
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderCommandBuffer.h"

#include <cstdint>

struct SceneryInstance;
struct SceneryModelInfo;
struct eSolid;

namespace render {

struct ViewRenderState;

// Scenery instance flags the merge reads and sets.
constexpr uint32_t kShadowInstanceExcluded = 0x40004000u; // none of these
constexpr uint32_t kShadowInstanceCaster = 0x300000u;     // one of these
constexpr uint32_t kShadowInstanceNamedShadow = 0x8u;     // its solid's name begins "SHADOW"
constexpr uint32_t kShadowInstanceMerged = 0x4000000u;    // its vertices went into a mesh

// One merged mesh.
struct eShadowMapMesh {
    eShadowMapMesh* next;
    eShadowMapMesh* prev;
    int32_t section;
    float colour[4]; // debug colour
    uint32_t indexCount;
    platform::gfx::IIndexBuffer* indexBuffer;
    uint32_t indexWord;
    uint32_t indexCapacity;
    uint32_t vertexCount;
    int32_t vertexBuffer; // the vertex block: buffer and first element
    int32_t vertexFirst;
    uint32_t vertexCapacity;
};

// The section hooks (nothing with shadows off): builds, and deletes, the
// section's meshes.
void ShadowMapSectionLoaded(int section);
void ShadowMapSectionUnloaded(int section);
// The merge over a section's instances and model descriptions: the
// number of meshes made.
int BuildShadowMapMeshes(int section, SceneryInstance* instances, int instanceCount,
                         const SceneryModelInfo* models, int modelCount);

// The index and vertex totals of a solid's parts; false when it has no mesh
// data or any part's texture is alpha-tested or blended.
bool ShadowCasterTotals(const eSolid& solid, uint32_t* indices, uint32_t* vertices);

// The shadow-mesh record of the shadow pass (nothing when there are no
// meshes): SHADOWMAPMESH's "RenderLiSPSM" through the view, culling off.
void AppendShadowMeshRecord(RenderCommandBuffer& frame, const ViewRenderState* view);

// The list in order; null after the last.
const eShadowMapMesh* FirstShadowMapMesh();
const eShadowMapMesh* NextShadowMapMesh(const eShadowMapMesh* mesh);
int ShadowMapMeshCount();
// Device shutdown and tests: every mesh and its buffers go.
void DestroyShadowMapMeshes();

} // namespace render
