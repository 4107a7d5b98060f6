#include "core/SlotPool.h"
#include "input/InputServices.h"
#include "render/frame/ScreenPolygons.h"
#include "render/lighting/Lighting.h"
#include "render/resources/RendererResources.h"
#include "render/resources/Views.h"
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
    // A frame handed over once the thread has gone (shutdown's last
    // releases) is never drawn: waiting for the thread returns at once.
    MarkFramePending();
    WaitForRenderThreadIdle();
    AtomicStore(&FramePending, 0);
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

// Cameras told apart by the order they were made in.
struct CountingCameras final : render::ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = forward[i] = 0.0f;
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return &made[count++]; }
    int made[32] = {};
    int count = 0;
};

TEST_F(RenderThreadTest, ResourceStartUpMakesItsPoolsWiresTheViewsAndStartsTheDevice) {
    using namespace render;
    int count = 0;
    const RendererResourceStep* steps = RendererResourceSteps(&count);
    std::vector<std::string> order;
    for (int i = 0; i < count; ++i)
        order.push_back(steps[i].name);
    EXPECT_EQ(order, (std::vector<std::string>{
                         "ePolySlotPool", "Melquar:ModelSlotPool", "TexturePackSlotPool",
                         "eStreamingPackSlotPool and clone pools", "WireViews", "built-in light material",
                         "WireEnvironmentViews", "StartRenderDevice"}));

    CountingCameras cameras;
    ViewCamerasService::Scoped camerasInstalled(cameras);
    static_cast<uint8_t*>(BuiltInLightMaterial())[283] = 7; // a stale record is cleared
    SetDefaultLightMaterial(nullptr);
    ASSERT_TRUE(StartRenderThread());
    eInitRendererResources(); // returns once the device exists
    EXPECT_EQ(AtomicLoad(&RenderStartupStage), 2);

    ASSERT_NE(PolySlotPool(), nullptr);
    EXPECT_STREQ(PolySlotPool()->Name, "ePolySlotPool");
    EXPECT_EQ(PolySlotPool()->SlotSize, kPolySlotSize);
    EXPECT_EQ(PolySlotPool()->Flags & SlotPool::kClear, 0u);
    EXPECT_NE(PolySlotPool()->Flags & SlotPool::kGrow, 0u);
    EXPECT_EQ(DefaultLightMaterial(), BuiltInLightMaterial());
    EXPECT_EQ(static_cast<uint8_t*>(BuiltInLightMaterial())[283], 0);

    // Views: target entry, active, camera shared with, lighting owner (0:
    // none).
    struct Wiring {
        int view, entry;
        bool active;
        int cameraOf, lightingOf;
    } wiring[] = {
        {0, 3, true, -1, 0},   {1, 1, true, 1, 1},    {2, 1, false, 2, 2},   {3, 4, false, 3, 0},
        {5, 2, false, 1, 1},   {6, 2, false, 2, 2},   {15, 7, false, 15, 0}, {19, 1, false, 19, 0},
        {20, 1, false, 20, 0}, {25, 8, false, 1, 25}, {27, 5, true, 27, 1},  {29, 5, true, 27, 1},
        {41, 16, true, 41, 1}, {42, 12, true, 42, 1}, {43, 17, true, 43, 1}, {44, 13, true, 44, 1},
        {45, 15, true, 45, 1}, {46, 14, true, 46, 1}, {4, -1, false, -1, 0},
    };
    for (const Wiring& w : wiring) {
        const eView& v = GetView(w.view);
        EXPECT_EQ(v.targetEntry, w.entry) << w.view;
        EXPECT_EQ(v.active != 0, w.active) << w.view;
        if (w.cameraOf < 0) {
            EXPECT_EQ(v.camera, nullptr) << w.view;
        } else {
            EXPECT_NE(v.camera, nullptr) << w.view;
            EXPECT_EQ(v.camera, GetView(w.cameraOf).camera) << w.view;
        }
        EXPECT_EQ(v.lighting, w.lightingOf ? ViewLightingStateFor(w.lightingOf) : nullptr) << w.view;
    }
    EXPECT_EQ(cameras.count, 3 + 4 + 6); // the shared ones once
    EXPECT_NE(GetView(27).camera, GetView(1).camera);
    for (int i = 0; i < kEnvironmentViewCount; ++i)
        EXPECT_EQ(GetEnvironmentViews()[i], &GetView(kFirstEnvironmentView + i));
    ASSERT_NE(GetView(1).pixelation, nullptr);
    EXPECT_EQ(GetView(2).pixelation->view, 2);

    ResetViewWiring();
    StopRenderThread();
    ShutdownRenderServices();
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
