// The 2-D quad ring: groups committed only whole, slots used in turn, and a
// slot drawn on the render thread as triangle lists with its textures and
// its colours at full scale.
#include "render/frame/QuadRing.h"

#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/effects/EffectDescriptors.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderTargets.h"
#include "render/handoff/FrameHandOff.h"
#include "render/tests/PlatformTestSupport.h"
#include "render/tests/RecordFixture.h"
#include "render/tests/TestTexture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace render {
namespace {

using namespace platform::gfx;

class QuadRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyQuadRing(); // the ring a device creation made
        CreateQuadRing(4, 3);
    }
    void TearDown() override { DestroyQuadRing(); }

    // A group of n quads whose corners carry x = tag.
    void Group(uint32_t n, float tag, const TextureInfo* texture, uint32_t effect = EEFFECT_STANDARD) {
        BeginQuadGroup(n);
        for (uint32_t i = 0; i < n; ++i)
            if (QuadVertex* q = NextQuad())
                for (int c = 0; c < 4; ++c)
                    q[c] = QuadVertex{tag, float(c), 1, 0xFF7F7F7Fu, 0, 0, 0, 0};
        SetQuadTexture(texture);
        SetQuadEffect(effect);
        EndQuadGroup();
    }

    TestTexture a{"A", 4, 4, 1, kTextureFormatArgb32, {}};
    TestTexture b{"B", 4, 4, 1, kTextureFormatArgb32, {}};
};

TEST_F(QuadRingTest, OnlyWholeGroupsAreCommittedAndTheFirstSettingWins) {
    const uint32_t slot = QuadRingWriteSlot();
    Group(1, 10, nullptr); // no texture: dropped, its quad written over
    Group(2, 20, &a.Info(), kNoQuadEffect);
    Group(2, 30, &a.Info());
    BeginQuadGroup(1);
    NextQuad();
    SetQuadTexture(&b.Info());
    SetQuadTexture(&a.Info());
    SetQuadEffect(EEFFECT_STANDARD);
    EXPECT_EQ(NextQuad(), nullptr) << "one quad was asked for";
    EndQuadGroup();
    Group(2, 40, &a.Info()); // no room left: never opened
    BeginQuadGroup(0);       // skipped
    EndQuadGroup();

    ASSERT_EQ(QuadRingCommandCount(slot), 2u);
    const QuadCommand* first = QuadRingCommand(slot, 0);
    EXPECT_EQ(first->firstIndex, 0u);
    EXPECT_EQ(first->quadCount, 2u);
    EXPECT_EQ(QuadRingVertices(slot)[0].x, 30.0f);
    EXPECT_EQ(QuadRingCommand(slot, 1)->firstIndex, 8u);
    EXPECT_EQ(QuadRingCommand(slot, 1)->texture, &b.Info());

    // The slot is handed on; the next one starts empty, and five rotations
    // come back to the first.
    EXPECT_EQ(RotateQuadRing(), slot);
    EXPECT_EQ(QuadRingCommandCount(QuadRingWriteSlot()), 0u);
    for (uint32_t i = 1; i < kQuadRingSlots; ++i)
        RotateQuadRing();
    EXPECT_EQ(QuadRingWriteSlot(), slot);
    EXPECT_EQ(QuadRingCommandCount(slot), 0u);
}

// A front-end frame's signature is its overlay's content, not the slot it
// was written to: the same groups in the next slot match, and any change of
// a corner, a colour, a texture or an effect shows.
TEST_F(QuadRingTest, TheFrameSignatureFollowsTheOverlaysContent) {
    const auto frame = [&](float tag, uint32_t colour, const TextureInfo* texture, uint32_t effect) {
        BeginQuadGroup(1);
        QuadVertex* q = NextQuad();
        for (int c = 0; c < 4; ++c)
            q[c] = QuadVertex{tag, float(c), 1, colour, 0, 0, 0, 0};
        SetQuadTexture(texture);
        SetQuadEffect(effect);
        EndQuadGroup();
        Group(1, 5.0f, &b.Info());
        return FrontEndFrameSignature(RotateQuadRing());
    };
    const uint64_t base = frame(1.0f, 0xFF808080u, &a.Info(), EEFFECT_STANDARD);
    EXPECT_EQ(frame(1.0f, 0xFF808080u, &a.Info(), EEFFECT_STANDARD), base)
        << "the same overlay, the next slot";
    EXPECT_NE(frame(2.0f, 0xFF808080u, &a.Info(), EEFFECT_STANDARD), base) << "a corner moved";
    EXPECT_NE(frame(1.0f, 0xFF808081u, &a.Info(), EEFFECT_STANDARD), base) << "a colour changed";
    EXPECT_NE(frame(1.0f, 0xFF808080u, &b.Info(), EEFFECT_STANDARD), base) << "another texture";
    EXPECT_NE(frame(1.0f, 0xFF808080u, &a.Info(), EEFFECT_WORLD), base) << "another effect";
    EXPECT_EQ(frame(1.0f, 0xFF808080u, &a.Info(), EEFFECT_STANDARD), base) << "back as it was";
}

// Corner colours as written and as the device gets them: each colour
// channel doubled (0x80 is full intensity) up to 0xFF, alpha as it is.
constexpr uint32_t kColours[4][2] = {{0x80808080u, 0x80FFFFFFu},
                                     {0xFF7F4020u, 0xFFFE8040u},
                                     {0x00FF0001u, 0x00FF0002u},
                                     {0x12000000u, 0x12000000u}};

struct Drawing final : FrontEndDrawing {
    void RenderFrontEnd() override {
        ++calls;
        BeginQuadGroup(1);
        QuadVertex* q = NextQuad();
        for (int c = 0; c < 4; ++c)
            q[c] = QuadVertex{float(c), float(10 * c), 1, kColours[c][0], 0.5f, 0.25f, 0, 0};
        SetQuadTexture(texture);
        SetQuadEffect(EEFFECT_STANDARD);
        EndQuadGroup();
    }
    const TextureInfo* texture = nullptr;
    int calls = 0;
};

// Over the render platform's device, whose back buffer the overlay binds.
class QuadRingFrameTest : public PlatformTest {
protected:
    void TearDown() override {
        DestroyQuadRing();
        ResetFrameBuildState();
        PlatformTest::TearDown();
    }
    testing::SavedDrawState drawState; // the frame's records set draw-state words
    TestTexture a{"A", 4, 4, 1, kTextureFormatArgb32, {}};
};

TEST_F(QuadRingFrameTest, TheFrameBuildDrawsTheFrontEndsQuadsOnTheRenderThread) {
    MakeSystem(DesktopScript());
    ASSERT_TRUE(StartDevice());
    DestroyQuadRing(); // the ring the device creation made
    CreateQuadRing(4, 3);

    Drawing drawing;
    drawing.texture = &a.Info();
    FrontEndDrawingService::Scoped installed(drawing);
    RenderCommandBuffer frame;
    frame.Init(); // immediate: records run at once
    const uint32_t presented = device->PresentCount();
    BuildRenderFrame(frame);
    EXPECT_EQ(drawing.calls, 1);

    // The frame ends by presenting: the quads are in the presented frame,
    // drawn into the back buffer.
    ASSERT_EQ(device->PresentCount(), presented + 1);
    bool drawn = false;
    for (const std::string& e : device->Frames().back())
        drawn |= e == "DrawPrimitiveUP 4 2 32";
    EXPECT_TRUE(drawn) << "one quad as a list of two triangles";
    EXPECT_EQ(CurrentRenderTarget(), GetRenderTarget(kTargetBackBuffer));
    const std::vector<uint8_t>& bytes = device->LastUserVertices();
    ASSERT_EQ(bytes.size(), 6 * sizeof(QuadVertex));
    QuadVertex v[6];
    std::memcpy(v, bytes.data(), bytes.size());
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, float(order[i])) << i;
        EXPECT_EQ(v[i].colour, kColours[order[i]][1]) << i;
    }
}

} // namespace
} // namespace render
