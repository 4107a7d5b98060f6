#include "render/handoff/PlatformTexture.h"

#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/RenderOptions.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Thread.h"

#include "render/tests/TestTexture.h"
#include "render/tests/TextureDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render {
namespace {

using namespace platform::gfx;

// Each level filled with its own byte: level i holds 0x10 + i.
std::vector<uint8_t> LevelBytes(uint32_t size0, uint32_t levels) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < levels; ++i)
        bytes.insert(bytes.end(), size0 >> (2 * i), uint8_t(0x10 + i));
    return bytes;
}

// The renderer's device with the calling thread as the game thread; the
// render loop does not run, so flushes run the queued commands here.
struct TextureFixture : ::testing::Test {
    void SetUp() override {
        RecordingScript script;
        script.caps.maxTextureWidth = 64;
        script.caps.maxTextureHeight = 64;
        gpu.Start(script);
        system = gpu.system;
        base = gpu.base;
        device = gpu.device;
    }
    void TearDown() override { gpu.Stop(); }
    // The bytes of one level of a 2-D device texture.
    std::vector<uint8_t> Level(ITexture* texture, uint32_t level) {
        LevelDesc desc;
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(level, &locked, 0), kOk);
        const auto* bits = static_cast<const uint8_t*>(locked.bits);
        std::vector<uint8_t> bytes(bits, bits + ImageSize(desc.format, desc.width, desc.height));
        texture->UnlockRect(level);
        return bytes;
    }
    // Textures live until after TearDown has released their records.
    template <class... Args> TestTexture& Make(Args&&... args) {
        owned.push_back(std::make_unique<TestTexture>(std::forward<Args>(args)...));
        return *owned.back();
    }
    std::vector<std::unique_ptr<TestTexture>> owned;
    TextureDevice gpu;
    RecordingSystem* system = nullptr;
    IGfxDevice* base = nullptr;
    RecordingDevice* device = nullptr;
};

TEST(TextureLevels, DroppedForTheSizeLimitAndTheDeviceWidthKeepingOneLevel) {
    struct Case {
        const char* name;
        int16_t width, height;
        uint8_t levels;
        int32_t limit;
        uint32_t maxWidth;
        uint32_t dropped;
    };
    const Case cases[] = {
        {"ROAD", 4096, 4096, 10, 0, 4096, 2},          // halved twice down to 1024
        {"ads_billboard", 4096, 4096, 10, 0, 4096, 0}, // the prefix in any case keeps all
        {"ROAD", 4096, 4096, 10, 1, 4096, 1},          // down to 2048
        {"ROAD", 4096, 4096, 10, 2, 4096, 0},          // no limit
        {"ROAD", 512, 4096, 10, 0, 4096, 2},           // the larger side counts
        {"ROAD", 8192, 64, 1, 0, 4096, 0},             // the only level stays
        {"ROAD", 8192, 64, 1, 2, 4096, 0},             // even when too wide
        {"ROAD", 8192, 64, 2, 2, 4096, 1},             // halved for the device width
        {"ROAD", 8192, 8192, 3, 0, 1024, 2},           // limit first, then never the last
        {"ROAD", 2048, 2048, 4, 0, 512, 2},            // limit 1, then width 1
        {"AD", 4096, 4096, 10, 0, 0, 2},               // a name shorter than the prefix
    };
    for (const Case& c : cases) {
        TestTexture t(c.name, c.width, c.height, c.levels, kTextureFormatArgb32, std::vector<uint8_t>{});
        EXPECT_EQ(TextureLevelsToDrop(t.Info(), c.limit, c.maxWidth), c.dropped)
            << c.name << " " << c.width << "x" << c.height << " levels " << int(c.levels) << " limit "
            << c.limit << " max " << c.maxWidth;
    }
}

TEST_F(TextureFixture, CreationSkipsDroppedLevelsAndCopiesTheRest) {
    // 256 x 256 with five levels on a device at most 64 wide: two levels go,
    // and the device texture starts with the third stored level.
    const uint32_t size0 = 256 * 256 * 4;
    TestTexture& t = Make("ROAD", 256, 256, 5, kTextureFormatArgb32, LevelBytes(size0, 5));
    t.Info().classHash = kNoBit23ClassA;
    t.platform.flags = 0x00C00000u;
    CreatePlatformTexture(t.Info());
    ASSERT_NE(t.platform.texture, nullptr);
    EXPECT_EQ(t.platform.texture, t.platform.ownTexture);
    EXPECT_EQ(t.platform.flags, 0x0B00F123u); // the texture's word, bit 23 cleared for the class
    EXPECT_EQ(LivePlatformTextureCount(), 1u);
    auto* flat = static_cast<ITexture*>(t.platform.texture);
    ASSERT_EQ(flat->LevelCount(), 3u);
    LevelDesc desc;
    flat->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.width, 64u);
    EXPECT_EQ(desc.format, Format::A8R8G8B8);
    for (uint32_t level = 0; level < 3; ++level) {
        const std::vector<uint8_t> bytes = Level(flat, level);
        EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), uint8_t(0x12 + level))) << level;
    }
    EXPECT_NE(t.Info().imageData, nullptr); // the image is kept

    // Creating it again releases the old device texture first.
    CreatePlatformTexture(t.Info());
    EXPECT_NE(t.platform.ownTexture, nullptr);
    EXPECT_EQ(PendingTextureReleaseCount(), 1u);
    EXPECT_EQ(LivePlatformTextureCount(), 1u);

    // Without image data nothing is made, and the record is not live.
    TestTexture& empty = Make("EMPTY", 8, 8, 1, kTextureFormatArgb32, std::vector<uint8_t>{});
    CreatePlatformTexture(empty.Info());
    EXPECT_EQ(empty.platform.texture, nullptr);
    EXPECT_EQ(LivePlatformTextureCount(), 1u);
}

TEST_F(TextureFixture, CubeFacesFollowTheSixteenAndOneHundredTwentyEightByteAlignment) {
    // 4 x 4, two levels: level 0 of a face is 64 bytes, level 1 16 bytes
    // (64 + 16 = 80, already a multiple of 16); each face then starts on the
    // next multiple of 128.
    std::vector<uint8_t> bytes(6 * 128, 0xEE);
    for (uint8_t face = 0; face < 6; ++face) {
        std::memset(&bytes[face * 128], 0x40 + face, 64);
        std::memset(&bytes[face * 128 + 64], 0x80 + face, 16);
    }
    TestTexture& t = Make("SKYCUBE", 4, 4, 2, kTextureFormatArgb32, bytes);
    t.Info().classHash = StringHash(kCubeMapClassName);
    CreatePlatformTexture(t.Info());
    ASSERT_NE(t.platform.texture, nullptr);
    ASSERT_EQ(t.platform.texture->Type(), ResourceType::CubeTexture);
    auto* cube = static_cast<ICubeTexture*>(t.platform.texture);
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < 2; ++level) {
            LockedRect locked;
            ASSERT_EQ(cube->LockRect(CubeFace(face), level, &locked, 0), kOk);
            const uint32_t n = level == 0 ? 64 : 16;
            const auto* p = static_cast<const uint8_t*>(locked.bits);
            EXPECT_EQ(std::vector<uint8_t>(p, p + n),
                      std::vector<uint8_t>(n, uint8_t((level ? 0x80 : 0x40) + face)))
                << "face " << face << " level " << level;
            cube->UnlockRect(CubeFace(face), level);
        }
    }
}

TEST_F(TextureFixture, PalettedTexelsAreExpandedAndShortImagesStayInBounds) {
    // 4 x 4 paletted: indices 0..3 repeated, the last row pointing past the
    // palette (such texels become 0).
    std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 1, 1, 9, 9, 9, 9};
    TestTexture& t = Make("PAL", 4, 4, 1, kTextureFormatPaletted8, indices);
    const uint32_t palette[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    t.Info().extraData = const_cast<uint32_t*>(palette);
    t.Info().paletteSize = sizeof palette;
    CreatePlatformTexture(t.Info());
    ASSERT_NE(t.platform.texture, nullptr);
    const std::vector<uint8_t> bytes = Level(static_cast<ITexture*>(t.platform.texture), 0);
    ASSERT_EQ(bytes.size(), 64u);
    uint32_t texels[16];
    std::memcpy(texels, bytes.data(), sizeof texels);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(texels[i], palette[indices[i]]) << i;
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(texels[i], 0u) << i;

    // An image that claims three levels but holds fewer bytes: the copy
    // stops at the end of the image data (the sanitiser checks the reads).
    TestTexture& shortImage = Make("SHORT", 8, 8, 3, kTextureFormatArgb32, std::vector<uint8_t>(100, 0x5A));
    CreatePlatformTexture(shortImage.Info());
    ASSERT_NE(shortImage.platform.texture, nullptr);
    const std::vector<uint8_t> level0 = Level(static_cast<ITexture*>(shortImage.platform.texture), 0);
    EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 100), std::vector<uint8_t>(100, 0x5A));

    // A format code that is no texture makes nothing.
    TestTexture& odd = Make("ODD", 4, 4, 1, 0x77, std::vector<uint8_t>(64, 1));
    CreatePlatformTexture(odd.Info());
    EXPECT_EQ(odd.platform.texture, nullptr);
}

TEST_F(TextureFixture, FreeImageFlagFreesTheDataAfterTheUpload) {
    TestTexture& t = Make("FREED", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>{});
    void* block = PoolMalloc(64, "test image", 0);
    std::memset(block, 0x33, 64);
    t.Info().imageData = block;
    t.Info().imageSize = 64;
    QueueCreateTexture(&t.Info(), 1, true);
    RunDeferredCommandsNow();
    ASSERT_NE(t.platform.texture, nullptr);
    EXPECT_EQ(t.Info().imageData, nullptr);
    EXPECT_EQ(Level(static_cast<ITexture*>(t.platform.texture), 0), std::vector<uint8_t>(64, 0x33));
    // Made by the record alone, it is not on the live list.
    EXPECT_EQ(LivePlatformTextureCount(), 0u);
    t.platform.ownTexture->Release();
}

TEST_F(TextureFixture, ReleasedTexturesGoThreeAFrame) {
    std::vector<TestTexture*> textures;
    for (int i = 0; i < 4; ++i) {
        textures.push_back(&Make("T", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 7)));
        CreatePlatformTexture(textures.back()->Info());
    }
    EXPECT_EQ(LivePlatformTextureCount(), 4u);
    EXPECT_EQ(device->LiveCount(Pool::Managed), 4u);
    for (auto& t : textures)
        ReleasePlatformTexture(t->Info());
    EXPECT_EQ(LivePlatformTextureCount(), 0u);
    EXPECT_EQ(PendingTextureReleaseCount(), 4u);
    EXPECT_EQ(textures[0]->platform.texture, nullptr);

    ReleasePendingTextures();
    EXPECT_EQ(PendingTextureReleaseCount(), 1u);
    EXPECT_EQ(DeferredCommandCount(), 3u); // queued: this is the game thread
    RunDeferredCommandsNow();
    EXPECT_EQ(device->LiveCount(Pool::Managed), 1u);
    ReleasePendingTextures();
    RunDeferredCommandsNow();
    EXPECT_EQ(device->LiveCount(Pool::Managed), 0u);
}

TEST_F(TextureFixture, ShutdownReleasesLiveAndPendingTextures) {
    TestTexture& live = Make("LIVE", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 1));
    TestTexture& pending = Make("PENDING", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 2));
    CreatePlatformTexture(live.Info());
    CreatePlatformTexture(pending.Info());
    ReleasePlatformTexture(pending.Info());
    EXPECT_EQ(device->LiveCount(Pool::Managed), 2u);
    SetRenderThread(nullptr);
    ReleaseAllPlatformTextures();
    EXPECT_EQ(device->LiveTotal(), 0u);
    EXPECT_EQ(live.platform.texture, nullptr);
    EXPECT_EQ(LivePlatformTextureCount(), 0u);
    EXPECT_EQ(PendingTextureReleaseCount(), 0u);
}

TEST_F(TextureFixture, LevelZeroLocksOnEitherThread) {
    TestTexture& t = Make("LOCK", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 9));
    CreatePlatformTexture(t.Info());
    // Game thread: the lock is queued and flushed until it has run.
    auto* bits = static_cast<uint8_t*>(LockTextureLevel0(t.Info()));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[63], 9);
    bits[0] = 1;
    // A second lock of a locked level fails: null, not a wait for ever.
    EXPECT_EQ(LockTextureLevel0(t.Info()), nullptr);
    UnlockTextureLevel0(t.Info());
    EXPECT_EQ(DeferredCommandCount(), 0u);
    // Render thread: at once.
    SetRenderThread(nullptr);
    bits = static_cast<uint8_t*>(LockTextureLevel0(t.Info()));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 1);
    UnlockTextureLevel0(t.Info());
    EXPECT_EQ(DeferredCommandCount(), 0u);
    // A texture without a device texture has nothing to lock.
    TestTexture& none = Make("NONE", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>{});
    EXPECT_EQ(LockTextureLevel0(none.Info()), nullptr);
}

TEST_F(TextureFixture, AnimatedFramesSwitchOnlyWithAnimationOn) {
    TestTexture& a = Make("FRAME0", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 1));
    TestTexture& b = Make("FRAME1", 4, 4, 1, kTextureFormatArgb32, std::vector<uint8_t>(64, 2));
    CreatePlatformTexture(a.Info());
    CreatePlatformTexture(b.Info());
    TextureHandle frame{b.platform.ownTexture};

    RenderPlatform::SetOption(17, 0); // texture animation off
    SetAnimatedTextureFrame(&a.platform, &frame);
    EXPECT_EQ(a.platform.texture, a.platform.ownTexture);
    RenderPlatform::SetOption(17, 1);
    SetAnimatedTextureFrame(&a.platform, &frame);
    EXPECT_EQ(a.platform.texture, b.platform.ownTexture);
    // Releasing the record releases its own texture, not the frame shown.
    ReleasePlatformTexture(a.Info());
    EXPECT_EQ(a.platform.texture, nullptr);
    EXPECT_EQ(PendingTextureReleaseCount(), 1u);
}

TEST_F(TextureFixture, AFlushTakesWhatFitsAndKeepsTheRestQueued) {
    alignas(16) uint8_t storage[48];
    RenderCommandBuffer buffer;
    buffer.Init();
    buffer.Reset(storage, sizeof storage);
    int32_t index[3], first[3];
    for (int i = 0; i < 3; ++i)
        QueueCreateVertexBlock(&index[i], &first[i], 16, 64, nullptr);
    EXPECT_FALSE(DeferredQueueEmpty());
    WriteDeferredCommands(buffer); // each record rounds up to 32 bytes
    EXPECT_EQ(buffer.Written(), 1u);
    EXPECT_EQ(DeferredCommandCount(), 2u);
    buffer.Close();
    buffer.Drain();
    DiscardDeferredCommands();
    EXPECT_TRUE(DeferredQueueEmpty());
}

} // namespace
} // namespace render
