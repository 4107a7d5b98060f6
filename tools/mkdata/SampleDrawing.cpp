#include "tools/mkdata/SampleDrawing.h"

#include "attrib/writers/VaultWriter.h"
#include "car/writers/TestCarPacks.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "render/effects/EffectDescriptors.h"
#include "render/lighting/TimeOfDay.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"
#include "world/writers/SampleTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace SampleDrawing {

namespace {

using FileWriters::Bytes;

using TrackWriters::SampleCircuit;
using TrackWriters::SampleTrack;

constexpr float kRoadHalfWidth = SampleCircuit::kRoadHalfWidth;
// The ground over the track's grid (render axes: x = simulation z, y =
// -simulation x).
constexpr float kGroundMinX = SampleTrack::kGridMinZ;
constexpr float kGroundMinY = -(SampleTrack::kGridMinX + SampleTrack::kGridSize);
constexpr float kGroundSize = SampleTrack::kGridSize;
// The road's pieces round the circuit, about this long; four make one
// texture's length.
constexpr float kRoadPiece = 5.0f;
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

// Tiles of `size` from (x0, y0) to (x1, y1) at height z over the ground's
// height, each showing the whole texture (u across the road, v along it),
// two triangles a tile; a tile over the crest is cut into quads of
// kCrestPiece that follow its rise.
constexpr float kCrestPiece = 5.0f;
Bytes Tiles(float x0, float y0, float x1, float y1, float z, float size) {
    Bytes out;
    const float up[3] = {0, 0, 1};
    auto put = [&](float x, float y, float u, float v) {
        const float p[3] = {x, y, z + SampleTrack::GroundHeight(-y, x)};
        Put(out, p, up, u, v);
    };
    // The crest's square in render axes (x = simulation z, y = -simulation x).
    const float crestX0 = SampleTrack::kCrestZ - SampleTrack::kCrestHalfWidth;
    const float crestX1 = SampleTrack::kCrestZ + SampleTrack::kCrestHalfWidth;
    const float crestY0 = -(SampleTrack::kCrestX + SampleTrack::kCrestHalfLength);
    const float crestY1 = -(SampleTrack::kCrestX - SampleTrack::kCrestHalfLength);
    for (float x = x0; x < x1 - 0.01f; x += size)
        for (float y = y0; y < y1 - 0.01f; y += size) {
            const bool crest = x < crestX1 && x + size > crestX0 && y < crestY1 && y + size > crestY0;
            const int cuts = crest ? int(std::lround(size / kCrestPiece)) : 1;
            const float piece = size / float(cuts), share = 1.0f / float(cuts);
            for (int i = 0; i < cuts; ++i)
                for (int j = 0; j < cuts; ++j) {
                    const float xa = x + float(i) * piece, xb = xa + piece;
                    const float ya = y + float(j) * piece, yb = ya + piece;
                    const float ua = float(j) * share, ub = ua + share;
                    const float va = float(i) * share, vb = va + share;
                    put(xa, ya, ua, va), put(xb, ya, ua, vb), put(xb, yb, ub, vb);
                    put(xa, ya, ua, va), put(xb, yb, ub, vb), put(xa, yb, ub, va);
                }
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

// The road round the circuit at the ground's height (over the crest too):
// pieces across it from edge to
// edge, wound as the tiles are (u across, 0 on the right edge; v along, a
// texture every four pieces).
Bytes CircuitRoad() {
    Bytes out;
    const float up[3] = {0, 0, 1};
    const float length = SampleCircuit::Length();
    const int pieces = int(std::lround(length / kRoadPiece));
    // The edge point of piece end i, on the side -1 (right) or +1 (left), in
    // render axes (left of a heading of +x is +y).
    auto edge = [&](int i, float side, float out3[3]) {
        const SampleCircuit::Station at = SampleCircuit::At(length * float(i % pieces) / float(pieces));
        const float hx = at.heading.z, hy = -at.heading.x;
        out3[0] = at.point.z + side * kRoadHalfWidth * -hy;
        out3[1] = -at.point.x + side * kRoadHalfWidth * hx;
        out3[2] = SampleTrack::GroundHeight(-out3[1], out3[0]);
    };
    for (int i = 0; i < pieces; ++i) {
        float a0[3], a1[3], b0[3], b1[3];
        edge(i, -1.0f, a0), edge(i + 1, -1.0f, b0), edge(i + 1, 1.0f, b1), edge(i, 1.0f, a1);
        const float v0 = float(i % 4) / 4.0f, v1 = v0 + 0.25f;
        Put(out, a0, up, 0, v0), Put(out, b0, up, 0, v1), Put(out, b1, up, 1, v1);
        Put(out, a0, up, 0, v0), Put(out, b1, up, 1, v1), Put(out, a1, up, 1, v0);
    }
    return out;
}

// The overpass (SampleTrack::Overpass), drawn with the road's texture: the
// deck's faces take an asphalt texel, the pillars a texel of the white edge
// line (each vertex's uv at the texel's centre). The back straight runs
// along the render x axis, so the boxes stand square to it.
Bytes Overpass() {
    using O = SampleTrack::Overpass;
    const Vector3 centre = O::Centre();
    const float x = centre.z, y = -centre.x;
    auto textured = [](Bytes box, int texelX, int texelY) {
        const float u = (float(texelX) + 0.5f) / float(kTexels), v = (float(texelY) + 0.5f) / float(kTexels);
        for (size_t at = 0; at + sizeof(WorldVertex) <= box.size(); at += sizeof(WorldVertex)) {
            WorldVertex w;
            std::memcpy(&w, box.data() + at, sizeof w);
            w.uv[0] = w.uv2[0] = u;
            w.uv[1] = w.uv2[1] = v;
            std::memcpy(box.data() + at, &w, sizeof w);
        }
        return box;
    };
    Bytes out;
    const float deckLo[3] = {x - O::kDeckHalfLength, y - O::kDeckHalfSpan, O::kDeckLow};
    const float deckHi[3] = {x + O::kDeckHalfLength, y + O::kDeckHalfSpan, O::kDeckHigh};
    const Bytes deck = textured(Box(deckLo, deckHi), 4, 12);
    out.insert(out.end(), deck.begin(), deck.end());
    for (float side : {-1.0f, 1.0f}) {
        const float lo[3] = {x - O::kPillarHalf, y + side * O::kPillarAcross - O::kPillarHalf, 0.0f};
        const float hi[3] = {x + O::kPillarHalf, y + side * O::kPillarAcross + O::kPillarHalf, O::kDeckLow};
        const Bytes pillar = textured(Box(lo, hi), 0, 12);
        out.insert(out.end(), pillar.begin(), pillar.end());
    }
    return out;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

render::SolidSpec Solid(const char* name, const char* texture, Bytes vertices, float z) {
    render::SolidSpec s{name, {texture}, {}, {}};
    s.vertices = std::move(vertices);
    s.vertexStride = sizeof(WorldVertex);
    s.effect = uint16_t(EEFFECT_WORLD);
    s.usages = {"DIFFUSE"};
    s.boxMin[0] = kGroundMinX, s.boxMin[1] = kGroundMinY, s.boxMin[2] = z;
    s.boxMax[0] = kGroundMinX + kGroundSize, s.boxMax[1] = kGroundMinY + kGroundSize, s.boxMax[2] = z;
    return s;
}

// The same solid drawn with the ROAD effect (the road and the ground take
// the sun's shadow), its vertices in the road's layout.
render::SolidSpec RoadSolid(const char* name, const char* texture, const Bytes& vertices, float z) {
    render::SolidSpec s = Solid(name, texture, {}, z);
    const size_t count = vertices.size() / sizeof(WorldVertex);
    s.vertices.resize(count * sizeof(render::RoadVertex));
    for (size_t i = 0; i < count; ++i) {
        WorldVertex w;
        std::memcpy(&w, vertices.data() + i * sizeof w, sizeof w);
        render::RoadVertex r{};
        std::memcpy(r.position, w.position, sizeof r.position);
        std::memcpy(r.uv, w.uv, sizeof r.uv);
        std::memcpy(r.uv2, w.uv2, sizeof r.uv2);
        std::memcpy(r.uv3, w.uv, sizeof r.uv3);
        for (int k = 0; k < 3; ++k)
            r.normal[k] = render::PackedNormal(w.normal[k]);
        r.colour = w.colour;
        std::memcpy(s.vertices.data() + i * sizeof r, &r, sizeof r);
    }
    s.vertexStride = sizeof(render::RoadVertex);
    s.effect = uint16_t(EEFFECT_ROAD);
    return s;
}

// A half sphere of `radius` round the origin, a little below the horizon
// too, its v running from the horizon (0) to the top (1); its faces wound
// to be seen from inside.
Bytes Dome(float radius) {
    Bytes out;
    constexpr int kAround = 16, kUp = 6;
    auto corner = [&](int a, int b) {
        const float heading = 6.2831853f * float(a) / kAround;
        const float pitch = -0.15f + (1.5707963f + 0.15f) * float(b) / kUp;
        const float n[3] = {-std::cos(pitch) * std::cos(heading), -std::cos(pitch) * std::sin(heading),
                            -std::sin(pitch)};
        const float p[3] = {-n[0] * radius, -n[1] * radius, -n[2] * radius};
        Put(out, p, n, float(a) / kAround, std::fmax(0.0f, float(b - 1) / (kUp - 1)));
    };
    for (int a = 0; a < kAround; ++a)
        for (int b = 0; b < kUp; ++b) {
            corner(a, b), corner(a + 1, b + 1), corner(a + 1, b);
            corner(a, b), corner(a, b + 1), corner(a + 1, b + 1);
        }
    return out;
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t + 0.5f) << shift;
    }
    return out;
}

constexpr uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kVectorType = Attrib::StringToKey("UMath::Vector4");
constexpr uint32_t kIntType = Attrib::StringToKey("QZ::Reflection::Int32");

struct TimeOfDaySpec {
    const char* name;
    float heading, pitch, secondPitch;
    float sun[4], intensity, ambient[4], fog[4];
    uint32_t style;
};

} // namespace

void AddTimeOfDay(Attrib::VaultWriter& w) {
    const uint32_t cls = render::kTimeOfDayClass;
    w.AddClass(cls, 8); // heading, sky value
    const uint32_t floats[] = {0xB1CE58F1u, 0x0D1F88D6u, 0x6083E82Du, 0x066B1A4Cu, 0xF72E50E6u,
                               0x682C4AFCu, 0x3583473Cu, 0x55BE4BF8u, 0x0E388CAAu, 0xE89F0123u};
    for (uint32_t key : floats)
        w.Define(cls, key, kFloatType, 4);
    for (uint32_t key : {0xDAE25361u, 0x52194D72u, 0x4CB5C46Bu, 0x5855B1E7u})
        w.Define(cls, key, kVectorType, 16);
    w.Define(cls, 0x295014E6u, kIntType, 4);
    w.Define(cls, 0x4EA45DFEu, kIntType, 4);
    // The race's sun low ahead of the start line under style 1 (so the sun
    // and its lens flare show from the grid); the front end's warm one under
    // style 2.
    // clang-format off
    const TimeOfDaySpec specs[] = {
        {"default", 12.0f, 78.0f, 120.0f, {1.0f, 0.95f, 0.85f, 1}, 1.0f, {0.35f, 0.4f, 0.5f, 1},
         {0.7f, 0.8f, 0.9f, 1}, 1},
        {"fe", 200.0f, 75.0f, 100.0f, {1.0f, 0.7f, 0.45f, 1}, 0.9f, {0.3f, 0.25f, 0.3f, 1},
         {0.8f, 0.6f, 0.5f, 1}, 2},
    };
    // clang-format on
    uint32_t identity = 1;
    for (const TimeOfDaySpec& t : specs) {
        const uint32_t key = Attrib::StringToKey(t.name);
        w.AddCollection(cls, key);
        w.SetLayout(cls, key, 0, t.heading);
        w.SetLayout(cls, key, 4, 0.0f);
        w.Set(cls, key, 0xB1CE58F1u, t.pitch);
        w.Set(cls, key, 0x0D1F88D6u, t.secondPitch);
        w.SetBytes(cls, key, 0xDAE25361u, t.sun, 16);
        w.Set(cls, key, 0x6083E82Du, t.intensity);
        w.SetBytes(cls, key, 0x52194D72u, t.ambient, 16);
        w.Set(cls, key, 0x066B1A4Cu, 0.8f);
        w.Set(cls, key, 0xF72E50E6u, 0.5f);
        w.SetBytes(cls, key, 0x4CB5C46Bu, t.fog, 16);
        w.Set(cls, key, 0x682C4AFCu, 1.0f);  // bloom scale
        w.Set(cls, key, 0x3583473Cu, 0.5f);  // specular intensity
        w.Set(cls, key, 0x55BE4BF8u, 16.0f); // specular power
        w.Set(cls, key, 0x0E388CAAu, 8.0f);
        const float white[4] = {1, 1, 1, 1};
        w.SetBytes(cls, key, 0x5855B1E7u, white, 16);
        w.Set(cls, key, 0xE89F0123u, 0.0f); // the dome's turn
        w.Set(cls, key, 0x295014E6u, t.style);
        w.Set(cls, key, 0x4EA45DFEu, identity++);
    }
}

std::vector<uint8_t> SkyDrawing() {
    FileWriters::BundleWriter bundle;
    render::TexturePackWriter textures("SAMPLESKY", "", 0);
    // The dome's textures blend, so the dome writes no depth: the scene
    // drawn after it lies in front, and the sun's visibility test behind
    // everything sees the sky as open.
    const auto SkyTexture = [](const char* name, const std::function<uint32_t(int, int)>& colour) {
        render::TextureSpec t = Texture(name, colour);
        t.blendType = 1;
        return t;
    };
    const auto gradient = [](uint32_t horizon, uint32_t top) {
        return [=](int, int y) { return Mix(horizon, top, float(y) / float(kTexels - 1)); };
    };
    textures.Add(SkyTexture("SKY_STYLE1_LAYER1", [](int, int) { return kSkyStock; }));
    for (int layer = 2; layer <= 4; ++layer)
        textures.Add(SkyTexture(("SKY_STYLE1_LAYER" + std::to_string(layer)).c_str(),
                                [](int, int) { return 0x00000000u; }));
    textures.Add(SkyTexture("GL_SKY_STYLE1ENVMAP_01_D", [](int, int) { return kSkyStock; }));
    for (int style = 1; style <= 2; ++style) {
        const uint32_t horizon = style == 1 ? kSkyHorizon : kSkyDusk;
        const uint32_t top = style == 1 ? kSkyTop : 0xFF3C2850u;
        char name[64];
        std::snprintf(name, sizeof name, "SKY_STYLE_%02d_LAYER1", style);
        textures.Add(SkyTexture(name, gradient(horizon, top)));
        for (int layer = 2; layer <= 4; ++layer) {
            std::snprintf(name, sizeof name, "SKY_STYLE_%02d_LAYER%d", style, layer);
            textures.Add(SkyTexture(name, [](int, int) { return 0x00000000u; }));
        }
        std::snprintf(name, sizeof name, "SKY_STYLE_%02d_ENVMAP", style);
        textures.Add(SkyTexture(name, gradient(horizon, top)));
    }
    textures.WritePack(bundle);
    render::SolidPackWriter solids("SAMPLESKYSOLIDS");
    for (const char* name : {"SKYDOME_XENON", "SKYDOME_ENVMAP_XENON"}) {
        render::SolidSpec s{name, {"SKY_STYLE1_LAYER1"}, {}, {}};
        s.vertices = Dome(300.0f);
        s.vertexStride = sizeof(WorldVertex);
        s.effect = uint16_t(EEFFECT_SKY);
        s.usages = {"DIFFUSE"};
        for (int i = 0; i < 3; ++i)
            s.boxMin[i] = -300.0f, s.boxMax[i] = 300.0f;
        solids.Add(std::move(s));
    }
    solids.WritePack(bundle);
    return bundle.Finish();
}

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
    // The road's box reaches up to the overpass's deck.
    render::SolidSpec road =
        RoadSolid("SAMPLE_ROAD", "SAMPLE_ASPHALT", Joined(CircuitRoad(), Overpass()), 0.0f);
    road.boxMax[2] = 6.5f;
    // The ground's box reaches up to the crest.
    render::SolidSpec ground = RoadSolid(
        "SAMPLE_GROUND", "SAMPLE_GRASS",
        Tiles(kGroundMinX, kGroundMinY, kGroundMinX + kGroundSize, kGroundMinY + kGroundSize, -0.05f, 50.0f),
        -0.05f);
    ground.boxMax[2] = SampleTrack::kCrestHeight;
    render::SolidPackWriter("TRACKSAMPLEROADSOLIDS").Add(road).Add(ground).WritePack(bundle);
    return bundle.Finish();
}

std::vector<uint8_t> CarGeometryPack() {
    std::vector<render::SolidSpec> solids = TestCarPacks::Solids();
    // Every part is packed 32-byte geometry drawn with the car effect, so
    // the body panels bind to their damage cages; the models a morph reads
    // or writes keep their own shapes, the others become boxes.
    std::vector<std::string> morphed;
    for (const render::SolidSpec& s : solids)
        if (!s.morphs.empty()) morphed.insert(morphed.end(), s.morphs.begin(), s.morphs.end());
    for (render::SolidSpec& s : solids) {
        s.effect = uint16_t(EEFFECT_CAR);
        s.usages = s.textures.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DIFFUSE"};
        // The exhaust tips on the rear bumper.
        if (s.name == TestCarPacks::BumperRearModels().lods[0])
            s.placedMarkers = TestCarPacks::ExhaustMarkers();
        // The parts' light material (index 0): the car's parts merge into
        // its damage-skinned mesh only with their materials in place.
        s.lightMaterials = {TestCarWriter::kMaterialBase};
        if (!s.morphs.empty()) continue;
        bool target = false;
        for (const std::string& name : morphed)
            target = target || name == s.name;
        if (target) continue;
        s.vertices = TestCarPacks::PackedBox(s.boxMin, s.boxMax);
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
