#pragma once
// The renderer's 32 shader effects as a whole: their creation on the device,
// the parameter-name table they bind against, the choice of techniques by
// detail level, and the device-loss responses. Render thread, except
// UpdateEffectTextures (game thread).
#include "core/Service.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/fx/Effect.h"
#include "render/effects/eEffect.h"

#include <cstdint>

// Builds one effect of an id: the effect class of that id.
using EffectConstructor = eEffect* (*)(uint32_t id, uint32_t flags, const EffectParameterTable* table,
                                       const EffectDescriptor* descriptor);
EffectConstructor EffectConstructorFor(uint32_t id);
// The effect names in id order: the order of creation.
const char* EffectNameForId(uint32_t id);

// Where the effects' compiled code comes from: the program's embedded
// resources, unless a test installs its own source.
class EffectSource {
public:
    virtual ~EffectSource() = default;
    virtual platform::gfx::Result Load(platform::gfx::IGfxDevice* device, const char* resourceName,
                                       platform::gfx::fx::EffectPool* pool,
                                       platform::gfx::fx::Effect** out) = 0;
};
class ResourceEffectSource final : public EffectSource {
public:
    platform::gfx::Result Load(platform::gfx::IGfxDevice* device, const char* resourceName,
                               platform::gfx::fx::EffectPool* pool, platform::gfx::fx::Effect** out) override;
};
using EffectSourceService = Service<EffectSource, ResourceEffectSource>;

// Creates the pool, the parameter table and all 32 effects on the device.
// Once per program; false (and nothing done) when the device is null or the
// effects exist already.
bool InitEffects(platform::gfx::IGfxDevice* device);
// Destroys every effect and the pool (orderly shutdown and tests).
void ShutdownEffects();

// The model-loading hooks (mesh materials, PCA weight kinds) act once
// InitEffects has installed them, until ShutdownEffects.
bool ModelLoadingHooksInstalled();

// The effect of an id, or null before InitEffects or past the table.
eEffect* GetEffect(uint32_t id);
// The device and pool the effects were created with (null before).
platform::gfx::IGfxDevice* EffectDevice();
platform::gfx::fx::EffectPool* EffectPool();
// The parameter-name table every effect binds against.
const EffectParameterTable& TheEffectParameterTable();
// The highest shadow detail of the techniques an effect keeps when it is
// built: the shadow option (14).
int32_t EffectShadowDetailLimit();

// Re-divides the techniques of every effect except ScreenEffectShader and
// VISUAL_TREATMENT for the highest shader level and shadow detail allowed.
void SetEffectDetailLevels(int32_t maxShaderLevel, int32_t maxShadowDetail);
// Device loss and reset, every effect in table order.
void LoseAllEffects();
void ResetAllEffects();
// Game thread: every effect's texture look-up, in table order.
void UpdateEffectTextures();
// An integer parameter of the named effect ("WORLD") by parameter name;
// nothing when either is unknown.
void SetEffectInt(const char* effectName, const char* parameterName, int32_t value);
// Forgets the draw state: ends the running technique, clears the forced
// technique names and the low-LOD and depth-only modes.
void ClearEffectDrawState();

// The device's default state, set through the state caches whatever they
// hold: on the effects' device, or the running device before they exist.
void SetDefaultRenderState(uint32_t state, uint32_t value);
void SetDefaultSamplerState(uint32_t sampler, uint32_t type, uint32_t value);

// Tests: the message flag back to "not shown".
void ResetTechniqueErrorShown();
