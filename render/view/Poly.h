#pragma once
// The 2-D polygon and its conversion into screen vertices, drawn through the
// screen-polygon queue, the 2-D quad ring or at once on the render thread.
#include "render/frame/QuadRing.h"

#include <cstdint>

struct TextureInfo;

namespace render {

// Poly flags.
constexpr uint8_t kPolyUseZ = 2;        // the corners' z instead of 1.0
constexpr uint8_t kPolyNoHalfTexel = 8; // no half-texel correction

struct ePoly {
    float corners[4][4]; // x, y, z, w
    float uv[4][2];
    float uv2[4][2];
    uint8_t colours[4][4]; // red, green, blue, alpha
    uint8_t flags;

    // A 64 × 64 square at the origin in grey, first coordinates over the
    // whole texture; of the second set only the first u (1) is set.
    ePoly();
};

// The screen vertex: x, y, z, colour (ARGB), then u, v of both sets.
using ScreenVertex = QuadVertex;

uint32_t ePolyColourToARGB(const uint8_t rgba[4]);
// Four vertices in clip space of a screen of (2 × halfWidth) × (2 ×
// halfHeight), moved half a texel inwards unless the poly asks not to or
// there is no texture.
void ePolyToScreenVertices(ScreenVertex out[4], const TextureInfo* mask, const TextureInfo* texture,
                           const ePoly& poly, float halfWidth, float halfHeight);
// Queues the poly as one two-triangle fan with the STANDARD effect when the
// screen-polygon queue exists; nothing otherwise.
void eRenderPoly(const ePoly& poly, const TextureInfo* texture, const float* parameterMatrix);
// Writes the poly as the next quad of the 2-D quad ring (the virtual screen:
// 640 × 480, 854 wide on a wide display).
void eDrawPoly(const ePoly& poly, TextureInfo* texture, TextureInfo* mask);
// Render thread: draws the poly at once over the real screen.
void eDrawPolyScreen(const ePoly& poly, TextureInfo* texture, TextureInfo* mask);
// The same with render states (state, value pairs) set after the effect's
// own, so that they hold for the draw.
struct RenderStateValue {
    uint32_t state, value;
};
void eDrawPolyScreen(const ePoly& poly, TextureInfo* texture, TextureInfo* mask,
                     const RenderStateValue* states, int stateCount);
void Begin2DBatch(uint32_t quads);
void End2DBatch();

} // namespace render
