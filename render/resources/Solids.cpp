#include "render/resources/Solids.h"

namespace render {

void ResolveSolidTexturesForPack(TexturePack*, TextureInfo*) {}

} // namespace render
