#pragma once
// The state manager every effect is given, and the render-state and
// sampler-state caches through which effects and the renderer's own code
// change device state: a value equal to the cached one costs no device call.
// Render thread only.
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/fx/EffectStateManager.h"

#include <cstdint>

// Cached render states, indexed by the device's render-state number, and
// sampler states at sampler × 13 + type (types 1..13).
constexpr uint32_t kSamplerStateCacheSize = platform::gfx::kSamplerCount * 13 + 14;
extern int32_t RenderStateCache[platform::gfx::kRenderStateCount];
extern int32_t SamplerStateCache[kSamplerStateCacheSize];

// Sets the state on the device only when it differs from the cached value
// (or nothing is cached for it) and caches it. States past the caches go to
// the device uncached.
platform::gfx::Result SetRenderStateCached(platform::gfx::IGfxDevice* device, uint32_t state, uint32_t value);
platform::gfx::Result SetSamplerStateCached(platform::gfx::IGfxDevice* device, uint32_t sampler,
                                            uint32_t type, uint32_t value);
// Caches the value and sets it on the device whatever was cached (the
// default device state, after which the device's values are known again).
platform::gfx::Result RecordRenderState(platform::gfx::IGfxDevice* device, uint32_t state, uint32_t value);
platform::gfx::Result RecordSamplerState(platform::gfx::IGfxDevice* device, uint32_t sampler, uint32_t type,
                                         uint32_t value);
// Forgets the cached values: the next set of each state reaches the device.
void ResetRenderStateCache();
void ResetSamplerStateCache();

class eEffectStateManager final : public platform::gfx::fx::IEffectStateManager {
public:
    // The device the calls go to: the effect system's, set when it starts
    // (null: every call answers invalid).
    void SetDevice(platform::gfx::IGfxDevice* device) { device_ = device; }

    // One static object: references are not counted.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    platform::gfx::Result SetRenderState(uint32_t state, uint32_t value) override;
    platform::gfx::Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;

    // Straight to the device.
    platform::gfx::Result SetTransform(uint32_t state, const float* matrix16) override;
    platform::gfx::Result SetMaterial(const platform::gfx::Material* material) override;
    platform::gfx::Result SetLight(uint32_t index, const platform::gfx::Light* light) override;
    platform::gfx::Result LightEnable(uint32_t index, bool enable) override;
    platform::gfx::Result SetTexture(uint32_t stage, platform::gfx::IBaseTexture* texture) override;
    platform::gfx::Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    platform::gfx::Result SetNPatchMode(float segments) override;
    platform::gfx::Result SetFVF(uint32_t fvf) override;
    platform::gfx::Result SetVertexShader(platform::gfx::IVertexShader* shader) override;
    platform::gfx::Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    platform::gfx::Result SetVertexShaderConstantI(uint32_t reg, const int32_t* data,
                                                   uint32_t count) override;
    platform::gfx::Result SetVertexShaderConstantB(uint32_t reg, const int32_t* data,
                                                   uint32_t count) override;
    platform::gfx::Result SetPixelShader(platform::gfx::IPixelShader* shader) override;
    platform::gfx::Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    platform::gfx::Result SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override;
    platform::gfx::Result SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override;

private:
    platform::gfx::IGfxDevice* Device() const { return device_; }
    platform::gfx::IGfxDevice* device_ = nullptr;
};

extern eEffectStateManager EffectStateManager;
