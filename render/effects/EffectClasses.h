#pragma once
// The 32 effect classes: each derives from eEffect and replaces at most its
// technique begin, its texture look-up, its indexed draw or its quad. Most
// set a few textures or colours when a technique begins.
#include "render/effects/eEffect.h"

#include <cstdint>

struct TextureInfo;

// The class of each effect id, built at its row of the constructor table.
eEffect* MakeEffectOfClass(uint32_t id, uint32_t flags, const EffectParameterTable* table,
                           const EffectDescriptor* descriptor);

class eEffect_STANDARD : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_WORLD : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_WORLDBONE : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_CAR : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_CARNORMALMAP : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
    void UpdateTextures() override;
    platform::gfx::IBaseTexture* scratchTexture = nullptr;
};
class eEffect_CARVINYL : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_UCAP : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_GRASSTERRAIN : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
    void UpdateTextures() override;
    platform::gfx::IBaseTexture* noiseTexture = nullptr;
};
class eEffect_FLAG : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_TUNNEL : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_WORLDENVIROMAP : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_VISUAL_TREATMENT : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
    // Every full-screen quad of this effect: 76-byte vertices of a position
    // and eight coordinate pairs, all eight the base quad's.
    void DrawFullScreenQuad(platform::gfx::IBaseTexture* texture, bool flipVertically) override;
};
class eEffect_WORLDDECAL : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_SKY : public eEffect {
public:
    using eEffect::eEffect;
    void DrawIndexedOverride(uint32_t vertexCount, int32_t baseVertex, uint32_t startIndex,
                             uint32_t primitiveCount) override;
};
class eEffect_SMOKE : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override {}
    void DrawFullScreenQuad(platform::gfx::IBaseTexture* texture, bool flipVertically) override;
};
class eEffect_WATER : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
    void UpdateTextures() override;

    struct Animation {
        int16_t frame;
        uint8_t rest[14];
    };
    static_assert(sizeof(Animation) == 16);
    const TextureInfo* pcaTexture0 = nullptr;
    const TextureInfo* pcaTexture1 = nullptr;
    Animation animation{};
    const void* frameSource = nullptr;
    float ticker = 0.0f;
    uint32_t lastSimFrame = 0xFFFFFFFFu;
};
// The classes whose technique begin is the base one, and those that begin
// nothing (they keep the world colours as last set).
#define TM_BASE_EFFECT_CLASS(name)                                                                           \
    class eEffect_##name : public eEffect {                                                                  \
    public:                                                                                                  \
        using eEffect::eEffect;                                                                              \
    };
#define TM_SILENT_EFFECT_CLASS(name)                                                                         \
    class eEffect_##name : public eEffect {                                                                  \
    public:                                                                                                  \
        using eEffect::eEffect;                                                                              \
        void OnBeginTechnique() override {}                                                                  \
    };
TM_BASE_EFFECT_CLASS(TREELEAVES)
TM_BASE_EFFECT_CLASS(WORLDNORMALMAP)
TM_BASE_EFFECT_CLASS(GRASSCARD)
TM_BASE_EFFECT_CLASS(TERRAIN)
TM_BASE_EFFECT_CLASS(WORLDBAKEDLIGHTING)
TM_BASE_EFFECT_CLASS(CROWD)
TM_BASE_EFFECT_CLASS(ROAD)
TM_BASE_EFFECT_CLASS(ROADLIGHTMAP)
TM_BASE_EFFECT_CLASS(ALWAYSFACING)
class eEffect_PARTICLES : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
class eEffect_GHOSTCAR : public eEffect {
public:
    using eEffect::eEffect;
    void OnBeginTechnique() override;
};
TM_SILENT_EFFECT_CLASS(WorldDepthShader)
TM_SILENT_EFFECT_CLASS(ScreenEffectShader)
TM_SILENT_EFFECT_CLASS(WORLDCONSTANT)
TM_SILENT_EFFECT_CLASS(SHADOWMAPMESH)
TM_SILENT_EFFECT_CLASS(DEBUGPOLY)
#undef TM_BASE_EFFECT_CLASS
#undef TM_SILENT_EFFECT_CLASS

// The water animation's frame number at simulation time t (seconds) for a
// frame count: 28 frames a second, looping.
int16_t WaterFrameNumber(float t, int32_t frameCount);
