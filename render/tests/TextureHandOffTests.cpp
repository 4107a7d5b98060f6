// Device work requested on the game thread while the render thread runs its
// frame loop: the flushes go through the frame hand-off, and the device is
// called only on the render thread (the recording device aborts otherwise).
#include "render/tests/RendererFixture.h"

#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/Batches.h"
#include "render/frame/ScreenPolygons.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/lighting/Sun.h"
#include "render/tests/TestTexture.h"

#include <cstring>
#include <vector>

using namespace platform::gfx;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

// A device side that makes a recording device on the render thread and, at
// shutdown, releases every platform texture before the device.
class RecordingDeviceSide final : public render::DeviceSide {
public:
    void CreateGraphicsObject() override {}
    void SelectDisplayMode() override {}
    void DisplaySize(int32_t& width, int32_t& height) override { null_.DisplaySize(width, height); }
    bool CreateDevice() override {
        PresentParameters pp;
        if (Failed(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device_))) return false;
        render::SetRenderDevice(device_);
        return true;
    }
    void RecordDesktopAspect() override {}
    float ScreenAspect() override { return null_.ScreenAspect(); }
    void ResetDevice() override { null_.ResetDevice(); }
    void Shutdown() override {
        render::ReleaseAllPlatformTextures();
        // Made by the renderer start, released as the platform's shutdown does.
        render::DestroyWorldDecalBatches();
        render::ReleaseMainQuadBatch();
        render::DestroyPolygonQueue();
        render::ReleaseSunQueries();
        liveAtShutdown = system->LastDevice()->LiveTotal();
        render::SetRenderDevice(nullptr);
        device_->Release();
        device_ = nullptr;
    }

    RecordingSystem* system = new RecordingSystem();
    uint32_t liveAtShutdown = 99;

private:
    render::NullDeviceSide null_;
    IGfxDevice* device_ = nullptr;
};

class TextureHandOffTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        ASSERT_TRUE(StartRenderThread());
        StartRenderDevice();
    }
    void TearDown() override {
        StopRenderThread();
        EXPECT_EQ(device.liveAtShutdown, 0u);
        device.system->Release();
        RendererTest::TearDown();
    }

    RecordingDeviceSide device;
    render::DeviceSideService::Scoped deviceInstalled{device};
    InstalledRenderer renderer;
};

TEST_F(TextureHandOffTest, GameThreadRequestsRunOnTheRenderThread) {
    EXPECT_FALSE(render::IsRenderThread());
    EXPECT_TRUE(render::HandOffActive());

    // A queued creation fills its output only once the hand-off has run it.
    IQuery* query = nullptr;
    render::QueueCreateOcclusionQuery(&query);
    EXPECT_EQ(query, nullptr);
    render::FlushDeferredCommandsAndWait();
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(render::DeferredQueueEmpty());

    // A texture exists when its creation returns.
    render::TestTexture texture = render::PlainTexture(16);
    TextureInfo& info = texture.Info();
    PlatformTexture& platform = texture.platform;
    render::CreatePlatformTexture(info);
    ASSERT_NE(platform.texture, nullptr);

    // Level 0 locked from the game thread: the render thread fills the
    // address and the caller waits for it.
    auto* bits = static_cast<uint8_t*>(render::LockTextureLevel0(info));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 0x21);
    bits[0] = 0x77;
    EXPECT_EQ(render::LockTextureLevel0(info), nullptr); // already locked: fails, no endless wait
    render::UnlockTextureLevel0(info);
    bits = static_cast<uint8_t*>(render::LockTextureLevel0(info));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits[0], 0x77);
    render::UnlockTextureLevel0(info);

    // Texture handles come from the pool the renderer start made.
    render::TextureHandle* handle = render::AcquireTextureHandle(info);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->texture, platform.ownTexture);
    render::ReleaseTextureHandle(handle);

    // Release: parked, then released by the per-frame step.
    render::ReleasePlatformTexture(info);
    EXPECT_EQ(render::PendingTextureReleaseCount(), 1u);
    render::ReleasePendingTextures();
    EXPECT_EQ(render::PendingTextureReleaseCount(), 0u);
    render::QueueReleaseResource(query);
    render::FlushDeferredCommandsAndWait();
    render::WaitForRenderThreadIdle();
    EXPECT_EQ(AtomicLoad(&FramePending), 0);
    EXPECT_EQ(device.system->LastDevice()->LiveTotal(), 0u);
}

TEST_F(TextureHandOffTest, TheReadyRecordMakesResourcesUsable) {
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 0);
    StartRenderer(); // queues the ready record and hands it over
    render::WaitForRenderThreadIdle();
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1);
    EXPECT_TRUE(render::RendererResourcesReady());
    AtomicStore(&RenderPlatform::ResourcesUsable, 0);
}

} // namespace
