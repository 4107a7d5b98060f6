/*
 * Drives a recording graphics device through clears, copies, resets and JPEG saves, then compares
 * texels, result codes and live-resource counts with expected values. Each test builds its own
 * Fixture, so no device state passes from one to the next. Texels reach a check through ReadBack,
 * which copies a surface into lockable system memory and from there into a vector. Saved JPEG data
 * goes through ReadFile or a memory buffer into DecodeJpeg. References are released by hand, and
 * the live counts hold only once that is done.
 */
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/image/JpegImage.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace platform::gfx {
namespace {

// One system and one device with an 8x4 back buffer, which is why a full read of that buffer gives
// 32 texels.
struct Fixture {
    explicit Fixture(RecordingScript script = {}) {
        system = new RecordingSystem(std::move(script));
        PresentParameters pp;
        pp.windowed = 1;
        pp.backBufferWidth = 8;
        pp.backBufferHeight = 4;
        pp.backBufferFormat = Format::X8R8G8B8;
        // Gives the device the depth-stencil surface that tests fetch to check that a copy or a
        // JPEG save refuses it.
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = Format::D24S8;
        // A fatal gtest assertion returns from its function and cannot be used in a constructor,
        // so a failure here is only recorded.
        EXPECT_EQ(
            system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &base),
            kOk);
        // The recording class has queries that tests need, such as LiveCount. This pointer is
        // borrowed: the fixture gives up its device reference through base alone.
        device = system->LastDevice();
    }
    ~Fixture() {
        // The device goes before the system that created it.
        base->Release();
        system->Release();
    }
    // The surface read back into system memory, texel by texel.
    std::vector<uint32_t> ReadBack(ISurface* surface) {
        LevelDesc desc;
        surface->GetDesc(&desc);
        ISurface* copy = nullptr;
        // The copy takes its size and format from the source because GetRenderTargetData refuses a
        // mismatch.
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, Pool::SystemMem, &copy),
            kOk);
        EXPECT_EQ(device->GetRenderTargetData(surface, copy), kOk);
        LockedRect rect;
        EXPECT_EQ(copy->LockRect(&rect, kLockReadOnly), kOk);
        // Texels are packed without row padding and taken as four bytes each, so the surface must
        // have a 32-bit format.
        std::vector<uint32_t> texels(size_t(desc.width) * desc.height);
        // Rows are copied one at a time because the locked pitch may be larger than width * 4.
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&texels[size_t(y) * desc.width], static_cast<uint8_t*>(rect.bits) + y * rect.pitch,
                        desc.width * 4);
        copy->UnlockRect();
        // Released before returning, so that a read leaves nothing behind in the system-memory
        // count.
        copy->Release();
        return texels;
    }
    RecordingSystem* system;
    IGfxDevice* base = nullptr;
    RecordingDevice* device = nullptr;
};

TEST(RecordingSurfaces, ClearFillsTheViewportOfTheBoundTargetAndBindingResetsIt) {
    Fixture f;
    ISurface* target = nullptr;
    ASSERT_EQ(f.device->CreateRenderTarget(4, 2, Format::A8R8G8B8, MultiSampleType::None, 0, false, &target),
              kOk);
    // Binding must replace the 8x4 viewport of the back buffer with the target's own 4x2, as the
    // width check below shows.
    ASSERT_EQ(f.device->SetRenderTarget(0, target), kOk);
    EXPECT_EQ(f.device->CurrentViewport().width, 4u);
    EXPECT_EQ(f.device->Clear(kClearTarget, 0xFF112233u, 1.0f, 0), kOk);
    // The viewport starts at x 1, y 1 and is 2 wide and 1 high, so in a 4-wide target the next
    // clear reaches texels 1 * 4 + 1 = 5 and 6 only.
    ASSERT_EQ(f.device->SetViewport(Viewport{1, 1, 2, 1, 0.0f, 1.0f}), kOk);
    EXPECT_EQ(f.device->Clear(kClearTarget, 0x00ABCDEFu, 1.0f, 0), kOk);
    EXPECT_EQ(f.device->Clear(kClearZBuffer, 0x00000000u, 1.0f, 0), kOk); // depth only: colour untouched
    const std::vector<uint32_t> texels = f.ReadBack(target);
    const std::vector<uint32_t> expected = {0xFF112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u,
                                            0xFF112233u, 0x00ABCDEFu, 0x00ABCDEFu, 0xFF112233u};
    EXPECT_EQ(texels, expected);
    // A lockable copy is refused for a surface of another size or format.
    ISurface* small = nullptr;
    // The format matches the target here and only the size differs, 2x2 against 4x2.
    ASSERT_EQ(f.device->CreateOffscreenPlainSurface(2, 2, Format::A8R8G8B8, Pool::SystemMem, &small), kOk);
    EXPECT_EQ(f.device->GetRenderTargetData(target, small), kInvalidCall);
    small->Release();
    // Releasing the bound target unbinds it; the back buffer stays.
    target->Release();
    EXPECT_EQ(f.device->BoundRenderTarget(), nullptr);
    // The back buffer and the automatic depth surface still exist at this point, so zero also
    // shows that they are not counted.
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 0u);
}

TEST(RecordingSurfaces, TextureSurfacesShareTheLevelAndKeepTheTextureAlive) {
    Fixture f;
    ITexture* texture = nullptr;
    ASSERT_EQ(f.device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &texture),
              kOk);
    ISurface* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
    // With one level, index 1 is out of range. The refused call is handed the pointer already in
    // use, and the test relies on it staying unchanged.
    EXPECT_EQ(texture->GetSurfaceLevel(1, &level), kInvalidCall);
    texture->Release(); // the surface still holds it
    ASSERT_EQ(f.device->SetRenderTarget(0, level), kOk);
    f.device->Clear(kClearTarget, 0x80402010u, 1.0f, 0);
    EXPECT_EQ(f.ReadBack(level), std::vector<uint32_t>(16, 0x80402010u));
    // A copy to the back buffer scales by the nearest texel; the two 32-bit
    // colour formats copy plainly (alpha kept as stored), a depth surface not.
    ISurface* back = nullptr;
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    // The source is a single colour, so stretching 4x4 to 8x4 gives 32 equal texels whichever
    // filter is named.
    ASSERT_EQ(f.device->StretchRect(level, back, TextureFilter::Linear), kOk);
    EXPECT_EQ(f.ReadBack(back), std::vector<uint32_t>(32, 0x80402010u));
    back->Release();
    ISurface* depth = nullptr;
    ASSERT_EQ(f.device->GetDepthStencilSurface(&depth), kOk);
    EXPECT_EQ(f.device->StretchRect(level, depth, TextureFilter::Point), kInvalidCall);
    depth->Release();
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(f.device->CreateCubeTexture(2, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &cube),
              kOk);
    ISurface* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CubeFace::NegativeZ, 0, &face), kOk);
    // As with the texture above, the face must keep its cube alive after the cube's own reference
    // is gone.
    cube->Release();
    ASSERT_EQ(f.device->StretchRect(level, face, TextureFilter::Point), kOk);
    EXPECT_EQ(f.ReadBack(face), std::vector<uint32_t>(4, 0x80402010u));
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 4u); // two textures, two surfaces
    face->Release();
    level->Release();
    // Releasing the last surface must also free the texture or cube it was holding, which takes
    // the count from 4 to 0.
    EXPECT_EQ(f.device->LiveCount(Pool::Default), 0u);
}

// Whole-target clears and copies of cleared targets are kept as a colour
// until the texels are read: what a lock wrote before a clear is gone after
// it, and what it wrote after one is copied with the rest.
TEST(RecordingSurfaces, ClearsAndCopiesKeepTheirTexelsInOrder) {
    Fixture f;
    ISurface* target = nullptr;
    // The next to last argument makes the target lockable, which the write helper below needs.
    ASSERT_EQ(f.device->CreateRenderTarget(4, 2, Format::A8R8G8B8, MultiSampleType::None, 0, true, &target),
              kOk);
    ASSERT_EQ(f.device->SetRenderTarget(0, target), kOk);
    // Sets one texel by its position from the start of the locked bits. The indices used lie in
    // the first row, so the pitch does not enter into it.
    auto write = [&](uint32_t index, uint32_t colour) {
        LockedRect rect;
        ASSERT_EQ(target->LockRect(&rect, 0), kOk);
        static_cast<uint32_t*>(rect.bits)[index] = colour;
        target->UnlockRect();
    };
    write(0, 0xFFFFFFFFu);
    f.device->Clear(kClearTarget, 0x11223344u, 1.0f, 0);
    EXPECT_EQ(f.ReadBack(target), std::vector<uint32_t>(8, 0x11223344u));
    // Now the clear comes first and the lock second, so the written texel must sit on top of the
    // clear colour and travel with the copy.
    f.device->Clear(kClearTarget, 0x55667788u, 1.0f, 0);
    write(1, 0xAABBCCDDu);
    ISurface* wide = nullptr;
    ASSERT_EQ(f.device->CreateRenderTarget(8, 2, Format::A8R8G8B8, MultiSampleType::None, 0, false, &wide),
              kOk);
    ASSERT_EQ(f.device->StretchRect(target, wide, TextureFilter::Point), kOk);
    std::vector<uint32_t> expected(16, 0x55667788u);
    // Doubling the width from 4 to 8 turns source texel 1 into columns 2 and 3. The height stays
    // 2, so the second row keeps the clear colour.
    expected[2] = expected[3] = 0xAABBCCDDu;
    EXPECT_EQ(f.ReadBack(wide), expected);
    wide->Release();
    target->Release();
}

TEST(RecordingSurfaces, DeviceSurfacesHeldBlockAResetAndScriptedFormatsAreRefused) {
    RecordingScript script;
    // Refuses the format for render targets only; the managed texture made further down with the
    // same format must succeed.
    script.refusedTargetFormats = {Format::R32F};
    script.vertexShaderProfile = "vs_2_0";
    Fixture f(script);
    ISurface* back = nullptr;
    ISurface* depth = nullptr;
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    ASSERT_EQ(f.device->GetDepthStencilSurface(&depth), kOk);
    EXPECT_EQ(f.device->ImplicitSurfacesHeld(), 2u);
    PresentParameters pp = f.device->Parameters();
    pp.backBufferWidth = 16;
    // A reset is refused while the caller holds the back buffer or depth surface. Both are
    // released before the same parameters are tried again.
    EXPECT_EQ(f.device->Reset(&pp), kInvalidCall);
    back->Release();
    depth->Release();
    ASSERT_EQ(f.device->Reset(&pp), kOk);
    // Fetched anew after the reset, so that the width read is that of the new 16-wide buffer.
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    LevelDesc desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.width, 16u);
    back->Release();

    ISurface* surface = nullptr;
    ITexture* texture = nullptr;
    // A refused format answers out of video memory, for a plain target and for a render-target
    // texture alike, and the output pointers must stay null.
    EXPECT_EQ(f.device->CreateRenderTarget(4, 4, Format::R32F, MultiSampleType::None, 0, false, &surface),
              kOutOfVideoMemory);
    EXPECT_EQ(f.device->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::R32F, Pool::Default, &texture),
              kOutOfVideoMemory);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(texture, nullptr);
    ASSERT_EQ(f.device->CreateTexture(4, 4, 1, 0, Format::R32F, Pool::Managed, &texture), kOk);
    texture->Release();
    EXPECT_STREQ(f.device->VertexShaderProfile(), "vs_2_0");
    // The script named only a vertex profile, so the pixel profile must still be the default.
    EXPECT_STREQ(f.device->PixelShaderProfile(), "ps_3_0");
}

// Decodes a JPEG file into R, G, B bytes.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height,
                std::vector<uint8_t>& rgb) {
    // base must stay the first member: libjpeg hands back a pointer to it, and the error handler
    // casts that pointer to the whole Trap.
    struct Trap {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    jpeg_decompress_struct info;
    Trap trap;
    info.err = jpeg_std_error(&trap.base);
    // libjpeg requires that error_exit never returns, and its default ends the process. Jumping
    // back to setjmp turns a bad image into a false result.
    trap.base.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<Trap*>(i->err)->jump, 1); };
    trap.base.output_message = [](j_common_ptr) {};
    // setjmp answers 0 when first called and 1 when the error handler jumps here.
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Has to come after the header is read, which sets the default colour space, and before
    // decompression starts, which fixes the output.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    rgb.resize(size_t(width) * height * 3);
    // Each read advances output_scanline, which both ends the loop and places the next row in the
    // packed buffer.
    while (info.output_scanline < height) {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Gives an empty vector when the file cannot be opened, which the refusal test depends on.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
    }
    return bytes;
}

TEST(JpegImage, ARenderTargetIsReadBackAndWrittenAsItsColours) {
    Fixture f;
    f.device->Clear(kClearTarget, 0xFF2080C0u, 1.0f, 0); // back buffer: R 0x20, G 0x80, B 0xC0
    ISurface* back = nullptr;
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    // The process id keeps test processes running side by side from writing the same file.
    const std::string path = "jpeg-test-" + std::to_string(getpid()) + ".jpg";
    ASSERT_EQ(image::SaveSurfaceToJpegFile(*f.device, *back, path.c_str()), kOk);
    back->Release();
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(ReadFile(path), w, h, rgb));
    std::remove(path.c_str());
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // JPEG is lossy, so each channel may differ from the cleared colour by up to 2.
        EXPECT_NEAR(rgb[i], 0x20, 2);
        EXPECT_NEAR(rgb[i + 1], 0x80, 2);
        EXPECT_NEAR(rgb[i + 2], 0xC0, 2);
    }
    // Saving must not leave a system-memory surface alive.
    EXPECT_EQ(f.device->LiveCount(Pool::SystemMem), 0u);
}

// Into memory the image is the one the file gets; a refused surface leaves
// the buffer empty.
TEST(JpegImage, IntoMemoryTheSameImageAsTheFile) {
    Fixture f;
    f.device->Clear(kClearTarget, 0xFF10E040u, 1.0f, 0);
    ISurface* back = nullptr;
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    // Starts with a stale byte, so the comparison with the file fails if the image is appended
    // instead of replacing it.
    std::vector<uint8_t> memory{7};
    ASSERT_EQ(image::SaveSurfaceToJpegMemory(*f.device, *back, memory), kOk);
    const std::string path = "jpeg-memory-" + std::to_string(getpid()) + ".jpg";
    ASSERT_EQ(image::SaveSurfaceToJpegFile(*f.device, *back, path.c_str()), kOk);
    back->Release();
    EXPECT_EQ(memory, ReadFile(path));
    std::remove(path.c_str());
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(memory, w, h, rgb));
    EXPECT_NEAR(rgb[0], 0x10, 2);
    EXPECT_NEAR(rgb[1], 0xE0, 2);
    EXPECT_NEAR(rgb[2], 0x40, 2);

    ISurface* depth = nullptr;
    ASSERT_EQ(f.device->GetDepthStencilSurface(&depth), kOk);
    // The buffer still holds the earlier image here, so finding it empty afterwards shows that the
    // refusal cleared it.
    EXPECT_EQ(image::SaveSurfaceToJpegMemory(*f.device, *depth, memory), kInvalidCall);
    depth->Release();
    EXPECT_TRUE(memory.empty());
    EXPECT_EQ(f.device->LiveCount(Pool::SystemMem), 0u);
}

TEST(JpegImage, SurfacesItCannotWriteAreRefusedWithoutAFile) {
    Fixture f;
    ISurface* depth = nullptr;
    ASSERT_EQ(f.device->GetDepthStencilSurface(&depth), kOk);
    const std::string path = "jpeg-refused-" + std::to_string(getpid()) + ".jpg";
    EXPECT_EQ(image::SaveSurfaceToJpegFile(*f.device, *depth, path.c_str()), kInvalidCall);
    depth->Release();
    ISurface* back = nullptr;
    ASSERT_EQ(f.device->GetBackBuffer(&back), kOk);
    // Tests a path that cannot be opened, with a surface that can be written; just the lack of
    // success is checked, not a particular code.
    EXPECT_NE(image::SaveSurfaceToJpegFile(*f.device, *back, "no-such-folder/x.jpg"), kOk);
    back->Release();
    EXPECT_TRUE(ReadFile(path).empty());
    std::vector<uint8_t> out{1};
    // A null pixel pointer must be refused and the byte already in the output dropped.
    EXPECT_FALSE(image::EncodeJpeg(nullptr, 4, 4, 16, 90, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace platform::gfx
