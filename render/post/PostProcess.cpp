#include "render/post/PostProcess.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/handoff/RenderPlatform.h"

#include <algorithm>
#include <cmath>

namespace render {

using namespace platform::gfx;

namespace {

// The reduced targets: level d's textures A and B.
constexpr int kA = 0, kB = 1;
ITexture* Reduced(int level, int which) {
    return RenderPlatform::ReducedRenderTarget(level * 2 + which).texture;
}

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

void DrawWithTable(ITexture* source, const char* technique, const SampleEntry* table) {
    eEffect* effect = GetEffect(EEFFECT_ScreenEffectShader);
    if (effect == nullptr) return;
    effect->Start(0, technique, 0);
    effect->SetVectorArray(EffectParam::cavSampleOffsetWeights, &table[0].u, kSampleTableEntries);
    effect->CommitChanges();
    effect->DrawFullScreenQuad(source, false);
    EndCurrentEffect();
}

LevelDesc LevelZero(ITexture* texture) {
    LevelDesc desc{};
    if (texture != nullptr) texture->GetLevelDesc(0, &desc);
    return desc;
}

} // namespace

int BloomSampleTable(uint32_t width, uint32_t height, SampleEntry table[kSampleTableEntries],
                     float deviation) {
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
    for (int i = 0; i < n; ++i)
        table[i].weight = float(weights[i] / sum);
    return n;
}

void BlurSampleTable(uint32_t size, SampleEntry table[kSampleTableEntries], float deviation, float scale,
                     bool horizontal) {
    const double side = size != 0 ? double(size) : 1.0;
    double weights[kSampleTableEntries];
    double sum = 0.0;
    for (int i = 0; i < kSampleTableEntries; ++i) {
        const double offset = double(i - 7) * 1.0;
        weights[i] = Gaussian(offset, deviation);
        sum += weights[i];
        const float along = float(offset / side);
        table[i] = horizontal ? SampleEntry{along, 0, 0, 0} : SampleEntry{0, along, 0, 0};
    }
    for (int i = 0; i < kSampleTableEntries; ++i)
        table[i].weight = float(double(scale) * weights[i] / sum);
}

void DownScale2x2Offsets(uint32_t width, uint32_t height, SampleEntry table[4]) {
    const float w = width != 0 ? float(width) : 1.0f, h = height != 0 ? float(height) : 1.0f;
    table[0] = SampleEntry{-0.5f / w, -0.5f / h, 0, 0};
    table[1] = SampleEntry{0.5f / w, -0.5f / h, 0, 0};
    table[2] = SampleEntry{-0.5f / w, 0.5f / h, 0, 0};
    table[3] = SampleEntry{0.5f / w, 0.5f / h, 0, 0};
}

float MotionBlurAmount(float speed) {
    if (!(speed > 10.0f)) return 0.0f;
    if (speed >= 130.0f) return 0.5f;
    return std::min((speed - 10.0f) / 120.0f, 0.5f);
}

float MotionBlurCompositeAmount(float amount) {
    return std::clamp(amount * 4.0f, 0.0f, 1.0f);
}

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

void TwoPassBlur(ITexture* source, bool horizontal, ISurface* target, float scale) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr || source == nullptr || target == nullptr) return;
    BeginScreenPass(device, target);
    const LevelDesc desc = LevelZero(source);
    SampleEntry table[kSampleTableEntries];
    BlurSampleTable(horizontal ? desc.width : desc.height, table, 1.0f, scale, horizontal);
    DrawWithTable(source, "TwoPassBlur", table);
}

ITexture* RunBloom(ITexture* sceneCopy, bool bloom) {
    ITexture* a1 = Reduced(1, kA);
    if (!bloom || RenderPlatform::GetOption(kBloomOption) == 0) return a1;
    ITexture* b0 = Reduced(0, kB);
    ITexture* b1 = Reduced(1, kB);
    if (sceneCopy == nullptr || b0 == nullptr || a1 == nullptr || b1 == nullptr) return a1;
    ISurface* a1Surface = nullptr;
    ISurface* b1Surface = nullptr;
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

} // namespace render
