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
    // and its lens flare show from the grid), with a bright ambient light
    // so that the ground it lights at a low angle keeps its colours; the
    // front end's warm one under style 2.
    // clang-format off
    const TimeOfDaySpec specs[] = {
        {"default", 12.0f, 78.0f, 120.0f, {1.0f, 0.95f, 0.85f, 1}, 1.0f, {0.72f, 0.74f, 0.8f, 1},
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

namespace {

// A texel hash: the same pseudo-random 0..255 for the same cell and seed.
uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h & 0xFFu;
}

// The ground's height and its normal at (x, y) of the render axes.
float Ground(float x, float y) {
    return SampleTrack::GroundHeight(-y, x);
}
void GroundNormal(float x, float y, float n[3]) {
    constexpr float d = 0.5f;
    const float gx = (Ground(x + d, y) - Ground(x - d, y)) / (2 * d);
    const float gy = (Ground(x, y + d) - Ground(x, y - d)) / (2 * d);
    const float length = std::sqrt(gx * gx + gy * gy + 1.0f);
    n[0] = -gx / length, n[1] = -gy / length, n[2] = 1.0f / length;
}

void PutPacked(int16_t out[4], const float v[3], float w = 0.0f) {
    for (int k = 0; k < 3; ++k)
        out[k] = render::PackedNormal(v[k]);
    out[3] = render::PackedNormal(w);
}

template <class V> void Append(Bytes& out, const V& v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// The ground in terrain's layout: the tiles' corners (render axes, at the
// ground's height less 5 cm) with their normals; the grass every 6 m, the
// meadow's layer every 9 m coming in by a weight that changes from corner to
// corner. (Drawn with the terrain effect, it sorts after the road, whose
// pixels it then leaves alone.)
Bytes MeadowGround() {
    const Bytes tiles =
        Tiles(kGroundMinX, kGroundMinY, kGroundMinX + kGroundSize, kGroundMinY + kGroundSize, -0.05f, 50.0f);
    Bytes out;
    const float along[3] = {1, 0, 0};
    for (size_t at = 0; at + sizeof(WorldVertex) <= tiles.size(); at += sizeof(WorldVertex)) {
        WorldVertex w;
        std::memcpy(&w, tiles.data() + at, sizeof w);
        render::TerrainVertex g{};
        std::memcpy(g.position, w.position, sizeof g.position);
        const float x = w.position[0], y = w.position[1];
        g.uv[0] = x / 6.0f, g.uv[1] = y / 6.0f;
        g.uv2[0] = x / 9.0f, g.uv2[1] = y / 9.0f;
        g.blend[0] = uint8_t(Hash(int(std::lround(x)), int(std::lround(y)), 7) * 3 / 4);
        float n[3];
        GroundNormal(x, y, n);
        PutPacked(g.normal, n);
        PutPacked(g.tangent, along, 1.0f);
        g.colour = 0xFFFFFFFFu;
        Append(out, g);
    }
    return out;
}

render::TextureSpec Tiled(render::TextureSpec t) {
    t.addressing = 3;
    return t;
}

// An alpha-tested texture (holes where its alpha is 0), drawn from both
// sides.
render::TextureSpec Cutout(render::TextureSpec t) {
    t.alphaKind = 1;
    return t;
}

uint32_t Shade(uint32_t colour, float f) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(std::clamp(float((colour >> shift) & 0xFF) * f, 0.0f, 255.0f)) << shift;
    return out;
}

render::SolidSpec SceneSolid(const char* name, const char* texture, Bytes vertices, uint16_t stride,
                             uint32_t effect, const float lo[3], const float hi[3]) {
    render::SolidSpec s{name, {texture}, {}, {}};
    s.vertices = std::move(vertices);
    s.vertexStride = stride;
    s.effect = uint16_t(effect);
    s.usages = {"DIFFUSE"};
    for (int k = 0; k < 3; ++k)
        s.boxMin[k] = lo[k], s.boxMax[k] = hi[k];
    return s;
}

// A quad (corners a, b, c, d in order round it) of any vertex record, as two
// triangles.
template <class V> void QuadOf(Bytes& out, const V& a, const V& b, const V& c, const V& d) {
    for (const V* v : {&a, &b, &c, &a, &c, &d})
        Append(out, *v);
}

// A tuft of grass: two cards crossed at right angles, 0.8 m wide and 0.5 m
// tall, each lit by its own facing, turned by `heading` about its foot at
// (x, y, z).
void Tuft(Bytes& out, float x, float y, float z, float heading, uint32_t colour) {
    for (int card = 0; card < 2; ++card) {
        const float a = heading + 1.5707963f * float(card);
        const float ax = std::cos(a) * 0.4f, ay = std::sin(a) * 0.4f;
        const float normal[3] = {-std::sin(a), std::cos(a), 0.0f};
        const float tangent[3] = {std::cos(a), std::sin(a), 0.0f};
        auto corner = [&](float side, float up, float u, float v) {
            render::GrassCardVertex g{};
            g.position[0] = x + side * ax, g.position[1] = y + side * ay, g.position[2] = z + up;
            g.colour = colour;
            PutPacked(g.normal, normal);
            PutPacked(g.tangent, tangent, 1.0f);
            g.uv[0] = g.uv2[0] = u, g.uv[1] = g.uv2[1] = v;
            return g;
        };
        QuadOf(out, corner(-1, 0.5f, 0, 0), corner(1, 0.5f, 1, 0), corner(1, 0, 1, 1), corner(-1, 0, 0, 1));
    }
}

// A patch of sixteen tufts within 8 m of its middle, on the ground there.
Bytes GrassPatch(uint32_t seed, float cx, float cy) {
    Bytes out;
    for (int i = 0; i < 16; ++i) {
        const float r = 8.0f * std::sqrt(float(Hash(i, 1, seed)) / 255.0f);
        const float a = 6.2831853f * float(Hash(i, 2, seed)) / 255.0f;
        const float x = r * std::cos(a), y = r * std::sin(a);
        const float z = Ground(cx + x, cy + y) - Ground(cx, cy) - 0.05f;
        Tuft(out, x, y, z, float(Hash(i, 3, seed)) / 40.0f,
             Shade(0xFFFFFFFFu, 0.8f + float(Hash(i, 4, seed)) / 1275.0f));
    }
    return out;
}

// Three trees of a grove, about its middle.
constexpr float kGrove[3][2] = {{0.0f, 0.0f}, {6.5f, 3.0f}, {2.5f, -6.0f}};

// A grove's leaves: each tree's three upright cards through its trunk's
// axis, 4.5 m wide from 2.2 m to 6.6 m, and one across them at 4.4 m.
Bytes GroveLeaves() {
    Bytes out;
    auto corner = [](float x, float y, float z, const float n[3], const float t[3], float u, float v) {
        render::TreeLeavesVertex l{};
        l.position[0] = x, l.position[1] = y, l.position[2] = z;
        l.colour = 0xFFFFFFFFu;
        std::memcpy(l.normal, n, 12);
        std::memcpy(l.tangent, t, 12);
        l.tangent[3] = 1.0f;
        l.uv[0] = u, l.uv[1] = v;
        return l;
    };
    for (const auto& [x, y] : kGrove) {
        for (int card = 0; card < 3; ++card) {
            const float a = 1.0471976f * float(card) + 0.3f + x;
            const float ax = std::cos(a) * 2.25f, ay = std::sin(a) * 2.25f;
            const float n[3] = {-std::sin(a), std::cos(a), 0.0f}, t[3] = {std::cos(a), std::sin(a), 0.0f};
            QuadOf(out, corner(x - ax, y - ay, 6.6f, n, t, 0, 0), corner(x + ax, y + ay, 6.6f, n, t, 1, 0),
                   corner(x + ax, y + ay, 2.2f, n, t, 1, 1), corner(x - ax, y - ay, 2.2f, n, t, 0, 1));
        }
        const float up[3] = {0, 0, 1}, t[3] = {1, 0, 0};
        QuadOf(out, corner(x - 2.4f, y - 2.4f, 4.4f, up, t, 0, 0),
               corner(x + 2.4f, y - 2.4f, 4.4f, up, t, 1, 0), corner(x + 2.4f, y + 2.4f, 4.4f, up, t, 1, 1),
               corner(x - 2.4f, y + 2.4f, 4.4f, up, t, 0, 1));
    }
    return out;
}

// A grove's trunks in the world's layout, and a thin box (the flag's pole).
Bytes GroveTrunks() {
    Bytes out;
    for (const auto& [x, y] : kGrove) {
        const float lo[3] = {x - 0.18f, y - 0.18f, -0.2f}, hi[3] = {x + 0.18f, y + 0.18f, 3.0f};
        const Bytes box = Box(lo, hi);
        out.insert(out.end(), box.begin(), box.end());
    }
    return out;
}
Bytes WorldBox(float halfX, float halfY, float height) {
    const float lo[3] = {-halfX, -halfY, -0.2f}, hi[3] = {halfX, halfY, height};
    return Box(lo, hi);
}

// The gravel trap outside the first corner in grass terrain's layout: strips
// from the road's edge 14 m out, gravel (the first layer, every 4 m) giving
// way to sand (the second, every 6 m) toward its outer edge, the noise over
// 10 m; `from` and `to` along
// the centre line, the vertices about the middle station's edge point
// (`middle`, set here).
Bytes RunOff(float from, float to, Vector3& middle) {
    using TrackWriters::SampleCircuit;
    // The outside of the corner: away from where the heading turns.
    const auto edge = [](float s, float across, float out3[3]) {
        const SampleCircuit::Station at = SampleCircuit::At(s);
        const SampleCircuit::Station ahead = SampleCircuit::At(s + 1.0f);
        // Render axes: x = simulation z, y = -simulation x.
        const float hx = at.heading.z, hy = -at.heading.x;
        const float turn = hx * -ahead.heading.x - hy * ahead.heading.z; // cross (heading, ahead) along up
        const float side = turn > 0.0f ? -1.0f : 1.0f;
        out3[0] = at.point.z + side * across * -hy;
        out3[1] = -at.point.x + side * across * hx;
        out3[2] = Ground(out3[0], out3[1]) - 0.03f;
    };
    float mid[3];
    edge(0.5f * (from + to), kRoadHalfWidth + 7.0f, mid);
    middle = Vector3{mid[0], mid[1], mid[2]};
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    auto vertex = [&](float s, int row) {
        const float across = kRoadHalfWidth + 0.2f + 4.6f * float(row);
        float p[3];
        edge(s, across, p);
        render::GrassTerrainVertex t{};
        t.position[0] = p[0] - mid[0], t.position[1] = p[1] - mid[1], t.position[2] = p[2] - mid[2];
        t.uv[0] = p[0] / 4.0f, t.uv[1] = p[1] / 4.0f;
        t.uv2[0] = p[0] / 6.0f, t.uv2[1] = p[1] / 6.0f;
        t.uv3[0] = p[0] / 10.0f, t.uv3[1] = p[1] / 10.0f;
        PutPacked(t.normal, up);
        PutPacked(t.tangent, along, 1.0f);
        t.colour = 0xFFFFFFFFu;
        t.blend[0] = uint8_t(std::min(255, row * 85 + int(Hash(int(s), row, 3) / 6)));
        return t;
    };
    Bytes out;
    for (float s = from; s < to - 0.01f; s += 5.0f)
        for (int row = 0; row < 3; ++row)
            QuadOf(out, vertex(s, row), vertex(s + 5.0f, row), vertex(s + 5.0f, row + 1), vertex(s, row + 1));
    return out;
}

// The start line: a chequered strip across the road, lying a little over
// it, in the decal's layout.
Bytes StartLine() {
    Bytes out;
    auto corner = [](float x, float y, float u, float v) {
        render::DecalVertex d{};
        d.position[0] = x, d.position[1] = y, d.position[2] = 0.03f;
        d.colour = 0xFFFFFFFFu;
        d.uv[0] = u, d.uv[1] = v;
        d.uv2[0] = u / 20.0f, d.uv2[1] = v;
        return d;
    };
    // Twenty squares of 1 m across, one along.
    QuadOf(out, corner(-0.5f, -kRoadHalfWidth, 0, 0), corner(0.5f, -kRoadHalfWidth, 0, 1),
           corner(0.5f, kRoadHalfWidth, 20, 1), corner(-0.5f, kRoadHalfWidth, 20, 0));
    return out;
}

// The flag's cloth: 1.8 m long from its pole, 1.2 m tall, in a grid of 8 by 4
// so that its wave bends it, leaving the pole at 45 degrees across the
// start straight.
Bytes FlagCloth() {
    Bytes out;
    const float dx = 0.70710678f, dy = 0.70710678f;
    const float normal[3] = {-dy, dx, 0.0f};
    auto corner = [&](int i, int j) {
        const float along = float(i) / 8.0f, up = float(j) / 4.0f;
        render::FlagVertex f{};
        f.position[0] = dx * (0.05f + 1.8f * along), f.position[1] = dy * (0.05f + 1.8f * along);
        f.position[2] = 4.4f - 1.2f * up;
        f.colour = 0xFFFFFFFFu;
        PutPacked(f.normal, normal);
        f.uv[0] = along, f.uv[1] = up;
        f.wave[0] = along, f.wave[1] = 0.0f;
        return f;
    };
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            QuadOf(out, corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1));
    return out;
}

// Where the scenery stands (render axes): the trees in groups outside the
// circuit and in its infield, the grass patches along both verges, and the
// flag beside the start line, its pole at the cloth's foot.
constexpr float kFlagX = 22.0f, kFlagY = -12.5f;

// The distance from (x, y) of the render axes to the circuit's centre line.
float FromCentreLine(float x, float y) {
    using TrackWriters::SampleCircuit;
    const SampleCircuit::Station at = SampleCircuit::At(SampleCircuit::Locate(-y, x));
    const float dx = at.point.z - x, dy = -at.point.x - y;
    return std::sqrt(dx * dx + dy * dy);
}

// The groves' middles: beside the start straight behind the spectators and
// across the infield; each kept only where all of its trees stand well off
// the road.
std::vector<std::pair<float, float>> GrovePlaces() {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < 5; ++i) {
        out.push_back({-50.0f + 45.0f * float(i), 36.0f + float(Hash(i, 5, 11) % 8)});
        out.push_back({-35.0f + 40.0f * float(i), -36.0f - float(Hash(i, 6, 11) % 10)});
    }
    std::vector<std::pair<float, float>> kept;
    for (const auto& [x, y] : out) {
        bool clear = true;
        for (const auto& [dx, dy] : kGrove)
            clear = clear && FromCentreLine(x + dx, y + dy) > 24.0f;
        if (clear && x > kGroundMinX + 10 && x < kGroundMinX + kGroundSize - 10) kept.push_back({x, y});
    }
    return kept;
}

// The grass patches' middles: every 90 m round the circuit, on the left and
// the right verge in turn, 17 to 22 m from the centre line.
std::vector<std::pair<float, float>> GrassPlaces() {
    using TrackWriters::SampleCircuit;
    std::vector<std::pair<float, float>> out;
    const float length = SampleCircuit::Length();
    int n = 0;
    for (float s = 20.0f; s < length; s += 90.0f, ++n) {
        const SampleCircuit::Station at = SampleCircuit::At(s);
        const float hx = at.heading.z, hy = -at.heading.x;
        const float side = n % 2 == 0 ? 1.0f : -1.0f;
        const float across = kRoadHalfWidth + 7.0f + float(Hash(n, 9, 5) % 6);
        const float x = at.point.z + side * across * -hy, y = -at.point.x + side * across * hx;
        if (FromCentreLine(x, y) > kRoadHalfWidth + 5.5f) out.push_back({x, y});
    }
    return out;
}

// The gravel trap's pieces along the first corner (from its start to its
// end along the centre line, 20 m a piece).
constexpr float kRunOffFrom = 150.0f, kRunOffTo = 250.0f, kRunOffPiece = 20.0f;

} // namespace

std::vector<uint8_t> RoadDrawing() {
    FileWriters::BundleWriter bundle;
    render::TexturePackWriter textures("TRACKSAMPLEROAD", "", 0);
    // Across the road (u): white edges; along it (v): a dash in its first
    // half down the middle.
    textures.Add(Texture("SAMPLE_ASPHALT", [](int x, int y) {
        if (x == 0 || x == kTexels - 1) return kLine;
        if ((x == kTexels / 2 - 1 || x == kTexels / 2) && y < kTexels / 2) return kLine;
        return Shade(kAsphalt, 0.94f + float(Hash(x, y, 1)) / 2000.0f);
    }));
    // The grass: its two greens in blades and clumps; the meadow's layer a
    // drier green.
    textures.Add(Tiled(Texture("SAMPLE_GRASS", [](int x, int y) {
        const uint32_t h = Hash(x, y, 2);
        return Shade(h < 96 ? kGrassDark : kGrass, 0.9f + float(Hash(x, y, 3)) / 1275.0f);
    })));
    textures.Add(Tiled(Texture("SAMPLE_MEADOW", [](int x, int y) {
        return Shade(0xFF6E9438u, 0.85f + float(Hash(x, y, 4)) / 850.0f);
    })));
    textures.Add(Tiled(Texture("SAMPLE_GRAVEL", [](int x, int y) {
        return Shade(0xFF8C8478u, 0.75f + float(Hash(x, y, 5)) / 510.0f);
    })));
    textures.Add(Tiled(Texture("SAMPLE_SAND", [](int x, int y) {
        return Shade(0xFFC8B48Au, 0.9f + float(Hash(x, y, 6)) / 1275.0f);
    })));
    // A tuft's blades: tapering to their tips at the top, none between them.
    textures.Add(Cutout(Texture("SAMPLE_TUFT", [](int x, int y) {
        const int blade = x / 3, inBlade = x % 3;
        const int top = int(Hash(blade, 0, 7) % 6);
        if (y < top || (inBlade != 1 && y < top + 5)) return 0x00000000u;
        return Shade(Hash(blade, 1, 7) < 128 ? kGrass : 0xFF5AA03Cu, 0.7f + 0.3f * float(y) / float(kTexels));
    })));
    // Leaves in clusters with gaps between them.
    textures.Add(Cutout(Texture("SAMPLE_LEAVES", [](int x, int y) {
        const int dx = x - 8, dy = y - 8;
        if (dx * dx + dy * dy > 60 || Hash(x, y, 8) < 70) return 0x00000000u;
        return Shade(Hash(x / 2, y / 2, 9) < 128 ? 0xFF2E6A22u : 0xFF3F8A2Cu,
                     0.85f + float(Hash(x, y, 10)) / 850.0f);
    })));
    textures.Add(Tiled(Texture("SAMPLE_BARK", [](int x, int y) {
        return Shade(0xFF6A4A30u, x % 4 == 0 ? 0.7f : 0.95f + float(Hash(x, y, 12)) / 2550.0f);
    })));
    // The start line's chequer: four squares of 4 texels across a square
    // metre, blended by its alpha; the flag's, opaque; the pole's grey.
    render::TextureSpec chequer = Tiled(Texture("SAMPLE_CHEQUER", [](int x, int y) {
        return ((x / 8) + (y / 8)) % 2 == 0 ? 0xE0F0F0F0u : 0xE0181818u;
    }));
    chequer.blendType = 1;
    textures.Add(chequer);
    textures.Add(Cutout(Texture("SAMPLE_FLAGCLOTH", [](int x, int y) {
        return ((x / 4) + (y / 4)) % 2 == 0 ? 0xFFF4F4F4u : 0xFF141414u;
    })));
    textures.Add(Texture("SAMPLE_POLE",
                         [](int, int y) { return Shade(0xFFB8B8C0u, 0.8f + 0.2f * float(y % 4) / 3.0f); }));
    textures.WritePack(bundle);

    render::SolidPackWriter solids("TRACKSAMPLEROADSOLIDS");
    // The road's box reaches up to the overpass's deck.
    render::SolidSpec road =
        RoadSolid("SAMPLE_ROAD", "SAMPLE_ASPHALT", Joined(CircuitRoad(), Overpass()), 0.0f);
    road.boxMax[2] = 6.5f;
    solids.Add(road);
    // The ground: terrain, the meadow's layer over the grass; its box
    // reaches up to the crest.
    render::SolidSpec ground = Solid("SAMPLE_GROUND", "SAMPLE_GRASS", MeadowGround(), -0.05f);
    ground.textures = {"SAMPLE_GRASS", "SAMPLE_MEADOW"};
    ground.usages = {"DIFFUSE", "TERRAINONE"};
    ground.vertexStride = sizeof(render::TerrainVertex);
    ground.effect = uint16_t(EEFFECT_TERRAIN);
    ground.boxMax[2] = SampleTrack::kCrestHeight;
    solids.Add(ground);
    // The gravel trap's pieces.
    for (int i = 0; kRunOffFrom + kRunOffPiece * float(i) < kRunOffTo - 0.01f; ++i) {
        Vector3 middle;
        const float from = kRunOffFrom + kRunOffPiece * float(i);
        const std::string name = "SAMPLE_RUNOFF_" + std::to_string(i);
        const float lo[3] = {-20, -20, -1}, hi[3] = {20, 20, 1};
        render::SolidSpec s =
            SceneSolid(name.c_str(), "SAMPLE_GRAVEL", RunOff(from, from + kRunOffPiece, middle),
                       sizeof(render::GrassTerrainVertex), EEFFECT_GRASSTERRAIN, lo, hi);
        s.textures = {"SAMPLE_GRAVEL", "SAMPLE_SAND"};
        s.usages = {"DIFFUSE", "TERRAINONE"};
        solids.Add(std::move(s));
    }
    {
        const float lo[3] = {-9, -9, -0.5f}, hi[3] = {9, 9, 1};
        for (int i = 0; i < 3; ++i) {
            const std::string name = "SAMPLE_GRASS_PATCH_" + std::to_string(i);
            solids.Add(SceneSolid(name.c_str(), "SAMPLE_TUFT", GrassPatch(uint32_t(20 + i), 0, 0),
                                  sizeof(render::GrassCardVertex), EEFFECT_GRASSCARD, lo, hi));
        }
    }
    {
        const float lo[3] = {-2.5f, -8.5f, -0.2f}, hi[3] = {9, 5.5f, 7};
        solids.Add(SceneSolid("SAMPLE_GROVE_LEAVES", "SAMPLE_LEAVES", GroveLeaves(),
                              sizeof(render::TreeLeavesVertex), EEFFECT_TREELEAVES, lo, hi));
        solids.Add(SceneSolid("SAMPLE_GROVE_TRUNKS", "SAMPLE_BARK", GroveTrunks(), sizeof(WorldVertex),
                              EEFFECT_WORLD, lo, hi));
    }
    {
        const float lo[3] = {-1, -kRoadHalfWidth, 0}, hi[3] = {1, kRoadHalfWidth, 0.1f};
        solids.Add(SceneSolid("SAMPLE_START_LINE", "SAMPLE_CHEQUER", StartLine(), sizeof(render::DecalVertex),
                              EEFFECT_WORLDDECAL, lo, hi));
        const float flo[3] = {0, 0, 3}, fhi[3] = {1.4f, 1.4f, 4.5f};
        solids.Add(SceneSolid("SAMPLE_FLAG_CLOTH", "SAMPLE_FLAGCLOTH", FlagCloth(),
                              sizeof(render::FlagVertex), EEFFECT_FLAG, flo, fhi));
        const float plo[3] = {-0.05f, -0.05f, -0.2f}, phi[3] = {0.05f, 0.05f, 4.6f};
        solids.Add(SceneSolid("SAMPLE_FLAG_POLE", "SAMPLE_POLE", WorldBox(0.04f, 0.04f, 4.6f),
                              sizeof(WorldVertex), EEFFECT_WORLD, plo, phi));
    }
    solids.WritePack(bundle);
    return bundle.Finish();
}

void AddRoadScenery(TrackWriters::SampleTrack::Extras& extras) {
    auto place = [&](const char* model, float x, float y, float z) {
        extras.roadScenery.push_back({StringHash(model), Vector3{x, y, z}});
    };
    for (const auto& [x, y] : GrovePlaces()) {
        place("SAMPLE_GROVE_TRUNKS", x, y, Ground(x, y));
        place("SAMPLE_GROVE_LEAVES", x, y, Ground(x, y));
    }
    int n = 0;
    for (const auto& [x, y] : GrassPlaces()) {
        const std::string name = "SAMPLE_GRASS_PATCH_" + std::to_string(n++ % 3);
        place(name.c_str(), x, y, Ground(x, y));
    }
    for (int i = 0; kRunOffFrom + kRunOffPiece * float(i) < kRunOffTo - 0.01f; ++i) {
        Vector3 middle;
        const float from = kRunOffFrom + kRunOffPiece * float(i);
        RunOff(from, from + kRunOffPiece, middle);
        place(("SAMPLE_RUNOFF_" + std::to_string(i)).c_str(), middle.x, middle.y, middle.z);
    }
    place("SAMPLE_START_LINE", 0, 0, 0);
    place("SAMPLE_FLAG_POLE", kFlagX, kFlagY, Ground(kFlagX, kFlagY));
    place("SAMPLE_FLAG_CLOTH", kFlagX, kFlagY, Ground(kFlagX, kFlagY));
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
