#pragma once
// Texture packs: the name hash of the pack that owns a texture, and the
// animated textures advanced once per frame. Until the packs exist a texture
// has no pack (hash 0) and nothing animates.
#include <cstdint>

struct TexturePack;

namespace render {

uint32_t TexturePackNameHash(const TexturePack* pack);
void UpdateAnimatedTextures();

} // namespace render
