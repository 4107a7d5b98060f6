/*
 * Builds texture records in plain memory and registers them, so front-end code can look up
 * textures that no file supplied. Each entry owns its record, platform part and image bytes, and
 * all the records point to one zeroed pack. The destructor unregisters the records before it
 * removes the pack they point to.
 */
#include "frontend/engine/framework/tests/support/FETestTextures.h"

#include "core/Hash.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include <cstring>

namespace fetest {

struct TestTextures::Entry {
    std::vector<uint8_t> storage = std::vector<uint8_t>(kTextureInfoFixedSize + 64, 0);
    PlatformTexture platform{};
    uint8_t image[4] = {};
    TextureInfo& Info() { return *reinterpret_cast<TextureInfo*>(storage.data()); }
};

TestTextures::TestTextures() : mPack(new uint8_t[sizeof(TexturePack)]()) {
    render::AppendTexturePack(reinterpret_cast<TexturePack*>(mPack.get()));
}

TestTextures::~TestTextures() {
    for (auto& e : mEntries)
        render::NoteTextureUnregistered(e->Info());
    render::RemoveTexturePack(reinterpret_cast<TexturePack*>(mPack.get()));
}

TextureInfo* TestTextures::Add(const char* name, int16_t width, int16_t height) {
    TextureInfo* t = Add(StringHash(name), width, height);
    t->nameLength = static_cast<int8_t>(std::strlen(name) + 1);
    std::memcpy(t->name, name, std::strlen(name) + 1);
    return t;
}

TextureInfo* TestTextures::Add(uint32_t nameHash, int16_t width, int16_t height) {
    // Entries are held by pointer, so growing the vector in a later Add does not move a record
    // already handed out.
    mEntries.push_back(std::make_unique<Entry>());
    Entry& e = *mEntries.back();
    TextureInfo& t = e.Info();
    t.platform = &e.platform;
    t.width = width;
    t.height = height;
    t.nameHash = nameHash;
    t.nameLength = 1;
    t.paletteOffset = -1;
    t.imageData = e.image;
    t.pack = reinterpret_cast<TexturePack*>(mPack.get());
    render::NoteTextureRegistered(t);
    return &t;
}

} // namespace fetest
