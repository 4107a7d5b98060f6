// A presented car on the driving rig's track: made by the vehicle factory
// with its drawing behaviour, its configuration loaded by the car loader
// from the test car's packs, driven by the player's keys, and drawn into
// view 1 part by part at its body's pose through the simulation's render
// update. The world's side of the body is the test's: it publishes the
// vehicle's transform before each frame.
#include "ai/tests/support/DriveRig.h"
#include "car/CarForVehicles.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/CarRenderingStartup.h"
#include "car/drawing/DrawVehicle.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/writers/TestCarPacks.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimSystem.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "render/world/WorldRenderUpdate.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldConnReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Record {
    uint32_t model;
    Matrix4 matrix;
};

// Keeps only what is drawn into view 1, so parts submitted for other views can't satisfy a check.
struct Recorder : CarModelSubmitter {
    std::vector<Record> log;
    void Submit(const render::eView& view, const render::eModel& model, const Matrix4& matrix,
                const render::ModelColourBlock*, uint32_t) override {
        if (view.id == 1) log.push_back({model.nameHash, matrix});
    }
    // Finds the first logged model whose name hash matches one of the body's detail levels, so a
    // check does not depend on which level was picked. Null means no body was drawn. The pointer
    // leads into the log and is dead once the next Frame() clears it.
    const Record* Body() const {
        const TestCarPacks::PartModels body = TestCarPacks::BodyModels();
        for (const Record& r : log)
            for (const std::string& name : body.lods)
                if (r.model == StringHash(name.c_str())) return &r;
        return nullptr;
    }
};

// The eye 12 behind and 3 above the point it is told, looking along +x.
struct Eye : render::ViewCameras {
    float at[3] = {0, 0, 0};
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        // For a point at (5, 0, 1) the eye stands at (-7, 0, 4).
        e[0] = at[0] - 12.0f, e[1] = at[1], e[2] = at[2] + 3.0f;
        f[0] = 1.0f, f[1] = 0.0f, f[2] = 0.0f;
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// Each test gets a loaded car world, a driving rig, a car from the factory and a world body with
// the same world ID. Frame() then moves the pose from car to body, steps the rig and draws. The
// services and hooks involved are global, which is why TearDown takes them out again.
class PresentedCar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        rig = std::make_unique<DriveTest::Rig>(DriveTest::CarFigures{}, DriveTest::kPedals, false);
        TheGameFlowManager().Reset();
        InstallCarRendering();
        // The copy is taken before the planes are cleared, so TearDown can put the view back as it
        // was.
        record = *render::eViewPlatform::Get(1);
        std::memset(render::eViewPlatform::Get(1)->planes, 0, sizeof record.planes);
        render::GetView(1).pixelScale = 2000.0f;

        VehicleParams params;
        params.driverClass = DRIVER_HUMAN;
        params.attributes =
            Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(DriveTest::Rig::kCarName));
        // The parameters hold pointers to these locals, so they must stay in scope until the
        // factory call returns.
        const Vector3 forward{0.0f, 0.0f, 1.0f}, position{0.0f, 1.0f, 0.0f};
        params.forward = &forward;
        params.position = &position;
        params.flags = VehicleParams::kFlagPlace;
        // A null result stays null through the cast, so the assertion below still catches a failed
        // creation.
        car = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
        ASSERT_NE(car, nullptr) << "a presented car of the test car's type";
        player.AttachPhysics(car);
        // The body shares the car's world ID, the same key by which Connection() finds the render
        // connection.
        body = std::make_unique<WorldConn::Body>(car->GetWorldID());
    }
    void TearDown() override {
        // The car is null if creation failed, as TearDown still runs after a failed SetUp.
        // Otherwise it is detached from its player before being deleted, and it goes before the
        // body and the rig it was used with.
        if (car != nullptr) {
            car->DetachEntity();
            delete car;
        }
        body.reset();
        // These would otherwise stay installed after the fixture is gone and reach into the next
        // test.
        Sim::SetHook(Sim::HOOK_RENDER_UPDATE, nullptr);
        render::FrameCarsService::Install(nullptr);
        render::CarRenderUpdatesService::Install(nullptr);
        render::CarRenderRelocationService::Install(nullptr);
        ECommitRenderAssets::SetAction(nullptr);
        TheGameFlowManager().Reset();
        *render::eViewPlatform::Get(1) = record;
        render::GetView(1).pixelScale = 0.0f;
        rig.reset();
    }

    // The body takes the vehicle's pose; one frame runs (the render update
    // reads that pose); the loader's reads finish; view 1 is drawn.
    Matrix4 Frame() {
        // Read before the rig steps, since this is the pose the body shows while the frame is
        // rendered. The car may have moved on by the end of the step, so callers must compare the
        // drawing with the returned matrix, not with a fresh one.
        Matrix4 pose;
        car->GetTransform(pose);
        body->SetMatrix(pose);
        // The eye follows the car, so the distance between them stays the same however far it
        // drives.
        eye.at[0] = pose.m[3][0], eye.at[1] = pose.m[3][1], eye.at[2] = pose.m[3][2];
        rig->Frame();
        CarTest::LoadWorld::Settle();
        ++RenderFrameCounter;
        // Cleared just before drawing, so the log holds this frame's parts only.
        recorder.log.clear();
        render::FrameCarsService::Get().ConnectionsViewHook(1, 0);
        render::FrameCarsService::Get().DrawCars(render::GetView(1), true, 0, 0);
        return pose;
    }
    // Looked up afresh by world ID; the result is null if no connection is open, so the tests
    // assert on it first.
    CarRenderConn* Connection() const {
        return static_cast<CarRenderConn*>(VehicleRenderConn::FindByWorldID(car->GetWorldID()));
    }

    CarTest::LoadWorld world;
    VehicleCarTypesService::Scoped types{CarTypesForVehicles()};
    VehicleCarMemoryService::Scoped memory{CarMemoryForVehicles()};
    std::unique_ptr<DriveTest::Rig> rig;
    DriveTest::TestPlayer player;
    // A plain pointer, but the fixture owns the car and deletes it in TearDown.
    PVehicle* car = nullptr;
    std::unique_ptr<WorldConn::Body> body;
    render::eViewPlatform record;
    Eye eye;
    // Declared after the eye it refers to, and so destroyed before it; the submitter and recorder
    // below follow the same order.
    render::ViewCamerasService::Scoped eyeInstalled{eye};
    Recorder recorder;
    CarModelSubmitterService::Scoped submitter{recorder};
};

TEST_F(PresentedCar, DrivesAndIsDrawnAtItsBodysPoseOnceLoaded) {
    CarRenderConn* conn = Connection();
    ASSERT_NE(conn, nullptr) << "the drawing behaviour opened the car's connection";
    // The key is not released, so the car is under throttle for the whole run.
    rig->Press(DriveTest::kGas, true);
    int drawn = 0;
    float startZ = 0.0f, lastZ = 0.0f;
    for (int frame = 0; frame < 90; ++frame) {
        const Matrix4 pose = Frame();
        if (frame == 0) startZ = pose.m[3][2];
        lastZ = pose.m[3][2];
        // Loading takes a number of frames. Until it ends the check is that no body appears, and
        // the pose checks are skipped.
        if (conn->mState != VehicleRenderConn::kStateReady) {
            EXPECT_EQ(recorder.Body(), nullptr) << "nothing is drawn before the car is complete";
            continue;
        }
        const Record* r = recorder.Body();
        ASSERT_NE(r, nullptr) << frame;
        ++drawn;
        // The body less the model offset turned with it, 0.03 lower.
        const Vector4& offset = conn->mModelOffset;
        for (int c = 0; c < 3; ++c) {
            // The offset is turned by the pose's rotation rows before it is subtracted. With no
            // rotation and an offset z of 0.05, the third coordinate becomes the pose's less 0.05
            // and less 0.03, so 0.08 in all.
            const float shift = offset.x * pose.m[0][c] + offset.y * pose.m[1][c] + offset.z * pose.m[2][c];
            const float expected = pose.m[3][c] - shift - (c == 2 ? 0.03f : 0.0f);
            EXPECT_NEAR(r->matrix.m[3][c], expected, 1e-4f) << frame << " " << c;
            // The rotation part must match the pose unchanged: the model is shifted but neither
            // turned nor scaled.
            for (int row = 0; row < 3; ++row)
                EXPECT_NEAR(r->matrix.m[row][c], pose.m[row][c], 1e-5f);
        }
    }
    // At least 61 of the 90 frames must show the body, which leaves at most 29 for loading.
    EXPECT_GT(drawn, 60) << "complete within the first half second";
    EXPECT_GT(lastZ - startZ, 1.0f) << "the car drove forward";
    EXPECT_NEAR(conn->mModelOffset.z, 0.05f, 1e-5f) << "the centre of the car's box";
}

TEST_F(PresentedCar, AnUnansweredServiceHidesTheCarUntilTheNextAnsweredOne) {
    CarRenderConn* conn = Connection();
    ASSERT_NE(conn, nullptr);
    // The limit of 60 frames lets a load that does not finish end in the assertion below rather
    // than loop forever.
    for (int frame = 0; frame < 60 && conn->mState != VehicleRenderConn::kStateReady; ++frame)
        Frame();
    ASSERT_EQ(conn->mState, VehicleRenderConn::kStateReady);
    // One more frame, begun with the connection ready, so the check rests on a full draw.
    Frame();
    EXPECT_NE(recorder.Body(), nullptr);
    // A paused drawing behaviour leaves the connection's render update unanswered; one frame is
    // enough for it to be marked hidden and its parts to vanish.
    car->PauseBehavior(BEHAVIOR_MECHANIC_DRAW, true);
    Frame();
    EXPECT_EQ(conn->mHidden, 1);
    EXPECT_EQ(recorder.Body(), nullptr);
    // Resuming brings the car back in a single frame, with no wait for loading as at the start.
    car->PauseBehavior(BEHAVIOR_MECHANIC_DRAW, false);
    Frame();
    EXPECT_EQ(conn->mHidden, 0);
    EXPECT_NE(recorder.Body(), nullptr);
}

} // namespace
