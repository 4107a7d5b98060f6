#include "tools/mkdata/SampleSunAndLensFlare.h"

#include "attrib/writers/VaultWriter.h"
#include "render/lighting/LensFlare.h"
#include "render/writers/TexturePackWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace SampleSunAndLensFlare {
namespace {

constexpr int kTexels = 32;

// A white texture whose alpha is the shape's coverage at each texel
// (coordinates -1 to 1 from the centre).
render::TextureSpec Shape(const char* name, const std::function<float(float, float)>& coverage) {
    render::TextureSpec t;
    t.name = name;
    t.width = t.height = kTexels;
    t.blendType = 1;
    for (int y = 0; y < kTexels; ++y)
        for (int x = 0; x < kTexels; ++x) {
            const float dx = (float(x) + 0.5f) / (kTexels * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kTexels * 0.5f) - 1.0f;
            const float a = std::clamp(coverage(dx, dy), 0.0f, 1.0f);
            t.image.insert(t.image.end(), {255, 255, 255, uint8_t(a * 255.0f)});
        }
    return t;
}

float Glow(float dx, float dy) {
    const float r = std::sqrt(dx * dx + dy * dy);
    return r >= 1.0f ? 0.0f : (1.0f - r) * (1.0f - r);
}

float Disc(float dx, float dy) {
    const float r = std::sqrt(dx * dx + dy * dy);
    return (1.0f - r) * 8.0f; // a soft edge
}

float Ring(float dx, float dy) {
    const float r = std::sqrt(dx * dx + dy * dy);
    return 1.0f - std::fabs(r - 0.8f) * 10.0f;
}

float Hexagon(float dx, float dy) {
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    const float edge = std::max(ax * 0.8660254f + ay * 0.5f, ay);
    return (0.9f - edge) * 8.0f;
}

// Element values: half width and height, position factor along the flare
// axis, base size, intensity base, rotation, colour at the centre, alpha
// at the centre and at the edge, texture index.
struct ElementSpec {
    float half, factor, size, intensity, rotation;
    float colour[3];
    float alpha, edgeAlpha;
    int texture;
};

} // namespace

void AddLensFlares(Attrib::VaultWriter& w) {
    w.AddClass(render::kLensFlareClass, render::kLensFlareLayoutSize);
    // Index: 0 LF_A, 4 LF_CRCL, 5 LF_FLAR, 6 LF_HXGN, 7 LF_RING, 8 LF_SUN.
    // clang-format off
    const ElementSpec elements[] = {
        {0.30f, -1.00f, 0.00f, 0.2f,  0.0f, {1.00f, 0.95f, 0.80f}, 0.35f, 0.10f, 8}, // the glare round the sun
        {0.10f, -0.45f, 0.05f, 0.1f, 30.0f, {0.60f, 0.80f, 1.00f}, 0.30f, 0.10f, 6},
        {0.05f, -0.15f, 0.05f, 0.1f,  0.0f, {1.00f, 0.70f, 0.40f}, 0.35f, 0.10f, 4},
        {0.08f,  0.25f, 0.10f, 0.1f,  0.0f, {0.50f, 1.00f, 0.60f}, 0.25f, 0.08f, 4},
        {0.16f,  0.55f, 0.10f, 0.2f, 15.0f, {0.70f, 0.60f, 1.00f}, 0.25f, 0.05f, 7},
        {0.06f,  0.90f, 0.10f, 0.1f, 45.0f, {1.00f, 0.90f, 0.60f}, 0.30f, 0.08f, 6},
    };
    // clang-format on
    int n = 0;
    for (const ElementSpec& e : elements) {
        render::LensFlareLayout l{};
        l.enabled = 1;
        l.halfWidth = l.halfHeight = e.half;
        l.factorX = l.factorY = e.factor;
        l.sizeBase = e.size, l.sizeExponent = 1.0f;
        l.intensityBase = e.intensity, l.intensityExponent = 1.0f;
        l.rotation = e.rotation;
        for (int c = 0; c < 3; ++c)
            l.centreColour[c] = e.colour[c], l.edgeColour[c] = e.colour[c] * 0.6f;
        l.centreAlpha = e.alpha, l.edgeAlpha = e.edgeAlpha;
        l.textureIndex = e.texture;
        const uint32_t key = render::LensFlareElementKey(0, n++);
        w.AddCollection(render::kLensFlareClass, key);
        w.SetLayoutBytes(render::kLensFlareClass, key, 0, &l, sizeof l);
    }
}

void WriteTextures(FileWriters::BundleWriter& bundle) {
    render::TexturePackWriter pack("SUNTEXTURES", "GLOBAL\\SUNTEXTURES.BIN", 0);
    pack.Add(Shape("SUNCOMBINED", [](float dx, float dy) {
        // A bright core in a soft halo.
        const float r = std::sqrt(dx * dx + dy * dy);
        return r < 0.35f ? 1.0f : Glow(dx, dy) * 1.6f;
    }));
    // What the sun's visibility is measured with (never seen: colour
    // writes are off).
    pack.Add(Shape("DEFAULTTEXTURE", [](float, float) { return 1.0f; }));
    for (const char* name : {"LF_A", "LF_B", "LF_C", "LF_D", "LF_FLAR", "LF_SUN"})
        pack.Add(Shape(name, Glow));
    pack.Add(Shape("LF_CRCL", Disc));
    pack.Add(Shape("LF_HXGN", Hexagon));
    pack.Add(Shape("LF_RING", Ring));
    pack.WritePack(bundle);
}

} // namespace SampleSunAndLensFlare
