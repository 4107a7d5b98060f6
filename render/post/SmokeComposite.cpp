/*
 * Draws smoke into its own buffer, blurs it there and merges it with a copy of the scene taken
 * beforehand. The steps depend on each other: the copy comes before the scene target is rewritten,
 * the smoke buffer gets its depth before the smoke is drawn, and the blur comes before the merge.
 * TwoPassBlur from the post-processing passes does the blurring, with reduced texture B1 as the
 * stop in between.
 */
#include "render/post/SmokeComposite.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/RenderPlatform.h"
#include "render/lighting/TimeOfDay.h"
#include "render/particles/Emitters.h"
#include "render/post/PostProcess.h"

namespace render {

using namespace platform::gfx;

namespace {

// The tap weights of one blur pass sum to this, so the two passes together weigh 2.5 * 2.5 = 6.25.
constexpr float kSmokeBlurScale = 2.5f;

// Sets test and write together, since passes in between turn depth testing off.
void DepthOn(IGfxDevice* device) {
    SetRenderStateCached(device, kRsZEnable, 1);
    SetRenderStateCached(device, kRsZWriteEnable, 1);
}

} // namespace

// Nothing is touched unless the effect, both targets and the scene copy are present. B1 and the
// smoke effect are optional: without B1 the smoke is merged unblurred, and without the effect the
// buffer is merged as cleared.
void CompositeSmoke(const ViewRenderState& view, uint32_t ringIndex) {
    IGfxDevice* device = RenderDevice();
    eEffect* screen = GetEffect(EEFFECT_ScreenEffectShader);
    RenderTargetEntry* scene = GetRenderTarget(kTargetScene);
    RenderTargetEntry* smoke = GetRenderTarget(kTargetSmoke);
    ITexture* copy = SceneCopyTexture();
    ISurface* copySurface = SceneCopySurface();
    ITexture* b1 = RenderPlatform::ReducedRenderTarget(3).texture;
    if (device == nullptr || screen == nullptr || scene == nullptr || smoke == nullptr || copy == nullptr ||
        copySurface == nullptr || smoke->texture == nullptr)
        return;
    // 1-2. The scene as it stands, copied for the depth fill and the blend.
    SetEffectPassMode(2);
    DepthOn(device);
    ResetSamplerStateCache();
    if (scene->colour != nullptr) device->StretchRect(scene->colour, copySurface, TextureFilter::None);
    // 3-4. The smoke buffer cleared, colour and depth.
    if (!BindTarget(*smoke, true, 0)) return;
    // Colour starts at 0 so that pixels without smoke add none, and depth starts at 1, the far
    // end, before the next pass fills it.
    device->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    DepthOn(device);
    SetRenderStateCached(device, kRsAlphaBlendEnable, 0);
    ResetRenderStateCache();
    SetRenderStateCached(device, kRsAlphaTestEnable, 0);
    // 5. Its depth from the scene's, so the scene hides the smoke behind it.
    screen->Start(0, "PrepSmokeBuffers", 0);
    screen->SetTexture(EffectParam::DEPTHBUFFER_TEXTURE, DepthTexture());
    screen->CommitChanges();
    screen->DrawFullScreenQuad(copy, false);
    EndCurrentEffect();
    // 6-8. The smoke balls, lit by the sun.
    DepthOn(device);
    if (eEffect* balls = GetEffect(EEFFECT_SMOKE)) {
        // Without time-of-day lighting the two sun parameters are not set here and the smoke is
        // still drawn.
        const TimeOfDayLighting* light = GetTimeOfDayLighting();
        if (light != nullptr && balls->IsBound(EffectParam::cvInstanceWorldSunColour))
            balls->SetVector(EffectParam::cvInstanceWorldSunColour, light->sunColour);
        if (light != nullptr && balls->IsBound(EffectParam::cvInstanceWorldSunPosition))
            balls->SetVector(EffectParam::cvInstanceWorldSunPosition, light->sunPosition);
        balls->SetMatrixTransposed(EffectParam::cmInstanceVP, view.viewProjection);
        EmitterSystem::DrawSmokeBatches(ringIndex);
        EndCurrentEffect();
    }
    // 9. Blurred across into B1 and down again into the smoke buffer.
    device->SetDepthStencilSurface(nullptr);
    ISurface* b1Surface = nullptr;
    if (b1 != nullptr) b1->GetSurfaceLevel(0, &b1Surface);
    // The smoke buffer cannot be blurred in place, as a pass must not read the texture it writes,
    // so the first pass goes to B1 and the second comes back. TwoPassBlur clears its target, so
    // the blurred smoke replaces the sharp one.
    if (b1Surface != nullptr) {
        TwoPassBlur(smoke->texture, true, b1Surface, kSmokeBlurScale);
        TwoPassBlur(b1, false, smoke->colour, kSmokeBlurScale);
        b1Surface->Release();
    }
    // 10-11. Over the scene target.
    BindTarget(*scene, false, 0);
    SetRenderStateCached(device, kRsZEnable, 0);
    screen->Start(0, "CompositeSmoke", 0);
    screen->SetTexture(EffectParam::MISCMAP1_TEXTURE, smoke->texture);
    ResetRenderStateCache();
    ResetSamplerStateCache();
    SetRenderStateCached(device, kRsAlphaTestEnable, 0);
    screen->CommitChanges();
    screen->DrawFullScreenQuad(copy, false);
    EndCurrentEffect();
    // 12.
    DepthOn(device);
    ResetSamplerStateCache();
}

} // namespace render
