#include "render/frame/ScreenPolygons.h"

#include "render/effects/Batches.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/DeferredCommands.h"
#include "render/tests/MeshFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace render {
namespace {

using namespace platform::gfx;
using namespace render::testing;

struct PolygonQueueTest : ::testing::Test {
    void SetUp() override {
        // A queue another test's renderer made goes first, while no buffer
        // manager is installed for its blocks to be returned to.
        FreePolygonQueue();
        RunDeferredCommandsNow();
        ResetFrameBuildState();
        device.emplace();
        ASSERT_TRUE(InitEffects(env().device));
        ResetRenderStateCache();
        CreatePolygonQueue(16, 4);
    }
    void TearDown() override {
        FreePolygonQueue();
        RunDeferredCommandsNow();
        ShutdownEffects();
        ResetFrameBuildState();
        device.reset();
    }
    DeviceEnv& env() { return *device; }
    std::vector<std::string> Draws() {
        std::vector<std::string> out;
        for (const std::string& e : device->device->Log())
            if (e.rfind("DrawPrimitive ", 0) == 0 || e.rfind("SetRenderState 22 ", 0) == 0) out.push_back(e);
        return out;
    }
    static std::vector<QuadVertex> Corners(int n, float tag) {
        std::vector<QuadVertex> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = QuadVertex{tag, float(i), 0, 0xFF808080u, 0, 0, 0, 0};
        return v;
    }
    std::optional<DeviceEnv> device;
};

// A slot takes polygons while both its polygon and its vertex capacities
// hold; each starts after the vertices queued before it.
TEST_F(PolygonQueueTest, PolygonsFillTheSlotUpToItsCapacities) {
    RunDeferredCommandsNow();
    const std::vector<QuadVertex> quad = Corners(4, 1);
    const std::vector<QuadVertex> line = Corners(2, 2), big = Corners(9, 3);
    QueuePolygon(kPolygonFan, quad.data(), 0, EEFFECT_STANDARD, nullptr, nullptr); // no vertices
    QueuePolygon(7, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr);           // no such type
    QueuePolygon(kPolygonFan, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr);
    QueuePolygon(kPolygonLineStrip, line.data(), 2, EEFFECT_STANDARD, nullptr, nullptr);
    QueuePolygon(kPolygonStrip, big.data(), 9, EEFFECT_STANDARD, nullptr, nullptr);  // 15 of 16 vertices
    QueuePolygon(kPolygonStrip, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr); // 19 vertices: dropped
    const FrameSlot& slot = GetFrameSlot(0);
    EXPECT_EQ(slot.polygonCount, 3);
    EXPECT_EQ(slot.vertexCount, 15);
    const QueuedPolygon* first = PolygonOfSlot(0, 0);
    const QueuedPolygon* third = PolygonOfSlot(0, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->firstVertex - first->firstVertex, 6);
    EXPECT_EQ(PolygonVerticesOfSlot(0)[6].x, 3.0f);
    EXPECT_EQ(PolygonOfSlot(0, 3), nullptr);
    // The polygon capacity holds too.
    QueuePolygon(kPolygonLineStrip, line.data(), 1, EEFFECT_STANDARD, nullptr, nullptr);
    QueuePolygon(kPolygonLineStrip, line.data(), 1, EEFFECT_STANDARD, nullptr, nullptr);
    EXPECT_EQ(slot.polygonCount, 4);
}

// A marker draws its own polygons, each from its first vertex: a fan and a
// strip of two triangles, a line strip of count - 1 lines, with the marker's
// cull mode. A marker past the
// slot's markers, or an empty one, draws nothing.
TEST_F(PolygonQueueTest, AMarkerDrawsItsPolygonsWithTheirPrimitives) {
    RunDeferredCommandsNow();
    const std::vector<QuadVertex> quad = Corners(4, 5), line = Corners(2, 6), three = Corners(3, 7);
    QueuePolygon(kPolygonFan, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr); // before any marker
    const int marker = OpenPolygonMarker();
    QueuePolygon(kPolygonFan, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr);
    QueuePolygon(kPolygonLineStrip, line.data(), 2, EEFFECT_STANDARD, nullptr, nullptr);
    QueuePolygon(kPolygonStrip, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr);
    ClosePolygonMarker(marker);
    const int empty = OpenPolygonMarker(3);
    ClosePolygonMarker(empty);
    QueuePolygon(kPolygonLineStrip, three.data(), 3, EEFFECT_STANDARD, nullptr, nullptr);
    const int base = PolygonOfSlot(0, 0)->firstVertex;

    env().device->ClearLog();
    DrawPolygonMarker(0, marker, nullptr);
    EXPECT_EQ(Draws(), (std::vector<std::string>{
                           "SetRenderState 22 1",
                           "DrawPrimitive 6 " + std::to_string(base + 4) + " 2",
                           "DrawPrimitive 3 " + std::to_string(base + 8) + " 1",
                           "DrawPrimitive 5 " + std::to_string(base + 10) + " 2",
                       }));
    for (int m : {empty, -1, 15, 2, marker + 5}) {
        env().device->ClearLog();
        DrawPolygonMarker(0, m, nullptr);
        EXPECT_TRUE(Draws().empty()) << m;
    }
}

// The sixteenth marker of a slot is refused; its polygons are queued but
// no marker draws them.
TEST_F(PolygonQueueTest, TheSixteenthMarkerIsRefusedAndItsPolygonsStayUndrawn) {
    RunDeferredCommandsNow();
    for (int i = 0; i < kMaxPolygonMarkers; ++i)
        ClosePolygonMarker(OpenPolygonMarker());
    EXPECT_EQ(OpenPolygonMarker(), -1);
    const std::vector<QuadVertex> quad = Corners(4, 8);
    QueuePolygon(kPolygonFan, quad.data(), 4, EEFFECT_STANDARD, nullptr, nullptr);
    EXPECT_EQ(GetFrameSlot(0).polygonCount, 1);
    for (int m = 0; m < kMaxPolygonMarkers; ++m) {
        env().device->ClearLog();
        DrawPolygonMarker(0, m, nullptr);
        EXPECT_TRUE(Draws().empty()) << m;
    }
}

} // namespace
} // namespace render

namespace render {
namespace {

// A world-decal batch is drawn with depth writes off around its quads, and
// not at all while it is empty.
TEST_F(PolygonQueueTest, ADecalBatchDrawsItsQuadsWithDepthWritesOff) {
    CreateWorldDecalBatches();
    RunDeferredCommandsNow();
    QuadBatch& skid = DecalBatch(0);
    ASSERT_NE(skid.staging, nullptr);
    std::memset(skid.staging, 0, size_t(2) * 4 * skid.vertexBytes);
    skid.quadCount = 2;
    env().device->ClearLog();
    DrawDecalBatch(0, 0, nullptr);
    std::vector<std::string> seen;
    for (const std::string& e : env().device->Log())
        if (e.rfind("SetRenderState 14 ", 0) == 0 || e.rfind("DrawIndexedPrimitive ", 0) == 0)
            seen.push_back(e.substr(0, e.rfind("DrawIndexedPrimitive", 0) == 0 ? 22 : std::string::npos));
    EXPECT_EQ(seen, (std::vector<std::string>{"SetRenderState 14 0", "DrawIndexedPrimitive 4",
                                              "SetRenderState 14 1"}));
    skid.quadCount = 0;
    env().device->ClearLog();
    DrawDecalBatch(0, 0, nullptr);
    DrawMainQuadBatch(0, nullptr);
    for (const std::string& e : env().device->Log())
        EXPECT_NE(e.rfind("DrawIndexedPrimitive", 0), 0u) << e;
    DestroyWorldDecalBatches();
    RunDeferredCommandsNow();
}

} // namespace
} // namespace render
