// A reset raised on the game thread while it builds a frame that waits for
// the render thread: both must go on, and the reset must still happen.
#include "render/tests/PlatformTestSupport.h"

using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

volatile int32_t gRaiseDuringBuild = 0;

struct FrameRecord {
    RenderCommand header;
};
void RunFrameRecord(void*) {}

void BuildThatWaitsForTheRenderThread(RenderCommandBuffer& frame) {
    FrameRecord r{};
    frame.Push(&r, &RunFrameRecord, sizeof r);
    if (AtomicLoad(&gRaiseDuringBuild) == 0) return;
    AtomicStore(&gRaiseDuringBuild, 0);
    RenderPlatform::ResetDevice(); // the game thread only raises the request
    // Loading inside the build: each flush waits for the render thread, which
    // meanwhile finds the request in its idle wait.
    for (int i = 0; i < 20; ++i) {
        FlushDeferredCommandsAndWait();
        frame.Push(&r, &RunFrameRecord, sizeof r);
    }
}

class ResetDuringBuildTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        MakeSystem(DesktopScript());
    }
    void TearDown() override {
        StopRenderThread();
        PlatformTest::TearDown();
    }

    InstalledRenderer renderer;
};

TEST_F(ResetDuringBuildTest, TheBuildAndTheResetBothComplete) {
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    StartRenderer();
    HandOffFrame(&BuildThatWaitsForTheRenderThread);
    WaitForRenderThreadIdle();
    platform::gfx::RecordingDevice* made = system->LastDevice();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(RenderFrameCounter, 1u);

    AtomicStore(&gRaiseDuringBuild, 1);
    HandOffFrame(&BuildThatWaitsForTheRenderThread);
    EXPECT_EQ(RenderFrameCounter, 2u);
    // The next hand-off waits for the reset the request started.
    HandOffFrame(&BuildThatWaitsForTheRenderThread);
    WaitForRenderThreadIdle();
    EXPECT_EQ(RenderFrameCounter, 3u);
    EXPECT_EQ(made->ResetCount(), 1u);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), 0);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1);
}

} // namespace
