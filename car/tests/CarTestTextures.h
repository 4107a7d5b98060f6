/*
 * Replaces the car's texture service with one a test controls. Creating a TestTextures puts it in
 * place through its Scoped member, Add makes an image and Find returns its record by hash.
 * Locking, unlocking and waiting for the render thread only count their calls, so a test can
 * compare the counters.
 */
#pragma once
// Textures of a test's own, answering the car's texture look-ups for the
// test's life: resident images over vectors, found by name hash.
#include "car/CarTextures.h"
#include "render/device/TextureRecords.h"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace CarTest {

// The record points into this object's own vectors, so a copy would still refer to the original's
// memory.
struct TestTexture {
    TextureInfo info;
    std::vector<uint32_t> words; // the image, 32-bit units
    std::vector<uint32_t> palette;

    TestTexture(uint32_t hash, uint8_t format, int w, int h, uint32_t extraBytes = 0) {
        std::memset(&info, 0, sizeof(info));
        info.nameHash = hash;
        info.formatCode = format;
        info.width = int16_t(w);
        info.height = int16_t(h);
        // 4 bytes per pixel, 1 byte per pixel, or 8 bytes per 4x4 block with partial blocks
        // rounded up: 5x4 pixels take two blocks, 16 bytes.
        const uint32_t bytes = format == kTextureFormatArgb32 ? uint32_t(w * h * 4)
                               : format == kTextureFormatPaletted8
                                   ? uint32_t(w * h)
                                   : uint32_t(((w + 3) / 4) * ((h + 3) / 4) * 8);
        info.imageSize = bytes + extraBytes;
        // 16-byte aligned, as texture memory is.
        words.assign((info.imageSize + 3) / 4 + 4, 0);
        auto* first = reinterpret_cast<uint8_t*>(words.data());
        // The four spare words leave room for this shift. The outer remainder turns a shift of 16
        // into 0 when the memory is already aligned.
        info.imageData = first + ((16 - reinterpret_cast<uintptr_t>(first) % 16) % 16);
        if (format == kTextureFormatPaletted8) {
            palette.assign(256, 0);
            info.extraData = palette.data();
            info.paletteSize = 1024;
        }
    }
    uint8_t* Bytes() { return static_cast<uint8_t*>(info.imageData); }
    uint32_t* Words() { return static_cast<uint32_t*>(info.imageData); }
};

class TestTextures final : public CarTextures {
public:
    TestTextures() : mScoped(*this) {}
    TestTexture& Add(uint32_t hash, uint8_t format, int w, int h, uint32_t extraBytes = 0) {
        auto texture = std::make_unique<TestTexture>(hash, format, w, h, extraBytes);
        TestTexture& t = *texture;
        // Adding a hash again destroys the earlier texture, and references to it with it.
        mTextures[hash] = std::move(texture);
        return t;
    }
    void Remove(uint32_t hash) { mTextures.erase(hash); }
    TextureInfo* Find(uint32_t hash) override {
        const auto it = mTextures.find(hash);
        return it != mTextures.end() ? &it->second->info : nullptr;
    }
    void* Lock(TextureInfo& texture) override {
        ++locks;
        return texture.imageData;
    }
    void Unlock(TextureInfo&) override { ++unlocks; }
    void WaitForRenderThreadIdle() override { ++waits; }

    int locks = 0, unlocks = 0, waits = 0;

private:
    std::map<uint32_t, std::unique_ptr<TestTexture>> mTextures;
    // Declared last so that it is made after the map and destroyed before it; look-ups must not
    // arrive once the textures are gone.
    CarTexturesService::Scoped mScoped;
};

} // namespace CarTest
