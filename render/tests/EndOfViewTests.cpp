// The end of the player views on the render thread: the scene copied and
// composited onto the back buffer, a requested screenshot saved from it, a
// pending screen change applied with the front-end hook, then the overlay.
#include "render/frame/FrameBuild.h"

#include "render/frame/FramePasses.h"
#include "render/frame/FrameServices.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/D3DEngine.h"
#include "render/handoff/RenderOptions.h"
#include "render/post/VisualTreatment.h"
#include "render/resources/Views.h"
#include "render/tests/PlatformTestSupport.h"
#include "render/tests/RecordFixture.h"
#include "render/view/DeviceServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace render {
namespace {

struct PendingScreen final : FrameFrontEnd {
    bool IsMoviePlaying() override { return movie; }
    bool IsFirstPlayerActive() override { return false; }
    bool ApplyPendingScreenChange() override {
        const bool was = pending;
        pending = false;
        return was;
    }
    void RunFrontEndHook() override { log->push_back("front-end hook"); }
    bool movie = false, pending = false;
    std::vector<std::string>* log = nullptr;
};

class EndOfViewTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_NE(mkdtemp(folder), nullptr);
        store.SeedString("Install Dir", std::string(folder) + "/");
        MakeSystem(DesktopScript());
        ASSERT_TRUE(StartDevice());
        CreateVisualTreatment();
        RenderPlatform::Options().bloom = 1;
        frame.Init(); // immediate: each record runs as it is appended
    }
    void TearDown() override {
        for (int n = 0; n < 3; ++n)
            std::remove(Shot(n).c_str());
        rmdir(folder);
        ReleaseVisualTreatment();
        ResetFrameBuildState();
        ResetViewWiring();
        ResetRenderRecords();
        PlatformTest::TearDown();
    }
    std::string Shot(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "/qrvKelmorath%03d.jpg", n);
        return folder + std::string(name);
    }
    static bool Exists(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    }
    // The index of the first log line from `from` on that begins with the
    // text (and ends with the ending), or -1.
    int Find(const std::string& text, int from = 0, const std::string& ending = "") const {
        const auto& log = device->Log();
        for (int i = std::max(from, 0); i < int(log.size()); ++i) {
            const std::string& line = log[size_t(i)];
            if (line.rfind(text, 0) == 0 && line.size() >= ending.size() &&
                line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
                return i;
        }
        return -1;
    }
    char folder[32] = "/tmp/tarmac-eov-XXXXXX";
    testing::SavedDrawState drawState;
    RenderCommandBuffer frame;
};

TEST_F(EndOfViewTest, TheSceneIsCompositedThenTheScreenshotSavedThenTheOverlayDrawn) {
    std::vector<std::string> hooks;
    PendingScreen frontEnd;
    frontEnd.log = &hooks;
    frontEnd.pending = true;
    FrameFrontEndService::Scoped installed(frontEnd);
    GetView(1).active = 1;
    RequestScreenshot();
    device->ClearLog();
    BuildRenderFrame(frame);

    // The scene target is copied into the scene copy (the recording device
    // copies only between surfaces of one format: the desktop's back-buffer
    // format differs from the copy's, so the copy is asked and refused).
    const int copy = Find("BeginScene");
    const int composite = Find("BeginTechnique ", copy, " visualtreatment");
    const int quad = Find("DrawPrimitiveUP 6 2 76", composite);
    const int readBack = Find("GetRenderTargetData ", quad);
    const int overlay = Find("SetRenderTarget 0 ", readBack);
    ASSERT_GE(copy, 0);
    ASSERT_GT(composite, copy);
    ASSERT_GT(quad, composite);
    ASSERT_GT(readBack, quad) << "the screenshot is read after the composite";
    ASSERT_GT(overlay, readBack) << "and before the overlay is drawn";
    EXPECT_GT(Find("Present", overlay), overlay);
    EXPECT_TRUE(Exists(Shot(0)));
    EXPECT_EQ(RenderPlatform::ScreenshotRequested, 0);
    EXPECT_EQ(hooks, (std::vector<std::string>{"front-end hook"}));
    EXPECT_EQ(CurrentRenderTarget(), GetRenderTarget(kTargetBackBuffer));
    EXPECT_EQ(RenderStateCache[platform::gfx::kRsZEnable], 1u);

    // Without a request or a pending change: no second file, no hook.
    BuildRenderFrame(frame);
    EXPECT_FALSE(Exists(Shot(1)));
    EXPECT_EQ(hooks.size(), 1u);

    // The movie frame has no scene to composite; its screenshot is the
    // back buffer as the movie left it.
    frontEnd.movie = true;
    RequestScreenshot();
    device->ClearLog();
    BuildRenderFrame(frame);
    EXPECT_EQ(Find("BeginTechnique ", 0, " visualtreatment"), -1);
    EXPECT_TRUE(Exists(Shot(1)));
}

// With the bloom passes on, the scene copy is taken down and blurred three
// times before the composite; with them off none runs and the simple
// composite still takes place.
TEST_F(EndOfViewTest, BloomPassesRunBeforeTheCompositeOnlyWhenOn) {
    GetView(1).active = 1;
    device->ClearLog();
    BuildRenderFrame(frame);
    const int down = Find("BeginTechnique ", 0, " DownScaleForBloom");
    const int blur1 = Find("BeginTechnique ", down, " TwoPassBlur");
    const int blur2 = Find("BeginTechnique ", blur1 + 1, " TwoPassBlur");
    const int blur3 = Find("BeginTechnique ", blur2 + 1, " TwoPassBlur");
    const int composite = Find("BeginTechnique ", 0, " visualtreatment");
    ASSERT_GE(down, 0);
    EXPECT_GT(blur1, down);
    EXPECT_GT(blur2, blur1);
    EXPECT_GT(blur3, blur2);
    EXPECT_GT(composite, blur3);

    RenderPlatform::Options().bloom = 0;
    device->ClearLog();
    BuildRenderFrame(frame);
    EXPECT_EQ(Find("BeginTechnique ", 0, " DownScaleForBloom"), -1);
    EXPECT_EQ(Find("BeginTechnique ", 0, " TwoPassBlur"), -1);
    // The plain treatment of the unfaded scene is a copy onto the back buffer.
    EXPECT_EQ(Find("BeginTechnique ", 0, " visualtreatment"), -1);
    EXPECT_GE(Find("StretchRect "), 0);
}

// With the smoke option on, each player view composites its smoke after the
// cars: the smoke buffer's depth from the scene's, the smoke blurred across
// and back, then laid over the scene, before the post-processing; off, none
// of it runs.
TEST_F(EndOfViewTest, SmokeIsCompositedOverTheSceneOnlyWithItsOption) {
    GetView(1).active = 1;
    RenderPlatform::Options().bloom = 0;
    RenderPlatform::Options().smoke = 1;
    device->ClearLog();
    BuildRenderFrame(frame);
    const int prep = Find("BeginTechnique ", 0, " PrepSmokeBuffers");
    const int blur1 = Find("BeginTechnique ", prep, " TwoPassBlur");
    const int blur2 = Find("BeginTechnique ", blur1 + 1, " TwoPassBlur");
    const int composite = Find("BeginTechnique ", blur2 + 1, " CompositeSmoke");
    const int post = Find("StretchRect ", composite); // the plain treatment's copy
    ASSERT_GE(prep, 0);
    EXPECT_GT(blur1, prep);
    EXPECT_GT(blur2, blur1);
    EXPECT_GT(composite, blur2);
    EXPECT_GT(post, composite);
    EXPECT_EQ(CurrentRenderTarget(), GetRenderTarget(kTargetBackBuffer));

    RenderPlatform::Options().smoke = 0;
    device->ClearLog();
    BuildRenderFrame(frame);
    EXPECT_EQ(Find("BeginTechnique ", 0, " PrepSmokeBuffers"), -1);
    EXPECT_EQ(Find("BeginTechnique ", 0, " CompositeSmoke"), -1);
}

// The scene begin and the end of the views bring the engine's stored
// cooperative level up to date, so a device lost since the last reset is
// seen there.
TEST_F(EndOfViewTest, TheScenesBeginAndEndRefreshThePresentationState) {
    GetView(1).active = 1;
    ASSERT_EQ(RenderPlatform::Engine().LastTestResult(), platform::gfx::kOk);
    device->ScriptCooperativeLevel(platform::gfx::kDeviceLost);
    BuildRenderFrame(frame);
    EXPECT_EQ(RenderPlatform::Engine().LastTestResult(), platform::gfx::kDeviceLost);
    device->ScriptCooperativeLevel(platform::gfx::kOk);
    BuildRenderFrame(frame);
    EXPECT_EQ(RenderPlatform::Engine().LastTestResult(), platform::gfx::kOk);
}

} // namespace
} // namespace render
