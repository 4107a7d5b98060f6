#pragma once
// A texture record made in a test: its name, its platform record and its
// image bytes, every runtime field clear.
#include "core/Hash.h"
#include "render/device/TextureRecords.h"

#include <cstring>
#include <utility>
#include <vector>

namespace render {

struct TestTexture {
    TestTexture(const char* name, int16_t width, int16_t height, uint8_t levels, uint8_t format,
                std::vector<uint8_t> bytes)
        : storage(kTextureInfoFixedSize + 64), image(std::move(bytes)) {
        TextureInfo& t = Info();
        t.platform = &platform;
        t.width = width;
        t.height = height;
        t.mipCount = levels;
        t.formatCode = format;
        t.nameHash = StringHash(name);
        t.nameLength = int8_t(std::strlen(name) + 1);
        std::memcpy(t.name, name, std::strlen(name) + 1);
        t.paletteOffset = -1;
        t.imageSize = uint32_t(image.size());
        t.imageData = image.empty() ? nullptr : image.data();
    }
    // The record points at its own members: it stays where it was made.
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;
    TextureInfo& Info() { return *reinterpret_cast<TextureInfo*>(storage.data()); }
    std::vector<uint8_t> storage; // zeroed: every runtime field starts clear
    PlatformTexture platform{};
    std::vector<uint8_t> image;
};

// A 32-bit texture of one level, every texel 0x21212121.
inline TestTexture PlainTexture(int16_t side) {
    return TestTexture("PLAIN", side, side, 1, kTextureFormatArgb32,
                       std::vector<uint8_t>(size_t(side) * size_t(side) * 4, 0x21));
}

} // namespace render
