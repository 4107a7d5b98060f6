#include "input/InputServices.h"
#include "render/tests/RendererFixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace platform::window;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

volatile int32_t gFramesRun = 0;

struct FrameRecord {
    RenderCommand header;
};
void RunFrameRecord(void*) {
    platform::sys::AtomicAdd(&gFramesRun, 1);
}
void BuildOneRecord(RenderCommandBuffer& frame) {
    FrameRecord r{};
    frame.Push(&r, &RunFrameRecord, sizeof r);
}

// The online layer's advertising object, logging into the device side's log
// (the render thread calls it right after the device side).
struct LoggingOnline final : render::OnlineLink, DynamicAds {
    explicit LoggingOnline(std::vector<std::string>& log) : log_(log) {}
    DynamicAds& Ads() override { return *this; }
    void ActivationChanged(bool) override {}
    void Init(int flag, const char* provider) override {
        log_.push_back("ads init " + std::to_string(flag) + " " + provider);
    }
    void Shutdown() override { log_.push_back("ads shutdown"); }
    bool IsActive() override { return true; }
    void Update() override {}

private:
    std::vector<std::string>& log_;
};

class RenderThreadTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        AtomicStore(&gFramesRun, 0);
    }
    // Hands frames over until cond holds (each frame pumps one message).
    template <class F> void FramesUntil(F cond) {
        for (int i = 0; i < 1000 && !cond(); ++i) {
            HandOffFrame(&BuildOneRecord);
            WaitForRenderThreadIdle();
        }
    }

    LoggingDeviceSide device;
    LoggingOnline online{device.log};
    render::DeviceSideService::Scoped deviceInstalled{device};
    render::OnlineLinkService::Scoped onlineInstalled{online};
    InputWindowService::Scoped windowInstalled{render::WindowForInput()};
    InstalledRenderer renderer;
};

TEST_F(RenderThreadTest, HeadlessStartToExit) {
    const uint32_t saved[2] = {8, 0xC};
    window.SetStoredAccessKeys(AccessKeys::Sticky, saved, 8);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice(); // returns once the device exists
    EXPECT_EQ(device.stageAtDevice, 1);
    EXPECT_EQ(AtomicLoad(&RenderStartupStage), 2);
    EXPECT_TRUE(window.Exists());
    EXPECT_EQ(InputWindowService::Get().NativeHandle(), window.NativeHandle());

    // No frame before the ready record has run.
    HandOffFrame(&BuildOneRecord);
    EXPECT_EQ(RenderFrameCounter, 0u);
    EXPECT_EQ(AtomicLoad(&gFramesRun), 0);

    StartRenderer();
    constexpr int kFrames = 5;
    for (int i = 0; i < kFrames; ++i)
        HandOffFrame(&BuildOneRecord);
    WaitForRenderThreadIdle();
    EXPECT_EQ(RenderFrameCounter, uint32_t(kFrames));
    EXPECT_EQ(AtomicLoad(&gFramesRun), kFrames);
    // Read once the render thread has run frames, so its start-up is over.
    EXPECT_EQ(device.log, (std::vector<std::string>{"graphics object", "display mode", "device",
                                                    "desktop aspect", "ads init 1 massive"}));

    // Two close requests end the run; the window stays.
    window.Post(WM_CLOSE, 0, 0);
    window.Post(WM_CLOSE, 0, 0);
    FramesUntil([this] { return window.QueueLength() == 0; });
    EXPECT_TRUE(IsQuitRequested());
    EXPECT_TRUE(window.Exists());

    device.log.clear();
    StopRenderThread();
    ShutdownRenderServices();
    EXPECT_FALSE(window.Exists());
    uint32_t now[2];
    window.GetAccessKeys(AccessKeys::Sticky, now, 8);
    EXPECT_EQ(now[1], 0xCu); // full screen cleared the hot keys; shutdown restored them
    EXPECT_EQ(device.log, (std::vector<std::string>{"device shutdown", "ads shutdown"}));
}

TEST_F(RenderThreadTest, MinimisedTheRenderThreadKeepsPumpingAndRestoreResets) {
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    StartRenderer();
    HandOffFrame(&BuildOneRecord);
    window.Post(WM_SIZE, SIZE_MINIMIZED, 0);
    FramesUntil([] { return RenderPlatform::IsMinimised(); });
    ASSERT_TRUE(RenderPlatform::IsMinimised());
    const uint32_t frames = RenderFrameCounter;
    // No frames now; the idle wait pumps these (the first one wakes the
    // pump's blocking wait). The restore asks for a reset, which the idle
    // wait runs.
    window.Post(WM_CHAR, 'm', 0);
    window.Post(WM_SIZE, 0, 0);
    while (RenderPlatform::IsMinimised() || AtomicLoad(&RenderPlatform::ResetRequested) != 0 ||
           window.QueueLength() != 0)
        RenderYield();
    EXPECT_EQ(RenderFrameCounter, frames);
    HandOffFrame(&BuildOneRecord);
    WaitForRenderThreadIdle();
    EXPECT_EQ(RenderFrameCounter, frames + 1);
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "reset"), 1); // the restore's reset
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 0u); // handed to the front end with the frame
}

TEST_F(RenderThreadTest, AStopBeforeTheRendererStartsEndsTheThread) {
    ASSERT_TRUE(StartRenderThread());
    StopRenderThread();
    EXPECT_FALSE(window.Exists());
    EXPECT_TRUE(device.log.empty()); // no window, no device
}

TEST_F(RenderThreadTest, ADeviceThatCannotBeMadeStopsTheGameInOrder) {
    device.deviceMade = false;
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice(); // does not hang
    EXPECT_TRUE(IsQuitRequested());
    StopRenderThread();
    EXPECT_FALSE(window.Exists()); // the window still goes at shutdown
}

TEST(RenderEntry, SafeModeSwitchOnlyAfterTheProgramName) {
    const struct {
        std::vector<const char*> args;
        bool safe;
    } cases[] = {
        {{"tarmac", "-SafeMode"}, true},
        {{"tarmac", "x", "-SAFEMODE"}, true},
        {{"-safemode"}, false},
        {{"tarmac", "-safemodes"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasSafeModeSwitch(int(c.args.size()), c.args.data()), c.safe) << c.args.back();
}

} // namespace
