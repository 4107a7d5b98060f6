#include "movie/player/eVideoRenderer.h"

#include "movie/player/eVideoRenderableOperations.h"
#include "render/movie/MovieDraw.h"

namespace xj::movie {

eVideoRenderer::~eVideoRenderer() {
    if (current_ != nullptr && hook_ != nullptr) hook_(hookContext_, current_);
    current_ = nullptr;
}

void eVideoRenderer::Init(QZ::Allocator::ICoreAllocator* allocator, int, int) {
    allocator_ = allocator;
}

int eVideoRenderer::GetPlaneCount(int) {
    return 3;
}

float eVideoRenderer::GetStartTime() {
    return 0.0f;
}

void eVideoRenderer::SetReleaseHook(ReleaseHook hook, void* context) {
    hook_ = hook;
    hookContext_ = context;
}

void eVideoRenderer::SetParameter0(uint32_t) {}
void eVideoRenderer::SetParameter1(uint32_t) {}
void eVideoRenderer::SetParameter2(uint32_t) {}

float eVideoRenderer::GetValue0() {
    return 0.0f;
}

float eVideoRenderer::GetValue1() {
    return 0.0f;
}

float eVideoRenderer::GetValue2() {
    return 0.0f;
}

void eVideoRenderer::SetGain0(float) {}
void eVideoRenderer::SetGain1(float) {}

float eVideoRenderer::GetGain0() {
    return 0.0f;
}

float eVideoRenderer::GetGain1() {
    return 0.0f;
}

void eVideoRenderer::Present(VideoRenderable* slot) {
    if (slot == nullptr) return;
    if (slot != current_) {
        // The new picture becomes usable by the GPU; the old one is locked
        // again (with fresh pointers) before it can go back to the decoder.
        UnlockRenderablePlanes(slot);
        if (current_ != nullptr) LockRenderablePlanes(current_);
    }
    render::DrawMovieYUV(render::MovieRenderTarget(),
                         static_cast<platform::gfx::ITexture*>(slot->textures[0]),
                         static_cast<platform::gfx::ITexture*>(slot->textures[1]),
                         static_cast<platform::gfx::ITexture*>(slot->textures[2]));
    // One reference per frame comes back, also when the slot stays on screen.
    if (current_ != nullptr && hook_ != nullptr) hook_(hookContext_, current_);
    current_ = slot;
}

} // namespace xj::movie
