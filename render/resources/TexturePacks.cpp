#include "render/resources/TexturePacks.h"

namespace render {

uint32_t TexturePackNameHash(const TexturePack*) {
    return 0;
}

void UpdateAnimatedTextures() {}

} // namespace render
