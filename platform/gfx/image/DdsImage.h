#pragma once
// Reader for DDS image files held in memory: plain, cube and volume
// textures with their mip chains, in A8R8G8B8, X8R8G8B8, L8 and DXT1/3/5.
// Every size in the header is checked against the bytes given before any
// image data is referenced; anything else is refused.
#include "platform/gfx/GfxDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gfx::image {

enum class DdsKind { Plain, Cube, Volume };

struct DdsSurface {
    const uint8_t* data = nullptr; // inside the bytes given to ReadDds
    uint32_t size = 0;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t rowPitch = 0;   // tight
    uint32_t slicePitch = 0; // one depth slice
};

struct DdsImage {
    DdsKind kind = DdsKind::Plain;
    Format format = Format::Unknown;
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t levels = 0;
    uint32_t faces = 1;
    // faces × levels surfaces, face-major (every level of face 0 first).
    std::vector<DdsSurface> surfaces;

    const DdsSurface& Surface(uint32_t face, uint32_t level) const { return surfaces[face * levels + level]; }
};

constexpr uint32_t kDdsMaxEdge = 16384;
constexpr uint32_t kDdsMaxDepth = 2048;

// False (out left cleared) when the bytes are not a DDS file this reader
// accepts, or are shorter than the header says.
bool ReadDds(const void* data, size_t size, DdsImage& out);

// Create a managed texture of the file's kind on the device and upload every
// level. A file of another kind, a refused file or a failed device call
// returns a failure and leaves *out untouched.
Result CreateTextureFromDds(IGfxDevice& device, const void* data, size_t size, ITexture** out);
Result CreateCubeTextureFromDds(IGfxDevice& device, const void* data, size_t size, ICubeTexture** out);
Result CreateVolumeTextureFromDds(IGfxDevice& device, const void* data, size_t size, IVolumeTexture** out);

} // namespace platform::gfx::image
