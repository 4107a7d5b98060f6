/*
 * Merges a scenery section's static shadow casters into shared world-space meshes and draws them
 * into the shadow map. On the game thread BuildShadowMapMeshes gathers instances into a batch, and
 * Flush turns a batch into a mesh by queueing the buffer creation first and then one CopyInstance
 * per instance. The builder waits while the render thread runs that queue, and only then links the
 * new meshes into the circular list at gHead. DoShadowMeshes walks the same list on the render
 * thread, so the list may change only while that thread is idle.
 */
#include "render/frame/ShadowMapMeshes.h"

#include "core/SlotPool.h"
#include "platform/gfx/GfxTypes.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/TextureRecords.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/RenderPlatform.h"
#include "render/resources/Models.h"
#include "world/streaming/Scenery.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace render {

namespace {

using namespace platform::gfx;

constexpr int kShadowOption = 14;
// Three position floats and a w of 1, as CopyInstance writes them.
constexpr uint32_t kVertexBytes = 16;
// Room for 21845 whole triangles. The limit is tested only when an instance joins a batch that
// already holds some, so a single larger solid still gets a mesh to itself.
constexpr uint32_t kMaxMeshIndices = 0xFFFFu;
// 16-bit indices reach no further vertex of a mesh.
constexpr uint32_t kMaxMeshVertices = 0x10000u;
constexpr int kPoolSlotSize = 80;
constexpr int kPoolSlotsPerBlock = 40;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullCounterClockwise = 2;

// Flush builds the struct in a raw pool slot, so a new field must still fit into the 80 bytes.
static_assert(sizeof(eShadowMapMesh) <= kPoolSlotSize);

// Game thread: the list, changed only while the render thread is idle; the
// render thread walks it in the shadow-mesh record.
eShadowMapMesh gHead{&gHead, &gHead, -1, {}, 0, nullptr, 0, 0, 0, -1, -1, 0};
int gCount = 0;
uint32_t gColourCounter = 0;

// Made at the first use, so a run that merges nothing makes no pool.
SlotPool* Pool() {
    static SlotPool* pool = NewSlotPool(kPoolSlotSize, kPoolSlotsPerBlock, "ShadowMapMeshSlotPool", 0);
    return pool;
}

// The debug colours cycle through the six mixes of red, green and blue
// that are neither black nor white.
void NextDebugColour(float out[4]) {
    // From 0 the counter gives 1 to 6 and then, stepping over 7 and 0, 1 again. Bits 0, 1 and 2
    // are red, green and blue, so 3 comes out as yellow.
    do
        gColourCounter = (gColourCounter + 1) & 7u;
    while (gColourCounter == 0 || gColourCounter == 7);
    out[0] = (gColourCounter & 1) ? 1.0f : 0.0f;
    out[1] = (gColourCounter & 2) ? 1.0f : 0.0f;
    out[2] = (gColourCounter & 4) ? 1.0f : 0.0f;
    out[3] = 1.0f;
}

// Compares without regard to case. A shorter name fails at its terminating zero, so nothing behind
// it is read; the cast keeps negative values from toupper, which is undefined for them.
bool NamedShadow(const eSolid& solid) {
    static const char kPrefix[] = "SHADOW";
    for (int i = 0; i < 6; ++i)
        if (std::toupper(static_cast<unsigned char>(solid.name[i])) != kPrefix[i]) return false;
    return true;
}

const PlatformMeshHeader* MeshOf(const eSolid& solid) {
    return static_cast<const PlatformMeshHeader*>(solid.platformMesh);
}

// What the render thread copies for one instance.
struct CopyPayload {
    // Held by value: the copy uses the matrix the instance had when the call was queued.
    Matrix4 world;
    const eSolid* solid;
    eShadowMapMesh* mesh;
    uint32_t indices; // the solid's totals, as the section's load counted them
    uint32_t vertices;
};
// The payload crosses to the render thread as plain bytes, so it must stay trivially copyable and
// within the size of a deferred call.
static_assert(sizeof(CopyPayload) <= kDeferredCallBytes);

// Render thread: the instance's indices (each part's raised by the vertices
// already in the mesh) after the mesh's indices, and its positions moved into
// the world after its vertices. A mesh whose buffers were not made, or a copy
// that would not fit what the mesh was made for, is left as it is.
void CopyInstance(const void* data) {
    CopyPayload p;
    std::memcpy(&p, data, sizeof p);
    eShadowMapMesh& mesh = *p.mesh;
    eD3DBufferManager* manager = BufferManager();
    const PlatformMeshHeader* source = MeshOf(*p.solid);
    // An early return here or below leaves both counts alone, so they describe only what was
    // written, and the draw skips a mesh that got no indices.
    if (!mesh.indexBuffer || mesh.vertexBuffer < 0 || !manager || !source || !source->parts) return;
    const uint32_t indices = p.indices, vertices = p.vertices;
    if (mesh.indexCount + indices > mesh.indexCapacity || mesh.vertexCount + vertices > mesh.vertexCapacity)
        return;
    void* locked = nullptr;
    // Only the range behind the indices already written is locked, which is what the no-overwrite
    // flag promises the device. Offset and size are in bytes, two per index.
    if (Failed(mesh.indexBuffer->Lock(mesh.indexCount * 2, indices * 2, &locked, kLockNoOverwrite)) ||
        !locked)
        return;
    auto* out = static_cast<uint16_t*>(locked);
    std::vector<float> positions;
    positions.reserve(size_t(vertices) * 4);
    // With 300 vertices already in the mesh, index 5 of the first part becomes 305; if that part
    // has 40 vertices, index 5 of the next part becomes 345.
    uint32_t base = mesh.vertexCount;
    for (int i = 0; i < source->partCount; ++i) {
        const PlatformMeshPart& part = source->parts[i];
        const uint32_t stride = part.Stride();
        // The same division as in ShadowCasterTotals, so the vertices written match the vertices
        // counted.
        const uint32_t n = stride != 0 ? part.vertexBytes / stride : 0;
        const uint16_t* first = part.FirstIndex();
        for (uint32_t k = 0; first && k < part.indexCount; ++k)
            *out++ = uint16_t(first[k] + base);
        for (uint32_t v = 0; v < n; ++v) {
            float local[3];
            // The position is the first 12 bytes of a vertex, whatever follows it in the stride.
            std::memcpy(local, part.vertexData + size_t(v) * stride, sizeof local);
            const Matrix4& m = p.world;
            for (int c = 0; c < 3; ++c)
                positions.push_back(local[0] * m.m[0][c] + local[1] * m.m[1][c] + local[2] * m.m[2][c] +
                                    m.m[3][c]);
            positions.push_back(1.0f);
        }
        base += n;
    }
    mesh.indexBuffer->Unlock();
    // The destination is counted in whole vertices: the start of the mesh's block plus what
    // earlier copies filled.
    if (!positions.empty())
        manager->WriteNow(uint32_t(mesh.vertexFirst) + mesh.vertexCount, positions.data(),
                          uint32_t(positions.size() * sizeof(float)), mesh.vertexBuffer);
    // The next copy starts where this one ended, so the copies of one mesh have to run one after
    // another.
    mesh.indexCount += indices;
    mesh.vertexCount += vertices;
}

// The instances of one mesh waiting to be flushed.
struct Batch {
    struct Entry {
        SceneryInstance* instance;
        const eSolid* solid;
        uint32_t indices;
        uint32_t vertices;
    };
    std::vector<Entry> entries;
    uint32_t indices = 0;
    uint32_t vertices = 0;
};

// Gives the queue the addresses of the mesh's own fields, so the mesh must stay in its slot until
// the queue has run; the builder's wait ensures that. The batch is empty afterwards in either
// outcome, and only real meshes enter the list of made ones.
eShadowMapMesh* Flush(int section, Batch& batch, std::vector<eShadowMapMesh*>& made) {
    auto* mesh = static_cast<eShadowMapMesh*>(Pool()->Malloc());
    if (mesh == nullptr) {
        // No mesh: these instances stay unmerged, and the next batch starts
        // empty (it must not pass the 16-bit indices' reach).
        batch = Batch{};
        return nullptr;
    }
    *mesh = eShadowMapMesh{nullptr, nullptr,       section, {}, 0,  nullptr,
                           0,       batch.indices, 0,       -1, -1, batch.vertices};
    NextDebugColour(mesh->colour);
    // Creation is queued ahead of the copies because they write into these buffers. Until it has
    // run, the index buffer is null and the vertex buffer -1, which the other methods read as not
    // made.
    QueueCreateVertexBlock(&mesh->vertexBuffer, &mesh->vertexFirst, kVertexBytes,
                           batch.vertices * kVertexBytes, nullptr);
    QueueCreateIndexBuffer(&mesh->indexBuffer, platform::gfx::Pool::Managed, kUsageWriteOnly,
                           batch.indices * 2, nullptr, &mesh->indexWord);
    for (const Batch::Entry& e : batch.entries) {
        const CopyPayload payload{SceneryInstanceMatrix(*e.instance), e.solid, mesh, e.indices, e.vertices};
        QueueDeferredCall(&CopyInstance, &payload, sizeof payload);
        // Set when the copy is queued, not when it has run.
        e.instance->flags |= kShadowInstanceMerged;
    }
    made.push_back(mesh);
    batch = Batch{};
    return mesh;
}

// Adds at the tail. The head is a sentinel that points at itself when the list is empty, so
// neither this nor Delete needs a case for the ends.
void Link(eShadowMapMesh* mesh) {
    mesh->next = &gHead;
    mesh->prev = gHead.prev;
    gHead.prev->next = mesh;
    gHead.prev = mesh;
    ++gCount;
}

// Call it only with the render thread idle, since that thread may be walking the links. The
// buffers are released through the queue, while the node returns to the pool at once.
void Delete(eShadowMapMesh* mesh) {
    mesh->prev->next = mesh->next;
    mesh->next->prev = mesh->prev;
    --gCount;
    if (mesh->indexBuffer) QueueReleaseIndexBuffer(mesh->indexBuffer, mesh->indexWord);
    if (mesh->vertexBuffer != -1) QueueReleaseVertexBlock(mesh->vertexBuffer, mesh->vertexFirst);
    Pool()->Free(mesh);
}

struct MeshRecord {
    uint32_t zero[2];
    const ViewRenderState* view;
};

void DoShadowMeshes(void* record) {
    const MeshRecord& r = PayloadOf<MeshRecord>(record);
    // Tested when the record runs, so a record appended while the list was empty costs nothing.
    if (gHead.next == &gHead) return;
    eEffect* effect = GetEffect(EEFFECT_SHADOWMAPMESH);
    IGfxDevice* device = RenderDevice();
    eD3DBufferManager* manager = BufferManager();
    if (!effect || !device || !manager) return;
    effect->Start(0, "RenderLiSPSM", 0);
    ResetSamplerStateCache();
    SetRenderStateCached(device, kRsCullMode, kCullNone);
    SetRenderStateCached(device, kRsZWriteEnable, 1);
    SetRenderStateCached(device, kRsAlphaTestEnable, 0);
    // No world matrix is passed: the vertices were moved into the world when they were copied.
    effect->SetTransforms(nullptr, r.view, false);
    effect->CommitChanges();
    for (eShadowMapMesh* m = gHead.next; m != &gHead; m = m->next) {
        IVertexBuffer* vertices = manager->GetVertexBuffer(m->vertexBuffer);
        // Fewer than three indices make no triangle; this also passes over a mesh whose copies
        // were all left out.
        if (!vertices || !m->indexBuffer || m->indexCount < 3) continue;
        device->SetStreamSource(0, vertices, 0, kVertexBytes);
        device->SetIndices(m->indexBuffer);
        // The block's first vertex is added to each index by the device, so the 16-bit indices
        // stay relative to the mesh wherever its block lies in the buffer.
        device->DrawIndexedPrimitive(PrimitiveType::TriangleList, m->vertexFirst, 0, m->vertexCount, 0,
                                     m->indexCount / 3);
    }
    SetRenderStateCached(device, kRsCullMode, kCullCounterClockwise);
}

} // namespace

// On false the totals may hold the parts counted before the refusal, so use them only on true. One
// unsuitable part refuses the whole solid.
bool ShadowCasterTotals(const eSolid& solid, uint32_t* indices, uint32_t* vertices) {
    *indices = *vertices = 0;
    const PlatformMeshHeader* mesh = MeshOf(solid);
    if (!mesh || !mesh->parts || mesh->partCount <= 0) return false;
    for (int i = 0; i < mesh->partCount; ++i) {
        const PlatformMeshPart& part = mesh->parts[i];
        EffectMaterial material;
        BuildTextureSet(material, part, solid);
        if (material.renderState & (kStateAlphaTest | kStateAlphaBlend)) return false;
        // Three position floats need 12 bytes; the test also keeps the division below away from
        // zero.
        if (!part.vertexData || part.Stride() < 12) return false;
        // Indices counted are indices written: a part without them is no caster.
        if (part.indexCount > 0 && part.FirstIndex() == nullptr) return false;
        *indices += part.indexCount;
        *vertices += part.vertexBytes / part.Stride();
    }
    return true;
}

int BuildShadowMapMeshes(int section, SceneryInstance* instances, int instanceCount,
                         const SceneryModelInfo* models, int modelCount) {
    if (RenderPlatform::GetOption(kShadowOption) == 0 || !instances || !models) return 0;
    Batch batch;
    std::vector<eShadowMapMesh*> made;
    // A model's totals depend on it alone: counted once, for its first
    // caster instance.
    struct ModelTotals {
        bool counted = false, caster = false;
        uint32_t indices = 0, vertices = 0;
    };
    std::vector<ModelTotals> totals(size_t(std::max(modelCount, 0)));
    for (int i = 0; i < instanceCount; ++i) {
        SceneryInstance& instance = instances[i];
        if ((instance.flags & kShadowInstanceExcluded) != 0 || (instance.flags & kShadowInstanceCaster) == 0)
            continue;
        if (instance.modelIndex < 0 || instance.modelIndex >= modelCount) continue;
        const auto* model = reinterpret_cast<const eModel*>(models[instance.modelIndex].models[0]);
        const eSolid* solid = model ? model->solid : nullptr;
        if (!solid) continue;
        ModelTotals& t = totals[size_t(instance.modelIndex)];
        if (!t.counted) {
            t.counted = true;
            t.caster = ShadowCasterTotals(*solid, &t.indices, &t.vertices);
        }
        const uint32_t indices = t.indices, vertices = t.vertices;
        if (t.caster && indices > 0 && vertices > 0 && vertices <= kMaxMeshVertices) {
            // The batch goes out before the instance that would overflow it: 60000 indices and
            // 6000 more would pass 65535, so the 6000 start the next batch.
            if (batch.indices > 0 &&
                (batch.indices + indices > kMaxMeshIndices || batch.vertices + vertices > kMaxMeshVertices))
                Flush(section, batch, made);
            batch.entries.push_back({&instance, solid, indices, vertices});
            batch.indices += indices;
            batch.vertices += vertices;
        }
        // Named casters are marked whether or not they were merged.
        if (NamedShadow(*solid)) instance.flags |= kShadowInstanceNamedShadow;
    }
    // The last batch has no following instance to push it out.
    if (batch.indices > 0 && batch.vertices > 0) Flush(section, batch, made);
    if (made.empty()) return 0;
    // The copies read the section's solids: they run now, and the new meshes
    // join the list while the render thread is idle.
    FlushDeferredCommandsAndWait();
    for (eShadowMapMesh* mesh : made)
        Link(mesh);
    return int(made.size());
}

void ShadowMapSectionLoaded(int section) {
    if (RenderPlatform::GetOption(kShadowOption) == 0) return;
    ScenerySectionHeader* h = GetScenerySection(section);
    if (!h) return;
    BuildShadowMapMeshes(section, h->instances, h->instanceCount, h->models, h->modelCount);
}

void ShadowMapSectionUnloaded(int section) {
    // Looks first, so that unloading a section without meshes does not stall on the render thread.
    bool any = false;
    for (eShadowMapMesh* m = gHead.next; m != &gHead && !any; m = m->next)
        any = m->section == section;
    if (!any) return;
    WaitForRenderThreadIdle();
    for (eShadowMapMesh* m = gHead.next; m != &gHead;) {
        // Read before Delete, which frees the node.
        eShadowMapMesh* next = m->next;
        if (m->section == section) Delete(m);
        m = next;
    }
}

// The record keeps the view's address, so the view state must still exist when the render thread
// gets there.
void AppendShadowMeshRecord(RenderCommandBuffer& frame, const ViewRenderState* view) {
    AppendRecord(frame, "ShadowMapMeshes", &DoShadowMeshes, MeshRecord{{0, 0}, view});
}

const eShadowMapMesh* FirstShadowMapMesh() {
    return gHead.next != &gHead ? gHead.next : nullptr;
}

const eShadowMapMesh* NextShadowMapMesh(const eShadowMapMesh* mesh) {
    return mesh && mesh->next != &gHead ? mesh->next : nullptr;
}

int ShadowMapMeshCount() {
    return gCount;
}

void DestroyShadowMapMeshes() {
    if (gHead.next == &gHead) return;
    WaitForRenderThreadIdle();
    while (gHead.next != &gHead)
        Delete(gHead.next);
    gColourCounter = 0;
}

} // namespace render
