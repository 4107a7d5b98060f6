/*
 * Compresses a device surface to JPEG in memory and, if asked, writes the result to a file.
 * SaveSurfaceToJpegFile calls SaveSurfaceToJpegMemory, which locks the surface or a system-memory
 * copy and passes the texels to EncodeJpeg. That function checks the arguments and owns the
 * storage, while Encode drives libjpeg. A fatal libjpeg error leaves Encode by longjmp and comes
 * back as an ordinary false.
 */
#include "platform/gfx/image/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace platform::gfx::image {
namespace {

// The library reports fatal errors through error_exit; it returns here
// instead of ending the program.
struct ErrorTrap {
    // Must stay the first member: TrapExit casts the library's pointer to this field back to the
    // whole ErrorTrap.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void TrapExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

// Replaces the library's default message output, which would print to stderr.
void Silent(j_common_ptr) {}

// Everything the encoder touches lives in plain storage set up before the
// jump point, so leaving through the trap skips no destructor.
bool Encode(const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch, int quality, uint8_t* row,
            unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info;
    ErrorTrap trap;
    // The standard handlers are filled in first, then two are replaced; in the other order the
    // replacements would be overwritten.
    info.err = jpeg_std_error(&trap.base);
    trap.base.error_exit = TrapExit;
    trap.base.output_message = Silent;
    // The jump point has to be set before the first library call that can fail. setjmp returns 0
    // here and 1 when TrapExit jumps back.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // With a null buffer and zero size the library allocates the output itself and enlarges it as
    // needed; the final pointer and length are stored when compression finishes.
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (info.next_scanline < height) {
        const uint8_t* src = texels + size_t(info.next_scanline) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            // Reverses blue and red and drops the fourth byte: bytes 10, 20, 30, 255 become 30,
            // 20, 10.
            row[x * 3 + 0] = src[x * 4 + 2];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 0];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool EncodeJpeg(const uint8_t* texels, uint32_t width, uint32_t height, uint32_t pitch, int quality,
                std::vector<uint8_t>& out) {
    out.clear();
    // 65500 is libjpeg's own limit on an edge. Testing it first also keeps width * 4 far from
    // overflow.
    if (!texels || width == 0 || height == 0 || width > 65500 || height > 65500 || pitch < width * 4)
        return false;
    // Owned here and not in Encode, because a longjmp out of the library would not run a vector's
    // destructor there.
    std::vector<uint8_t> row(size_t(width) * 3);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(texels, width, height, pitch, quality, row.data(), &buffer, &size);
    if (ok) out.assign(buffer, buffer + size);
    std::free(buffer);
    return ok;
}

Result SaveSurfaceToJpegMemory(IGfxDevice& device, ISurface& surface, std::vector<uint8_t>& out) {
    out.clear();
    LevelDesc desc;
    if (Failed(surface.GetDesc(&desc))) return kInvalidCall;
    if (desc.format != Format::A8R8G8B8 && desc.format != Format::X8R8G8B8) return kInvalidCall;
    ISurface* readable = &surface;
    ISurface* copy = nullptr;
    LockedRect locked;
    // A failed lock is taken as a sign that the surface needs copying, not as an error. Each later
    // step runs only if the one before succeeded, so r ends up holding the first failure.
    if (Failed(surface.LockRect(&locked, kLockReadOnly))) {
        Result r =
            device.CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy);
        if (Succeeded(r)) r = device.GetRenderTargetData(&surface, copy);
        if (Succeeded(r)) r = copy->LockRect(&locked, kLockReadOnly);
        if (Failed(r)) {
            if (copy) copy->Release();
            return r;
        }
        readable = copy;
    }
    const bool encoded = EncodeJpeg(static_cast<const uint8_t*>(locked.bits), desc.width, desc.height,
                                    uint32_t(locked.pitch), kJpegQuality, out);
    // Unlocks whichever surface was locked, and does so before the encoder's result is examined,
    // so a failed encode also releases the lock and the copy.
    readable->UnlockRect();
    if (copy) copy->Release();
    return encoded ? kOk : kFail;
}

Result SaveSurfaceToJpegFile(IGfxDevice& device, ISurface& surface, const char* path) {
    if (!path) return kInvalidCall;
    std::vector<uint8_t> jpeg;
    const Result r = SaveSurfaceToJpegMemory(device, surface, jpeg);
    if (Failed(r)) return r;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return kFail;
    const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
    // fclose stands first in the condition so that it runs even after a short write. It can also
    // fail itself, when the last buffered bytes are flushed, and that too removes the file.
    if (std::fclose(file) != 0 || !written) {
        std::remove(path);
        return kFail;
    }
    return kOk;
}

} // namespace platform::gfx::image
