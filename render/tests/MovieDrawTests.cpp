/*
 * Checks movie drawing against a recording device, in two parts: the 8-bit textures that hold a
 * movie's planes, and the pass that turns three planes into one picture. The fixture installs a
 * fresh device as the renderer's global one and empties the render state cache around each test.
 * The texture test locks, writes and unlocks from different threads, then reads the bytes back.
 * The drawing test searches the device's recorded calls and compares their positions, so it checks
 * order as well as presence.
 */
#include "render/movie/MovieDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Thread.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"

namespace {

using namespace platform::gfx;

class MovieDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        system = new RecordingSystem();
        PresentParameters pp;
        pp.windowed = 1;
        ASSERT_EQ(
            system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &base),
            kOk);
        // Taken after CreateDevice succeeds. The renderer works through base, while the tests read
        // the record through device.
        device = system->LastDevice();
        render::SetRenderDevice(base);
        ResetRenderStateCache();
    }
    void TearDown() override {
        // The global device pointer is cleared before the release, so it never refers to a
        // destroyed device.
        render::SetRenderDevice(nullptr);
        ResetRenderStateCache();
        base->Release();
        system->Release();
    }
    std::vector<std::string> Entries(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& e : device->CurrentFrame())
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }

    // The fixture owns system and base and releases both; device is only a view for reading the
    // record and gets no release.
    RecordingSystem* system = nullptr;
    IGfxDevice* base = nullptr;
    RecordingDevice* device = nullptr;
};

TEST_F(MovieDrawTest, PlaneTexturesAreManagedL8AndLockableFromAnyThread) {
    ITexture* texture = render::CreateMovieTexture(48, 20);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->LevelCount(), 1u);
    EXPECT_EQ(texture->GetPool(), Pool::Managed);
    LevelDesc desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), kOk);
    EXPECT_EQ(desc.format, Format::L8);
    EXPECT_NE(device->Log().back().find("usage=0"), std::string::npos);

    uint8_t* bits = nullptr;
    uint32_t pitch = 0;
    // Locked on one thread, written on another, unlocked on a third.
    std::thread([&] { ASSERT_TRUE(render::LockMovieTexture(texture, &bits, &pitch)); }).join();
    // A failed ASSERT inside the thread's lambda leaves only that lambda, so the pointer is
    // checked again here before anything writes through it.
    ASSERT_NE(bits, nullptr);
    EXPECT_GE(pitch, 48u);
    std::thread([&] {
        // Row y is filled with the value y. Rows are stepped by the pitch, which may be larger
        // than the width of 48.
        for (uint32_t y = 0; y < 20; ++y)
            std::memset(bits + y * pitch, int(y), 48);
    }).join();
    uint8_t* again = nullptr;
    EXPECT_FALSE(render::LockMovieTexture(texture, &again, &pitch)) << "locked until unlocked";
    // A refused lock leaves the caller's pointer as it was.
    EXPECT_EQ(again, nullptr);
    std::thread([&] { EXPECT_TRUE(render::UnlockMovieTexture(texture)); }).join();
    EXPECT_FALSE(render::UnlockMovieTexture(texture));

    ASSERT_TRUE(render::LockMovieTexture(texture, &again, &pitch));
    // The last texel of the 48 x 20 plane: row 19, column 47, holding its row number.
    EXPECT_EQ(again[19 * pitch + 47], 19) << "the memory keeps what was written";
    render::UnlockMovieTexture(texture);
    render::ReleaseD3DResource(texture);
    EXPECT_EQ(device->LiveCount(Pool::Managed), 0u);

    EXPECT_EQ(render::CreateMovieTexture(0, 4), nullptr);
    render::SetRenderDevice(nullptr);
    EXPECT_EQ(render::CreateMovieTexture(4, 4), nullptr);
}

// A movie frame: the target bound with no depth surface and cleared, alpha
// blending, alpha test and depth off, the screen effect's ConvertYUVToRGB
// with Y on stage 0 and U and V as its extra maps on stages 1 and 2, one
// quad; a missing plane draws nothing.
TEST_F(MovieDrawTest, AMovieFrameIsConvertedThroughTheScreenEffect) {
    ASSERT_TRUE(InitEffects(base));
    ITexture* y = render::CreateMovieTexture(32, 16);
    ITexture* u = render::CreateMovieTexture(16, 8);
    ITexture* v = render::CreateMovieTexture(16, 8);
    // A null target draws to whatever is bound. The second round borrows the Y plane as its
    // target, since the test needs just some texture there.
    for (ITexture* target : {static_cast<ITexture*>(nullptr), y}) {
        SCOPED_TRACE(target != nullptr ? "a target" : "the bound target");
        const size_t first = device->CurrentFrame().size();
        // Both rounds set the same states. Without emptied caches the second could skip them as
        // already set, and the searches below would not find them.
        ResetRenderStateCache();
        render::DrawMovieYUV(target, y, u, v);
        const std::vector<std::string> frame(device->CurrentFrame().begin() + long(first),
                                             device->CurrentFrame().end());
        // Gives the position of the first entry starting with the prefix, or -1 if there is none.
        auto at = [&](const std::string& prefix) {
            for (size_t i = 0; i < frame.size(); ++i)
                if (frame[i].rfind(prefix, 0) == 0) return long(i);
            return -1L;
        };
        EXPECT_EQ(at("SetRenderTarget 0") >= 0, target != nullptr);
        EXPECT_GE(at("SetDepthStencilSurface null"), 0);
        for (const char* state : {"SetRenderState 27 0", "SetRenderState 15 0", "SetRenderState 7 0"})
            EXPECT_GT(at(state), at("Clear 1 00000000 1 0")) << state;
        // Needed beside the order checks: a missing clear would give -1, and every state found
        // would still count as later than it.
        EXPECT_GE(at("Clear 1 00000000 1 0"), 0);
        const long technique = at("BeginTechnique IDI_SCREENEFFECT_FX ConvertYUVToRGB");
        EXPECT_GE(technique, 0);
        for (const std::string& texture :
             {"SetTexture 0 " + RecordingLabel(y), "SetTexture 1 " + RecordingLabel(u),
              "SetTexture 2 " + RecordingLabel(v)})
            EXPECT_GT(at(texture), technique) << texture;
        EXPECT_GT(at("DrawPrimitiveUP 6 2"), technique);
    }
    const size_t before = device->CurrentFrame().size();
    render::DrawMovieYUV(nullptr, y, nullptr, v);
    // An unchanged length shows that not even the clear or the target change was issued.
    EXPECT_EQ(device->CurrentFrame().size(), before) << "a missing plane draws nothing";
    for (ITexture* t : {y, u, v})
        t->Release();
    ShutdownEffects();
}

} // namespace
