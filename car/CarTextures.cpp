/*
 * Forwards the car texture interface to the renderer and adds a lookup that goes through the
 * service, so a replacement put there answers too.
 */
#include "car/CarTextures.h"

#include "render/device/TextureRecords.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/PlatformTexture.h"
#include "render/resources/Textures.h"

TextureInfo* RendererCarTextures::Find(uint32_t hash) {
    return hash != 0 ? render::GetTextureInfo(hash, 0) : nullptr;
}

void* RendererCarTextures::Lock(TextureInfo& texture) {
    return render::LockTextureLevel0(texture);
}

void RendererCarTextures::Unlock(TextureInfo& texture) {
    render::UnlockTextureLevel0(texture);
}

void RendererCarTextures::WaitForRenderThreadIdle() {
    render::WaitForRenderThreadIdle();
}

TextureInfo* FindLoadedCarTexture(uint32_t hash) {
    TextureInfo* texture = CarTexturesService::Get().Find(hash);
    // A record can exist while its image is absent; that counts as not loaded.
    return texture != nullptr && texture->imageData != nullptr ? texture : nullptr;
}
