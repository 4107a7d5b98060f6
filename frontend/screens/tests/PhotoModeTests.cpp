// Photo mode: the framing sub-states and the one without camera control,
// the trigger zoom's 0.3 s, the stick's limits, the upload gate, the legend
// toggle, the garage camera handed back, and the full pause menu's item.
#include "frontend/screens/race/FEPause.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALServices.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/screens/common/FEShellServices.h"

#include "camera/GarageDebugCameraMovers.h"
#include "core/Timer.h"
#include "game/events/EventSys.h"
#include "tools/mkdata/PhotoModeSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fetest;
using namespace FEPhotoModeStates;
using screentest::PackageBuilder;
using screentest::Shown;
using P = FEPhotoModeStateManager;

// A parent whose Start() does nothing, so that a flow can be constructed and finish without
// another flow reacting to it.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

// Answers photo mode's questions about camera, car and stick from plain fields that a test sets
// before or between updates. It also counts how often the garage camera is given back.
class Hooks final : public FEPhotoModeHooks {
public:
    SelectCarCameraMover* GarageCamera() override { return garage; }
    void ReleaseGarageCamera() override { ++released; }
    // The x of 10 is what the framing test expects to find again as the orbit point of the flow's
    // own camera.
    bool FirstPlayerVehiclePosition(bVector3& out) override {
        out = bVector3{10.0f, 20.0f, 0.0f, 0.0f};
        return true;
    }
    // The outputs are written even when the stick is inactive, so the flow has to heed the return
    // value. The last stick case depends on this: x is 10, the stick is inactive, and the car must
    // not turn.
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

// Holds a one-screen front end and the services photo mode asks for. Values that are read while
// the flow opens, such as the login, the wheel or the garage camera, have to be set before Open().
class PhotoMode : public ::testing::Test {
protected:
    void SetUp() override {
        PackageBuilder b(P::kPackage);
        b.Text(P::kLegendText).Image(P::kUploadPrompt).Image(P::kWheelPrompts).Image(P::kPadPrompts);
        records.images[P::kPackage] = BuildPackage(b.spec);
        cFEng::CreateFEng();
        RegisterPhotoMode();
        // The tick counter is set by hand and moves when a test adds to it, so the zoom's time
        // limit can be hit to the tick.
        RealTimeTicks = 1000;
    }
    void TearDown() override {
        // The screen was built on a package that cFEng loaded, so it goes before cFEng does. The
        // queue is pumped last so that events still waiting do not reach the next test.
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // The flow started with its screen up and activated.
    std::unique_ptr<P> Open(int entry, int32_t car = 77) {
        auto flow = std::make_unique<P>(&parent, entry, car);
        flow->Start();
        // A second Open() in the same test reuses the screen. Whatever the first flow left on it,
        // such as a hidden prompt, is still there for the second.
        if (screen == nullptr) {
            cFEng::Get()->PushPackage(P::kPackage, 0);
            cFEng::Get()->UpdateEngineNow();
            screen = std::make_unique<FePhotoModeMenuScreen>(
                ScreenConstructorData{P::kPackage, cFEng::Get()->FindPackage(P::kPackage), 0});
        }
        // Activation comes after the screen is up because the flow then writes the legend and
        // prompts into the package's objects.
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

    // The order of these members matters: each service object stands before the Scoped that
    // installs it. Members are destroyed in reverse, so a service is uninstalled while the object
    // behind it still exists.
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
    // One frame before the press gives the resting distance, against which the zoomed frame is
    // measured.
    const float d0 = Frame(camera).distance;
    flow->OnLeftTriggerPressed();
    // The limit is inclusive. Exactly kZoomTicks after the press the zoom still runs, and one
    // frame moves the distance by kZoomRate * 0.125; one tick later the distance stands still.
    RealTimeTicks += P::kZoomTicks;
    flow->Update();
    const float d1 = Frame(camera).distance;
    EXPECT_NEAR(d1 - d0, P::kZoomRate * 0.125f, 1e-4f) << "zooming within 0.3 s of the press";
    RealTimeTicks += 1;
    flow->Update();
    EXPECT_EQ(Frame(camera).distance, d1) << "the zoom stops after 0.3 s";
    // A new press opens a new time window although the counter has not moved since the last one
    // ran out. The right trigger brings the camera closer, hence the negative difference.
    flow->OnRightTriggerPressed();
    flow->Update();
    EXPECT_NEAR(Frame(camera).distance - d1, -P::kZoomRate * 0.125f, 1e-4f);
    // Destroying the flow clears Get(). As it made this camera itself, it must not call
    // ReleaseGarageCamera().
    flow.reset();
    EXPECT_EQ(P::Get(), nullptr);
    EXPECT_EQ(hooks.released, 0) << "a camera of its own is not the garage's";
}

TEST_F(PhotoMode, StickInputIsClampedAndStopsWhenReleased) {
    auto flow = Open(0);
    SelectCarCameraMover* camera = flow->GetCamera();
    const float yaw0 = Frame(camera).yaw;
    // The stick's x going in and the degrees one frame should turn: 100 is held to 25 and -100 to
    // -25, 3 passes unchanged, NaN counts as 0, and an inactive stick gives 0 whatever x says.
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
        // The difference is brought back into -180 to 180 in case the yaw wrapped. Going from 350
        // to 15 gives -335, and adding 360 makes it the real turn of 25.
        if (turned > 180.0f) turned -= 360.0f;
        if (turned < -180.0f) turned += 360.0f;
        EXPECT_NEAR(turned, c.turn, 1e-3f) << c.x << " active " << c.active;
        yaw = next;
    }
}

TEST_F(PhotoMode, OutOfTheRaceShowsTheScreenWithoutCameraControl) {
    // With this value at 1 the flow starts in kNoControl instead of kFraming, although the entry
    // is the same 0.
    data.values[1059] = 1;
    auto flow = Open(0);
    EXPECT_EQ(flow->GetSubState(), kNoControl);
    EXPECT_FALSE(flow->IsActive());
    EXPECT_EQ(flow->GetCamera(), nullptr);
    EXPECT_EQ(Legend(), P::kLegendShown) << "the screen is still refreshed";
    // There is no camera in this sub-state, so the triggers, directions and stick have to be
    // accepted without reaching for one. Back still works and ends with result 0.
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
        // The block destroys the first flow before the second one is opened on the same screen.
        auto flow = Open(0);
        EXPECT_FALSE(Shown(Object(P::kUploadPrompt)));
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), kFraming) << "no upload without a login";
        EXPECT_NE(flow->GetPreviousSubState(), kUpload);
    }
    online.loggedIn = true;
    // Logged out, the first flow hid the prompt on the screen that both flows share. It is shown
    // again by hand here, so the check is that a logged-in flow leaves it visible.
    FEngSetVisible(Object(P::kUploadPrompt), true);
    auto flow = Open(0);
    EXPECT_TRUE(Shown(Object(P::kUploadPrompt)));
    // The upload asks first; declined, the flow is back where it was.
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kUpload);
    ASSERT_NE(UploadPhotoStateManager::Live(), nullptr);
    EXPECT_EQ(UploadPhotoStateManager::Live()->GetSubState(), UploadPhotoStateManager::kAsk);
    EXPECT_EQ(UploadPhotoStateManager::Live()->GetCarId(), 77);
    // Back at the question finishes the upload flow, and photo mode returns to framing by itself.
    // The previous sub-state proves that the upload was really entered.
    UploadPhotoStateManager::Live()->OnBack();
    EXPECT_EQ(flow->GetPreviousSubState(), kUpload);
    EXPECT_EQ(flow->GetSubState(), kFraming);
    // The message that hides the prompt.
    flow->OnConnectionLost();
    EXPECT_FALSE(Shown(Object(P::kUploadPrompt)));
}

TEST_F(PhotoMode, StartTogglesTheLegendAndAWheelShowsItsPrompts) {
    wheel.wheel = true;
    auto flow = Open(0);
    EXPECT_TRUE(Shown(Object(P::kWheelPrompts)));
    EXPECT_FALSE(Shown(Object(P::kPadPrompts)));
    // The flag and the text names run opposite ways: kLegendShown is displayed while IsLegendOn()
    // is false, and kLegendHidden while it is true.
    flow->OnStart();
    EXPECT_TRUE(flow->IsLegendOn());
    EXPECT_EQ(Legend(), P::kLegendHidden);
    flow->OnStart();
    EXPECT_FALSE(flow->IsLegendOn());
    EXPECT_EQ(Legend(), P::kLegendShown);
}

// The sample's own package carries what the screen prints and hides, and
// the sample's texts hold both legends.
TEST_F(PhotoMode, TheSamplesPackageShowsThePadPromptsAndTheLegend) {
    // Replaces the fixture's package image, which has to happen before Open() pushes the package.
    records.images[P::kPackage] = SampleData::PhotoModePackage();
    auto flow = Open(0);
    for (uint32_t object : {P::kLegendText, P::kUploadPrompt, P::kWheelPrompts, P::kPadPrompts})
        ASSERT_NE(Object(object), nullptr) << std::hex << object;
    EXPECT_TRUE(Shown(Object(P::kPadPrompts)));
    EXPECT_FALSE(Shown(Object(P::kWheelPrompts)));
    EXPECT_FALSE(Shown(Object(P::kUploadPrompt))) << "offline";
    EXPECT_EQ(Legend(), P::kLegendShown);
    std::vector<uint32_t> texts;
    // Starting from an empty list, the result holds just what the sample adds, so both the hashes
    // and their order can be compared.
    for (const FEWriters::LanguageString& t : SampleData::WithPhotoModeTexts({}))
        texts.push_back(t.hash);
    EXPECT_EQ(texts, (std::vector<uint32_t>{P::kLegendShown, P::kLegendHidden}));
}

TEST_F(PhotoMode, GarageCameraIsBorrowedAndHandedBackStill) {
    // Declared before the flow, so the borrowed camera outlives it.
    SelectCarCameraMover garage(1);
    hooks.garage = &garage;
    auto flow = Open(1);
    EXPECT_EQ(flow->GetSubState(), kFramingFromGarage);
    EXPECT_EQ(flow->GetCamera(), &garage);
    EXPECT_FALSE(flow->OwnsCamera());
    hooks.stickActive = true;
    hooks.stickX = 10.0f;
    flow->Update();
    // The yaw is taken after a frame with the stick at 10. If destroying the flow left that input
    // on the camera, the next frame would turn it further and the last check would fail.
    const float yaw = Frame(&garage).yaw;
    flow.reset();
    EXPECT_EQ(hooks.released, 1);
    EXPECT_EQ(Frame(&garage).yaw, yaw) << "the orbit inputs are 0 again";
}

TEST_F(PhotoMode, OtherEntryValuesDoNothing) {
    // Entries 0 and 1 lead to the two framing sub-states. With 5, Start() must not request a
    // sub-state, which shows as -1, so no screen is needed here.
    P flow(&parent, 5, 1);
    flow.Start();
    EXPECT_EQ(flow.GetNextSubState(), -1);
}

// The photo upload as the data layer's online side sees it; a failure can
// be reported from inside the upload command, as a missing picture is.
class Uploader final : public NullDALOnlinePlay {
public:
    bool UploadPhoto(int32_t car, int slot) override {
        calls.push_back("upload " + std::to_string(car) + " " + std::to_string(slot));
        // The failure arrives before this call has returned true. The flow must therefore be ready
        // for the answer before it sends the command, and must not overwrite kFailed with
        // kUploading when it sees the true.
        if (failAtOnce) UploadPhotoStateManager::Live()->OnPhotoNotUploaded(-105);
        return true;
    }
    void CancelPhoto() override { calls.push_back("cancel"); }
    // The fields are filled even when hasPhoto is false, so the return value alone tells the flow
    // whether there is a picture.
    bool GetPhotoRequest(DALPhotoRequest& out) override {
        out.data = "P";
        out.size = 1;
        return hasPhoto;
    }
    // Records the overwrite and ignores the callback, so the outcome has to come from the test
    // through OnPhotoUploaded().
    bool SendBlob(const char*, const void*, uint32_t, void (*)(void*, int), void*, uint32_t) override {
        calls.push_back("overwrite");
        return true;
    }
    bool failAtOnce = false;
    bool hasPhoto = true;
    std::vector<std::string> calls;
};

// Keeps the results its child reports. An empty list means the child is still running, which the
// tests use to decide whether the upload pointer may still be used.
class ResultParent final : public FEStateManager {
public:
    ResultParent() : FEStateManager(nullptr) {}
    void Start() override {}
    void OnChildFinished(int result) override { results.push_back(result); }
    std::vector<int> results;
};

class PhotoUploadFlow : public PhotoMode {
protected:
    using U = UploadPhotoStateManager;
    // Makes a login that does nothing on its own, so the upload flow waits in kLogin until the
    // test calls ChildFinished(). The entry value is noted for checking.
    static FEStateManager* MakeLogin(const FEFlowRequest& r) {
        LoginEntries().push_back(r.entryValue);
        return new ResultParent();
    }
    // Static because MakeLogin is a plain function without access to the fixture. The list
    // survives from test to test, so a test that reads it clears it first.
    static std::vector<int>& LoginEntries() {
        static std::vector<int> entries;
        return entries;
    }
    // The flow started under the recording parent.
    U* Begin(int32_t car = 77) {
        // The constructor already sets Live(). The raw pointer is then handed to the parent, and
        // no test deletes it.
        auto* upload = new U(&results, car);
        EXPECT_EQ(U::Live(), upload);
        results.PushChild(upload, 4);
        return upload;
    }
    // Index 0 declines, cancels or dismisses a notice, and index 1 accepts or tries again.
    void Press(U* upload, int index) { upload->OnButtonSelected(FEDialogScreen::kNormalSet[index]); }

    Uploader uploader;
    DALOnlinePlayService::Scoped uploaderInstalled{uploader};
    FEFlows::ScopedRow loginRow{U::kLoginFlow, &MakeLogin};
    ResultParent results;
};

// The upload's questions and answers, walked from the start to each result.
TEST_F(PhotoUploadFlow, EachWayThroughTheQuestionsEndsWithItsResult) {
    struct Case {
        const char* name;
        bool loggedIn, failAtOnce;
        std::vector<int> presses; // -1 back, -2 uploaded, -3 failed 7009, -4 slots full, -5 online lost
        // The sub-states in the order they are seen, starting with the first one. The state after
        // the flow has finished is not recorded, so "declined" lists only kAsk.
        std::vector<int> subStates;
        std::vector<std::string> calls;
        // Empty when the presses leave the flow still running, as in the case of the missing
        // picture.
        std::vector<int> results;
    } cases[] = {
        {"uploaded", true, false, {1, -2, 0}, {U::kAsk, U::kUploading, U::kDone}, {"upload 77 3"}, {3}},
        {"declined", true, false, {0}, {U::kAsk}, {}, {0}},
        {"back at the question", true, false, {-1}, {U::kAsk}, {}, {0}},
        {"failed, tried again", true, false, {1, -3, 1, -2, 0},
         {U::kAsk, U::kUploading, U::kFailed, U::kUploading, U::kDone}, {"upload 77 3", "upload 77 3"}, {3}},
        {"no picture, reported at once", true, true, {1}, {U::kAsk, U::kFailed}, {"upload 77 3"}, {}},
        {"slots full, overwritten", true, false, {1, -4, 1, -2, 0},
         {U::kAsk, U::kUploading, U::kSlotsFull, U::kUploading, U::kDone}, {"upload 77 3", "overwrite"}, {3}},
        {"slots full, kept", true, false, {1, -4, 0}, {U::kAsk, U::kUploading, U::kSlotsFull},
         {"upload 77 3", "cancel"}, {0}},
        {"cancelled while uploading", true, false, {1, 0}, {U::kAsk, U::kUploading}, {"upload 77 3", "cancel"}, {0}},
        {"back while uploading", true, false, {1, -1}, {U::kAsk, U::kUploading}, {"upload 77 3", "cancel"}, {0}},
        {"lost while uploading", true, false, {1, -5, 0}, {U::kAsk, U::kUploading, U::kOffline},
         {"upload 77 3"}, {2}},
    };
    // For example "slots full, overwritten": 1 sends "upload 77 3", -4 reports the slots full, 1
    // sends "overwrite" and returns to kUploading, -2 leads to kDone, and 0 finishes with result
    // 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        online.loggedIn = c.loggedIn;
        uploader.failAtOnce = c.failAtOnce;
        uploader.calls.clear();
        results.results.clear();
        U* upload = Begin();
        std::vector<int> seen{upload->GetSubState()};
        for (int press : c.presses) {
            if (!results.results.empty()) break;
            switch (press) {
            case -1: upload->OnBack(); break;
            case -2: upload->OnPhotoUploaded(); break;
            case -3: upload->OnPhotoNotUploaded(7009); break;
            case -4: upload->OnPhotoNotUploaded(0); break;
            case -5: upload->OnConnectionLost(); break;
            default: Press(upload, press); break;
            }
            // The result is tested first, so a flow that has already finished is not asked for its
            // sub-state.
            if (results.results.empty() && upload->GetSubState() != seen.back())
                seen.push_back(upload->GetSubState());
        }
        EXPECT_EQ(c.subStates, seen);
        EXPECT_EQ(c.calls, uploader.calls);
        EXPECT_EQ(c.results, results.results);
        // A case that ends without a result is closed by hand, so that the next Begin() does not
        // start beside a running flow.
        if (results.results.empty()) upload->ExitWithResult(0, false);
        EventSys::PumpGeneralQueue();
    }
}

// Nothing that could be sent is a failure, not an endless "uploading": a
// photo without a car, and an overwrite with no photo left to send.
TEST_F(PhotoUploadFlow, WhatCannotBeSentFailsAtOnce) {
    online.loggedIn = true;
    // Without a car the accepted question goes straight to kFailed, and UploadPhoto() is not
    // called at all.
    U* upload = Begin(-1);
    Press(upload, 1);
    EXPECT_EQ(U::kFailed, upload->GetSubState());
    EXPECT_TRUE(uploader.calls.empty());
    upload->ExitWithResult(0, false);
    EventSys::PumpGeneralQueue();

    // The upload itself still goes out here, as the picture is asked for only when a full slot is
    // to be overwritten. GetPhotoRequest() then returns false, and the flow fails without calling
    // SendBlob().
    uploader.hasPhoto = false;
    upload = Begin();
    Press(upload, 1);
    upload->OnPhotoNotUploaded(0);
    ASSERT_EQ(U::kSlotsFull, upload->GetSubState());
    Press(upload, 1);
    EXPECT_EQ(U::kFailed, upload->GetSubState());
    EXPECT_EQ(std::vector<std::string>{"upload 77 3"}, uploader.calls) << "no overwrite was sent";
    upload->ExitWithResult(0, false);
    EventSys::PumpGeneralQueue();
}

// Logged out the login comes first (entry 1); what it leaves decides.
TEST_F(PhotoUploadFlow, LoggedOutTheLoginComesFirst) {
    LoginEntries().clear();
    online.loggedIn = false;
    U* upload = Begin();
    EXPECT_EQ(U::kLogin, upload->GetSubState());
    EXPECT_EQ(std::vector<int>{U::kLoginEntry}, LoginEntries());
    online.loggedIn = true;
    upload->ChildFinished(0);
    EXPECT_EQ(U::kAsk, upload->GetSubState());
    // Logged out again before the answer: not online, and the result says so.
    online.loggedIn = false;
    // The login is checked again when the question is accepted, not just at the start, so losing
    // it in between gives kOffline and no upload.
    Press(upload, 1);
    EXPECT_EQ(U::kOffline, upload->GetSubState());
    EXPECT_TRUE(uploader.calls.empty());
    Press(upload, 0);
    EXPECT_EQ(std::vector<int>{U::kNotOnline}, results.results);
    EventSys::PumpGeneralQueue();

    // A login that fails leaves the flow on "not online".
    upload = Begin();
    // The child's result is 0, the same as after the login that worked. What differs is
    // IsOnlineLoggedIn(), which is what the flow goes by.
    upload->ChildFinished(0);
    EXPECT_EQ(U::kOffline, upload->GetSubState());
    upload->ExitWithResult(0, false);
    EventSys::PumpGeneralQueue();

    // The login lost at a question goes back to "not online".
    online.loggedIn = true;
    upload = Begin();
    // At the question the loss only requests kLost, and ProcessTransitions() carries it on to
    // kOffline. While uploading, the same message reaches kOffline without that extra call.
    upload->OnConnectionLost();
    EXPECT_EQ(U::kLost, upload->GetNextSubState());
    upload->ProcessTransitions();
    EXPECT_EQ(U::kOffline, upload->GetSubState());
    upload->ExitWithResult(0, false);
    EventSys::PumpGeneralQueue();
}

// The full pause menu opens photo mode for the player's car.
TEST_F(PhotoMode, PauseMenuItemOpensPhotoModeForThePlayersCar) {
    data.values[6002] = 42;
    FEPauseStateManager pause(&parent);
    pause.Start();
    ASSERT_EQ(pause.GetSubState(), FEPauseStates::kMenu);
    pause.OnItemChosen(FEPauseStateManager::kItemPhotoMode, 0);
    EXPECT_EQ(pause.GetSubState(), FEPauseStates::kPhotoMode);
    // Takes ownership of the photo flow that the pause menu made. Declared after the pause flow,
    // it is destroyed before its parent.
    std::unique_ptr<FEStateManager> photo(pause.GetReturnTarget());
    ASSERT_EQ(photo.get(), P::Get());
    EXPECT_EQ(P::Get()->GetCarId(), 42);
    EXPECT_EQ(P::Get()->GetEntryValue(), 0);
}

} // namespace
