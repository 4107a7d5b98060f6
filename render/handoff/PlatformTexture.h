#pragma once
// The device textures of texture records as the game thread asks for them:
// their creation (with levels dropped for the texture-size limit and the
// device's largest width, made on the render thread by
// render/device/DeviceTexture.h), their deferred release, locking level 0
// from either thread, the texture handles of animated textures and the frame
// switch. The device shutdown releases them all.
#include "render/device/DeviceTexture.h"

#include <cstdint>

namespace render {

// Class keys and names the creation rules test.
constexpr uint32_t kNoBit23ClassA = 0xC509D75C;
constexpr uint32_t kNoBit23ClassB = 0x754F4DE0;
constexpr uint32_t kAdsPackNameHash = 0x254D5C19;
constexpr const char* kUnlimitedNamePrefix = "ADS_";

// Levels dropped from a texture of the given size and level count: the
// size-limit levels of option 24 (0: larger side at most 1024, 1: at most
// 2048, other values: no limit; never the last level, and none for a texture
// of the pack kAdsPackNameHash or named "ADS_...") and then one per halving
// while the width exceeds maxWidth. The count of levels kept is never below
// one.
uint32_t TextureLevelsToDrop(const TextureInfo& texture, int32_t sizeLimit, uint32_t maxWidth);

// Creates the device texture of a texture record (game thread): returns
// once the texture exists, or once its creation has failed.
void CreatePlatformTexture(TextureInfo& texture);
// Waits for the render thread, then moves the record's device texture to
// the pending-release list and takes the record off the live list.
void ReleasePlatformTexture(TextureInfo& texture);
// Once per game frame: releases up to three pending textures.
void ReleasePendingTextures();
constexpr uint32_t kPendingReleasesPerFrame = 3;
// Device shutdown (render thread): the chunk textures, every live and every
// pending texture.
void ReleaseAllPlatformTextures();
// Counts for the lists (live records, pending device textures).
uint32_t LivePlatformTextureCount();
uint32_t PendingTextureReleaseCount();

// The texels of level 0 of a 2-D texture, locked. On the render thread the
// lock is taken at once; on the game thread it is handed to the render
// thread and waited for. Null when the texture has no 2-D device texture or
// the lock fails.
void* LockTextureLevel0(TextureInfo& texture);
void UnlockTextureLevel0(TextureInfo& texture);

// The texture-handle slot pool "eAnimTextureSlotPool" (4-byte slots, 256 at
// first, not cleared on allocation), made when the renderer asks for its
// device; null before.
void CreateTextureHandlePool();
// A handle to a texture's device texture for animated-texture frames,
// taken from the texture-handle slot pool; null when the pool is missing
// or exhausted.
struct TextureHandle {
    platform::gfx::IBaseTexture* texture;
};
static_assert(sizeof(TextureHandle) == 4);
TextureHandle* AcquireTextureHandle(const TextureInfo& texture);
void ReleaseTextureHandle(TextureHandle* handle);
// With texture animation on (option 17), the record draws the frame's
// texture.
void SetAnimatedTextureFrame(PlatformTexture* platform, const TextureHandle* frame);

} // namespace render
