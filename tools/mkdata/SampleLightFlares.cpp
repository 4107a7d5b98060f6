#include "tools/mkdata/SampleLightFlares.h"

#include "attrib/writers/VaultWriter.h"
#include "core/Hash.h"
#include "render/lighting/LightFlares.h"
#include "render/lighting/Sun.h"
#include "render/writers/TexturePackWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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

void WriteSunRecords(FileWriters::BundleWriter& bundle) {
    // The demonstration sun, the evening sun and the midday sun: a warm
    // glow sprite in the third layer, a wider faint halo in the first.
    struct Sun {
        const char* name;
        float values[3];
        uint8_t colour[3]; // blue, green, red
        float size;
    };
    const Sun suns[] = {{"E3DEMO", {0.3f, 0.5f, 0.8f}, {200, 240, 255}, 96.0f},
                        {"SUNSET", {0.9f, 0.5f, 0.2f}, {90, 150, 255}, 128.0f},
                        {"MIDDAY", {1.0f, 1.0f, 0.9f}, {230, 250, 255}, 80.0f}};
    FileWriters::Bytes bytes;
    for (const Sun& sun : suns) {
        render::SunRecord r{};
        r.type = render::kSunUsable;
        r.nameHash = StringHash(sun.name);
        std::memcpy(r.values, sun.values, sizeof r.values);
        for (render::SunLayer& layer : r.layers)
            layer.disabled = 1;
        render::SunLayer& glow = r.layers[2];
        glow = render::SunLayer{};
        glow.intensity = 1.0f;
        glow.size = sun.size;
        std::memcpy(glow.colour, sun.colour, 3);
        glow.rotationSpeed = 0.25f;
        render::SunLayer& halo = r.layers[0];
        halo = glow;
        halo.intensity = 0.3f;
        halo.size = sun.size * 2.0f;
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        bytes.insert(bytes.end(), p, p + sizeof r);
    }
    bundle.Chunk(render::kSunRecordChunk, bytes);
}

} // namespace SampleLightFlares
