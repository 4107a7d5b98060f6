#include "game/main/GameMain.h"
#include "input/InputHooks.h"
#include "render/tests/RendererFixture.h"

#include <string>
#include <vector>

using namespace platform::window;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

// Calls seen on either thread, in order. Each side appends only while the
// other waits on a published word, so no lock is needed.
std::vector<std::string> gLog;
volatile int32_t gFramesRun = 0;
int32_t gStageAtDevice = -1;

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

struct LoggingAds : DynamicAds {
    void Init(int flag, const char* provider) override {
        gLog.push_back("ads init " + std::to_string(flag) + " " + provider);
    }
    void Shutdown() override { gLog.push_back("ads shutdown"); }
    bool IsActive() override { return true; }
    void Update() override {}
};

class RenderThreadTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        gLog.clear();
        AtomicStore(&gFramesRun, 0);
        RenderStageCalls stages{};
        stages.buildFrame = &BuildOneRecord;
        SetStageCalls(stages);
        RenderDeviceCalls device{};
        device.createGraphicsObject = [] { gLog.push_back("graphics object"); };
        device.selectDisplayMode = [] { gLog.push_back("display mode"); };
        device.createDevice = [] {
            gStageAtDevice = AtomicLoad(&RenderStartupStage);
            gLog.push_back("device");
            return true;
        };
        device.recordDesktopAspect = [] { gLog.push_back("desktop aspect"); };
        device.shutdownDevice = [] { gLog.push_back("device shutdown"); };
        SetDeviceCalls(device);
        SetDynamicAds(&ads);
        InstallRenderer();
    }
    void TearDown() override {
        StopRenderThread();
        SetRenderThreadBody(nullptr);
        SetShutdownRenderServices(nullptr);
        ClearInitHooks();
        SetWindowMinimisedHook(nullptr);
        SetPlatformPauseHook(nullptr);
        SetGameWindowHandleHook(nullptr);
        RendererTest::TearDown();
    }
    // Hands frames over until cond holds (each frame pumps one message).
    template <class F> void FramesUntil(F cond) {
        for (int i = 0; i < 1000 && !cond(); ++i) {
            HandOffFrame();
            WaitForRenderThreadIdle();
        }
    }

    LoggingAds ads;
};

TEST_F(RenderThreadTest, HeadlessStartToExit) {
    const uint32_t saved[2] = {8, 0xC};
    window.SetStoredAccessKeys(AccessKeys::Sticky, saved, 8);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice(); // returns once the device exists
    EXPECT_EQ(gStageAtDevice, 1);
    EXPECT_EQ(AtomicLoad(&RenderStartupStage), 2);
    EXPECT_TRUE(window.Exists());
    EXPECT_EQ(GameWindowHandle(), window.NativeHandle());

    // No frame before the ready record has run.
    HandOffFrame();
    EXPECT_EQ(RenderFrameCounter, 0u);
    EXPECT_EQ(AtomicLoad(&gFramesRun), 0);

    StartRenderer();
    constexpr int kFrames = 5;
    for (int i = 0; i < kFrames; ++i)
        HandOffFrame();
    WaitForRenderThreadIdle();
    EXPECT_EQ(RenderFrameCounter, uint32_t(kFrames));
    EXPECT_EQ(AtomicLoad(&gFramesRun), kFrames);
    // Read once the render thread has run frames, so its start-up is over.
    EXPECT_EQ(gLog, (std::vector<std::string>{"graphics object", "display mode", "device", "desktop aspect",
                                              "ads init 1 massive"}));

    // Two close requests end the run; the window stays.
    window.Post(WM_CLOSE, 0, 0);
    window.Post(WM_CLOSE, 0, 0);
    FramesUntil([this] { return window.QueueLength() == 0; });
    EXPECT_TRUE(IsQuitRequested());
    EXPECT_TRUE(window.Exists());

    gLog.clear();
    StopRenderThread();
    ShutdownRenderServices();
    EXPECT_FALSE(window.Exists());
    uint32_t now[2];
    window.GetAccessKeys(AccessKeys::Sticky, now, 8);
    EXPECT_EQ(now[1], 0xCu); // full screen cleared the hot keys; shutdown restored them
    EXPECT_EQ(gLog, (std::vector<std::string>{"device shutdown", "ads shutdown"}));
}

TEST_F(RenderThreadTest, MinimisedTheRenderThreadKeepsPumpingAndRestoreResets) {
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    StartRenderer();
    HandOffFrame();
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
    HandOffFrame();
    WaitForRenderThreadIdle();
    EXPECT_EQ(RenderFrameCounter, frames + 1);
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 0u); // handed to the front end with the frame
}

TEST_F(RenderThreadTest, AStopBeforeTheRendererStartsEndsTheThread) {
    ASSERT_TRUE(StartRenderThread());
    StopRenderThread();
    EXPECT_FALSE(window.Exists());
    EXPECT_TRUE(gLog.empty()); // no window, no device
}

TEST_F(RenderThreadTest, ADeviceThatCannotBeMadeStopsTheGameInOrder) {
    RenderDeviceCalls device{};
    device.createDevice = [] { return false; };
    SetDeviceCalls(device);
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
