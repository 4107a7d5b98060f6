#pragma once
// The interface through which an effect changes device state while a pass
// runs. The renderer installs its own manager (with its state caches) on
// every effect; an effect without a manager calls the device directly.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace platform::gfx {

// Shader objects of a backend; the effect runtime only passes them on.
class IVertexShader;
class IPixelShader;

struct ColourValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct Material {
    ColourValue diffuse;
    ColourValue ambient;
    ColourValue specular;
    ColourValue emissive;
    float power = 0.0f;
};
static_assert(sizeof(Material) == 68);

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType type = LightType::Directional;
    ColourValue diffuse;
    ColourValue specular;
    ColourValue ambient;
    float position[3] = {};
    float direction[3] = {};
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};
static_assert(sizeof(Light) == 104);

namespace fx {

class IEffectStateManager {
public:
    // An effect holds one reference to its manager while it is installed.
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

    virtual Result SetTransform(uint32_t state, const float* matrix16) = 0;
    virtual Result SetMaterial(const Material* material) = 0;
    virtual Result SetLight(uint32_t index, const Light* light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetTexture(uint32_t stage, IBaseTexture* texture) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual Result SetNPatchMode(float segments) = 0;
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetVertexShader(IVertexShader* shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t vector4Count) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t vector4Count) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t boolCount) = 0;
    virtual Result SetPixelShader(IPixelShader* shader) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t vector4Count) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t vector4Count) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t boolCount) = 0;

protected:
    virtual ~IEffectStateManager() = default;
};

} // namespace fx
} // namespace platform::gfx
