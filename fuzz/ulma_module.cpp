// Loads arbitrary bytes as a sound-module image through the module loader's
// game-facing call. A refused image must be left untouched and nothing
// placed; an accepted one must be placed whole inside the block it asked
// for, linked (fixups, imports, class code pages, constructors), and unlink
// at the next audio frame. No instance is ever made, so no random code runs.
#include "audio/engine/core/System.h"
#include "audio/engine/modules/Ulma.h"
#include "fuzz/AlignedHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> gPlaced;
uint32_t gAsked = 0;
bool gCalled = false;

void* Place(void* image, uint32_t bytes, uint32_t) {
    gCalled = true;
    gAsked = bytes;
    if (bytes > (1u << 21)) return nullptr;
    // Odd sizes are placed in the image itself, even ones elsewhere.
    if ((bytes & 1u) != 0) return image;
    gPlaced.assign(bytes, 0);
    return gPlaced.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static fuzz::AlignedHeap allocator;
    static xj::audio::core::System* system = xj::audio::core::System::CreateInstance(&allocator, 0x20000);
    if (system == nullptr) std::abort();
    std::vector<uint8_t> image(data, data + size);
    gCalled = false;
    gAsked = 0;
    const int32_t id = UlmaLoadModule(image.data(), uint32_t(size), nullptr, 0, Place);
    if (id == kUlmaBadImage) {
        if (gCalled || (size != 0 && std::memcmp(image.data(), data, size) != 0)) std::abort();
        return 0;
    }
    if (id == kUlmaNoBlock) return 0;
    if (id <= 0 || !gCalled) std::abort();
    uint8_t* placed = static_cast<uint8_t*>(UlmaFindModule(id));
    if (placed == nullptr) std::abort();
    if (placed != image.data() && (placed != gPlaced.data() || gPlaced.size() != gAsked)) std::abort();
    uint32_t kept = 0;
    std::memcpy(&kept, image.data() + kUlmaModuleSizeOffset, 4);
    if (kept < kUlmaHeaderBytes || kept > size || kept > gAsked) std::abort();
    if (UlmaLiveInstanceCount() != 0) std::abort();
    if (UlmaUnloadModule(id) != 0) std::abort();
    system->Lock();
    system->ExecuteCommands();
    system->Unlock();
    if (!UlmaIsModuleUnloaded(id)) std::abort();
    return 0;
}
