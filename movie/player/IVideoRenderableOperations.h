#pragma once
// The client's picture memory: creates and destroys the planes a decoded
// picture is written into. Operations in slot order.
#include <cstdint>

#include "core/Allocator.h"
#include "movie/VideoRenderable.h"

namespace xj::movie {

using VideoRenderable = ::movie::VideoRenderable;

class IVideoRenderableOperations {
public:
    virtual ~IVideoRenderableOperations() = default;
    // format is the decoder's output layout; false when the planes cannot be
    // made.
    virtual bool Create(VideoRenderable* slot, uint32_t width, uint32_t height, uint32_t format,
                        uint32_t planeCount) = 0;
    virtual void SetAllocator(QZ::Allocator::ICoreAllocator* allocator) = 0;
    virtual void Shutdown() = 0;
    virtual void Destroy(VideoRenderable* slot) = 0;
    virtual void BeginFill(VideoRenderable* slot) = 0;
    virtual void EndFill(VideoRenderable* slot) = 0;
};

// Bytes of each plane of a w x h picture. Formats 0 and 1 are YUV 4:2:0 (one
// packed plane of w*h*3/2 bytes, or three planes w*h, w*h/4, w*h/4); format 2
// is 3 and format 3 is 4 bytes per pixel, one plane only. Other plane counts
// leave the sizes 0; formats above 3 are refused (false, sizes 0).
bool PlaneSizes(uint32_t width, uint32_t height, uint32_t format, uint32_t planeCount, uint32_t sizes[3]);

} // namespace xj::movie
