/*
 * Turns an ePoly, a four-cornered 2-D polygon, into vertices and sends them one of three ways.
 * eRenderPoly queues the corners as they are, eDrawPoly writes clip-space vertices into the quad
 * ring, and eDrawPolyScreen draws such vertices immediately with the STANDARD effect. The last two
 * share ePolyToScreenVertices and its cached texel sizes, and differ in the screen size they pass:
 * a virtual one or the real one.
 */
#include "render/view/Poly.h"

#include "render/device/TextureRecords.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/ScreenPolygons.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/RenderPlatform.h"
#include "render/resources/Textures.h"

#include <cstring>

namespace gfx = platform::gfx;

namespace render {
namespace {

// The texel sizes of the last texture and mask converted.
struct TexelCache {
    const TextureInfo* texture = nullptr;
    const TextureInfo* mask = nullptr;
    // False until the first conversion, so that a first call with two null pointers is not taken
    // for a hit.
    bool valid = false;
    // Half a texel in u and v: du and dv for the texture, mu and mv for the mask.
    float du = 0, dv = 0, mu = 0, mv = 0;
};
TexelCache gTexels;

constexpr float kVirtualHeight = 480.0f;

// A width of 64 gives 0.5 / 64 = 0.0078125; a size of 0 gives no shift instead of a division by
// zero.
float Half(int16_t size) {
    return size != 0 ? 0.5f / float(size) : 0.0f;
}

} // namespace

ePoly::ePoly() {
    static constexpr float kCorner[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::memset(uv2, 0, sizeof uv2);
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = kCorner[i][0];
        corners[i][1] = kCorner[i][1];
        corners[i][2] = 0.0f;
        corners[i][3] = 0.0f;
        uv[i][0] = kUv[i][0];
        uv[i][1] = kUv[i][1];
        // Fills all four bytes, so alpha is 0x80 too.
        std::memset(colours[i], 0x80, 4);
    }
    flags = 0;
    uv2[0][0] = 1.0f;
}

// The bytes 0x11, 0x22, 0x33, 0x44 give 0x44112233. Each is widened before its shift, so an alpha
// of 0x80 or more cannot overflow an int.
uint32_t ePolyColourToARGB(const uint8_t c[4]) {
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

void ePolyToScreenVertices(ScreenVertex out[4], const TextureInfo* mask, const TextureInfo* texture,
                           const ePoly& poly, float halfWidth, float halfHeight) {
    if (!gTexels.valid || gTexels.texture != texture || gTexels.mask != mask) {
        gTexels.valid = true;
        gTexels.texture = texture;
        gTexels.mask = mask;
        gTexels.du = texture ? Half(texture->width) : 0.0f;
        gTexels.dv = texture ? Half(texture->height) : 0.0f;
        gTexels.mu = mask ? Half(mask->width) : 0.0f;
        gTexels.mv = mask ? Half(mask->height) : 0.0f;
    }
    // Inwards: corner 0 (+, +), 1 (−, +), 2 (−, −), 3 (+, −).
    static constexpr float kSignU[4] = {1, -1, -1, 1};
    static constexpr float kSignV[4] = {1, 1, -1, -1};
    // Without a texture the mask coordinates stay unshifted as well.
    const bool shift = !(poly.flags & kPolyNoHalfTexel) && texture;
    for (int i = 0; i < 4; ++i) {
        ScreenVertex& v = out[i];
        // Maps 0..2 × halfWidth to −1..1 and turns y over: with half sizes of 320 and 240 the
        // corner (64, 0) becomes (−0.8, 1).
        v.x = poly.corners[i][0] / halfWidth - 1.0f;
        v.y = -(poly.corners[i][1] / halfHeight - 1.0f);
        v.z = (poly.flags & kPolyUseZ) ? poly.corners[i][2] : 1.0f;
        v.colour = ePolyColourToARGB(poly.colours[i]);
        v.u = poly.uv[i][0];
        v.v = poly.uv[i][1];
        v.u2 = poly.uv2[i][0];
        v.v2 = poly.uv2[i][1];
        if (shift) {
            // On a 64-wide texture u 0 becomes 0.0078125 and u 1 becomes 0.9921875. The signs go
            // by corner number, so this moves inwards only when the coordinates run in the
            // constructor's order.
            v.u += kSignU[i] * gTexels.du;
            v.v += kSignV[i] * gTexels.dv;
            v.u2 += kSignU[i] * gTexels.mu;
            v.v2 += kSignV[i] * gTexels.mv;
        }
    }
}

// Copies the corners without conversion: no clip space, no half-texel shift, and z is taken
// whatever the flags say.
void eRenderPoly(const ePoly& poly, const TextureInfo* texture, const float* parameterMatrix) {
    if (!IsPolygonQueueCreated()) return;
    ScreenVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        ScreenVertex& v = vertices[i];
        v.x = poly.corners[i][0];
        v.y = poly.corners[i][1];
        v.z = poly.corners[i][2];
        v.colour = ePolyColourToARGB(poly.colours[i]);
        v.u = poly.uv[i][0];
        v.v = poly.uv[i][1];
        v.u2 = v.v2 = 0.0f; // the second set is not used by a queued polygon
    }
    QueuePolygon(kPolygonFan, vertices, 4, EEFFECT_STANDARD, texture, parameterMatrix);
}

void eDrawPoly(const ePoly& poly, TextureInfo* texture, TextureInfo* mask) {
    // Written to the texture record itself, so it stays set after this polygon.
    if (mask && texture) texture->alphaUsage = 1;
    SetQuadTexture(texture);
    SetQuadSecondTexture(mask);
    SetQuadEffect(EEFFECT_STANDARD);
    QuadVertex* quad = NextQuad();
    // With no quad to be had the polygon is dropped, though the texture and effect choices above
    // remain.
    if (!quad) return;
    // Half of 854 is 427, half of 640 is 320; the height is 480 in both cases.
    const float halfWidth = (RenderPlatform::IsWideScreen() ? 854.0f : 640.0f) * 0.5f;
    ePolyToScreenVertices(quad, mask, texture, poly, halfWidth, kVirtualHeight * 0.5f);
}

void eDrawPolyScreen(const ePoly& poly, TextureInfo* texture, TextureInfo* mask) {
    eDrawPolyScreen(poly, texture, mask, nullptr, 0);
}

// states may be null when stateCount is 0, as in the overload above. The states are not put back
// after the draw.
void eDrawPolyScreen(const ePoly& poly, TextureInfo* texture, TextureInfo* mask,
                     const RenderStateValue* states, int stateCount) {
    if (mask && texture) texture->alphaUsage = 1;
    ScreenVertex vertices[4];
    ePolyToScreenVertices(vertices, mask, texture, poly, float(RenderPlatform::ScreenWidth()) * 0.5f,
                          float(RenderPlatform::ScreenHeight()) * 0.5f);
    eEffect* effect = GetEffect(EEFFECT_STANDARD);
    gfx::IGfxDevice* device = EffectDevice();
    if (!effect || !device) return;
    effect->Start(0, nullptr, 0);
    if (texture) {
        effect->SetTexture(EffectParam::DIFFUSE_TEXTURE, DeviceTextureOf(texture));
        // A mask is bound only along with a texture.
        if (mask) effect->SetTexture(EffectParam::OPACITY_TEXTURE, DeviceTextureOf(mask));
    }
    effect->CommitChanges();
    for (int i = 0; i < stateCount; ++i)
        SetRenderStateCached(device, states[i].state, states[i].value);
    // Two triangles from four vertices: corners 0, 1, 2 and 0, 2, 3, which is why the corners have
    // to run around the edge.
    device->DrawPrimitiveUP(gfx::PrimitiveType::TriangleFan, 2, vertices, sizeof(ScreenVertex));
}

void Begin2DBatch(uint32_t quads) {
    BeginQuadGroup(quads);
}

void End2DBatch() {
    EndQuadGroup();
}

} // namespace render
