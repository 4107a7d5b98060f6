#pragma once
// This system's video renderer: shows a picture's three L8 textures through
// the renderer's colour-conversion pass. Only the slot on screen is
// unlocked; every other slot keeps its planes locked for the decoder.
#include "movie/player/IVideoRenderer.h"

namespace xj::movie {

class eVideoRenderer final : public IVideoRenderer {
public:
    // Releases the slot on screen through the release hook.
    ~eVideoRenderer() override;
    void Init(QZ::Allocator::ICoreAllocator* allocator, int width, int height) override;
    int GetPlaneCount(int outputLayout) override;
    float GetStartTime() override;
    void SetReleaseHook(ReleaseHook hook, void* context) override;
    void SetParameter0(uint32_t value) override;
    void SetParameter1(uint32_t value) override;
    void SetParameter2(uint32_t value) override;
    float GetValue0() override;
    float GetValue1() override;
    float GetValue2() override;
    void SetGain0(float gain) override;
    void SetGain1(float gain) override;
    float GetGain0() override;
    float GetGain1() override;
    void Present(VideoRenderable* slot) override;

    VideoRenderable* Current() const { return current_; }

private:
    QZ::Allocator::ICoreAllocator* allocator_ = nullptr;
    ReleaseHook hook_ = nullptr;
    void* hookContext_ = nullptr;
    VideoRenderable* current_ = nullptr;
};

} // namespace xj::movie
