/*
 * Gives a slot its texture memory and works out how many bytes may be written to each plane.
 * Create makes the textures, locks them and only then sets the plane sizes, because the sizes
 * depend on the pointers and pitches that the lock stores. BeginFill works the sizes out again
 * from the same textures. Destroy releases the textures and clears the slot's pointers and sizes.
 */
#include "movie/player/eVideoRenderableOperations.h"

#include <algorithm>

#include "render/movie/MovieDraw.h"

namespace xj::movie {

using platform::gfx::ITexture;

// Fails only for a format above 3; a plane count the format has no case for succeeds with all
// sizes 0. For 64 x 48 the area is 3072: formats 0 and 1 give 4608 in one plane or 3072, 768 and
// 768 in three, format 2 gives 9216 and format 3 gives 12288.
bool PlaneSizes(uint32_t width, uint32_t height, uint32_t format, uint32_t planeCount, uint32_t sizes[3]) {
    sizes[0] = sizes[1] = sizes[2] = 0;
    if (format > 3) return false;
    const uint32_t area = width * height;
    if (format <= 1) {
        if (planeCount == 1) {
            sizes[0] = area / 2 * 3;
        } else if (planeCount == 3) {
            sizes[0] = area;
            sizes[1] = area / 4;
            sizes[2] = area / 4;
        }
    } else if (planeCount == 1) {
        sizes[0] = area * (format == 2 ? 3 : 4);
    }
    return true;
}

namespace {

ITexture* TextureOf(const VideoRenderable* slot, int plane) {
    return static_cast<ITexture*>(slot->textures[plane]);
}

// Bytes the locked level 0 of a plane's texture holds.
uint32_t PlaneCapacity(const VideoRenderable* slot, int plane) {
    ITexture* texture = TextureOf(slot, plane);
    platform::gfx::LevelDesc desc{};
    if (texture == nullptr || slot->planeData[plane] == nullptr || texture->GetLevelDesc(0, &desc) != 0)
        return 0;
    // Rows are a pitch apart, which can be more than the width, so the pitch and not the width
    // gives the capacity.
    return slot->planePitches[plane] * desc.height;
}

void ReleaseTextures(VideoRenderable* slot) {
    for (void*& texture : slot->textures) {
        if (texture != nullptr) render::ReleaseD3DResource(static_cast<ITexture*>(texture));
        texture = nullptr;
    }
}

// Plane sizes for the slot's textures, each cut to what its plane holds.
void SetPlaneSizes(VideoRenderable* slot) {
    platform::gfx::LevelDesc desc{};
    // Dimensions come from the first texture, not from the slot's fields. Without that texture the
    // wanted sizes stay 0, and so do the stored ones.
    ITexture* luma = TextureOf(slot, 0);
    uint32_t sizes[3] = {};
    if (luma != nullptr && luma->GetLevelDesc(0, &desc) == 0)
        PlaneSizes(desc.width, desc.height, slot->layout, slot->planeCount, sizes);
    for (int i = 0; i < 3; ++i)
        slot->planeSizes[i] = std::min(sizes[i], PlaneCapacity(slot, i));
}

} // namespace

bool LockRenderablePlanes(VideoRenderable* slot) {
    uint8_t* bits[3] = {};
    uint32_t pitches[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (!render::LockMovieTexture(TextureOf(slot, i), &bits[i], &pitches[i])) {
            // Starts below the plane that failed: if plane 2 fails, planes 1 and 0 are unlocked.
            while (i-- > 0)
                render::UnlockMovieTexture(TextureOf(slot, i));
            return false;
        }
    }
    // The slot is written only once all three locks hold, so a failure leaves its old pointers and
    // pitches in place.
    for (int i = 0; i < 3; ++i) {
        slot->planeData[i] = bits[i];
        slot->planePitches[i] = pitches[i];
    }
    return true;
}

// The slot keeps its old pointers and pitches, which must not be used until LockRenderablePlanes
// stores new ones.
void UnlockRenderablePlanes(VideoRenderable* slot) {
    for (int i = 0; i < 3; ++i)
        render::UnlockMovieTexture(TextureOf(slot, i));
}

bool eVideoRenderableOperations::Create(VideoRenderable* slot, uint32_t width, uint32_t height,
                                        uint32_t format, uint32_t planeCount) {
    uint32_t sizes[3];
    if (slot == nullptr || !PlaneSizes(width, height, format, planeCount, sizes)) return false;
    slot->textures[0] = render::CreateMovieTexture(width, height);
    slot->textures[1] = render::CreateMovieTexture(width / 2, height / 2);
    slot->textures[2] = render::CreateMovieTexture(width / 2, height / 2);
    // One missing texture fails the whole slot; ReleaseTextures skips the null ones.
    if (slot->textures[0] == nullptr || slot->textures[1] == nullptr || slot->textures[2] == nullptr) {
        ReleaseTextures(slot);
        return false;
    }
    slot->planeCount = planeCount;
    slot->width = width;
    slot->height = height;
    slot->layout = format;
    if (!LockRenderablePlanes(slot)) {
        ReleaseTextures(slot);
        return false;
    }
    // The planes' memory bounds what the decoder may write: a single packed
    // plane gets only the luminance texture, so its size is cut to that.
    SetPlaneSizes(slot);
    return true;
}

void eVideoRenderableOperations::SetAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    allocator_ = allocator;
}

void eVideoRenderableOperations::Shutdown() {}

void eVideoRenderableOperations::Destroy(VideoRenderable* slot) {
    if (slot == nullptr) return;
    ReleaseTextures(slot);
    for (int i = 0; i < 3; ++i) {
        slot->planeData[i] = nullptr;
        slot->planeSizes[i] = 0;
    }
    slot->width = 0;
    slot->height = 0;
    // PlaneSizes refuses 4, so a destroyed slot has no valid layout until Create sets one.
    slot->layout = 4;
}

void eVideoRenderableOperations::BeginFill(VideoRenderable* slot) {
    if (slot != nullptr) SetPlaneSizes(slot);
}

void eVideoRenderableOperations::EndFill(VideoRenderable*) {}

} // namespace xj::movie
