/*
 * Collects particle quads on the game thread in staging slots and draws a slot later on the render
 * thread, ordered by depth key. A view calls ResetQuadBatch for a fresh slot, AddQuad writes four
 * vertices and a sort entry per quad, and DrawQuadBatch is handed the slot number to draw.
 * ShareBuffers ties the two sides together: it points the layers of each slot at the shared device
 * buffers and closes layers that have none. Textures and colours are kept once for all slots, so a
 * draw takes the values set last.
 */
#include "render/handoff/QuadBatch.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderTargets.h"

#include <algorithm>
#include <cstring>

namespace render {

using namespace platform::gfx;

namespace {

constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSrcAlpha = 5;
constexpr uint32_t kBlendInvSrcAlpha = 6;
// The fourth channel, alpha, is left out, so the target's alpha survives the particles.
constexpr uint32_t kColourWriteRgb = 0x7;

SortedQuadLayer gSlots[kSortedQuadSlots][kSortedQuadLayerCount];
SortedQuadVertex gStaging[kSortedQuadSlots][kSortedQuadLayerCount][4 * kSortedQuadCapacity];
// The slot being filled (game thread).
uint32_t gCurrent = 0;
// Device buffers per layer (render thread, and creation and release).
platform::gfx::IVertexBuffer* gVertexBuffers[kSortedQuadLayerCount] = {};
platform::gfx::IIndexBuffer* gIndexBuffers[kSortedQuadLayerCount] = {};
const void* gTextures[2] = {};
float gColours[2][4] = {};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Every slot's layers see the device buffers; a layer without them takes
// no quads.
void ShareBuffers() {
    // Has to run after each change to the buffers, because the layers hold plain copies of the
    // pointers. A null write pointer is what makes AddQuad drop quads.
    for (uint32_t slot = 0; slot < kSortedQuadSlots; ++slot)
        for (uint32_t l = 0; l < kSortedQuadLayerCount; ++l) {
            SortedQuadLayer& layer = gSlots[slot][l];
            layer.vertexBuffer = gVertexBuffers[l];
            layer.indexBuffer = gIndexBuffers[l];
            layer.write = gVertexBuffers[l] ? gStaging[slot][l] : nullptr;
        }
}

// Copies the bytes out instead of casting the pointer, so the field needs no particular alignment.
template <class T> T ReadField(const void* record, uint32_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}

// Draws one layer in three steps: the staging vertices are copied whole, only the sort entries are
// reordered, and the indices then name the vertices in sorted order. A failed lock drops the layer
// for this draw. The caller makes sure the layer holds at least one quad.
void DrawLayer(IGfxDevice& device, SortedQuadLayer& layer, const SortedQuadVertex* staging,
               uint32_t destBlend) {
    const uint32_t n = layer.quadCount;
    void* vertices = nullptr;
    if (!layer.vertexBuffer || Failed(layer.vertexBuffer->Lock(0, n * 4 * kSortedQuadVertexBytes, &vertices,
                                                               kLockDiscard | kLockNoSysLock)))
        return;
    std::memcpy(vertices, staging, size_t(n) * 4 * kSortedQuadVertexBytes);
    layer.vertexBuffer->Unlock();
    // Lowest key first, so the quad with the highest key is blended over the others.
    std::sort(layer.sort, layer.sort + n,
              [](const QuadSortEntry& a, const QuadSortEntry& b) { return a.depthKey < b.depthKey; });
    void* bits = nullptr;
    if (!layer.indexBuffer || Failed(layer.indexBuffer->Lock(0, n * 12, &bits, kLockDiscard))) return;
    auto* index = static_cast<uint16_t*>(bits);
    for (uint32_t k = 0; k < n; ++k) {
        // Quad 3 starts at vertex 12 and gives 12, 15, 13, 13, 14, 15. The highest vertex is 1023
        // * 4 + 3 = 4095, well inside 16 bits.
        const uint16_t base = uint16_t(layer.sort[k].quad * 4);
        const uint16_t six[6] = {base,
                                 uint16_t(base + 3),
                                 uint16_t(base + 1),
                                 uint16_t(base + 1),
                                 uint16_t(base + 2),
                                 uint16_t(base + 3)};
        std::memcpy(index + 6 * k, six, sizeof six);
    }
    layer.indexBuffer->Unlock();
    device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
    device.SetRenderState(kRsDestBlend, destBlend);
    device.SetStreamSource(0, layer.vertexBuffer, 0, kSortedQuadVertexBytes);
    device.SetIndices(layer.indexBuffer);
    device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4 * n, 0, 2 * n);
}

} // namespace

// Makes only the buffers that are missing, so a call after a partial failure retries just those.
// One failed buffer turns the result false without stopping the rest. All slots are emptied, and
// ShareBuffers comes last to hand out the pointers as they now stand.
bool CreateSortedQuadBatch(IGfxDevice& device) {
    bool ok = true;
    for (uint32_t l = 0; l < kSortedQuadLayerCount; ++l) {
        if (!gVertexBuffers[l] &&
            (Failed(device.CreateVertexBuffer(kSortedQuadVertexBufferBytes, kUsageDynamic | kUsageWriteOnly,
                                              0, Pool::Default, &gVertexBuffers[l])) ||
             !gVertexBuffers[l])) {
            gVertexBuffers[l] = nullptr;
            ok = false;
        }
        if (!gIndexBuffers[l] &&
            (Failed(device.CreateIndexBuffer(kSortedQuadIndexBufferBytes, kUsageDynamic | kUsageWriteOnly,
                                             Format::Index16, Pool::Default, &gIndexBuffers[l])) ||
             !gIndexBuffers[l])) {
            gIndexBuffers[l] = nullptr;
            ok = false;
        }
    }
    for (auto& slot : gSlots)
        for (SortedQuadLayer& layer : slot)
            layer.quadCount = 0;
    ShareBuffers();
    return ok;
}

// Clears the pointers and shares them again so that no layer keeps a released buffer; quads added
// afterwards are dropped until the buffers are made again.
void ReleaseSortedQuadBatch() {
    for (uint32_t l = 0; l < kSortedQuadLayerCount; ++l) {
        if (gVertexBuffers[l]) gVertexBuffers[l]->Release();
        if (gIndexBuffers[l]) gIndexBuffers[l]->Release();
        gVertexBuffers[l] = nullptr;
        gIndexBuffers[l] = nullptr;
    }
    for (auto& slot : gSlots)
        for (SortedQuadLayer& layer : slot)
            layer.quadCount = 0;
    ShareBuffers();
}

// Moves on before clearing, so the slot just filled keeps its quads for the render thread. From
// slot 3 it wraps to (3 + 1) % 4 = 0.
uint32_t ResetQuadBatch() {
    gCurrent = (gCurrent + 1) % kSortedQuadSlots;
    for (SortedQuadLayer& layer : gSlots[gCurrent])
        layer.quadCount = 0;
    return gCurrent;
}

uint32_t CurrentQuadSlot() {
    return gCurrent;
}

void AddQuad(const void* particle, uint32_t flags, const float* axisA, const float* axisB, float size,
             uint32_t colour, float depthKey) {
    SortedQuadLayer& layer = gSlots[gCurrent][flags & 1];
    if (!particle || layer.quadCount >= kSortedQuadCapacity || !layer.write) return;
    const uint32_t quad = layer.quadCount++;
    layer.sort[quad] = {depthKey, quad};

    float centre[3];
    std::memcpy(centre, static_cast<const uint8_t*>(particle) + kParticlePositionOffset, sizeof centre);
    const uint32_t texStart = ReadField<uint32_t>(particle, kParticleTexStartOffset);
    const uint32_t texEnd = ReadField<uint32_t>(particle, kParticleTexEndOffset);
    const uint16_t angle = ReadField<uint16_t>(particle, kParticleAngleOffset);
    // Each corner packs u in the high and v in the low 16 bits: 0xFFFF8000 gives u = 1.0 and v =
    // 32768 / 65535, about 0.5.
    const float u0 = float(texStart >> 16) / 65535.0f, v0 = float(texStart & 0xFFFF) / 65535.0f;
    const float u1 = float(texEnd >> 16) / 65535.0f, v1 = float(texEnd & 0xFFFF) / 65535.0f;
    // A full turn is 65536 steps, so an angle of 16384 becomes about 1.5708 radians, a quarter
    // turn.
    const float rotation = float(angle) * 6.2831855f / 65536.0f;

    // Corners in order around the quad, as the index pattern
    // (0, 3, 1), (1, 2, 3) expects: (-a, +b), (-a, -b), (+a, -b), (+a, +b).
    static constexpr float kSignA[4] = {-1, -1, 1, 1};
    static constexpr float kSignB[4] = {1, -1, -1, 1};
    const bool axes = axisA && axisB;
    // With axes the corners are worked out here, so the shader offsets must be zero or the quad
    // would be widened twice.
    const float half = axes ? 0.0f : size;
    SortedQuadVertex* out = layer.write + 4 * quad;
    for (int k = 0; k < 4; ++k) {
        SortedQuadVertex& v = out[k];
        v.x = centre[0];
        v.y = centre[1];
        v.z = centre[2];
        // With centre (10, 10, 0), axisA (1, 0, 0) and axisB (0, 2, 0) the corners are (9, 12, 0),
        // (9, 8, 0), (11, 8, 0) and (11, 12, 0).
        if (axes) {
            v.x += kSignA[k] * axisA[0] + kSignB[k] * axisB[0];
            v.y += kSignA[k] * axisA[1] + kSignB[k] * axisB[1];
            v.z += kSignA[k] * axisA[2] + kSignB[k] * axisB[2];
        }
        v.colour = colour;
        v.u = kSignA[k] < 0 ? u0 : u1;
        v.v = kSignB[k] < 0 ? v0 : v1;
        v.cornerX = kSignA[k] * half;
        v.cornerY = kSignB[k] * half;
        v.rotation = rotation;
        v.unused = 0.0f;
    }
}

void SetQuadColours(const float first[4], const float second[4]) {
    std::memcpy(gColours[0], first, sizeof gColours[0]);
    std::memcpy(gColours[1], second, sizeof gColours[1]);
}

bool SetQuadTextures(const void*, const void* texture, const void* secondTexture) {
    gTextures[0] = texture;
    gTextures[1] = secondTexture;
    return true;
}

void ClearQuadTextures() {
    gTextures[0] = gTextures[1] = nullptr;
}

void DrawQuadBatch(const void* view, uint32_t slot) {
    IGfxDevice* device = RenderDevice();
    if (!device || slot >= kSortedQuadSlots) return;
    SortedQuadLayer* layers = gSlots[slot];
    if (layers[0].quadCount == 0 && layers[1].quadCount == 0) return;
    // Quads are tested against the scene's depth but do not write it, or a nearer quad would cut
    // away those drawn behind it later.
    device->SetRenderState(kRsZWriteEnable, 0);
    device->SetRenderState(kRsZEnable, 1);
    device->SetRenderState(kRsAlphaTestEnable, 0);

    if (eEffect* particles = GetEffect(EEFFECT_PARTICLES)) {
        IBaseTexture* depth = DepthTexture();
        if (depth && particles->HasTechnique("fuzzz")) {
            particles->Start(0, "fuzzz", 0);
            particles->SetTexture(EffectParam::HEIGHTMAP_TEXTURE, depth);
        } else {
            particles->Start(0, "no_fuzzz", 0);
        }
        particles->SetTransforms(kIdentity, static_cast<const ViewRenderState*>(view), false);
        SetEffectTextureRecord(*particles, EffectParam::DIFFUSE_TEXTURE, gTextures[0]);
        SetEffectTextureRecord(*particles, EffectParam::NORMALMAP_TEXTURE, gTextures[1]);
        particles->SetVector(EffectParam::cvLightPosition, gColours[0]);
        particles->SetVector(EffectParam::cvLightColour, gColours[1]);
    }
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    device->SetRenderState(kRsColorWriteEnable, kColourWriteRgb);
    // Blended quads go first, then the additive ones. An empty layer is skipped so that DrawLayer
    // does not lock zero bytes.
    if (layers[0].quadCount) DrawLayer(*device, layers[0], gStaging[slot][0], kBlendInvSrcAlpha);
    if (layers[1].quadCount) DrawLayer(*device, layers[1], gStaging[slot][1], kBlendOne);
    // Back to what the passes after the particles expect: no blending, all
    // four channels written (a full-screen pass that finds blending on mixes
    // the scene by its alpha).
    device->SetRenderState(kRsZWriteEnable, 1);
    device->SetRenderState(kRsAlphaBlendEnable, 0);
    device->SetRenderState(kRsColorWriteEnable, 0xF);
}

const SortedQuadLayer& GetSortedQuadLayer(uint32_t layer) {
    return gSlots[gCurrent][layer & 1];
}

} // namespace render
