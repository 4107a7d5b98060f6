/*
 * Runs photo mode and the upload dialogs that open from it. On activation, a flow that allows
 * framing picks up a camera; from then on Update feeds it the stick while Trigger sets a zoom that
 * Update later stops. Accept pushes the upload flow as a child, carrying the car id, and the mode
 * returns to its earlier sub-state when that child ends. The upload flow is driven by its
 * sub-state, which picks the dialog shown and decides what a button or the back key means. Login
 * is tested again at several steps, since it can be lost while a dialog is open.
 */
#include "frontend/screens/race/FEPhotoMode.h"

#include "frontend/dal/DALOnline.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/options/FEOptionsServices.h"

#include "camera/Camera.h"
#include "camera/GarageDebugCameraMovers.h"
#include "core/Hash.h"
#include "core/Timer.h"

#include <cmath>
#include <utility>

namespace {

using namespace FEPhotoModeStates;

constexpr DALDataId kDalOut = 1059;
constexpr DALDataId kDalWideScreen = 5065;
constexpr uint32_t kRefusedSound = 0x3C5B27BEu;

// Neither pointer owns its object. The constructor sets it, and the destructor clears it only if
// it still points at the dying object, so a newer instance stays reachable.
FEPhotoModeStateManager* gPhotoMode = nullptr;
FePhotoModeMenuScreen* gPhotoScreen = nullptr;

// Without a root the answer is player 0, the one player CanUpload accepts.
int ActivePlayer() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayer() : 0;
}

int ActivePort() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetCurrentPlayerPort() : 0;
}

// Within the stick's limits; anything that is not a number is no input.
float ClampStick(float v) {
    // Only NaN differs from itself. Both range tests below would be false for it, so without this
    // line it would reach the camera unclamped.
    if (!(v == v)) return 0.0f;
    return v < -FEPhotoModeStateManager::kStickLimit  ? -FEPhotoModeStateManager::kStickLimit
           : v > FEPhotoModeStateManager::kStickLimit ? FEPhotoModeStateManager::kStickLimit
                                                      : v;
}

void QueueToPackage(const char* message) {
    if (cFEng* feng = cFEng::Get())
        feng->QueuePackageMessage(FEHashUpper(message), FEPhotoModeStateManager::kPackage, nullptr);
}

void SetLegend(uint32_t language) {
    if (FEObject* legend =
            FEngFindObject(FEPhotoModeStateManager::kPackage, FEPhotoModeStateManager::kLegendText))
        FEngSetLanguageHash(legend, language);
}

} // namespace

// --- the flow ----------------------------------------------------------------

FEPhotoModeStateManager::FEPhotoModeStateManager(FEStateManager* parent, int entryValue, int32_t carId)
    : FEStateManager(parent, entryValue), mCarId(carId) {
    gPhotoMode = this;
}

FEPhotoModeStateManager::~FEPhotoModeStateManager() {
    // A camera without mOwnCamera is the garage's, on loan: its orbit input is stopped before it
    // is handed back. A camera made by SetUpCamera needs neither step and is destroyed below.
    if (mCamera != nullptr && mOwnCamera == nullptr) {
        mCamera->SetOrbitInputX(0.0f, false);
        mCamera->SetOrbitInputY(0.0f, false);
        FEPhotoModeHooksService::Get().ReleaseGarageCamera();
    }
    // Cleared before mOwnCamera is reset, because it may point at that same object.
    mCamera = nullptr;
    mOwnCamera.reset();
    if (gPhotoMode == this) gPhotoMode = nullptr;
}

FEPhotoModeStateManager* FEPhotoModeStateManager::Get() {
    return gPhotoMode;
}

// Entry 1 comes from the garage and always allows framing. Entry 0 allows it only while kDalOut
// reads 0, else the mode opens in kNoControl. Any other entry value switches to no package.
// mActive stays false until OnActivate, so Update does nothing before then.
void FEPhotoModeStateManager::Start() {
    if (mEntryValue == 1) {
        SwitchToPackage(kPackage, kFramingFromGarage);
        mActive = false;
    } else if (mEntryValue == 0) {
        SwitchToPackage(kPackage, FEScreenInt(kDalOut, 0) != 0 ? kNoControl : kFraming);
        mActive = false;
    }
}

bool FEPhotoModeStateManager::CanUpload() const {
    return FEShellServicesService::Get().IsOnlineLoggedIn() && ActivePlayer() == 0;
}

void FEPhotoModeStateManager::Refresh() {
    QueueToPackage(FEScreenInt(kDalWideScreen) != 0 ? "WIDESCREEN_MODE" : "NORMAL_MODE");
    SetLegend(kLegendShown);
    // The prompt is only ever hidden in this flow, never shown again.
    if (!CanUpload()) FEngHideObject(kPackage, kUploadPrompt);
}

void FEPhotoModeStateManager::OnActivate() {
    if (mSubState < 0 || mSubState > kNoControl) return;
    Refresh();
    // Without framing the texts above are still refreshed, but no camera is set up and mActive
    // stays false, so Update never drives one.
    if (!Framing()) return;
    mActive = true;
    SetUpCamera();
    const bool wheel = FEOptionsServicesService::Get().WheelConnected(ActivePort());
    if (wheel) {
        FEngShowObject(kPackage, kWheelPrompts);
        FEngHideObject(kPackage, kPadPrompts);
    } else {
        FEngShowObject(kPackage, kPadPrompts);
        FEngHideObject(kPackage, kWheelPrompts);
    }
}

// Safe to repeat on every activation: a camera already held is kept. The garage's camera is
// preferred and leaves mOwnCamera empty, which is how the destructor knows it must be released.
void FEPhotoModeStateManager::SetUpCamera() {
    if (mCamera != nullptr) return;
    FEPhotoModeHooks& hooks = FEPhotoModeHooksService::Get();
    if (SelectCarCameraMover* garage = hooks.GarageCamera()) {
        mCamera = garage;
        return;
    }
    // Player index 1 uses camera set 2; any other index uses set 1.
    mCameraSet = ActivePlayer() == 1 ? 2 : 1;
    mOwnCamera = std::make_unique<SelectCarCameraMover>(mCameraSet);
    mCamera = mOwnCamera.get();
    bVector3 target{};
    hooks.FirstPlayerVehiclePosition(target);
    mCamera->SetTarget(target);
    // The orbit starts where the view's camera is: its direction from the
    // car gives the two angles (elevation 90 is level), its length the
    // distance.
    bVector3 eye = target;
    // With no camera to read, the eye stays on the target, the distance is 0 and the level default
    // angles below are kept.
    if (const Camera* camera = mCamera->GetCamera()) eye = camera->GetPosition();
    const float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    float elevation = 90.0f, yaw = 0.0f;
    // Guards the division: at a distance near zero, or one that is not finite, there is no usable
    // direction.
    if (distance > 1e-4f && std::isfinite(distance)) {
        const float up = dz / distance;
        // Rounding can push the ratio just past 1, where asin gives NaN, hence the clamp. With the
        // eye 3 along x and 4 up from the car, the distance is 5 and the ratio 0.8, so the
        // elevation is about 90 + 53.1 = 143.1 degrees and the yaw 0.
        elevation = 90.0f + std::asin(up < -1.0f ? -1.0f : (up > 1.0f ? 1.0f : up)) * 57.29578f;
        yaw = std::atan2(dy, dx) * 57.29578f;
    }
    mCamera->SetPose(bVector3{elevation, yaw, std::isfinite(distance) ? distance : 0.0f, 0.0f}, 0.0f, 50.0f,
                     bVector3{});
}

void FEPhotoModeStateManager::Update() {
    if (!mActive || HasActiveChild() || mCamera == nullptr) return;
    // Trigger only starts a zoom; this ends it once more than kZoomTicks have passed since the
    // last trigger. It stands before the stick is read, so the zoom ends whether or not the stick
    // reports anything.
    if (RealTimeTicks - mLastTrigger > uint32_t(kZoomTicks)) mCamera->SetZoomInput(0.0f, false);
    if (mSubState < 0 || mSubState > kNoControl) return;
    float x = 0.0f, y = 0.0f;
    if (FEPhotoModeHooksService::Get().Stick(x, y)) {
        mCamera->SetOrbitInputX(ClampStick(x), true);
        mCamera->SetOrbitInputY(ClampStick(y), true);
    } else {
        // With no stick reading the orbit input is zeroed, else the last value would remain set.
        mCamera->SetOrbitInputX(0.0f, false);
        mCamera->SetOrbitInputY(0.0f, false);
    }
}

// Left zooms with +kZoomRate and right with -kZoomRate. Each trigger renews the time stamp, so
// repeated presses keep the zoom running past kZoomTicks. In kNoControl the trigger only plays a
// sound.
void FEPhotoModeStateManager::Trigger(bool left) {
    if (Framing()) {
        FEPlayEventSound(left ? 13 : 8);
        if (mCamera != nullptr) mCamera->SetZoomInput(left ? kZoomRate : -kZoomRate, false);
        mLastTrigger = RealTimeTicks;
    } else if (mSubState == kNoControl) {
        FEPlayScreenSound(left ? 0x64D16A7Eu : 0x01ECFA6Eu);
    }
}

// The direction handlers call this in any sub-state; it is heard only in kNoControl.
void FEPhotoModeStateManager::Steer(uint32_t noControlSound) {
    if (mSubState == kNoControl) FEPlayScreenSound(noControlSound);
}

// The direction keys do not turn the camera; they stop input on it. Orbiting comes from the stick
// in Update, which sets the input again on its next pass if the stick reports.
void FEPhotoModeStateManager::OnLeft(uint32_t) {
    if (Framing() && mCamera != nullptr) mCamera->SetOrbitInputX(0.0f, false);
    Steer(0xB720A721u);
}

void FEPhotoModeStateManager::OnRight(uint32_t) {
    if (Framing() && mCamera != nullptr) mCamera->SetOrbitInputX(0.0f, false);
    Steer(0xD2164AE9u);
}

void FEPhotoModeStateManager::OnUp() {
    if (Framing() && mCamera != nullptr) mCamera->StopInput(0);
    Steer(0x3BE016EDu);
}

void FEPhotoModeStateManager::OnDown() {
    if (Framing() && mCamera != nullptr) mCamera->StopInput(0);
    Steer(0x6115967Eu);
}

void FEPhotoModeStateManager::OnStart() {
    if (FePhotoModeMenuScreen::Get() == nullptr) return;
    const bool was = mLegend;
    mLegend = !mLegend;
    // The text follows the value from before the toggle: true puts up kLegendShown and leaves
    // mLegend false.
    SetLegend(was ? kLegendShown : kLegendHidden);
    FEPlayScreenSound(0xAFEF797Du);
}

void FEPhotoModeStateManager::OnAccept() {
    if (mSubState != kFraming && mSubState != kFramingFromGarage && mSubState != kNoControl) {
        FEPlayScreenSound(kRefusedSound);
        return;
    }
    // Accept is silent here, unlike the refused sound above: the sub-state is right, but the
    // player is not logged in or is not player 0.
    if (!CanUpload()) return;
    FEFlowRequest request;
    request.parent = this;
    request.variant = mCarId;
    FEStateManager* upload = FEFlows::Create(kUploadFlowName, request);
    if (upload == nullptr) return;
    PushChild(upload, kUpload);
}

void FEPhotoModeStateManager::OnBack() {
    if (mSubState >= 0 && mSubState <= kNoControl) {
        FEPlayScreenSound(0x16E42CABu);
        ExitWithResult(0, false);
    } else {
        FEPlayScreenSound(kRefusedSound);
    }
}

void FEPhotoModeStateManager::OnChildFinished(int) {
    // The swap makes the earlier sub-state current again and leaves kUpload as the previous one.
    // The upload's result is ignored.
    if (mSubState == kUpload) std::swap(mSubState, mPreviousSubState);
}

void FEPhotoModeStateManager::OnConnectionLost() {
    FEngHideObject(kPackage, kUploadPrompt);
}

// --- the screen --------------------------------------------------------------

FePhotoModeMenuScreen::FePhotoModeMenuScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gPhotoScreen = this;
    if (cFEng* feng = cFEng::Get())
        feng->QueuePackageMessage(StringHash("PLATFORM_NOTWII"), MenuScreen::GetPackageName(), nullptr);
}

FePhotoModeMenuScreen::~FePhotoModeMenuScreen() {
    if (gPhotoScreen == this) gPhotoScreen = nullptr;
}

FePhotoModeMenuScreen* FePhotoModeMenuScreen::Get() {
    return gPhotoScreen;
}

// --- the upload's dialogs ----------------------------------------------------

namespace {
UploadPhotoStateManager* gUpload = nullptr;

bool LoggedIn() {
    return FEShellServicesService::Get().IsOnlineLoggedIn();
}
} // namespace

UploadPhotoStateManager::UploadPhotoStateManager(FEStateManager* parent, int32_t carId)
    : FEStateManager(parent), mCarId(carId) {
    gUpload = this;
}

UploadPhotoStateManager::~UploadPhotoStateManager() {
    if (gUpload == this) gUpload = nullptr;
}

UploadPhotoStateManager* UploadPhotoStateManager::Live() {
    return gUpload;
}

// Asks at once when logged in, else runs the login flow first. If that flow cannot be made, the
// offline dialog is shown instead.
void UploadPhotoStateManager::Start() {
    if (LoggedIn()) {
        ShowSubState(kAsk);
        return;
    }
    FEStateManager* login = FEFlows::Create(kLoginFlow, {this, kLoginEntry});
    if (login != nullptr)
        PushChild(login, kLogin);
    else
        ShowSubState(kOffline);
}

void UploadPhotoStateManager::AskOrOffline() {
    ShowSubState(LoggedIn() ? kAsk : kOffline);
}

// The login's result is not read; AskOrOffline looks at the actual login state.
void UploadPhotoStateManager::OnChildFinished(int) {
    if (mSubState == kLogin) AskOrOffline();
}

// kLost is only a stop on the way: OnConnectionLost goes back to it, and arriving here moves on to
// the offline dialog.
void UploadPhotoStateManager::OnSubStateChanged() {
    if (mSubState == kLost) ShowSubState(kOffline);
}

void UploadPhotoStateManager::Upload() {
    if (!LoggedIn()) {
        ShowSubState(kOffline);
        return;
    }
    // The uploading dialog first: a failure the upload reports at once
    // replaces it.
    ShowSubState(kUploading);
    DALUploadPhoto upload(mCarId);
    // A photo that could not even be asked for (no car) has failed.
    if (!ScreenDataAccess().ExecuteCommand(&upload)) ShowSubState(kFailed);
}

void UploadPhotoStateManager::CancelAndLeave() {
    DALCancelPhoto cancel;
    ScreenDataAccess().ExecuteCommand(&cancel);
    ExitWithResult(kCancelled, false);
}

// The index that confirms depends on the dialog. For kAsk and kFailed only index 1 uploads and any
// other leaves; for kSlotsFull index 0 cancels and any other overwrites. While uploading, any
// button cancels.
void UploadPhotoStateManager::OnButtonSelected(uint32_t button) {
    const int index = FEDialogButtonIndex(button);
    switch (mSubState) {
    case kAsk:
    case kFailed:
        if (index == 1)
            Upload();
        else
            ExitWithResult(kCancelled, false);
        break;
    case kSlotsFull:
        if (index == 0) {
            CancelAndLeave();
        } else {
            // Shown before the command runs, as in Upload, so that a failure can replace it.
            ShowSubState(kUploading);
            // Nothing to send (the photo is gone, or the login): failed.
            DALOverwritePhoto overwrite;
            if (!ScreenDataAccess().ExecuteCommand(&overwrite)) ShowSubState(kFailed);
        }
        break;
    case kUploading:
        CancelAndLeave();
        break;
    case kOffline:
        ExitWithResult(kNotOnline, false);
        break;
    case kDone:
        ExitWithResult(kUploaded, false);
        break;
    default:
        break;
    }
}

// Back gives the same results as the leaving buttons. In other sub-states, kFailed and kDone among
// them, it does nothing and a button must be used.
void UploadPhotoStateManager::OnBack() {
    switch (mSubState) {
    case kUploading:
    case kSlotsFull:
        CancelAndLeave();
        break;
    case kOffline:
        ExitWithResult(kNotOnline, false);
        break;
    case kAsk:
        ExitWithResult(kCancelled, false);
        break;
    default:
        break;
    }
}

void UploadPhotoStateManager::OnPhotoUploaded() {
    ShowSubState(kDone);
}

// Code 0 means the slots are full, which offers the overwrite; any other code is a plain failure
// that can be tried again.
void UploadPhotoStateManager::OnPhotoNotUploaded(int32_t code) {
    ShowSubState(code != 0 ? kFailed : kSlotsFull);
}

// A running upload switches straight to the offline dialog, while the open questions go through
// kLost. Other sub-states, such as kDone, keep their dialog.
void UploadPhotoStateManager::OnConnectionLost() {
    if (mSubState == kUploading)
        ShowSubState(kOffline);
    else if (mSubState == kFailed || mSubState == kSlotsFull || mSubState == kAsk)
        GoBackToState(kLost);
}

// The dialog kind must suit the button handling in OnButtonSelected for the same sub-state. A
// sub-state without a case here shows no dialog.
void UploadPhotoStateManager::ShowState() {
    switch (mSubState) {
    case 2:
    case 3:
        FEShowDialogCancel(GetLocalizedString(0xF3181AABu));
        break;
    case 4:
        FEShowDialogOK(GetLocalizedString(0x7BB48283u));
        break;
    case 5:
        FEShowDialogChoice(GetLocalizedString(0x55FC4C29u));
        break;
    case 6:
        FEShowDialogChoice(GetLocalizedString(0x8CEA7316u));
        break;
    case 7:
        FEShowDialogOK(GetLocalizedString(0x3994018Du));
        break;
    case 8:
        FEShowDialogOK(GetLocalizedString(0xCB308925u));
        break;
    case 9:
        FEShowDialogChoice(GetLocalizedString(0x13CB0C6Fu));
        break;
    default:
        break;
    }
}

// --- the rows ----------------------------------------------------------------

namespace {
// The request's variant carries the car id, here and in MakeUpload.
FEStateManager* MakePhotoMode(const FEFlowRequest& r) {
    return new FEPhotoModeStateManager(r.parent, r.entryValue, r.variant);
}
FEStateManager* MakeUpload(const FEFlowRequest& r) {
    return new UploadPhotoStateManager(r.parent, r.variant);
}
MenuScreen* MakePhotoScreen(const ScreenConstructorData& data) {
    return new FePhotoModeMenuScreen(data);
}
} // namespace

// OnAccept finds the upload flow by the name registered here, and the screen is made by its
// package name, so this has to run before photo mode is opened.
void RegisterPhotoMode() {
    FEFlows::Register(FEPhotoModeStateManager::kFlowName, &MakePhotoMode);
    FEFlows::Register(FEPhotoModeStateManager::kUploadFlowName, &MakeUpload);
    RegisterScreenFactory(FEPhotoModeStateManager::kPackage, &MakePhotoScreen);
}
