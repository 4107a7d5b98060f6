#include "platform/gfx/ShaderProgram.h"
#include "platform/gfx/fx/EffectManifest.h"
#include "platform/gfx/gl/GlPrograms.h"
#include "platform/gfx/gl/tests/context/GlTestDraw.h"
#include "platform/gfx/gl/tests/context/GlTestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace platform::gfx::gl::test {
namespace {

void UseProgram(GlDevice* device, const char* name) {
    device->SetVertexShader(VertexShaderNamed(name));
    device->SetPixelShader(PixelShaderNamed(name));
}

void SetMatrix(GlDevice* device, uint32_t reg, const float m[16]) {
    ASSERT_EQ(device->SetVertexShaderConstantF(reg, m, 4), kOk);
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Every effect the renderer loads, by its resource: each of its techniques
// draws with a program of its own.
const char* const kEffectResources[] = {
    "IDI_STANDARD_FX",
    "IDI_TREELEAVES_FX",
    "IDI_WORLD_FX",
    "IDI_WORLDBONE_FX",
    "IDI_WORLDNORMALMAP_FX",
    "IDI_CAR_FX",
    "IDI_CARNORMALMAP_FX",
    "IDI_CARVINYL_FX",
    "IDI_VISUALTREATMENT_FX",
    "IDI_PARTICLES_FX",
    "IDI_SKY_FX",
    "IDI_GRASSCARD_FX",
    "IDI_GRASSTERRAIN_FX",
    "IDI_WORLDDEPTH_FX",
    "IDI_SCREENEFFECT_FX",
    "IDI_UCAP_FX",
    "IDI_WATER_FX",
    "IDI_GHOSTCAR_FX",
    "IDI_ROAD_FX",
    "IDI_ROADLIGHTMAP_FX",
    "IDI_WORLDCONSTANT_FX",
    "IDI_TERRAIN_FX",
    "IDI_WORLDBAKEDLIGHTING_FX",
    "IDI_SHADOWMAPMESH_FX",
    "IDI_DEBUGPOLY_FX",
    "IDI_CROWD_FX",
    "IDI_WORLDDECAL_FX",
    "IDI_SMOKE_FX",
    "IDI_FLAG_FX",
    "IDI_TUNNEL_FX",
    "IDI_WORLDENVIROMAP_FX",
    "IDI_ALWAYSFACING_FX",
};

TEST(GlPrograms, EveryProgramTheManifestsNameCompilesAndLinks) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    std::set<std::string> built;
    for (const char* resource : kEffectResources) {
        const std::string path = std::string(TM_MANIFEST_DIR) + "/" + resource + ".fxm";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fx::Manifest manifest;
        std::string error;
        ASSERT_TRUE(fx::ParseManifest(text.data(), text.size(), &manifest, &error)) << path << ": " << error;
        for (const fx::ManifestTechnique& technique : manifest.techniques) {
            const std::string what = std::string(resource) + " " + technique.name;
            ASSERT_FALSE(technique.passes.empty()) << what;
            for (const fx::ManifestPass& pass : technique.passes) {
                EXPECT_FALSE(pass.program.empty()) << what;
                if (pass.program.empty() || !built.insert(pass.program).second) continue;
                EXPECT_NE(FindProgram(pass.program), nullptr) << what << ": " << pass.program;
                UseProgram(device, pass.program.c_str());
                Vertex v[4];
                Quad(v, -1, -1, 1, 1, 0xFFFFFFFF);
                EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
                EXPECT_TRUE(device->ProgramFailures().empty())
                    << what << ": " << device->ProgramFailures()[0];
            }
        }
    }
    EXPECT_EQ(built.size(), kProgramCount); // no program of the table goes unused
}

TEST(GlPrograms, AProgramThatFailsIsReportedOnceAndItsDrawsUseThePlainProgram) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    struct Case {
        const char* vertex;
        const char* pixel;
    } cases[] = {
        {"no_such_program", "no_such_program"},
        {"standard", "no_such_pixel_half"},
    };
    // The effects mark the technique they begin: the report names it.
    device->SetMarker("BeginTechnique IDI_WORLD_FX world");
    const uint32_t white = 0xFFFFFFFF;
    ITexture* texture = MakeTexture(device, 1, 1, Format::A8R8G8B8, &white, 4);
    size_t reports = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
        // Drawn again with a texture bound, which another program would be
        // built for: the pair is not built again, nor reported again.
        for (int draw = 0; draw < 3; ++draw) {
            device->SetTexture(0, draw == 2 ? texture : nullptr);
            device->SetVertexShader(VertexShaderNamed(c.vertex));
            device->SetPixelShader(PixelShaderNamed(c.pixel));
            // The left half, in the plain program's colour.
            Vertex v[4];
            Quad(v, -1, -1, 0, 1, 0xFF20C040);
            EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
        }
        ++reports;
        ASSERT_EQ(device->ProgramFailures().size(), reports) << c.vertex << " / " << c.pixel;
        EXPECT_NE(device->ProgramFailures().back().find(c.vertex), std::string::npos);
        EXPECT_EQ(device->ProgramFailures().back().rfind("technique IDI_WORLD_FX world: ", 0), 0u)
            << device->ProgramFailures().back();
        EXPECT_EQ(gl.Pixel(0, 0), 0xFF20C040u) << c.vertex;
        EXPECT_EQ(gl.Pixel(3, 3), 0xFF000000u) << c.vertex;
    }
    device->SetMarker("EndTechnique IDI_WORLD_FX");
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST(GlPrograms, StandardDrawsTextureTimesColourWhereItsMatrixPlacesIt) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    const uint32_t texels[4] = {0xFFFF8040, 0xFF804020, 0x80FFFFFF, 0xFF00FF80};
    ITexture* texture = MakeTexture(device, 2, 2, Format::A8R8G8B8, texels, sizeof texels);
    ASSERT_NE(texture, nullptr);
    PointSampling(device);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
    // The matrix halves x and y and moves the picture right by half the
    // target: [-1, 1] lands on the right half's middle, pixels 4..7 x 2..5.
    const float placed[16] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t colour = 0xFF80FF40; // r 128, g 255, b 64
    // Constants belong to the device, not to a program: a plain draw, the
    // standard program with its matrix, then a plain draw again that sets
    // nothing and must see the same matrix.
    Vertex v[4];
    SetMatrix(device, 0, kIdentity);
    Quad(v, -1, 0.75f, -0.75f, 1, 0xFF0000FF); // pixel (0, 0) blue
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
    UseProgram(device, "standard");
    device->SetTexture(0, texture);
    SetMatrix(device, 0, placed);
    Quad(v, -1, -1, 1, 1, colour, 0.5f, 0, 0, 1, 1);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    Quad(v, -1, -1, -0.5f, -0.5f, 0xFF00FF00); // placed: pixel (4, 5) green
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
    EXPECT_TRUE(device->ProgramFailures().empty());

    auto times = [&](uint32_t texel) {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= uint32_t(((texel >> shift) & 0xFF) * ((colour >> shift) & 0xFF) / 255) << shift;
        return out;
    };
    struct Probe {
        uint32_t x, y, expected;
    } probes[] = {
        {4, 2, times(texels[0])}, {7, 2, times(texels[1])}, {5, 5, times(texels[2])},
        {7, 5, times(texels[3])}, {3, 3, 0xFF000000},       {0, 0, 0xFF0000FF},
        {5, 6, 0xFF000000},       {4, 5, 0xFF00FF00},       {0, 7, 0xFF000000},
    };
    for (const Probe& p : probes)
        EXPECT_LE(ColourDistance(gl.Pixel(p.x, p.y), p.expected), 2) << p.x << "," << p.y;
    device->SetTexture(0, nullptr);
    texture->Release();
}

// One program pair samples whatever kind of texture each draw binds at its
// stage: a 2-D texture, a cube (the +x face by direction), none (white), and
// the 2-D texture again, each drawn over the last.
// A program of its own keeps one form with the alpha test and one without:
// the test turned on, off (or to ALWAYS) and on again each draws as asked,
// a fragment under the reference dropped only while the test is on.
TEST(GlPrograms, TheAlphaTestComesAndGoesWithItsRenderStates) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    device->SetRenderState(kRsZEnable, 0);
    UseProgram(device, "standard");
    SetMatrix(device, 0, kIdentity);
    device->SetRenderState(kRsAlphaFunc, 5); // greater
    device->SetRenderState(kRsAlphaRef, 128);
    const struct {
        uint32_t enable, func;
        bool drawn;
    } draws[] = {{1, 5, false}, {0, 5, true}, {1, 5, false}, {1, 8, true}, {1, 1, false}, {0, 1, true}};
    for (const auto& draw : draws) {
        device->SetRenderState(kRsAlphaTestEnable, draw.enable);
        device->SetRenderState(kRsAlphaFunc, draw.func);
        device->Clear(kClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(FullScreen(device, 4, 4, 0x40FFFFFF), kOk);
        EXPECT_EQ(gl.Pixel(2, 2) & 0xFFFFFF, draw.drawn ? 0xFFFFFFu : 0u)
            << "test " << draw.enable << " func " << draw.func;
    }
    EXPECT_TRUE(device->ProgramFailures().empty());
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

TEST(GlPrograms, OneProgramSamplesTheKindOfTextureEachDrawBinds) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    const uint32_t flat[4] = {0xFF2040C0, 0xFF2040C0, 0xFF2040C0, 0xFF2040C0};
    ITexture* texture = MakeTexture(device, 2, 2, Format::A8R8G8B8, flat, sizeof flat);
    ASSERT_NE(texture, nullptr);
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), kOk);
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect rect;
        ASSERT_EQ(cube->LockRect(CubeFace(f), 0, &rect, 0), kOk);
        for (int i = 0; i < 4; ++i)
            static_cast<uint32_t*>(rect.bits)[i] = f == 0 ? 0xFFE0A030 : 0xFF000000;
        cube->UnlockRect(CubeFace(f), 0);
    }
    PointSampling(device);
    device->SetRenderState(kRsZEnable, 0);
    UseProgram(device, "standard");
    SetMatrix(device, 0, kIdentity);
    const struct {
        IBaseTexture* texture;
        uint32_t expected;
    } draws[] = {{texture, 0xFF2040C0}, {cube, 0xFFE0A030}, {nullptr, 0xFFFFFFFF}, {texture, 0xFF2040C0}};
    for (const auto& draw : draws) {
        device->SetTexture(0, draw.texture);
        Vertex v[4];
        // (1, 0, 0) for the cube: its +x face; the 2-D texture is flat.
        Quad(v, -1, -1, 1, 1, 0xFFFFFFFF, 0.5f, 1, 0, 1, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), draw.expected), 2) << std::hex << draw.expected;
    }
    EXPECT_TRUE(device->ProgramFailures().empty());
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    cube->Release();
    texture->Release();
}

TEST(GlPrograms, ConvertYuvToRgbGivesTheColoursOfKnownPlanes) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 2);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    // BT.601 limited-range code points of white, black, red, green, blue,
    // mid grey, yellow and cyan.
    struct Sample {
        uint8_t y, u, v;
        uint32_t rgb;
    } samples[8] = {
        {235, 128, 128, 0xFFFFFFFF}, {16, 128, 128, 0xFF000000}, {81, 90, 240, 0xFFFF0000},
        {145, 54, 34, 0xFF00FF00},   {41, 240, 110, 0xFF0000FF}, {126, 128, 128, 0xFF808080},
        {210, 16, 146, 0xFFFFFF00},  {170, 166, 16, 0xFF00FFFF},
    };
    uint8_t planes[3][8];
    for (int i = 0; i < 8; ++i) {
        planes[0][i] = samples[i].y;
        planes[1][i] = samples[i].u;
        planes[2][i] = samples[i].v;
    }
    ITexture* textures[3] = {};
    for (uint32_t stage = 0; stage < 3; ++stage) {
        textures[stage] = MakeTexture(device, 4, 2, Format::L8, planes[stage], 8);
        ASSERT_NE(textures[stage], nullptr);
        device->SetTexture(stage, textures[stage]);
        PointSampling(device, stage);
    }
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), kOk);
    UseProgram(device, "yuv_to_rgb");
    ASSERT_EQ(FullScreen(device, 4, 2), kOk);
    EXPECT_TRUE(device->ProgramFailures().empty());
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_LE(ColourDistance(gl.Pixel(i % 4, i / 4), samples[i].rgb), 2) << "sample " << i;
    for (uint32_t stage = 0; stage < 3; ++stage) {
        device->SetTexture(stage, nullptr);
        textures[stage]->Release();
    }
}

TEST(GlPrograms, DownScale2x2AveragesEachBlockAndPassThroughCopiesExactly) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = Argb(255 - int(i) * 8, int(i) * 16, (int(i) * 37) & 0xFF, 200 - int(i) * 12);
    ITexture* texture = MakeTexture(device, 4, 4, Format::A8R8G8B8, texels, sizeof texels);
    ASSERT_NE(texture, nullptr);
    device->SetTexture(0, texture);
    PointSampling(device);

    // The pass-through copy comes back texel for texel.
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), kOk);
    UseProgram(device, "screen_passthru");
    ASSERT_EQ(FullScreen(device, 4, 4), kOk);
    EXPECT_EQ(gl.Read(), std::vector<uint32_t>(std::begin(texels), std::end(texels)));

    // Downscaled into the top-left 2 x 2 pixels: the quad's uvs start half a
    // source texel in, so each pixel's first tap falls on its block's first
    // texel centre and the table reaches the other three.
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), kOk);
    UseProgram(device, "downscale_2x2");
    const float taps[16] = {0, 0, 0, 1, 0.25f, 0, 0, 1, 0, 0.25f, 0, 1, 0.25f, 0.25f, 0, 1};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, taps, 4), kOk);
    Vertex v[4];
    Quad(v, -1, 0, 0, 1, 0xFFFFFFFF, 0.5f, 0.125f, 0.125f, 1.125f, 1.125f);
    ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(Vertex)), kOk);
    EXPECT_TRUE(device->ProgramFailures().empty());
    for (uint32_t by = 0; by < 2; ++by) {
        for (uint32_t bx = 0; bx < 2; ++bx) {
            uint32_t expected = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (uint32_t k = 0; k < 4; ++k)
                    sum += (texels[(2 * by + k / 2) * 4 + 2 * bx + k % 2] >> shift) & 0xFF;
                expected |= (sum + 2) / 4 << shift;
            }
            EXPECT_LE(ColourDistance(gl.Pixel(bx, by), expected), 2) << bx << "," << by;
        }
    }
    EXPECT_EQ(gl.Pixel(3, 3), 0u);
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Channel c (0 blue, 1 green, 2 red, 3 alpha) of a texel, as 0..1.
float Channel(uint32_t texel, int c) {
    return float((texel >> (8 * c)) & 0xFF) / 255.0f;
}

TEST(GlPrograms, ScreenProgramsWeighTapsFadeAndMixAsTheirConstantsSay) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    uint32_t scene[16], blurred[16];
    for (uint32_t i = 0; i < 16; ++i) {
        scene[i] = Argb(255, int(i) * 16, 255 - int(i) * 16, (int(i) * 53) & 0xFF);
        blurred[i] = Argb(128, (int(i) * 91) & 0xFF, int(i) * 8, 40);
    }
    // Stage 2 holds the blurred copy again (the bloom of the frame's
    // composite) and stage 3 a one-texel vignette.
    const uint32_t vignette = Argb(255, 0x80, 0xC0, 0xFF);
    ITexture* textures[4] = {MakeTexture(device, 4, 4, Format::A8R8G8B8, scene, sizeof scene),
                             MakeTexture(device, 4, 4, Format::A8R8G8B8, blurred, sizeof blurred),
                             MakeTexture(device, 4, 4, Format::A8R8G8B8, blurred, sizeof blurred),
                             MakeTexture(device, 1, 1, Format::A8R8G8B8, &vignette, 4)};
    for (uint32_t stage = 0; stage < 4; ++stage) {
        ASSERT_NE(textures[stage], nullptr);
        device->SetTexture(stage, textures[stage]);
        PointSampling(device, stage);
    }
    // A colour from four channels of 0..1.
    auto colour = [](const float v[4]) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t(std::lround(std::clamp(v[c], 0.0f, 1.0f) * 255.0f)) << (8 * c);
        return out;
    };
    struct Case {
        const char* program;
        std::vector<float> constants; // c0 on
        float (*expected)(const uint32_t* scene, const uint32_t* blurred, uint32_t x, uint32_t y, int c);
    } cases[] = {
        // A quarter of the texel and three quarters of its right-hand
        // neighbour (clamped at the edge); the other fifteen entries weigh 0.
        {"sample_table",
         {0, 0, 0, 0.25f, 0.25f, 0, 0, 0.75f},
         [](const uint32_t* a, const uint32_t*, uint32_t x, uint32_t y, int c) {
             return 0.25f * Channel(a[y * 4 + x], c) + 0.75f * Channel(a[y * 4 + std::min(x + 1, 3u)], c);
         }},
        // Toward (red 1, green 0, blue 0.5) by a quarter; alpha kept.
        {"fade",
         {1, 0, 0.5f, 0.25f},
         [](const uint32_t* a, const uint32_t*, uint32_t x, uint32_t y, int c) {
             const float v = Channel(a[y * 4 + x], c);
             const float target[4] = {0.5f, 0.0f, 1.0f, v}; // blue, green, red, alpha
             return c == 3 ? v : v + (target[c] - v) * 0.25f;
         }},
        // Three quarters of the way to the blurred copy.
        {"composite_blur",
         {0.75f, 25, 0, 0},
         [](const uint32_t* a, const uint32_t* b, uint32_t x, uint32_t y, int c) {
             return Channel(a[y * 4 + x], c) + (Channel(b[y * 4 + x], c) - Channel(a[y * 4 + x], c)) * 0.75f;
         }},
        // The mean of sixteen taps: eight on the texel, eight on its
        // right-hand neighbour.
        {"downscale_4x4",
         {0,     0, 0, 0, 0,     0, 0, 0, 0,     0, 0,     0, 0,     0, 0,     0, 0,     0, 0,     0, 0, 0,
          0,     0, 0, 0, 0,     0, 0, 0, 0,     0, 0.25f, 0, 0,     0, 0.25f, 0, 0,     0, 0.25f, 0, 0, 0,
          0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f, 0, 0,     0, 0.25f, 0, 0,     0, 0.25f, 0, 0,     0},
         [](const uint32_t* a, const uint32_t*, uint32_t x, uint32_t y, int c) {
             return 0.5f * Channel(a[y * 4 + x], c) + 0.5f * Channel(a[y * 4 + std::min(x + 1, 3u)], c);
         }},
        // The smoke buffer (alpha 128) over the scene.
        {"composite_smoke",
         {},
         [](const uint32_t* a, const uint32_t* b, uint32_t x, uint32_t y, int c) {
             const float smokeAlpha = Channel(b[y * 4 + x], 3);
             return c == 3 ? Channel(a[y * 4 + x], 3)
                           : std::min(1.0f,
                                      Channel(a[y * 4 + x], c) * (1 - smokeAlpha) + Channel(b[y * 4 + x], c));
         }},
        // Scene plus half the bloom, times the vignette (blue 1, green 0.75,
        // red 0.5); alpha the scene's.
        {"visualtreatment",
         {0.5f, 0, 0, 0},
         [](const uint32_t* a, const uint32_t* b, uint32_t x, uint32_t y, int c) {
             const float vignette[3] = {1.0f, 0xC0 / 255.0f, 0x80 / 255.0f};
             return c == 3 ? Channel(a[y * 4 + x], 3)
                           : std::min(1.0f, Channel(a[y * 4 + x], c) + 0.5f * Channel(b[y * 4 + x], c)) *
                                 vignette[c];
         }},
        // The same, then a quarter of the way to red 1, green 0, blue 0.5.
        {"visualtreatment_enhanced",
         {0.5f, 0, 0, 0, 1, 0, 0.5f, 0.25f},
         [](const uint32_t* a, const uint32_t* b, uint32_t x, uint32_t y, int c) {
             const float vignette[3] = {1.0f, 0xC0 / 255.0f, 0x80 / 255.0f};
             const float fade[3] = {0.5f, 0.0f, 1.0f};
             if (c == 3) return Channel(a[y * 4 + x], 3);
             const float v =
                 std::min(1.0f, Channel(a[y * 4 + x], c) + 0.5f * Channel(b[y * 4 + x], c)) * vignette[c];
             return v + (fade[c] - v) * 0.25f;
         }},
    };
    for (const Case& c : cases) {
        std::vector<float> constants(16 * 4, 0.0f);
        std::copy(c.constants.begin(), c.constants.end(), constants.begin());
        ASSERT_EQ(device->SetPixelShaderConstantF(0, constants.data(), 16), kOk);
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), kOk);
        UseProgram(device, c.program);
        ASSERT_EQ(FullScreen(device, 4, 4), kOk);
        EXPECT_TRUE(device->ProgramFailures().empty()) << c.program;
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                float v[4];
                for (int k = 0; k < 4; ++k)
                    v[k] = c.expected(scene, blurred, x, y, k);
                EXPECT_LE(ColourDistance(gl.Pixel(x, y), colour(v)), 2) << c.program << " " << x << "," << y;
            }
        }
    }
    for (uint32_t stage = 0; stage < 4; ++stage) {
        device->SetTexture(stage, nullptr);
        textures[stage]->Release();
    }
}

// Position and eight coordinate sets, as the motion blur's quad carries them.
struct BlurVertex {
    float x, y, z;
    float uv[8][2];
};
const VertexElement kBlurLayout[] = {{0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
                                     {0, 12, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
                                     {0, 20, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 1},
                                     {0, 28, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 2},
                                     {0, 36, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 3},
                                     {0, 44, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 4},
                                     {0, 52, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 5},
                                     {0, 60, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 6},
                                     {0, 68, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 7},
                                     kVertexElementEnd};
static_assert(sizeof(BlurVertex) == 76);

TEST(GlPrograms, MotionBlurAveragesItsEightCoordinateSetsAndTheCompositeIgnoresMissingInputs) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    uint32_t scene[16];
    for (uint32_t i = 0; i < 16; ++i)
        scene[i] = Argb(255, int(i) * 16, 255 - int(i) * 16, (int(i) * 53) & 0xFF);
    ITexture* texture = MakeTexture(device, 4, 4, Format::A8R8G8B8, scene, sizeof scene);
    ASSERT_NE(texture, nullptr);
    device->SetRenderState(kRsZEnable, 0);

    // The blur texture on stage 1 only; sets 0-3 on the texel, sets 4-7 one
    // texel to the right: each pixel is the mean of the two.
    {
        Layout layout(device, kBlurLayout);
        device->SetTexture(1, texture);
        PointSampling(device, 1);
        const float corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        BlurVertex v[4] = {};
        for (int k = 0; k < 4; ++k) {
            v[k].x = corners[k][0];
            v[k].y = corners[k][1];
            for (int set = 0; set < 8; ++set) {
                v[k].uv[set][0] = corners[k][2] + 0.125f + (set >= 4 ? 0.25f : 0.0f);
                v[k].uv[set][1] = corners[k][3] + 0.125f;
            }
        }
        UseProgram(device, "motionblur");
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(BlurVertex)), kOk);
        EXPECT_TRUE(device->ProgramFailures().empty());
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                uint32_t expected = 0;
                for (int c = 0; c < 4; ++c) {
                    const float f = 0.5f * Channel(scene[y * 4 + x], c) +
                                    0.5f * Channel(scene[y * 4 + std::min(x + 1, 3u)], c);
                    expected |= uint32_t(std::lround(f * 255.0f)) << (8 * c);
                }
                EXPECT_LE(ColourDistance(gl.Pixel(x, y), expected), 2) << x << "," << y;
            }
        device->SetTexture(1, nullptr);
    }

    // Without bloom or vignette the frame's composite is the scene itself.
    Layout layout(device, kVertexLayout);
    device->SetTexture(0, texture);
    PointSampling(device, 0);
    const float bloomScale[4] = {2, 0, 0, 0};
    device->SetPixelShaderConstantF(0, bloomScale, 1);
    UseProgram(device, "visualtreatment");
    ASSERT_EQ(FullScreen(device, 4, 4), kOk);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_LE(ColourDistance(gl.Pixel(i % 4, i / 4), scene[i]), 2) << i;
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST(GlPrograms, PrepSmokeWritesTheDepthTextureIntoTheDepthBufferAndNoColour) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    GlDevice* device = gl.device;
    Layout layout(device, kVertexLayout);
    // Depth 0.5 (red 128) on the left half, 0.25 (red 64) on the right.
    uint32_t depth[16];
    for (uint32_t i = 0; i < 16; ++i)
        depth[i] = Argb(255, i % 4 < 2 ? 128 : 64, 0, 0);
    ITexture* texture = MakeTexture(device, 4, 4, Format::A8R8G8B8, depth, sizeof depth);
    ASSERT_NE(texture, nullptr);
    device->SetTexture(3, texture);
    PointSampling(device, 3);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF0000FF, 1.0f, 0), kOk);
    device->SetRenderState(kRsZEnable, 1);
    device->SetRenderState(kRsZWriteEnable, 1);
    device->SetRenderState(kRsZFunc, 8); // always
    UseProgram(device, "prep_smoke");
    ASSERT_EQ(FullScreen(device, 4, 4), kOk);
    EXPECT_TRUE(device->ProgramFailures().empty());
    EXPECT_EQ(gl.Pixel(0, 0), 0x00000000u);
    device->SetTexture(3, nullptr);

    // A quad at depth 0.4 lands only where the depth written is behind it.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(kRsZFunc, 4); // less-equal
    ASSERT_EQ(FullScreen(device, 4, 4, 0xFFFF0000, 0.4f), kOk);
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(gl.Pixel(x, 2), x < 2 ? 0xFFFF0000u : 0x00000000u) << x;
    texture->Release();
}

// The particle layout: centre, colour, uv, then (corner x, corner y,
// rotation, unused) as the second coordinate set.
struct ParticleVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float cornerX, cornerY, rotation, unused;
};
static_assert(sizeof(ParticleVertex) == 40);
const VertexElement kParticleLayout[] = {
    {0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
    {0, 12, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
    {0, 16, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
    {0, 24, uint8_t(DeclType::Float4), 0, uint8_t(DeclUsage::TexCoord), 1},
    kVertexElementEnd};

TEST(GlPrograms, ParticleSpritesTurnAboutTheirCentreAndBlend) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* device = gl.device;
    Layout layout(device, kParticleLayout);
    UseProgram(device, "particles");
    SetMatrix(device, 0, kIdentity); // world-view-projection
    SetMatrix(device, 4, kIdentity); // world-view: camera axes x and y
    // A sprite 1 wide and 0.5 high about the centre, turned a quarter: it
    // covers clip x -0.25..0.25, y -0.5..0.5, pixels 3..4 x 2..5.
    const float quarter = 1.5707964f;
    const uint32_t colour = 0x80FF0000; // red, alpha 128
    ParticleVertex v[4] = {
        {0, 0, 0.5f, colour, 0, 0, -0.5f, 0.25f, quarter, 0},
        {0, 0, 0.5f, colour, 1, 0, 0.5f, 0.25f, quarter, 0},
        {0, 0, 0.5f, colour, 0, 1, -0.5f, -0.25f, quarter, 0},
        {0, 0, 0.5f, colour, 1, 1, 0.5f, -0.25f, quarter, 0},
    };
    device->SetRenderState(kRsAlphaBlendEnable, 1);
    struct Layer {
        uint32_t destBlend; // source alpha, then this
        uint32_t inside;
    } layers[] = {
        {6, Argb(255, 128, 0, 127)}, // inverse source alpha
        {2, Argb(255, 128, 0, 255)}, // one: additive
    };
    for (const Layer& layer : layers) {
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF0000FF, 1.0f, 0), kOk);
        device->SetRenderState(kRsSrcBlend, 5);
        device->SetRenderState(kRsDestBlend, layer.destBlend);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(ParticleVertex)), kOk);
        EXPECT_TRUE(device->ProgramFailures().empty());
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = x >= 3 && x <= 4 && y >= 2 && y <= 5;
                const uint32_t pixel = gl.Pixel(x, y) | 0xFF000000;
                EXPECT_LE(ColourDistance(pixel, inside ? layer.inside : 0xFF0000FFu), 2) << x << "," << y;
            }
        }
    }
}

// The smoke-ball layout: position, uv, and the normal as four normalised
// shorts whose w carries the mesh copy's number.
struct SmokeVertex {
    float x, y, z;
    float u, v;
    int16_t nx, ny, nz, copy;
};
static_assert(sizeof(SmokeVertex) == 28);
const VertexElement kSmokeLayout[] = {{0, 0, uint8_t(DeclType::Float3), 0, uint8_t(DeclUsage::Position), 0},
                                      {0, 12, uint8_t(DeclType::Float2), 0, uint8_t(DeclUsage::TexCoord), 0},
                                      {0, 20, uint8_t(DeclType::Short4N), 0, uint8_t(DeclUsage::Normal), 0},
                                      kVertexElementEnd};

TEST(GlPrograms, SmokeBallsTakeTheirCopysInstanceAndAreLitOnTheSunSide) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* device = gl.device;
    Layout layout(device, kSmokeLayout);
    UseProgram(device, "smoke");
    SetMatrix(device, 0, kIdentity); // view-projection
    // Copies 0 and 59 (the first and the last registers of the array): a
    // quad of side 2 about the origin facing +z, tagged as the batches tag
    // their copies (copy x 32767 / 60).
    const int16_t tags[2] = {0, int16_t(59 * 32767 / 60)};
    // One strip per copy.
    auto strip = [&](int16_t tag, SmokeVertex out[4]) {
        out[0] = {-1, 1, 0, 0, 0, 0, 0, 32767, tag};
        out[1] = {1, 1, 0, 1, 0, 0, 0, 32767, tag};
        out[2] = {-1, -1, 0, 0, 1, 0, 0, 32767, tag};
        out[3] = {1, -1, 0, 1, 1, 0, 0, 32767, tag};
    };
    // Instance 0: a quarter size at (-0.5, 0.5), its z axis turned away
    // from the sun, orange. Instance 59: at (0.5, -0.5), facing the sun,
    // light blue at half alpha.
    float instances[240][4] = {};
    const float first[4][4] = {
        {0.25f, 0, 0, 1.0f}, {0, 0.25f, 0, 0.5f}, {0, 0, -0.25f, 0}, {-0.5f, 0.5f, 0.5f, 1}};
    const float last[4][4] = {
        {0.25f, 0, 0, 0.5f}, {0, 0.25f, 0, 0.5f}, {0, 0, 0.25f, 1.0f}, {0.5f, -0.5f, 0.5f, 0.5f}};
    std::memcpy(instances[0], first, sizeof first);
    std::memcpy(instances[236], last, sizeof last);
    ASSERT_EQ(device->SetVertexShaderConstantF(4, instances[0], 240), kOk);
    const float sun[2][4] = {{1, 1, 1, 1}, {0, 0, 100, 1}}; // colour, position
    ASSERT_EQ(device->SetVertexShaderConstantF(244, sun[0], 2), kOk);
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
    for (int16_t tag : tags) {
        SmokeVertex quad[4];
        strip(tag, quad);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SmokeVertex)), kOk);
    }
    EXPECT_TRUE(device->ProgramFailures().empty());
    // Away from the sun: 0.6 of the colour; facing it: all of it, at half
    // alpha premultiplied.
    const uint32_t shaded = Argb(255, 153, 77, 0), lit = Argb(128, 64, 64, 128);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t expected = 0xFF000000;
            if (x >= 1 && x <= 2 && y >= 1 && y <= 2) expected = shaded;
            if (x >= 5 && x <= 6 && y >= 5 && y <= 6) expected = lit;
            EXPECT_LE(ColourDistance(gl.Pixel(x, y), expected), 2) << x << "," << y;
        }
    }
}

// The car's packed vertex: position (metres / 10 in normalised shorts, w the
// damage weight), texture coordinates kept as integers, four bytes whose
// first names a skinned vertex's part (part x 255 / 15).
struct CarVertex {
    int16_t pos[4];
    int16_t uv[2];
    uint8_t part, pad[3];
};
const VertexElement kCarLayout[] = {{0, 0, uint8_t(DeclType::Short4N), 0, uint8_t(DeclUsage::Position), 0},
                                    {0, 8, uint8_t(DeclType::Short2N), 0, uint8_t(DeclUsage::TexCoord), 0},
                                    {0, 12, uint8_t(DeclType::D3DColor), 0, uint8_t(DeclUsage::Color), 0},
                                    kVertexElementEnd};

// A strip over [x0, x1] x [y0, y1] metres at height z of one part.
void CarQuad(CarVertex out[4], float x0, float y0, float x1, float y1, float z, int part) {
    auto pack = [](float metres) { return int16_t(std::lround(metres * 3276.7f)); };
    const float corners[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
    for (int i = 0; i < 4; ++i)
        out[i] = {
            {pack(corners[i][0]), pack(corners[i][1]), pack(z), 1234}, {0, 0}, uint8_t(part * 255 / 15), {}};
}

// Rigid car meshes stand at their size whatever the damage weight; a skinned
// one's vertices take their part's palette matrix (c4 onward) before the
// projection, in the car's colour pass and in its shadow-map pass alike.
TEST(GlPrograms, CarProgramsUnpackPositionsAndSkinnedPartsFollowTheirPaletteEntry) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 8);
    GlDevice* device = gl.device;
    Layout layout(device, kCarLayout);
    device->SetRenderState(kRsZEnable, 0);
    SetMatrix(device, 0, kIdentity);
    // Entry 0 stays put; entry 1 moves right by 1 and down to depth 0.75.
    const float palette[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                  {1, 0, 0, 1.0f, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 1}};
    ASSERT_EQ(device->SetVertexShaderConstantF(4, palette[0], 8), kOk);
    struct Case {
        const char* program;
        int part;
        uint32_t firstColumn; // of the 2-pixel-wide quad drawn from x -1 to -0.5
        int red;              // the colour (white) or the stored depth
    } cases[] = {
        {"car", 1, 0, 255},
        {"car_palette", 0, 0, 255},
        {"car_palette", 1, 4, 255},
        {"shadow_depth_car", 1, 0, 64},
        {"shadow_depth_car_palette", 1, 4, 191},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
        UseProgram(device, c.program);
        CarVertex quad[4];
        CarQuad(quad, -1.0f, -1.0f, -0.5f, 1.0f, 0.25f, c.part);
        ASSERT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(CarVertex)), kOk);
        EXPECT_TRUE(device->ProgramFailures().empty()) << c.program;
        for (uint32_t x = 0; x < 8; ++x) {
            const bool drawn = x >= c.firstColumn && x < c.firstColumn + 2;
            const int red = int((gl.Pixel(x, 4) >> 16) & 0xFF);
            EXPECT_NEAR(red, drawn ? c.red : 0, 2) << c.program << " part " << c.part << " x " << x;
        }
    }
}

} // namespace
} // namespace platform::gfx::gl::test
