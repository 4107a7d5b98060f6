/*
 * Builds and draws two kinds of batched geometry. An instanced batch holds tagged copies of one
 * mesh, and a draw uploads instance data in slices no longer than the number of copies, so that a
 * vertex's tag can pick its entry. A quad batch keeps its vertices in a staging array, and a draw
 * first copies the filled part into the vertex block of the given slot. Creation and release of
 * these batches go through queued commands, while drawing uses the device directly. The user
 * writes the data and the count before a draw, and drawing does not reset the count.
 */
#include "render/effects/Batches.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace platform::gfx;

namespace render {
namespace {

constexpr int32_t kUsageNormal = 1;
constexpr int32_t kUsageColour = 2;

IVertexBuffer* gSpare = nullptr;
QuadBatch gDecals[2];

// Overwrites the batch's buffers and instance arrays without freeing them, so a built batch has to
// pass through DestroyInstancedBatch before it is built again.
void Build(InstancedBatch& batch, const void* vertices, uint32_t v, uint32_t stride, const uint16_t* indices,
           uint32_t i, uint32_t capacity, uint32_t instanceBytes, const eEffect& effect) {
    batch.stride = stride;
    batch.vertexCount = float(v);
    const int32_t n = effect.GetVertexElementOffset(kUsageNormal);
    const int32_t c = effect.GetVertexElementOffset(kUsageColour);
    std::vector<uint8_t> copies(size_t(stride) * v * kInstanceCopies);
    for (uint32_t k = 0; k < kInstanceCopies; ++k) {
        for (uint32_t x = 0; x < v; ++x) {
            uint8_t* out = copies.data() + (size_t(k) * v + x) * stride;
            std::memcpy(out, static_cast<const uint8_t*>(vertices) + size_t(x) * stride, stride);
            // The whole four-component 16-bit normal must fit in the stride: at offset 12 it needs
            // a stride of at least 20, and the tag lands in bytes 18 and 19. Otherwise the
            // colour's fourth byte carries the tag; with neither element the copies stay
            // identical.
            if (n != -1 && uint32_t(n) + 8 <= stride) {
                const int16_t tag = InstanceNormalTag(k);
                std::memcpy(out + n + 6, &tag, 2);
            } else if (c != -1 && uint32_t(c) + 4 <= stride) {
                out[c + 3] = InstanceAlphaTag(k);
            }
        }
    }
    // The queued commands hold pointers to local vectors and to fields of the batch, so the
    // function must not return before the wait below is over.
    QueueCreateVertexBlock(&batch.bufferIndex, &batch.firstElement, stride, uint32_t(copies.size()),
                           copies.data());
    std::vector<uint16_t> all(size_t(i) * kInstanceCopies);
    // Copy k refers to vertices from v * k on: with 24 vertices, index 5 of copy 2 becomes 53.
    // Indices have 16 bits, which limits a mesh to 1092 vertices for 60 copies.
    for (uint32_t k = 0; k < kInstanceCopies; ++k)
        for (uint32_t x = 0; x < i; ++x)
            all[size_t(k) * i + x] = uint16_t(v * k + indices[x]);
    QueueCreateIndexBuffer(&batch.indexBuffer, Pool::Managed, kUsageWriteOnly, uint32_t(all.size() * 2),
                           all.data(), nullptr);
    // The data are copied when the commands run.
    FlushDeferredCommandsAndWait();
    batch.capacity = capacity;
    batch.indexCount = i;
    batch.instanceBytes = instanceBytes;
    for (uint32_t a = 0; a < kInstanceArrays; ++a) {
        batch.instances[a] =
            static_cast<uint8_t*>(PoolMalloc(int(capacity * instanceBytes), "InstanceArray", 0));
        batch.instanceCounts[a] = 0;
    }
}

uint32_t Draw(InstancedBatch& batch, eEffect& effect, uint32_t a, const TextureInfo* holder, bool vectors) {
    if (a >= kInstanceArrays || !batch.instances[a]) return 0;
    // The users keep the count within the capacity; a larger one is clamped.
    const uint32_t count = std::min(batch.instanceCounts[a], batch.capacity);
    if (count == 0) return 0;
    effect.Start(0, nullptr, 0);
    // Matrix batches bring their own material. Vector batches take the holder's textures, and with
    // a null holder keep what the effect already has.
    if (vectors && holder)
        effect.SetMaterialTextures(holder);
    else if (!vectors)
        effect.SetMaterial(batch.material, 0);
    IGfxDevice* device = EffectDevice();
    eD3DBufferManager* manager = BufferManager();
    if (!device) return count;
    device->SetStreamSource(0, manager ? manager->GetVertexBuffer(batch.bufferIndex) : nullptr, 0,
                            batch.stride);
    device->SetIndices(batch.indexBuffer);
    // A 64-byte instance is four vectors, a 16-byte one a single vector.
    const uint32_t vectorsPerInstance = batch.instanceBytes / 16;
    // A count of 130 becomes calls of 60, 60 and 10. Each call draws the first m copies again, so
    // copy j matches entry j of the slice just uploaded.
    for (uint32_t done = 0; done < count;) {
        const uint32_t m = std::min(count - done, kInstanceCopies);
        effect.SetVectorArray(
            EffectParam::cvInstanceArray,
            reinterpret_cast<const float*>(batch.instances[a] + size_t(done) * batch.instanceBytes),
            m * vectorsPerInstance);
        effect.CommitChanges();
        device->DrawIndexedPrimitive(PrimitiveType::TriangleList, batch.firstElement, 0,
                                     uint32_t(batch.vertexCount * float(m)), 0, (batch.indexCount * m) / 3);
        done += m;
    }
    return count;
}

void Create(QuadBatch& batch, uint32_t q, uint32_t s) {
    batch.quadCount = 0;
    batch.holder = nullptr;
    batch.vertexCapacity = 4 * q;
    batch.quadCapacity = q;
    batch.vertexBytes = s;
    for (uint32_t slot = 0; slot < kQuadBatchSlots; ++slot)
        QueueCreateVertexBlock(&batch.bufferIndex[slot], &batch.firstElement[slot], s, 4 * q * s, nullptr);
    // Unlike Build, this function does not wait for the queue, so the index array belongs to the
    // batch and outlives the call. DestroyQuadBatch frees it.
    batch.indices = new uint16_t[size_t(6) * q];
    for (uint32_t k = 0; k < q; ++k) {
        // The two triangles share the diagonal from corner 0 to corner 2: quad 1 gives 4, 5, 6 and
        // 4, 6, 7. With 16-bit indices a batch can address 16384 quads.
        uint16_t* i = batch.indices + size_t(6) * k;
        const uint16_t b = uint16_t(4 * k);
        i[0] = b, i[1] = uint16_t(b + 1), i[2] = uint16_t(b + 2), i[3] = b, i[4] = uint16_t(b + 2),
        i[5] = uint16_t(b + 3);
    }
    QueueCreateIndexBuffer(&batch.indexBuffer, Pool::Managed, kUsageWriteOnly, 12 * q, batch.indices,
                           &batch.firstIndex);
    // Sized for the full capacity and zeroed. A non-null pointer also marks the batch as created
    // for DrawQuads and DestroyWorldDecalBatches.
    batch.staging = new uint8_t[size_t(4) * q * s]();
}

void DrawQuads(uint32_t slot, eEffect& effect, QuadBatch& batch) {
    // The users keep the count within the capacity; a larger one is clamped.
    const uint32_t n = std::min(batch.quadCount, batch.quadCapacity);
    if (n == 0 || !batch.staging || slot >= kQuadBatchSlots) return;
    IGfxDevice* device = EffectDevice();
    eD3DBufferManager* manager = BufferManager();
    IVertexBuffer* buffer = manager ? manager->GetVertexBuffer(batch.bufferIndex[slot]) : nullptr;
    if (!device || !buffer) return;
    const uint32_t s = batch.vertexBytes;
    void* out = nullptr;
    // Locks just the filled part: 10 quads of 32-byte vertices take 1280 bytes. The no-overwrite
    // flag promises that vertices the GPU may still be reading stay untouched, so callers have to
    // change slots between frames.
    if (Failed(buffer->Lock(uint32_t(batch.firstElement[slot]) * s, n * 4 * s, &out, kLockNoOverwrite)) ||
        !out)
        return;
    std::memcpy(out, batch.staging, size_t(n) * 4 * s);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, 0, s);
    device->SetIndices(batch.indexBuffer);
    if (batch.holder) effect.SetMaterialTextures(batch.holder);
    effect.CommitChanges();
    device->DrawIndexedPrimitive(PrimitiveType::TriangleList, batch.firstElement[slot], 0, 4 * n,
                                 batch.firstIndex, 2 * n);
}

} // namespace

// Spreads the copy numbers over the positive 16-bit range, rounding down: copy 1 gives 546 and
// copy 59 gives 32220.
int16_t InstanceNormalTag(uint32_t copy) {
    return int16_t(copy * 32767u / kInstanceCopies);
}

// Copy 1 gives 4 and copy 59 gives 251; a copy number of 60 would wrap to 0.
uint8_t InstanceAlphaTag(uint32_t copy) {
    return uint8_t(copy * 256u / kInstanceCopies);
}

void BuildInstancedBatch(InstancedBatch& batch, const void* vertices, uint32_t vertexCount, uint32_t stride,
                         const uint16_t* indices, uint32_t indexCount, uint32_t capacity,
                         const eEffect& effect) {
    Build(batch, vertices, vertexCount, stride, indices, indexCount, capacity, 64, effect);
}

void BuildInstancedBatchFromMesh(InstancedBatch& batch, const PlatformMeshPart& mesh, const eSolid& solid,
                                 uint32_t capacity) {
    // The field must already hold a pointer, which BindMeshMaterialEffect stores in place of the
    // effect number.
    const auto* effect = reinterpret_cast<const eEffect*>(mesh.effect);
    const uint32_t stride = mesh.Stride();
    if (!effect || !mesh.vertexData || stride == 0) return;
    BuildInstancedBatch(batch, mesh.vertexData, mesh.vertexBytes / stride, stride, mesh.FirstIndex(),
                        mesh.indexCount, capacity, *effect);
    BuildTextureSet(batch.material, mesh, solid);
}

// Leaves batch.material alone, since the textures come from the holder passed at draw time.
void BuildVectorInstancedBatch(InstancedBatch& batch, const void* vertices, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t indexCount, const eEffect& effect) {
    Build(batch, vertices, vertexCount, kVectorInstanceStride, indices, indexCount, kVectorInstanceCapacity,
          16, effect);
}

uint32_t DrawInstancedBatch(InstancedBatch& batch, eEffect& effect, uint32_t array) {
    return Draw(batch, effect, array, nullptr, false);
}

uint32_t DrawVectorInstancedBatch(InstancedBatch& batch, eEffect& effect, uint32_t array,
                                  const TextureInfo* holder) {
    return Draw(batch, effect, array, holder, true);
}

// Resets what it releases, so a second call finds nothing to free and Draw returns 0 for the null
// arrays.
void DestroyInstancedBatch(InstancedBatch& batch) {
    for (uint8_t*& a : batch.instances) {
        if (a) PoolFree(a);
        a = nullptr;
    }
    if (batch.bufferIndex != -1) QueueReleaseVertexBlock(batch.bufferIndex, batch.firstElement);
    batch.bufferIndex = -1;
    if (batch.indexBuffer) QueueReleaseIndexBuffer(batch.indexBuffer, 0);
    batch.indexBuffer = nullptr;
}

// The batch records its vertex size, 44 bytes here and 32 in CreateQuadBatch32, and DrawQuads
// reads it from there.
void CreateQuadBatch(QuadBatch& batch, uint32_t quadCapacity) {
    Create(batch, quadCapacity, 44);
}

void CreateQuadBatch32(QuadBatch& batch, uint32_t quadCapacity) {
    Create(batch, quadCapacity, 32);
}

void DrawQuadBatch(uint32_t slot, eEffect& effect, QuadBatch& batch) {
    DrawQuads(slot, effect, batch);
}

void DrawQuadBatch32(uint32_t slot, eEffect& effect, QuadBatch& batch) {
    DrawQuads(slot, effect, batch);
}

void DestroyQuadBatch(QuadBatch& batch) {
    for (uint32_t slot = 0; slot < kQuadBatchSlots; ++slot) {
        if (batch.bufferIndex[slot] != -1)
            QueueReleaseVertexBlock(batch.bufferIndex[slot], batch.firstElement[slot]);
        batch.bufferIndex[slot] = -1;
    }
    if (batch.indexBuffer) QueueReleaseIndexBuffer(batch.indexBuffer, batch.firstIndex);
    batch.indexBuffer = nullptr;
    delete[] batch.indices;
    batch.indices = nullptr;
    delete[] batch.staging;
    batch.staging = nullptr;
    batch.quadCount = 0;
}

void CreateSpareVertexBuffer() {
    IGfxDevice* device = RenderDevice();
    if (!device || gSpare) return;
    device->CreateVertexBuffer(kSpareVertexBufferBytes, kUsageDynamic | kUsageWriteOnly, 0, Pool::Default,
                               &gSpare);
}

// Clearing the pointer lets CreateSpareVertexBuffer make a new buffer later.
void ReleaseSpareVertexBuffer() {
    if (gSpare) gSpare->Release();
    gSpare = nullptr;
}

IVertexBuffer* SpareVertexBuffer() {
    return gSpare;
}

// Destroying first keeps a repeated call from leaking the earlier buffers and arrays.
void CreateWorldDecalBatches() {
    DestroyWorldDecalBatches();
    CreateQuadBatch32(gDecals[0], 1024);
    gDecals[0].holder = GetTextureInfo(StringHash("SKID_COMBINED"), 0);
    CreateQuadBatch32(gDecals[1], 512);
    gDecals[1].holder = GetTextureInfo(StringHash("SCRAPE_COMBINED"), 0);
}

void DestroyWorldDecalBatches() {
    for (QuadBatch& batch : gDecals)
        if (batch.staging) DestroyQuadBatch(batch);
}

QuadBatch& DecalBatch(int which) {
    return gDecals[which == 0 ? 0 : 1];
}

} // namespace render
