/*
 * Owns the table of effects together with the device, the pool and the parameter-name table they
 * share. InitEffects has to run first: it stores the device and pool before building anything,
 * because eEffect reads them back through the accessors here while it is constructed. Callers then
 * reach one effect by id, or all of them through the group calls, which walk the table in id order
 * and skip null entries. ShutdownEffects takes everything down and lets InitEffects run again.
 */
#include "render/effects/EffectSystem.h"

#include "core/Hash.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectClasses.h"
#include "render/effects/EffectStateManager.h"
#include "render/handoff/RenderOptions.h"

namespace fx = platform::gfx::fx;
using platform::gfx::IGfxDevice;

namespace {

// The position is the id, so the order has to match the EEFFECT_ numbering: entry 2, WORLD, is
// built as id 2. Moving a name would pair one id with another effect's descriptor.
const char* const kEffectNames[kEffectCount] = {
    "STANDARD",
    "TREELEAVES",
    "WORLD",
    "WORLDBONE",
    "WORLDNORMALMAP",
    "CARNORMALMAP",
    "CARVINYL",
    "CAR",
    "VISUAL_TREATMENT",
    "PARTICLES",
    "SKY",
    "GRASSCARD",
    "GRASSTERRAIN",
    "WorldDepthShader",
    "ScreenEffectShader",
    "UCAP",
    "WATER",
    "GHOSTCAR",
    "ROAD",
    "ROADLIGHTMAP",
    "WORLDCONSTANT",
    "TERRAIN",
    "WORLDBAKEDLIGHTING",
    "SHADOWMAPMESH",
    "DEBUGPOLY",
    "CROWD",
    "WORLDDECAL",
    "SMOKE",
    "FLAG",
    "TUNNEL",
    "WORLDENVIROMAP",
    "ALWAYSFACING",
};

IGfxDevice* TheDevice = nullptr;
fx::EffectPool* ThePool = nullptr;
EffectParameterTable TheTable;
eEffect* TheEffects[kEffectCount] = {};
bool Started = false;
bool HooksInstalled = false;

// The shadow option.
constexpr int kShadowDetailOption = 14;

} // namespace

platform::gfx::Result ResourceEffectSource::Load(IGfxDevice* device, const char* resourceName,
                                                 fx::EffectPool* pool, fx::Effect** out) {
    return fx::CreateEffectFromResource(device, resourceName, pool, out, nullptr);
}

EffectConstructor EffectConstructorFor(uint32_t id) {
    return id < kEffectCount ? &MakeEffectOfClass : nullptr;
}

const char* EffectNameForId(uint32_t id) {
    return id < kEffectCount ? kEffectNames[id] : nullptr;
}

bool InitEffects(IGfxDevice* device) {
    if (!device || Started) return false;
    Started = true;
    TheDevice = device;
    EffectStateManager.SetDevice(device);
    fx::CreateEffectPool(&ThePool);
    TheTable.Build();
    for (uint32_t id = 0; id < kEffectCount; ++id) {
        const uint32_t flags = id == EEFFECT_SKY ? kEffectFlagOwnIndexedDraw : 0;
        TheEffects[id] = MakeEffectOfClass(id, flags, &TheTable, FindEffectDescriptor(kEffectNames[id]));
    }
    // Set after the loop, so ModelLoadingHooksInstalled still answers false while the effects are
    // being built.
    HooksInstalled = true;
    return true;
}

bool ModelLoadingHooksInstalled() {
    return HooksInstalled;
}

void ShutdownEffects() {
    // Ended while its effect is still whole, so a derived OnEndTechnique can run; called from the
    // eEffect destructor, it would resolve to the base version.
    EndCurrentEffect();
    for (eEffect*& effect : TheEffects) {
        delete effect;
        effect = nullptr;
    }
    // Released after the effects that were created with it.
    if (ThePool) ThePool->Release();
    ThePool = nullptr;
    TheDevice = nullptr;
    EffectStateManager.SetDevice(nullptr);
    HooksInstalled = false;
    Started = false;
}

eEffect* GetEffect(uint32_t id) {
    return id < kEffectCount ? TheEffects[id] : nullptr;
}

IGfxDevice* EffectDevice() {
    return TheDevice;
}

fx::EffectPool* EffectPool() {
    return ThePool;
}

const EffectParameterTable& TheEffectParameterTable() {
    return TheTable;
}

// ScanTechniques asks for this while an effect is being built, so a later change of the option
// does not by itself alter an effect's technique lists.
int32_t EffectShadowDetailLimit() {
    return RenderPlatform::GetOption(kShadowDetailOption);
}

void SetEffectDetailLevels(int32_t maxShaderLevel, int32_t maxShadowDetail) {
    for (eEffect* effect : TheEffects) {
        if (!effect || effect->Id() == EEFFECT_ScreenEffectShader || effect->Id() == EEFFECT_VISUAL_TREATMENT)
            continue;
        effect->SetDetailLevels(maxShaderLevel, maxShadowDetail);
    }
}

// The effect that is running also has its technique ended here, by its own OnLostDevice.
void LoseAllEffects() {
    for (eEffect* effect : TheEffects)
        if (effect) effect->OnLostDevice();
}

void ResetAllEffects() {
    for (eEffect* effect : TheEffects)
        if (effect) effect->OnResetDevice();
}

void UpdateEffectTextures() {
    for (eEffect* effect : TheEffects)
        if (effect) effect->UpdateTextures();
}

// The descriptor turns the effect name into an id, and the table turns the parameter name's hash
// into a slot number. A parameter that the table knows but this effect does not bind is dropped by
// eEffect::SetInt.
void SetEffectInt(const char* effectName, const char* parameterName, int32_t value) {
    const EffectDescriptor* descriptor = FindEffectDescriptor(effectName);
    if (!descriptor || !parameterName) return;
    eEffect* effect = GetEffect(descriptor->id);
    const int32_t n = TheTable.Find(StringHash(parameterName));
    if (effect && n >= 0) effect->SetInt(uint32_t(n), value);
}

void ClearEffectDrawState() {
    EndCurrentEffect();
    ForcedTechniqueName = nullptr;
    ForcedSkinnedTechniqueName = nullptr;
    LowLodTechniqueMode = 0;
    DepthOnlyMode = 0;
}

void SetDefaultRenderState(uint32_t state, uint32_t value) {
    RecordRenderState(EffectDevice() ? EffectDevice() : render::RenderDevice(), state, value);
}

void SetDefaultSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    RecordSamplerState(EffectDevice() ? EffectDevice() : render::RenderDevice(), sampler, type, value);
}
