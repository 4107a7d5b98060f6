#pragma once
// The textures car compositing reads and writes: looked up by name hash,
// their pixels locked while written, and the wait for the render thread
// before a texture it may be drawing changes. The renderer's own texture
// records answer by default; tests put textures of their own in place.
#include "core/Service.h"

#include <cstdint>

struct TextureInfo;

class CarTextures {
public:
    virtual ~CarTextures() = default;
    // The resident texture of a name hash; null when it is not loaded.
    virtual TextureInfo* Find(uint32_t hash) = 0;
    // The pixels of level 0 for writing; null when they cannot be had.
    virtual void* Lock(TextureInfo& texture) = 0;
    virtual void Unlock(TextureInfo& texture) = 0;
    virtual void WaitForRenderThreadIdle() = 0;
};

class RendererCarTextures final : public CarTextures {
public:
    TextureInfo* Find(uint32_t hash) override;
    void* Lock(TextureInfo& texture) override;
    void Unlock(TextureInfo& texture) override;
    void WaitForRenderThreadIdle() override;
};
using CarTexturesService = Service<CarTextures, RendererCarTextures>;

// A texture of the service that is resident: found and with its image.
TextureInfo* FindLoadedCarTexture(uint32_t hash);
