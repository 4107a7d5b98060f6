/*
 * Gives texture records their device textures and takes them back. Creation releases any earlier
 * texture, works out how many levels to drop, queues the request and waits for it, then links the
 * record into the live list. Release waits for the render thread and parks the device texture on a
 * pending list, which a per-frame call drains a few at a time; shutdown empties both lists
 * directly. Locking level 0 works from either thread, and animated textures use small pooled
 * handles to switch what a record draws.
 */
#include "render/handoff/PlatformTexture.h"

#include "core/SlotPool.h"
#include "core/bPNode.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderThread.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RenderOptions.h"
#include "render/resources/TexturePacks.h"

#include <algorithm>
#include <cstring>

namespace render {

using namespace platform::gfx;

namespace {

// The options texture creation reads: the texture-size limit and texture
// animation.
constexpr int kTextureSizeLimitOption = 24;
constexpr int kTextureAnimationOption = 17;

// Null until CreateTextureHandlePool has run; the handle functions test for that.
SlotPool* gHandlePool = nullptr;

// Live platform records, linked through their own list words.
PlatformTexture* gLiveHead = nullptr;
uint32_t gLiveCount = 0;

// Device textures waiting for release, oldest first.
bPNode* gPendingHead = nullptr;
bPNode* gPendingTail = nullptr;
uint32_t gPendingCount = 0;

// The head has no predecessor, so it is recognised by gLiveHead. This also covers a record that is
// alone in the list, whose two links are both null.
bool IsLive(const PlatformTexture* record) {
    return record->prev != nullptr || gLiveHead == record;
}

void LinkLive(PlatformTexture* record) {
    // Linking twice would make the record its own neighbour and count it twice.
    if (IsLive(record)) return;
    record->prev = nullptr;
    record->next = gLiveHead;
    if (gLiveHead) gLiveHead->prev = record;
    gLiveHead = record;
    ++gLiveCount;
}

void UnlinkLive(PlatformTexture* record) {
    if (!IsLive(record)) return;
    if (record->prev)
        record->prev->next = record->next;
    else
        gLiveHead = record->next;
    // The neighbours are joined before the record's own links are cleared, since both steps read
    // them. The cleared prev is also what makes IsLive answer false afterwards.
    if (record->next) record->next->prev = record->prev;
    record->next = nullptr;
    record->prev = nullptr;
    --gLiveCount;
}

// Only the name is folded to upper case, so the prefix must be given in capitals: "ads_sky"
// matches "ADS_", but nothing in small letters matches a prefix of "ads_".
bool NameBeginsWithNoCase(const TextureInfo& texture, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (texture.nameLength < 0 || size_t(texture.nameLength) < n) return false;
    const char* name = texture.name; // runs on past the declared array
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

uint32_t MaxTextureWidth() {
    IGfxDevice* device = RenderDevice();
    Caps caps;
    // 0 means no width is known, and TextureLevelsToDrop then leaves out its width step.
    if (!device || Failed(device->GetDeviceCaps(&caps))) return 0;
    return caps.maxTextureWidth;
}

} // namespace

uint32_t TextureLevelsToDrop(const TextureInfo& texture, int32_t sizeLimit, uint32_t maxWidth) {
    const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
    // Zero or negative sizes count as 1, so the conversion to unsigned cannot turn them into huge
    // sides.
    uint32_t width = uint32_t(std::max<int32_t>(texture.width, 1));
    uint32_t height = uint32_t(std::max<int32_t>(texture.height, 1));
    uint32_t dropped = 0;
    const uint32_t largest = sizeLimit == 0 ? 1024 : sizeLimit == 1 ? 2048 : 0;
    if (largest != 0 && TexturePackNameHash(texture.pack) != kAdsPackNameHash &&
        !NameBeginsWithNoCase(texture, kUnlimitedNamePrefix)) {
        uint32_t count = 0;
        // Halves the larger side until it fits: 4096 by 2048 under the 1024 limit gives 2048, then
        // 1024, so the count is 2.
        for (uint32_t side = std::max(width, height); side > largest; side >>= 1)
            ++count;
        // Caps the count so that one level remains. With 2 stored levels the 4096 texture above
        // drops only 1 and stays 2048 wide.
        dropped = std::min(count, stored - 1);
        width = std::max(width >> dropped, 1u);
        height = std::max(height >> dropped, 1u);
    }
    // The last level is never dropped: a texture that is still too wide is
    // left for the device to refuse.
    while (maxWidth != 0 && width > maxWidth && dropped + 1 < stored) {
        width = std::max(width >> 1, 1u);
        height = std::max(height >> 1, 1u);
        ++dropped;
    }
    return dropped;
}

void CreatePlatformTexture(TextureInfo& texture) {
    PlatformTexture* record = texture.platform;
    if (!record) return;
    // Done before the early returns, so the flags are refreshed even for a record that ends up
    // without a device texture.
    record->flags = TextureRenderStateWord(texture, record->flags);
    // The old texture is parked first; otherwise the new one would overwrite the only pointer the
    // record has to it.
    if (record->ownTexture || IsLive(record)) ReleasePlatformTexture(texture);
    if (!texture.imageData) return;
    // The bit is cleared only after the flags are worked out above, which could otherwise set it
    // again.
    if (texture.classHash == kNoBit23ClassA || texture.classHash == kNoBit23ClassB)
        record->flags &= ~kTextureFlagBit23;
    const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
    const uint32_t dropped =
        TextureLevelsToDrop(texture, RenderPlatform::GetOption(kTextureSizeLimitOption), MaxTextureWidth());
    // At least one level is always asked for, because TextureLevelsToDrop drops at most stored -
    // 1.
    QueueCreateTexture(&texture, stored - dropped, false);
    FlushDeferredCommandsAndWait();
    // The record is linked even when creation failed, so being live does not prove that ownTexture
    // is set.
    LinkLive(record);
}

void ReleasePlatformTexture(TextureInfo& texture) {
    // Comes before the record is read, so that work already handed to the render thread is
    // finished with this texture.
    WaitForRenderThreadIdle();
    PlatformTexture* record = texture.platform;
    if (!record) return;
    if (IBaseTexture* own = record->ownTexture) {
        auto* node = new bPNode(own);
        if (node) {
            // New nodes go to the tail and ReleasePendingTextures takes from the head, which keeps
            // the releases in the order they were asked for.
            node->Prev = gPendingTail;
            if (gPendingTail)
                gPendingTail->Next = node;
            else
                gPendingHead = node;
            gPendingTail = node;
            ++gPendingCount;
        } else {
            // No node to park it on: it goes with the next flush instead.
            QueueReleaseResource(own);
        }
    }
    SetDrawnTexture(record, nullptr);
    // Ownership has passed to the pending list or the queue. Clearing the pointer keeps a later
    // release, or the shutdown, from giving up the same texture twice.
    record->ownTexture = nullptr;
    UnlinkLive(record);
}

void ReleasePendingTextures() {
    // The cap spreads a large unload over several frames: 7 pending textures go as 3, 3 and 1.
    for (uint32_t i = 0; i < kPendingReleasesPerFrame && gPendingHead; ++i) {
        bPNode* node = gPendingHead;
        gPendingHead = node->Next;
        if (gPendingHead)
            gPendingHead->Prev = nullptr;
        else
            gPendingTail = nullptr;
        --gPendingCount;
        QueueReleaseResource(static_cast<IResource*>(node->Object));
        delete node;
    }
}

void ReleaseAllPlatformTextures() {
    ReleaseChunkTextures();
    // UnlinkLive moves gLiveHead on in each round and counts down, which both ends the loop and
    // brings the live count to zero.
    while (PlatformTexture* record = gLiveHead) {
        if (record->ownTexture) record->ownTexture->Release();
        record->ownTexture = nullptr;
        SetDrawnTexture(record, nullptr);
        UnlinkLive(record);
    }
    while (bPNode* node = gPendingHead) {
        gPendingHead = node->Next;
        // Released directly rather than queued, since this already runs on the render thread. No
        // live record owns these textures any more.
        static_cast<IResource*>(node->Object)->Release();
        delete node;
    }
    gPendingTail = nullptr;
    gPendingCount = 0;
}

uint32_t LivePlatformTextureCount() {
    return gLiveCount;
}

uint32_t PendingTextureReleaseCount() {
    return gPendingCount;
}

void* LockTextureLevel0(TextureInfo& texture) {
    PlatformTexture* record = texture.platform;
    IBaseTexture* own = record ? record->ownTexture : nullptr;
    // Cube and other kinds of texture are turned away here, because the cast below holds only for
    // a 2-D texture.
    if (!own || own->Type() != ResourceType::Texture) return nullptr;
    auto* flat = static_cast<ITexture*>(own);
    if (IsRenderThread()) {
        LockedRect locked;
        return Succeeded(flat->LockRect(0, &locked, 0)) ? locked.bits : nullptr;
    }
    // The render thread writes into this local through its address, so the function must not
    // return while the lock request is still outstanding.
    LockedRect locked;
    QueueLockTexture(flat, &locked);
    for (;;) {
        // With no hand-off running, this thread runs the queued lock itself and can read the
        // result straight away.
        if (!HandOffActive()) {
            RunDeferredCommandsNow();
            return __atomic_load_n(&locked.bits, __ATOMIC_ACQUIRE);
        }
        // Once the queue is empty and the deferred records have all run,
        // the lock has been tried: a null address then means it failed.
        const bool settled = DeferredQueueEmpty() && TheDeferredBuffer.IsDone();
        // Read after settled, and the order matters. If the lock finishes between the two reads,
        // settled is still false and the loop goes round again; the other way round, a lock that
        // had just succeeded could be reported as failed.
        if (void* bits = __atomic_load_n(&locked.bits, __ATOMIC_ACQUIRE)) return bits;
        if (settled) return nullptr;
        FlushDeferredCommandsNow();
        RenderYield();
    }
}

void UnlockTextureLevel0(TextureInfo& texture) {
    PlatformTexture* record = texture.platform;
    IBaseTexture* own = record ? record->ownTexture : nullptr;
    if (!own || own->Type() != ResourceType::Texture) return;
    auto* flat = static_cast<ITexture*>(own);
    if (IsRenderThread()) {
        flat->UnlockRect(0);
        return;
    }
    QueueUnlockTexture(flat);
    // Sends the unlock on without waiting for it, so the caller must have finished with the texels
    // before this call.
    FlushDeferredCommandsNow();
}

void CreateTextureHandlePool() {
    if (gHandlePool != nullptr) return;
    gHandlePool = NewSlotPool(4, 256, "eAnimTextureSlotPool", 0);
    gHandlePool->ClearFlags(SlotPool::kClear);
}

TextureHandle* AcquireTextureHandle(const TextureInfo& texture) {
    SlotPool* pool = gHandlePool;
    if (!pool) return nullptr;
    auto* handle = static_cast<TextureHandle*>(pool->Malloc());
    if (!handle) return nullptr;
    // Slots are not cleared on allocation, so the field is set even when it is null. It is a plain
    // copy of the pointer: if the texture is created anew, a handle taken earlier still holds the
    // old one.
    handle->texture = texture.platform ? texture.platform->ownTexture : nullptr;
    return handle;
}

void ReleaseTextureHandle(TextureHandle* handle) {
    if (!handle) return;
    // Gives back the slot only; the device texture belongs to its record.
    if (gHandlePool) gHandlePool->Free(handle);
}

void SetAnimatedTextureFrame(PlatformTexture* platform, const TextureHandle* frame) {
    if (!platform || !frame || RenderPlatform::GetOption(kTextureAnimationOption) == 0) return;
    // Changes what the record draws and leaves ownTexture alone, so the record still releases its
    // own texture and not the frame's.
    SetDrawnTexture(platform, frame->texture);
}

} // namespace render
