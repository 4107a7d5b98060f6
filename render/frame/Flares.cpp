/*
 * Gathers glow sprites into a ring of slots while a frame is being built, and later draws one slot
 * as a single triangle list. OpenFlareBatch empties a slot and makes it the target, AddFlare
 * appends quads to it until CloseFlareBatch, and DrawFlares expands the slot its caller names. The
 * open slot and the accepting flag matter only to the filling side, while drawing reads just the
 * quads and the count. A slot must therefore be drawn before its turn to be opened comes round
 * again.
 */
#include "render/frame/Flares.h"

#include "core/Hash.h"
#include "core/Matrix.h"
#include "platform/gfx/GfxTypes.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderTargets.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include <cstring>

using namespace platform::gfx;

namespace render {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSrcAlpha = 5;

// The flare page's sprites of each slot, written by the game thread while
// the window is open and copied into the batch's staging at draw time (a
// slot is drawn while the next ones fill).
struct FlareSlot {
    // Only the first count entries are valid; reopening a slot resets the count and leaves the old
    // corners in place.
    FlareVertex quads[kFlareBatchQuads][4];
    uint32_t count = 0;
};

bool gMade = false;
FlareSlot gSlots[kFlareBatchSlots];
uint32_t gOpenSlot = 0;
bool gAccepting = false;
const TextureInfo* gPage = nullptr;
const TextureInfo* gStreaks = nullptr;
const TextureInfo* gHeadlights[3] = {};

// The record's first four floats are read as left, right, top and bottom. A hash with no record
// keeps the full 0 to 1 range.
FlareRect RectOf(uint32_t textureHash) {
    FlareRect r{0.0f, 1.0f, 0.0f, 1.0f};
    if (const TexturePageRecord* page = eFindTexturePage(textureHash)) {
        float f[4];
        std::memcpy(f, page, sizeof f);
        r = {f[0], f[1], f[2], f[3]};
    }
    return r;
}

} // namespace

void CreateFlarePage() {
    CreateFlareBatch();
}

void CreateHeadlights() {
    // The order here is the index HeadlightTexture takes: 0 gives HEADLIGHT_XENON and 2 gives
    // HEADLIGHTCLIP.
    static const char* const kNames[3] = {"HEADLIGHT_XENON", "HEADLIGHTS", "HEADLIGHTCLIP"};
    for (int i = 0; i < 3; ++i)
        gHeadlights[i] = GetTextureInfo(StringHash(kNames[i]), 1);
}

const TextureInfo* HeadlightTexture(int index) {
    return index >= 0 && index < 3 ? gHeadlights[index] : nullptr;
}

void CreateFlareBatch() {
    gPage = GetTextureInfo(StringHash("FLARE_TEXTURE_PAGE"), 1);
    gStreaks = GetTextureInfo(StringHash("STREAKFLARES_I"), 1);
    gMade = true;
}

void ReleaseFlareBatch() {
    gAccepting = false;
}

void OpenFlareBatch(uint32_t slot) {
    // Slot numbers wrap round the ring, so with five slots number 7 opens slot 2.
    gOpenSlot = slot % kFlareBatchSlots;
    gSlots[gOpenSlot].count = 0;
    gAccepting = true;
}

void CloseFlareBatch() {
    gAccepting = false;
}

bool FlareBatchAccepting() {
    return gAccepting;
}

uint32_t FlareBatchCount(uint32_t slot) {
    return gSlots[slot % kFlareBatchSlots].count;
}

const FlareVertex* FlareBatchQuad(uint32_t slot, uint32_t quad) {
    const FlareSlot& s = gSlots[slot % kFlareBatchSlots];
    return quad < s.count ? s.quads[quad] : nullptr;
}

void AddFlare(uint32_t colour, const float position[3], float halfWidth, float halfHeight,
              uint32_t textureHash, int type, float rotationDegrees) {
    FlareSlot& slot = gSlots[gOpenSlot];
    if (!gAccepting || slot.count >= kFlareBatchQuads) return;
    FlareVertex* q = slot.quads[slot.count++];
    const FlareRect r = RectOf(textureHash);
    // Types 13 and 17 get weight 1, while 14, 15 and 16 get 0.
    const float streak = type == 13 || type > 16 ? 1.0f : 0.0f;
    // The four arrays share one corner order, going round the sprite from (-w, +h) to (-w, -h).
    // DrawFlares relies on that order when it splits the quad.
    const float sx[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
    const float sy[4] = {halfHeight, halfHeight, -halfHeight, -halfHeight};
    const float u[4] = {r.uLeft, r.uRight, r.uRight, r.uLeft};
    const float v[4] = {r.vTop, r.vTop, r.vBottom, r.vBottom};
    for (int c = 0; c < 4; ++c)
        q[c] = {position[0], position[1], position[2],
                colour,      u[c],        v[c],
                sx[c],       sy[c],       rotationDegrees * kDegreesToRadians,
                streak,      0.0f};
}

void DrawFlares(const ViewRenderState* view, uint32_t slot) {
    IGfxDevice* device = RenderDevice();
    eEffect* effect = GetEffect(EEFFECT_PARTICLES);
    const FlareSlot& s = gSlots[slot % kFlareBatchSlots];
    if (device == nullptr || effect == nullptr || !gMade || s.count == 0) return;
    // Without depth writes, overlapping glows cannot hide one another; the depth test still hides
    // those behind solid geometry.
    SetRenderStateCached(device, kRsZWriteEnable, 0);
    SetRenderStateCached(device, kRsZEnable, 1);
    effect->Start(0, "flares", 0);
    // The flare centres are already world positions, so the world matrix is the identity.
    const Matrix4 identity = Matrix4Identity();
    effect->SetTransforms(&identity.m[0][0], view, false);
    effect->SetMatrixTransposed(EffectParam::cmWorldMat, &identity.m[0][0]);
    const int id = view != nullptr ? view->viewId : 0;
    const bool depth = DepthTexture() != nullptr && (id == 1 || id == 2);
    // The first component is 0 only for views 1 and 2 with a depth texture, and 1 otherwise. A
    // null view counts as view 0 and gets 1.
    const float alphaRef[4] = {depth ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f};
    effect->SetVector(EffectParam::cvBaseAlphaRef, alphaRef);
    // Glows add to what lies behind them.
    SetRenderStateCached(device, kRsAlphaBlendEnable, 1);
    SetRenderStateCached(device, kRsSrcBlend, kBlendSrcAlpha);
    SetRenderStateCached(device, kRsDestBlend, kBlendOne);
    // The page comes with the global bundle, which may load after the start.
    if (gPage == nullptr) gPage = GetTextureInfo(StringHash("FLARE_TEXTURE_PAGE"), 1);
    effect->SetMaterialTextures(gPage);
    // Start has already begun the pass, so parameters set since then must be committed before the
    // draw.
    effect->CommitChanges();
    // Each sprite's corners (in order around it) as two triangles.
    static FlareVertex triangles[kFlareBatchQuads * 6];
    for (uint32_t i = 0; i < s.count; ++i) {
        const FlareVertex* q = s.quads[i];
        FlareVertex* t = &triangles[i * 6];
        // Corners 0, 1, 2 and 2, 3, 0 share a diagonal; three sprites make 18 vertices and 6
        // triangles.
        t[0] = q[0], t[1] = q[1], t[2] = q[2], t[3] = q[2], t[4] = q[3], t[5] = q[0];
    }
    device->DrawPrimitiveUP(PrimitiveType::TriangleList, s.count * 2, triangles, sizeof(FlareVertex));
    EndCurrentEffect();
    SetRenderStateCached(device, kRsAlphaBlendEnable, 0);
    SetRenderStateCached(device, kRsZWriteEnable, 1);
}

} // namespace render
