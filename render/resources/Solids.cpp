#include "render/resources/Solids.h"

namespace render {

void ResolveSolidTexturesForPack(TexturePack*, TextureInfo*) {}

eSolid* eFindSolid(uint32_t, void*) {
    return nullptr;
}

} // namespace render
