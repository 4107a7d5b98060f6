/*
 * Filters render-state and sampler-state changes through two process-wide caches, so a repeated
 * value is answered without a device call. The free functions own the caches, and the
 * EffectStateManager object feeds its own render and sampler states into them, so effects and
 * other callers share one record. Its remaining setters forward to the device uncached. A state
 * changed on the device by another route leaves its entry out of step, so a reset or a Record call
 * has to follow before the cached setters match the device again.
 */
#include "render/effects/EffectStateManager.h"

using platform::gfx::IGfxDevice;
using platform::gfx::kInvalidCall;
using platform::gfx::Result;

int32_t RenderStateCache[platform::gfx::kRenderStateCount];
int32_t SamplerStateCache[kSamplerStateCacheSize];

eEffectStateManager EffectStateManager;

namespace {

// Whether a cache entry holds the device's value: cleared entries always
// reach the device, whatever number they hold.
bool RenderStateKnown[platform::gfx::kRenderStateCount];
bool SamplerStateKnown[kSamplerStateCacheSize];

// Gives each sampler and type pair its own slot: sampler 0 fills 1 to 13, sampler 1 starts at 14,
// and sampler 2 with type 5 lands on 2 × 13 + 5 = 31. Slot 0 stays unused. A pair outside the
// ranges returns false and leaves position untouched.
bool SamplerPosition(uint32_t sampler, uint32_t type, uint32_t* position) {
    if (sampler >= platform::gfx::kSamplerCount || type == 0 || type > 13) return false;
    *position = sampler * 13 + type;
    return true;
}

} // namespace

Result SetRenderStateCached(IGfxDevice* device, uint32_t state, uint32_t value) {
    if (!device) return kInvalidCall;
    if (state >= platform::gfx::kRenderStateCount) return device->SetRenderState(state, value);
    // The flag is tested with the number because the arrays start at zero: without it, the first
    // request to set a state to 0 would be skipped. Both sides are signed, so 0xFFFFFFFF is stored
    // as -1 and also compared as -1.
    if (RenderStateKnown[state] && RenderStateCache[state] == int32_t(value)) return platform::gfx::kOk;
    RenderStateCache[state] = int32_t(value);
    RenderStateKnown[state] = true;
    return device->SetRenderState(state, value);
}

Result SetSamplerStateCached(IGfxDevice* device, uint32_t sampler, uint32_t type, uint32_t value) {
    if (!device) return kInvalidCall;
    uint32_t at = 0;
    // A pair without a slot must leave here, since at is still 0 and would name the wrong entry.
    if (!SamplerPosition(sampler, type, &at)) return device->SetSamplerState(sampler, type, value);
    if (SamplerStateKnown[at] && SamplerStateCache[at] == int32_t(value)) return platform::gfx::kOk;
    SamplerStateCache[at] = int32_t(value);
    SamplerStateKnown[at] = true;
    return device->SetSamplerState(sampler, type, value);
}

// Dropping the flag first makes the comparison in SetRenderStateCached fail, so an equal value is
// sent too. With a null device the entry stays unknown, and the next set with a device goes
// through.
Result RecordRenderState(IGfxDevice* device, uint32_t state, uint32_t value) {
    if (state < platform::gfx::kRenderStateCount) RenderStateKnown[state] = false;
    return SetRenderStateCached(device, state, value);
}

Result RecordSamplerState(IGfxDevice* device, uint32_t sampler, uint32_t type, uint32_t value) {
    uint32_t at = 0;
    if (SamplerPosition(sampler, type, &at)) SamplerStateKnown[at] = false;
    return SetSamplerStateCached(device, sampler, type, value);
}

// Clears the flags alone: the old numbers stay in RenderStateCache, where code reading the array
// directly still sees them.
void ResetRenderStateCache() {
    for (bool& known : RenderStateKnown)
        known = false;
}

void ResetSamplerStateCache() {
    for (bool& known : SamplerStateKnown)
        known = false;
}

Result eEffectStateManager::SetRenderState(uint32_t state, uint32_t value) {
    return SetRenderStateCached(Device(), state, value);
}

Result eEffectStateManager::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    return SetSamplerStateCached(Device(), sampler, type, value);
}

// The hand-through calls: the same arguments to the device, its result back.
#define PASS_THROUGH(call)                                                                                   \
    IGfxDevice* device = Device();                                                                           \
    return device ? device->call : kInvalidCall

// PASS_THROUGH expands to a declaration and a return, so it has to be the whole body of a method.
Result eEffectStateManager::SetTransform(uint32_t state, const float* matrix16) {
    PASS_THROUGH(SetTransform(state, matrix16));
}
Result eEffectStateManager::SetMaterial(const platform::gfx::Material* material) {
    PASS_THROUGH(SetMaterial(material));
}
Result eEffectStateManager::SetLight(uint32_t index, const platform::gfx::Light* light) {
    PASS_THROUGH(SetLight(index, light));
}
Result eEffectStateManager::LightEnable(uint32_t index, bool enable) {
    PASS_THROUGH(LightEnable(index, enable));
}
Result eEffectStateManager::SetTexture(uint32_t stage, platform::gfx::IBaseTexture* texture) {
    PASS_THROUGH(SetTexture(stage, texture));
}
// Unlike sampler states, texture-stage states have no cache, so equal values are sent again.
Result eEffectStateManager::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    PASS_THROUGH(SetTextureStageState(stage, type, value));
}
Result eEffectStateManager::SetNPatchMode(float segments) {
    PASS_THROUGH(SetNPatchMode(segments));
}
Result eEffectStateManager::SetFVF(uint32_t fvf) {
    PASS_THROUGH(SetFVF(fvf));
}
Result eEffectStateManager::SetVertexShader(platform::gfx::IVertexShader* shader) {
    PASS_THROUGH(SetVertexShader(shader));
}
// No range check or copy is made here: data must hold as much as the device reads for count.
Result eEffectStateManager::SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
    PASS_THROUGH(SetVertexShaderConstantF(reg, data, count));
}
Result eEffectStateManager::SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) {
    PASS_THROUGH(SetVertexShaderConstantI(reg, data, count));
}
Result eEffectStateManager::SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) {
    PASS_THROUGH(SetVertexShaderConstantB(reg, data, count));
}
Result eEffectStateManager::SetPixelShader(platform::gfx::IPixelShader* shader) {
    PASS_THROUGH(SetPixelShader(shader));
}
Result eEffectStateManager::SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) {
    PASS_THROUGH(SetPixelShaderConstantF(reg, data, count));
}
Result eEffectStateManager::SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) {
    PASS_THROUGH(SetPixelShaderConstantI(reg, data, count));
}
Result eEffectStateManager::SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) {
    PASS_THROUGH(SetPixelShaderConstantB(reg, data, count));
}

#undef PASS_THROUGH
