#pragma once
// One decoded picture slot: where the decoder writes the planes of a frame
// and what it tells the presentation about them.
#include <cstdint>

namespace movie {

constexpr uint32_t kVideoRenderableTag = 0x37047734;

struct VideoRenderable {
    uint32_t tag = kVideoRenderableTag;
    uint8_t* planeData[3] = {};
    uint32_t planeSizes[3] = {};
    uint32_t planePitches[3] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layout = 4;
    int32_t frameNumber = -1;
    uint32_t planeCount = 3;
    int32_t referenceCount = 0;
    uint8_t decoded = 0;
    void* textures[3] = {};
    uint8_t repeat = 0;
    uint8_t filled = 0;
};

} // namespace movie
