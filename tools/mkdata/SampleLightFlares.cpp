#include "tools/mkdata/SampleLightFlares.h"

#include "attrib/writers/VaultWriter.h"
#include "render/lighting/LightFlares.h"
#include "render/writers/TexturePackWriter.h"

#include <cmath>
#include <cstdint>

namespace SampleLightFlares {

void AddFlareElements(Attrib::VaultWriter& w) {
    w.AddClass(render::kFlareElementClass, 44);
    for (int n = 0; n < render::kFlareElements; ++n) {
        const uint32_t key = render::FlareElementCollectionKey(n);
        w.AddCollection(render::kFlareElementClass, key);
        // Red, green, blue, alpha; offset toward the camera, facing exponent,
        // size at intensity 0, lower depth bound, size at intensity 1, upper
        // depth bound; the texture index.
        const bool red = n >= 3 && n <= 5;
        const float values[10] = {
            1.0f, red ? 0.15f : 0.9f, red ? 0.1f : 0.75f, 0.8f, 0.3f, 1.0f, 0.0f, 0.6f, 0.5f, 4.0f};
        w.SetLayoutBytes(render::kFlareElementClass, key, 0, values, sizeof values);
        w.SetLayout(render::kFlareElementClass, key, 40, int32_t(0));
    }
}

void WriteTextures(FileWriters::BundleWriter& bundle) {
    // A 32 x 32 glow: white, its alpha falling off from the centre; the
    // streaks a thin horizontal line.
    auto glow = [](const char* name, bool streak) {
        render::TextureSpec t;
        t.name = name;
        t.width = t.height = 32;
        t.blendType = 1;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const float dx = (float(x) + 0.5f - 16.0f) / 16.0f, dy = (float(y) + 0.5f - 16.0f) / 16.0f;
                const float r =
                    streak ? std::fabs(dy) * 8.0f + std::fabs(dx) * 0.5f : std::sqrt(dx * dx + dy * dy);
                const float a = r >= 1.0f ? 0.0f : (1.0f - r) * (1.0f - r);
                t.image.insert(t.image.end(), {255, 255, 255, uint8_t(a * 255.0f)});
            }
        return t;
    };
    render::TexturePackWriter pack("FLARETEXTURES", "GLOBAL\\FLARETEXTURES.BIN", 0);
    pack.Add(glow("FLARE_TEXTURE_PAGE", false));
    pack.Add(glow("STREAKFLARES_I", true));
    pack.WritePack(bundle);
}

} // namespace SampleLightFlares
