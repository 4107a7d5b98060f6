#pragma once
// Builds small DDS files for tests: a header for the given shape and format
// followed by every surface, each byte set from a running counter so copies
// can be checked.
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/image/DdsImage.h"

#include <cstdint>
#include <vector>

namespace platform::gfx::testing {

struct DdsSpec {
    image::DdsKind kind = image::DdsKind::Plain;
    Format format = Format::A8R8G8B8;
    uint32_t width = 4, height = 4, depth = 1;
    uint32_t levels = 1;
};

std::vector<uint8_t> MakeDds(const DdsSpec& spec);

} // namespace platform::gfx::testing
