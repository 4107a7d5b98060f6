/*
 * Turns the bytes of a DDS file into a list of surfaces and uploads those surfaces into device
 * textures. ReadDds checks the header, then walks faces and mip levels in file order, recording
 * for each surface a pointer into the caller's bytes, not a copy. The three Create functions run
 * it first, refuse a kind other than their own, create a managed texture and fill it level by
 * level through lock, CopySurface and unlock. The caller's bytes must outlive any DdsImage read
 * from them.
 */
#include "platform/gfx/image/DdsImage.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx::image {

namespace {

constexpr uint32_t kMagic = MakeFourCc('D', 'D', 'S', ' ');
constexpr size_t kHeaderBytes = 128; // magic + 124-byte header

constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// Goes through memcpy because the bytes may have any alignment. There is no bounds check here:
// ReadDds makes sure the whole 128-byte header is present before the first call.
uint32_t Word(const uint8_t* bytes, size_t index) {
    uint32_t value;
    std::memcpy(&value, bytes + index * 4, 4);
    return value;
}

Format PixelFormat(const uint8_t* header) {
    // Pixel format record: words 19..26 of the file (size, flags, fourcc,
    // bit count, red, green, blue, alpha masks).
    if (Word(header, 19) != 32) return Format::Unknown;
    const uint32_t flags = Word(header, 20);
    const uint32_t fourCc = Word(header, 21);
    const uint32_t bits = Word(header, 22);
    const uint32_t r = Word(header, 23), g = Word(header, 24), b = Word(header, 25), a = Word(header, 26);
    // The fourcc flag decides first: once it is set, the masks are not consulted and an unlisted
    // code is refused.
    if (flags & kPfFourCc) {
        switch (fourCc) {
        case uint32_t(Format::Dxt1):
            return Format::Dxt1;
        case uint32_t(Format::Dxt3):
            return Format::Dxt3;
        case uint32_t(Format::Dxt5):
            return Format::Dxt5;
        default:
            return Format::Unknown;
        }
    }
    // The alpha flag and the full alpha mask must both be present for A8R8G8B8. With either one
    // missing the same colour masks still give X8R8G8B8, so the file is accepted without alpha.
    if ((flags & kPfRgb) && bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
        return (flags & kPfAlphaPixels) && a == 0xFF000000u ? Format::A8R8G8B8 : Format::X8R8G8B8;
    if ((flags & kPfLuminance) && bits == 8 && !(flags & kPfAlphaPixels)) return Format::L8;
    return Format::Unknown;
}

// Counts the halvings of the largest edge down to 1, plus the full-size level. For 8x4x1 the edge
// goes 8, 4, 2, 1, which gives 4.
uint32_t MostLevels(uint32_t w, uint32_t h, uint32_t d) {
    uint32_t largest = std::max({w, h, d}), levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Copies one surface into locked memory of the given pitches, row by row.
void CopySurface(const DdsSurface& s, Format format, uint8_t* dst, uint32_t dstPitch, uint32_t dstSlice) {
    // Rows are counted by the format, since a block format stores one row of blocks for several
    // texel rows. Each copy takes the tight source pitch, so padding at the end of a wider
    // destination row is not written.
    const uint32_t rows = RowCount(format, s.height);
    for (uint32_t z = 0; z < s.depth; ++z)
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(dst + size_t(z) * dstSlice + size_t(y) * dstPitch,
                        s.data + size_t(z) * s.slicePitch + size_t(y) * s.rowPitch, s.rowPitch);
}

} // namespace

bool ReadDds(const void* data, size_t size, DdsImage& out) {
    // Clearing first, and assigning only after the last surface has passed, keeps a refused file
    // from leaving partial or stale results in out.
    out = DdsImage{};
    if (!data || size < kHeaderBytes) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (Word(bytes, 0) != kMagic || Word(bytes, 1) != 124) return false;
    const uint32_t flags = Word(bytes, 2);
    const uint32_t height = Word(bytes, 3), width = Word(bytes, 4);
    const uint32_t caps2 = Word(bytes, 28);
    DdsImage image;
    image.format = PixelFormat(bytes);
    if (image.format == Format::Unknown) return false;
    if (width == 0 || height == 0 || width > kDdsMaxEdge || height > kDdsMaxEdge) return false;
    image.width = width;
    image.height = height;
    // Volume is tested before cube, so a header with both bits set is read as a volume.
    if (caps2 & kCaps2Volume) {
        const uint32_t depth = Word(bytes, 6);
        if (!(flags & kFlagDepth) || depth == 0 || depth > kDdsMaxDepth) return false;
        image.kind = DdsKind::Volume;
        image.depth = depth;
    } else if (caps2 & kCaps2Cube) {
        // A cube needs all six face bits and square faces; the surface walk and the cube upload
        // both count on six complete faces.
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) return false;
        image.kind = DdsKind::Cube;
        image.faces = 6;
    }
    const uint32_t mips = (flags & kFlagMipMapCount) ? Word(bytes, 7) : 0;
    image.levels = mips == 0 ? 1 : mips;
    // This also bounds the walk below: the largest permitted edge, 16384, allows 15 levels.
    if (image.levels > MostLevels(width, height, image.depth)) return false;

    size_t offset = kHeaderBytes;
    for (uint32_t face = 0; face < image.faces; ++face) {
        uint32_t w = width, h = height, d = image.depth;
        for (uint32_t level = 0; level < image.levels; ++level) {
            DdsSurface s;
            s.width = w;
            s.height = h;
            s.depth = d;
            s.rowPitch = RowPitch(image.format, w);
            s.slicePitch = uint32_t(ImageSize(image.format, w, h));
            const uint64_t bytesNeeded = uint64_t(s.slicePitch) * d;
            // Offset starts at the 128 bytes already known to exist and grows only after this test
            // passes, so the subtraction cannot wrap. The product is formed in 64 bits because a
            // slice can reach 16384 * 16384 * 4 bytes before it is multiplied by the depth.
            if (bytesNeeded > size - offset) return false;
            s.size = uint32_t(bytesNeeded);
            s.data = bytes + offset;
            offset += s.size;
            image.surfaces.push_back(s);
            // Each edge halves on its own and stops at 1, so 8x2 continues as 4x1, 2x1 and 1x1.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
            d = std::max(1u, d / 2);
        }
    }
    out = std::move(image);
    return true;
}

Result CreateTextureFromDds(IGfxDevice& device, const void* data, size_t size, ITexture** out) {
    DdsImage image;
    // The null test on out comes first, so nothing is parsed when there is nowhere to put the
    // result.
    if (!out || !ReadDds(data, size, image) || image.kind != DdsKind::Plain) return kInvalidCall;
    ITexture* texture = nullptr;
    const Result r = device.CreateTexture(image.width, image.height, image.levels, 0, image.format,
                                          Pool::Managed, &texture);
    if (Failed(r)) return r;
    for (uint32_t level = 0; level < image.levels; ++level) {
        LockedRect locked;
        // A failed lock drops the half-filled texture here; *out is set only after every level has
        // been copied.
        if (Failed(texture->LockRect(level, &locked, 0))) {
            texture->Release();
            return kFail;
        }
        // The slice pitch can be 0 because a plain image has depth 1, so CopySurface multiplies it
        // by z = 0 alone.
        CopySurface(image.Surface(0, level), image.format, static_cast<uint8_t*>(locked.bits),
                    uint32_t(locked.pitch), 0);
        texture->UnlockRect(level);
    }
    *out = texture;
    return kOk;
}

Result CreateCubeTextureFromDds(IGfxDevice& device, const void* data, size_t size, ICubeTexture** out) {
    DdsImage image;
    if (!out || !ReadDds(data, size, image) || image.kind != DdsKind::Cube) return kInvalidCall;
    ICubeTexture* texture = nullptr;
    const Result r =
        device.CreateCubeTexture(image.width, image.levels, 0, image.format, Pool::Managed, &texture);
    if (Failed(r)) return r;
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < image.levels; ++level) {
            LockedRect locked;
            // The face number is used both as the file's face index and as the CubeFace value, so
            // the two orders have to agree.
            if (Failed(texture->LockRect(CubeFace(face), level, &locked, 0))) {
                texture->Release();
                return kFail;
            }
            CopySurface(image.Surface(face, level), image.format, static_cast<uint8_t*>(locked.bits),
                        uint32_t(locked.pitch), 0);
            texture->UnlockRect(CubeFace(face), level);
        }
    *out = texture;
    return kOk;
}

Result CreateVolumeTextureFromDds(IGfxDevice& device, const void* data, size_t size, IVolumeTexture** out) {
    DdsImage image;
    if (!out || !ReadDds(data, size, image) || image.kind != DdsKind::Volume) return kInvalidCall;
    IVolumeTexture* texture = nullptr;
    const Result r = device.CreateVolumeTexture(image.width, image.height, image.depth, image.levels, 0,
                                                image.format, Pool::Managed, &texture);
    if (Failed(r)) return r;
    for (uint32_t level = 0; level < image.levels; ++level) {
        LockedBox locked;
        if (Failed(texture->LockBox(level, &locked, 0))) {
            texture->Release();
            return kFail;
        }
        // Both pitches come from the lock, since the device may space rows and slices wider than
        // the tightly packed file does.
        CopySurface(image.Surface(0, level), image.format, static_cast<uint8_t*>(locked.bits),
                    uint32_t(locked.rowPitch), uint32_t(locked.slicePitch));
        texture->UnlockBox(level);
    }
    *out = texture;
    return kOk;
}

} // namespace platform::gfx::image
