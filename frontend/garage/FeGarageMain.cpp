/*
 * Runs the garage scene behind the menus: a car display, an orbit camera aimed at a world marker,
 * and the input that turns it. A ride to show passes through ShowRide to the shared car loader,
 * and Update polls that loader each time to bring a hidden car back once it is in. Camera moves
 * are looked up by name hash in the attribute database; starting one arms up to two timers, which
 * Update compares with the scene clock to switch the marker and to announce the enter step. Menu
 * messages drive input and visibility. The free functions at the end reach the one live screen
 * through gScreen and do nothing while there is none.
 */
#include "frontend/garage/FeGarageMain.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "camera/CameraServices.h"
#include "camera/GarageDebugCameraMovers.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/FEBlueprintRide.h"
#include "car/drawing/FrontEndCar.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEScreenQueries.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/garage/FECarLoader.h"
#include "frontend/garage/FeMyCarsManager.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "game/events/Events.h"
#include "input/ActionQueue.h"
#include "render/device/MouseState.h"
#include "world/streaming/WorldMarkers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace Garage {

namespace {

// Set by the constructor and cleared by the destructor, not owned. Null whenever no garage screen
// exists, so users of Get() have to check it.
FeGarageMain* gScreen = nullptr;

constexpr uint32_t kControlsDefault = 0x82D21520u;
constexpr uint32_t kControlsAlternative = 0x58364113u;
constexpr const char* kMainMarker = "CarPosition_Main";
constexpr const char* kGradientPackage = "FEICEGradient.fng";
constexpr uint32_t kCameraDone = FEHashUpper("ICE_CAMERA_DONE");
constexpr int kLoadingScreenGarage = 10;
constexpr int kTopPackageControllerId = 3035;
// FitBrakeKit fills the three slots after this one, 11 to 13, so the slot order matters.
constexpr int kBrakeCaliperFront = 10;
// The screens that use actions 46-49 themselves, and photo mode (no zoom).
constexpr const char* kVinylTransformPackage = "FeVinylModify.fng";
constexpr const char* kPhotoModePackage = "FePhotoMode.fng";
// The vinyl colour chooser is the paint screen of this state type.
constexpr int kVinylColourState = 18;

// Cuts text to size - 1 characters and terminates it; null text gives an empty string. The size
// must be at least 1, since the terminator is written in every case.
void UpperCopy(char* out, int size, const char* text) {
    int i = 0;
    for (; text != nullptr && text[i] != '\0' && i < size - 1; ++i)
        out[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    out[i] = '\0';
}

// A camera move's record: its name, the time of the position change and the
// position number (byte 8).
struct CameraMove {
    const char* name = nullptr;
    // Scene time of the marker switch; a negative value means the move has none. enterTime follows
    // the same rule.
    float positionTime = -1.0f;
    int position = 0;
    float enterTime = -1.0f;
};

// Reads the fixed layout by offset: name pointer at 0, time at 4, position number in byte 8, hence
// the minimum size of 9. The time at offset 4 leaves four bytes for the pointer. Returns false for
// a record without layout or name, which the walk then skips.
bool ReadCameraMove(const Attrib::Class& cls, uint32_t key, CameraMove& out) {
    if (cls.GetLayoutSize() < 9) return false;
    const Attrib::Instance instance(cls.GetKey(), key);
    const auto* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    if (layout == nullptr) return false;
    std::memcpy(&out.name, layout, sizeof out.name);
    if (out.name == nullptr) return false;
    std::memcpy(&out.positionTime, layout + 4, sizeof out.positionTime);
    out.position = layout[8];
    // The enter time is an attribute looked up by key, not part of the fixed layout, so a record
    // may lack it; -1 then leaves that timer off.
    const auto* enter = static_cast<const float*>(instance.GetAttributePointer(kCameraMoveEnterTimeKey, 0));
    out.enterTime = enter != nullptr ? *enter : -1.0f;
    return true;
}

// Calls f for each readable record until f returns false. A callback that has to see the whole
// class returns true throughout, as RegisterCameraMoveNames does.
template <typename F> void ForEachCameraMove(F f) {
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kCameraMoveClassKey);
    if (cls == nullptr) return;
    // Bounds the walk in case the key chain loops: with 5 records, at most 6 keys are visited.
    uint32_t guard = cls->GetCollectionCount() + 1;
    for (uint32_t key = cls->GetFirstCollectionKey(); key != 0 && guard-- > 0;
         key = cls->GetNextCollectionKey(key)) {
        CameraMove move;
        if (ReadCameraMove(*cls, key, move) && !f(move)) return;
    }
}

// The garage camera as the camera library reaches it.
class GarageCamera final : public CameraGarage {
public:
    // The screen is looked up on each call because this object is static and outlives any one
    // garage screen. False tells the caller that there is no centre, and out is left untouched.
    bool GetOrbitCentre(bVector3& out) override {
        FeGarageMain* screen = FeGarageMain::Get();
        if (screen == nullptr) return false;
        out = screen->GetCameraTarget();
        return true;
    }
    SelectCarCameraMover* GetSelectCarMover() override {
        FeGarageMain* screen = FeGarageMain::Get();
        return screen != nullptr ? screen->GetCameraMover() : nullptr;
    }
};

} // namespace

// ---- output
void GarageSceneOutput::SendToTopPackage(uint32_t message) {
    if (FEManager* root = FEManager::Get()) root->SendToTopPackage(message);
}
void GarageSceneOutput::SendToAllPackages(uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueueMessage(message, nullptr, nullptr, 0);
}
void GarageSceneOutput::SendToPackage(const char* package, uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueueMessage(message, package, nullptr, 0xFF);
}
bool GarageSceneOutput::PlaySoundByName(const char* name) {
    // PlayFESoundByName reports success as 0, so the result is turned into a bool here.
    return PlayFESoundByName(name) == 0;
}
void GarageSceneOutput::PostCinematicMoment(const char* name, int index) {
    ECinematicMoment::Post(name, index, 0);
}
void GarageSceneOutput::PostLoadingScreenOff(int kind) {
    ELoadingScreenOff::Post(kind);
}
bool GarageSceneOutput::ReadPointer(float* zoom, float* dragX, float* dragY) {
    const MouseState& mouse = TheMouseState;
    *zoom = float(mouse.wheel);
    // The button must be down with its pressed flag clear, so movement that comes with the press
    // itself is not taken as a drag. The wheel is reported whether or not a drag is on.
    const bool dragging = mouse.buttons[0].down != 0 && mouse.buttons[0].pressed == 0;
    *dragX = dragging ? float(mouse.dx) : 0.0f;
    *dragY = dragging ? float(mouse.dy) : 0.0f;
    return dragging;
}
bool GarageSceneOutput::IsPackageUp(const char* package) {
    cFEng* feng = cFEng::Get();
    return feng != nullptr && feng->IsPackageLoaded(package);
}
bool GarageSceneOutput::IsInStateOfType(int type) {
    FEManager* root = FEManager::Get();
    return root != nullptr && root->IsInStateOfType(type);
}

// ---- the camera inputs
void FeGarageMain::CameraInputs::SetOrbit(int which, float value) {
    // The mover is allocated with nothrow and may be null; the input is then dropped. Index 0 is
    // the X axis, any other value Y.
    if (mOwner.mCamera == nullptr) return;
    if (which == 0)
        mOwner.mCamera->SetOrbitInputX(value, true);
    else
        mOwner.mCamera->SetOrbitInputY(value, true);
}
void FeGarageMain::CameraInputs::SetZoom(float value) {
    if (mOwner.mCamera != nullptr) mOwner.mCamera->SetZoomInput(value, true);
}

// ---- the screen
FeGarageMain::FeGarageMain(const ScreenConstructorData& data)
    : MenuScreen(data), mViewIndex(data.callerValue) {
    FEUnplugAllowList::Add(this);
    gScreen = this;
    CustomizeSession::SetGarageDisplay(this);
    const uint32_t config =
        FEGameLinkService::Get().AlternativeControls() ? kControlsAlternative : kControlsDefault;
    // The queue, display and mover may each be null after a failed allocation. The screen still
    // comes up, so every later use tests the pointer first.
    mQueue.reset(new (std::nothrow) ActionQueue(0, config, "FeGarageMain", false));
    if (mQueue != nullptr) mQueue->SetEnabled(true);
    FECarLoader::Get().Reset();
    mDisplay.reset(new (std::nothrow) FrontEndCar(nullptr, 0));
    // Starts hidden, and loading a first car does not reveal it: Update only shows a car that
    // ShowRide hid. ShowCar, or a hide message followed by a show message, has to turn it on.
    if (mDisplay != nullptr) mDisplay->mVisible = 0;
    FECarLoader::Get().SetDisplay(mDisplay.get());
    mCamera.reset(new (std::nothrow) SelectCarCameraMover(mViewIndex));
    // The marker comes before AimCamera, which would otherwise aim the new mover at the origin.
    FindMarker(kMainMarker);
    AimCamera();
}

FeGarageMain::~FeGarageMain() {
    if (gScreen == this) gScreen = nullptr;
    // The loader was given a raw pointer to the display, so it is cleared before mDisplay is
    // destroyed.
    FECarLoader::Get().SetDisplay(nullptr);
    // Compared with this first, so a display registered since by someone else stays in place.
    if (CustomizeSession::GetGarageDisplay() == this) CustomizeSession::SetGarageDisplay(nullptr);
    mCamera.reset();
    mDisplay.reset();
    mQueue.reset();
    FEUnplugAllowList::Remove(this);
}

FeGarageMain* FeGarageMain::Get() {
    return gScreen;
}

MenuScreen* FeGarageMain::Create(const ScreenConstructorData& data) {
    return new (std::nothrow) FeGarageMain(data);
}

// A record named X hashes as FEICECAM_X, so names passed to StartNamedCameraMove must carry that
// prefix to match.
uint32_t FeGarageMain::CameraMoveHash(const char* name) {
    return FEHashFormat("FEICECAM_%s", name != nullptr ? name : "");
}

void FeGarageMain::RegisterCameraMoveNames() {
    ForEachCameraMove([](const CameraMove& move) {
        GarageCinematicsService::Get().AddMomentName(kCameraMoveCinematicEntry, CameraMoveHash(move.name));
        return true;
    });
}

// The name is kept even if no such marker exists. GetPositionKind then still follows the requested
// name, while GetCameraTarget falls back to the origin.
void FeGarageMain::FindMarker(const char* name) {
    mMarker = FindMarkerByName(name, 0);
    std::snprintf(mMarkerName, sizeof mMarkerName, "%s", name);
}

bVector3 FeGarageMain::GetCameraTarget() const {
    // No marker: the camera aims at the origin.
    if (mMarker == nullptr) return bVector3{};
    return bVector3{mMarker->position[0], mMarker->position[1], mMarker->position[2], 0.0f};
}

// Must follow each marker change and each new mover, as nothing else here hands the mover its
// target.
void FeGarageMain::AimCamera() {
    if (mCamera != nullptr) mCamera->SetTarget(GetCameraTarget());
}

int FeGarageMain::GetPositionKind() const {
    return GetCarPositionKind(mMarkerName);
}

bool FeGarageMain::TryCameraMove(const char* upperName) {
    return PlayCameraMove(FEHashUpper(upperName));
}

// With widescreen on, the name with _WS is tried first, then the plain one: feicecam_a gives
// FEICECAM_A_WS, then FEICECAM_A. The sound uses the plain name in both cases. The result is that
// of the sound, so false can also mean that the move started but its sound did not play.
bool FeGarageMain::StartNamedCameraMove(const char* name) {
    char upper[kMoveNameSize];
    UpperCopy(upper, int(sizeof upper), name);
    bool started = false;
    if (FEScreenInt(kWidescreenOptionId) != 0) {
        // Four extra bytes hold the _WS suffix even after a name that fills its own buffer.
        char wide[kMoveNameSize + 4];
        std::snprintf(wide, sizeof wide, "%s_WS", upper);
        started = TryCameraMove(wide);
    }
    if (!started) started = TryCameraMove(upper);
    if (!started) return false;
    return GarageSceneOutputService::Get().PlaySoundByName(upper);
}

// The first record with this hash wins and its timers replace those of an earlier move. Without a
// match nothing changes and the result is false.
bool FeGarageMain::PlayCameraMove(uint32_t nameHash) {
    bool found = false;
    ForEachCameraMove([&](const CameraMove& move) {
        if (CameraMoveHash(move.name) != nameHash) return true;
        mPositionTime = -1.0f;
        // While this is set, SignalReady holds back kCameraDone.
        mMovePending = true;
        // One tick counts 0.00025, so 8000 ticks give 2.0. SceneTime uses the same factor and the
        // two must stay equal.
        mMoveStart = float(RealTimeTicks) * 0.00025f;
        mPositionNumber = move.position;
        mPositionTime = move.positionTime;
        mEnterTime = move.enterTime;
        GarageSceneOutput& out = GarageSceneOutputService::Get();
        out.PostCinematicMoment(move.name, kCameraMoveCinematicEntry);
        out.SendToPackage(kGradientPackage, nameHash);
        found = true;
        return false;
    });
    return found;
}

// Reports the camera as done unless a move is pending. An enter step still waiting for its time is
// sent at once and disarmed, so that Update does not send it again.
void FeGarageMain::SignalReady() {
    GarageSceneOutput& out = GarageSceneOutputService::Get();
    if (!mMovePending) out.SendToTopPackage(kCameraDone);
    if (mEnterTime >= 0.0f) {
        mEnterTime = -1.0f;
        out.SendToTopPackage(FENames::kStartEnter);
    }
    out.PostLoadingScreenOff(kLoadingScreenGarage);
}

void FeGarageMain::ResetCamera() {
    mCamera.reset(new (std::nothrow) SelectCarCameraMover(mViewIndex));
    AimCamera();
    // Cleared before SignalReady, which would otherwise not send kCameraDone.
    mMovePending = false;
    SignalReady();
}

void FeGarageMain::ShowBlackFrame() {
    FEngSetScript(FEngFindObject(mPackageName, FENames::kBlackPolyFrame), FEHashUpper("SHOW"), true);
    mBlackFrame = true;
}

void FeGarageMain::HideBlackFrame() {
    FEngSetScript(FEngFindObject(mPackageName, FENames::kBlackPolyFrame), FEHashUpper("HIDE"), true);
    mBlackFrame = false;
}

// Makes the next ShowRide go through the loader even during body shaping, where it would otherwise
// copy just the morph zones.
void FeGarageMain::RequestCarRefresh() {
    mRefreshPending = true;
}

// Leaves mHiddenByMessage alone, so a later show message can still turn on a car hidden here.
void FeGarageMain::ShowCar(bool visible) {
    if (mDisplay != nullptr) mDisplay->mVisible = visible ? 1 : 0;
    // The flow's own choice stands over the car-change hiding.
    mHiddenForChange = false;
}

bool FeGarageMain::IsCarVisible() const {
    return mDisplay != nullptr && mDisplay->mVisible != 0;
}

bool FeGarageMain::IsCarReady() const {
    return FECarLoader::Get().IsReady();
}

// Works on a private copy because the other overload may change brake parts, and the caller's ride
// is const. The copy is reused from call to call.
void FeGarageMain::ShowRide(const RideInfo& ride) {
    if (mRide == nullptr) mRide.reset(new (std::nothrow) RideInfo());
    if (mRide == nullptr) return;
    mRide->Copy(ride);
    ++mShown;
    ShowRide(*mRide, nullptr);
}

// May write brake parts into ride and, if one is given, into the blueprint.
void FeGarageMain::ShowRide(RideInfo& ride, FEBlueprint* blueprint) {
    FECarLoader& loader = FECarLoader::Get();
    // A different car: hidden until the new one is in.
    if (loader.HasLoadedCar() && loader.GetLoadedCarType() != ride.mCarType) {
        // A car that was already hidden does not get the flag, so Update will not reveal it when
        // the load ends.
        if (mDisplay != nullptr && mDisplay->mVisible != 0) {
            mDisplay->mVisible = 0;
            mHiddenForChange = true;
        }
        GarageSceneOutputService::Get().SendToAllPackages(GarageMessages::kCarChanging);
    }
    if (mMorphPreview && !mRefreshPending && mDisplay != nullptr) {
        // Body shaping: the shown car takes the new shape without a reload.
        std::memcpy(mDisplay->GetRide().mMorphZones, ride.mMorphZones, sizeof ride.mMorphZones);
        // Set after the zones are copied, to mark the display's own ride as reshaped.
        mDisplay->GetRide().mMorphChanged = 1;
        return;
    }
    // Has to come before Load, so that the ride is loaded with its matching brakes.
    FitBrakeKit(ride, blueprint);
    loader.Load(ride);
    // A ride with car type 0 keeps the refresh pending, so the next one also takes the loader path
    // and not the morph shortcut.
    mRefreshPending = ride.mCarType == 0;
}

// Matches the other brake parts to the front caliper's kit. Kit 3 looks up BRAKE_KIT03_BRAKE_REAR
// for slot 11, then the front and rear rotors of KIT03 for slots 12 and 13. A missing caliper or
// kit 0 changes nothing, and a part not found leaves its slot as it was.
void FeGarageMain::FitBrakeKit(RideInfo& ride, FEBlueprint* blueprint) {
    const CarPart* caliper = ride.GetPart(kBrakeCaliperFront);
    if (caliper == nullptr || !caliper->IsPresent() || caliper->mKitNumber == 0) return;
    static constexpr const char* kNames[3] = {"BRAKE_KIT%02d_BRAKE_REAR",
                                              "BRAKEROTOR_KIT%02d_BRAKEROTOR_FRONT",
                                              "BRAKEROTOR_KIT%02d_BRAKEROTOR_REAR"};
    const unsigned n = caliper->mKitNumber;
    for (int i = 0; i < 3; ++i) {
        const int slot = kBrakeCaliperFront + 1 + i;
        // A part number above 99 still fits: the buffer holds five digits.
        char name[48];
        std::snprintf(name, sizeof name, kNames[i], n);
        const CarPart* part =
            CarPartDatabase::GetCarPart("SpecialCaseCustPart", ride.mCarType, slot, StringHash(name), -1);
        if (part == nullptr) continue;
        ride.SetPart(slot, part, false);
        // Keeps the blueprint in step with the ride.
        if (blueprint != nullptr) FEBlueprintRide::SetPart(blueprint, ride.mCarType, slot, part);
    }
}

// Prefers the cinematic's own clock; without one, it counts from the start of the move. A start at
// 2.0 read at 12000 ticks gives 1.0.
float FeGarageMain::SceneTime() const {
    float t = 0.0f;
    if (GarageCinematicsService::Get().GetSceneTime(&t)) return t;
    return float(RealTimeTicks) * 0.00025f - mMoveStart;
}

void FeGarageMain::Update() {
    FECarLoader& loader = FECarLoader::Get();
    // Comes first, so the readiness test below sees the state after this step.
    loader.Update();
    if (mHiddenForChange && loader.IsReady() && loader.HasLoadedCar()) {
        // Cleared even if a hide message is in force; the car then waits for the show message.
        mHiddenForChange = false;
        if (mDisplay != nullptr && !mHiddenByMessage) mDisplay->mVisible = 1;
    }
    if (mPositionTime < 0.0f && mEnterTime < 0.0f) return;
    const float now = SceneTime();
    // Both timers can fire in one call, the marker switch first. Each is disarmed before it acts,
    // so it fires once per move.
    if (mPositionTime >= 0.0f && now >= mPositionTime) {
        mPositionTime = -1.0f;
        char name[kMarkerNameSize];
        // Position 2 looks for CarPosition_2; if the world has no such marker, the main one is
        // used.
        std::snprintf(name, sizeof name, "CarPosition_%d", mPositionNumber);
        if (FindMarkerByName(name, 0) != nullptr)
            FindMarker(name);
        else
            FindMarker(kMainMarker);
        AimCamera();
    }
    if (mEnterTime >= 0.0f && now >= mEnterTime) {
        mEnterTime = -1.0f;
        GarageSceneOutputService::Get().SendToAllPackages(FENames::kStartEnter);
    }
}

void FeGarageMain::RunStick() {
    // The zoom axis and the pointer's drag come with the mouse.
    float zoom = 0.0f, x = 0.0f, y = 0.0f;
    const bool dragging = GarageSceneOutputService::Get().ReadPointer(&zoom, &x, &y);
    mInput.OnStick(zoom, dragging, x, y, dragging);
}

void FeGarageMain::RunActions() {
    if (mQueue == nullptr) return;
    // A mask of 0 or 0xFF does not single out a controller and leaves the queue's device as it
    // was. A mask of 0x0C selects port 2.
    if (FEScreenInt(kTopPackageControllerId) != 0) {
        const FEPackage* top = FEFindTopPackage();
        // The top package's controller: the lowest bit of its mask.
        if (top != nullptr && top->controllerMask != 0 && top->controllerMask != 0xFF)
            for (int port = 0; port < 8; ++port)
                if ((top->controllerMask & (1u << port)) != 0) {
                    mQueue->SetDevice(port);
                    break;
                }
    }
    GarageActionEvent events[ActionQueue::kCapacity];
    int count = 0;
    // Read after the device is chosen, and once for the whole batch.
    const bool connected = mQueue->IsDeviceConnected();
    // Takes at most kCapacity actions; any beyond that stay queued for the next call.
    while (!mQueue->IsEmpty() && count < ActionQueue::kCapacity) {
        const QueuedAction* a = mQueue->GetAction();
        if (a == nullptr) break;
        events[count++] = {a->id, a->value, connected};
        mQueue->PopAction();
    }
    GarageSceneOutput& out = GarageSceneOutputService::Get();
    // These flags and screens count as an editor being up, which is passed on with the actions so
    // that the input code can treat them differently.
    const bool editorUp = mVinylPlacement || mVinylColour || out.IsPackageUp(kVinylTransformPackage) ||
                          out.IsPackageUp(kDebugCustomizePackage) || out.IsInStateOfType(kVinylColourState);
    const bool photoMode = out.IsPackageUp(kPhotoModePackage);
    mInput.OnActions(events, count, editorUp, photoMode);
}

void FeGarageMain::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                       FEPackage* package) {
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    switch (message) {
    case GarageMessages::kHideCar:
        // The flag makes repeated hide messages harmless, and a show message without an earlier
        // hide does nothing.
        if (!mHiddenByMessage) {
            mHiddenByMessage = true;
            if (mDisplay != nullptr) mDisplay->mVisible = 0;
        }
        break;
    case GarageMessages::kShowCar:
        if (mHiddenByMessage) {
            mHiddenByMessage = false;
            if (mDisplay != nullptr) mDisplay->mVisible = 1;
        }
        break;
    case FEStateMessages::kTick:
        RunStick();
        RunActions();
        break;
    // Drains the queue between ticks without reading the pointer, whose movement is taken on
    // kTick.
    case GarageMessages::kActions:
        RunActions();
        break;
    default:
        break;
    }
}

void GarageSceneRefresh() {
    if (FeGarageMain* screen = FeGarageMain::Get()) screen->Refresh();
}

void GarageSceneUpdate() {
    if (FeGarageMain* screen = FeGarageMain::Get()) screen->Update();
}

void InstallGarageScene() {
    RegisterScreenFactory(kGaragePackage, &FeGarageMain::Create);
    // Static because the service is given its address and may use it after this function returns.
    static GarageCamera camera;
    CameraGarageService::Install(&camera);
}

} // namespace Garage
