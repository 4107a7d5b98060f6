/*
 * Builds one player view's particle geometry. SubmitParticles opens a slot of the quad batch,
 * fills it with sprites from cloud list 1, sends the clouds of list 2 out as ribbons, then lets
 * the smoke and spark code prepare their own work. Sprites and ribbons share ParticleLook, which
 * evaluates the emitter's curves at the particle's age and applies the particle's packed
 * multipliers. The draw switch and the two texture page pointers persist between calls.
 */
#include "render/particles/ParticleDrawing.h"

#include "core/Angle16.h"
#include "core/Hash.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/Sparks.h"
#include "render/handoff/ImmediateGeometry.h"
#include "render/handoff/QuadBatch.h"
#include "render/lighting/TimeOfDay.h"
#include "render/particles/EmitterSystem.h"
#include "render/particles/Emitters.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace EmitterSystem {
namespace {

constexpr int kLifetimeOffset = 236;
constexpr int kTextureOffset = 140;
constexpr int kDrawModeOffset = 192;
constexpr int kOrientationOffset = 288;

bool gDrawn = true;
// Both pages are kept once found; while a pointer is null, SubmitParticles looks it up again on
// its next call.
TextureInfo* gPage = nullptr;
TextureInfo* gNormalPage = nullptr;

// The negated test also sends NaN to 0, so it can't reach the integer cast. For example 0.5 gives
// 127.5, truncated to 127, and 1.0 or more gives 255.
uint8_t Channel(float v) {
    const float x = v * 255.0f;
    return !(x > 0.0f) ? 0 : x >= 255.0f ? 255 : uint8_t(int(x));
}

// Life counts down in units of 1/1024 of the lifetime's unit. With a lifetime of 2 the full life
// is 2048, so a remaining life of 512 gives 1 - 0.25 = 0.75. A lifetime of zero or less counts as
// fully aged, which also avoids the division. The result isn't clamped: a life above the full
// value gives a negative fraction.
float AgeFraction(const EmitterData& data, const Particle& p) {
    const float lifetime = data.F(kLifetimeOffset) * 1024.0f;
    return lifetime > 0.0f ? 1.0f - float(p.life) / lifetime : 1.0f;
}

// A zero vector stays zero instead of being divided by its length.
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

void DrawSprites(const ParticleCloud& cloud, const ViewRenderState& view) {
    if (cloud.count <= 0 || cloud.data == nullptr) return;
    const EmitterData& data = *cloud.data;
    const TexturePageRecord* page = eFindTexturePage(uint32_t(data.I(kTextureOffset)));
    // A texture without a page record falls back to layer 0.
    const uint32_t layer = page != nullptr ? page->reserved0[16] & 1u : 0u;
    const int orientation = data.I(kOrientationOffset);
    for (int i = 0; i < cloud.count; ++i) {
        const Particle& p = cloud.particles[i];
        float h, c[4];
        ParticleLook(data, p, h, c);
        const float dx = p.position[0] - view.eyePosition[0], dy = p.position[1] - view.eyePosition[1],
                    dz = p.position[2] - view.eyePosition[2];
        // The squared distance to the eye orders quads just as the distance would, without a
        // square root.
        const float key = dx * dx + dy * dy + dz * dz;
        float a[3], b[3];
        // An oriented sprite passes its two scaled axes and a half-size of 0; a camera-facing one
        // passes null axes and the real half-size.
        if (SpriteAxes(orientation, p.angle, view.viewMatrix, h, a, b))
            AddQuad(&p, layer, a, b, 0.0f, ParticleColourWord(c), key);
        else
            AddQuad(&p, layer, nullptr, nullptr, h, ParticleColourWord(c), key);
    }
}

// Each particle gives two vertices, one on either side of the path, hence the batch size of 2 * n.
// A single particle has no direction, so at least two are needed.
void DrawTrail(ParticleCloud& cloud, const ViewRenderState& view) {
    const int n = cloud.count;
    if (n < 2 || cloud.data == nullptr) return;
    const EmitterData& data = *cloud.data;
    // By remaining life, ascending; the simulation keeps the new order.
    std::sort(cloud.particles, cloud.particles + n,
              [](const Particle& x, const Particle& y) { return x.life < y.life; });
    TextureInfo* texture = GetTextureInfo(uint32_t(data.I(kTextureOffset)), 1);
    if (!BeginBatch(texture, uint32_t(2 * n), nullptr)) return;
    for (int i = 0; i < n; ++i) {
        const Particle& p = cloud.particles[i];
        float h, c[4];
        ParticleLook(data, p, h, c);
        // The first and last pairs are transparent, so the ribbon fades out towards both ends.
        const uint32_t alpha = i == 0 || i == n - 1 ? 0u : Channel(c[3]);
        // Red sits in the low byte here and blue in the third, the reverse of ParticleColourWord.
        // Opaque (1, 0.5, 0) becomes 0xFF007FFF here and 0xFFFF7F00 there.
        const uint32_t colour = alpha << 24 | uint32_t(Channel(c[2])) << 16 | uint32_t(Channel(c[1])) << 8 |
                                uint32_t(Channel(c[0]));
        float e[3], d[3];
        // The path direction points to the next particle; the last one has none and takes the
        // direction from its predecessor, which exists because n is at least 2.
        for (int k = 0; k < 3; ++k) {
            e[k] = p.position[k] - view.eyePosition[k];
            d[k] = i + 1 < n ? cloud.particles[i + 1].position[k] - p.position[k]
                             : p.position[k] - cloud.particles[i - 1].position[k];
        }
        Normalise(e);
        Normalise(d);
        // The cross product of path and eye ray is perpendicular to both, which turns the ribbon's
        // width towards the viewer. If the two are parallel, or neighbours coincide, it is zero
        // and both vertices fall on the particle.
        float side[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
        Normalise(side);
        // U alternates 0, 1, 0, 1 along the trail, so each segment spans the texture once,
        // mirrored in every second segment.
        const float u = i == 0 ? 0.0f : float(i % 2 == 1 ? 1 : 0);
        AddVertex(p.position[0] + side[0] * h, p.position[1] + side[1] * h, p.position[2] + side[2] * h);
        AddTexCoord(u, 0.0f);
        AddColour(colour);
        AddVertex(p.position[0] - side[0] * h, p.position[1] - side[1] * h, p.position[2] - side[2] * h);
        AddTexCoord(u, 1.0f);
        AddColour(colour);
    }
    EndBatch();
}

} // namespace

// Bits 4-11 hold the size multiplier and bits 12-19 the brightness, each a byte mapped to 0-4: 51
// gives 0.8 and 255 gives 4. Brightness scales alpha along with the colour channels.
void ParticleLook(const EmitterData& data, const Particle& p, float& halfSize, float colour[4]) {
    const float t = AgeFraction(data, p);
    const float size = float((p.bits >> 4) & 0xFF) / 63.75f;
    const float brightness = float((p.bits >> 12) & 0xFF) / 63.75f;
    halfSize = data.HalfSize(t) * size;
    data.Colour(t, colour);
    for (int c = 0; c < 4; ++c)
        colour[c] *= brightness;
}

uint32_t ParticleColourWord(const float c[4]) {
    return uint32_t(Channel(c[3])) << 24 | uint32_t(Channel(c[0])) << 16 | uint32_t(Channel(c[1])) << 8 |
           Channel(c[2]);
}

// Builds two perpendicular axes turned by the angle, then scales both by h at the end. Orientation
// 6 at angle 0 with h = 2 gives a = (2, 0, 0) and b = (0, 2, 0). On a false return a and b are
// left unwritten.
bool SpriteAxes(int orientation, int16_t angle, const float m[16], float h, float a[3], float b[3]) {
    float s, c;
    SinCosAngle16(Angle16(angle), s, c);
    switch (orientation) {
    case 3: // the world YZ plane
        a[0] = 0, a[1] = c, a[2] = s;
        b[0] = 0, b[1] = -s, b[2] = c;
        break;
    case 5: // the XZ plane
        a[0] = c, a[1] = 0, a[2] = -s;
        b[0] = s, b[1] = 0, b[2] = c;
        break;
    case 6: // the XY plane
        a[0] = c, a[1] = s, a[2] = 0;
        b[0] = -s, b[1] = c, b[2] = 0;
        break;
    case 8: {
        // The view's right and up axes in the world (the view matrix's
        // first two columns), turned about Z.
        for (int k = 0; k < 2; ++k) {
            const float x = m[0 + k], y = m[4 + k], z = m[8 + k];
            float* out = k == 0 ? a : b;
            out[0] = x * c - y * s, out[1] = x * s + y * c, out[2] = z;
        }
        break;
    }
    default: // camera-facing
        return false;
    }
    for (int k = 0; k < 3; ++k)
        a[k] *= h, b[k] *= h;
    return true;
}

void SetParticlesDrawn(bool on) {
    gDrawn = on;
}

void ResetParticleDrawing() {
    gDrawn = true;
    gPage = gNormalPage = nullptr;
}

uint32_t SubmitParticles(const ViewRenderState& view) {
    // The slot is reset before the switch is tested, so the caller gets one to draw even with
    // particles off. The switch also skips trails, smoke and sparks.
    const uint32_t slot = ResetQuadBatch();
    if (!gDrawn) return slot;
    if (gPage == nullptr) gPage = GetTextureInfo(StringHash(kParticlePageName), 0);
    if (gNormalPage == nullptr) gNormalPage = GetTextureInfo(StringHash(kParticleNormalPageName), 0);
    // The quad batch keeps the page for its draw on the render thread, so
    // the textures are not cleared after the sprites are added.
    if (TotalParticles() > 0 && gPage != nullptr && SetQuadTextures(&view, gPage, gNormalPage)) {
        const float white[4] = {1, 1, 1, 1};
        SetQuadColours(GetTimeOfDayLighting()->sunPosition, white);
        // Of list 1, only clouds whose draw mode is 0 become sprites.
        for (const ParticleCloud* c = FirstCloud(1); c != nullptr; c = c->listNext)
            if (c->data != nullptr && c->data->I(kDrawModeOffset) == 0) DrawSprites(*c, view);
    }
    // Trails look up their own textures, so they are drawn even when the shared page is missing.
    for (ParticleCloud* c = FirstCloud(2); c != nullptr; c = c->listNext)
        DrawTrail(*c, view);
    PrepareSmokeBatches(view, 0);
    UpdateSparksForView();
    return slot;
}

} // namespace EmitterSystem
} // namespace render
