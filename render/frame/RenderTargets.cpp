/*
 * Makes, binds and releases the surfaces in the render-target table and the environment cube map.
 * Some entries own their surfaces and others borrow them: the scene uses the back buffer entry's
 * depth surface, entry 3 its colour surface, and the cube face entries those held by the cube map.
 * The created flag and the entry's id tell the release code which case it has. Creation fills the
 * back buffer entry first because others copy its pointers, and BindTarget turns away an entry
 * left without a colour surface.
 */
#include "render/frame/RenderTargets.h"

#include "render/frame/ShadowMaps.h"

#include "render/handoff/D3DEngine.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"

namespace gfx = platform::gfx;

namespace render {
namespace {

RenderTargetEntry gEntries[kRenderTargetCount];
// May point at an entry outside the table, since BindTarget takes whatever entry it is handed.
// Such an entry must go through ReleaseTargetEntry before its storage ends, as that clears this
// pointer.
RenderTargetEntry* gCurrent = nullptr;
CubeEnvMap gCube;
gfx::ITexture* gDepthOfField = nullptr;

bool gInitialised = false;

// Ids have to be in place before a release or a bind, because both choose their behaviour by id.
// With the default id of 0, entry 1 would release the depth surface it only borrows, and entry 3
// would be cleared as if it had depth.
void InitialiseIds() {
    if (gInitialised) return;
    for (int i = 0; i < kRenderTargetCount; ++i)
        gEntries[i].id = i;
    gInitialised = true;
}

gfx::IGfxDevice* Device() {
    return RenderPlatform::Engine().Device();
}

void ReleaseCubeEnvMap() {
    for (int i = 0; i < 6; ++i) {
        ReleaseHeld(gCube.faces[i]);
        ReleaseHeld(gCube.depths[i]);
        // The face entries lent these surfaces: they are gone with the map.
        RenderTargetEntry& e = gEntries[kTargetFirstCubeFace + i];
        e.colour = nullptr;
        e.depth = nullptr;
    }
    ReleaseHeld(gCube.cube);
}

// The face entries are filled only once the cube and all twelve surfaces exist. After a failure
// part way, what was made stays in gCube for ReleaseCubeEnvMap, and the entries keep no colour
// surface, so binding them is refused.
bool CreateCubeEnvMap(gfx::IGfxDevice& device) {
    if (gfx::Failed(device.CreateCubeTexture(kCubeMapEdge, 1, gfx::kUsageRenderTarget, gfx::Format::A8R8G8B8,
                                             gfx::Pool::Default, &gCube.cube)))
        return false;
    for (int i = 0; i < 6; ++i) {
        if (gfx::Failed(gCube.cube->GetCubeMapSurface(gfx::CubeFace(i), 0, &gCube.faces[i]))) return false;
        if (gfx::Failed(device.CreateDepthStencilSurface(kCubeMapEdge, kCubeMapEdge, gfx::Format::D24S8,
                                                         gfx::MultiSampleType::None, 0, false,
                                                         &gCube.depths[i])))
            return false;
    }
    for (int i = 0; i < 6; ++i) {
        RenderTargetEntry& e = gEntries[kTargetFirstCubeFace + i];
        e.colour = gCube.faces[i];
        e.depth = gCube.depths[i];
        // A face is drawn through its surface alone; the texture to sample is the whole cube, from
        // EnvironmentMapTexture.
        e.texture = nullptr;
        e.width = e.height = int32_t(kCubeMapEdge);
        e.created = 0; // the cube map releases them
    }
    return true;
}

} // namespace

RenderTargetEntry* GetRenderTarget(int index) {
    InitialiseIds();
    return index >= 0 && index < kRenderTargetCount ? &gEntries[index] : nullptr;
}

RenderTargetEntry* CurrentRenderTarget() {
    return gCurrent;
}

const CubeEnvMap& GetCubeEnvMap() {
    return gCube;
}

// Expects an entry that holds nothing, since the pointers are overwritten without a release. The
// steps are chained, so the first failure skips the rest and the cleanup drops whatever was
// already made.
bool CreateTargetEntry(int32_t id, int32_t ownerView, gfx::IGfxDevice& device, RenderTargetEntry& entry,
                       gfx::Format colourFormat, gfx::Format depthFormat, int32_t width, int32_t height,
                       int depthMode) {
    entry.id = id;
    entry.ownerView = ownerView;
    entry.width = width;
    entry.height = height;
    entry.created = 1;
    bool ok =
        gfx::Succeeded(device.CreateTexture(uint32_t(width), uint32_t(height), 1, gfx::kUsageRenderTarget,
                                            colourFormat, gfx::Pool::Default, &entry.texture)) &&
        gfx::Succeeded(entry.texture->GetSurfaceLevel(0, &entry.colour));
    // The mode is compared as a whole before its bit is tested, because kDepthNone (3) also has
    // the discard bit set. Mode 0 gives a kept depth surface, 1 a discardable one and 3 none.
    if (ok && depthMode != kDepthNone)
        ok = gfx::Succeeded(device.CreateDepthStencilSurface(uint32_t(width), uint32_t(height), depthFormat,
                                                             gfx::MultiSampleType::None, 0,
                                                             (depthMode & kDepthDiscard) != 0, &entry.depth));
    if (!ok) {
        ReleaseTargetEntry(entry);
        entry.created = 1; // still marked: its release is safe
    }
    return ok;
}

bool CreateTargetEntryByIndex(int index, int32_t ownerView, gfx::IGfxDevice& device, gfx::Format colourFormat,
                              gfx::Format depthFormat, int32_t width, int32_t height, int depthMode) {
    RenderTargetEntry* entry = GetRenderTarget(index);
    return entry && CreateTargetEntry(index, ownerView, device, *entry, colourFormat, depthFormat, width,
                                      height, depthMode);
}

// Used for table entries and for the cleanup of a failed creation. Entries that borrow their
// surfaces, apart from entry 1's depth, must have those pointers nulled elsewhere instead of
// coming through here.
void ReleaseTargetEntry(RenderTargetEntry& entry) {
    ReleaseHeld(entry.colour);
    // Entry 1 shares the device's depth surface, which entry 0 holds.
    if (entry.id != kTargetScene)
        ReleaseHeld(entry.depth);
    else
        entry.depth = nullptr;
    ReleaseHeld(entry.texture);
    entry.created = 0;
    // Keeps CurrentRenderTarget from returning an entry whose surfaces are gone.
    if (gCurrent == &entry) gCurrent = nullptr;
}

void ReleaseTargetEntryByIndex(int index) {
    if (RenderTargetEntry* entry = GetRenderTarget(index)) ReleaseTargetEntry(*entry);
}

// Call it on a fresh table or after ReleaseRenderTargets, as the fixed entries are overwritten
// without a release. Without a device the table is left as it was.
void CreateRenderTargets() {
    InitialiseIds();
    gfx::IGfxDevice* device = Device();
    if (!device) return;
    const int32_t w = RenderPlatform::ScreenWidth();
    const int32_t h = RenderPlatform::ScreenHeight();

    // 0: the back buffer with the device's depth surface.
    RenderTargetEntry& back = gEntries[kTargetBackBuffer];
    back.width = w;
    back.height = h;
    back.created = 1;
    device->GetBackBuffer(&back.colour);
    device->GetDepthStencilSurface(&back.depth);

    // 1: the scene target, multisampled with anti-aliasing, on the device's
    // depth surface.
    RenderTargetEntry& scene = gEntries[kTargetScene];
    scene.width = w;
    scene.height = h;
    scene.created = 1;
    gfx::LevelDesc backDesc;
    // Stands in when the back buffer or its description can't be had; otherwise the scene target
    // takes the back buffer's own format.
    gfx::Format backFormat = gfx::Format::X8R8G8B8;
    if (back.colour && gfx::Succeeded(back.colour->GetDesc(&backDesc))) backFormat = backDesc.format;
    // The level serves twice: above 0 it selects non-maskable multisampling, and it is then passed
    // on as the quality level. At 0 the target is a plain one.
    const uint32_t fsaa = RenderPlatform::Options().fsaaLevel;
    device->CreateRenderTarget(uint32_t(w), uint32_t(h), backFormat,
                               fsaa > 0 ? gfx::MultiSampleType::NonMaskable : gfx::MultiSampleType::None,
                               fsaa, false, &scene.colour);
    // Borrowed without a reference of its own, so entry 0 must be filled before this line.
    // ReleaseTargetEntry drops this pointer by id instead of releasing it.
    scene.depth = back.depth;

    // 3: the back buffer without depth; the back buffer's reference is
    // entry 0's.
    RenderTargetEntry& flat = gEntries[kTargetBackBufferNoDepth];
    flat.colour = back.colour;
    flat.depth = nullptr;
    flat.width = w;
    flat.height = h;
    // Left unmarked so that the final sweep in ReleaseRenderTargets passes it by; otherwise the
    // back buffer would be released twice.
    flat.created = 0;

    if (RenderPlatform::NeedsDepthTexture())
        CreateTargetEntryByIndex(kTargetDepthTexture, 25, *device, gfx::Format::R32F, gfx::Format::D24S8, w,
                                 h, 0);
    RenderPlatform::Engine().CreateScreenTarget();
    const int32_t shadows = RenderPlatform::Options().shadowDetail;
    if (shadows != 0) {
        // The shadow map is square, and its edge depends on the detail option, not on the screen
        // size.
        const int32_t size = ShadowMapSize(shadows);
        CreateTargetEntryByIndex(kTargetShadowMap, 27, *device, gfx::Format::R32F, gfx::Format::D24S8, size,
                                 size, 0);
    }
    CreateCubeEnvMap(*device);
    // About a quarter of the screen each way, rounded down to a multiple of 8 first so that both
    // sides come out even. A 1366 by 768 screen gives 1360 / 4 = 340 by 768 / 4 = 192.
    CreateTargetEntryByIndex(kTargetSmoke, 13, *device, gfx::Format::A8R8G8B8, gfx::Format::D24S8,
                             (w - w % 8) / 4, (h - h % 8) / 4, 0);
}

void CreateScreenTarget() {
    gfx::IGfxDevice* device = Device();
    if (!device) return;
    // The depth format is never used here, since kDepthNone skips the depth surface.
    CreateTargetEntryByIndex(kTargetSceneCopy, 0, *device, RenderPlatform::Engine().RenderTargetFormat(),
                             gfx::Format::Unknown, RenderPlatform::ScreenWidth(),
                             RenderPlatform::ScreenHeight(), kDepthNone);
}

// The cube map goes before the sweep, which also nulls the pointers its face entries borrowed.
// Entries released by name have their created flag cleared, so the sweep doesn't take them a
// second time.
void ReleaseRenderTargets() {
    InitialiseIds();
    ReleaseTargetEntry(gEntries[4]);
    if (RenderPlatform::Options().roadReflection != 0) ReleaseTargetEntry(gEntries[2]);
    ReleaseHeld(gDepthOfField);
    ReleaseCubeEnvMap();
    ReleaseTargetEntry(gEntries[kTargetSmoke]);
    ReleaseTargetEntry(gEntries[kTargetShadowMap]);
    for (RenderTargetEntry& e : gEntries)
        if (e.created) ReleaseTargetEntry(e);
    // Entry 3 lent entry 0's back buffer.
    gEntries[kTargetBackBufferNoDepth].colour = nullptr;
    gCurrent = nullptr;
}

// Check the result before drawing: on false the previously bound target is still in place, and
// draws would land there.
bool BindTarget(RenderTargetEntry& entry, bool clear, uint32_t colour) {
    gfx::IGfxDevice* device = Device();
    if (!device || !entry.colour) return false;
    device->SetRenderTarget(0, entry.colour);
    device->SetDepthStencilSurface(entry.depth);
    if (clear) {
        // Entry 3 has no depth surface, and Direct3D fails a clear that asks for depth or stencil
        // without one.
        const uint32_t flags = entry.id == kTargetBackBufferNoDepth
                                   ? gfx::kClearTarget
                                   : gfx::kClearTarget | gfx::kClearZBuffer | gfx::kClearStencil;
        device->Clear(flags, colour, 1.0f, 0);
    }
    device->SetViewport(gfx::Viewport{0, 0, uint32_t(entry.width), uint32_t(entry.height), 0.0f, 1.0f});
    gCurrent = &entry;
    return true;
}

// Null until the cube texture has been made.
gfx::IBaseTexture* EnvironmentMapTexture() {
    return gCube.cube;
}

gfx::ITexture* SceneCopyTexture() {
    return gEntries[kTargetSceneCopy].texture;
}

gfx::ISurface* SceneCopySurface() {
    return gEntries[kTargetSceneCopy].colour;
}

gfx::IBaseTexture* DepthTexture() {
    return gEntries[kTargetDepthTexture].texture;
}

gfx::ITexture* DepthOfFieldTexture() {
    return gDepthOfField;
}

} // namespace render
