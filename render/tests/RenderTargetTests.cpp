/*
 * Checks the table of render targets: which surfaces the options call for, which entries borrow a
 * surface owned elsewhere, how everything is let go, and what a bind sends to the device. Start
 * brings up a recording device and rebuilds the table under the wanted options; the tests then
 * read the entries back or compare the device's log. Entries that borrow the back buffer or the
 * cube map's faces keep created at 0.
 */
#include "render/frame/RenderTargets.h"
#include "render/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace render {
namespace {

namespace gfx = platform::gfx;

class RenderTargetTest : public PlatformTest {
protected:
    // A device at 640 × 480 windowed, then the table made again with the
    // given shadow option and depth-texture need.
    void Start(int32_t shadows, bool depthTexture, gfx::RecordingScript script = DesktopScript()) {
        MakeSystem(std::move(script));
        ASSERT_TRUE(StartDevice());
        // Starting the device has already filled the table, so it is released before the options
        // change and is then built from the new ones.
        ReleaseRenderTargets();
        RenderPlatform::Options().shadowDetail = shadows;
        // The smoke option is what asks for the depth texture here. The world pass effect is held
        // at 0 so that only smoke varies between tests.
        RenderPlatform::Options().smoke = depthTexture ? 1 : 0;
        RenderPlatform::Options().worldPassEffect = 0;
        CreateRenderTargets();
    }
    uint32_t Count(const std::string& entry) {
        return uint32_t(std::count(device->Log().begin(), device->Log().end(), entry));
    }
    // Gives -1 for a null surface or a failed description, so an absent target can be compared
    // like any other width.
    static int32_t Width(gfx::ISurface* surface) {
        gfx::LevelDesc desc;
        return surface && gfx::Succeeded(surface->GetDesc(&desc)) ? int32_t(desc.width) : -1;
    }
};

TEST_F(RenderTargetTest, TheTableHoldsEachEntryAsTheOptionsAsk) {
    // The shadow size does not simply grow with the option: 1, 2 and 3 give 1024, 1600 and 2048,
    // but 4 gives 1024 again.
    struct Case {
        int32_t shadows;
        bool depthTexture;
        int32_t shadowSize; // 0: no entry 5
    } cases[] = {{0, false, 0}, {1, true, 1024}, {2, false, 1600}, {3, true, 2048}, {4, false, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadows);
        Start(c.shadows, c.depthTexture);
        const int32_t w = RenderPlatform::ScreenWidth(), h = RenderPlatform::ScreenHeight();
        gfx::ISurface* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(&back), gfx::kOk);
        // GetBackBuffer adds a reference, which is given back at once. Only the address is
        // compared below, and the device keeps the surface alive.
        back->Release();
        const RenderTargetEntry& e0 = *GetRenderTarget(kTargetBackBuffer);
        EXPECT_EQ(e0.colour, back);
        EXPECT_NE(e0.depth, nullptr);
        const RenderTargetEntry& scene = *GetRenderTarget(kTargetScene);
        EXPECT_EQ(scene.depth, e0.depth); // the device's depth surface, shared
        EXPECT_EQ(Width(scene.colour), w);
        const RenderTargetEntry& flat = *GetRenderTarget(kTargetBackBufferNoDepth);
        EXPECT_EQ(flat.colour, back);
        EXPECT_EQ(flat.depth, nullptr);
        EXPECT_EQ(flat.created, 0);
        const RenderTargetEntry& copy = *GetRenderTarget(kTargetSceneCopy);
        EXPECT_EQ(SceneCopyTexture(), copy.texture);
        EXPECT_EQ(SceneCopySurface(), copy.colour);
        EXPECT_EQ(copy.depth, nullptr);
        EXPECT_EQ(Width(copy.colour), w);
        const RenderTargetEntry& shadow = *GetRenderTarget(kTargetShadowMap);
        EXPECT_EQ(shadow.created != 0, c.shadowSize != 0);
        EXPECT_EQ(Width(shadow.colour), c.shadowSize ? c.shadowSize : -1);
        EXPECT_EQ(DepthTexture() != nullptr, c.depthTexture);
        const RenderTargetEntry& smoke = *GetRenderTarget(kTargetSmoke);
        // The screen size is rounded down to a multiple of 8 before the division, so the result is
        // even: a width of 1366 becomes 1360 and then 340, where plain division would give 341.
        EXPECT_EQ(smoke.width, (w - w % 8) / 4);
        EXPECT_EQ(smoke.height, (h - h % 8) / 4);
        EXPECT_NE(smoke.depth, nullptr);
        for (int i = 0; i < 6; ++i) {
            const RenderTargetEntry& face = *GetRenderTarget(kTargetFirstCubeFace + i);
            EXPECT_EQ(face.colour, GetCubeEnvMap().faces[i]);
            EXPECT_EQ(face.depth, GetCubeEnvMap().depths[i]);
            EXPECT_EQ(face.width, 256);
            // The cube map owns these surfaces and the entries only point at them, hence created
            // stays 0.
            EXPECT_EQ(face.created, 0);
        }
        EXPECT_EQ(EnvironmentMapTexture(), GetCubeEnvMap().cube);
        for (int never : {2, 4, 6, 7, 11})
            EXPECT_EQ(GetRenderTarget(never)->colour, nullptr) << never;
        // Each case starts a new system, so the targets go first, while their device still exists.
        // The settings store is installed again last, after the platform state has been reset.
        ReleaseRenderTargets();
        ResetAll();
        RenderPlatform::ResetPlatformState();
        RenderPlatform::SetSettingsStore(&store);
    }
}

TEST_F(RenderTargetTest, ReleaseLetsEveryTargetObjectGoOnceAndTheDeviceSurfacesToo) {
    Start(1, true);
    std::vector<std::string> labels;
    for (int i = 0; i < kRenderTargetCount; ++i) {
        const RenderTargetEntry& e = *GetRenderTarget(i);
        if (i == kTargetBackBuffer || i == kTargetBackBufferNoDepth) continue; // the device's own
        // The scene's depth surface is left out because it is the device's own, shared with entry
        // 0, and is not a target object to be released by label.
        for (const gfx::IResource* r :
             {static_cast<const gfx::IResource*>(e.colour),
              static_cast<const gfx::IResource*>(i == kTargetScene ? nullptr : e.depth),
              static_cast<const gfx::IResource*>(e.texture)})
            if (r) labels.push_back(gfx::RecordingLabel(r));
    }
    labels.push_back(gfx::RecordingLabel(GetCubeEnvMap().cube));
    // An object can be reached through more than one entry, so duplicates are removed before
    // counting.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    // The cube map's 13 are the cube itself, six faces and six depth surfaces. The total is 25.
    EXPECT_EQ(labels.size(), 1u + 3u + 2u + 3u + 13u + 3u); // 1, 8, 9, 5, cube map, 10
    EXPECT_EQ(device->ImplicitSurfacesHeld(), 2u);          // entry 0: back buffer and depth
    device->ClearLog();
    ReleaseRenderTargets();
    // Exactly one line per object: none would mean a leak, and two would mean that a shared object
    // was released twice.
    for (const std::string& label : labels)
        EXPECT_EQ(Count("Release " + label), 1u) << label;
    EXPECT_EQ(device->ImplicitSurfacesHeld(), 0u);
    for (int i = 0; i < kRenderTargetCount; ++i) {
        EXPECT_EQ(GetRenderTarget(i)->created, 0) << i;
        EXPECT_EQ(GetRenderTarget(i)->colour, nullptr) << i;
    }
    EXPECT_EQ(EnvironmentMapTexture(), nullptr);
    EXPECT_EQ(DepthTexture(), nullptr);
    // Released twice: nothing more goes.
    ReleaseRenderTargets();
    EXPECT_EQ(device->ImplicitSurfacesHeld(), 0u);
}

TEST_F(RenderTargetTest, BindingSetsSurfacesClearsAndSetsTheViewport) {
    Start(0, false);
    RenderTargetEntry& scene = *GetRenderTarget(kTargetScene);
    device->ClearLog();
    ASSERT_TRUE(BindTarget(scene, true, 0xFF102030u));
    // The order matters: the surfaces are bound before the clear so that it reaches the new
    // target. As in Direct3D 9, flag 7 joins colour, depth and stencil, cleared here to depth 1
    // and stencil 0.
    const std::vector<std::string> expected = {
        "SetRenderTarget 0 " + gfx::RecordingLabel(scene.colour),
        "SetDepthStencilSurface " + gfx::RecordingLabel(scene.depth),
        "Clear 7 FF102030 1 0",
        "SetViewport 0 0 640 480 0 1",
    };
    EXPECT_EQ(device->Log(), expected);
    EXPECT_EQ(CurrentRenderTarget(), &scene);
    EXPECT_EQ(device->BoundRenderTarget(), scene.colour);

    RenderTargetEntry& smoke = *GetRenderTarget(kTargetSmoke);
    // Without a clear the colour argument has no effect. The viewport follows the target, not the
    // screen: 640 / 4 = 160 by 480 / 4 = 120.
    ASSERT_TRUE(BindTarget(smoke, false, 0));
    EXPECT_EQ(device->CurrentViewport().width, uint32_t(smoke.width));
    EXPECT_EQ(device->Log().back(), "SetViewport 0 0 160 120 0 1");

    device->ClearLog();
    ASSERT_TRUE(BindTarget(*GetRenderTarget(kTargetBackBufferNoDepth), true, 0x00000000u));
    // The null has to be set explicitly, or the smoke target's smaller depth surface would stay
    // bound beside the back buffer.
    EXPECT_EQ(device->Log()[1], "SetDepthStencilSurface null");
    EXPECT_EQ(device->Log()[2], "Clear 1 00000000 1 0"); // colour only
}

// A target whose creation failed stays marked created with no surfaces: it
// is released safely and never bound, so its draws are skipped.
TEST_F(RenderTargetTest, AFailedTargetIsNeverBound) {
    gfx::RecordingScript script = DesktopScript();
    // Refusing this one format makes both the shadow map and the depth texture fail, while the
    // options passed to Start ask for both.
    script.refusedTargetFormats = {gfx::Format::R32F};
    Start(1, true, script);
    for (int index : {kTargetShadowMap, kTargetDepthTexture}) {
        RenderTargetEntry& e = *GetRenderTarget(index);
        EXPECT_EQ(e.created, 1) << index;
        EXPECT_EQ(e.colour, nullptr);
        EXPECT_EQ(e.texture, nullptr);
        EXPECT_EQ(e.depth, nullptr);
        // The bind has to give up before its first device call, so the log stays empty and the
        // earlier target stays bound.
        gfx::ISurface* before = device->BoundRenderTarget();
        device->ClearLog();
        EXPECT_FALSE(BindTarget(e, true, 0));
        EXPECT_TRUE(device->Log().empty());
        EXPECT_EQ(device->BoundRenderTarget(), before);
    }
    EXPECT_EQ(DepthTexture(), nullptr);
    EXPECT_NE(GetRenderTarget(kTargetSmoke)->colour, nullptr); // the rest are made
    // Release has to step over the entries marked created whose pointers are null, and still let
    // go of the device's two surfaces.
    ReleaseRenderTargets();
    EXPECT_EQ(device->ImplicitSurfacesHeld(), 0u);
}

} // namespace
} // namespace render
