#pragma once
// Builds small DDS files: a header for the given shape and format followed
// by every surface (faces in order, each with its levels). Tests build their
// fixtures with it and tarmac-mkdata its sample textures.
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/image/DdsImage.h"

#include <cstdint>
#include <vector>

namespace platform::gfx {

struct DdsSpec {
    image::DdsKind kind = image::DdsKind::Plain;
    Format format = Format::A8R8G8B8;
    uint32_t width = 4, height = 4, depth = 1;
    uint32_t levels = 1;
};

// Every surface byte set from a running counter, so copies can be checked.
std::vector<uint8_t> MakeDds(const DdsSpec& spec);
// The surfaces' bytes given: `surfaces` must hold exactly what the shape and
// format need (DdsSurfaceBytes); empty when it does not.
std::vector<uint8_t> MakeDds(const DdsSpec& spec, const std::vector<uint8_t>& surfaces);
// The bytes of every surface of the shape and format, all faces and levels.
uint64_t DdsSurfaceBytes(const DdsSpec& spec);

} // namespace platform::gfx
