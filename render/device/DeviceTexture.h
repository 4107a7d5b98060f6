#pragma once
// Textures on the device: the render-thread side of a texture record's
// creation, which makes its device texture from the record's image data,
// and the word the render thread draws a record with.
//
// Every texture made here lives in the managed pool, so a device reset
// keeps them.
#include "render/device/TextureRecords.h"

#include <cstdint>

namespace render {

// The class name whose textures are cube maps.
constexpr const char* kCubeMapClassName = "Cubic Environment Map";

// Makes the record's device texture from its image data, keeping the
// smallest `levels` of the stored levels (the data starts with the largest,
// which are stepped over), and, when freeImage is set, frees the image data
// afterwards. A texture that cannot be made leaves the record as it was.
void CreateDeviceTexture(TextureInfo& texture, uint32_t levels, bool freeImage);

// The device texture the record is drawn with; the render thread reads it
// while it draws.
void SetDrawnTexture(PlatformTexture* record, platform::gfx::IBaseTexture* texture);

} // namespace render
