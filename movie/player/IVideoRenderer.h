#pragma once
// The client's video renderer: shows decoded pictures. Operations in slot
// order.
#include <cstdint>

#include "core/Allocator.h"
#include "movie/VideoRenderable.h"

namespace xj::movie {

using VideoRenderable = ::movie::VideoRenderable;

// Hands a picture the renderer no longer shows back to its owner.
using ReleaseHook = void (*)(void* context, VideoRenderable* slot);

class IVideoRenderer {
public:
    virtual ~IVideoRenderer() = default;
    virtual void Init(QZ::Allocator::ICoreAllocator* allocator, int width, int height) = 0;
    // Planes wanted for pictures of the decoder's output layout.
    virtual int GetPlaneCount(int outputLayout) = 0;
    virtual float GetStartTime() = 0;
    virtual void SetReleaseHook(ReleaseHook hook, void* context) = 0;
    virtual void SetParameter0(uint32_t value) = 0;
    virtual void SetParameter1(uint32_t value) = 0;
    virtual void SetParameter2(uint32_t value) = 0;
    virtual float GetValue0() = 0;
    virtual float GetValue1() = 0;
    virtual float GetValue2() = 0;
    virtual void SetGain0(float gain) = 0;
    virtual void SetGain1(float gain) = 0;
    virtual float GetGain0() = 0;
    virtual float GetGain1() = 0;
    virtual void Present(VideoRenderable* slot) = 0;
};

} // namespace xj::movie
