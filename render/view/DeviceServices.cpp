/*
 * Answers small questions about the device and brackets the drawing of the screen overlay. The
 * special textures are looked up once into a table that SpecialTexture then reads. Screenshots
 * work in steps: a request raises a flag, a surface may be chosen, and SaveScreenshot writes that
 * surface or else the back buffer. BeginScreenOverlay and EndScreenOverlay change shared render
 * state and have to be called as a pair.
 */
#include "render/view/DeviceServices.h"

#include "core/Hash.h"
#include "platform/gfx/image/JpegImage.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/resources/Textures.h"
#include "render/view/ViewPlatform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace gfx = platform::gfx;

namespace render {
namespace {

// Null until eLookupSpecialTextures has run.
TextureInfo* gSpecial[kSpecialTextureCount] = {};
gfx::ISurface* gScreenshotSurface = nullptr;

struct ShaderRow {
    const char* vertex;
    const char* pixel;
    int level;
};
// The last matching row wins.
constexpr ShaderRow kShaderRows[] = {
    {"vs_4_0", "ps_4_0", 3}, {"vs_3_0", "ps_3_0", 3}, {"vs_2_0", "ps_2_0", 2},
    {"vs_2_a", "ps_2_a", 2}, {"vs_1_1", "ps_1_1", 1},
};

// A null text matches nothing, so a device that reports no profile is accepted here.
bool BeginsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

TextureInfo* SpecialTexture(int slot) {
    return slot >= 0 && slot < kSpecialTextureCount ? gSpecial[slot] : nullptr;
}

// Slots 0 to 3 get a texture each; slots 4 to 8 share the one found for "GHOSTCAR".
void eLookupSpecialTextures() {
    static const char* const kNames[4] = {"RVM", "RVM_MASK", "PIP_MASK", "WHITE16X16_NOALPHA"};
    for (int i = 0; i < 4; ++i)
        gSpecial[i] = GetTextureInfo(StringHash(kNames[i]), 0);
    TextureInfo* ghost = GetTextureInfo(StringHash("GHOSTCAR"), 0);
    for (int i = 4; i < kSpecialTextureCount; ++i)
        gSpecial[i] = ghost;
}

// Both profiles have to match the same row. "vs_2_0" with "ps_2_0" gives 2, while the mixed pair
// "vs_2_a" with "ps_2_0" matches no row and keeps the starting 3.
int MeasureShaderLevel(gfx::IGfxDevice* device) {
    int level = 3;
    if (!device) return level;
    const char* vertex = device->VertexShaderProfile();
    const char* pixel = device->PixelShaderProfile();
    for (const ShaderRow& row : kShaderRows)
        if (BeginsWith(vertex, row.vertex) && BeginsWith(pixel, row.pixel)) level = row.level;
    return level;
}

bool IsShaderLevelAtLeast(int level) {
    return RenderPlatform::Engine().ShaderLevel() >= level;
}

void RequestScreenshot() {
    RenderPlatform::ScreenshotRequested = 1;
}

void SetScreenshotSurface(gfx::ISurface* surface) {
    gScreenshotSurface = surface;
}

void SaveScreenshot(const char* prefix) {
    gfx::IGfxDevice* device = RenderPlatform::Engine().Device();
    if (!device) return;
    std::string name;
    for (unsigned n = 0;; ++n) {
        char text[32];
        // At least three digits: 7 gives "007" and 1000 gives "1000". Even a ten-digit number fits
        // the 32 bytes.
        std::snprintf(text, sizeof text, "qrvKelmorath%03u.jpg", n);
        name = std::string(prefix ? prefix : "") + text;
        std::FILE* existing = std::fopen(name.c_str(), "rb");
        if (!existing) break;
        std::fclose(existing);
    }
    gfx::ISurface* surface = gScreenshotSurface;
    // Set only when the back buffer is fetched, which hands over a reference. That one is released
    // at the end; a surface chosen by SetScreenshotSurface is not.
    gfx::ISurface* held = nullptr;
    if (!surface) {
        if (gfx::Failed(device->GetBackBuffer(&held))) return;
        surface = held;
    }
    gfx::image::SaveSurfaceToJpegFile(*device, *surface, name.c_str());
    if (held) held->Release();
}

void BeginScreenOverlay() {
    RenderPlatform::Engine().ApplyDefaultState(RenderPlatform::Options());
    CullingEnabled = 0;
    // The transforms of view 0 without the alternative projection; the
    // world stretches x back to a 4:3 shape on a wide screen.
    const eViewPlatform& record = *eViewPlatform::Get(0);
    ViewRenderState view;
    view.viewId = 0;
    std::memcpy(view.viewMatrix, &record.view, sizeof view.viewMatrix);
    std::memcpy(view.viewProjection, &record.viewProjection, sizeof view.viewProjection);
    std::memcpy(view.altViewProjection, &record.viewProjection, sizeof view.altViewProjection);
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With a ScreenAspect() of 1.7778 the x scale is 1.2266667 / 1.7778 = 0.69.
    if (RenderPlatform::IsWideScreen()) world[0] = 1.2266667f / RenderPlatform::ScreenAspect();
    if (eEffect* effect = GetEffect(EEFFECT_WORLD)) effect->SetTransforms(world, &view, false);
    gfx::IGfxDevice* device = EffectDevice();
    // Comes after ApplyDefaultState, so that a default which turns depth on cannot undo it.
    SetRenderStateCached(device, gfx::kRsZWriteEnable, 0);
    SetRenderStateCached(device, gfx::kRsZEnable, 0);
}

// Sets fixed values instead of restoring earlier ones, so the brackets must not be nested: an
// inner end would turn culling and depth back on for the outer overlay.
void EndScreenOverlay() {
    CullingEnabled = 1;
    gfx::IGfxDevice* device = EffectDevice();
    SetRenderStateCached(device, gfx::kRsZEnable, 1);
    SetRenderStateCached(device, gfx::kRsZWriteEnable, 1);
}

} // namespace render
