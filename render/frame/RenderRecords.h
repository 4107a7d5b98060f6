#pragma once
// Render records and render lists: here, the render-state word of a texture
// that the records carry, built when the texture's device texture is made.
// Until the render lists exist the word is kept as it is.
#include "render/device/TextureRecords.h"

#include <cstdint>

class eEffect;

namespace render {

// The animation-data command run directly on an effect: uploads the PCA
// weights of an animation record's frame. Until the render lists exist it
// uploads nothing.
void RunAnimationDataCommand(eEffect& effect, const void* payload);
// The frame count of PCA animation data (a texture's extension record); 0
// until the render lists read animation data.
int32_t PcaAnimationFrameCount(const void* animationData);

uint32_t TextureRenderStateWord(const TextureInfo& texture, uint32_t current);

} // namespace render
