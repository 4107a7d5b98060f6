#include "render/tests/RendererFixture.h"

#include "game/main/GameMain.h"

#include <string>
#include <vector>

using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

std::vector<std::string> gLog;
void Log(const char* what) {
    gLog.push_back(what);
}

// Every later stage and device call logs its name.
void InstallLoggingCalls() {
    RenderStageCalls s{};
    s.createMainQuadBatch = [] { Log("quad batch MAIN"); };
    s.createFlarePage = [] { Log("flare page"); };
    s.createSkyParameters = [] { Log("sky parameters"); };
    s.createVisualTreatment = [] { Log("visual treatment"); };
    s.lookUpEffectTextures = [] { Log("effect textures"); };
    s.createHeadlights = [] { Log("headlights"); };
    s.createDecalBatches = [] { Log("decal batches"); };
    s.createPolygonQueue = [] { Log("polygon queue"); };
    s.createSunAndSky = [] { Log("sun and sky"); };
    s.createSmokeResources = [] { Log("smoke"); };
    s.updateRenderMode = [] { Log("render mode"); };
    s.updateViewLighting = [] { Log("view lighting"); };
    s.updateShadowViews = [] { Log("shadow views"); };
    s.buildFrame = [](RenderCommandBuffer& frame) {
        Log(AtomicLoad(&FramePending) == 1 && !frame.IsClosed() ? "build (pending, open)"
                                                                : "build (wrong state)");
    };
    s.updateAnimatedTextures = [] { Log("animated textures"); };
    s.updateFlareTimers = [] { Log("flare timers"); };
    s.clearWorldFrameFlag = [] { Log("world frame flag"); };
    s.swapTransientAllocator = [] { Log("transient allocator"); };
    s.updateEffectTextures = [] { Log("effect textures"); };
    SetStageCalls(s);
    RenderDeviceCalls d{};
    d.queueReadyForRendering = [] { Log("ready queued"); };
    d.writeDeferredCommands = [](RenderCommandBuffer&) { Log("deferred written"); };
    SetDeviceCalls(d);
    SetCarViewUpdateHook([] { Log("car views"); });
}

class FrameHandOffTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        gLog.clear();
        InstallLoggingCalls();
    }
    // The render thread's pass, run here on the test thread.
    void RenderPass() { RunRenderPass(); }
};

TEST_F(FrameHandOffTest, StartRendererOrderEndsWithAHandOverOfTheDeferredWork) {
    StartRenderer();
    EXPECT_EQ(gLog,
              (std::vector<std::string>{"quad batch MAIN", "flare page", "sky parameters", "visual treatment",
                                        "effect textures", "headlights", "decal batches", "polygon queue",
                                        "sun and sky", "ready queued", "smoke", "deferred written"}));
    EXPECT_EQ(AtomicLoad(&FramePending), 1);
    EXPECT_TRUE(TheDeferredBuffer.IsClosed());
    // With a frame pending nothing is handed over.
    gLog.clear();
    StartRenderer();
    EXPECT_EQ(gLog.back(), "smoke");
}

TEST_F(FrameHandOffTest, AFrameIsBuiltOnlyWhenResourcesAreUsable) {
    HandOffFrame();
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(RenderFrameCounter, 0u);
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    HandOffFrame();
    EXPECT_EQ(gLog, (std::vector<std::string>{"effect textures", "render mode", "view lighting", "car views",
                                              "shadow views", "build (pending, open)", "deferred written",
                                              "animated textures", "flare timers", "world frame flag",
                                              "transient allocator"}));
    EXPECT_EQ(RenderFrameCounter, 1u);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BuildingFrame), 0);
    EXPECT_TRUE(TheFrameBuffer.IsClosed());
    EXPECT_TRUE(TheDeferredBuffer.IsClosed());
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BlockingPumpAllowed), 1);
    RenderPass();
    EXPECT_EQ(AtomicLoad(&FramePending), 0);
    // In a front-end state of type 9 the pump may not block.
    SetFEStateTypeQueryHook([](int type) { return type == 9; });
    HandOffFrame();
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BlockingPumpAllowed), 0);
    EXPECT_EQ(RenderFrameCounter, 2u);
}

struct ViewCall {
    int view;
    float farClip; // -1: camera's own; -2: reset to identity
    bool operator==(const ViewCall&) const = default;
};
std::vector<ViewCall> gViews;
bool gActive[kViewCount];
bool gCamera[kViewCount];

TEST_F(FrameHandOffTest, ViewsUpdatedByActivityAndCamera) {
    RenderStageCalls s = StageCalls();
    s.viewActive = [](int v) { return gActive[v]; };
    s.viewHasCamera = [](int v) { return gCamera[v]; };
    s.setUpView = [](int v, float farClip) { gViews.push_back({v, farClip}); };
    s.resetViewToIdentity = [](int v) { gViews.push_back({v, -2.0f}); };
    SetStageCalls(s);
    for (int v = 0; v < kViewCount; ++v) {
        gActive[v] = false;
        gCamera[v] = v != 46;
    }
    gActive[1] = true;
    gActive[25] = true;
    gActive[7] = true;
    gCamera[7] = false;
    gViews.clear();
    UpdateViewsForFrame();
    const std::vector<ViewCall> expected = {{1, -1.0f},  {7, -2.0f},  {25, 100.0f}, {41, -1.0f}, {42, -1.0f},
                                            {43, -1.0f}, {44, -1.0f}, {45, -1.0f},  {46, -2.0f}};
    EXPECT_EQ(gViews, expected);
}

TEST_F(FrameHandOffTest, DeferredFlushesAndWhetherTheWorkIsDone) {
    static bool queued = false;
    RenderDeviceCalls d = DeviceCalls();
    d.deferredQueueEmpty = [] { return !queued; };
    d.writeDeferredCommands = [](RenderCommandBuffer& b) {
        if (!queued) return;
        RenderCommand r{};
        b.Push(
            &r, [](void*) { Log("deferred ran"); }, sizeof r);
        queued = false;
    };
    SetDeviceCalls(d);

    EXPECT_TRUE(DeferredWorkDone()); // never reset: no storage
    queued = true;
    EXPECT_FALSE(DeferredWorkDone()); // commands queued
    AtomicStore(&FramePending, 1);
    FlushDeferredCommandsNow(); // a frame is pending: nothing happens
    EXPECT_TRUE(queued);
    AtomicStore(&FramePending, 0);
    FlushDeferredCommandsNow();
    EXPECT_FALSE(queued);
    EXPECT_EQ(AtomicLoad(&FramePending), 1);
    EXPECT_FALSE(DeferredWorkDone()); // closed but its record has not run
    RenderPass();
    EXPECT_EQ(gLog.back(), "deferred ran");
    EXPECT_TRUE(DeferredWorkDone());
    TheDeferredBuffer.Reset(DeferredBufferStorage(), RenderCommandBuffer::kStorageSize);
    EXPECT_FALSE(DeferredWorkDone()); // open
}

// A flush-and-wait called from inside a frame build, with the render thread
// draining: the records pushed before it have run, and the build goes on into
// empty, open buffers that are still pending.
int gBuildRecords = 0;
bool gCheckedInside = false;
struct Rec {
    RenderCommand header;
};
void CountRecord(void*) {
    ++gBuildRecords;
}

TEST_F(FrameHandOffTest, FlushAndWaitInsideABuildSplitsTheFrame) {
    RenderStageCalls s = StageCalls();
    s.buildFrame = [](RenderCommandBuffer& frame) {
        Rec r{};
        for (int i = 0; i < 3; ++i)
            frame.Push(&r, &CountRecord, sizeof r);
        FlushDeferredCommandsAndWait();
        gCheckedInside = gBuildRecords == 3 && frame.Written() == 0 && !frame.IsClosed() &&
                         TheDeferredBuffer.Written() == 0 && !TheDeferredBuffer.IsClosed() &&
                         AtomicLoad(&FramePending) == 1;
        frame.Push(&r, &CountRecord, sizeof r);
    };
    SetStageCalls(s);
    SetDeviceCalls(RenderDeviceCalls{});
    gBuildRecords = 0;
    gCheckedInside = false;
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    SetRenderThreadBody(&RenderThreadMain);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    HandOffFrame();
    WaitForRenderThreadIdle();
    StopRenderThread();
    SetRenderThreadBody(nullptr);
    EXPECT_TRUE(gCheckedInside);
    EXPECT_EQ(gBuildRecords, 4);
}

} // namespace
