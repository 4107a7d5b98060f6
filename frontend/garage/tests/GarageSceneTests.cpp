// The garage scene: its construction and teardown, the named camera moves
// and their timed position change, the ready signals, the car messages and
// input, and the front-end car loader behind it.
#include "frontend/garage/VinylScreens.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/garage/tests/GarageSceneFixture.h"

#include "camera/CameraServices.h"
#include "camera/GarageDebugCameraMovers.h"
#include "car/drawing/FrontEndCar.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "input/ActionQueue.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Garage;
using namespace GarageTest;

constexpr uint32_t kCameraDone = FEHashUpper("ICE_CAMERA_DONE");
constexpr uint32_t kStartEnter = FEHashUpper("START_ENTER");

// Only the car type is set, as the loader double records nothing else of a ride. A type of 0
// stands for no car.
RideInfo Ride(uint32_t carType) {
    RideInfo ride;
    ride.mCarType = carType;
    return ride;
}

class GarageScene : public ::testing::Test {
protected:
    void SetUp() override {
        // The moves are in place before the screen is built, and TearDown removes the screen
        // before them. The doubles, declared first, outlast both.
        moves = CameraMoveVault();
        screen = std::make_unique<FeGarageMain>(ScreenConstructorData{kGaragePackage, nullptr, 0});
    }
    void TearDown() override {
        screen.reset();
        moves.reset();
    }
    SceneDoubles doubles;
    std::unique_ptr<Attrib::Test::LoadedVault> moves;
    std::unique_ptr<FeGarageMain> screen;
};

TEST_F(GarageScene, ConstructionAndTeardown) {
    EXPECT_EQ(FeGarageMain::Get(), screen.get());
    EXPECT_EQ(CustomizeSession::GetGarageDisplay(), screen.get());
    // The screen starts at the main position without being told, and its kind, 8, is the one the
    // position names give for CarPosition_Main.
    EXPECT_STREQ(screen->GetMarkerName(), "CarPosition_Main");
    EXPECT_EQ(screen->GetPositionKind(), 8);
    // Without the marker the camera aims at the origin.
    const bVector3 target = screen->GetCameraTarget();
    EXPECT_EQ(target.x, 0.0f);
    EXPECT_EQ(target.y, 0.0f);
    EXPECT_EQ(target.z, 0.0f);
    ASSERT_NE(screen->GetCameraMover(), nullptr);
    ASSERT_NE(screen->GetActionQueue(), nullptr);
    EXPECT_TRUE(screen->GetActionQueue()->IsEnabled());
    ASSERT_NE(screen->GetCarDisplay(), nullptr);
    EXPECT_FALSE(screen->IsCarVisible()) << "the flows show the car";

    // The black frame keeps the unplugged-controller prompt away.
    const int listed = FEUnplugAllowList::Count();
    EXPECT_TRUE(FEUnplugAllowList::Allowed());
    screen->ShowBlackFrame();
    EXPECT_FALSE(FEUnplugAllowList::Allowed());
    screen->HideBlackFrame();
    EXPECT_TRUE(FEUnplugAllowList::Allowed());

    // Destroying the screen must clear both global pointers, or the session would go on showing
    // rides on a dead display.
    screen.reset();
    EXPECT_EQ(FeGarageMain::Get(), nullptr);
    EXPECT_EQ(CustomizeSession::GetGarageDisplay(), nullptr);
    EXPECT_EQ(FEUnplugAllowList::Count(), listed - 1);
}

TEST_F(GarageScene, NamedCameraMoves) {
    // One row follows the name through all outputs: feicecam_cam5 loses its prefix and is
    // upper-cased to CAM5, while the sound keeps the prefix as FEICECAM_CAM5. In widescreen
    // CAM5_WS is tried first, and the plain move is used where no such record exists.
    struct Case {
        const char* name;
        bool wide;
        const char* move; // null: no move starts
        const char* sound;
    };
    const Case cases[] = {
        {"feicecam_cam5", false, "CAM5", "FEICECAM_CAM5"},
        {"FEICECAM_CAM5", true, "CAM5_WS", "FEICECAM_CAM5"},
        {"FEICECAM_CAM5BCK", true, "CAM5BCK", "FEICECAM_CAM5BCK"}, // no wide form: the plain name
        {"CAM5", false, nullptr, nullptr},                         // the prefix belongs to the name
        {"FEICECAM_NOSUCHMOVE", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row sent, so the counts of one below belong to this row alone.
        doubles.output = {};
        // The index -1 is part of the override's key; with another index the scene's read would
        // miss it and go to the manager.
        doubles.data.ints[{kWidescreenOptionId, -1}] = c.wide ? 1 : 0;
        const bool sound = screen->StartNamedCameraMove(c.name);
        if (c.move == nullptr) {
            EXPECT_FALSE(sound);
            EXPECT_TRUE(doubles.output.sounds.empty());
            EXPECT_TRUE(doubles.output.moments.empty());
            continue;
        }
        EXPECT_TRUE(sound);
        ASSERT_EQ(doubles.output.moments.size(), 1u);
        EXPECT_EQ(doubles.output.moments[0].first, c.move);
        EXPECT_EQ(doubles.output.moments[0].second, kCameraMoveCinematicEntry);
        // The gradient package is told the hash of the move that really started, so in widescreen
        // it hears about CAM5_WS and not the name asked for.
        ASSERT_EQ(doubles.output.sent.size(), 1u);
        EXPECT_EQ(doubles.output.sent[0].first, "FEICEGradient.fng");
        EXPECT_EQ(doubles.output.sent[0].second, FeGarageMain::CameraMoveHash(c.move));
        // The sound is the upper-cased name asked for, not the wide form.
        ASSERT_EQ(doubles.output.sounds.size(), 1u);
        EXPECT_EQ(doubles.output.sounds[0], c.sound);
        EXPECT_TRUE(screen->IsMovePending());
    }
    // The hash form refuses an unknown move too, instead of starting an empty one.
    EXPECT_FALSE(screen->PlayCameraMove(StringHash("FEICECAM_CAM6")));
}

TEST_F(GarageScene, CameraMoveNamesAreListedUnderTheirCinematicEntry) {
    FeGarageMain::RegisterCameraMoveNames();
    // The order of the list is left open; the loop only requires each hash to be that of a full,
    // prefixed name.
    ASSERT_EQ(doubles.clock.names.size(), 3u);
    for (const auto& [entry, hash] : doubles.clock.names) {
        EXPECT_EQ(entry, 14);
        EXPECT_TRUE(hash == StringHash("FEICECAM_CAM5") || hash == StringHash("FEICECAM_CAM5_WS") ||
                    hash == StringHash("FEICECAM_CAM5BCK"));
    }
}

TEST(GarageSceneData, CameraMoveRecordsTooShortAreNotRead) {
    // A layout without room for the position number holds no moves.
    SceneDoubles doubles;
    // Not a GarageScene test, because that fixture would load the sample's usable moves beside
    // this short one.
    Attrib::VaultWriter w("shortmoves");
    w.AddClass(kCameraMoveClassKey, 8);
    w.AddCollection(kCameraMoveClassKey, Attrib::StringToKey("CAM5"));
    // The name is present and correct, so the layout's size of 8 is the only reason left for
    // refusing the move.
    w.SetLayoutText(kCameraMoveClassKey, Attrib::StringToKey("CAM5"), 0, "CAM5");
    Attrib::Test::LoadedVault vault("shortmoves", w.Build());
    FeGarageMain::RegisterCameraMoveNames();
    EXPECT_TRUE(doubles.clock.names.empty());
    // Declared after the vault and the doubles, so it is destroyed before either of them.
    FeGarageMain screen(ScreenConstructorData{kGaragePackage, nullptr, 0});
    EXPECT_FALSE(screen.PlayCameraMove(StringHash("FEICECAM_CAM5")));
}

TEST_F(GarageScene, ReadySignalsAndCameraReset) {
    // No move pending: the camera is done at once.
    screen->SignalReady();
    // The camera-done message goes to the top package only; the loading screen is taken off in the
    // same call.
    EXPECT_EQ(doubles.output.top, (std::vector<uint32_t>{kCameraDone}));
    EXPECT_EQ(doubles.output.loadingOff, (std::vector<int>{10}));

    // A move with an enter time: "START_ENTER" once, no camera-done yet.
    doubles.output = {};
    // The hash helper takes the name without its prefix and in either case, so cam5 finds CAM5.
    ASSERT_TRUE(screen->PlayCameraMove(FeGarageMain::CameraMoveHash("cam5")));
    screen->SignalReady();
    EXPECT_EQ(doubles.output.top, (std::vector<uint32_t>{kStartEnter}));
    // A second signal for the same move adds nothing; otherwise the enter animation would start
    // again.
    screen->SignalReady();
    EXPECT_EQ(doubles.output.top, (std::vector<uint32_t>{kStartEnter}));

    // A reset drops the move and signals again.
    doubles.output = {};
    SelectCarCameraMover* before = screen->GetCameraMover();
    // With the move dropped, the signal sent by the reset takes the first path again: camera done,
    // not START_ENTER.
    screen->ResetCamera();
    EXPECT_NE(screen->GetCameraMover(), nullptr);
    (void)before;
    EXPECT_FALSE(screen->IsMovePending());
    EXPECT_EQ(doubles.output.top, (std::vector<uint32_t>{kCameraDone}));
}

TEST_F(GarageScene, TimedPositionChangeAndEnter) {
    // The sample's markers: the main position and position 1; position 0
    // has none.
    FileWriters::BundleWriter b;
    // The fixture's own moves stay loaded; this bundle only adds the position markers.
    SampleData::AddGarageMarkers(b);
    TrackTest::LoadedBundle markers(b.Finish());
    ASSERT_TRUE(markers.IsLoaded());
    // The screen from SetUp was built without markers and aims at the origin, so a new one is
    // needed to start at the main marker. It is constructed before the old one is destroyed, so
    // for a moment both exist.
    screen = std::make_unique<FeGarageMain>(ScreenConstructorData{kGaragePackage, nullptr, 0});
    EXPECT_EQ(screen->GetCameraTarget().x, SampleData::kGarageMainPosition[0]);

    ASSERT_TRUE(screen->PlayCameraMove(FeGarageMain::CameraMoveHash("CAM5")));
    // Brackets the position change: at 0.4 seconds the car is still at the main position, at 0.5
    // it has moved.
    doubles.clock.time = 0.4f;
    screen->Update();
    EXPECT_STREQ(screen->GetMarkerName(), "CarPosition_Main");
    doubles.clock.time = 0.5f;
    screen->Update();
    EXPECT_STREQ(screen->GetMarkerName(), "CarPosition_1");
    EXPECT_EQ(screen->GetCameraTarget().x, SampleData::kGarageShowroomPosition[0]);
    // The mover must follow along with the target, or the camera would keep circling the old
    // position.
    EXPECT_EQ(screen->GetCameraMover()->GetPose().orbitPoint.x, SampleData::kGarageShowroomPosition[0]);
    // The position change and the enter message have separate times; at 0.5 seconds only the first
    // is due.
    EXPECT_TRUE(doubles.output.all.empty());
    doubles.clock.time = 1.0f;
    screen->Update();
    // Sent to all packages here, because the move's time was reached in Update; SignalReady sends
    // the same message to the top package alone.
    EXPECT_EQ(doubles.output.all, (std::vector<uint32_t>{kStartEnter}));
    screen->Update();
    EXPECT_EQ(doubles.output.all.size(), 1u) << "sent once";

    // Position 0 has no marker: back to the main one.
    ASSERT_TRUE(screen->PlayCameraMove(FeGarageMain::CameraMoveHash("CAM5BCK")));
    // Time is set back by hand, since the new move is timed from the start of its own scene.
    doubles.clock.time = 0.25f;
    screen->Update();
    EXPECT_STREQ(screen->GetMarkerName(), "CarPosition_Main");
    EXPECT_EQ(screen->GetPositionKind(), 8);
    // The marker bundle is local and goes at the end of this body, before TearDown, so the screen
    // has to go first.
    screen.reset();
}

TEST_F(GarageScene, CarMessagesAndInput) {
    // ShowCar is the flow's own switch; the two messages are a second one on top of it, and the
    // steps below mix them.
    screen->ShowCar(true);
    screen->NotificationMessage(GarageMessages::kShowCar, nullptr, 0, nullptr);
    EXPECT_TRUE(screen->IsCarVisible()) << "shown again only when a message hid it";
    screen->NotificationMessage(GarageMessages::kHideCar, nullptr, 0, nullptr);
    EXPECT_FALSE(screen->IsCarVisible());
    // Showing the car this way does not clear the mark left by the hide message. The next hide
    // therefore counts as a repeat and does nothing, until a show message clears the mark.
    screen->ShowCar(true);
    screen->NotificationMessage(GarageMessages::kHideCar, nullptr, 0, nullptr);
    EXPECT_TRUE(screen->IsCarVisible()) << "hidden once";
    screen->NotificationMessage(GarageMessages::kShowCar, nullptr, 0, nullptr);
    EXPECT_TRUE(screen->IsCarVisible());

    // A drag on the tick turns the orbit camera; the queue's actions too.
    SelectCarCameraMover& camera = *screen->GetCameraMover();
    // The drag reaches the camera through the tick message, which reads the pointer from the
    // output double.
    doubles.output.dragging = true;
    doubles.output.dragX = 40.0f; // clamped to 25
    doubles.output.dragY = -3.0f;
    screen->NotificationMessage(FEStateMessages::kTick, nullptr, 0, nullptr);
    EXPECT_EQ(camera.GetOrbitMode(), SelectCarCameraMover::kFree);
    ActionQueue& queue = *screen->GetActionQueue();
    queue.Enqueue({kGarageActionAltFirst, 0, 0.5f}, false);
    // An open editor keeps the directional actions from the camera, but they must still be taken
    // from the queue, or they would all act at once when it closes.
    doubles.output.packagesUp.insert("FeVinylModify.fng");
    screen->NotificationMessage(GarageMessages::kActions, nullptr, 0, nullptr);
    EXPECT_TRUE(queue.IsEmpty()) << "the queue is read even when an editor uses the actions";

    // The placement editor's life sets the garage's vinyl-placement flag,
    // the vinyl colour chooser's its vinyl-colour flag (both keep the
    // directional actions from the camera).
    {
        // The block ends the editor's life before the next check, as its destructor is what clears
        // the flag.
        FeVinylTransform editor(ScreenConstructorData{"FeVinylModify.fng", nullptr, 0});
        EXPECT_TRUE(screen->IsVinylPlacement());
        EXPECT_FALSE(screen->IsVinylColour());
    }
    EXPECT_FALSE(screen->IsVinylPlacement());
    {
        FeVinylColourChooser chooser(ScreenConstructorData{"FeColourChooser.fng", nullptr, 0});
        EXPECT_TRUE(screen->IsVinylColour());
    }
    EXPECT_FALSE(screen->IsVinylColour());
}

TEST_F(GarageScene, ShowRideLoadsThroughTheCarLoader) {
    FECarLoader& loader = FECarLoader::Get();
    RideInfo first = Ride(0x1111);
    screen->ShowRide(first, nullptr);
    EXPECT_TRUE(loader.IsLoadInFlight());
    EXPECT_FALSE(screen->IsRefreshPending());
    // Loads are numbered from 1 in the order they start, so this finishes the first ride's load;
    // the update then notices it.
    doubles.loader.loaded.insert(1);
    screen->Update();
    EXPECT_TRUE(screen->IsCarReady());
    EXPECT_EQ(doubles.loader.presented, (std::vector<uint32_t>{0x1111})) << "the display draws the car";

    // Another car type: the car is hidden and every package is told.
    screen->ShowCar(true);
    RideInfo second = Ride(0x2222);
    screen->ShowRide(second, nullptr);
    // The old car is hidden at once, before the new one has loaded, so that the change is not
    // seen.
    EXPECT_FALSE(screen->IsCarVisible());
    EXPECT_EQ(doubles.output.all, (std::vector<uint32_t>{GarageMessages::kCarChanging}));

    // No car type: nothing to show, a refresh stays pending.
    RideInfo none = Ride(0);
    // Type 0 also drops the car that was loaded, leaving the loader empty.
    screen->ShowRide(none, nullptr);
    EXPECT_TRUE(screen->IsRefreshPending());
    EXPECT_FALSE(loader.HasLoadedCar());

    // The session's display path keeps the ride it was given.
    screen->ShowRide(static_cast<const RideInfo&>(first));
    ASSERT_NE(screen->GetRide(), nullptr);
    EXPECT_EQ(screen->GetRide()->mCarType, 0x1111u);
    // The three calls with a second argument are not counted; only the ride given through the
    // display interface is.
    EXPECT_EQ(screen->GetShownCount(), 1);
}

TEST_F(GarageScene, ACarHiddenForACarChangeShowsAgainOnceTheNewCarIsIn) {
    RideInfo first = Ride(0x1111);
    screen->ShowRide(first, nullptr);
    doubles.loader.loaded.insert(1);
    screen->Update();
    screen->ShowCar(true);

    // A second change while the first is still loading: visible only once
    // the car behind both is in.
    RideInfo second = Ride(0x2222), third = Ride(0x3333);
    // The second ride starts load 2 at once. The third has to wait, and becomes load 3 only when
    // load 2 is in.
    screen->ShowRide(second, nullptr);
    screen->ShowRide(third, nullptr);
    doubles.loader.loaded.insert(2);
    screen->Update();
    // Load 2 finishing must not reveal the car, because that would show the second ride for a
    // moment before the third replaces it.
    EXPECT_FALSE(screen->IsCarVisible()) << "the pending car is not in yet";
    doubles.loader.loaded.insert(3);
    screen->Update();
    EXPECT_TRUE(screen->IsCarVisible());

    // The package's hide message outlasts the change.
    RideInfo fourth = Ride(0x4444);
    screen->ShowRide(fourth, nullptr);
    // Arrives while the car is already hidden for the change. It must still be remembered, so that
    // the finished load does not show the car against the package's wish.
    screen->NotificationMessage(GarageMessages::kHideCar, nullptr, 0, nullptr);
    doubles.loader.loaded.insert(4);
    screen->Update();
    EXPECT_FALSE(screen->IsCarVisible());
    screen->NotificationMessage(GarageMessages::kShowCar, nullptr, 0, nullptr);
    EXPECT_TRUE(screen->IsCarVisible());

    // A flow that hides the car itself keeps it hidden.
    RideInfo fifth = Ride(0x5555);
    screen->ShowRide(fifth, nullptr);
    // An explicit hide during the change cancels the showing that would otherwise follow load 5.
    screen->ShowCar(false);
    doubles.loader.loaded.insert(5);
    screen->Update();
    EXPECT_FALSE(screen->IsCarVisible());
}

TEST_F(GarageScene, BodyShapingPreviewSkipsTheReload) {
    RideInfo first = Ride(0x1111);
    screen->ShowRide(first, nullptr);
    doubles.loader.loaded.insert(1);
    screen->Update();
    // Counted after the first car is in, so each later difference is a load caused by the preview
    // steps.
    const size_t loads = doubles.loader.slots.size();

    // With the morph preview on the new shape goes straight to the shown car.
    screen->SetMorphPreview(true);
    RideInfo shaped = Ride(0x1111);
    // Same car type as the shown car with only a shape value changed, which is the case that needs
    // no new model.
    shaped.mMorphZones[3].mValues[0] = 0.75f;
    screen->ShowRide(shaped, nullptr);
    EXPECT_EQ(doubles.loader.slots.size(), loads);
    EXPECT_EQ(screen->GetCarDisplay()->GetRide().mMorphZones[3].mValues[0], 0.75f);

    // A pending refresh takes the full path.
    screen->RequestCarRefresh();
    screen->ShowRide(shaped, nullptr);
    EXPECT_EQ(doubles.loader.slots.size(), loads + 1);
    EXPECT_FALSE(screen->IsRefreshPending());
}

TEST_F(GarageScene, BrakeKitLeavesSlotsWithoutItsParts) {
    // Caliper part numbers 0 (nothing to fit), 3 and 150 (above 99; parts
    // not in the database): the slots keep what they held.
    for (uint16_t n : {uint16_t(0), uint16_t(3), uint16_t(150)}) {
        // The caliper sits in slot 10; slots 11 to 13 are the ones its kit would fill. They start
        // empty here, so any part found in them would have been put there by FitBrakeKit.
        RideInfo ride = Ride(0x1111);
        CarPart caliper{};
        caliper.mPresent = 1;
        caliper.mKitNumber = n;
        ride.mParts[10] = caliper;
        FeGarageMain::FitBrakeKit(ride, nullptr);
        for (int slot = 11; slot <= 13; ++slot)
            EXPECT_FALSE(ride.mParts[slot].IsPresent()) << n << " slot " << slot;
    }
}

TEST(GarageBrakeKit, TheCalipersKitFitsItsPartsIntoRideAndBlueprint) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    RideInfo ride;
    ride.Init(TestCarWriter::kTestCar, 0, false, nullptr);
    CarPart caliper{};
    caliper.mPresent = 1;
    // Kit number 3 becomes the two digits 03 in the part names looked up, as in
    // BRAKE_KIT03_BRAKE_REAR.
    caliper.mKitNumber = 3;
    ride.mParts[10] = caliper;
    // The rear rotor's slot holds a part the kit does not replace.
    CarPart rotor{};
    rotor.mPresent = 1;
    rotor.mKitNumber = 42;
    ride.mParts[13] = rotor;
    FEBlueprint blueprint;

    FeGarageMain::FitBrakeKit(ride, &blueprint);
    EXPECT_EQ(CarTest::NameIn(ride, 11), StringHash("BRAKE_KIT03_BRAKE_REAR"));
    EXPECT_EQ(CarTest::NameIn(ride, 12), StringHash("BRAKEROTOR_KIT03_BRAKEROTOR_FRONT"));
    EXPECT_EQ(ride.mParts[13].mKitNumber, 42) << "a part the kit lacks leaves its slot as it was";
    EXPECT_NE(blueprint.GetPartId(11), FEBlueprint::kNoPart);
    EXPECT_NE(blueprint.GetPartId(12), FEBlueprint::kNoPart);
    // The blueprint records only what the kit fitted: slot 13 stays without a part id although the
    // ride holds part 42 there.
    EXPECT_EQ(blueprint.GetPartId(13), FEBlueprint::kNoPart);

    // Without a blueprint only the ride changes; another kit finds nothing.
    RideInfo other;
    other.Init(TestCarWriter::kTestCar, 0, false, nullptr);
    // Kit 4 has no parts for this car, so slot 11 keeps the empty name it had after Init.
    caliper.mKitNumber = 4;
    other.mParts[10] = caliper;
    FeGarageMain::FitBrakeKit(other, nullptr);
    EXPECT_EQ(CarTest::NameIn(other, 11), 0u);
    // The same ride with kit 3 does get its part, which shows that the kit number alone made the
    // difference above.
    caliper.mKitNumber = 3;
    other.mParts[10] = caliper;
    FeGarageMain::FitBrakeKit(other, nullptr);
    EXPECT_EQ(CarTest::NameIn(other, 11), StringHash("BRAKE_KIT03_BRAKE_REAR"));
}

TEST_F(GarageScene, RegisteredAsTheGaragePackagesScreenAndTheCameraSeam) {
    InstallGarageScene();
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(kGaragePackage));
    ASSERT_NE(row, nullptr);
    // The package name has to lead to the garage's own factory, since the screen is created by
    // looking up this row.
    EXPECT_EQ(row->factory, &FeGarageMain::Create);
    bVector3 centre{};
    EXPECT_TRUE(CameraGarageService::Get().GetOrbitCentre(centre));
    EXPECT_EQ(CameraGarageService::Get().GetSelectCarMover(), screen->GetCameraMover());
    screen.reset();
    // The service outlives the screen and must report failure rather than read from one that is
    // gone.
    EXPECT_FALSE(CameraGarageService::Get().GetOrbitCentre(centre));
    // Both registrations are global, so they are taken out again to keep them from later tests.
    RegisterScreenFactory(kGaragePackage, nullptr);
    CameraGarageService::Install(nullptr);
}

// ---- the car loader

class CarLoaderSteps : public ::testing::Test {
protected:
    // Declared before the loader reference, so the backend is installed when the loader is first
    // fetched. Its destructor releases the loader, which gives each test a new one.
    SceneDoubles doubles;
    FECarLoader& loader = FECarLoader::Get();
};

TEST_F(CarLoaderSteps, TwoLoadsInQuickSuccession) {
    loader.Load(Ride(0x1111));
    EXPECT_EQ(doubles.loader.slots, (std::vector<int>{2}));
    EXPECT_EQ(doubles.loader.services, 1);
    // Only one load runs at a time. The second ride is kept as pending and marked for reload
    // instead of being given to the backend.
    loader.Load(Ride(0x2222));
    EXPECT_TRUE(loader.IsReloadNeeded());
    EXPECT_EQ(doubles.loader.slots.size(), 1u) << "the second waits";
    loader.Update();
    EXPECT_FALSE(loader.IsReady());

    doubles.loader.loaded.insert(1);
    // Finishing load 1 makes it the current car, tells the root, and in the same update starts the
    // pending ride in the other slot.
    loader.Update();
    EXPECT_EQ(doubles.loader.events, (std::vector<int>{0}));
    EXPECT_EQ(loader.GetLoadedId(), 1u);
    EXPECT_EQ(loader.GetCurrent().mCarType, 0x1111u);
    EXPECT_FALSE(loader.IsReady()) << "the pending car is loading";
    EXPECT_EQ(doubles.loader.slots, (std::vector<int>{2, 1})) << "a new car type alternates the slot";
    EXPECT_EQ(doubles.loader.carTypes.back(), 0x2222u);

    doubles.loader.loaded.insert(2);
    loader.Update();
    EXPECT_TRUE(loader.IsReady());
    EXPECT_EQ(loader.GetLoadedId(), 2u);
    // The old car is unloaded only once its replacement is in, so there is a car to draw
    // throughout.
    EXPECT_EQ(doubles.loader.unloaded, (std::vector<uint32_t>{1}));
    EXPECT_EQ(doubles.loader.events, (std::vector<int>{0, 0}));

    // The same car type again keeps the slot.
    loader.Load(Ride(0x2222));
    EXPECT_EQ(doubles.loader.slots.back(), 1);
}

TEST_F(CarLoaderSteps, OldCarGoesAtOnceOutsideTheCustomiseFlow) {
    loader.Load(Ride(0x1111));
    doubles.loader.loaded.insert(1);
    loader.Update();
    // Load 2 is never marked as loaded in this test, so the unload below can only come from
    // leaving the customise flow.
    loader.Load(Ride(0x2222));
    doubles.loader.customizing = true;
    loader.Update();
    EXPECT_TRUE(doubles.loader.unloaded.empty()) << "kept while customising";
    doubles.loader.customizing = false;
    loader.Update();
    EXPECT_EQ(doubles.loader.unloaded, (std::vector<uint32_t>{1}));
    // The price of unloading early: until load 2 is in there is no loaded car at all.
    EXPECT_FALSE(loader.HasLoadedCar());
}

TEST_F(CarLoaderSteps, ReskinFastPath) {
    loader.Load(Ride(0x1111));
    doubles.loader.loaded.insert(1);
    loader.Update();
    ASSERT_TRUE(loader.HasRenderInfo());
    // Removes the event of the full load, so that the next check sees only the one caused by the
    // re-skin.
    doubles.loader.events.clear();

    // Compositing finished at once: the root hears it straight away.
    loader.Load(Ride(0x1111), true);
    // The re-skin works on the car already loaded, id 1, so the loader stays ready and no slot
    // changes.
    EXPECT_EQ(doubles.loader.compositing, (std::vector<uint32_t>{1}));
    EXPECT_EQ(doubles.loader.events, (std::vector<int>{0}));
    EXPECT_EQ(doubles.loader.slots.size(), 1u) << "no reload";
    EXPECT_TRUE(loader.IsReady());

    // Compositing still running: the event follows when it finishes.
    doubles.loader.events.clear();
    // With compositing at 1 the event has to wait. Each update asks again, and the root is told
    // only after the state reaches 2.
    doubles.loader.compositingState = 1;
    loader.Load(Ride(0x1111), true);
    EXPECT_TRUE(doubles.loader.events.empty());
    loader.Update();
    EXPECT_TRUE(doubles.loader.events.empty());
    doubles.loader.compositingState = 2;
    loader.Update();
    EXPECT_EQ(doubles.loader.events, (std::vector<int>{0}));

    // Without drawing information the re-skin is a full load.
    doubles.loader.withRenderInfo = false;
    loader.Load(Ride(0x3333));
    doubles.loader.loaded.insert(2);
    loader.Update();
    loader.Load(Ride(0x3333), true);
    // Three loads in all: 0x1111, 0x3333 and this re-skin, which fell back to a full load. The two
    // re-skins before it added none.
    EXPECT_EQ(doubles.loader.slots.size(), 3u);
}

TEST_F(CarLoaderSteps, ARideWithoutCarTypeResetsTheLoader) {
    loader.Load(Ride(0x1111));
    doubles.loader.loaded.insert(1);
    loader.Update();
    loader.Load(Ride(0x2222));
    // Load 1 is in and load 2 still on its way. The reset has to unload both, or the unfinished
    // car would stay with the backend with nobody left to release it.
    loader.Load(Ride(0));
    EXPECT_FALSE(loader.HasLoadedCar());
    EXPECT_FALSE(loader.IsLoadInFlight());
    EXPECT_FALSE(loader.IsReady());
    EXPECT_EQ(doubles.loader.unloaded, (std::vector<uint32_t>{1, 2}));
}

} // namespace
