/*
 * Tests the DDS reader and the texture upload on files built in memory by MakeDds. Accepted files
 * are checked for shape and for where their surfaces lie, and damaged ones are made by changing
 * one header word or cutting bytes off a good file. The upload test locks the created textures and
 * compares their contents with the file at offsets worked out by hand.
 */
#include "platform/gfx/image/DdsImage.h"

#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/writers/DdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform::gfx::image {
namespace {

using platform::gfx::DdsSpec;
using platform::gfx::MakeDds;

// The cases cover the three kinds and both plain and block formats. The expected numbers are
// faces, total surfaces and the byte size of the last surface: the DXT5 cube has 6 * 2 = 12
// surfaces, ending in a 4x4 level of one 16-byte block.
TEST(DdsImage, ReadsShapesFormatsAndMipChains) {
    struct Case {
        DdsSpec spec;
        uint32_t faces, surfaces, lastSize;
    } cases[] = {
        {{DdsKind::Plain, Format::A8R8G8B8, 8, 4, 1, 4}, 1, 4, 4}, // 8x4 .. 1x1
        {{DdsKind::Plain, Format::Dxt1, 16, 16, 1, 5}, 1, 5, 8},   // 1x1 still one block
        {{DdsKind::Plain, Format::L8, 3, 5, 1, 1}, 1, 1, 15},
        {{DdsKind::Cube, Format::Dxt5, 8, 8, 1, 2}, 6, 12, 16},
        {{DdsKind::Volume, Format::X8R8G8B8, 4, 4, 4, 3}, 1, 3, 4}, // last level 1x1x1
    };
    for (const Case& c : cases) {
        const auto bytes = MakeDds(c.spec);
        DdsImage image;
        ASSERT_TRUE(ReadDds(bytes.data(), bytes.size(), image));
        EXPECT_EQ(image.kind, c.spec.kind);
        EXPECT_EQ(image.format, c.spec.format);
        EXPECT_EQ(image.faces, c.faces);
        ASSERT_EQ(image.surfaces.size(), c.surfaces);
        EXPECT_EQ(image.surfaces.back().size, c.lastSize);
        // The last surface must end exactly at the end of the file, which catches an error in any
        // earlier size. For the first case that is 128 + 128 + 32 + 8 + 4 = 300 bytes.
        EXPECT_EQ(image.surfaces.back().data + image.surfaces.back().size, bytes.data() + bytes.size());
    }
}

TEST(DdsImage, RefusesDamagedOrUnsupportedFiles) {
    // The levels take 64, 16 and 4 bytes after the header, 212 in all. With one byte cut off, the
    // last level finds 3 bytes where it needs 4.
    const auto good = MakeDds({DdsKind::Plain, Format::A8R8G8B8, 4, 4, 1, 3});
    // Copies the good file and replaces one 32-bit header word, so each such case differs from an
    // accepted file in a single field.
    auto patched = [&](size_t word, uint32_t value) {
        auto bytes = good;
        std::memcpy(&bytes[word * 4], &value, 4);
        return bytes;
    };
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.end() - 1), // one byte short
        std::vector<uint8_t>(good.begin(), good.begin() + 100),
        patched(0, 0x12345678), // magic
        patched(1, 100),        // header size
        patched(3, 0),          // zero height
        patched(4, 0x40000000), // absurd width
        patched(7, 4),          // more levels than a 4x4 image has
        patched(19, 16),        // pixel-format record size
        patched(20, 0x4),       // fourcc flag with no known fourcc
        patched(28, 0x200),     // cube without all faces
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        DdsImage image;
        // A stale value put in beforehand, so that the check for 0 below proves ReadDds cleared
        // the image and did not merely leave it alone.
        image.levels = 99;
        EXPECT_FALSE(ReadDds(bad[i].data(), bad[i].size(), image));
        EXPECT_TRUE(image.surfaces.empty());
        EXPECT_EQ(image.levels, 0u);
    }
    DdsImage image;
    EXPECT_FALSE(ReadDds(nullptr, 0, image));
}

// Each file kind goes through its own Create function on a recording device. The device is
// released before the system that created it.
TEST(DdsImage, CreatesDeviceTexturesOfTheFileKind) {
    auto* system = new RecordingSystem();
    PresentParameters pp;
    IGfxDevice* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device), kOk);

    const auto volumeFile = MakeDds({DdsKind::Volume, Format::A8R8G8B8, 2, 2, 2, 2});
    IVolumeTexture* volume = nullptr;
    ASSERT_EQ(CreateVolumeTextureFromDds(*device, volumeFile.data(), volumeFile.size(), &volume), kOk);
    LockedBox box;
    // Level 1 of a 2x2x2 volume is a single texel, so its 4 bytes are the whole level. They start
    // at 160 in the file.
    ASSERT_EQ(volume->LockBox(1, &box, 0), kOk);
    EXPECT_EQ(std::memcmp(box.bits, volumeFile.data() + 128 + 32, 4), 0); // level 1 follows 2x2x2x4 bytes
    volume->UnlockBox(1);
    EXPECT_EQ(volume->GetPool(), Pool::Managed);
    volume->Release();

    const auto cubeFile = MakeDds({DdsKind::Cube, Format::L8, 4, 4, 1, 1});
    ICubeTexture* cube = nullptr;
    ASSERT_EQ(CreateCubeTextureFromDds(*device, cubeFile.data(), cubeFile.size(), &cube), kOk);
    LockedRect rect;
    ASSERT_EQ(cube->LockRect(CubeFace::NegativeZ, 0, &rect, 0), kOk);
    // The test takes NegativeZ as the sixth face. Each 4x4 L8 face is 16 bytes, so five faces come
    // before it and its data starts at 208.
    EXPECT_EQ(std::memcmp(rect.bits, cubeFile.data() + 128 + 5 * 16, 16), 0);
    cube->UnlockRect(CubeFace::NegativeZ, 0);
    cube->Release();

    // A cube file is not a volume texture: refused, output untouched.
    IVolumeTexture* untouched = nullptr;
    EXPECT_NE(CreateVolumeTextureFromDds(*device, cubeFile.data(), cubeFile.size(), &untouched), kOk);
    EXPECT_EQ(untouched, nullptr);

    const auto plainFile = MakeDds({DdsKind::Plain, Format::Dxt3, 8, 8, 1, 2});
    ITexture* texture = nullptr;
    ASSERT_EQ(CreateTextureFromDds(*device, plainFile.data(), plainFile.size(), &texture), kOk);
    // Both levels of the 8x8 file must reach the device: a level count passed as 0 or 1 would show
    // up here for a device that follows its request.
    EXPECT_EQ(texture->LevelCount(), 2u);
    texture->Release();

    device->Release();
    system->Release();
}

} // namespace
} // namespace platform::gfx::image
