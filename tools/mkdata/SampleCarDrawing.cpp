#include "tools/mkdata/SampleCarDrawing.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cmath>

#include <cstdint>

namespace SampleCarDrawing {

namespace {

constexpr uint32_t kCarRenderClass = 0xA5B543B7;
constexpr uint32_t kWheelRecords = 0x5E39D209;
constexpr uint32_t kVehicleClass = Attrib::StringToKey("pvehicle");
constexpr uint32_t kExhaustFlameKey = 0x60CEC115;
constexpr uint32_t kExhaustBurstKey = 0xB699B7BE;

} // namespace

void AddCarRenderAttributes(Attrib::VaultWriter& w) {
    w.Define(kCarRenderClass, kWheelRecords, Attrib::StringToKey("UMath::Vector4"), 16, true);
    // Front-left, front-right, rear-right, rear-left {x forward, y left, z
    // up, radius}: just outside the body's sides, the suspension's travel
    // above the bottom of its box.
    const float wheels[4][4] = {{1.4f, 1.0f, -0.55f, 0.33f},
                                {1.4f, -1.0f, -0.55f, 0.33f},
                                {-1.4f, -1.0f, -0.55f, 0.33f},
                                {-1.4f, 1.0f, -0.55f, 0.33f}};
    // The test car's render collection (its car type's collection name).
    const uint32_t car = Attrib::HashString("TESTCAR_R");
    w.AddCollection(kCarRenderClass, car);
    w.SetArray(kCarRenderClass, car, kWheelRecords, 16, 4, wheels);
}

void AddExhaustEffects(Attrib::VaultWriter& w) {
    const uint32_t car = Attrib::StringToKey("TESTCAR");
    const uint32_t type = Attrib::StringToKey("QZ::Reflection::Int32");
    w.Define(kVehicleClass, kExhaustFlameKey, type, 4);
    w.Define(kVehicleClass, kExhaustBurstKey, type, 4);
    w.Set(kVehicleClass, car, kExhaustFlameKey, int32_t(Attrib::StringToKey("sample_burner")));
    w.Set(kVehicleClass, car, kExhaustBurstKey, int32_t(Attrib::StringToKey("sample_burst")));
}

void WriteTextures(FileWriters::BundleWriter& bundle) {
    // B, G, R, A texels of a 16 x 16 texture from the distance r to its
    // centre (0 there, 1 at the middle of an edge).
    auto texture = [](const char* name, auto texel) {
        render::TextureSpec t;
        t.name = name;
        t.width = t.height = 16;
        t.blendType = 1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float dx = (float(x) + 0.5f - 8.0f) / 8.0f, dy = (float(y) + 0.5f - 8.0f) / 8.0f;
                const uint32_t c = texel(std::sqrt(dx * dx + dy * dy), x, y);
                t.image.insert(t.image.end(),
                               {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
            }
        return t;
    };
    auto fade = [](float r, float inner) {
        const float a = r <= inner ? 1.0f : r >= 1.0f ? 0.0f : (1.0f - r) / (1.0f - inner);
        return uint32_t(a * 255.0f) << 24;
    };
    render::TexturePackWriter pack("CARDRAWINGTEXTURES", "GLOBAL\\CARDRAWINGTEXTURES.BIN", 0);
    pack.Add(texture("CARSHADOW", [&](float r, int, int) { return fade(r, 0.55f) | 0x101010u; }));
    // The cinematic characters' blob shadow.
    pack.Add(texture("CHARACTERSHADOW", [&](float r, int, int) { return fade(r, 0.3f) | 0x101010u; }));
    pack.Add(texture("2PLAYERHEADLIGHT1", [&](float r, int, int) { return fade(r, 0.2f) | 0xFFF0E0u; }));
    pack.Add(texture("MAIN",
                     [&](float r, int, int) { return fade(r, 0.1f) | 0xFFFFF0u; })); // tinted by each spark
    pack.Add(texture("SKID_COMBINED", [&](float, int x, int) {
        return (x > 2 && x < 13 ? 0xC0000000u : 0x00000000u) | 0x181818u;
    }));
    pack.Add(texture("SCRAPE_COMBINED", [&](float, int x, int y) {
        return ((x + y) % 4 == 0 ? 0xC0000000u : 0x40000000u) | 0xB0B0B0u;
    }));
    // The race-line arrows: white chevrons pointing along v, tinted per quad.
    auto chevron = [](float, int x, int y) {
        const float across = std::fabs(float(x) + 0.5f - 8.0f) / 8.0f, along = (float(y) + 0.5f) / 16.0f;
        return (std::fmod(along - 0.5f * across + 1.0f, 0.5f) < 0.2f ? 0xFF000000u : 0u) | 0xFFFFFFu;
    };
    pack.Add(texture("BEST_LINE_ARROWS", chevron));
    pack.Add(texture("BEST_LINE_ARROWS2", chevron));
    pack.Add(texture("MZ_SELECT_ANIM001", [&](float r, int, int) { return fade(r, 0.8f) | 0x40FF40u; }));
    pack.WritePack(bundle);
}

} // namespace SampleCarDrawing
