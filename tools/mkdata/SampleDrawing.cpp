#include "tools/mkdata/SampleDrawing.h"

#include "car/writers/TestCarPacks.h"
#include "files/writers/BundleWriter.h"
#include "render/effects/EffectDescriptors.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <functional>
#include <string>

namespace SampleDrawing {

namespace {

using FileWriters::Bytes;

constexpr float kRoadStart = -50.0f;
constexpr float kRoadLength = 400.0f;
constexpr float kRoadHalfWidth = 10.0f;
constexpr float kGroundHalfWidth = 200.0f;
constexpr int kTexels = 16;

render::TextureSpec Texture(const char* name, const std::function<uint32_t(int, int)>& colour) {
    render::TextureSpec t;
    t.name = name;
    t.width = t.height = kTexels;
    for (int y = 0; y < kTexels; ++y)
        for (int x = 0; x < kTexels; ++x) {
            const uint32_t c = colour(x, y);
            t.image.insert(t.image.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return t;
}

using render::WorldVertex;

void Put(Bytes& out, const float p[3], const float n[3], float u, float v) {
    const WorldVertex w{{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, 0xFFFFFFFFu, {u, v}, {u, v}};
    const auto* b = reinterpret_cast<const uint8_t*>(&w);
    out.insert(out.end(), b, b + sizeof w);
}

// Tiles of `size` from (x0, y0) to (x1, y1) at height z, each showing the
// whole texture (u across the road, v along it), two triangles a tile.
Bytes Tiles(float x0, float y0, float x1, float y1, float z, float size) {
    Bytes out;
    const float up[3] = {0, 0, 1};
    auto put = [&](float x, float y, float u, float v) {
        const float p[3] = {x, y, z};
        Put(out, p, up, u, v);
    };
    for (float x = x0; x < x1 - 0.01f; x += size)
        for (float y = y0; y < y1 - 0.01f; y += size) {
            const float xa = x, xb = x + size, ya = y, yb = y + size;
            put(xa, ya, 0, 0), put(xb, ya, 0, 1), put(xb, yb, 1, 1);
            put(xa, ya, 0, 0), put(xb, yb, 1, 1), put(xa, yb, 1, 0);
        }
    return out;
}

// The six faces of the box, two triangles each, wound outwards.
Bytes Box(const float lo[3], const float hi[3]) {
    Bytes out;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            float n[3] = {0, 0, 0};
            n[axis] = side == 0 ? -1.0f : 1.0f;
            float corner[4][3];
            const float ua[4] = {0, 1, 1, 0}, vb[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
                corner[k][axis] = side == 0 ? lo[axis] : hi[axis];
                corner[k][a] = ua[k] == 0 ? lo[a] : hi[a];
                corner[k][b] = vb[k] == 0 ? lo[b] : hi[b];
            }
            const int order[2][6] = {{0, 3, 2, 0, 2, 1}, {0, 1, 2, 0, 2, 3}};
            for (int k : order[side])
                Put(out, corner[k], n, ua[k], vb[k]);
        }
    return out;
}

render::SolidSpec Solid(const char* name, const char* texture, Bytes vertices, float halfWidth, float z) {
    render::SolidSpec s{name, {texture}, {}, {}};
    s.vertices = std::move(vertices);
    s.vertexStride = sizeof(WorldVertex);
    s.effect = uint16_t(EEFFECT_WORLD);
    s.usages = {"DIFFUSE"};
    s.boxMin[0] = kRoadStart, s.boxMin[1] = -halfWidth, s.boxMin[2] = z;
    s.boxMax[0] = kRoadStart + kRoadLength, s.boxMax[1] = halfWidth, s.boxMax[2] = z;
    return s;
}

} // namespace

std::vector<uint8_t> RoadDrawing() {
    FileWriters::BundleWriter bundle;
    render::TexturePackWriter textures("TRACKSAMPLEROAD", "", 0);
    // Across the road (u): white edges; along it (v): a dash in its first
    // half down the middle.
    textures.Add(Texture("SAMPLE_ASPHALT", [](int x, int y) {
        if (x == 0 || x == kTexels - 1) return kLine;
        if ((x == kTexels / 2 - 1 || x == kTexels / 2) && y < kTexels / 2) return kLine;
        return kAsphalt;
    }));
    textures.Add(Texture("SAMPLE_GRASS",
                         [](int x, int y) { return ((x / 8) + (y / 8)) % 2 == 0 ? kGrass : kGrassDark; }));
    textures.WritePack(bundle);
    const float road = kRoadHalfWidth, ground = kGroundHalfWidth;
    render::SolidPackWriter("TRACKSAMPLEROADSOLIDS")
        .Add(Solid("SAMPLE_ROAD", "SAMPLE_ASPHALT",
                   Tiles(kRoadStart, -road, kRoadStart + kRoadLength, road, 0.0f, 2 * road), road, 0.0f))
        .Add(Solid("SAMPLE_GROUND", "SAMPLE_GRASS",
                   Tiles(kRoadStart, -ground, kRoadStart + kRoadLength, ground, -0.05f, 50.0f), ground,
                   -0.05f))
        .WritePack(bundle);
    return bundle.Finish();
}

std::vector<uint8_t> CarGeometryPack() {
    std::vector<render::SolidSpec> solids = TestCarPacks::Solids();
    // The models a morph reads or writes keep their packed form.
    std::vector<std::string> morphed;
    for (const render::SolidSpec& s : solids)
        if (!s.morphs.empty()) morphed.insert(morphed.end(), s.morphs.begin(), s.morphs.end());
    for (render::SolidSpec& s : solids) {
        if (!s.morphs.empty()) continue;
        bool target = false;
        for (const std::string& name : morphed)
            target = target || name == s.name;
        if (target) continue;
        s.vertices = Box(s.boxMin, s.boxMax);
        s.vertexStride = sizeof(WorldVertex);
        s.effect = uint16_t(EEFFECT_WORLD);
        s.usages = s.textures.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DIFFUSE"};
    }
    return TestCarPacks::GeometryPack(std::move(solids));
}

std::vector<uint8_t> CarTexturePack() {
    // In the order of TestCarPacks::TextureNames: skin, wheel, badging, the
    // two shadows, the headlight.
    return TestCarPacks::TexturePack(
        {kCarPaint, kCarWheel, 0xFFC0C0C0u, 0x80000000u, 0x80000000u, 0xFFFFFFE0u});
}

} // namespace SampleDrawing
