#pragma once
// The render-target table: 18 entries through which all off-screen drawing
// goes, made with the device and again after a reset, released before a
// reset and at shutdown; the environment cube map; binding an entry for
// drawing; and the targets other parts read (the environment cube map, the
// scene copy, the depth texture).
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace render {

struct RenderTargetEntry {
    int32_t id = 0;
    int32_t ownerView = 0; // not read by the renderer
    platform::gfx::ISurface* colour = nullptr;
    platform::gfx::ISurface* depth = nullptr;
    platform::gfx::ITexture* texture = nullptr;
    int32_t one = 1;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t created = 0;
};

constexpr int kRenderTargetCount = 18;
// Entries by index.
enum : int {
    kTargetBackBuffer = 0,
    kTargetScene = 1,
    kTargetBackBufferNoDepth = 3,
    kTargetShadowMap = 5,
    kTargetDepthTexture = 8,
    kTargetSceneCopy = 9,
    kTargetSmoke = 10,
    kTargetFirstCubeFace = 12, // +X, −X, +Y, −Y, +Z, −Z
};
constexpr uint32_t kCubeMapEdge = 256;

// Depth modes of an entry's creation: bit 0 a discardable depth surface;
// 3 no depth surface.
constexpr int kDepthDiscard = 1;
constexpr int kDepthNone = 3;

RenderTargetEntry* GetRenderTarget(int index);
// The entry bound last (null before any).
RenderTargetEntry* CurrentRenderTarget();

// The environment cube map: six {face surface, depth surface} pairs and the
// cube texture.
struct CubeEnvMap {
    platform::gfx::ISurface* faces[6] = {};
    platform::gfx::ISurface* depths[6] = {};
    platform::gfx::ICubeTexture* cube = nullptr;
};
const CubeEnvMap& GetCubeEnvMap();

// In order: entries 0, 1, 3; 8 when the device supports the depth texture;
// 9; 5 when shadows are on (option 14); the cube map and entries 12-17;
// entry 10. Nothing without a device.
void CreateRenderTargets();
// Entries 4 and 2 (2 with option 6 on), the depth-of-field texture, the
// cube map, entries 10 and 5, then every entry still marked created.
void ReleaseRenderTargets();
// Entry 9 at the screen size in the engine's render-target format.
void CreateScreenTarget();

// A render-target texture (one level, default pool) with its level-0
// surface and, unless the depth mode is kDepthNone, a depth surface of its
// own; the entry is marked created either way. A failure releases the entry
// (its surfaces null) and returns false.
bool CreateTargetEntry(int32_t id, int32_t ownerView, platform::gfx::IGfxDevice& device,
                       RenderTargetEntry& entry, platform::gfx::Format colourFormat,
                       platform::gfx::Format depthFormat, int32_t width, int32_t height, int depthMode);
bool CreateTargetEntryByIndex(int index, int32_t ownerView, platform::gfx::IGfxDevice& device,
                              platform::gfx::Format colourFormat, platform::gfx::Format depthFormat,
                              int32_t width, int32_t height, int depthMode);
// Colour surface, depth surface (never entry 1's, which is the device's)
// and texture released; the created flag cleared.
void ReleaseTargetEntry(RenderTargetEntry& entry);
void ReleaseTargetEntryByIndex(int index);

// Binds the entry's colour and depth surfaces, clears them when asked
// (colour only for entry 3), sets the viewport to the whole entry and makes
// it the current target. An entry without a colour surface (never made, or
// its creation failed) is refused: false, nothing bound, so its draws are
// skipped.
bool BindTarget(RenderTargetEntry& entry, bool clear, uint32_t colour);

platform::gfx::IBaseTexture* EnvironmentMapTexture();
platform::gfx::ITexture* SceneCopyTexture();
platform::gfx::ISurface* SceneCopySurface();
// The frame's depth texture (entry 8).
platform::gfx::IBaseTexture* DepthTexture();
// The depth-of-field texture holder: the render-target code releases it,
// nothing fills it.
platform::gfx::ITexture* DepthOfFieldTexture();

} // namespace render
