// Builds a texture record from the first bytes of the input and makes its
// device texture from the rest, so every level copy (dropped levels, cube
// faces and their alignment, paletted expansion) is checked against the
// image and palette bytes it was given.
#include "core/Hash.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/PlatformTexture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::gfx;
    // Header: width, height (bytes), levels, format selector, flags
    // (bit 0: cube), palette length in entries, requested levels.
    if (size < 7) return 0;
    const uint8_t formats[] = {kTextureFormatPaletted8, kTextureFormatArgb32, kTextureFormatDxt1,
                               kTextureFormatDxt3,      kTextureFormatDxt5,   0x00};
    std::vector<uint8_t> record(kTextureInfoFixedSize + 8);
    auto& info = *reinterpret_cast<TextureInfo*>(record.data());
    PlatformTexture platform{};
    info.platform = &platform;
    info.width = int16_t(data[0] % 65);
    info.height = int16_t(data[1] % 65);
    info.mipCount = uint8_t(data[2] % 10);
    info.formatCode = formats[data[3] % sizeof formats];
    if (data[4] & 1) info.classHash = StringHash(render::kCubeMapClassName);
    const size_t paletteBytes = std::min<size_t>(size_t(data[5]) * 4, size - 7);
    const uint32_t levels = data[6];
    std::vector<uint8_t> palette(data + 7, data + 7 + paletteBytes);
    std::vector<uint8_t> image(data + 7 + paletteBytes, data + size);
    info.extraData = palette.empty() ? nullptr : palette.data();
    info.paletteSize = uint32_t(palette.size());
    info.imageData = image.empty() ? nullptr : image.data();
    info.imageSize = uint32_t(image.size());

    RecordingScript script;
    script.caps.maxTextureWidth = 64;
    script.caps.maxTextureHeight = 64;
    auto* system = new RecordingSystem(script);
    PresentParameters pp;
    IGfxDevice* device = nullptr;
    if (system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device) != kOk) std::abort();
    render::SetRenderDevice(device);
    render::CreateDeviceTexture(info, levels, false);
    if (platform.ownTexture) platform.ownTexture->Release();
    render::SetRenderDevice(nullptr);
    device->Release();
    system->Release();
    return 0;
}
