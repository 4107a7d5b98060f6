/*
 * Checks light flares from the single quad up to a world flare appearing in a view. Flares reach
 * the open batch slot directly through AddFlare, through eDrawFlare with a given view, or as
 * stored instances that eDrawFlaresForView draws. The tests then read the batch back by quad
 * count, packed colour and corner size. Batches, instances, blink channels and seen types are
 * shared state, so the fixture resets them around each test. eUpdateFlareTimers ends a frame: it
 * moves the blink channels on and empties the instances, so a flare meant to last must be added
 * again.
 */
#include "render/device/RenderServices.h"
#include "render/frame/Flares.h"
#include "render/handoff/RendererStart.h"
#include "render/lighting/LightFlares.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "world/WorldServices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render {
namespace {

// A camera at the origin looking along +y.
struct Cameras final : ViewCameras {
    // The camera pointer is ignored, so a view needs only some non-null address as its camera to
    // get this eye and aim.
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = 0.0f, forward[i] = i == 1 ? 1.0f : 0.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return this; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// A view that sees everywhere, its depth the distance along +y; element 14
// (type 14, directional) and element 0 (types 0, 8, 9) sized 1 at full
// intensity with an alpha of 100.
struct FlareFixture : ::testing::Test {
    // Views 1, 3 and 5 get planes with a zero normal and a distance of 1, so a plane test yields 1
    // for any point and culls nothing. The view matrix moves world y into view z, which makes a
    // flare's y its depth. The batch is opened last so that a test can draw at once.
    void SetUp() override {
        ResetLightFlares();
        for (int id : {1, 3, 5}) {
            eViewPlatform& r = *eViewPlatform::Get(id);
            eViewPlatform::SetIdentity(r);
            for (float* p : r.planes)
                p[0] = p[1] = p[2] = 0.0f, p[3] = 1.0f;
            r.view = Matrix4Identity();
            r.view.m[0][2] = 0.0f, r.view.m[1][2] = 1.0f, r.view.m[2][2] = 0.0f;
        }
        for (int n : {0, 1, 14, 17, 18}) {
            FlareElement& e = eGetFlareElement(n);
            e = FlareElement{};
            e.size1 = 1.0f;
            e.red = e.green = e.blue = 50.0f;
            e.alpha = 100.0f;
            e.depthMin = 0.0f, e.depthMax = 1000.0f;
        }
        OpenFlareBatch(0);
    }
    void TearDown() override {
        CloseFlareBatch();
        ResetLightFlares();
    }
    // The unknown reflection height marks the ground under the flare as not yet looked up; a
    // reflection view replaces it with what it finds.
    FlareRecord Flare(int type, float y) {
        FlareRecord f{};
        f.position[1] = y;
        f.direction[1] = -1.0f; // facing the camera
        f.type = int8_t(type);
        f.reflectionHeight = kFlareHeightUnknown;
        return f;
    }
    uint32_t Alpha(uint32_t quad) { return FlareBatchQuad(0, quad)[0].colour >> 24; }
    // The declaration order matters: the scoped installation refers to the cameras object, so that
    // object must be built before it and destroyed after it.
    Cameras cameras;
    ViewCamerasService::Scoped installed{cameras};
    eView player{1, "EVIEW_PLAYER1"};
    int camera = 0;
};

TEST_F(FlareFixture, BatchAcceptsOnlyInsideTheWindowAndUpToItsCapacity) {
    const float at[3] = {1, 2, 3};
    CloseFlareBatch();
    AddFlare(0xFFFFFFFFu, at, 1, 1, 0, 0, 0);
    OpenFlareBatch(0);
    EXPECT_EQ(FlareBatchCount(0), 0u) << "a flare outside the window is dropped";
    // One flare more than the slot holds is added. The type cycles through 0 to 31, so quads 0 to
    // 31 carry the type equal to their index, which the streak check below relies on.
    for (uint32_t i = 0; i < kFlareBatchQuads + 1; ++i)
        AddFlare(0x80402010u, at, 2.0f, 3.0f, 0, int(i % 32), 90.0f);
    EXPECT_EQ(FlareBatchCount(0), kFlareBatchQuads) << "the 129th flare is dropped";
    const FlareVertex* q = FlareBatchQuad(0, 0);
    // The sizes 2 and 3 are half extents: the corners run from -2 to 2 and from -3 to 3 around a
    // centre that is the same in all four vertices. The angle of 90 degrees is stored in radians.
    const float sx[4] = {-2, 2, 2, -2}, sy[4] = {3, 3, -3, -3};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(q[c].x, 1.0f);
        EXPECT_EQ(q[c].z, 3.0f);
        EXPECT_EQ(q[c].colour, 0x80402010u);
        EXPECT_EQ(q[c].cornerX, sx[c]);
        EXPECT_EQ(q[c].cornerY, sy[c]);
        EXPECT_FLOAT_EQ(q[c].rotation, 1.5707964f);
    }
    EXPECT_EQ(q[0].u, 0.0f);
    EXPECT_EQ(q[1].u, 1.0f);
    EXPECT_EQ(q[2].v, 1.0f);
    // Streak weight by type: 13 and above 16 streak; 14 to 16 do not.
    for (int type = 0; type < 32; ++type)
        EXPECT_EQ(FlareBatchQuad(0, uint32_t(type))[0].streak, type == 13 || type > 16 ? 1.0f : 0.0f) << type;
    OpenFlareBatch(0);
    EXPECT_EQ(FlareBatchCount(0), 0u) << "opening empties the slot";
}

TEST_F(FlareFixture, TypesMapOntoTheirElements) {
    struct Case {
        int type, first, count;
    };
    // Type 0 and the types 8 and 9 share the element pair starting at 0. The other cases show the
    // shifts: 1 and 7 go one element up, 10 and 13 one down, while 14 and 31 keep their own
    // number. Type -1 has no elements, so its first index is not checked.
    const Case cases[] = {{0, 0, 2},  {8, 0, 2},   {9, 0, 2},   {1, 2, 1},   {7, 8, 1},
                          {10, 9, 1}, {13, 12, 1}, {14, 14, 1}, {31, 31, 1}, {-1, 0, 0}};
    for (const Case& c : cases) {
        int first = -1, count = -1;
        FlareTypeElements(c.type, first, count);
        EXPECT_EQ(count, c.count) << c.type;
        if (c.count > 0) {
            EXPECT_EQ(first, c.first) << c.type;
        }
    }
}

TEST_F(FlareFixture, DistanceFadesTheAlphaOnly) {
    player.camera = &camera;
    // The fade works on the squared distance, so the flare at 201 has D = 40,401 and falls just
    // past the limit. The element's alpha of 100 comes out as 200 at full strength, and the colour
    // bits must match between the near and the faded flare.
    FlareRecord nearFlare = Flare(17, 100.0f); // D = 10,000
    FlareRecord halfway = Flare(17, std::sqrt(35000.0f));
    FlareRecord beyond = Flare(17, 201.0f);
    eDrawFlare(player, nearFlare, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    eDrawFlare(player, halfway, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    eDrawFlare(player, beyond, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    ASSERT_EQ(FlareBatchCount(0), 2u) << "beyond 40,000 the flare is dropped";
    EXPECT_EQ(Alpha(0), 200u);
    EXPECT_NEAR(double(Alpha(1)), 100.0, 1.0) << "35,000 halves the alpha";
    EXPECT_EQ(FlareBatchQuad(0, 1)[0].colour & 0xFFFFFFu, FlareBatchQuad(0, 0)[0].colour & 0xFFFFFFu);
}

TEST_F(FlareFixture, DirectionalFlaresFollowThePlayerCameraAim) {
    player.camera = &camera;
    // c = 0.98: the flare sits off the camera's axis by acos(0.98).
    const float s = std::sqrt(1.0f - 0.98f * 0.98f);
    FlareRecord ahead = Flare(14, 50.0f);
    FlareRecord aside = Flare(14, 50.0f * 0.98f);
    // Moving the flare sideways by 50s and setting its depth to 49 keeps it 50 away with a cosine
    // of exactly 0.98. That is midway between the cutoff at 0.96 and the full value at 1, hence
    // half the alpha.
    aside.position[0] = 50.0f * s;
    FlareRecord wide = Flare(14, 50.0f);
    // At x = 50 and y = 50 the cosine is about 0.71, far below the cutoff.
    wide.position[0] = 50.0f;
    eDrawFlare(player, ahead, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    eDrawFlare(player, aside, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    eDrawFlare(player, wide, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    ASSERT_EQ(FlareBatchCount(0), 2u) << "below 0.96 it is dropped";
    EXPECT_NEAR(FlareBatchQuad(0, 0)[0].cornerY, 50.0f / 360.0f, 1e-5f) << "the size follows the view depth";
    EXPECT_NEAR(double(Alpha(1)), double(Alpha(0)) / 2.0, 1.0);
    eView rear(3, "EVIEW_REARVIEW");
    rear.camera = &camera;
    eDrawFlare(rear, ahead, nullptr, 1.0f, false, 1, nullptr, 1.0f);
    EXPECT_EQ(FlareBatchCount(0), 2u) << "directional flares only in the player views";
}

TEST_F(FlareFixture, InstancesBlinkAndCount) {
    player.camera = &camera;
    // Filling the pool makes the next add return null and raise the overflow count; the timer
    // update then clears both the instances and that count, even with no time passed.
    for (int i = 0; i < kMaxFlareInstances; ++i)
        ASSERT_NE(eAddFlareInstance(2u), nullptr);
    EXPECT_EQ(eAddFlareInstance(2u), nullptr);
    EXPECT_EQ(FlareInstanceOverflow(), 1u);
    eUpdateFlareTimers(0.0f);
    EXPECT_EQ(FlareInstanceCount(), 0);
    EXPECT_EQ(FlareInstanceOverflow(), 0u);

    // Type 18 on channel 0: it turns after more than 0.5 s, on, then off.
    int drawn = 0;
    // With 0.26 s a step the channel holds 0.26 after step 0 and 0.52 after step 1, which turns it
    // on for steps 2 and 3; the update after step 3 turns it off again. Both instances are added
    // afresh in each step because the update empties the pool.
    for (int step = 0; step < 5; ++step) {
        FlareRecord* f = eAddFlareInstance(1u << 1);
        *f = Flare(18, 50.0f);
        FlareRecord* hidden = eAddFlareInstance(1u << 2); // not for view 1
        *hidden = Flare(18, 50.0f);
        OpenFlareBatch(0);
        eDrawFlaresForView(player);
        drawn += int(FlareBatchCount(0));
        EXPECT_EQ(FlareBatchCount(0), step == 2 || step == 3 ? 1u : 0u) << step;
        eUpdateFlareTimers(0.26f);
    }
    EXPECT_EQ(drawn, 2);
    // Type 15 is never drawn; the glow views skip the blinking types.
    *eAddFlareInstance(2u) = Flare(15, 50.0f);
    OpenFlareBatch(0);
    eDrawFlaresForView(player);
    EXPECT_EQ(FlareBatchCount(0), 0u);
}

// Types 1 and 5 form a pair, as do 2 and 6. Noting a type answers 1 if it or its partner was
// already noted in this frame, so the second call for type 1 also gives 1. Type 7 has had no
// partner noted, and 99 lies outside the types and gives 0.
TEST_F(FlareFixture, PairedTypesAnswerForEachOther) {
    EXPECT_EQ(eNoteFlareType(1), 0);
    EXPECT_EQ(eNoteFlareType(5), 1);
    EXPECT_EQ(eNoteFlareType(2), 0);
    EXPECT_EQ(eNoteFlareType(6), 1);
    EXPECT_EQ(eNoteFlareType(1), 1);
    EXPECT_EQ(eNoteFlareType(7), 0);
    EXPECT_EQ(eNoteFlareType(99), 0);
    eUpdateFlareTimers(0.0f);
    EXPECT_EQ(eNoteFlareType(5), 0) << "the seen types last one frame";
}

TEST_F(FlareFixture, ReflectionsMirrorAboutTheGround) {
    eView mirror(5, "EVIEW_REFLECTION");
    mirror.camera = &camera;
    FlareRecord f = Flare(17, 50.0f);
    f.position[2] = 3.0f;
    const float ground = 1.0f;
    // The height mirrors as 2 x 1 - 3 = -1. The flare is 2 above the ground, so the size of 50 /
    // 360 x 10 is halved as well.
    eDrawFlare(mirror, f, nullptr, 1.0f, false, 2, &ground, 1.0f);
    ASSERT_EQ(FlareBatchCount(0), 1u);
    EXPECT_FLOAT_EQ(FlareBatchQuad(0, 0)[0].z, -1.0f);
    // Less than 4 above the ground: half the reflected size.
    EXPECT_FLOAT_EQ(FlareBatchQuad(0, 0)[0].cornerY, 50.0f / 360.0f * 10.0f * 0.5f);
    // Without a ground query no ground is found: nothing drawn, the cache set.
    eDrawFlare(mirror, f, nullptr, 1.0f, false, 2, nullptr, 1.0f);
    EXPECT_EQ(FlareBatchCount(0), 1u);
    EXPECT_EQ(f.reflectionHeight, kFlareNoGround);
}

TEST_F(FlareFixture, TheWorldsLightFlaresBecomeInstancesOfTheirViews) {
    player.camera = &camera;
    WorldRenderServices& world = ServicesForWorld();
    EXPECT_TRUE(world.LightFlaresEnabledForView(1));
    EXPECT_TRUE(world.LightFlaresEnabledForView(44));
    EXPECT_FALSE(world.LightFlaresEnabledForView(7));
    WorldLightFlare* kept = world.AllocLightFlare(17);
    ASSERT_NE(kept, nullptr);
    kept->position[1] = 50.0f;
    kept->viewMask = 1u << 1;
    kept->kind = 17;
    WorldLightFlare* dropped = world.AllocLightFlare(17);
    ASSERT_NE(dropped, nullptr);
    // Releasing takes back the latest allocation, so the flare kept before it is the one instance
    // left.
    world.ReleaseLastLightFlare();
    ASSERT_EQ(FlareInstanceCount(), 1);
    SyncWorldLightFlares();
    FlareRecord* r = FlareInstance(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, 17);
    EXPECT_EQ(r->position[1], 50.0f);
    EXPECT_EQ(r->reflectionHeight, kFlareHeightUnknown);
    // Type 17 blinks on the channel of its x (0): on after the first turn.
    eUpdateFlareTimers(0.6f);
    // The timer update that turned the channel on also emptied the instances, so the flare has to
    // be allocated and synced once more before it can be drawn.
    kept = world.AllocLightFlare(17);
    kept->position[1] = 50.0f;
    kept->viewMask = 1u << 1;
    SyncWorldLightFlares();
    OpenFlareBatch(0);
    eDrawFlaresForView(player);
    EXPECT_EQ(FlareBatchCount(0), 1u);
    // The instance is still in the pool here, as no timer update ran since the last draw; the
    // empty batch comes from the switch alone.
    SetFlaresEnabled(false);
    EXPECT_FALSE(world.LightFlaresEnabledForView(1));
    OpenFlareBatch(0);
    eDrawFlaresForView(player);
    EXPECT_EQ(FlareBatchCount(0), 0u) << "flares off for the frame";
}

} // namespace
} // namespace render
