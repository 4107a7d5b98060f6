#pragma once
// Textures for front-end tests: records registered with the renderer's
// texture look-up under a test pack, resident, for the fixture's life.
#include "render/device/TextureRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fetest {

class TestTextures {
public:
    TestTextures();
    ~TestTextures();
    TestTextures(const TestTextures&) = delete;
    TestTextures& operator=(const TestTextures&) = delete;

    // A resident texture of that size under the name's string hash.
    TextureInfo* Add(const char* name, int16_t width, int16_t height);
    // The same under a name hash.
    TextureInfo* Add(uint32_t nameHash, int16_t width, int16_t height);

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> mEntries;
    std::unique_ptr<uint8_t[]> mPack;
};

} // namespace fetest
