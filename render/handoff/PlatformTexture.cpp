#include "render/handoff/PlatformTexture.h"

#include "render/handoff/DeferredCommands.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderThread.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"
#include "core/bPNode.h"

#include <algorithm>
#include <cstring>

namespace render {

using namespace platform::gfx;

namespace {

int32_t DefaultSizeLimit() {
    return 0;
}
bool DefaultAnimation() {
    return true;
}
uint32_t KeepRenderState(const TextureInfo&, uint32_t current) {
    return current;
}
uint32_t NoPackNameHash(const TexturePack*) {
    return 0;
}

int32_t (*gSizeLimit)() = &DefaultSizeLimit;
bool (*gAnimation)() = &DefaultAnimation;
TextureRenderStateBuilder gRenderState = &KeepRenderState;
TexturePackNameHash gPackNameHash = &NoPackNameHash;

// Live platform records, linked through their own list words.
PlatformTexture* gLiveHead = nullptr;
uint32_t gLiveCount = 0;

// Device textures waiting for release, oldest first.
bPNode* gPendingHead = nullptr;
bPNode* gPendingTail = nullptr;
uint32_t gPendingCount = 0;

bool IsLive(const PlatformTexture* record) {
    return record->prev != nullptr || gLiveHead == record;
}

void LinkLive(PlatformTexture* record) {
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
    if (record->next) record->next->prev = record->prev;
    record->next = nullptr;
    record->prev = nullptr;
    --gLiveCount;
}

void SetDrawnTexture(PlatformTexture* record, IBaseTexture* texture) {
    // The render thread reads this word while it draws.
    __atomic_store_n(&record->texture, texture, __ATOMIC_RELEASE);
}

bool NameBeginsWithNoCase(const TextureInfo& texture, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (texture.nameLength < 0 || size_t(texture.nameLength) < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = texture.name[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

uint32_t MaxTextureWidth() {
    IGfxDevice* device = RenderDevice();
    Caps caps;
    if (!device || Failed(device->GetDeviceCaps(&caps))) return 0;
    return caps.maxTextureWidth;
}

// The device format a texture is created in, and the format its image data
// is stored in; Unknown for codes that are not textures.
Format DeviceFormat(uint8_t code) {
    switch (code) {
    case kTextureFormatPaletted8:
    case kTextureFormatArgb32:
        return Format::A8R8G8B8;
    case kTextureFormatDxt1:
        return Format::Dxt1;
    case kTextureFormatDxt3:
        return Format::Dxt3;
    case kTextureFormatDxt5:
        return Format::Dxt5;
    default:
        return Format::Unknown;
    }
}

Format StoredFormat(uint8_t code) {
    return code == kTextureFormatPaletted8 ? Format::P8 : DeviceFormat(code);
}

// The image data as it is consumed level by level: every read stays inside
// the texture's image bytes.
struct ImageCursor {
    const uint8_t* base;
    uint32_t size;
    uint32_t offset = 0;

    uint32_t Available(uint32_t length) const { return offset < size ? std::min(length, size - offset) : 0; }
    const uint8_t* At() const { return base + offset; }
    void Advance(uint32_t length) {
        offset = length > size - std::min(offset, size) ? size : offset + length;
    }
    void Align(uint32_t alignment) {
        const uint32_t aligned = (offset + alignment - 1) & ~(alignment - 1);
        offset = aligned < offset || aligned > size ? size : aligned;
    }
};

// Copies up to `length` bytes of one level (stored format `stored`, device
// format `device`) into a locked level, row by row so that neither the
// source bytes nor the locked rows are overrun. Paletted texels are expanded
// through the palette into 32-bit texels.
void CopyLevel(const LockedRect& locked, Format device, Format stored, uint32_t width, uint32_t height,
               const uint8_t* source, uint32_t length, const TextureInfo& texture) {
    if (!locked.bits || locked.pitch <= 0) return;
    const uint32_t pitch = uint32_t(locked.pitch);
    const uint32_t rows = RowCount(device, height);
    const uint32_t sourceRow = RowPitch(stored, width);
    const uint32_t deviceRow = std::min(RowPitch(device, width), pitch);
    auto* out = static_cast<uint8_t*>(locked.bits);
    const bool paletted = stored == Format::P8;
    const auto* palette = static_cast<const uint8_t*>(texture.GetExtraData());
    const uint32_t entries = palette ? texture.paletteSize / 4 : 0;
    for (uint32_t row = 0; row < rows && length > 0; ++row) {
        const uint32_t take = std::min(sourceRow, length);
        uint8_t* line = out + size_t(row) * pitch;
        if (paletted) {
            const uint32_t texels = std::min(take, deviceRow / 4);
            for (uint32_t x = 0; x < texels; ++x) {
                const uint8_t index = source[x];
                uint32_t colour = 0;
                if (index < entries) std::memcpy(&colour, palette + size_t(index) * 4, 4);
                std::memcpy(line + size_t(x) * 4, &colour, 4);
            }
        } else {
            std::memcpy(line, source, std::min(take, deviceRow));
        }
        source += take;
        length -= take;
    }
}

// A right shift that gives 0 (or 1 for a size) however far it goes.
uint32_t Shift(uint32_t value, uint32_t by) {
    return by >= 32 ? 0 : value >> by;
}
uint32_t Halved(uint32_t side, uint32_t times) {
    return std::max(Shift(side, times), 1u);
}

uint32_t LockedLevelBytes(Format device, uint32_t width, uint32_t height) {
    return uint32_t(std::min<uint64_t>(ImageSize(device, width, height), UINT32_MAX));
}

} // namespace

void SetTextureOptionQueries(const TextureOptionQueries& queries) {
    gSizeLimit = queries.sizeLimit ? queries.sizeLimit : &DefaultSizeLimit;
    gAnimation = queries.animation ? queries.animation : &DefaultAnimation;
}

void SetTextureRenderStateBuilder(TextureRenderStateBuilder builder) {
    gRenderState = builder ? builder : &KeepRenderState;
}

void SetTexturePackNameHash(TexturePackNameHash query) {
    gPackNameHash = query ? query : &NoPackNameHash;
}

uint32_t TextureLevelsToDrop(const TextureInfo& texture, int32_t sizeLimit, uint32_t maxWidth) {
    const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
    uint32_t width = uint32_t(std::max<int32_t>(texture.width, 1));
    uint32_t height = uint32_t(std::max<int32_t>(texture.height, 1));
    uint32_t dropped = 0;
    const uint32_t largest = sizeLimit == 0 ? 1024 : sizeLimit == 1 ? 2048 : 0;
    if (largest != 0 && gPackNameHash(texture.pack) != kAdsPackNameHash &&
        !NameBeginsWithNoCase(texture, kUnlimitedNamePrefix)) {
        uint32_t count = 0;
        for (uint32_t side = std::max(width, height); side > largest; side >>= 1)
            ++count;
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
    record->flags = gRenderState(texture, record->flags);
    if (record->ownTexture || IsLive(record)) ReleasePlatformTexture(texture);
    if (!texture.imageData) return;
    if (texture.classHash == kNoBit23ClassA || texture.classHash == kNoBit23ClassB)
        record->flags &= ~kTextureFlagBit23;
    const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
    const uint32_t dropped = TextureLevelsToDrop(texture, gSizeLimit(), MaxTextureWidth());
    QueueCreateTexture(&texture, stored - dropped, false);
    FlushDeferredCommandsAndWait();
    LinkLive(record);
}

void ReleasePlatformTexture(TextureInfo& texture) {
    WaitForRenderThreadIdle();
    PlatformTexture* record = texture.platform;
    if (!record) return;
    if (IBaseTexture* own = record->ownTexture) {
        auto* node = new bPNode(own);
        if (node) {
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
    record->ownTexture = nullptr;
    UnlinkLive(record);
}

void ReleasePendingTextures() {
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
    while (PlatformTexture* record = gLiveHead) {
        if (record->ownTexture) record->ownTexture->Release();
        record->ownTexture = nullptr;
        SetDrawnTexture(record, nullptr);
        UnlinkLive(record);
    }
    while (bPNode* node = gPendingHead) {
        gPendingHead = node->Next;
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

void CreateDeviceTexture(TextureInfo& texture, uint32_t levels, bool freeImage) {
    IGfxDevice* device = RenderDevice();
    PlatformTexture* record = texture.platform;
    const Format format = DeviceFormat(texture.formatCode);
    const Format storedFormat = StoredFormat(texture.formatCode);
    if (device && record && texture.imageData && format != Format::Unknown) {
        const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
        levels = std::clamp(levels, 1u, stored);
        const uint32_t dropped = stored - levels;
        const bool cube = texture.classHash == StringHash(kCubeMapClassName);
        const uint32_t fullWidth = uint32_t(std::max<int32_t>(texture.width, 1));
        const uint32_t fullHeight = cube ? fullWidth : uint32_t(std::max<int32_t>(texture.height, 1));
        const uint32_t width = Halved(fullWidth, dropped);
        const uint32_t height = Halved(fullHeight, dropped);
        uint64_t size64 = ImageSize(storedFormat, fullWidth, fullHeight) * (cube ? 6 : 1);
        uint32_t size = uint32_t(std::min<uint64_t>(size64, UINT32_MAX));
        ImageCursor image{static_cast<const uint8_t*>(texture.imageData), texture.imageSize};
        for (uint32_t i = 0; i < dropped; ++i) {
            image.Advance(size);
            size /= 4;
        }
        IBaseTexture* result = nullptr;
        if (cube) {
            ICubeTexture* cubeTexture = nullptr;
            if (Succeeded(device->CreateCubeTexture(width, levels, 0, format, Pool::Managed, &cubeTexture)) &&
                cubeTexture) {
                const uint32_t made = std::min(levels, cubeTexture->LevelCount());
                for (uint32_t face = 0; face < 6; ++face) {
                    // Every stored level is stepped over, so that the next
                    // face starts where the data has it.
                    for (uint32_t level = 0; level < levels; ++level) {
                        const uint32_t length = Shift(size / 6, 2 * level);
                        const uint32_t edge = Halved(width, level);
                        LockedRect locked;
                        if (level < made &&
                            Succeeded(cubeTexture->LockRect(CubeFace(face), level, &locked, 0))) {
                            CopyLevel(
                                locked, format, storedFormat, edge, edge, image.At(),
                                std::min(image.Available(length), LockedLevelBytes(storedFormat, edge, edge)),
                                texture);
                            cubeTexture->UnlockRect(CubeFace(face), level);
                        }
                        image.Advance(length);
                        image.Align(16);
                    }
                    image.Align(128);
                }
                result = cubeTexture;
            }
        } else {
            ITexture* flat = nullptr;
            if (Succeeded(device->CreateTexture(width, height, levels, 0, format, Pool::Managed, &flat)) &&
                flat) {
                const uint32_t made = std::min(levels, flat->LevelCount());
                for (uint32_t level = 0; level < made; ++level) {
                    const uint32_t length = Shift(size, 2 * level);
                    const uint32_t w = Halved(width, level);
                    const uint32_t h = Halved(height, level);
                    LockedRect locked;
                    if (Succeeded(flat->LockRect(level, &locked, 0))) {
                        CopyLevel(locked, format, storedFormat, w, h, image.At(),
                                  std::min(image.Available(length), LockedLevelBytes(storedFormat, w, h)),
                                  texture);
                        flat->UnlockRect(level);
                    }
                    image.Advance(length);
                }
                result = flat;
            }
        }
        if (result) {
            record->ownTexture = result;
            SetDrawnTexture(record, result);
        } else {
            ConsolePrintf("Texture %08x: the device texture could not be created\n", texture.nameHash);
        }
    }
    if (freeImage && texture.imageData) {
        PoolFree(texture.imageData);
        texture.imageData = nullptr;
    }
}

void* LockTextureLevel0(TextureInfo& texture) {
    PlatformTexture* record = texture.platform;
    IBaseTexture* own = record ? record->ownTexture : nullptr;
    if (!own || own->Type() != ResourceType::Texture) return nullptr;
    auto* flat = static_cast<ITexture*>(own);
    if (IsRenderThread()) {
        LockedRect locked;
        return Succeeded(flat->LockRect(0, &locked, 0)) ? locked.bits : nullptr;
    }
    LockedRect locked;
    QueueLockTexture(flat, &locked);
    for (;;) {
        if (!HandOffActive()) {
            RunDeferredCommandsNow();
            return __atomic_load_n(&locked.bits, __ATOMIC_ACQUIRE);
        }
        // Once the queue is empty and the deferred records have all run,
        // the lock has been tried: a null address then means it failed.
        const bool settled = DeferredQueueEmpty() && TheDeferredBuffer.IsDone();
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
    FlushDeferredCommandsNow();
}

TextureHandle* AcquireTextureHandle(const TextureInfo& texture) {
    SlotPool* pool = AnimTextureSlotPool();
    if (!pool) return nullptr;
    auto* handle = static_cast<TextureHandle*>(pool->Malloc());
    if (!handle) return nullptr;
    handle->texture = texture.platform ? texture.platform->ownTexture : nullptr;
    return handle;
}

void ReleaseTextureHandle(TextureHandle* handle) {
    if (!handle) return;
    if (SlotPool* pool = AnimTextureSlotPool()) pool->Free(handle);
}

void SetAnimatedTextureFrame(PlatformTexture* platform, const TextureHandle* frame) {
    if (!platform || !frame || !gAnimation()) return;
    SetDrawnTexture(platform, frame->texture);
}

} // namespace render
