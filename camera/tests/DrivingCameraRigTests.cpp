// The driving camera behind the player's car on the driving rig's track:
// the car made by the vehicle factory with its drawing behaviour, driven by
// the player's keys, the cameras installed as the program installs them and
// the renderer's views wired with their cameras. Each frame the simulation
// steps and then runs the directors and the movers, in that order; view 1 is
// drawn from its camera. The world's side of the body is the test's: it
// publishes the vehicle's transform before each frame.
#include "ai/tests/support/DriveRig.h"
#include "attrib/Key.h"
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
#include "game/sim/SimClock.h"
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
    int mirror = 0; // the mirror option
    bool GetInt(int id, int& out) override {
        if (id != 5048) return false;
        out = mirror;
        return true;
    }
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
        // As the program's frame does after the simulation's steps.
        UpdateSimTimeCounters();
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
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive");
    EXPECT_FALSE(director->GetBlendFromPrevious()) << "the new drive action took the blend";
    EXPECT_NEAR(ViewCamera().current.timeScale, 0.25f, 0.01f) << "one frame into the blend";
}

} // namespace

#include "camera/CDActionsTrackside.h"
#include "camera/CameraAnchor.h"
#include "camera/TracksideCameraMovers.h"

namespace {

TEST_F(DrivingCameraRig, TheTracksideCameraEndsItsShotTwoSecondsAfterTheCarRestsAndTheDriveCameraBlendsBack) {
    rig->Press(DriveTest::kGas, true);
    Frames(150);
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    CameraAI::StartTrackCarHold(*director);
    Frame();
    ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionTrackCar");
    auto* trackside = dynamic_cast<TrackCarCameraMover*>(GetViewCameraMover(1));
    ASSERT_NE(trackside, nullptr) << "the track-car action's mover is view 1's active one";
    EXPECT_EQ(ViewCamera().current.timeScale, 0.4f);
    const bVector3 spot = trackside->GetSpot();
    const float spotToCar = Length(Sub(spot, BasePoint()));
    EXPECT_EQ(ViewCamera().GetFieldOfView(), TrackCarCameraMover::FieldOfViewAt(spotToCar));
    // Beside the road ahead of the car, looking at it.
    EXPECT_GT(Dot(Sub(spot, BasePoint()), CarForward()), 1.0f);
    EXPECT_GT(Dot(ViewCamera().GetDirection(), Normalise(Sub(BasePoint(), spot))), 0.9f);

    // The car brakes to rest; 1.5 s into the shot its end is set 2 s later.
    rig->Press(DriveTest::kGas, false);
    rig->Press(DriveTest::kBrake, true);
    int frames = 1;
    while (trackside->GetShotEnd() == 0.0f && frames < 200)
        Frame(), ++frames;
    EXPECT_LT(car->GetSpeed(), 0.5f);
    EXPECT_EQ(Length(Sub(trackside->GetSpot(), spot)), 0.0f) << "the spot stayed";
    const float end = trackside->GetShotEnd();
    EXPECT_NEAR(end, trackside->GetElapsed() + 2.0f, 0.05f);
    EXPECT_NEAR(end, 3.5f, 0.05f) << "the car was at rest before 1.5 s";
    while (director->GetAction()->GetName().name == std::string("CDActionTrackCar") && frames < 600)
        Frame(), ++frames;
    EXPECT_NEAR(frames / 60.0f, end, 0.1f) << "the hold ended with the shot";
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive");
    EXPECT_EQ(director->GetHoldAfterTrackCar(), 5.0f);
    EXPECT_NEAR(ViewCamera().current.timeScale, 0.25f, 0.01f) << "the drive camera blends in slowly at first";
}

TEST_F(DrivingCameraRig, ASpotTooNearIsReplacedOnlyAfterOneAndAHalfSeconds) {
    Frame();
    // A car standing still: the only spots are 5 m to its sides, so near
    // that the car overfills the frame (ratio below 5).
    CameraAnchor anchor;
    anchor.position = V(3.0f, 4.0f, 0.5f);
    auto mover = std::make_unique<TrackCarCameraMover>(1, &anchor, true);
    ASSERT_EQ(GetViewCameraMover(1), mover.get());
    const bVector3 first = mover->GetSpot();
    EXPECT_NEAR(Length(Sub(first, anchor.position)), std::sqrt(25.0f + 0.25f), 1e-3f);
    int frames = 0;
    while (mover->GetElapsed() <= 1.5f && frames < 200) {
        Frame(), ++frames;
        EXPECT_LT(mover->GetRatio(), 5.0f);
        EXPECT_EQ(Length(Sub(mover->GetSpot(), first)), 0.0f) << "kept in the first 1.5 s, frame " << frames;
    }
    Frame();
    EXPECT_GT(Length(Sub(mover->GetSpot(), first)), 9.0f) << "replaced by the other side";
    EXPECT_LT(mover->GetElapsed(), 0.1f) << "a new shot";
    // The lens follows the car.
    EXPECT_NEAR(ViewCamera().current.focus[0], Length(Sub(anchor.position, mover->GetSpot())), 0.05f);
    EXPECT_EQ(ViewCamera().current.focus[1], 10.0f);
    mover.reset();
    EXPECT_EQ(ViewCamera().current.timeScale, 1.0f);
    EXPECT_EQ(ViewCamera().current.focus[0], 0.0f);
    EXPECT_TRUE(ViewCamera().viewCut);
}

TEST_F(DrivingCameraRig, TheShowcaseAndRaceStartCamerasRunWhenNamed) {
    Frame();
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    director->SwitchTo(CameraAI::KeyedName::Of("CDActionShowcase"));
    ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionShowcase");
    auto* showcase = dynamic_cast<ShowcaseCameraMover*>(GetViewCameraMover(1));
    ASSERT_NE(showcase, nullptr);
    EXPECT_EQ(showcase->GetYaw(), 90.0f) << "a lone car is shown from its first side";
    Frame();
    // The eye stands 5 m from the point 2 m ahead of the car, to its side.
    const bVector3 eye = ViewCamera().GetPosition();
    bVector3 forward = CarForward();
    forward.z = 0.0f;
    forward = Normalise(forward);
    const bVector3 centre = Add(BasePoint(), Scale(forward, 2.0f));
    EXPECT_NEAR(Length(Sub(eye, centre)), 5.0f, 0.3f);
    EXPECT_NEAR(Dot(Sub(eye, centre), forward), 0.0f, 0.3f);
    EXPECT_EQ(ViewCamera().GetFieldOfView(), DegreesToAngle(90.0f));

    director->SwitchTo(CameraAI::KeyedName::Of("CDActionRaceStart"));
    ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionRaceStart");
    auto* grid = dynamic_cast<RaceStartCameraMover*>(GetViewCameraMover(1));
    ASSERT_NE(grid, nullptr);
    Frame();
    // The sample grid view: 12 m along the heading, 2 m aside, 3 m above
    // the start point's ground.
    const bVector3 at = ViewCamera().GetPosition();
    EXPECT_NEAR(at.x, 12.0f, 1e-3f);
    EXPECT_NEAR(at.y, 2.0f, 1e-3f);
    EXPECT_NEAR(at.z, grid->GetBasePoint().z + 3.0f, 1e-3f);
    EXPECT_EQ(ViewCamera().GetFieldOfView(), DegreesToAngle(60.0f));
}

} // namespace

#include "camera/CDActionsFrontEndDebug.h"
#include "camera/GarageDebugCameraMovers.h"
#include "input/ActionQueue.h"

namespace {

// A second local player gets a director of its own with its drive camera;
// when the player leaves, the director, its action and the view's movers go
// in the same update, and view 1 is left as it was.
TEST_F(DrivingCameraRig, ASecondPlayersDirectorGoesWithThePlayer) {
    Frame();
    CameraAI::Director* first = CameraAI::FindDirectorForView(1);
    ASSERT_NE(first, nullptr);
    {
        // It watches the same car.
        struct SecondPlayer : DriveTest::TestPlayer {
            explicit SecondPlayer(ISimable* car) : car(car) {}
            int GetViewIndex() const override { return 2; }
            ISimable* GetSimable() const override { return car; }
            ISimable* car;
        } second(player.GetSimable());
        CameraAI::Update(0.0f);
        const CameraAI::Director* director = CameraAI::FindDirectorForView(2);
        ASSERT_NE(director, nullptr);
        ASSERT_NE(director->GetAction(), nullptr);
        EXPECT_EQ(director->GetAction()->GetName().key, Attrib::StringToKey("CDActionDrive"));
        EXPECT_NE(GetViewCameraMover(2), nullptr);
    }
    CameraAI::Update(0.0f);
    EXPECT_EQ(CameraAI::FindDirectorForView(2), nullptr);
    EXPECT_EQ(GetViewCameraMover(2), nullptr);
    EXPECT_EQ(CameraAI::FindDirectorForView(1), first);
}

TEST_F(DrivingCameraRig, TheMirrorLooksBehindTheCarWhileItsOptionIsOn) {
    Frame();
    auto* drive = dynamic_cast<CameraAI::CDActionDrive*>(CameraAI::FindDirectorForView(1)->GetAction());
    ASSERT_NE(drive, nullptr);
    RearViewMirrorCameraMover* mirror = drive->GetMirrorMover();
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetViewIndex(), 3);
    ASSERT_NE(mirror->GetCamera(), nullptr);
    const Camera& camera = *mirror->GetCamera();
    const bVector3 before = camera.GetPosition();
    Frames(2);
    EXPECT_EQ(Length(Sub(camera.GetPosition(), before)), 0.0f) << "the option is off";

    choice.mirror = 1;
    Frames(2);
    EXPECT_EQ(camera.GetFieldOfView(), 20000);
    EXPECT_EQ(camera.current.nearPlane, 0.75f);
    EXPECT_EQ(camera.current.farPlane, 192.0f);
    EXPECT_LT(Dot(camera.GetDirection(), CarForward()), -0.9f) << "the mirror looks back";
    EXPECT_LT(Length(Sub(camera.GetPosition(), BasePoint())), 1.0f);
}

TEST_F(DrivingCameraRig, TheDebugCamerasAlternateAndLeaveOnTheirAction) {
    Frame();
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    int kinds[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        director->SwitchTo(CameraAI::KeyedName::Of("CDActionDebug"));
        auto* debug = dynamic_cast<CameraAI::CDActionDebug*>(director->GetAction());
        ASSERT_NE(debug, nullptr);
        CameraMover* mover = GetViewCameraMover(1);
        ASSERT_EQ(mover, debug->GetCameraMover());
        kinds[round] = dynamic_cast<DebugWorldCameraMover*>(mover) != nullptr ? 1 : 2;
        if (kinds[round] == 1) {
            // It starts where the driving camera stood, looking its way.
            EXPECT_LT(Length(Sub(DebugCamera().eye, ViewCamera().GetPosition())), 1e-3f);
        }
        Frame();
        EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDebug");
        ASSERT_TRUE(
            debug->GetQueue()->Enqueue(QueuedAction{CameraAI::CDActionDebug::kLeaveAction, 0, 1.0f}, false));
        Frame();
        Frame();
        EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive") << "back to the stored action";
    }
    EXPECT_NE(kinds[0], kinds[1]) << "the world and the car debug cameras take turns";
}

TEST_F(DrivingCameraRig, TheWatchCarCameraFollowsTheFirstVehicle) {
    Frame();
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    CameraAI::CDActionDebugWatchCar::DebugHold() = true;
    director->SwitchTo(CameraAI::KeyedName::Of("CDActionDebugWatchCar"));
    auto* watch = dynamic_cast<CameraAI::CDActionDebugWatchCar*>(director->GetAction());
    ASSERT_NE(watch, nullptr);
    Frames(3);
    EXPECT_EQ(watch->GetAnchor().worldId, car->GetWorldID());
    EXPECT_EQ(watch->GetWatchedSimable(), static_cast<ISimable*>(car));
    EXPECT_NE(dynamic_cast<DrivingCameraMover*>(GetViewCameraMover(1)), nullptr);
    CameraAI::CDActionDebugWatchCar::DebugHold() = false;
    Frame();
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive")
        << "without the hold it leaves at once";
}

// The garage screen with its orbit camera on view 1.
struct Garage : CameraGarage {
    SelectCarCameraMover* mover = nullptr;
    bool GetOrbitCentre(bVector3& out) override {
        out = V(1.0f, 2.0f, 0.0f);
        return true;
    }
    SelectCarCameraMover* GetSelectCarMover() override { return mover; }
};

TEST_F(DrivingCameraRig, TheFrontEndCameraContinuesFromTheLastPicture) {
    Frames(2);
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    const bVector3 eye = ViewCamera().GetPosition(), target = ViewCamera().GetTarget();
    const Angle16 fov = ViewCamera().GetFieldOfView();
    Garage garage;
    CameraGarageService::Scoped installed{garage};
    auto orbit = std::make_unique<SelectCarCameraMover>(1);
    garage.mover = orbit.get();
    director->SwitchTo(CameraAI::KeyedName::Of("CDActionFE"));
    ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionFE");
    EXPECT_EQ(director->GetAction()->GetCameraMover(), orbit.get());
    const SelectCarCameraMover::Pose& to = orbit->GetToPose();
    EXPECT_NEAR(to.distance, Length(Sub(eye, target)), 1e-3f);
    EXPECT_NEAR(to.fov, float(fov) * 360.0f / 65536.0f, 1e-3f);
    EXPECT_NEAR(to.lookAtOffset.x, target.x - 1.0f, 1e-4f);
    EXPECT_NEAR(to.lookAtOffset.y, target.y - 2.0f, 1e-4f);
    EXPECT_NEAR(to.elevation, 90.0f, 20.0f) << "a near-level view";
    director->Reset();
    orbit.reset();
}

} // namespace

namespace {

TEST_F(DrivingCameraRig, HardKnocksBetweenBodiesRampAndFadeOneASecond) {
    Frame();
    auto* drive = dynamic_cast<CameraAI::CDActionDrive*>(CameraAI::FindDirectorForView(1)->GetAction());
    ASSERT_NE(drive, nullptr);
    auto knock = [&](float speed, uint32_t kind) {
        Sim::Collision::Info info{};
        info.flags = kind;
        info.normalRelativeVelocity[0] = speed * 0.6f;
        info.normalRelativeVelocity[2] = speed * 0.8f;
        drive->OnCollision(info);
    };
    const float dt = 1.0f / 60.0f;
    struct Case {
        float speed, impact;
    };
    for (const Case& c : {Case{100.0f, 1.0f}, Case{60.0f, 0.5f}, Case{20.0f, 0.0f}, Case{140.0f, 1.0f}}) {
        drive->Reset();
        knock(c.speed, Sim::Collision::Info::kBodyAgainstBody);
        Frame();
        EXPECT_NEAR(drive->GetAnchor().impactC, std::fmax(0.0f, c.impact - dt), 1e-4f) << c.speed;
    }
    drive->Reset();
    knock(100.0f, Sim::Collision::Info::kBodyAgainstBody);
    knock(60.0f, Sim::Collision::Info::kBodyAgainstBody);
    Frames(30);
    EXPECT_NEAR(drive->GetAnchor().impactC, 0.5f, 1e-3f)
        << "the weaker knock did not lower it; 1 a second down";
    // Knocks on world objects and the ground ramp from 3 to 20 m/s.
    drive->Reset();
    knock(11.5f, Sim::Collision::Info::kWorldObject);
    knock(20.0f, Sim::Collision::Info::kWorldTriangle);
    knock(50.0f, 4);
    Frame();
    EXPECT_NEAR(drive->GetAnchor().impactA, 0.5f - dt, 1e-4f);
    EXPECT_NEAR(drive->GetAnchor().impactB, 1.0f - dt, 1e-4f);
    EXPECT_EQ(drive->GetAnchor().impactC, 0.0f) << "other kinds are no knock";
}

} // namespace

#include "camera/CDActionIce.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

namespace {

// A car-attach message: the header and the handle.
struct CarAttach : Hermes::Message {
    uint32_t handle;
    explicit CarAttach(uint32_t h)
        : Hermes::Message(Hermes::Kinds::kMICECarAttach, sizeof(CarAttach)), handle(h) {}
};

TEST_F(DrivingCameraRig, TheCinematicActionFollowsItsTargetFreezesAndLetsGo) {
    Frames(2);
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    director->SwitchTo(CameraAI::KeyedName::Of("CDActionIce"));
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive")
        << "no take starts, so no cinematic camera";

    ASSERT_EQ(director->GetTarget(), car->GetInstanceHandle());
    auto ice = std::make_unique<CameraAI::CDActionIce>(*director);
    EXPECT_EQ(GetViewCameraMover(1), ice->GetCameraMover());
    EXPECT_EQ(ice->GetCameraMover()->GetType(), CameraMover::kCinematic);
    EXPECT_EQ(ice->GetAnchor().worldId, car->GetWorldID());
    EXPECT_EQ(ice->GetFollowedCar(), static_cast<IVehicle*>(car));
    EXPECT_LT(Length(Sub(ice->GetAnchor().position, BasePoint())), 1e-3f) << "starts at the car";

    rig->Press(DriveTest::kGas, true);
    Frames(60);
    ice->Update(1.0f / 60.0f);
    EXPECT_LT(Length(Sub(ice->GetAnchor().position, BasePoint())), 1e-3f);
    ice->SetParameter(1.0f);
    const bVector3 frozen = ice->GetAnchor().position;
    Frames(30);
    ice->Update(1.0f / 60.0f);
    EXPECT_EQ(Length(Sub(ice->GetAnchor().position, frozen)), 0.0f) << "a frozen anchor stays";
    ice->SetParameter(0.0f);

    // A car-attach message naming nothing leaves the action without a car.
    CarAttach message(0);
    message.Send(Hermes::Ports::kCameraMessagePort);
    ice->Update(1.0f / 60.0f);
    EXPECT_EQ(ice->GetTarget(), nullptr);
    EXPECT_EQ(ice->GetFollowedCar(), nullptr);
    EXPECT_EQ(ice->GetAnchor().worldId, 0u);
    ice.reset();
    EXPECT_NE(dynamic_cast<DrivingCameraMover*>(GetViewCameraMover(1)), nullptr)
        << "the driving camera is the view's again";
}

} // namespace

#include "camera/CameraMover.h"
#include "render/post/VisualTreatment.h"

namespace {

// The race-over message holds the trackside camera for 2 s; then the drive
// camera blends back: slowed time rising to normal, a screen flash about a
// quarter second in, and a fly-in from where the view's camera stood unless
// that was more than 50 m from the car.
TEST_F(DrivingCameraRig, AfterTheRaceOverHoldTheDriveCameraBlendsBackFliesInOrSnaps) {
    const bool madeTreatment = render::IVisualTreatment::Get() == nullptr;
    if (madeTreatment) render::CreateVisualTreatment();
    ASSERT_NE(render::IVisualTreatment::Get(), nullptr);
    struct Row {
        float seedDistance; // of the view's camera from the car when the hold ends
        bool snaps;
    };
    rig->Press(DriveTest::kGas, true);
    Frames(60);
    for (const Row& row : {Row{30.0f, false}, Row{80.0f, true}}) {
        SCOPED_TRACE(row.seedDistance);
        CameraAI::Director* director = CameraAI::FindDirectorForView(1);
        ASSERT_NE(director, nullptr);
        CameraAI::StartTrackCarForRaceOver(player);
        ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionTrackCar");
        EXPECT_EQ(director->GetTrackCarHold(), 2.0f);
        render::VisualLookRamp& flash = render::IVisualTreatment::Get()->ramps[3];
        flash.startTime = 0.0f;
        flash.duration = 0.0f;
        // Until the hold ends the view's camera is put beside the car, the
        // given distance from it (the trackside camera moves it each frame).
        int frames = 0;
        bVector3 seed{};
        while (director->GetAction()->GetName().name == std::string("CDActionTrackCar") && frames < 300) {
            const bVector3 base = BasePoint();
            seed = Add(base, V(0.0f, row.seedDistance * 0.8f, row.seedDistance * 0.6f));
            Camera& camera = const_cast<Camera&>(ViewCamera());
            // Twice, so that it stands still there.
            for (int i = 0; i < 2; ++i)
                ASSERT_TRUE(camera.SetCameraMatrix(LookAt(seed, base, V(0.0f, 0.0f, 1.0f)), 1.0f / 60.0f));
            Frame(), ++frames;
        }
        EXPECT_NEAR(frames / 60.0f, 2.0f, 2.5f / 60.0f) << "the race-over hold lasts 2 s";
        auto* drive = dynamic_cast<CameraAI::CDActionDrive*>(director->GetAction());
        ASSERT_NE(drive, nullptr);
        const float fromSeed = Length(Sub(ViewCamera().GetPosition(), seed));
        if (row.snaps) {
            EXPECT_GT(fromSeed, row.seedDistance - 20.0f) << "snapped behind the car";
            EXPECT_LT(Length(Sub(ViewCamera().GetPosition(), BasePoint())), 15.0f);
        } else {
            EXPECT_LT(fromSeed, 3.0f) << "flies in from where the camera stood";
        }
        // The blend: time scale (1 − blend) × 0.75 + 0.25, normal from a
        // blend below 0.1333; the flash in the frame the 0.3 s countdown
        // first falls below 0.05 s; the whole blend lasts 2 s.
        int flashFrame = -1, normalFrame = -1, after = 0;
        float lastCountdown = drive->GetFlashCountdown(), lastBlend = drive->GetBlendIn();
        EXPECT_GT(lastCountdown, 0.2f);
        while (drive->GetBlendIn() > 0.0f && after < 300) {
            if (flashFrame < 0 && flash.startTime != 0.0f) {
                flashFrame = after;
                EXPECT_EQ(flash.duration, 0.2f);
                EXPECT_GE(lastCountdown, 0.05f - 1e-6f);
                EXPECT_LT(lastCountdown - 1.0f / 60.0f, 0.05f);
                EXPECT_EQ(drive->GetFlashCountdown(), 0.0f);
            }
            const float v = drive->GetBlendIn();
            const float scale = ViewCamera().current.timeScale;
            if (v > 0.001f) {
                const float expected = (1.0f - v) * 0.75f + 0.25f;
                EXPECT_FLOAT_EQ(scale, expected > 0.9f ? 1.0f : expected) << v;
            }
            if (normalFrame < 0 && scale == 1.0f) {
                normalFrame = after;
                EXPECT_LT(v, 0.13334f);
                EXPECT_GE(lastBlend, 0.1333f);
            }
            lastCountdown = drive->GetFlashCountdown();
            lastBlend = v;
            Frame(), ++after;
            ASSERT_EQ(director->GetAction(), drive);
        }
        EXPECT_NEAR(flashFrame / 60.0f, 0.25f, 1.5f / 60.0f);
        EXPECT_NEAR(normalFrame / 60.0f, 2.0f * (1.0f - 0.1333f), 1.5f / 60.0f);
        EXPECT_NEAR(after / 60.0f, 2.0f, 2.0f / 60.0f) << "the whole blend lasts 2 s";
        Frames(360); // past the 5 s without an automatic track-car camera
    }
    if (madeTreatment) render::ReleaseVisualTreatment();
}

// The point of view while paused, and its return.
struct LoadingScreen : CameraChoice {
    bool shown = false;
    bool IsStreamerLoadingScreenShown() override { return shown; }
};

TEST_F(DrivingCameraRig, PausedTheDriveCameraTakesThePauseViewUnlessTheLoadingScreenIsUp) {
    LoadingScreen data;
    CameraDataAccessService::Scoped installed{data};
    Frames(2);
    ASSERT_NE(Mover(), nullptr);
    EXPECT_EQ(Mover()->GetPov(), 2);
    if (Sim::GetState() == Sim::STATE_LOADING) {
        ASSERT_TRUE(Sim::Start());
    }
    struct Row {
        bool paused, loading;
        int pov;
    };
    for (const Row& r : {Row{true, false, 6}, Row{true, true, 2}, Row{false, false, 2}}) {
        data.shown = r.loading;
        ASSERT_TRUE(Sim::Hold(r.paused));
        ASSERT_EQ(Sim::IsGamePaused(), r.paused);
        CameraAI::Update(1.0f / 60.0f);
        EXPECT_EQ(Mover()->GetPov(), r.pov) << r.paused << " " << r.loading;
    }
}

} // namespace

#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GameplayClass.h"

namespace {

// A race of one second's time limit.
Attrib::VaultImage TimedRaceVault(uint32_t race) {
    Attrib::VaultWriter w("timed_race");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, GRaceStatus::kTimeLimitAttribute,
             Attrib::StringToKey("QZ::Reflection::Float"), 4);
    w.AddCollection(kGameplayClassKey, race, 0, 0);
    w.Set(kGameplayClassKey, race, GRaceStatus::kTimeLimitAttribute, 1.0f);
    return w.Build();
}

// When a timed race's time runs out before the player finishes, the
// outside cameras hold still (their anchor no longer follows the car); the
// hood camera rides on.
TEST_F(DrivingCameraRig, WhenTheTimeRunsOutTheOutsideCameraHolds) {
    const uint32_t key = 0x71AE0001u;
    Attrib::Test::LoadedVault vault{"timed_race", TimedRaceVault(key)};
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    GRaceParameters parameters(key, nullptr);
    race->SetRaceParameters(&parameters);
    ASSERT_EQ(race->GetTimeLimit(), 1.0f);
    rig->Press(DriveTest::kGas, true);
    Frames(120);
    struct Row {
        int type;       // the player's camera choice (1: hood)
        float timeUsed; // on the race's master timer
        bool holds;
    };
    // (Once held, the point of view is not chosen again until time is
    // given back.)
    for (const Row& r : {Row{2, 0.5f, false}, Row{2, 1.0f, true}, Row{1, 0.5f, false}, Row{1, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << r.type << " " << r.timeUsed);
        choice.type = r.type;
        race->MasterTimer().Reset(r.timeUsed);
        Frames(2);
        ASSERT_NE(Mover(), nullptr);
        const CameraAnchor* anchor = Mover()->GetAnchor();
        ASSERT_NE(anchor, nullptr);
        const bVector3 before = anchor->position;
        const bVector3 car = BasePoint();
        Frames(30);
        ASSERT_GT(Length(Sub(BasePoint(), car)), 1.0f) << "the car drove on";
        EXPECT_EQ(Length(Sub(anchor->position, before)) == 0.0f, r.holds);
    }
    race->SetRaceParameters(nullptr);
    GRaceStatus::DestroyInstance();
}

} // namespace

#include "game/events/EventSys.h"
#include "gameplay/GRacerInfo.h"

namespace {

int gOtherRaceOverActions = 0;

// The race-over message shows the HUD's message (the action the HUD sets
// after the cameras are installed) and, for a totalled player, holds the
// trackside camera for 2 s.
TEST_F(DrivingCameraRig, TheRaceOverMessageShowsTheHudsMessageAndTheTracksideCamera) {
    Frame();
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    GRacerInfo* racer = race->AddRacer(car->GetInstanceHandle());
    ASSERT_NE(racer, nullptr);
    EShowRaceOverMessage::SetAction([](EShowRaceOverMessage&) { ++gOtherRaceOverActions; });
    ListenForRaceOverMessage();
    ListenForRaceOverMessage(); // a second call changes nothing
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    struct Row {
        uint32_t reasons;
        const char* action;
    };
    gOtherRaceOverActions = 0;
    int posted = 0;
    for (const Row& r : {Row{0, "CDActionDrive"}, Row{kTotalled, "CDActionTrackCar"}}) {
        racer->results.finishReason = r.reasons;
        ASSERT_NE(EShowRaceOverMessage::Post(0, 0), nullptr);
        ++posted;
        EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
        EXPECT_EQ(gOtherRaceOverActions, posted) << "the HUD's message shows once for each";
        EXPECT_STREQ(director->GetAction()->GetName().name, r.action) << r.reasons;
    }
    EXPECT_EQ(director->GetTrackCarHold(), 2.0f);
    GRaceStatus::DestroyInstance();
}

} // namespace

#include "camera/ICECameraMover.h"
#include "camera/ICEInstall.h"
#include "camera/ICESystem.h"
#include "camera/writers/ICETakeWriter.h"

namespace {

// A cinematic moment on view 1: the take's eye, placed in the car's frame,
// becomes the view camera's eye; the take's letterbox shows; when the take
// has run out the request is gone and the action lets its mover go.
TEST_F(DrivingCameraRig, ACinematicMomentPlaysItsTakeOnViewOne) {
    Frames(2);
    CameraWriters::Take take;
    take.duration = 1.0f;
    take.Keys(ICE::kChannelMain, {});
    take.Set(ICE::kEyeX, {-6.0f, -6.0f}); // behind the car
    take.Set(ICE::kEyeZ, {2.0f, 2.0f});
    take.SetInt(ICE::kSpaceEye, {ICE::kSpacePlayer});
    take.SetInt(ICE::kSpaceLook, {ICE::kSpacePlayer});
    take.Keys(ICE::kChannelLetterbox, {});
    take.SetInt(ICE::kLetterbox, {100, 100});
    std::vector<uint8_t> bundle =
        CameraWriters::WriteTakeBundle({{0x80000010u, {{StringHash("Chase"), {take}}}}});
    ASSERT_EQ(ICE::LoadTakes(reinterpret_cast<ChunkHeader*>(bundle.data())), 1);

    CameraEvents::OnCinematicMoment("Chase", 0, ICE::kGenericContext);
    CameraAI::Director* director = CameraAI::FindDirectorForView(1);
    ASSERT_NE(director, nullptr);
    ASSERT_STREQ(director->GetAction()->GetName().name, "CDActionIce");
    ASSERT_EQ(GetViewCameraMover(1)->GetType(), CameraMover::kCinematic);
    Frames(3);
    ASSERT_EQ(GetViewCameraMover(1)->GetType(), CameraMover::kCinematic);
    // The eye: 6 m behind the anchor along its heading, 2 m above.
    const CameraAnchor* anchor = GetViewCameraMover(1)->GetAnchor();
    ASSERT_NE(anchor, nullptr);
    bVector3 expected = anchor->position;
    for (int j = 0; j < 3; ++j)
        (&expected.x)[j] += -6.0f * anchor->orientation.m[0][j] + 2.0f * anchor->orientation.m[2][j];
    EXPECT_LT(Length(Sub(ViewCamera().GetPosition(), expected)), 0.3f);
    EXPECT_FLOAT_EQ(ViewCamera().current.letterbox, 0.125f);
    EXPECT_TRUE(ICE::System::HasRequest());
    // When the take has run out the drive camera comes back (outside the
    // front end) and the cinematic camera's end is told once on Gameplay.
    static int finished;
    finished = 0;
    const uint32_t listening = Hermes::SubscribeFunction(
        [](const Hermes::Message&) { ++finished; }, UCrc32("MICECameraFinished"), Hermes::Ports::kGameplay);
    Frames(70);
    EventSys::PumpGeneralQueue();
    Hermes::Unsubscribe(listening);
    EXPECT_FALSE(ICE::System::HasRequest()) << "a take that ran out clears the request";
    EXPECT_STREQ(director->GetAction()->GetName().name, "CDActionDrive");
    EXPECT_EQ(finished, 1);
    CameraAI::DeleteAllDirectors();
    EXPECT_EQ(ICE::System::GetMover(), nullptr);
    EXPECT_FLOAT_EQ(ViewCamera().current.letterbox, 0.0f) << "the letterbox ends with the camera";
    ICE::UnloadTakes(reinterpret_cast<ChunkHeader*>(bundle.data()));
}

} // namespace
