#pragma once
// Render records and render lists: here, the render-state word of a texture
// that the records carry, built when the texture's device texture is made.
// Until the render lists exist the word is kept as it is.
#include "render/device/TextureRecords.h"

#include <cstdint>

namespace render {

uint32_t TextureRenderStateWord(const TextureInfo& texture, uint32_t current);

} // namespace render
