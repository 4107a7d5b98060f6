#pragma once
// This system's picture memory: each slot's planes are three managed L8
// textures (Y full size, U and V half size each way) whose level 0 stays
// locked while the decoder owns the slot, so the decoder writes straight
// into texture memory.
#include "movie/player/IVideoRenderableOperations.h"

namespace xj::movie {

class eVideoRenderableOperations final : public IVideoRenderableOperations {
public:
    bool Create(VideoRenderable* slot, uint32_t width, uint32_t height, uint32_t format,
                uint32_t planeCount) override;
    void SetAllocator(QZ::Allocator::ICoreAllocator* allocator) override;
    void Shutdown() override;
    void Destroy(VideoRenderable* slot) override;
    // Restores the plane sizes to what the locked planes hold, so a picture
    // copy that grew them for an earlier picture can never write past the
    // texture memory.
    void BeginFill(VideoRenderable* slot) override;
    void EndFill(VideoRenderable* slot) override;

private:
    QZ::Allocator::ICoreAllocator* allocator_ = nullptr;
};

// Locks level 0 of the slot's three textures and stores their memory and
// pitches in the slot; false (and no plane left locked) when a lock fails.
bool LockRenderablePlanes(VideoRenderable* slot);
// Unlocks level 0 of the slot's three textures.
void UnlockRenderablePlanes(VideoRenderable* slot);

} // namespace xj::movie
