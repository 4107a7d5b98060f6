// Feeds arbitrary bytes to the DDS reader and, for what it accepts, uploads
// the image to a recording device, so every surface it reports is read whole.
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/image/DdsImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::gfx;
    image::DdsImage parsed;
    if (!image::ReadDds(data, size, parsed)) return 0;
    for (const image::DdsSurface& s : parsed.surfaces)
        if (s.data < data || s.data + s.size > data + size) std::abort();

    RecordingScript script;
    script.caps.maxTextureWidth = image::kDdsMaxEdge;
    script.caps.maxTextureHeight = image::kDdsMaxEdge;
    auto* system = new RecordingSystem(script);
    PresentParameters pp;
    IGfxDevice* device = nullptr;
    if (system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device) != kOk) std::abort();
    // Large images are only parsed: uploading them would only measure memory.
    if (uint64_t(parsed.width) * parsed.height * parsed.depth * parsed.faces <= (1u << 20)) {
        ITexture* t = nullptr;
        ICubeTexture* c = nullptr;
        IVolumeTexture* v = nullptr;
        if (image::CreateTextureFromDds(*device, data, size, &t) == kOk) t->Release();
        if (image::CreateCubeTextureFromDds(*device, data, size, &c) == kOk) c->Release();
        if (image::CreateVolumeTextureFromDds(*device, data, size, &v) == kOk) v->Release();
    }
    device->Release();
    system->Release();
    return 0;
}
