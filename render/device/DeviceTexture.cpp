/*
 * Turns a loaded texture's image data into a device texture, flat or cube, and makes it the one
 * that is drawn. CreateDeviceTexture picks the formats and the levels to keep, then walks the data
 * with an ImageCursor while CopyLevel fills each locked level row by row. Lengths are cut to what
 * the image still holds and to what a locked row can take, so short data leaves texels unwritten
 * and is not read past its end. The finished texture is published last, and the image can be freed
 * afterwards.
 */
#include "render/device/DeviceTexture.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "render/device/RenderDeviceContext.h"

#include <algorithm>
#include <cstring>

namespace render {

using namespace platform::gfx;

namespace {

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
    // Paletted images are stored as one-byte indices but created as 32-bit textures, so the two
    // formats differ for them alone. Source sizes must come from this one.
    return code == kTextureFormatPaletted8 ? Format::P8 : DeviceFormat(code);
}

// The image data as it is consumed level by level: every read stays inside
// the texture's image bytes.
struct ImageCursor {
    const uint8_t* base;
    uint32_t size;
    uint32_t offset = 0;

    // With size 100 and offset 90, a request for 20 gives 10; at or past the end it gives 0, which
    // also keeps the subtraction from wrapping.
    uint32_t Available(uint32_t length) const { return offset < size ? std::min(length, size - offset) : 0; }
    const uint8_t* At() const { return base + offset; }
    void Advance(uint32_t length) {
        // Compares with the bytes left before adding, so a huge length cannot wrap the offset: at
        // 90 of 100, a step of 20 stops at 100.
        offset = length > size - std::min(offset, size) ? size : offset + length;
    }
    void Align(uint32_t alignment) {
        // Works for powers of two only: 35 aligned to 16 is 50 with the low four bits cleared, 48.
        // A sum that wraps comes out below the offset and sends the cursor to the end.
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
    // A negative pitch would turn into a huge unsigned number in the next step.
    if (!locked.bits || locked.pitch <= 0) return;
    const uint32_t pitch = uint32_t(locked.pitch);
    const uint32_t rows = RowCount(device, height);
    const uint32_t sourceRow = RowPitch(stored, width);
    // The lock's pitch may be wider than the row or, at worst, narrower; the smaller of the two
    // keeps each write inside its own line.
    const uint32_t deviceRow = std::min(RowPitch(device, width), pitch);
    auto* out = static_cast<uint8_t*>(locked.bits);
    const bool paletted = stored == Format::P8;
    const auto* palette = static_cast<const uint8_t*>(texture.GetExtraData());
    // Four bytes make one palette entry, so 1024 bytes give 256. Without a palette the count is 0
    // and the texels all become 0.
    const uint32_t entries = palette ? texture.paletteSize / 4 : 0;
    for (uint32_t row = 0; row < rows && length > 0; ++row) {
        // When the data ends inside a row, just the bytes that are left are taken, and the loop
        // ends after that row.
        const uint32_t take = std::min(sourceRow, length);
        uint8_t* line = out + size_t(row) * pitch;
        if (paletted) {
            // Each index byte grows to four bytes in the device row, so the row's width in bytes
            // is divided by four to limit the texels.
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
        // Moves on by the stored row and not by what was written, so a line cut short by the pitch
        // does not shift the rows below it.
        source += take;
        length -= take;
    }
}

// A right shift that gives 0 (or 1 for a size) however far it goes.
uint32_t Shift(uint32_t value, uint32_t by) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, and a large level count could ask
    // for it.
    return by >= 32 ? 0 : value >> by;
}
uint32_t Halved(uint32_t side, uint32_t times) {
    // Halved(256, 3) is 32, while Halved(4, 5) would reach 0 and is held at 1, the smallest side a
    // level can have.
    return std::max(Shift(side, times), 1u);
}

uint32_t LockedLevelBytes(Format device, uint32_t width, uint32_t height) {
    return uint32_t(std::min<uint64_t>(ImageSize(device, width, height), UINT32_MAX));
}

} // namespace

void SetDrawnTexture(PlatformTexture* record, IBaseTexture* texture) {
    // The render thread reads this word while it draws.
    __atomic_store_n(&record->texture, texture, __ATOMIC_RELEASE);
}

void CreateDeviceTexture(TextureInfo& texture, uint32_t levels, bool freeImage) {
    IGfxDevice* device = RenderDevice();
    PlatformTexture* record = texture.platform;
    const Format format = DeviceFormat(texture.formatCode);
    const Format storedFormat = StoredFormat(texture.formatCode);
    // When one of these is missing, the record stays as it is and no message is printed; the image
    // can still be freed below.
    if (device && record && texture.imageData && format != Format::Unknown) {
        const uint32_t stored = std::max<uint32_t>(texture.mipCount, 1);
        // A request for 0 levels becomes 1, and one for more than are stored becomes the stored
        // count. The levels left out are the largest: with 5 stored and 3 asked, 2 are dropped and
        // a 256 x 128 texture starts at 64 x 32.
        levels = std::clamp(levels, 1u, stored);
        const uint32_t dropped = stored - levels;
        const bool cube = texture.classHash == StringHash(kCubeMapClassName);
        const uint32_t fullWidth = uint32_t(std::max<int32_t>(texture.width, 1));
        const uint32_t fullHeight = cube ? fullWidth : uint32_t(std::max<int32_t>(texture.height, 1));
        const uint32_t width = Halved(fullWidth, dropped);
        const uint32_t height = Halved(fullHeight, dropped);
        // Counted in 64 bits and then capped, so that large sides cannot wrap to a small size.
        uint64_t size64 = ImageSize(storedFormat, fullWidth, fullHeight) * (cube ? 6 : 1);
        uint32_t size = uint32_t(std::min<uint64_t>(size64, UINT32_MAX));
        ImageCursor image{static_cast<const uint8_t*>(texture.imageData), texture.imageSize};
        for (uint32_t i = 0; i < dropped; ++i) {
            image.Advance(size);
            // Halving both sides leaves a quarter of the bytes. For a flat 256 x 128 paletted
            // image the size goes 32768, 8192, 2048, the last being 64 x 32.
            size /= 4;
        }
        IBaseTexture* result = nullptr;
        if (cube) {
            ICubeTexture* cubeTexture = nullptr;
            if (Succeeded(device->CreateCubeTexture(width, levels, 0, format, Pool::Managed, &cubeTexture)) &&
                cubeTexture) {
                // The device may make fewer levels than were asked for, and a level it did not
                // make must not be locked.
                const uint32_t made = std::min(levels, cubeTexture->LevelCount());
                for (uint32_t face = 0; face < 6; ++face) {
                    // Every stored level is stepped over, so that the next
                    // face starts where the data has it.
                    for (uint32_t level = 0; level < levels; ++level) {
                        // A sixth of the size is one face's share, and each further level has a
                        // quarter of the bytes of the one before.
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
                        // Offsets are aligned from the start of the image, to 16 after each level
                        // and to 128 after each face. Both steps run even when a level could not
                        // be locked, or the later levels would read from the wrong place.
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
                // Unlike the cube branch, this stops at the levels made: nothing follows them in
                // the data that would need the cursor.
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
            // Comes after the levels are copied and unlocked: the release store lets a thread that
            // loads the word with acquire see the finished texture.
            SetDrawnTexture(record, result);
        } else {
            ConsolePrintf("Texture %08x: the device texture could not be created\n", texture.nameHash);
        }
    }
    // Runs whether or not a texture was made. Clearing the pointer keeps a later call from reading
    // or freeing the same memory again.
    if (freeImage && texture.imageData) {
        PoolFree(texture.imageData);
        texture.imageData = nullptr;
    }
}

} // namespace render
