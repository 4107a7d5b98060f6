// The driving camera behind the player's car on the driving rig's track:
// the car made by the vehicle factory with its drawing behaviour, driven by
// the player's keys, the cameras installed as the program installs them and
// the renderer's views wired with their cameras. Each frame the simulation
// steps and then runs the directors and the movers, in that order; view 1 is
// drawn from its camera. The world's side of the body is the test's: it
// publishes the vehicle's transform before each frame.
#include "ai/tests/support/DriveRig.h"
#include "attrib/tests/support/VaultWriter.h"
#include "camera/CDActionDrive.h"
#include "camera/Camera.h"
#include "camera/CameraDirector.h"
#include "camera/CameraInstall.h"
#include "camera/CameraMath.h"
#include "camera/CameraMover.h"
#include "camera/CameraServices.h"
#include "camera/DrivingCameraMover.h"
#include "camera/tests/support/InstalledCameras.h"
#include "camera/writers/CameraSettingsWriter.h"
#include "car/CarForVehicles.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarRenderingStartup.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/tests/support/PresentedCarRig.h"
#include "car/tests/support/ViewOneRecorder.h"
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
#include "script/LuaGameServices.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldConn.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CameraMath;

using Recorder = CarTest::ViewOneRecorder;
using Record = Recorder::Record;

// The player of view 1.
struct ViewPlayer : DriveTest::TestPlayer {
    int GetViewIndex() const override { return 1; }
    ISimable* GetSimable() const override { return Sim::Entity::GetSimable(); }
};

// The player's camera choice (0 bumper, 1 hood, 2 near chase).
struct CameraChoice : CameraDataAccess {
    int type = 2;
    bool GetInt(int, int&) override { return false; }
    int GetCameraType(const IPlayer&) override { return type; }
    int GetStoredPointOfView(const IPlayer&) override { return 2; }
    bool IsStreamerLoadingScreenShown() override { return false; }
};

Attrib::VaultImage CameraVault() {
    Attrib::VaultWriter w("camera_rig");
    CameraWriters::WriteSampleCameraSettings(w);
    return w.Build();
}

class DrivingCameraRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(presented.world.Loaded());
        ASSERT_NE(car, nullptr);
    }

    // The body takes the vehicle's pose; one frame runs (the simulation,
    // then the cameras); view 1 is drawn.
    void Frame() {
        Matrix4 pose;
        car->GetTransform(pose);
        presented.Frame(WorldConn::ToRenderMatrix(pose));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }

    const Camera& ViewCamera() const { return *static_cast<const Camera*>(render::GetView(1).camera); }
    DrivingCameraMover* Mover() const { return dynamic_cast<DrivingCameraMover*>(GetViewCameraMover(1)); }
    // The car's base point and axes in render space.
    bVector3 CarForward() const { return SimToRender(car->GetRigidBody()->GetForwardVector()); }
    bVector3 BasePoint() const {
        const IRigidBody* rigid = car->GetRigidBody();
        Vector3 offset{0.0f, -rigid->GetDimension().y * 0.5f, 0.0f};
        rigid->ConvertLocalToWorld(offset, false);
        const Vector3& p = rigid->GetPosition();
        return SimToRender(Vector3{p.x + offset.x, p.y + offset.y, p.z + offset.z});
    }
    // The eye's distance behind the base point along the car's heading and
    // its height above it.
    void EyeOffsets(float& behind, float& above) const {
        const bVector3 d = Sub(ViewCamera().GetPosition(), BasePoint());
        bVector3 heading = CarForward();
        heading.z = 0.0f;
        heading = Normalise(heading);
        behind = -Dot(d, heading);
        above = d.z;
    }

    Attrib::Test::LoadedVault cameraVault{"camera_rig", CameraVault()};
    CameraChoice choice;
    CameraDataAccessService::Scoped choiceInstalled{choice};
    CameraTest::InstalledCameras cameras;
    ViewPlayer player;
    CarTest::PresentedCarRig presented{player};
    PVehicle* const car = presented.car;
    DriveTest::Rig* const rig = presented.rig.get();
    Recorder& recorder = presented.recorder;
};

TEST_F(DrivingCameraRig, ViewOneFollowsTheCarFromBehindAndAboveAndDrawsItAtItsBody) {
    ASSERT_TRUE(IsCameraServiceRunning()) << "every simulation starts the camera service";
    Frame();
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    ASSERT_NE(director->GetAction(), nullptr);
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive");
    ASSERT_NE(Mover(), nullptr) << "the drive action's driving camera is view 1's active mover";
    EXPECT_EQ(GetWatchedVehicle(), static_cast<IVehicle*>(car));

    rig->Press(DriveTest::kGas, true);
    Frames(120);
    const CameraWriters::PovFigures near = CameraWriters::SamplePov(2);
    float behind = 0.0f, above = 0.0f;
    EyeOffsets(behind, above);
    EXPECT_GT(car->GetSpeed(), 3.0f) << "the car drove off";
    EXPECT_NEAR(behind, near.position, 0.05f * near.position);
    EXPECT_NEAR(above, near.height, 0.05f * near.height);
    // The camera looks along the car's heading.
    EXPECT_GT(Dot(ViewCamera().GetDirection(), CarForward()), 0.9f);
    EXPECT_EQ(ViewCamera().GetFieldOfView(), 14017) << "77 degrees";

    // The streamer's first slot is fed from view 1's camera.
    const StreamingPositionSlot& slot = TrackStreamer::Get().GetSlot(0);
    const bVector3 eye = ViewCamera().GetPosition();
    EXPECT_NEAR(slot.position.x, eye.x, 1e-3f);
    EXPECT_NEAR(slot.position.y, eye.y, 1e-3f);
    EXPECT_NEAR(slot.position.z, eye.z, 1e-3f);

    // The car is drawn where its body is (less the model's small offset).
    const Record* r = recorder.Body();
    ASSERT_NE(r, nullptr);
    const Matrix4& at = presented.body->GetMatrix();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r->matrix.m[3][c], at.m[3][c], 0.15f) << c;
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(r->matrix.m[row][c], at.m[row][c], 1e-4f);
    }
}

TEST_F(DrivingCameraRig, ReversingKeepsTheCameraBehindTheNose) {
    Frames(30);
    // The automatic gearbox reverses on the second press of the brake at rest.
    rig->Press(DriveTest::kBrake, true);
    Frames(5);
    rig->Press(DriveTest::kBrake, false);
    Frames(5);
    rig->Press(DriveTest::kBrake, true);
    Frames(180);
    ASSERT_LT(Dot(SimToRender(car->GetRigidBody()->GetLinearVelocity()), CarForward()), -1.0f)
        << "the car reverses";
    float behind = 0.0f, above = 0.0f;
    EyeOffsets(behind, above);
    EXPECT_GT(behind, 0.8f * CameraWriters::SamplePov(2).position);
}

TEST_F(DrivingCameraRig, AJumpOfTheCarSnapsTheNextFrame) {
    Frame();
    Frames(60);
    const Vector3 to{0.0f, 1.0f, 600.0f}, forward{0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(car->Place(to, forward, true));
    EXPECT_TRUE(Mover()->IsSnapPending()) << "the vehicle's Place posts the jump cut";
    Frame();
    float behind = 0.0f, above = 0.0f;
    EyeOffsets(behind, above);
    const CameraWriters::PovFigures near = CameraWriters::SamplePov(2);
    EXPECT_NEAR(behind, near.position, 0.05f * near.position);
    EXPECT_NEAR(above, near.height, 0.05f * near.height);
    EXPECT_FALSE(Mover()->IsSnapPending());
}

TEST_F(DrivingCameraRig, HoodAndBumperViews) {
    struct Row {
        int type;
        bool hood, showsBody;
    };
    for (const Row& row : {Row{1, true, true}, Row{0, false, false}, Row{2, false, true}}) {
        choice.type = row.type;
        Frames(2);
        ASSERT_NE(Mover(), nullptr);
        EXPECT_EQ(Mover()->IsHoodPov(), row.hood) << row.type;
        EXPECT_EQ(Mover()->ShowsCarBody(), row.showsBody) << row.type;
        EXPECT_EQ(CarCameraQueriesService::Get().ShowsCarBody(1), row.showsBody) << row.type;
    }
}

} // namespace

namespace {

TEST_F(DrivingCameraRig, EndingTheTrackCarHoldWaitsForItsFirstTwoSeconds) {
    Frame();
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    CameraAI::StartTrackCarHold(*director);
    EXPECT_EQ(director->GetTrackCarHold(), 35.0f);
    CameraAI::EndTrackCarHold(car->GetWorldID());
    Frame();
    EXPECT_GT(director->GetTrackCarHold(), 34.0f) << "in the first 2 seconds the hold stays";
    Frames(125);
    CameraAI::EndTrackCarHold(car->GetWorldID() + 1);
    EXPECT_GT(director->GetTrackCarHold(), 0.0f) << "another car's end changes nothing";
    CameraAI::EndTrackCarHold(car->GetWorldID());
    Frame();
    EXPECT_EQ(director->GetTrackCarHold(), 0.0f);
    EXPECT_EQ(director->GetHoldAfterTrackCar(), 5.0f) << "the automatic track-car camera waits 5 seconds";
    EXPECT_TRUE(director->GetBlendFromPrevious());
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive");
}

} // namespace
