/*
 * Loads the program's own effect resources and compares them with a hand-written table of
 * technique names and annotation levels. Expand turns the shorthand of a table row into a flat
 * list, which the loading test matches index by index with the techniques of the effect. Two
 * smaller tests check states that come from declared defaults and the failure path for resources
 * that cannot be loaded. The fixture supplies the device and pool, and each test releases the
 * effects it creates.
 */
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/fx/Effect.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace platform::gfx::fx {
namespace {

// Each effect's techniques in order: "name shader[/shadowDetail]", several
// levels of one name separated by commas, names by semicolons; SIX stands for
// the six shadow techniques at level 2.
struct EffectTechniques {
    // Used to load the effect and also expected back as its name.
    const char* resource;
    const char* techniques;
};
// Order within a row matters, because techniques are compared by position, and a name may occur
// more than once. The row for IDI_WORLD_FX gives 4 + 1 + 1 + 6 + 1 = 13 techniques. "2/0" and "2"
// differ: the first demands a shadowDetail annotation of 0, the second that there is none.
const EffectTechniques kEffects[] = {
    {"IDI_STANDARD_FX", "standard 2; depth 2"},
    {"IDI_TREELEAVES_FX", "treeleaves 3; treeleaves 2; SIX; depth 2"},
    {"IDI_WORLD_FX", "world 3/3, 3/2, 3/1, 2/0; world 2; lowlod 2; SIX; depth 2"},
    {"IDI_WORLDBONE_FX", "world 3; world 2; lowlod 3; RenderLiSPSM 2; RenderLiSPSMMatrixPalette 2; "
                         "RenderLiSPSMAlphaTex 2; depth 2"},
    {"IDI_WORLDNORMALMAP_FX", "worldnormalmap 3/3, 3/2, 3/1, 2/0; lowlod 2; depth 2; SIX"},
    {"IDI_CAR_FX", "NoMatrixPalette 3/3, 3/2, 3/1, 2/0; MatrixPalette 3/3, 3/2, 3/1, 2/0; SIX; depth 2; "
                   "DepthMatrixPalette 2"},
    {"IDI_CARNORMALMAP_FX", "NoMatrixPalette 3/3, 3/2, 3/1, 3/0; MatrixPalette 3/3, 3/2, 3/1, 3/0; "
                            "NoMatrixPalette 2; MatrixPalette 2; SIX; depth 2; DepthMatrixPalette 2"},
    {"IDI_CARVINYL_FX", "NoMatrixPalette 3/3, 3/2, 3/1, 3/0, 2/0; MatrixPalette 3/3, 3/2, 3/1, 3/0, 2/0; "
                        "SIX; depth 2; DepthMatrixPalette 2"},
    {"IDI_VISUALTREATMENT_FX",
     "visualtreatment 2; visualtreatment_enchanced 2; visualtreatment_simple 2; "
     "visualtreatment_simple_enhanced 2; motionblur 2; composite_blur 2; screen_passthru 2"},
    {"IDI_PARTICLES_FX", "no_fuzzz 2; streak_flares 2; streak_flares 2; flares 2"},
    {"IDI_SKY_FX", "sky 2; depth 2; RenderLiSPSM 1; RenderLiSPSMMatrixPalette 1; RenderLiSPSMAlphaTex 1"},
    {"IDI_GRASSCARD_FX", "grasscard 3/1, 3/0; grasscard 2; lowlod 2; SIX; depth 2"},
    {"IDI_GRASSTERRAIN_FX", "grassterrain 3; grassterrain 2; lowlod 3; SIX; depth 2"},
    {"IDI_WORLDDEPTH_FX", "world 2; skinned 2"},
    {"IDI_SCREENEFFECT_FX",
     "PrepSmokeBuffers 2; CompositeSmoke 2; TwoPassBlur 2; GaussBlur5x5 2; DownScale4x4 2; DownScale2x2 2; "
     "DownScale2x2ForMotionBlur 2; DownScaleForBloom 2; BlendTextures 2; "
     "CombineReflectionColourAndHeadlightAlpha 2; ConvertYUVToRGB 2"},
    {"IDI_UCAP_FX", "main 3; main 2; main_1_1 2"},
    {"IDI_WATER_FX", "water 3; water 2; SIX; depth 2"},
    {"IDI_GHOSTCAR_FX", "MatrixPalette 2; NoMatrixPalette 2; SIX; depth 2; DepthMatrixPalette 2"},
    {"IDI_ROAD_FX", "world 3/3, 3/2, 3/1, 3/0; lowlod 2; world 2; SIX; depth 2"},
    {"IDI_ROADLIGHTMAP_FX", "main 3/3, 3/2, 3/1, 3/0; lowlod 2; main 2; SIX; depth 2"},
    {"IDI_WORLDCONSTANT_FX", "world 2; lowlod 2; depth 2; SIX"},
    {"IDI_TERRAIN_FX", "terrain 3/3, 3/2, 3/1, 2/0; lowlod 3/0; depth 2; SIX"},
    {"IDI_WORLDBAKEDLIGHTING_FX", "world 3/3, 3/2, 3/1, 3/0; lowlod 2; world 2; depth 2; SIX"},
    {"IDI_SHADOWMAPMESH_FX", "RenderLiSPSM 2"},
    {"IDI_DEBUGPOLY_FX",
     "screen_poly_rgba_texture 2; screen_poly_alpha_texture 2; screen_poly_1d_texture 2; "
     "screen_poly_fp32_texture 2; screen_poly_volume_texture 2; screen_poly_multiply_textures_alpha 2; "
     "screen_poly_alpha 2; screen_poly_double 2; screen_poly_depth 2"},
    {"IDI_CROWD_FX", "crowd 2"},
    {"IDI_WORLDDECAL_FX", "Skid 2; Scrape 2"},
    {"IDI_SMOKE_FX", "smoke 2"},
    {"IDI_FLAG_FX", "flag 3/3, 3/2, 3/1, 3/0; flag 2; lowlod 3; SIX; depth 2"},
    {"IDI_TUNNEL_FX", "tunnel 3/3, 3/2, 3/1, 2/0; lowlod 2; SIX; depth 2"},
    {"IDI_WORLDENVIROMAP_FX", "worldenviromap 3/3, 3/2, 3/1, 3/0; lowlod 2; worldenviromap 2; depth 2; SIX"},
    {"IDI_ALWAYSFACING_FX", "grasscard 3; grasscard 2; lowlod 3; SIX; depth 2"},
};

struct Expected {
    std::string name;
    int32_t shader;
    // Keeps a missing annotation apart from one with the value 0.
    bool hasShadowDetail;
    int32_t shadowDetail;
};

// Splits at semicolons into groups, then each group at commas into levels. "world 3/3, 2/0; depth
// 2" gives world with 3 and 3, world with 2 and 0, and depth with 2 and no shadowDetail.
std::vector<Expected> Expand(const std::string& text) {
    // This text does not contain SIX itself, so the recursive call below goes only one level deep.
    const std::string six =
        "RenderLiSPSM 2; RenderLiSPSMMatrixPalette 2; RenderLiSPSMAlphaTex 2; RenderTSM 2; "
        "RenderTSMMatrixPalette 2; RenderTSMAlphaTex 2";
    std::stringstream groups(text);
    std::string group;
    std::vector<Expected> out;
    while (std::getline(groups, group, ';')) {
        // Removes the space left after a semicolon. With it, the comparison with SIX would fail
        // and the name would come out empty.
        group.erase(0, group.find_first_not_of(' '));
        if (group == "SIX") {
            std::vector<Expected> shadows = Expand(six);
            out.insert(out.end(), shadows.begin(), shadows.end());
            continue;
        }
        // The name ends at the first space, so technique names in the table cannot contain one.
        std::string name = group.substr(0, group.find(' '));
        std::stringstream levels(group.substr(group.find(' ') + 1));
        std::string level;
        while (std::getline(levels, level, ',')) {
            Expected e{name, 0, false, 0};
            size_t slash = level.find('/');
            // Without a slash the position is npos and substr takes the whole level. The space
            // after a comma needs no trimming, as stoi skips leading white space; text without a
            // number would throw.
            e.shader = std::stoi(level.substr(0, slash));
            if (slash != std::string::npos) {
                e.hasShadowDetail = true;
                e.shadowDetail = std::stoi(level.substr(slash + 1));
            }
            out.push_back(e);
        }
    }
    return out;
}

// Holds only what the tests share; an effect is created inside the test that needs it.
struct DeviceFixture : ::testing::Test {
    DeviceFixture() {
        system = new RecordingSystem();
        PresentParameters pp;
        pp.windowed = 1;
        EXPECT_EQ(
            system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &device),
            kOk);
        EXPECT_EQ(CreateEffectPool(&pool), kOk);
    }
    ~DeviceFixture() override {
        pool->Release();
        device->Release();
        system->Release();
    }
    RecordingSystem* system;
    IGfxDevice* device = nullptr;
    EffectPool* pool = nullptr;
};

using ProgramEffects = DeviceFixture;

// Takes the table row by row and requires an exact match: the same number of techniques, in the
// same order, each with one pass and a shader annotation.
TEST_F(ProgramEffects, EveryEffectLoadsWithItsTechniquesAndAnnotations) {
    for (const EffectTechniques& row : kEffects) {
        // Adds the resource name to any failure in this round of the loop, which would otherwise
        // show only the line.
        SCOPED_TRACE(row.resource);
        Effect* effect = nullptr;
        std::string errors;
        ASSERT_EQ(CreateEffectFromResource(device, row.resource, pool, &effect, &errors), kOk) << errors;
        EXPECT_STREQ(effect->Name(), row.resource);

        std::vector<Expected> expected = Expand(row.techniques);
        EffectDesc desc;
        ASSERT_EQ(effect->GetDesc(&desc), kOk);
        // Must be fatal, since the loop runs to desc.techniques and indexes expected with the same
        // counter.
        ASSERT_EQ(desc.techniques, expected.size());
        for (uint32_t i = 0; i < desc.techniques; ++i) {
            Handle t = effect->GetTechnique(i);
            TechniqueDesc td;
            ASSERT_EQ(effect->GetTechniqueDesc(t, &td), kOk);
            // Compares the characters, because one side is a std::string.
            EXPECT_EQ(td.name, expected[i].name) << i;
            EXPECT_EQ(td.passes, 1u);
            EXPECT_EQ(effect->ValidateTechnique(t), kOk);
            int32_t shader = -1;
            EXPECT_EQ(effect->GetInt(effect->GetAnnotationByName(t, "shader"), &shader), kOk);
            EXPECT_EQ(shader, expected[i].shader) << td.name;
            Handle shadow = effect->GetAnnotationByName(t, "shadowDetail");
            // Presence is checked in both directions, so an annotation that the table does not
            // list is a failure too.
            ASSERT_EQ(shadow != nullptr, expected[i].hasShadowDetail) << td.name << " " << i;
            if (shadow) {
                int32_t value = -1;
                EXPECT_EQ(effect->GetInt(shadow, &value), kOk);
                EXPECT_EQ(value, expected[i].shadowDetail) << td.name << " " << i;
            }
        }
        effect->Release();
    }
}

// Sets no parameter before the pass begins, so the states read back come from what the resource
// itself declares.
TEST_F(ProgramEffects, DefaultsAndPassStatesComeFromTheEffectsOwnParameters) {
    Effect* effect = nullptr;
    ASSERT_EQ(CreateEffectFromResource(device, "IDI_WORLD_FX", pool, &effect, nullptr), kOk);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("depth")), kOk);
    uint32_t passes = 0;
    ASSERT_EQ(effect->Begin(&passes, kDoNotSaveState), kOk);
    ASSERT_EQ(effect->BeginPass(0), kOk);
    // There is no state manager on this effect, so its states arrive at the device and can be read
    // there.
    auto* recording = system->LastDevice();
    EXPECT_EQ(recording->RenderState(kRsCullMode), 1u);
    EXPECT_EQ(recording->RenderState(kRsColorWriteEnable), 15u);
    EXPECT_EQ(recording->SamplerStateValue(0, kSsAddressU), 1u);
    EXPECT_EQ(recording->SamplerStateValue(0, kSsMinFilter), 2u);
    EXPECT_EQ(effect->End(), kOk);
    effect->Release();
}

TEST_F(ProgramEffects, UnknownAndEmptyResourcesFailCleanly) {
    // A marker that must come back unchanged from both failed calls; it is compared and not
    // dereferenced.
    Effect* effect = reinterpret_cast<Effect*>(0x1);
    std::string errors;
    EXPECT_EQ(CreateEffectFromResource(device, "IDI_NOSUCH_FX", pool, &effect, &errors), kInvalidCall);
    // The message has to name the resource, so that a failed load can be traced to it.
    EXPECT_NE(errors.find("IDI_NOSUCH_FX"), std::string::npos);
    EXPECT_EQ(CreateEffectFromResource(device, "IDI_WORLDREFLECT_FX", pool, &effect, &errors), kInvalidCall);
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(effect, reinterpret_cast<Effect*>(0x1));
}

} // namespace
} // namespace platform::gfx::fx
