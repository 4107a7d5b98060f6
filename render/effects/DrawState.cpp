/*
 * Turns materials, matrices and views into effect parameters and device states for a draw, and
 * skips many uploads whose values have not changed. PrepareDraw runs the shadow, material and
 * transform steps; SetStreams and DrawIndexed then feed and issue the draw. The steps share one
 * cache, gCache, which also records the effect that received a value, because effects do not share
 * parameters. In SetTransforms and SetMaterial, DepthOnlyMode cuts the work down to the combined
 * matrix and the cull mode. Mesh binding is a separate, earlier stage that replaces the numbers in
 * a loaded part with an effect pointer and parameter handles.
 */
#include "render/effects/DrawState.h"

#include "core/Chunk.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/ShadowMaps.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/resources/Textures.h"
#include "render/view/SkyParameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

using platform::gfx::IBaseTexture;
using platform::gfx::PrimitiveType;

int32_t EffectPassMode = 0;
// Zero makes SetCullMode draw both sides, and makes ShadowBias use its values for unculled
// geometry.
int32_t CullingEnabled = 1;
// Zero means no override; another value replaces the material's alpha reference in DrawIndexed for
// words with kStateWorldAlphaReference.
uint32_t WorldAlphaReference = 0;

namespace render {
namespace {

constexpr int kShadowOption = 14;
constexpr int kWorldDetailOption = 4;
// These numbers are passed to the device unchanged, so they have to match its own cull, compare
// and sampler values.
constexpr uint32_t kCullNone = 1, kCullCW = 2, kCullCCW = 3;
constexpr uint32_t kCmpGreater = 5;
constexpr uint32_t kSampAddressU = 1, kSampAddressV = 2;

// Caches of the last values given or uploaded.
struct DrawCaches {
    // While this is false, world and viewProjection hold nothing meaningful and are not compared.
    bool transformsValid = false;
    float world[16];
    const ViewRenderState* view = nullptr;
    // The projection of the view last used: a snapshot rewritten in place
    // (the same pointer) with a moved camera still counts as a new view.
    float viewProjection[16];
    bool alternative = false;
    const eEffect* transformEffect = nullptr;

    bool materialValid = false;
    const eEffect* materialEffect = nullptr;
    uint32_t flags = 0, renderState = 0;
    const TextureInfo* textureInfo = nullptr;
    IBaseTexture* textures[kMaterialTextureSlots] = {};

    // The starting values of the cached numbers lie outside what a draw is expected to use, and
    // the null effect pointers force a first upload in their own right.
    float scaleUVs = -1.0f;
    float mipMapBias = -1.0e30f;
    float offset[2] = {1.0e30f, 1.0e30f};
    // The effects these three were uploaded to last: as with the shadow
    // vectors, each effect holds its own values.
    const eEffect* scaleEffect = nullptr;
    const eEffect* mipMapEffect = nullptr;
    const eEffect* offsetEffect = nullptr;
    float shadow0 = -1.0e30f;
    float shadow1[4] = {-1.0e30f, 0, 0, 0};
    // The effect the two shadow vectors were uploaded to last: each effect
    // holds its own values, so another effect needs them uploaded too.
    const eEffect* shadowEffect = nullptr;
};
DrawCaches gCache;

// Kept outside gCache, so ResetDrawCaches does not clear it.
float gBrightness = -1.0e30f;
float gRenderTime = 0.0f;
const float* gMipBiasTable = nullptr;
int32_t gMipBiasCount = 0;

// Row-major product a times b, which applies a first to a row vector. The result must not share
// memory with an input, because elements are written while the inputs are still being read.
void Multiply(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

void Normalize3(const float* v, float* out) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction, so the x axis stands in and the division by zero is avoided.
    if (length == 0.0f) {
        out[0] = 1.0f, out[1] = 0.0f, out[2] = 0.0f;
        return;
    }
    out[0] = v[0] / length, out[1] = v[1] / length, out[2] = v[2] / length;
}

// The inverse of an affine matrix (row vectors, translation in row 3).
void InvertAffine(const float* m, float* out) {
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // Inverts the upper 3 x 3 part as its adjugate over the determinant. A singular matrix gets a
    // factor of 0, so that part and the translation come out as zeros instead of infinities.
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    const float s = det != 0.0f ? 1.0f / det : 0.0f;
    float r[9] = {(e * i - f * h) * s, (c * h - b * i) * s, (b * f - c * e) * s,
                  (f * g - d * i) * s, (a * i - c * g) * s, (c * d - a * f) * s,
                  (d * h - e * g) * s, (b * g - a * h) * s, (a * e - b * d) * s};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            out[row * 4 + col] = r[row * 3 + col];
        out[row * 4 + 3] = 0.0f;
    }
    // The inverse translation is the negated old one sent through the inverted 3 x 3 part: a scale
    // of 2 with translation (4, 0, 0) gives a scale of 0.5 with translation (-2, 0, 0). The
    // input's translation is still read here, so input and output must be different arrays.
    for (int col = 0; col < 3; ++col)
        out[12 + col] = -(m[12] * r[col] + m[13] * r[3 + col] + m[14] * r[6 + col]);
    out[15] = 1.0f;
}

// Multiplies a row vector by the matrix. The fourth component decides about translation: 1 moves a
// point by row 3, 0 leaves a direction unmoved.
void Transform4(const float* v, const float* m, float* out) {
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c] + v[3] * m[12 + c];
}

// Bitwise equality of two 4 x 4 matrices, without a branch per element.
bool SameMatrix(const float* a, const float* b) {
    // Comparing bits makes 0.0 and -0.0 differ, which costs one extra upload, and makes a NaN
    // equal to the same NaN, so it does not force an upload on each draw.
    uint32_t x[16], y[16];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    uint32_t diff = 0;
    for (int i = 0; i < 16; ++i)
        diff |= x[i] ^ y[i];
    return diff == 0;
}

// Looks at the pointer, the choice of projection and the combined matrix. A new eye position or
// view matrix counts as a change through that combined matrix. For a null view there is no matrix
// to compare.
bool SameView(const ViewRenderState* v, bool alternative) {
    if (v != gCache.view || alternative != gCache.alternative) return false;
    return !v || SameMatrix(alternative ? v->altViewProjection : v->viewProjection, gCache.viewProjection);
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

// Makes the next SetTransforms and SetMaterial calls upload again, even if they repeat the
// previous arguments.
void ResetDrawCaches() {
    gCache = DrawCaches{};
}

QuadTexCoords ScreenQuadTexCoords(IBaseTexture* texture, bool flip) {
    platform::gfx::LevelDesc desc{};
    float w = 1.0f, h = 1.0f;
    if (texture && platform::gfx::Succeeded(texture->GetLevelDesc(0, &desc)) && desc.width && desc.height)
        w = float(desc.width), h = float(desc.height);
    // Direct3D 9 puts pixel centres on whole coordinates, so shifting by half a texel lines texels
    // up with pixels. For a width of 256 the shift is 0.001953125. Without a usable texture size,
    // 1 x 1 is assumed and the shift is 0.5.
    const float du = 0.5f / w, dv = 0.5f / h;
    QuadTexCoords c{du, 1.0f + du, dv, 1.0f + dv};
    if (flip) std::swap(c.vTop, c.vBottom);
    return c;
}

bool IsCarEffect(const eEffect* effect) {
    return effect && (effect->Id() == EEFFECT_CAR || effect->Id() == EEFFECT_CARNORMALMAP);
}

void ShadowBias(const eEffect* effect, uint32_t drawFlags, bool culled, float out[2]) {
    // The order of the tests matters: the bone and car effects keep their own bias whether or not
    // the material is culled. SetShadowParameters sends the pair as the first two components of
    // cvShadowParams1.
    if (effect && effect->Id() == EEFFECT_WORLDBONE) {
        out[0] = 0.015706f, out[1] = 0.0f;
    } else if (IsCarEffect(effect)) {
        if (drawFlags & kDrawSecondCarShadowBias)
            out[0] = 0.000166f, out[1] = 0.0f;
        else
            out[0] = 0.0004f, out[1] = 0.0002f;
    } else if (culled) {
        out[0] = 0.0009f, out[1] = 0.0001f;
    } else {
        out[0] = 0.006f, out[1] = 0.0f;
    }
}

void SetAlphaBlend(bool enable, uint32_t source, uint32_t destination) {
    platform::gfx::IGfxDevice* d = EffectDevice();
    SetRenderStateCached(d, platform::gfx::kRsAlphaBlendEnable, enable ? 1 : 0);
    // With blending off the factors have no effect, so the device keeps the old ones.
    // SetSeparateAlphaBlend works the same way for the alpha channel.
    if (!enable) return;
    SetRenderStateCached(d, platform::gfx::kRsSrcBlend, source);
    SetRenderStateCached(d, platform::gfx::kRsDestBlend, destination);
}

void SetSeparateAlphaBlend(bool enable, uint32_t source, uint32_t destination) {
    platform::gfx::IGfxDevice* d = EffectDevice();
    SetRenderStateCached(d, platform::gfx::kRsSeparateAlphaBlendEnable, enable ? 1 : 0);
    if (!enable) return;
    SetRenderStateCached(d, platform::gfx::kRsSrcBlendAlpha, source);
    SetRenderStateCached(d, platform::gfx::kRsDestBlendAlpha, destination);
}

void SetColourWriteEnable(uint32_t mask) {
    SetRenderStateCached(EffectDevice(), platform::gfx::kRsColorWriteEnable, mask);
}

void SetEffectPassMode(int32_t mode) {
    EffectPassMode = mode;
}

int32_t GetEffectPassMode() {
    return EffectPassMode;
}

// The argument counts while racing and is ignored in other game states, which get a fixed vector.
void VertexBrightnessVector(float x, float out[4]) {
    if (GetGameFlowState() == kGameFlowState_Racing) {
        out[0] = 1.3f, out[1] = x, out[2] = 1.0f, out[3] = 0.3f;
    } else {
        out[0] = 1.0f, out[1] = 1.0f, out[2] = 0.3f, out[3] = 1.0f;
    }
}

void SetVertexBrightness(float x) {
    // An unchanged value returns here without looking at the game state or the effect.
    if (x == gBrightness) return;
    gBrightness = x;
    float v[4];
    VertexBrightnessVector(x, v);
    if (eEffect* world = GetEffect(EEFFECT_WORLD)) world->SetVector(EffectParam::cvVertexPowerBrightness, v);
}

float VertexBrightness() {
    return gBrightness;
}

// SetTextureOffset reads this time to work out scrolling textures.
void SetRenderTime(float seconds) {
    gRenderTime = seconds;
}

float RenderTime() {
    return gRenderTime;
}

// Keeps the pointer and copies nothing, so the table has to live until another one is set. A null
// table forces the count to 0, whatever was passed.
void SetMipMapBiasTable(const float* table, int32_t count) {
    gMipBiasTable = table;
    gMipBiasCount = table ? count : 0;
}

namespace {

// The n-th usage name of a part-effect chunk, or null past the list or the
// chunk.
const char* UsageName(ChunkHeader* chunk, uint32_t n) {
    if (!chunk || chunk->size < 4) return nullptr;
    uint32_t count;
    // The chunk holds a 4-byte count followed by zero-terminated names, back to back. Copying the
    // count out avoids relying on its alignment.
    std::memcpy(&count, chunk->GetData(), 4);
    const char* at = reinterpret_cast<const char*>(chunk->GetData()) + 4;
    const char* end = reinterpret_cast<const char*>(chunk->GetData()) + chunk->size;
    for (uint32_t i = 0; i < count && at < end; ++i) {
        // The search stops at the chunk's end, so a last name without its terminator yields null
        // instead of a read past the data.
        const void* zero = std::memchr(at, 0, size_t(end - at));
        if (!zero) return nullptr;
        if (i == n) return at;
        at = static_cast<const char*>(zero) + 1;
    }
    return nullptr;
}

} // namespace

bool CheckMaterialUsageNames(const PlatformMeshPart& part, ChunkHeader* chunk) {
    if (!chunk || chunk->size < 4 || part.textureCount > kMaterialTextureSlots) return false;
    uint32_t count;
    std::memcpy(&count, chunk->GetData(), 4);
    // Every name ends inside the chunk.
    if (count > chunk->size - 4) return false;
    // Reaching the last name means walking over the ones before it, so this single call proves
    // that they are all terminated. The test above is a cheap first bound, as even an empty name
    // takes one byte.
    if (count > 0 && !UsageName(chunk, count - 1)) return false;
    for (uint32_t i = 0; i < part.textureCount; ++i)
        if (reinterpret_cast<uintptr_t>(part.textures[i]) >= count) return false;
    return true;
}

// Converts the part in place: the effect number becomes a pointer and the usage indices become
// parameter handles. It therefore has to run once on a freshly loaded part, since a second run
// would take pointers for numbers. A part that fails the check is left unchanged.
void BindMeshMaterialEffect(PlatformMeshPart* part, ChunkHeader* chunk) {
    if (!ModelLoadingHooksInstalled() || !part || !CheckMaterialUsageNames(*part, chunk)) return;
    eEffect* effect = GetEffect(uint16_t(part->effect));
    part->effect = reinterpret_cast<uintptr_t>(effect);
    for (uint32_t i = 0; i < part->textureCount; ++i) {
        // Reads the index before the same field is overwritten with the handle at the end of the
        // loop.
        const char* usage = UsageName(chunk, uint32_t(reinterpret_cast<uintptr_t>(part->textures[i])));
        platform::gfx::fx::Handle handle = nullptr;
        char name[64];
        // A usage of DIFFUSE looks up DIFFUSE_TEXTURE. If the effect or the name is missing, or
        // the name is too long, the handle stays null.
        if (effect && usage && std::strlen(usage) <= kMaxUsageNameLength) {
            std::snprintf(name, sizeof name, "%s_TEXTURE", usage);
            handle = effect->FindParameterByName(name);
            // The look-up answers the name itself when there is no such
            // parameter.
            if (handle == name) handle = nullptr;
        }
        part->textures[i] = handle;
    }
}

void MapPcaWeightKinds(MeshExtension*, ChunkHeader*) {}

// Records are 12 bytes long. Byte 0 selects an entry of the table and bytes 8 to 11 receive its
// parameter number: a kind of 4 in record 2 writes cavPcaWeightsY at byte 32. Kinds above 8 leave
// their record unchanged.
void MapPcaWeightKinds(uint8_t* records, uint32_t count) {
    static constexpr uint32_t kNumbers[9] = {
        EffectParam::cavPcaWeightsR,  EffectParam::cavPcaWeightsG,  EffectParam::cavPcaWeightsB,
        EffectParam::cavPcaWeightsX,  EffectParam::cavPcaWeightsY,  EffectParam::cavPcaWeightsZ,
        EffectParam::cavPcaWeightsNX, EffectParam::cavPcaWeightsNY, EffectParam::cavPcaWeightsNZ,
    };
    if (!records) return;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = records + size_t(i) * 12;
        if (r[0] < 9) std::memcpy(r + 8, &kNumbers[r[0]], 4);
    }
}

// The pointer must lead to a TextureInfo. The diffuse texture takes the longer route because it
// also brings blend state and a scroll offset.
void SetEffectTextureRecord(eEffect& effect, uint32_t parameter, const void* texture) {
    const auto* info = static_cast<const TextureInfo*>(texture);
    if (parameter == EffectParam::DIFFUSE_TEXTURE) {
        effect.SetMaterialTextures(info);
        return;
    }
    effect.SetTexture(parameter, DeviceTextureOf(info));
}

} // namespace render

using namespace render;

// A null world matrix or view counts as identity, and a null view also puts the eye at the origin.
void eEffect::SetTransforms(const float* W, const ViewRenderState* V, bool alternative) {
    if (!W) W = kIdentity;
    const bool worldSame = gCache.transformsValid && SameMatrix(W, gCache.world);
    const bool viewSame = gCache.transformsValid && SameView(V, alternative);
    const bool sameEffect = gCache.transformEffect == this;
    if (worldSame && viewSame && sameEffect) return;
    // Each effect holds its own parameters: the values that follow the world
    // matrix or the view are uploaded again when another effect draws, or
    // it would keep the ones it had (or none at all).
    const bool worldChanged = !worldSame || !sameEffect;
    const bool viewChanged = !viewSame || !sameEffect;
    gCache.transformsValid = true;
    std::memcpy(gCache.world, W, sizeof(gCache.world));
    gCache.view = V;
    gCache.alternative = alternative;
    if (V)
        std::memcpy(gCache.viewProjection, alternative ? V->altViewProjection : V->viewProjection,
                    sizeof(gCache.viewProjection));
    gCache.transformEffect = this;

    const float* P = V ? (alternative ? V->altViewProjection : V->viewProjection) : kIdentity;
    float m[16];
    Multiply(W, P, m);
    SetMatrixTransposed(EffectParam::WorldViewProj, m);
    // Depth-only drawing needs the position and nothing else, so the remaining parameters are left
    // out.
    if (DepthOnlyMode) return;

    if (worldChanged && IsBound(EffectParam::cmWorldMatTranspose)) {
        // Builds a rotation without scale or translation: the first two axes are normalised and
        // the third is their cross product. A world matrix scaled by 2 thus gives the same rows as
        // an unscaled one. The rows go up as they stand, without the transpose used for the other
        // matrices.
        float rows[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        Normalize3(W, rows);
        Normalize3(W + 4, rows + 4);
        rows[8] = rows[1] * rows[6] - rows[2] * rows[5];
        rows[9] = rows[2] * rows[4] - rows[0] * rows[6];
        rows[10] = rows[0] * rows[5] - rows[1] * rows[4];
        SetRaw(EffectParam::cmWorldMatTranspose, rows, sizeof(rows));
    }
    // No change test is needed here, because getting this far means that the world matrix, the
    // view or the effect differs from the last call.
    if (IsBound(EffectParam::cmWorldView)) {
        Multiply(W, V ? V->viewMatrix : kIdentity, m);
        SetMatrixTransposed(EffectParam::cmWorldView, m);
    }
    if (IsBound(EffectParam::cmWorldMat)) SetMatrixTransposed(EffectParam::cmWorldMat, W);
    if (RenderPlatform::GetOption(kShadowOption) != 0) {
        if (const float* S = ShadowProjectionMatrix()) {
            Multiply(W, S, m);
            SetMatrixTransposed(EffectParam::cmShadowMapWVP, m);
            SetMatrixTransposed(EffectParam::cmLightWVP, m);
        }
        // This matrix does not depend on the world matrix, so drawing another object with the same
        // view and effect does not send it again.
        const float* vp = ShadowMapViewProjection();
        if (viewChanged && vp && IsBound(EffectParam::cmShadowMapVP))
            SetMatrixTransposed(EffectParam::cmShadowMapVP, vp);
    }
    if (IsBound(EffectParam::cvLocalEyePos) || IsBound(EffectParam::cvLocalLightVec)) {
        float inverse[16];
        // Moves the eye into object space: with the object at (10, 0, 0) and the eye at (12, 0,
        // 0), the local eye is (2, 0, 0).
        InvertAffine(W, inverse);
        const float eye[4] = {V ? V->eyePosition[0] : 0.0f, V ? V->eyePosition[1] : 0.0f,
                              V ? V->eyePosition[2] : 0.0f, 1.0f};
        float local[4];
        Transform4(eye, inverse, local);
        SetVector(EffectParam::cvLocalEyePos, local);
        // The local light follows the world matrix but not the view, so a camera move alone does
        // not send it. Without sky parameters it is zero.
        if (worldChanged) {
            const SkyParameters* sky = GetSkyParameters();
            const float zero[4] = {0, 0, 0, 0};
            Transform4(sky ? sky->LightVector() : zero, inverse, local);
            SetVector(EffectParam::cvLocalLightVec, local);
        }
    }
}

void eEffect::DrawQuad(IBaseTexture* texture, bool flip, float top, float bottom) {
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    // A flipped or stretched quad must not disappear through culling left on by an earlier draw.
    SetRenderStateCached(device, platform::gfx::kRsCullMode, kCullNone);
    const QuadTexCoords c = ScreenQuadTexCoords(texture, flip);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);
    // Corners are given in clip space from -1 to 1 and run round the quad, as the two-triangle fan
    // requires.
    const Vertex quad[4] = {{-1, top, 0, 0xFFFFFFFF, c.u0, c.vTop},
                            {1, top, 0, 0xFFFFFFFF, c.u1, c.vTop},
                            {1, bottom, 0, 0xFFFFFFFF, c.u1, c.vBottom},
                            {-1, bottom, 0, 0xFFFFFFFF, c.u0, c.vBottom}};
    SetTexture(EffectParam::DIFFUSE_TEXTURE, texture);
    CommitChanges();
    device->DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, quad, sizeof(Vertex));
}

void eEffect::DrawFullScreenQuad(IBaseTexture* texture, bool flip) {
    DrawQuad(texture, flip, 1.0f, -1.0f);
}

// Covers the middle three quarters of the height; the strips above and below keep what was drawn
// there.
void eEffect::DrawLetterboxQuad(IBaseTexture* texture, bool flip) {
    DrawQuad(texture, flip, 0.75f, -0.75f);
}

void eEffect::ApplyBlendState(uint32_t word) {
    platform::gfx::IGfxDevice* d = EffectDevice();
    using namespace platform::gfx;
    // The depth pass ignores the material's word: depth test and writes are switched on, blending
    // and alpha test off.
    if (DepthOnlyMode) {
        SetRenderStateCached(d, kRsZWriteEnable, 1);
        SetRenderStateCached(d, kRsZEnable, 1);
        SetRenderStateCached(d, kRsAlphaBlendEnable, 0);
        SetRenderStateCached(d, kRsAlphaTestEnable, 0);
        return;
    }
    // The word packs several fields. For 0x08005650 both address modes are 1, the source factor is
    // 5, the destination factor is 6 and the alpha reference is 8 * 16 = 128. Four bits for the
    // reference allow steps of 16 up to 240.
    SetSamplerStateCached(d, 0, kSampAddressU, (word >> 12) & 3);
    SetSamplerStateCached(d, 0, kSampAddressV, (word >> 14) & 3);
    SetRenderStateCached(d, kRsAlphaTestEnable, (word & kStateAlphaTest) ? 1 : 0);
    SetRenderStateCached(d, kRsAlphaRef, ((word >> 24) & 15) * 16);
    SetRenderStateCached(d, kRsAlphaFunc, kCmpGreater);
    SetRenderStateCached(d, kRsAlphaBlendEnable, (word & kStateAlphaBlend) ? 1 : 0);
    SetRenderStateCached(d, kRsSrcBlend, (word >> 4) & 15);
    SetRenderStateCached(d, kRsDestBlend, (word >> 8) & 15);
    SetRenderStateCached(d, kRsZWriteEnable, word & kStateDepthWrite);
}

void eEffect::SetCullMode(uint32_t word, uint32_t flags) {
    uint32_t mode = kCullNone;
    if ((word & kStateCull) && CullingEnabled) {
        // The two conditions act as an exclusive or. The scene pass culls clockwise faces, and
        // counter-clockwise ones with kDrawInvertCull; in other pass modes it is the other way
        // round.
        const bool w = ((flags & kDrawInvertCull) != 0) != (EffectPassMode == kPassScene);
        mode = w ? kCullCW : kCullCCW;
    }
    SetRenderStateCached(EffectDevice(), platform::gfx::kRsCullMode, mode);
}

void eEffect::SetTextureOffset(const TextureInfo* t) {
    if (!t || !IsBound(EffectParam::cvTextureOffset)) return;
    float u, v;
    // Type 3 stores its offset as two signed 16-bit numbers in units of 1/1024, so 512 becomes
    // -0.5. Other types are computed from the render time. The byte positions 68 and 70 tie this
    // code to the layout of TextureInfo.
    if (t->scrollType == 3) {
        int16_t su, sv;
        std::memcpy(&su, reinterpret_cast<const uint8_t*>(t) + 68, 2);
        std::memcpy(&sv, reinterpret_cast<const uint8_t*>(t) + 70, 2);
        u = -float(su) / 1024.0f;
        v = -float(sv) / 1024.0f;
    } else {
        u = GetScrollU(*t, gRenderTime);
        v = GetScrollV(*t, gRenderTime);
    }
    if (u == gCache.offset[0] && v == gCache.offset[1] && gCache.offsetEffect == this) return;
    gCache.offset[0] = u, gCache.offset[1] = v;
    gCache.offsetEffect = this;
    const float value[4] = {u, v, 0.0f, 0.0f};
    SetVector(EffectParam::cvTextureOffset, value);
}

void eEffect::SetMaterial(const EffectMaterial& material, uint32_t flags) {
    // Depth-only drawing returns before the cache is touched, so the next full draw still compares
    // with the last full material.
    if (DepthOnlyMode) {
        SetCullMode(material.renderState, flags);
        return;
    }
    const uint32_t n =
        material.textureCount < kMaterialTextureSlots ? material.textureCount : kMaterialTextureSlots;
    // The comparison covers the whole texture array, including slots past textureCount, so a
    // difference in an unused slot also causes a new upload.
    if (gCache.materialValid && gCache.materialEffect == this && gCache.flags == flags &&
        gCache.renderState == material.renderState && gCache.textureInfo == material.textureInfo &&
        std::memcmp(gCache.textures, material.textures, sizeof(gCache.textures)) == 0)
        return;
    gCache.materialValid = true;
    gCache.materialEffect = this;
    gCache.flags = flags;
    gCache.renderState = material.renderState;
    gCache.textureInfo = material.textureInfo;
    std::memcpy(gCache.textures, material.textures, sizeof(gCache.textures));

    SetCullMode(material.renderState, flags);
    ApplyBlendState(material.renderState);
    for (uint32_t i = 0; i < n; ++i)
        if (effect_ && material.handles[i]) effect_->SetTexture(material.handles[i], material.textures[i]);
    SetTextureOffset(material.textureInfo);
    if (IsBound(EffectParam::cfScaleUVs)) {
        const float scale = (flags & kDrawScaleUVs) ? 6.0f : 1.0f;
        // The scale is either 1 or 6, so comparing whole parts is enough to tell the two apart.
        if (std::trunc(scale) != std::trunc(gCache.scaleUVs) || gCache.scaleEffect != this) {
            gCache.scaleUVs = scale;
            gCache.scaleEffect = this;
            SetFloat(EffectParam::cfScaleUVs, scale);
        }
    }
    if (GetGameFlowState() == kGameFlowState_Racing && IsBound(EffectParam::cfMipMapBias)) {
        float bias = 0.0f;
        if (RenderPlatform::GetOption(kWorldDetailOption) != 0 && material.textureInfo) {
            // Byte 60 of the texture record is a signed index into the bias table. A negative
            // index, one past the count or a missing table leaves the bias at 0.
            const int8_t index = int8_t(reinterpret_cast<const uint8_t*>(material.textureInfo)[60]);
            if (gMipBiasTable && index >= 0 && index < gMipBiasCount) bias = gMipBiasTable[index];
        }
        if (std::trunc(bias) != std::trunc(gCache.mipMapBias) || gCache.mipMapEffect != this) {
            gCache.mipMapBias = bias;
            gCache.mipMapEffect = this;
            SetFloat(EffectParam::cfMipMapBias, bias);
        }
    }
}

void eEffect::SetMaterialTextures(const TextureInfo* holder) {
    SetTexture(EffectParam::DIFFUSE_TEXTURE, DeviceTextureOf(holder));
    // The platform flags use the same bit layout as a material's render state word. Without
    // platform data the blend state stays as it was.
    if (holder && holder->platform) ApplyBlendState(holder->platform->flags);
    SetTextureOffset(holder);
}

void eEffect::SetMaterialTexturesWithOpacity(const TextureInfo* holder, const TextureInfo* opacity) {
    SetMaterialTextures(holder);
    if (!IsBound(EffectParam::OPACITY_TEXTURE)) return;
    IBaseTexture* texture = DeviceTextureOf(opacity);
    // White samples as 1 everywhere, so a missing opacity map does not leave the previous draw's
    // map in place.
    if (!opacity) texture = RenderPlatform::WhiteTexture();
    SetTexture(EffectParam::OPACITY_TEXTURE, texture);
}

void eEffect::SetAmbientColour() {
    if (!IsBound(EffectParam::cvAmbientColour)) return;
    const SkyParameters* sky = GetSkyParameters();
    static const float kWhite[4] = {1, 1, 1, 1};
    // White also serves when world lighting is off, not just when there is no sky.
    SetVector(EffectParam::cvAmbientColour, sky && sky->WorldLighting() ? sky->AmbientColour() : kWhite);
}

void eEffect::SetShadowParameters(const EffectMaterial& material, uint32_t flags) {
    // Any of these conditions also skips the ambient colour, which is set at the end of this
    // function.
    if (RenderPlatform::GetOption(kShadowOption) == 0 || IsDrawingShadowMap() || LowLodTechniqueMode == 1 ||
        !IsBound(EffectParam::cfShadowMapEnabled))
        return;
    if (IsBound(EffectParam::SHADOWMAP_TEXTURE))
        SetTexture(EffectParam::SHADOWMAP_TEXTURE, CurrentShadowMapTexture());
    // Needs at least six values: the first four fill cvShadowParams0, and the fifth and sixth
    // follow the bias pair in cvShadowParams1.
    const float* pass = ShadowPassValues();
    const bool otherEffect = gCache.shadowEffect != this;
    gCache.shadowEffect = this;
    if (otherEffect || std::trunc(pass[0]) != std::trunc(gCache.shadow0)) {
        gCache.shadow0 = pass[0];
        SetVector(EffectParam::cvShadowParams0, pass);
    }
    float bias[2];
    // Uses the same cull test as SetCullMode, so the bias matches the way the faces are drawn.
    ShadowBias(this, flags, (material.renderState & kStateCull) && CullingEnabled, bias);
    const float p1[4] = {bias[0], bias[1], pass[4], pass[5]};
    if (otherEffect || std::memcmp(p1, gCache.shadow1, sizeof(p1)) != 0) {
        std::memcpy(gCache.shadow1, p1, sizeof(p1));
        SetVector(EffectParam::cvShadowParams1, p1);
    }
    SetAmbientColour();
}

// Sets parameters and states without committing them; DrawIndexed does that right before the draw.
void eEffect::PrepareDraw(const EffectMaterial& material, uint32_t flags, const float* W,
                          const ViewRenderState* V) {
    SetShadowParameters(material, flags);
    SetMaterial(material, flags);
    SetTransforms(W, V, false);
}

void eEffect::DrawIndexed(uint32_t vertexCount, int32_t baseVertex, uint32_t startIndex,
                          uint32_t primitiveCount, uint32_t word) {
    // Effects with this flag take over the whole draw, including the commit and the alpha
    // reference override below.
    if (flags_ & kEffectFlagOwnIndexedDraw) {
        DrawIndexedOverride(vertexCount, baseVertex, startIndex, primitiveCount);
        return;
    }
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    // Has to come after SetMaterial, whose blend state sets the alpha reference that is replaced
    // here.
    if ((word & kStateWorldAlphaReference) && WorldAlphaReference != 0)
        SetRenderStateCached(device, platform::gfx::kRsAlphaRef, WorldAlphaReference);
    CommitChanges();
    device->DrawIndexedPrimitive(PrimitiveType::TriangleList, baseVertex, 0, vertexCount, startIndex,
                                 primitiveCount);
}

void eEffect::SetStreams(platform::gfx::IVertexBuffer* vertices, uint32_t stride,
                         platform::gfx::IIndexBuffer* indices) {
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device) return;
    // Just the low 15 bits count as the stride: 0x8018 is used as 24.
    device->SetStreamSource(0, vertices, 0, stride & 0x7FFFu);
    device->SetIndices(indices);
}
