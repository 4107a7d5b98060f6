/*
 * Size and count arithmetic for textures, draws and vertex declarations. Image size is built from
 * row pitch and row count, which both switch to 4x4 blocks when a format has a block size. Formats
 * without a listed size yield 0 instead of an error.
 */
#include "platform/gfx/GfxTypes.h"

#include <algorithm>

namespace platform::gfx {

bool CopyCompatible(Format a, Format b) {
    const auto colour32 = [](Format f) { return f == Format::A8R8G8B8 || f == Format::X8R8G8B8; };
    return a == b || (colour32(a) && colour32(b));
}

uint32_t BytesPerTexel(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A2R10G10B10:
    case Format::D24S8:
    case Format::R32F:
        return 4;
    case Format::D16:
    case Format::Index16:
        return 2;
    case Format::P8:
    case Format::L8:
        return 1;
    default:
        return 0;
    }
}

uint32_t BytesPerBlock(Format format) {
    switch (format) {
    case Format::Dxt1:
        return 8;
    case Format::Dxt3:
    case Format::Dxt5:
        return 16;
    default:
        return 0;
    }
}

bool IsBlockFormat(Format format) {
    return BytesPerBlock(format) != 0;
}

// Partial blocks round up: Dxt1 at width 5 gives (5 + 3) / 4 = 2 blocks, 16 bytes. Width 0 still
// counts as one block.
uint32_t RowPitch(Format format, uint32_t width) {
    if (IsBlockFormat(format)) return std::max(1u, (width + 3) / 4) * BytesPerBlock(format);
    return width * BytesPerTexel(format);
}

uint32_t RowCount(Format format, uint32_t height) {
    return IsBlockFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

uint64_t ImageSize(Format format, uint32_t width, uint32_t height) {
    // Widened before multiplying, so the product is formed in 64 bits.
    return uint64_t(RowPitch(format, width)) * RowCount(format, height);
}

uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitives) {
    // Without this, a strip of no primitives would count 2 vertices.
    if (primitives == 0) return 0;
    switch (type) {
    case PrimitiveType::TriangleList:
        return primitives * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return primitives + 2;
    case PrimitiveType::LineStrip:
        return primitives + 1;
    }
    return 0;
}

// The largest side decides: 256 x 64 x 1 halves eight times, giving 9 levels.
uint32_t FullMipLevels(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t largest = std::max({width, height, depth});
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

uint32_t DeclarationLength(const VertexElement* elements) {
    uint32_t count = 0;
    // The bound is tested first, so no element past the limit is read.
    while (count < kMaxVertexElements && elements[count].stream != kVertexElementEnd.stream)
        ++count;
    return count;
}

} // namespace platform::gfx
