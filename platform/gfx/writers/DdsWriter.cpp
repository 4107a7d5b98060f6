/*
 * Assembles DDS images in memory as a 128-byte header followed by raw surface bytes. The short
 * MakeDds fills a buffer from a counter and hands it to the longer one, which checks the length
 * and joins it to the header. Both take the expected length from DdsSurfaceBytes.
 */
#include "platform/gfx/writers/DdsWriter.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

// Positions count 32-bit words from the start of the file, so word 19 is byte 76.
void Put(std::vector<uint8_t>& bytes, size_t word, uint32_t value) {
    std::memcpy(&bytes[word * 4], &value, 4);
}

// The size is 4 bytes of magic plus the 124-byte header; words not set stay zero.
std::vector<uint8_t> Header(const DdsSpec& spec) {
    std::vector<uint8_t> bytes(128, 0);
    Put(bytes, 0, MakeFourCc('D', 'D', 'S', ' '));
    Put(bytes, 1, 124);
    uint32_t flags = 0x1007; // caps, height, width, pixel format
    if (spec.levels > 1) flags |= 0x20000;
    if (spec.kind == image::DdsKind::Volume) flags |= 0x800000;
    Put(bytes, 2, flags);
    Put(bytes, 3, spec.height);
    Put(bytes, 4, spec.width);
    Put(bytes, 6, spec.kind == image::DdsKind::Volume ? spec.depth : 0);
    Put(bytes, 7, spec.levels);
    Put(bytes, 19, 32);
    switch (spec.format) {
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5:
        Put(bytes, 20, 0x4);
        // The enum value of a compressed format serves directly as its four-character code.
        Put(bytes, 21, uint32_t(spec.format));
        break;
    case Format::L8:
        Put(bytes, 20, 0x20000);
        Put(bytes, 22, 8);
        Put(bytes, 23, 0xFF);
        break;
    default:
        Put(bytes, 20, spec.format == Format::A8R8G8B8 ? 0x41 : 0x40);
        Put(bytes, 22, 32);
        Put(bytes, 23, 0xFF0000);
        Put(bytes, 24, 0xFF00);
        Put(bytes, 25, 0xFF);
        Put(bytes, 26, spec.format == Format::A8R8G8B8 ? 0xFF000000u : 0);
        break;
    }
    Put(bytes, 27, 0x1000);
    if (spec.kind == image::DdsKind::Cube) Put(bytes, 28, 0x200 | 0xFC00);
    if (spec.kind == image::DdsKind::Volume) Put(bytes, 28, 0x200000);
    return bytes;
}

} // namespace

// A 4x4 cube at four bytes a texel with three levels needs (64 + 16 + 4) * 6 = 504 bytes.
uint64_t DdsSurfaceBytes(const DdsSpec& spec) {
    const uint32_t faces = spec.kind == image::DdsKind::Cube ? 6 : 1;
    uint64_t total = 0;
    uint32_t w = spec.width, h = spec.height, d = spec.depth;
    for (uint32_t level = 0; level < spec.levels; ++level) {
        total += ImageSize(spec.format, w, h) * d;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        d = std::max(1u, d / 2);
    }
    return total * faces;
}

std::vector<uint8_t> MakeDds(const DdsSpec& spec) {
    std::vector<uint8_t> surfaces(DdsSurfaceBytes(spec));
    // Wraps from 255 to 0, so the pattern repeats every 256 bytes.
    uint8_t counter = 1;
    for (uint8_t& b : surfaces)
        b = counter++;
    return MakeDds(spec, surfaces);
}

std::vector<uint8_t> MakeDds(const DdsSpec& spec, const std::vector<uint8_t>& surfaces) {
    if (surfaces.size() != DdsSurfaceBytes(spec)) return {};
    std::vector<uint8_t> bytes = Header(spec);
    bytes.insert(bytes.end(), surfaces.begin(), surfaces.end());
    return bytes;
}

} // namespace platform::gfx
