#pragma once
// JPEG images of surfaces, into memory or a file: the whole surface, read
// back from the device when it is a render target, written as a baseline
// JPEG. Surfaces of
// 32-bit formats with red, green and blue bytes (A8R8G8B8, X8R8G8B8) are
// written; other formats are refused.
#include "platform/gfx/GfxDevice.h"

#include <cstdint>
#include <vector>

namespace platform::gfx::image {

constexpr int kJpegQuality = 90;

// Encodes width × height texels of B, G, R, X bytes (the memory order of
// A8R8G8B8) with the given row pitch. False when the encoder fails.
bool EncodeJpeg(const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch, int quality,
                std::vector<uint8_t>& out);

// Reads the surface back (through a system-memory copy when it cannot be
// locked) and encodes it into out (emptied first; left empty on failure).
Result SaveSurfaceToJpegMemory(IGfxDevice& device, ISurface& surface, std::vector<uint8_t>& out);

// As SaveSurfaceToJpegMemory, then writes the file. A failure at any step
// leaves no file behind.
Result SaveSurfaceToJpegFile(IGfxDevice& device, ISurface& surface, const char* path);

} // namespace platform::gfx::image
