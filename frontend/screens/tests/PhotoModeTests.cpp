// Photo mode: the framing sub-states and the one without camera control,
// the trigger zoom's 0.3 s, the stick's limits, the upload gate, the legend
// toggle, the garage camera handed back, and the full pause menu's item.
#include "frontend/screens/race/FEPause.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/screens/common/FEShellServices.h"

#include "camera/GarageDebugCameraMovers.h"
#include "core/Timer.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace fetest;
using namespace FEPhotoModeStates;
using screentest::PackageBuilder;
using screentest::Shown;
using P = FEPhotoModeStateManager;

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

class Hooks final : public FEPhotoModeHooks {
public:
    SelectCarCameraMover* GarageCamera() override { return garage; }
    void ReleaseGarageCamera() override { ++released; }
    bool FirstPlayerVehiclePosition(bVector3& out) override {
        out = bVector3{10.0f, 20.0f, 0.0f, 0.0f};
        return true;
    }
    bool Stick(float& x, float& y) override {
        x = stickX;
        y = stickY;
        return stickActive;
    }
    SelectCarCameraMover* garage = nullptr;
    int released = 0;
    bool stickActive = false;
    float stickX = 0.0f, stickY = 0.0f;
};

class Online final : public FEShellServices {
public:
    bool IsOnlineLoggedIn() override { return loggedIn; }
    bool loggedIn = false;
};

class Wheel final : public FERootHooks {
public:
    bool DeviceOffersWheel(int) override { return wheel; }
    bool wheel = false;
};

class PhotoMode : public ::testing::Test {
protected:
    void SetUp() override {
        PackageBuilder b(P::kPackage);
        b.Text(P::kLegendText).Image(P::kUploadPrompt).Image(P::kWheelPrompts).Image(P::kPadPrompts);
        records.images[P::kPackage] = BuildPackage(b.spec);
        cFEng::CreateFEng();
        RegisterPhotoMode();
        RealTimeTicks = 1000;
    }
    void TearDown() override {
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // The flow started with its screen up and activated.
    std::unique_ptr<P> Open(int entry, int32_t car = 77) {
        auto flow = std::make_unique<P>(&parent, entry, car);
        flow->Start();
        if (screen == nullptr) {
            cFEng::Get()->PushPackage(P::kPackage, 0);
            cFEng::Get()->UpdateEngineNow();
            screen = std::make_unique<FePhotoModeMenuScreen>(
                ScreenConstructorData{P::kPackage, cFEng::Get()->FindPackage(P::kPackage), 0});
        }
        flow->OnActivate();
        return flow;
    }
    FEObject* Object(uint32_t hash) { return FEngFindObject(P::kPackage, hash); }
    uint32_t Legend() { return static_cast<FEString*>(Object(P::kLegendText))->languageHash; }
    // The camera's pose after a frame of 1/60 s.
    static SelectCarCameraMover::Pose Frame(SelectCarCameraMover* camera) {
        camera->Update(1.0f / 60.0f);
        return camera->GetPose();
    }

    ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    screentest::Values data;
    ScopedScreenDataAccess access{data};
    Hooks hooks;
    FEPhotoModeHooksService::Scoped hooksInstalled{hooks};
    Online online;
    FEShellServicesService::Scoped onlineInstalled{online};
    Wheel wheel;
    FERootHooksService::Scoped wheelInstalled{wheel};
    Parent parent;
    std::unique_ptr<FePhotoModeMenuScreen> screen;
};

TEST_F(PhotoMode, FramingOrbitsTheCarAndATriggerZoomsForAtMostPointThreeSeconds) {
    auto flow = Open(0);
    EXPECT_EQ(P::Get(), flow.get());
    EXPECT_EQ(flow->GetSubState(), kFraming);
    EXPECT_TRUE(flow->IsActive());
    ASSERT_TRUE(flow->OwnsCamera());
    EXPECT_EQ(flow->GetCameraSet(), 1);
    SelectCarCameraMover* camera = flow->GetCamera();
    EXPECT_EQ(camera->GetPose().orbitPoint.x, 10.0f);
    EXPECT_EQ(camera->GetPose().fov, 50.0f);
    EXPECT_EQ(Legend(), P::kLegendShown);
    EXPECT_TRUE(Shown(Object(P::kPadPrompts)));
    EXPECT_FALSE(Shown(Object(P::kWheelPrompts)));
    const float d0 = Frame(camera).distance;
    flow->OnLeftTriggerPressed();
    RealTimeTicks += P::kZoomTicks;
    flow->Update();
    const float d1 = Frame(camera).distance;
    EXPECT_NEAR(d1 - d0, P::kZoomRate * 0.125f, 1e-4f) << "zooming within 0.3 s of the press";
    RealTimeTicks += 1;
    flow->Update();
    EXPECT_EQ(Frame(camera).distance, d1) << "the zoom stops after 0.3 s";
    flow->OnRightTriggerPressed();
    flow->Update();
    EXPECT_NEAR(Frame(camera).distance - d1, -P::kZoomRate * 0.125f, 1e-4f);
    flow.reset();
    EXPECT_EQ(P::Get(), nullptr);
    EXPECT_EQ(hooks.released, 0) << "a camera of its own is not the garage's";
}

TEST_F(PhotoMode, StickInputIsClampedAndStopsWhenReleased) {
    auto flow = Open(0);
    SelectCarCameraMover* camera = flow->GetCamera();
    const float yaw0 = Frame(camera).yaw;
    struct Case {
        bool active;
        float x;
        float turn;
    } cases[] = {{true, 100.0f, 25.0f},
                 {true, -100.0f, -25.0f},
                 {true, 3.0f, 3.0f},
                 {true, std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {false, 10.0f, 0.0f}};
    float yaw = yaw0;
    for (const Case& c : cases) {
        hooks.stickActive = c.active;
        hooks.stickX = c.x;
        flow->Update();
        const float next = Frame(camera).yaw;
        float turned = next - yaw;
        if (turned > 180.0f) turned -= 360.0f;
        if (turned < -180.0f) turned += 360.0f;
        EXPECT_NEAR(turned, c.turn, 1e-3f) << c.x << " active " << c.active;
        yaw = next;
    }
}

TEST_F(PhotoMode, OutOfTheRaceShowsTheScreenWithoutCameraControl) {
    data.values[1059] = 1;
    auto flow = Open(0);
    EXPECT_EQ(flow->GetSubState(), kNoControl);
    EXPECT_FALSE(flow->IsActive());
    EXPECT_EQ(flow->GetCamera(), nullptr);
    EXPECT_EQ(Legend(), P::kLegendShown) << "the screen is still refreshed";
    flow->OnLeftTriggerPressed();
    flow->OnLeft(0);
    flow->OnUp();
    hooks.stickActive = true;
    flow->Update();
    EXPECT_EQ(flow->GetCamera(), nullptr);
    flow->OnBack();
    EXPECT_EQ(flow->GetResult(), 0);
}

TEST_F(PhotoMode, UploadNeedsTheLoginAndTheFirstPlayer) {
    {
        auto flow = Open(0);
        EXPECT_FALSE(Shown(Object(P::kUploadPrompt)));
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), kFraming) << "no upload without a login";
        EXPECT_NE(flow->GetPreviousSubState(), kUpload);
    }
    online.loggedIn = true;
    FEngSetVisible(Object(P::kUploadPrompt), true);
    auto flow = Open(0);
    EXPECT_TRUE(Shown(Object(P::kUploadPrompt)));
    // The upload returns at once; the flow is back where it was.
    flow->OnAccept();
    EXPECT_EQ(flow->GetPreviousSubState(), kUpload);
    EXPECT_EQ(flow->GetSubState(), kFraming);
    // The message that hides the prompt.
    flow->Slot36();
    EXPECT_FALSE(Shown(Object(P::kUploadPrompt)));
}

TEST_F(PhotoMode, StartTogglesTheLegendAndAWheelShowsItsPrompts) {
    wheel.wheel = true;
    auto flow = Open(0);
    EXPECT_TRUE(Shown(Object(P::kWheelPrompts)));
    EXPECT_FALSE(Shown(Object(P::kPadPrompts)));
    flow->OnStart();
    EXPECT_TRUE(flow->IsLegendOn());
    EXPECT_EQ(Legend(), P::kLegendHidden);
    flow->OnStart();
    EXPECT_FALSE(flow->IsLegendOn());
    EXPECT_EQ(Legend(), P::kLegendShown);
}

TEST_F(PhotoMode, GarageCameraIsBorrowedAndHandedBackStill) {
    SelectCarCameraMover garage(1);
    hooks.garage = &garage;
    auto flow = Open(1);
    EXPECT_EQ(flow->GetSubState(), kFramingFromGarage);
    EXPECT_EQ(flow->GetCamera(), &garage);
    EXPECT_FALSE(flow->OwnsCamera());
    hooks.stickActive = true;
    hooks.stickX = 10.0f;
    flow->Update();
    const float yaw = Frame(&garage).yaw;
    flow.reset();
    EXPECT_EQ(hooks.released, 1);
    EXPECT_EQ(Frame(&garage).yaw, yaw) << "the orbit inputs are 0 again";
}

TEST_F(PhotoMode, OtherEntryValuesDoNothingAndTheUploadReturnsAtOnce) {
    P flow(&parent, 5, 1);
    flow.Start();
    EXPECT_EQ(flow.GetNextSubState(), -1);
    UploadPhotoStateManager upload(&parent, 9);
    upload.Start();
    EXPECT_EQ(upload.GetResult(), 0);
}

// The full pause menu opens photo mode for the player's car.
TEST_F(PhotoMode, PauseMenuItemOpensPhotoModeForThePlayersCar) {
    data.values[6002] = 42;
    FEPauseStateManager pause(&parent);
    pause.Start();
    ASSERT_EQ(pause.GetSubState(), FEPauseStates::kMenu);
    pause.OnItemChosen(FEPauseStateManager::kItemPhotoMode, 0);
    EXPECT_EQ(pause.GetSubState(), FEPauseStates::kPhotoMode);
    std::unique_ptr<FEStateManager> photo(pause.GetReturnTarget());
    ASSERT_EQ(photo.get(), P::Get());
    EXPECT_EQ(P::Get()->GetCarId(), 42);
    EXPECT_EQ(P::Get()->GetEntryValue(), 0);
}

} // namespace
