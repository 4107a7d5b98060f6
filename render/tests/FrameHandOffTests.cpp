#include "game/main/MainLoop.h"
#include "render/tests/RendererFixture.h"

#include "core/FrameAllocator.h"
#include "render/handoff/DeferredCommands.h"
#include "world/WorldServices.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

std::vector<std::string> gLog;

struct LoggingCarViews final : render::CarViews {
    void UpdateForFrame() override { gLog.push_back("car views"); }
};

struct FrontEndInState final : render::FrontEndLink {
    int type = -1;
    bool IsInStateOfType(int asked) override { return asked == type; }
    IKeyboard* KeyboardInput() override { return nullptr; }
};

// A build that notes what it sees: the frame pending with both buffers
// open, and the transient allocator not yet swapped.
void NotingBuild(RenderCommandBuffer& frame) {
    gLog.push_back(AtomicLoad(&FramePending) == 1 && !frame.IsClosed() && !TheDeferredBuffer.IsClosed()
                       ? "build (pending, buffers open)"
                       : "build (wrong state)");
    if (gFrameAllocator.HasOverflowed()) gLog.push_back("allocator not yet swapped");
}

class FrameHandOffTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        gLog.clear();
    }
    void TearDown() override {
        render::DiscardDeferredCommands();
        RendererTest::TearDown();
    }
    // The render thread's pass, run here on the test thread.
    void RenderPass() { RunRenderPass(); }
};

TEST_F(FrameHandOffTest, StartRendererQueuesTheReadyRecordAndHandsItOver) {
    StartRenderer();
    EXPECT_EQ(AtomicLoad(&FramePending), 1);
    EXPECT_TRUE(TheDeferredBuffer.IsClosed());
    EXPECT_EQ(TheDeferredBuffer.Written(), 1u); // the ready record
    EXPECT_TRUE(render::DeferredQueueEmpty());
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 0);
    RenderPass();
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1); // the ready record has run
    // With a frame pending nothing is handed over: the record stays queued.
    AtomicStore(&FramePending, 1);
    StartRenderer();
    EXPECT_EQ(render::DeferredCommandCount(), 1u);
    EXPECT_EQ(TheDeferredBuffer.Written(), 1u);
}

TEST_F(FrameHandOffTest, AFrameIsBuiltOnlyWhenResourcesAreUsable) {
    LoggingCarViews cars;
    render::CarViewsService::Scoped carsInstalled(cars);
    FrontEndInState frontEnd;
    render::FrontEndLinkService::Scoped frontEndInstalled(frontEnd);
    HandOffFrame(&NotingBuild);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(RenderFrameCounter, 0u);

    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    EXPECT_EQ(FrameMalloc(size_t(1) << 30), nullptr); // an overflow, which the swap clears
    HandOffFrame(&NotingBuild);
    EXPECT_EQ(gLog, (std::vector<std::string>{"car views", "build (pending, buffers open)",
                                              "allocator not yet swapped"}));
    EXPECT_FALSE(gFrameAllocator.HasOverflowed());
    EXPECT_EQ(RenderFrameCounter, 1u);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BuildingFrame), 0);
    EXPECT_TRUE(TheFrameBuffer.IsClosed());
    EXPECT_TRUE(TheDeferredBuffer.IsClosed());
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BlockingPumpAllowed), 1);
    RenderPass();
    EXPECT_EQ(AtomicLoad(&FramePending), 0);
    // In a front-end state of type 9 the pump may not block.
    frontEnd.type = 9;
    HandOffFrame(&NotingBuild);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::BlockingPumpAllowed), 0);
    EXPECT_EQ(RenderFrameCounter, 2u);
}

TEST_F(FrameHandOffTest, WhileMinimisedAQuitEndsTheWaitAndNoFrameIsBuilt) {
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    AtomicStore(&RenderPlatform::Minimised, 1);
    RequestQuit(); // before it, the hand-off would wait for the window to come back
    HandOffFrame(&NotingBuild);
    ClearQuitFlag();
    AtomicStore(&RenderPlatform::Minimised, 0);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(RenderFrameCounter, 0u);
}

TEST_F(FrameHandOffTest, TheWorldSeesTheRenderersFrameNumberAndIdleWait) {
    ScopedWorldServices<WorldRenderServices> installed(&render::ServicesForWorld());
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    HandOffFrame(&NotingBuild);
    EXPECT_EQ(WorldRenderer().RenderFrameNumber(), 1u);
    RenderPass();
    WorldRenderer().WaitForRenderThreadIdle(); // no frame pending: returns at once
    EXPECT_EQ(AtomicLoad(&FramePending), 0);
}

TEST(ViewUpdate, ByActivityAndCamera) {
    const ViewUpdate leave{ViewUpdate::Leave, 0.0f}, identity{ViewUpdate::Identity, 0.0f},
        own{ViewUpdate::SetUp, -1.0f}, depth{ViewUpdate::SetUp, 100.0f};
    const struct {
        int view;
        bool active, camera;
        ViewUpdate update;
    } cases[] = {
        {1, true, true, own},     {7, true, false, identity},   {0, false, true, leave},
        {40, false, true, leave}, {25, true, true, depth},      {25, false, true, leave},
        {41, false, true, own},   {46, false, false, identity}, // environment faces: always updated
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewUpdateFor(c.view, c.active, c.camera), c.update)
            << c.view << " active " << c.active << " camera " << c.camera;
}

// The still-frame gate, one frame after another: a frame is left undrawn
// only when it is comparable, its signature is the last drawn one's and that
// drawing is less than a second old; a refresh of an unchanged picture is
// counted apart.
TEST(StillFrameGate, LeavesOnlyAnUnchangedRecentPictureUndrawn) {
    render::StillFrameGate gate;
    const struct {
        bool comparable;
        uint64_t signature;
        double now;
        bool undrawn;
        uint32_t refreshes;
        const char* what;
    } frames[] = {
        {true, 7, 10.0, false, 0, "the first frame has nothing to match"},
        {true, 7, 10.1, true, 0, "the same picture"},
        {true, 8, 10.2, false, 0, "a changed picture"},
        {true, 8, 10.3, true, 0, "the changed one, again"},
        {false, 8, 10.4, false, 0, "not comparable (a race, a screenshot)"},
        {true, 8, 10.5, false, 0, "the picture after one that could not be compared"},
        {true, 8, 11.4, true, 0, "just under a second since it was drawn"},
        {true, 8, 11.5, false, 1, "a second old: drawn again"},
        {true, 8, 11.6, true, 1, "and left again"},
        {true, 8, 9.0, false, 2, "the clock went back"},
    };
    for (const auto& f : frames) {
        EXPECT_EQ(gate.LeaveUndrawn(f.comparable, f.signature, f.now), f.undrawn) << f.what;
        EXPECT_EQ(gate.Refreshes(), f.refreshes) << f.what;
    }
    gate.Forget();
    EXPECT_FALSE(gate.LeaveUndrawn(true, 8, 9.1)) << "forgotten: the next frame is drawn";
}

TEST_F(FrameHandOffTest, DeferredFlushesAndWhetherTheWorkIsDone) {
    EXPECT_TRUE(DeferredWorkDone()); // never reset: no storage
    render::QueueRendererReady();
    EXPECT_FALSE(DeferredWorkDone()); // a command queued
    AtomicStore(&FramePending, 1);
    FlushDeferredCommandsNow(); // a frame is pending: nothing happens
    EXPECT_EQ(render::DeferredCommandCount(), 1u);
    AtomicStore(&FramePending, 0);
    FlushDeferredCommandsNow();
    EXPECT_TRUE(render::DeferredQueueEmpty());
    EXPECT_EQ(AtomicLoad(&FramePending), 1);
    EXPECT_FALSE(DeferredWorkDone()); // closed but its record has not run
    RenderPass();
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1); // the record ran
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
void SplittingBuild(RenderCommandBuffer& frame) {
    Rec r{};
    for (int i = 0; i < 3; ++i)
        frame.Push(&r, &CountRecord, sizeof r);
    FlushDeferredCommandsAndWait();
    gCheckedInside = gBuildRecords == 3 && frame.Written() == 0 && !frame.IsClosed() &&
                     TheDeferredBuffer.Written() == 0 && !TheDeferredBuffer.IsClosed() &&
                     AtomicLoad(&FramePending) == 1;
    frame.Push(&r, &CountRecord, sizeof r);
}

TEST_F(FrameHandOffTest, FlushAndWaitInsideABuildSplitsTheFrame) {
    InstalledRenderer renderer;
    gBuildRecords = 0;
    gCheckedInside = false;
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    HandOffFrame(&SplittingBuild);
    WaitForRenderThreadIdle();
    StopRenderThread();
    EXPECT_TRUE(gCheckedInside);
    EXPECT_EQ(gBuildRecords, 4);
}

// The wait before freeing what handed frames point at, inside a build and
// after it: the render thread draws slowly, so without the wait records
// would still be waiting when it returns.
volatile int32_t gSlowRecords = 0;
int gDrawnInside = -1;
void SlowRecord(void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    AtomicStore(&gSlowRecords, AtomicLoad(&gSlowRecords) + 1);
}
void SlowBuild(RenderCommandBuffer& frame) {
    Rec r{};
    for (int i = 0; i < 3; ++i)
        frame.Push(&r, &SlowRecord, sizeof r);
    render::WaitForHandedFrames();
    gDrawnInside = AtomicLoad(&gSlowRecords);
    for (int i = 0; i < 3; ++i)
        frame.Push(&r, &SlowRecord, sizeof r);
}

TEST_F(FrameHandOffTest, WaitingForHandedFramesReturnsOnceTheirRecordsAreDrawn) {
    render::WaitForHandedFrames(); // no render thread: nothing to wait for
    InstalledRenderer renderer;
    gSlowRecords = 0;
    gDrawnInside = -1;
    AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    ASSERT_TRUE(StartRenderThread());
    StartRenderDevice();
    HandOffFrame(&SlowBuild);
    render::WaitForHandedFrames();
    const int drawnAfter = AtomicLoad(&gSlowRecords);
    StopRenderThread();
    EXPECT_EQ(gDrawnInside, 3);
    EXPECT_EQ(drawnAfter, 6);
}

} // namespace
