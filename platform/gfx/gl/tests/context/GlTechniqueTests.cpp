// The world's techniques as the renderer draws them: each effect made from
// its embedded manifest, its technique begun, its parameters set by name as
// the effect classes set them, and a small scene drawn in the vertex layout
// of the effect table. Every check looks for something the device's plain
// program (texture times colour) cannot draw: light by the sun's angle,
// layers mixed by weights, reflections, moved vertices.
#include "platform/gfx/fx/Effect.h"
#include "platform/gfx/gl/tests/context/GlTestDraw.h"
#include "platform/gfx/gl/tests/context/GlTestWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace platform::gfx::gl::test {
namespace {

using Values = std::array<float, 4>;

// A vertex layout as the effect table writes it: "usage:type[:index]" in
// this system's codes (usage 0 position, 1 normal, 2 colour, 3 and 4 and 9
// to 16 texture coordinates, 5 blend weights, 6 and 8 blend indices, 7
// tangent; type 0-3 one to four floats, 4 a colour word, 8 and 11 four
// normalised shorts, 9 and 12 two, 10 four bytes), every element in stream 0.
class TableLayout {
public:
    explicit TableLayout(const char* text) {
        std::stringstream in(text);
        std::string item;
        while (std::getline(in, item, ',')) {
            int usage = 0, type = 0, index = 0;
            const int read = std::sscanf(item.c_str(), " %d:%d:%d", &usage, &type, &index);
            EXPECT_GE(read, 2) << item;
            static const DeclUsage kUsages[9] = {
                DeclUsage::Position,     DeclUsage::Normal,   DeclUsage::Color,
                DeclUsage::TexCoord,     DeclUsage::TexCoord, DeclUsage::BlendWeight,
                DeclUsage::BlendIndices, DeclUsage::Tangent,  DeclUsage::BlendIndices};
            static const struct {
                DeclType type;
                uint32_t size;
            } kTypes[13] = {{DeclType::Float1, 4},    {DeclType::Float2, 8},   {DeclType::Float3, 12},
                            {DeclType::Float4, 16},   {DeclType::D3DColor, 4}, {DeclType::Float16_2, 4},
                            {DeclType::Float16_4, 8}, {DeclType::Dec3N, 4},    {DeclType::Short4N, 8},
                            {DeclType::Short2N, 4},   {DeclType::UByte4, 4},   {DeclType::Short4N, 8},
                            {DeclType::Short2N, 4}};
            Element e;
            e.type = kTypes[type].type;
            e.offset = stride_;
            elements_.push_back(e);
            declaration_.push_back({0, uint16_t(stride_), uint8_t(e.type), kDeclMethodDefault,
                                    uint8_t(usage < 9 ? kUsages[usage] : DeclUsage::TexCoord),
                                    uint8_t(index)});
            stride_ += kTypes[type].size;
        }
        declaration_.push_back(kVertexElementEnd);
    }
    const VertexElement* Declaration() const { return declaration_.data(); }
    uint32_t Stride() const { return stride_; }
    // Writes element `n` (in the text's order) of vertex `v`: floats as they
    // are, a colour word from red, green, blue and alpha 0..1, normalised
    // shorts from -1..1, bytes from 0..255.
    void Put(std::vector<uint8_t>& out, size_t v, size_t n, Values value) const {
        if (out.size() < (v + 1) * stride_) out.resize((v + 1) * stride_, 0);
        uint8_t* at = out.data() + v * stride_ + elements_[n].offset;
        switch (elements_[n].type) {
        case DeclType::Float1:
        case DeclType::Float2:
        case DeclType::Float3:
        case DeclType::Float4: {
            const int count = int(elements_[n].type) - int(DeclType::Float1) + 1;
            std::memcpy(at, value.data(), size_t(count) * 4);
            break;
        }
        case DeclType::D3DColor: {
            const uint32_t word = Argb(int(value[3] * 255 + 0.5f), int(value[0] * 255 + 0.5f),
                                       int(value[1] * 255 + 0.5f), int(value[2] * 255 + 0.5f));
            std::memcpy(at, &word, 4);
            break;
        }
        case DeclType::Short4N:
        case DeclType::Short2N: {
            const int count = elements_[n].type == DeclType::Short4N ? 4 : 2;
            for (int k = 0; k < count; ++k) {
                const int16_t s =
                    int16_t(std::lround(std::fmax(-1.0f, std::fmin(1.0f, value[k])) * 32767.0f));
                std::memcpy(at + 2 * k, &s, 2);
            }
            break;
        }
        case DeclType::UByte4:
            for (int k = 0; k < 4; ++k)
                at[k] = uint8_t(value[k]);
            break;
        default:
            ADD_FAILURE() << "no writer for this element type";
        }
    }

private:
    struct Element {
        DeclType type;
        uint32_t offset;
    };
    std::vector<Element> elements_;
    std::vector<VertexElement> declaration_;
    uint32_t stride_ = 0;
};

// A strip over the clip rectangle [x0, x1] x [y0, y1] at depth z: corners
// top left, top right, bottom left, bottom right, each filled by `fill`
// (corner, its u and v from (0, 0) at the top left) besides its position.
using Fill = std::function<void(std::vector<uint8_t>&, size_t, float, float)>;
void Strip(const TableLayout& layout, std::vector<uint8_t>& out, float x0, float y0, float x1, float y1,
           float z, const Fill& fill) {
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y1, y1, y0, y0};
    out.clear();
    for (size_t c = 0; c < 4; ++c) {
        layout.Put(out, c, 0, {xs[c], ys[c], z, 1});
        fill(out, c, float(c & 1), float(c >> 1));
    }
}

const Values kWhite = {1, 1, 1, 1};
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One effect of the program's resources with one technique begun on the
// device, its parameters set by name as the effect classes set them.
class Technique {
public:
    Technique(GlDevice* device, const char* resource, const char* technique, const TableLayout& layout)
        : device_(device), layout_(layout) {
        std::string errors;
        EXPECT_EQ(fx::CreateEffectFromResource(device, resource, nullptr, &effect_, &errors), kOk) << errors;
        if (!effect_) return;
        fx::Handle t = effect_->GetTechniqueByName(technique);
        EXPECT_NE(t, nullptr) << resource << " " << technique;
        effect_->SetTechnique(t);
        EXPECT_EQ(device->CreateVertexDeclaration(layout.Declaration(), &declaration_), kOk);
        device->SetVertexDeclaration(declaration_);
        // The world's constants as an identity scene: positions in clip
        // space, the sun straight along +z.
        Matrix("WorldViewProj", kIdentity);
        Matrix("cmWorldMat", kIdentity);
        Set("cvLocalLightVec", {0, 0, 1, 0});
        Set("cvWorldSunColour", {0.5f, 0.5f, 0.5f, 1});
        Set("cvWorldAmbientColour", {0.25f, 0.25f, 0.25f, 1});
    }
    ~Technique() {
        if (begun_) effect_->End();
        device_->SetVertexDeclaration(nullptr);
        if (declaration_) declaration_->Release();
        if (effect_) effect_->Release();
        for (uint32_t stage = 0; stage < 8; ++stage)
            device_->SetTexture(stage, nullptr);
    }

    void Set(const char* name, Values v) {
        EXPECT_EQ(effect_->SetVector(Parameter(name), v.data()), kOk) << name;
    }
    void SetInt(const char* name, int32_t v) { EXPECT_EQ(effect_->SetInt(Parameter(name), v), kOk) << name; }
    // Point sampling for the material's texture (stage 0), as the
    // material's filter parameters give it.
    void PointFilters() {
        SetInt("ciMagFilter", 1);
        SetInt("ciMinFilter", 1);
        SetInt("ciMipFilter", 0);
    }
    void Matrix(const char* name, const float m[16]) {
        EXPECT_EQ(effect_->SetRawValue(Parameter(name), m, 0, 64), kOk) << name;
    }
    void Array(const char* name, const std::vector<float>& values) {
        EXPECT_EQ(effect_->SetRawValue(Parameter(name), values.data(), 0, uint32_t(values.size() * 4)), kOk)
            << name;
    }
    void Texture(const char* name, IBaseTexture* t) {
        EXPECT_EQ(effect_->SetTexture(Parameter(name), t), kOk) << name;
    }
    // Begins the pass (the first time) or commits what changed since, then
    // draws the strip.
    void Draw(const std::vector<uint8_t>& vertices) {
        if (!begun_) {
            uint32_t passes = 0;
            ASSERT_EQ(effect_->Begin(&passes, fx::kDoNotSaveState), kOk);
            ASSERT_EQ(effect_->BeginPass(0), kOk);
            begun_ = true;
        } else {
            ASSERT_EQ(effect_->CommitChanges(), kOk);
        }
        ASSERT_EQ(
            device_->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, vertices.data(), layout_.Stride()),
            kOk);
    }

private:
    fx::Handle Parameter(const char* name) {
        fx::Handle h = effect_->GetParameterByName(nullptr, name);
        EXPECT_NE(h, nullptr) << name;
        return h;
    }
    GlDevice* device_;
    const TableLayout& layout_;
    fx::Effect* effect_ = nullptr;
    IVertexDeclaration* declaration_ = nullptr;
    bool begun_ = false;
};

ITexture* Texels(GlDevice* device, uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    return MakeTexture(device, w, h, Format::A8R8G8B8, texels.data(), texels.size() * 4);
}

// A grey of `level` (0..1) as the target stores it.
uint32_t Grey(float level) {
    const int v = int(std::lround(std::fmin(1.0f, level) * 255.0f));
    return Argb(255, v, v, v);
}

void Clear(GlDevice* device) {
    ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0), kOk);
    device->SetRenderState(kRsZEnable, 0);
}

// The effect table's layouts of the world's effects.
constexpr const char* kWorldLayout = "0:2, 1:2, 2:4, 3:1, 3:1:1";
constexpr const char* kRoadLayout = "0:2, 3:1, 3:1:1, 3:1:2, 9:10:3, 1:8, 2:4";

// Lit world geometry: a face toward the sun takes the ambient light and the
// sun (0.25 + 0.5), one turned away the ambient light alone, three times
// darker; in the world's layout (a normal of floats), the road's (normalised
// shorts) and the low-detail technique alike. A layout without a normal
// lights as a face looking up. The vertex brightness raises the colour to
// its power and scales it.
TEST(GlTechniques, LitWorldTakesTheSunByTheAngleOfEachFace) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    const struct {
        const char* resource;
        const char* technique;
        const char* layout;
        size_t normal; // element of the normal, 0 for none
    } cases[] = {
        {"IDI_WORLD_FX", "world", kWorldLayout, 1},
        {"IDI_WORLD_FX", "lowlod", kWorldLayout, 1},
        {"IDI_ROAD_FX", "world", kRoadLayout, 5},
        {"IDI_WORLDCONSTANT_FX", "world", "0:2, 3:1, 2:4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.resource) + " " + c.technique);
        Clear(gl.device);
        TableLayout layout(c.layout);
        Technique t(gl.device, c.resource, c.technique, layout);
        const bool lit = std::string(c.resource) != "IDI_WORLDCONSTANT_FX";
        std::vector<uint8_t> v;
        for (float side : {-1.0f, 1.0f}) {
            Strip(layout, v, side < 0 ? -1 : 0, -1, side < 0 ? 0 : 1, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      const size_t colour = c.normal == 1 ? 2 : c.normal == 5 ? 6 : 2;
                      layout.Put(out, k, colour, kWhite);
                      if (c.normal) layout.Put(out, k, c.normal, {0, 0, side < 0 ? 1.0f : -1.0f, 0});
                  });
            t.Draw(v);
        }
        if (!lit) {
            // The unlit world shows its colour as it stands, both faces.
            EXPECT_EQ(gl.Pixel(1, 1), 0xFFFFFFFFu);
            EXPECT_EQ(gl.Pixel(6, 1), 0xFFFFFFFFu);
            continue;
        }
        const uint32_t toward = gl.Pixel(1, 1), away = gl.Pixel(6, 1);
        EXPECT_LE(ColourDistance(toward, Grey(0.75f)), 2) << std::hex << toward;
        EXPECT_LE(ColourDistance(away, Grey(0.25f)), 2) << std::hex << away;
    }
    // A layout without a normal: straight up, toward the sun.
    Clear(gl.device);
    TableLayout plain("0:2, 2:4, 3:1");
    Technique t(gl.device, "IDI_WORLD_FX", "world", plain);
    std::vector<uint8_t> v;
    Strip(plain, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float, float) {
        plain.Put(out, k, 1, {0.5f, 0.5f, 0.5f, 1});
    });
    t.Set("cvVertexPowerBrightness", {2.0f, 2.0f, 1, 1});
    t.Draw(v);
    // (0.5 ^ 2) x 2 x 0.75
    EXPECT_LE(ColourDistance(gl.Pixel(3, 1), Grey(0.375f)), 2) << std::hex << gl.Pixel(3, 1);
    EXPECT_TRUE(gl.device->ProgramFailures().empty());
}

// Leaves and grass cards let the sun through: a card turned away from it is
// as bright as one facing it, one edge-on to it still takes about a third;
// a facing card, whose corners all sit at its foot, turns to the eye and
// stands up across the picture.
TEST(GlTechniques, FoliageIsLitThroughAndFacingCardsTurnToTheEye) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 12, 4);
    const struct {
        const char* resource;
        const char* technique;
        const char* layout;
        size_t colour, normal;
    } cases[] = {
        {"IDI_TREELEAVES_FX", "treeleaves", "0:2, 2:4, 1:2, 7:3, 3:1", 1, 2},
        {"IDI_GRASSCARD_FX", "grasscard", "0:2, 2:4, 1:8, 7:8, 3:1, 3:1:1", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        Clear(gl.device);
        TableLayout layout(c.layout);
        Technique t(gl.device, c.resource, c.technique, layout);
        const Values normals[3] = {{0, 0, 1, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}};
        std::vector<uint8_t> v;
        for (int i = 0; i < 3; ++i) {
            const float x0 = -1.0f + float(i) * 2.0f / 3.0f;
            Strip(layout, v, x0, -1, x0 + 2.0f / 3.0f, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, c.colour, kWhite);
                      layout.Put(out, k, c.normal, normals[i]);
                  });
            t.Draw(v);
        }
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), Grey(0.75f)), 2) << std::hex << gl.Pixel(1, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(5, 1), Grey(0.75f)), 2) << std::hex << gl.Pixel(5, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(10, 1), Grey(0.25f + 0.35f * 0.5f)), 2)
            << std::hex << gl.Pixel(10, 1);
    }

    // The facing card seen from -y: x across the picture, z up it.
    Clear(gl.device);
    TableLayout layout("0:2, 2:4, 1:8, 7:8, 3:1");
    Technique t(gl.device, "IDI_ALWAYSFACING_FX", "grasscard", layout);
    const float side[16] = {0.5f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0.05f, 0, 0.5f, 0, 0, 0, 1};
    t.Matrix("WorldViewProj", side);
    t.Set("cvLocalEyePos", {0, -10, 0, 1});
    std::vector<uint8_t> v;
    Strip(layout, v, 0, 0, 0, 0, 0.0f, [&](std::vector<uint8_t>& out, size_t k, float u, float w) {
        layout.Put(out, k, 0, {0, 0, 0, 1});
        layout.Put(out, k, 1, kWhite);
        // One metre either side, one metre up from the foot.
        layout.Put(out, k, 3, {u < 0.5f ? -0.1f : 0.1f, w < 0.5f ? 0.1f : 0.0f, 0, 0});
    });
    t.Draw(v);
    // Across x -0.5 .. 0.5 and up 0 .. 0.5 of the picture: lit through
    // edge-on to the sun (its face looks along -y).
    const uint32_t card = Grey(0.25f + 0.35f * 0.5f);
    EXPECT_LE(ColourDistance(gl.Pixel(4, 1), card), 2) << std::hex << gl.Pixel(4, 1);
    EXPECT_LE(ColourDistance(gl.Pixel(7, 1), card), 2) << std::hex << gl.Pixel(7, 1);
    EXPECT_EQ(gl.Pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(gl.Pixel(5, 3), 0xFF000000u);
}

// Ground of layers: the second layer (stage 2) comes in by the blend weight
// of each vertex, then grass terrain's noise (stage 3) takes 0.6 to 1 of the
// colour and terrain's detail texture (stage 6) doubles in by its weight.
TEST(GlTechniques, TerrainMixesItsLayersByTheirWeightsWithNoiseOrDetail) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    ITexture* first = Texels(gl.device, 1, 1, {0xFFC00000});
    ITexture* second = Texels(gl.device, 1, 1, {0xFF0000C0});
    ITexture* quarter = Texels(gl.device, 1, 1, {0xFF404040});
    const struct {
        const char* resource;
        const char* technique;
        const char* layout;
        size_t colour, normal, weights;
        const char* extra; // the noise or the detail texture
        float factor;      // what it leaves of the colour
    } cases[] = {
        {"IDI_GRASSTERRAIN_FX", "grassterrain", "0:2, 3:1, 3:1:1, 3:1:2, 9:10:3, 1:8, 7:8, 2:4", 7, 5, 4,
         "MISCMAP1_TEXTURE", 0.6f + 0.4f * 64.0f / 255.0f},
        {"IDI_TERRAIN_FX", "terrain", "0:2, 3:1, 3:1:1, 3:1:2, 1:8, 7:8, 2:4, 9:10:3, 10:10:4", 6, 4, 7,
         "DETAILMAP_TEXTURE", 2.0f * 64.0f / 255.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        Clear(gl.device);
        TableLayout layout(c.layout);
        Technique t(gl.device, c.resource, c.technique, layout);
        t.Set("cvWorldSunColour", {0, 0, 0, 1});
        t.Set("cvWorldAmbientColour", kWhite);
        t.Texture("DIFFUSE_TEXTURE", first);
        t.Texture("TERRAINONE_TEXTURE", second);
        t.Texture(c.extra, quarter);
        std::vector<uint8_t> v;
        // Left: the first layer alone; right: the second alone (the detail
        // weighed in fully).
        for (int i = 0; i < 2; ++i) {
            Strip(layout, v, i == 0 ? -1 : 0, -1, i == 0 ? 0 : 1, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, c.colour, kWhite);
                      layout.Put(out, k, c.normal, {0, 0, 1, 0});
                      layout.Put(out, k, c.weights, {i == 0 ? 0.0f : 255.0f, 255, 0, 0});
                  });
            t.Draw(v);
        }
        const auto scaled = [&](uint32_t colour) {
            const float f = c.factor;
            return Argb(255, int(std::lround(((colour >> 16) & 0xFF) * f)),
                        int(std::lround(((colour >> 8) & 0xFF) * f)), int(std::lround((colour & 0xFF) * f)));
        };
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), scaled(0xFFC00000)), 3) << std::hex << gl.Pixel(1, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(6, 1), scaled(0xFF0000C0)), 3) << std::hex << gl.Pixel(6, 1);
    }
    first->Release();
    second->Release();
    quarter->Release();
}

// The normal map turns the light per pixel: a flat face whose map leans its
// normal toward the sun (along +x here) takes all of the sun, the same face
// with a flat map none of it; a light map (stage 6, at half scale) in place
// of the sun lights the texture by twice its value.
TEST(GlTechniques, NormalMapsAndLightMapsLightPerPixel) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    {
        TableLayout layout("0:2, 1:2, 2:4, 3:1, 4:1:1, 7:3, 9:10:2, 10:10:3");
        Clear(gl.device);
        Technique t(gl.device, "IDI_WORLDNORMALMAP_FX", "worldnormalmap", layout);
        t.Set("cvLocalLightVec", {1, 0, 0, 0});
        ITexture* leaning = Texels(gl.device, 1, 1, {0xFFFF8080}); // (1, 0, 0)
        ITexture* flat = Texels(gl.device, 1, 1, {0xFF8080FF});    // (0, 0, 1)
        std::vector<uint8_t> v;
        for (int i = 0; i < 2; ++i) {
            t.Texture("NORMALMAP_TEXTURE", i == 0 ? leaning : flat);
            Strip(layout, v, i == 0 ? -1 : 0, -1, i == 0 ? 0 : 1, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, 1, {0, 0, 1, 0});
                      layout.Put(out, k, 2, kWhite);
                      layout.Put(out, k, 5, {1, 0, 0, 1});
                  });
            t.Draw(v);
        }
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), Grey(0.75f)), 3) << std::hex << gl.Pixel(1, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(6, 1), Grey(0.25f)), 3) << std::hex << gl.Pixel(6, 1);
        leaning->Release();
        flat->Release();
    }
    const struct {
        const char* resource;
        const char* technique;
        const char* layout;
        size_t colour, lightCoords;
    } cases[] = {
        {"IDI_WORLDBAKEDLIGHTING_FX", "world", "0:2, 2:4, 3:1, 4:1:1, 9:10:2, 10:10:3, 1:8", 1, 3},
        {"IDI_ROADLIGHTMAP_FX", "main", "0:2, 3:1, 3:1:1, 3:1:2, 9:10:3, 1:8, 2:4", 6, 2},
    };
    ITexture* texture = Texels(gl.device, 1, 1, {0xFFC08040});
    ITexture* light = Texels(gl.device, 1, 1, {0xFF404040});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        Clear(gl.device);
        TableLayout layout(c.layout);
        Technique t(gl.device, c.resource, c.technique, layout);
        t.Texture("DIFFUSE_TEXTURE", texture);
        t.Texture("MISCMAP2_TEXTURE", light);
        std::vector<uint8_t> v;
        Strip(layout, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float u, float w) {
            layout.Put(out, k, c.colour, kWhite);
            layout.Put(out, k, c.lightCoords, {u, w, 0, 0});
        });
        t.Draw(v);
        // 0xC0, 0x80, 0x40 times 2 x 0x40 / 255
        EXPECT_LE(ColourDistance(gl.Pixel(3, 1), Argb(255, 96, 64, 32)), 3) << std::hex << gl.Pixel(3, 1);
    }
    texture->Release();
    light->Release();
}

// Cube faces of six colours, the +z face's the one a face looking up at an
// eye straight above sees.
ICubeTexture* Faces(GlDevice* device, const uint32_t colours[6]) {
    ICubeTexture* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(1, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube), kOk);
    for (uint32_t f = 0; cube && f < 6; ++f) {
        LockedRect rect;
        EXPECT_EQ(cube->LockRect(CubeFace(f), 0, &rect, 0), kOk);
        *static_cast<uint32_t*>(rect.bits) = colours[f];
        cube->UnlockRect(CubeFace(f), 0);
    }
    return cube;
}
const uint32_t kFaceColours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF3060C0, 0xFFFFFF00};

// Reflections: the environment cube map (skinned world, UCAP's meshes) shows
// the face the eye's reflection points at, by the specular colour or the
// vertex's shine; the skinned world's vertices follow their palette entry.
TEST(GlTechniques, EnvironmentMappedFacesShowTheCubeMapsColourWhereTheEyesReflectionPoints) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    ICubeTexture* cube = Faces(gl.device, kFaceColours);
    // The palette's first entry moves everything half the picture right
    // (stored as the car's palette is, one column a register).
    const float moved[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    {
        Clear(gl.device);
        TableLayout layout("0:2, 1:2, 2:4, 3:1, 5:2, 6:2, 7:2");
        Technique t(gl.device, "IDI_WORLDBONE_FX", "world", layout);
        t.Texture("ENVIROMAP_TEXTURE", cube);
        t.Set("cvSpecularColour", kWhite);
        t.Set("cvLocalEyePos", {0, 0, 100, 1});
        std::vector<float> palette(16 * 16, 0.0f);
        std::memcpy(palette.data(), moved, sizeof moved);
        t.Array("camBlendMatrices", palette);
        std::vector<uint8_t> v;
        Strip(layout, v, -1, -1, 0, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float, float) {
            layout.Put(out, k, 1, {0, 0, 1, 0});
            layout.Put(out, k, 2, {0, 0, 0, 1}); // no colour of its own
            layout.Put(out, k, 4, {1, 0, 0, 0});
        });
        t.Draw(v);
        EXPECT_EQ(gl.Pixel(0, 1), 0xFF000000u); // moved away
        EXPECT_LE(ColourDistance(gl.Pixel(3, 1), kFaceColours[4]), 3) << std::hex << gl.Pixel(3, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(5, 1), kFaceColours[4]), 3) << std::hex << gl.Pixel(5, 1);
        EXPECT_EQ(gl.Pixel(7, 1), 0xFF000000u);
    }
    {
        Clear(gl.device);
        TableLayout layout(
            "0:2, 3:1, 5:2, 6:2, 10:3:1, 11:3:2, 12:3:3, 13:3:4, 14:3:5, 15:3:6, 16:3:7, 16:3:8");
        Technique t(gl.device, "IDI_UCAP_FX", "main", layout);
        t.Set("cvWorldSunColour", {0, 0, 0, 1});
        t.Set("cvWorldAmbientColour", {0, 0, 0, 1});
        t.Texture("ENVIROMAP_TEXTURE", cube);
        t.Set("cvLocalEyePos", {0, 0, 100, 1});
        std::vector<uint8_t> v;
        // Left: no shine; right: half of the reflection.
        for (int i = 0; i < 2; ++i) {
            Strip(layout, v, i == 0 ? -1 : 0, -1, i == 0 ? 0 : 1, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, 4, {0, 0, 1, i == 0 ? 0.0f : 0.5f});
                  });
            t.Draw(v);
        }
        EXPECT_EQ(gl.Pixel(1, 1), 0xFF000000u);
        EXPECT_LE(ColourDistance(gl.Pixel(6, 1), Argb(255, 0x18, 0x30, 0x60)), 3)
            << std::hex << gl.Pixel(6, 1);
    }
    {
        // The ghost car's packed vertices (positions in tenths, as the car's
        // are): the left half looks up and mirrors the +z face, the right
        // looks along +x and mirrors the -z face, where an eye above sees it.
        Clear(gl.device);
        TableLayout layout("0:11, 3:9, 2:4, 1:8, 7:8");
        Technique t(gl.device, "IDI_GHOSTCAR_FX", "NoMatrixPalette", layout);
        t.Set("cvWorldSunColour", {0, 0, 0, 1});
        t.Set("cvWorldAmbientColour", {0, 0, 0, 1});
        t.Set("cvSpecularColour", kWhite);
        t.Set("cvLocalEyePos", {0, 0, 100, 1});
        t.Texture("ENVIROMAP_TEXTURE", cube);
        std::vector<uint8_t> v;
        for (int i = 0; i < 2; ++i) {
            Strip(layout, v, i == 0 ? -0.1f : 0.0f, -0.1f, i == 0 ? 0.0f : 0.1f, 0.1f, 0.05f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, 3, i == 0 ? Values{0, 0, 1, 0} : Values{1, 0, 0, 0});
                  });
            t.Draw(v);
        }
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), kFaceColours[4]), 3) << std::hex << gl.Pixel(1, 1);
        EXPECT_LE(ColourDistance(gl.Pixel(6, 1), kFaceColours[5]), 3) << std::hex << gl.Pixel(6, 1);
    }
    cube->Release();
}

// The sky dome's picture in a reflection: four headings of colour round the
// horizon; the eye's reflection in a face looking up leaves toward 45
// degrees, the first quarter, and the dome's rotation turns another quarter
// under it. The tunnel's highlight is the specular colour where the sun's
// and the eye's half-way direction meets the face head-on, nothing at a
// grazing look.
TEST(GlTechniques, EnviroMappedWorldReflectsTheTurnedDomeAndTunnelsShowTheSpecularTint) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    const uint32_t headings[4] = {0xFFE02020, 0xFF20E020, 0xFF2020E0, 0xFFE0E020};
    ITexture* dome = Texels(gl.device, 4, 1, {headings[0], headings[1], headings[2], headings[3]});
    TableLayout layout("0:2, 3:1, 4:1:1, 9:10:2, 10:10:3, 2:4, 1:8, 7:8");
    for (const float rotation : {0.0f, 90.0f}) {
        Clear(gl.device);
        Technique t(gl.device, "IDI_WORLDENVIROMAP_FX", "worldenviromap", layout);
        t.Texture("MISCMAP1_TEXTURE", dome);
        t.Set("cvSpecularColour", kWhite);
        t.Set("cfSkyDomeRotation", {rotation, 0, 0, 0});
        t.Set("cvLocalEyePos", {-700, -700, 200, 1});
        std::vector<uint8_t> v;
        Strip(layout, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float, float) {
            layout.Put(out, k, 5, {0, 0, 0, 1});
            layout.Put(out, k, 6, {0, 0, 1, 0});
        });
        t.Draw(v);
        const uint32_t expected = rotation == 0.0f ? headings[0] : headings[3];
        EXPECT_LE(ColourDistance(gl.Pixel(4, 2), expected), 3)
            << rotation << " " << std::hex << gl.Pixel(4, 2);
    }
    dome->Release();

    TableLayout tunnel("0:2, 3:1, 3:1:1, 9:10:2, 10:10:3, 2:4, 1:8");
    const Values tint = {0.2f, 0.4f, 0.8f, 1.0f};
    for (const bool headOn : {true, false}) {
        Clear(gl.device);
        Technique t(gl.device, "IDI_TUNNEL_FX", "tunnel", tunnel);
        t.Set("cvSpecularColour", tint);
        t.Set("cfSpecularPower", {16, 0, 0, 0});
        t.Set("cvLocalEyePos", headOn ? Values{0, 0, 100, 1} : Values{100, 0, 0.5f, 1});
        std::vector<uint8_t> v;
        Strip(tunnel, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float, float) {
            tunnel.Put(out, k, 5, {0, 0, 0, 1});
            tunnel.Put(out, k, 6, {0, 0, 1, 0});
        });
        t.Draw(v);
        const uint32_t expected = headOn ? Argb(255, 51, 102, 204) : 0xFF000000u;
        EXPECT_LE(ColourDistance(gl.Pixel(4, 2), expected), 4) << headOn << " " << std::hex << gl.Pixel(4, 2);
    }
}

// Water by its algorithm: its texture drifts by the ticker (half a texture
// along u at 0.5), and the sky dome's picture comes in by the Fresnel share,
// a fifth when looked at head-on.
TEST(GlTechniques, WaterDriftsWithItsTickerAndMirrorsTheSkyByTheFresnelShare) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    ITexture* halves = Texels(gl.device, 2, 1, {0xFFC00000, 0xFF0000C0});
    ITexture* sky = Texels(gl.device, 1, 1, {0xFF00FF00});
    TableLayout layout("0:2, 2:4, 3:1");
    for (const float ticker : {0.0f, 0.5f}) {
        Clear(gl.device);
        Technique t(gl.device, "IDI_WATER_FX", "water", layout);
        t.PointFilters();
        t.Set("cvWorldSunColour", {0, 0, 0, 1});
        t.Set("cvWorldAmbientColour", kWhite);
        t.Texture("DIFFUSE_TEXTURE", halves);
        t.Set("cfTimeTicker", {ticker, 0, 0, 0});
        t.Set("cvLocalEyePos", {0, 0, 100, 1});
        std::vector<uint8_t> v;
        Strip(layout, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>& out, size_t k, float u, float w) {
            layout.Put(out, k, 1, kWhite);
            layout.Put(out, k, 2, {u, w, 0, 0});
        });
        t.Draw(v);
        const uint32_t left = ticker == 0.0f ? 0xFFC00000 : 0xFF0000C0;
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), left), 3) << ticker << " " << std::hex << gl.Pixel(1, 1);
        // With the sky's picture: a fifth of it over the water's colour.
        t.Texture("MISCMAP1_TEXTURE", sky);
        t.Draw(v);
        const uint32_t mixed = ticker == 0.0f ? Argb(255, 154, 51, 0) : Argb(255, 0, 51, 154);
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), mixed), 4) << ticker << " " << std::hex << gl.Pixel(1, 1);
    }
    halves->Release();
    sky->Release();
}

// A flag's cloth waves along its normal by the ticker: the free edge stands
// above its place at one time and below it at another, the edge at the pole
// stays.
TEST(GlTechniques, FlagsMoveTheirVerticesWithTheTicker) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 20, 20);
    TableLayout layout("0:2, 2:4, 1:8, 3:1, 3:1:3");
    // The wave's top at the free edge, and its bottom.
    const float up = (5.0f + 1.5707963f) / (2.4f * 3.1415927f),
                down = (5.0f - 1.5707963f) / (2.4f * 3.1415927f);
    std::vector<uint32_t> pictures[2];
    for (int i = 0; i < 2; ++i) {
        Clear(gl.device);
        Technique t(gl.device, "IDI_FLAG_FX", "flag", layout);
        t.Set("cfTimeTicker", {i == 0 ? up : down, 0, 0, 0});
        std::vector<uint8_t> v;
        // The pole at the left, the cloth along x, its normal up the picture.
        Strip(layout, v, -0.8f, -0.1f, 0.8f, 0.1f, 0.5f,
              [&](std::vector<uint8_t>& out, size_t k, float u, float) {
                  layout.Put(out, k, 1, kWhite);
                  layout.Put(out, k, 2, {0, 1, 0, 0});
                  layout.Put(out, k, 4, {u, 0, 0, 0});
              });
        t.Draw(v);
        pictures[i] = gl.Read();
    }
    // Rows from the top: the cloth's rest is rows 9 and 10; the free edge
    // (column 17) reaches row 8 and above when up, row 11 and below when down.
    auto covered = [&](int picture, int x, int y) {
        return pictures[picture][size_t(y) * 20 + size_t(x)] != 0xFF000000u;
    };
    EXPECT_TRUE(covered(0, 17, 8));
    EXPECT_FALSE(covered(0, 17, 11));
    EXPECT_FALSE(covered(1, 17, 8));
    EXPECT_TRUE(covered(1, 17, 11));
    EXPECT_TRUE(covered(0, 2, 9) && covered(1, 2, 9));
    EXPECT_FALSE(covered(0, 2, 7) || covered(1, 2, 7));
}

// The crowd: each copy of the mesh (its number in the colour's alpha)
// stands where its instance puts it, through the stored view-projection.
// Decals take the opacity texture's alpha; their ground is lit looking up.
TEST(GlTechniques, CrowdCopiesStandAtTheirInstancesAndDecalsTakeTheOpacityTexture) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 8, 4);
    {
        Clear(gl.device);
        TableLayout layout("0:2, 2:4, 3:1");
        Technique t(gl.device, "IDI_CROWD_FX", "crowd", layout);
        t.Set("cvWorldSunColour", {0, 0, 0, 1});
        t.Set("cvWorldAmbientColour", kWhite);
        t.Matrix("cmInstanceVP", kIdentity);
        std::vector<float> instances(60 * 4, 0.0f);
        instances[0] = -0.5f;
        instances[4] = 0.5f;
        t.Array("cvInstanceArray", instances);
        std::vector<uint8_t> v;
        for (int copy = 0; copy < 2; ++copy) {
            Strip(layout, v, -0.25f, -1, 0.25f, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) {
                      layout.Put(out, k, 1, {1, 1, 1, float(copy * 256 / 60) / 255.0f});
                  });
            t.Draw(v);
        }
        EXPECT_EQ(gl.Pixel(1, 1), 0xFFFFFFFFu);
        EXPECT_EQ(gl.Pixel(3, 1), 0xFF000000u);
        EXPECT_EQ(gl.Pixel(4, 1), 0xFF000000u);
        EXPECT_EQ(gl.Pixel(5, 1), 0xFFFFFFFFu);
    }
    {
        Clear(gl.device);
        TableLayout layout("0:2, 2:4, 3:1, 3:1:1");
        gl.device->SetRenderState(kRsAlphaBlendEnable, 1);
        gl.device->SetRenderState(kRsSrcBlend, 5);
        gl.device->SetRenderState(kRsDestBlend, 6);
        ITexture* half = Texels(gl.device, 1, 1, {0x80FFFFFF});
        Technique t(gl.device, "IDI_WORLDDECAL_FX", "Skid", layout);
        std::vector<uint8_t> v;
        for (int i = 0; i < 2; ++i) {
            t.Texture("OPACITY_TEXTURE", i == 0 ? nullptr : half);
            Strip(layout, v, i == 0 ? -1 : 0, -1, i == 0 ? 0 : 1, 1, 0.5f,
                  [&](std::vector<uint8_t>& out, size_t k, float, float) { layout.Put(out, k, 1, kWhite); });
            t.Draw(v);
        }
        gl.device->SetRenderState(kRsAlphaBlendEnable, 0);
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1), Grey(0.75f)), 2) << std::hex << gl.Pixel(1, 1);
        // Blended over black by the opacity's alpha (the alpha written is the blend's).
        EXPECT_LE(ColourDistance(gl.Pixel(6, 1) | 0xFF000000u, Grey(0.75f * 128.0f / 255.0f)), 3)
            << std::hex << gl.Pixel(6, 1);
        half->Release();
    }
}

// The debugging polygons and the two screen blends each show their textures
// their own way.
TEST(GlTechniques, DebugPolygonsAndScreenBlendsShowTheirTexturesTheirOwnWay) {
    GlTestDevice gl;
    TM_OPEN_GL(gl, 4, 4);
    ITexture* first = Texels(gl.device, 1, 1, {0x40806020});
    ITexture* second = Texels(gl.device, 1, 1, {0x80FF8000});
    const struct {
        const char* resource;
        const char* technique;
        const char* layout;
        uint32_t expected;
    } cases[] = {
        {"IDI_DEBUGPOLY_FX", "screen_poly_rgba_texture", "0:3, 3:1", 0xFF806020},
        {"IDI_DEBUGPOLY_FX", "screen_poly_alpha_texture", "0:3, 3:1", 0xFF404040},
        {"IDI_DEBUGPOLY_FX", "screen_poly_fp32_texture", "0:3, 3:1", 0xFF808080},
        {"IDI_DEBUGPOLY_FX", "screen_poly_depth", "0:3, 3:1", 0xFF808080},
        {"IDI_DEBUGPOLY_FX", "screen_poly_double", "0:3, 3:1", 0xFFFFC040},
        {"IDI_DEBUGPOLY_FX", "screen_poly_multiply_textures_alpha", "0:3, 3:1", 0xFF803000},
        {"IDI_SCREENEFFECT_FX", "BlendTextures", "0:2, 2:4, 3:1", 0xFFC07010},
        {"IDI_SCREENEFFECT_FX", "CombineReflectionColourAndHeadlightAlpha", "0:2, 2:4, 3:1", 0xFF806020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        Clear(gl.device);
        TableLayout layout(c.layout);
        Technique t(gl.device, c.resource, c.technique, layout);
        t.Texture("DIFFUSE_TEXTURE", first);
        t.Texture("MISCMAP1_TEXTURE", second);
        t.Set("FilterBlend", {0.5f, 0, 0, 0});
        std::vector<uint8_t> v;
        Strip(layout, v, -1, -1, 1, 1, 0.5f, [&](std::vector<uint8_t>&, size_t, float, float) {});
        t.Draw(v);
        EXPECT_LE(ColourDistance(gl.Pixel(1, 1) | 0xFF000000u, c.expected), 2) << std::hex << gl.Pixel(1, 1);
    }
    first->Release();
    second->Release();
}

} // namespace
} // namespace platform::gfx::gl::test
