#include "render/frame/RenderRecords.h"

namespace render {

uint32_t TextureRenderStateWord(const TextureInfo&, uint32_t current) {
    return current;
}

void RunAnimationDataCommand(eEffect&, const void*) {}

int32_t PcaAnimationFrameCount(const void*) {
    return 0;
}

} // namespace render
