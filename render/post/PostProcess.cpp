/*
 * Builds bloom, camera motion blur and the movie picture as full-screen draws on the device. Bloom
 * and blur passes read one texture while writing another, with the reduced textures A0, A1, B0 and
 * B1 as scratch space, so the order of passes matters and whatever they held before is lost. The
 * table functions only do arithmetic and fill the arrays that the drawing functions upload.
 * ComputeMotionBlur runs first and fills a MotionBlurVector, which MotionBlur later scales and
 * draws from. B0 serves both bloom and motion blur, and each fills it afresh before reading it.
 */
#include "render/post/PostProcess.h"

#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/RenderPlatform.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/Views.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <cmath>

namespace render {

using namespace platform::gfx;

namespace {

// The reduced targets: level d's textures A and B.
constexpr int kA = 0, kB = 1;
// Entries are stored in pairs per level, so level 1 with kB is 1 * 2 + 1 = entry 3. The pointer is
// borrowed and may be null; callers check it.
ITexture* Reduced(int level, int which) {
    return RenderPlatform::ReducedRenderTarget(level * 2 + which).texture;
}

// The normal density at offset. The deviation must not be 0, since the variance divides. The
// callers normalise the result themselves, so only the ratios between weights reach the shader.
double Gaussian(double offset, double deviation) {
    const double variance = deviation * deviation;
    return std::exp(-(offset * offset) / (2.0 * variance)) /
           std::sqrt(2.0 * 3.14159265358979323846 * variance);
}

// Alpha blending, the cached sampler state and depth off; the target with
// no depth surface, cleared to 0.
void BeginScreenPass(IGfxDevice* device, ISurface* target) {
    SetRenderStateCached(device, kRsAlphaBlendEnable, 0);
    ResetSamplerStateCache();
    SetRenderStateCached(device, kRsZEnable, 0);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(kClearTarget, 0, 1.0f, 0);
}

// Uploads the table as one four-float vector per entry, so the table must hold all
// kSampleTableEntries entries and SampleEntry must stay exactly four packed floats. Without the
// effect nothing is drawn, and the target keeps the 0 that BeginScreenPass cleared it to.
void DrawWithTable(ITexture* source, const char* technique, const SampleEntry* table) {
    eEffect* effect = GetEffect(EEFFECT_ScreenEffectShader);
    if (effect == nullptr) return;
    effect->Start(0, technique, 0);
    effect->SetVectorArray(EffectParam::cavSampleOffsetWeights, &table[0].u, kSampleTableEntries);
    effect->CommitChanges();
    effect->DrawFullScreenQuad(source, false);
    EndCurrentEffect();
}

// A null texture gives a description of zeros; the table builders then take a side of 0 as 1, so
// they never divide by 0.
LevelDesc LevelZero(ITexture* texture) {
    LevelDesc desc{};
    if (texture != nullptr) texture->GetLevelDesc(0, &desc);
    return desc;
}

} // namespace

int BloomSampleTable(uint32_t width, uint32_t height, SampleEntry table[kSampleTableEntries],
                     float deviation) {
    // The whole table is uploaded, so the three entries past the 13 taps must carry weight 0 and
    // add nothing.
    for (int i = 0; i < kSampleTableEntries; ++i)
        table[i] = SampleEntry{0, 0, 0, 0};
    const double w = width != 0 ? double(width) : 1.0, h = height != 0 ? double(height) : 1.0;
    int n = 0;
    double sum = 0.0;
    double weights[kSampleTableEntries] = {};
    for (int j = -2; j <= 2; ++j)
        for (int k = -2; k <= 2; ++k) {
            if (std::abs(j) + std::abs(k) > 2) continue;
            weights[n] = Gaussian(std::sqrt(double(j * j + k * k)), deviation);
            table[n] = SampleEntry{float(j / w), float(k / h), 0.0f, 0.0f};
            sum += weights[n];
            ++n;
        }
    // Dividing has to wait for a second loop because the sum is known only after the last tap.
    for (int i = 0; i < n; ++i)
        table[i].weight = float(weights[i] / sum);
    return n;
}

// Builds a one-dimensional Gaussian whose weights sum to scale instead of 1, so a scale above 1
// strengthens the picture as it blurs it. For a side of 256 the last tap lies at 8 / 256 =
// 0.03125. Only the coordinate along the chosen axis moves; the other stays 0.
void BlurSampleTable(uint32_t size, SampleEntry table[kSampleTableEntries], float deviation, float scale,
                     bool horizontal) {
    const double side = size != 0 ? double(size) : 1.0;
    double weights[kSampleTableEntries];
    double sum = 0.0;
    for (int i = 0; i < kSampleTableEntries; ++i) {
        // Sixteen taps cannot be centred on a texel: entry 7 is the centre, with seven taps before
        // it and eight after.
        const double offset = double(i - 7) * 1.0;
        weights[i] = Gaussian(offset, deviation);
        sum += weights[i];
        const float along = float(offset / side);
        table[i] = horizontal ? SampleEntry{along, 0, 0, 0} : SampleEntry{0, along, 0, 0};
    }
    for (int i = 0; i < kSampleTableEntries; ++i)
        table[i].weight = float(double(scale) * weights[i] / sum);
}

// Writes four entries with weight 0 and leaves the rest of a longer table alone, so a caller that
// uploads 16 entries has to zero them first, as MotionBlur does. For a width of 1280 the
// horizontal offsets are +-0.5 / 1280, about +-0.00039.
void DownScale2x2Offsets(uint32_t width, uint32_t height, SampleEntry table[4]) {
    const float w = width != 0 ? float(width) : 1.0f, h = height != 0 ? float(height) : 1.0f;
    table[0] = SampleEntry{-0.5f / w, -0.5f / h, 0, 0};
    table[1] = SampleEntry{0.5f / w, -0.5f / h, 0, 0};
    table[2] = SampleEntry{-0.5f / w, 0.5f / h, 0, 0};
    table[3] = SampleEntry{0.5f / w, 0.5f / h, 0, 0};
}

// The ramp (speed - 10) / 120 is cut at 0.5, which it reaches at speed 70: speed 40 gives 0.25,
// and speed 100 would give 0.75 but returns 0.5.
float MotionBlurAmount(float speed) {
    // Written as a negated comparison so that a speed that is not a number also gives 0.
    if (!(speed > 10.0f)) return 0.0f;
    if (speed >= 130.0f) return 0.5f;
    return std::min((speed - 10.0f) / 120.0f, 0.5f);
}

// Rises four times as fast as the amount and is full from 0.25 on: speed 25 gives amount 0.125 and
// composite 0.5, speed 40 already gives 1.
float MotionBlurCompositeAmount(float amount) {
    return std::clamp(amount * 4.0f, 0.0f, 1.0f);
}

// The tap spacing comes from the source's level 0, not from the target level, so the taps land one
// source texel apart. The surface reference fetched here is released after the draw; an early
// return before that leaves the device untouched.
void DownScaleForBloom(ITexture* source, ITexture* target, const char* technique, uint32_t level,
                       float deviation) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr || source == nullptr || target == nullptr) return;
    ISurface* surface = nullptr;
    if (Failed(target->GetSurfaceLevel(level, &surface)) || surface == nullptr) return;
    BeginScreenPass(device, surface);
    const LevelDesc desc = LevelZero(source);
    SampleEntry table[kSampleTableEntries];
    BloomSampleTable(desc.width, desc.height, table, deviation);
    DrawWithTable(source, technique, table);
    surface->Release();
}

// The side length is taken along the blur axis, width for a horizontal pass and height for a
// vertical one. The target is borrowed and not released here. It is cleared before the draw, so it
// must not belong to the source texture.
void TwoPassBlur(ITexture* source, bool horizontal, ISurface* target, float scale) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr || source == nullptr || target == nullptr) return;
    BeginScreenPass(device, target);
    const LevelDesc desc = LevelZero(source);
    SampleEntry table[kSampleTableEntries];
    BlurSampleTable(horizontal ? desc.width : desc.height, table, 1.0f, scale, horizontal);
    DrawWithTable(source, "TwoPassBlur", table);
}

// Each pass reads what the one before wrote: scene copy to B0, B0 to A1, A1 to B1, B1 back to A1.
// The last write has to land in A1 because that is the texture returned. A1 may itself be null,
// and the caller then gets null.
ITexture* RunBloom(ITexture* sceneCopy, bool bloom) {
    ITexture* a1 = Reduced(1, kA);
    if (!bloom || RenderPlatform::GetOption(kBloomOption) == 0) return a1;
    ITexture* b0 = Reduced(0, kB);
    ITexture* b1 = Reduced(1, kB);
    if (sceneCopy == nullptr || b0 == nullptr || a1 == nullptr || b1 == nullptr) return a1;
    ISurface* a1Surface = nullptr;
    ISurface* b1Surface = nullptr;
    // If a surface cannot be fetched its pointer stays null, and the TwoPassBlur calls that would
    // write to it return without drawing.
    a1->GetSurfaceLevel(0, &a1Surface);
    b1->GetSurfaceLevel(0, &b1Surface);
    DownScaleForBloom(sceneCopy, b0, "DownScaleForBloom", 0, 1.0f);
    TwoPassBlur(b0, true, a1Surface, 1.0f);
    TwoPassBlur(a1, false, b1Surface, 1.0f);
    TwoPassBlur(b1, true, a1Surface, 1.0f);
    if (a1Surface != nullptr) a1Surface->Release();
    if (b1Surface != nullptr) b1Surface->Release();
    return a1;
}

// Turns the camera's velocity into view space, keeps only its direction there, and lets the speed
// decide the strength. Moving straight along view +z at speed 40 with engineLook 0 gives raw
// shifts {-1, -1, 1, 1} times 0.25 * 0.01 * 1.2, so {-0.003, -0.003, 0.003, 0.003}. The composite
// amount and speed are filled in even when it returns false.
bool ComputeMotionBlur(int viewId, const ViewRenderState& view, MotionBlurVector& out) {
    out = MotionBlurVector{};
    const eView& v = GetView(viewId);
    float speed = 0.0f;
    float direction[3] = {0, 0, 0};
    if (v.camera != nullptr) {
        float velocity[3];
        ViewCamerasService::Get().Velocity(v.camera, velocity);
        // One component that is not finite would spread through the speed and every shift, so it
        // is dropped to 0 here.
        for (float& c : velocity)
            if (!std::isfinite(c)) c = 0.0f;
        speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
        // The velocity is multiplied as a row vector by the upper 3 x 3 part of the view matrix;
        // the translation in m[12] to m[14] is left out because a direction has no position.
        const float* m = view.viewMatrix;
        for (int c = 0; c < 3; ++c)
            direction[c] = velocity[0] * m[c] + velocity[1] * m[4 + c] + velocity[2] * m[8 + c];
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        for (float& c : direction)
            c = length > 0.0f ? c / length : 0.0f;
    }
    bool wanted = false;
    // After a camera cut the shifts stay 0 and the result false. Between speeds 1 and 10 the
    // shifts are computed, but the amount of 0 cancels them below.
    if (speed > 1.0f && !GetCameraCutFlag()) {
        const float x = direction[0], y = direction[1], z = direction[2];
        out.shift[0] = -x - z;
        out.shift[1] = -z - y;
        out.shift[2] = z - x;
        out.shift[3] = z - y;
        wanted = speed > 10.0f && (viewId == 1 || viewId == 2);
    }
    const float amount = MotionBlurAmount(speed);
    const IVisualTreatment* treatment = IVisualTreatment::Get();
    // Ranges from 1.2 with engineLook 0 to 3.6 with engineLook 2, the top of the range UpdateLooks
    // clamps it to. Without a treatment it is 1.2.
    const float scale = 1.2f * (treatment != nullptr ? treatment->engineLook : 0.0f) + 1.2f;
    for (float& c : out.shift)
        c *= amount * 0.01f * scale;
    out.composite = MotionBlurCompositeAmount(amount);
    out.speed = speed;
    return wanted;
}

// Draws with whatever effect, texture and target the caller has set up. Tap i is moved by -i times
// the shift of its edge, so the taps run from the unshifted picture to seven steps away. With
// shifts {-0.003, -0.003, 0.003, 0.003} and scale 1.2 a step is 0.0036, and tap 7 spans u from
// 0.0252 to 0.9748: the picture is drawn in towards its middle.
void DrawMotionBlurQuad(const ViewRenderState& view, const MotionBlurVector& blur, float scale) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr) return;
    float v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = blur.shift[k] * scale;
    const RenderTargetEntry* target = GetRenderTarget(view.targetEntry);
    const int32_t screen = RenderPlatform::ScreenHeight();
    // The bottom edge's v is the target's share of the screen height, for example 240 / 480 = 0.5.
    // It falls back to 1 when there is no target or the height is 0.
    const float c = target != nullptr && screen > 0 ? float(target->height) / float(screen) : 1.0f;
    struct Vertex {
        float x, y, z;
        float uv[8][2];
    };
    // Three position floats and sixteen coordinates, 19 * 4 = 76 bytes; this size is also the
    // stride handed to the draw.
    static_assert(sizeof(Vertex) == 76);
    Vertex quad[4] = {{-1, -1, 1, {}}, {-1, 1, 1, {}}, {1, -1, 1, {}}, {1, 1, 1, {}}};
    for (int i = 0; i < 8; ++i) {
        const float t = float(i);
        quad[0].uv[i][0] = 0 - t * v[0];
        quad[0].uv[i][1] = c - t * v[3];
        quad[1].uv[i][0] = 0 - t * v[0];
        quad[1].uv[i][1] = 0 - t * v[1];
        quad[2].uv[i][0] = 1 - t * v[2];
        quad[2].uv[i][1] = c - t * v[3];
        quad[3].uv[i][0] = 1 - t * v[2];
        quad[3].uv[i][1] = 0 - t * v[1];
    }
    device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(Vertex));
}

// Everything it needs is checked before any device state changes, so a missing piece leaves the
// frame as it was. The scene is copied first because the copy is sampled twice, by the take-down
// and by the final composite.
void MotionBlur(const MotionBlurVector& blur, const ViewRenderState& view) {
    IGfxDevice* device = RenderDevice();
    eEffect* treatment = GetEffect(EEFFECT_VISUAL_TREATMENT);
    eEffect* screen = GetEffect(EEFFECT_ScreenEffectShader);
    RenderTargetEntry* scene = GetRenderTarget(kTargetScene);
    ITexture* copy = SceneCopyTexture();
    ISurface* copySurface = SceneCopySurface();
    ITexture* a0 = Reduced(0, kA);
    ITexture* b0 = Reduced(0, kB);
    RenderTargetEntry* target = GetRenderTarget(view.targetEntry);
    if (device == nullptr || treatment == nullptr || screen == nullptr || scene == nullptr ||
        copy == nullptr || copySurface == nullptr || a0 == nullptr || b0 == nullptr || target == nullptr)
        return;
    ISurface* a0Surface = nullptr;
    ISurface* b0Surface = nullptr;
    a0->GetSurfaceLevel(0, &a0Surface);
    b0->GetSurfaceLevel(0, &b0Surface);
    // 1.
    if (scene->colour != nullptr) device->StretchRect(scene->colour, copySurface, TextureFilter::None);
    SetRenderStateCached(device, kRsZEnable, 0);
    SetRenderStateCached(device, kRsZWriteEnable, 0);
    ResetSamplerStateCache();
    device->SetDepthStencilSurface(nullptr);
    // 2.
    float params[4] = {8, 25, 0, 0};
    screen->SetVector(EffectParam::cvBlurParams, params);
    screen->SetTexture(EffectParam::DEPTHBUFFER_TEXTURE, DepthTexture());
    // 3. The 2 x 2 take-down into B0.
    SetRenderStateCached(device, kRsAlphaBlendEnable, 0);
    SetRenderStateCached(device, kRsAlphaTestEnable, 0);
    // Zeroed as a whole because only the first four entries are filled but all 16 are uploaded.
    SampleEntry offsets[kSampleTableEntries] = {};
    DownScale2x2Offsets(uint32_t(RenderPlatform::ScreenWidth()), uint32_t(RenderPlatform::ScreenHeight()),
                        offsets);
    screen->Start(0, "DownScale2x2ForMotionBlur", 0);
    screen->SetVectorArray(EffectParam::cavSampleOffsetWeights, &offsets[0].u, kSampleTableEntries);
    device->SetRenderTarget(0, b0Surface);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(kClearTarget, 0, 1.0f, 0);
    screen->CommitChanges();
    screen->DrawFullScreenQuad(copy, false);
    // 4-5. Two blurs along the shifts, B0 -> A0 -> B0.
    treatment->Start(0, "motionblur", 0);
    // The same array serves all the passes with only its first component changed: 8 for the screen
    // effect, 3 for the two blurs, then the composite amount.
    params[0] = 3;
    // A0 and B0 swap roles between the blurs so that neither is read while it is the target. The
    // second blur's steps are four times as long as the first's, 1.2 against 0.3, and spread the
    // already smeared picture further.
    device->SetRenderTarget(0, a0Surface);
    treatment->SetTexture(EffectParam::MOTIONBLUR_TEXTURE, b0);
    treatment->SetVector(EffectParam::cvBlurParams, params);
    treatment->CommitChanges();
    DrawMotionBlurQuad(view, blur, 0.3f);
    device->SetRenderTarget(0, b0Surface);
    treatment->SetTexture(EffectParam::MOTIONBLUR_TEXTURE, a0);
    treatment->SetVector(EffectParam::cvBlurParams, params);
    treatment->CommitChanges();
    DrawMotionBlurQuad(view, blur, 1.2f);
    // 6-7. Composited into the view's target.
    SetRenderStateCached(device, kRsZEnable, 0);
    SetRenderStateCached(device, kRsZWriteEnable, 0);
    // Clearing the view's target loses nothing: the picture is rebuilt from the scene copy and the
    // blurred B0.
    device->SetRenderTarget(0, target->colour);
    device->Clear(kClearTarget, 0, 1.0f, 0);
    treatment->SetTexture(EffectParam::DEPTHBUFFER_TEXTURE, DepthTexture());
    treatment->SetTexture(EffectParam::MOTIONBLUR_TEXTURE, b0);
    treatment->Start(0, "composite_blur", 0);
    params[0] = blur.composite;
    treatment->SetVector(EffectParam::cvBlurParams, params);
    treatment->CommitChanges();
    treatment->DrawFullScreenQuad(copy, false);
    EndCurrentEffect();
    // 8.
    SetRenderStateCached(device, kRsZEnable, 1);
    SetRenderStateCached(device, kRsZWriteEnable, 1);
    ResetSamplerStateCache();
    // The passes above ran without a depth surface, so the target's own is bound again for the
    // draws that follow.
    device->SetDepthStencilSurface(target->depth);
    if (a0Surface != nullptr) a0Surface->Release();
    if (b0Surface != nullptr) b0Surface->Release();
}

// All three planes are needed, otherwise nothing is touched. On return the depth surface is still
// unbound and depth testing is off, so a caller that needs them has to set them again.
void ConvertYUVToRGB(ISurface* target, IBaseTexture* y, IBaseTexture* u, IBaseTexture* v) {
    IGfxDevice* device = RenderDevice();
    eEffect* effect = GetEffect(EEFFECT_ScreenEffectShader);
    if (device == nullptr || effect == nullptr || y == nullptr || u == nullptr || v == nullptr) return;
    // The target is bound before it is cleared, so the clear reaches the
    // surface the picture goes to.
    if (target != nullptr) device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(nullptr);
    device->Clear(kClearTarget, 0, 1.0f, 0);
    SetRenderStateCached(device, kRsAlphaBlendEnable, 0);
    SetRenderStateCached(device, kRsAlphaTestEnable, 0);
    SetRenderStateCached(device, kRsZEnable, 0);
    effect->Start(0, "ConvertYUVToRGB", 0);
    effect->SetTexture(EffectParam::MISCMAP1_TEXTURE, u);
    effect->SetTexture(EffectParam::MISCMAP2_TEXTURE, v);
    const float width = float(RenderPlatform::ScreenWidth()), height = float(RenderPlatform::ScreenHeight());
    // A 4 : 3 screen is 1.333 and so takes the letterbox, while 1280 x 720 is 1.78 and is filled.
    // The height test keeps a height of 0 out of the division.
    if (height > 0.0f && width / height > 1.34f)
        effect->DrawFullScreenQuad(y, false);
    else
        effect->DrawLetterboxQuad(y, false);
    EndCurrentEffect();
}

} // namespace render
