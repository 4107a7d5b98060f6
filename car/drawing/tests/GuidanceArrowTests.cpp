// The direction-aid arrow in a view: drawn only in a local player's car view
// while guidance leads, the marker model at the pose the guidance answers,
// and nothing while paused, in a cinematic or under the lost-connection
// message.
#include "car/drawing/GuidanceArrow.h"

#include "ai/Gps.h"
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/tests/PartSubmissions.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "game/flow/Pause.h"
#include "game/sim/Player.h"
#include "physics/RigidBody.h"
#include "physics/tests/support/PhysicsFixture.h"
#include "render/device/RenderServices.h"
#include "render/resources/Views.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace PhysicsTest;

// A local player for view index 1, which ties it to view1 in the test; view3 has no such player.
// The car is borrowed and is declared earlier in the test, so it outlives the driver.
class Driver final : public UCOM::Object, public IPlayer {
public:
    explicit Driver(ISimable* car) : IPlayer(this, true), mCar(car) {}
    ISimable* GetSimable() const override { return mCar; }
    bool IsLocal() const override { return true; }
    int GetViewIndex() const override { return 1; }

private:
    ISimable* mCar;
};

// A camera 10 m up and behind the car, looking along the road (render
// axes: the road's +z is the renderer's +x).
class Cameras final : public render::ViewCameras {
public:
    // The camera pointer is ignored, so each view gets this same eye, and the expected arrow
    // position can be worked out by hand.
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        eye[0] = 0.0f, eye[1] = 0.0f, eye[2] = 10.0f;
        forward[0] = 1.0f, forward[1] = 0.0f, forward[2] = 0.0f;
    }
    void Lens(const void* camera, render::CameraLens& out) override { ViewCameras::Lens(camera, out); }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// With all flags false nothing stands in the way of the arrow, so a test raises one flag to check
// one reason for hiding it.
struct Queries final : GuidanceArrowQueries {
    bool cinematic = false, message = false, high = false;
    // The last message name asked for, kept so the test can check which message the drawer looks
    // for.
    std::string asked;
    bool CinematicRunning() override { return cinematic; }
    bool HudShowsMessage(const char* name) override {
        asked = name;
        return message;
    }
    bool HighArrowPlacement() override { return high; }
};

TEST(GuidanceArrow, DrawsTheMarkerOnlyInTheLocalPlayersViewWhileGuidanceLeads) {
    // True only if this test set the allocator up itself; the shutdown at the end depends on it,
    // so memory that was already in use is left alone.
    const bool frameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x40000, 0);
    World world;
    Specs specs;
    specs.gravity = 0.0f;
    world.vault.AddSpecs("car", specs);
    ASSERT_TRUE(world.vault.Load());
    RoadNetTest::LoadedNetwork road(RoadNetTest::Straight(Vector3{}, 8, 50.0f), 20.0f);
    Sim::IActivity* search = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
    Sim::IActivity* gps = Sim::Activity::Create(UCrc32("Gps"), Sim::Param());
    Owner car("car", 1);
    BodySpec spec;
    spec.position = Vector3{0.0f, 0.0f, 20.0f};
    ASSERT_NE(LoadBody(car, spec), nullptr);
    Driver driver(&car);
    Cameras cameras;
    render::ViewCamerasService::Scoped camerasInstalled(cameras);
    Queries queries;
    GuidanceArrowQueriesService::Scoped queriesInstalled(queries);
    CarDrawTest::Recorder recorder;
    CarModelSubmitterService::Scoped submitter(recorder);
    const uint32_t marker = StringHash("MARKER_DIRECTION_AID");

    GuidanceArrowDrawer drawer;
    render::eView view1(1, "Player1"), view3(3, "Other");
    // Asked before a destination is set, so the guidance object exists but leads nowhere.
    EXPECT_FALSE(drawer.DrawGuidance(view1)) << "guidance idle";
    ASSERT_TRUE(Gps::SetDestination(Vector3{0.0f, 0.0f, 380.0f}, 50.0f, false));

    // From here each refusal changes one condition and undoes it before the next, so a false
    // answer can be put down to that condition alone.
    EXPECT_FALSE(drawer.DrawGuidance(view3)) << "not a local player's view";
    queries.cinematic = true;
    EXPECT_FALSE(drawer.DrawGuidance(view1)) << "in a cinematic";
    queries.cinematic = false;
    queries.message = true;
    EXPECT_FALSE(drawer.DrawGuidance(view1)) << "under the lost-connection message";
    EXPECT_EQ(queries.asked, "HUD_GPS_CONNECTION_LOST_RECONNECTING");
    queries.message = false;
    ASSERT_TRUE(RequestPause(true));
    // The request has to be applied before the draw for the pause to count.
    ApplyPendingPauses();
    EXPECT_FALSE(drawer.DrawGuidance(view1)) << "paused";
    ReleasePause();
    // The log is not cleared in this test, so being empty here shows that no refused call
    // submitted a model, and makes entry 0 below the marker's.
    EXPECT_TRUE(recorder.log.empty());

    ASSERT_TRUE(drawer.DrawGuidance(view1));
    ASSERT_EQ(recorder.Count(marker), 1);
    EXPECT_EQ(drawer.GetMarker().nameHash, marker);
    // In front of the camera (render +x), below its eye, and small.
    const Matrix4& m = recorder.log[0].matrix;
    // Row 3 holds the position. The angle is 0.57 * 0.5 * 0.785398, about 0.224 radians, whose
    // cosine is about 0.975, so the arrow stands at about 97.5% of its distance along the view
    // axis.
    EXPECT_NEAR(m.m[3][0], Gps::kArrowDistance * std::cos(0.57f * 0.5f * 0.785398f), 1e-3f);
    EXPECT_LT(m.m[3][2], 10.0f);
    // The length of the first row is the scale. Turning the arrow doesn't alter it, so the check
    // holds for whatever heading the guidance gives.
    EXPECT_NEAR(std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]), 0.15f, 1e-4f);
    EXPECT_TRUE(Gps::Get()->IsArrowShown());

    gps->Release();
    search->Release();
    // Releases are deferred, so the objects have to be flushed before the last draw can find no
    // guidance.
    Sim::FlushDeferredReleases();
    EXPECT_FALSE(drawer.DrawGuidance(view1)) << "no guidance object";
    if (frameMemory) gFrameAllocator.Shutdown();
}

} // namespace
