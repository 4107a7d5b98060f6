#include "render/frame/RenderRecords.h"

namespace render {

uint32_t TextureRenderStateWord(const TextureInfo&, uint32_t current) {
    return current;
}

} // namespace render
