#pragma once
// The garage scene behind every garage screen (the package
// "FeGarageMain.fng"): the car display, the front-end car loader that
// streams the shown car, the orbit camera with its named camera moves and
// the input that orbits and zooms it. It lives for the whole front end and
// is reached through Get(); while it exists it is the customisation
// session's garage display.
#include "car/RideInfo.h"
#include "core/Service.h"
#include "core/Vector.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/GarageInput.h"

#include <cstdint>
#include <memory>

class ActionQueue;
class FEBlueprint;
class FrontEndCar;
class SelectCarCameraMover;
struct WorldMarker;

namespace Garage {

inline constexpr const char* kGaragePackage = "FeGarageMain.fng";
// The garage camera moves' attribute class.
inline constexpr uint32_t kCameraMoveClassKey = 0x68AC8891u;
// A move's time to send "START_ENTER".
inline constexpr uint32_t kCameraMoveEnterTimeKey = 0x86938F41u;
// The cinematic registry entry the moves' names are listed under; also the
// index of their cinematic moments.
inline constexpr int kCameraMoveCinematicEntry = 14;

// Messages of the garage package.
namespace GarageMessages {
inline constexpr uint32_t kHideCar = 0x0AD4BBDCu;
inline constexpr uint32_t kShowCar = 0x18883F75u;
inline constexpr uint32_t kActions = 0xD0678849u;
inline constexpr uint32_t kCarChanging = 0x293B0977u;
} // namespace GarageMessages

// What the garage tells the rest of the front end and the cinematics. The
// default sends the messages through the front-end engine, plays the named
// sound and posts the events.
class GarageSceneOutput {
public:
    virtual ~GarageSceneOutput() = default;
    virtual void SendToTopPackage(uint32_t message);
    virtual void SendToAllPackages(uint32_t message);
    virtual void SendToPackage(const char* package, uint32_t message);
    // False when the sound list has no such name.
    virtual bool PlaySoundByName(const char* name);
    virtual void PostCinematicMoment(const char* name, int index);
    virtual void PostLoadingScreenOff(int kind);
    // The pointer: its wheel as the zoom value, and while the left button is
    // held its movement since the last frame; false when it is not dragging.
    virtual bool ReadPointer(float* zoom, float* dragX, float* dragY);
    virtual bool IsPackageUp(const char* package);
    virtual bool IsInStateOfType(int type);
};
using GarageSceneOutputService = Service<GarageSceneOutput, GarageSceneOutput>;

// The in-game cinematics' side of the garage: the name list of a registry
// entry and the running scene's clock. The null form keeps no names and has
// no scene clock, so the garage times its moves from when they start.
class GarageCinematics {
public:
    virtual ~GarageCinematics() = default;
    virtual void AddMomentName(int entry, uint32_t nameHash) = 0;
    // False without a running scene.
    virtual bool GetSceneTime(float* seconds) = 0;
};
class NullGarageCinematics final : public GarageCinematics {
public:
    void AddMomentName(int, uint32_t) override {}
    bool GetSceneTime(float*) override { return false; }
};
using GarageCinematicsService = Service<GarageCinematics, NullGarageCinematics>;

class FeGarageMain final : public MenuScreen, public FEUnplugErrorAllowable, public GarageDisplay {
public:
    static constexpr int kMoveNameSize = 128;
    static constexpr int kMarkerNameSize = 32;

    explicit FeGarageMain(const ScreenConstructorData& data);
    ~FeGarageMain() override;

    // The screen while it exists, else null.
    static FeGarageMain* Get();
    // The factory row of the garage's package.
    static MenuScreen* Create(const ScreenConstructorData& data);

    // The hash of "FEICECAM_" + name, upper-cased.
    static uint32_t CameraMoveHash(const char* name);
    // Lists every camera move's name under the cinematic entry (start-up).
    static void RegisterCameraMoveNames();

    // MenuScreen
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // FEUnplugErrorAllowable: not while the black frame is up.
    bool IsUnplugErrorAllowable() override { return !mBlackFrame; }

    // GarageDisplay
    void ShowRide(const RideInfo& ride) override;
    void SetZoneHighlight(bool on) override { mZoneHighlight = on; }
    void SetCurrentZone(int zone, int slider) override {
        mZone = zone;
        mSlider = slider;
    }
    void StartCameraMove(const char* name) override { StartNamedCameraMove(name); }
    bool IsCarReady() const override;
    void SetCarVisible(bool visible) override { ShowCar(visible); }

    // Tries "<NAME>_WS" first with the wide-screen option on, then the
    // upper-cased name; plays the sound of that name once a move started.
    // Whether a sound was found.
    bool StartNamedCameraMove(const char* name);
    // The move whose "FEICECAM_" name hashes so; false when none does.
    bool PlayCameraMove(uint32_t nameHash);
    void SignalReady();
    void ResetCamera();
    bVector3 GetCameraTarget() const;
    int GetPositionKind() const;
    void ShowBlackFrame();
    void HideBlackFrame();
    void RequestCarRefresh();
    void ShowCar(bool visible);
    // Shows the configuration (blueprint null when there is none to fit).
    void ShowRide(RideInfo& ride, FEBlueprint* blueprint);
    // The brake kit that goes with the front caliper's part number.
    static void FitBrakeKit(RideInfo& ride, FEBlueprint* blueprint);
    // Every front-end frame: the car loader (a car hidden for a car change
    // shows again once the new car is in), then the timed position change.
    void Update();

    // What the flows and tests read.
    const RideInfo* GetRide() const { return mRide.get(); }
    int GetShownCount() const { return mShown; }
    const char* GetMarkerName() const { return mMarkerName; }
    bool IsCarVisible() const;
    bool IsHiddenByMessage() const { return mHiddenByMessage; }
    bool IsHiddenForCarChange() const { return mHiddenForChange; }
    bool IsMovePending() const { return mMovePending; }
    bool IsBlackFrameShown() const { return mBlackFrame; }
    bool IsRefreshPending() const { return mRefreshPending; }
    void SetMorphPreview(bool on) { mMorphPreview = on; }
    // Set while the vinyl placement editor is up: the editor takes the
    // directional actions, which then do not turn the camera.
    void SetVinylPlacement(bool on) { mVinylPlacement = on; }
    bool IsVinylPlacement() const { return mVinylPlacement; }
    // Set while a vinyl's colour chooser is up: it takes the directional
    // actions as well.
    void SetVinylColour(bool on) { mVinylColour = on; }
    bool IsVinylColour() const { return mVinylColour; }
    bool IsZoneHighlightOn() const { return mZoneHighlight; }
    int GetZone() const { return mZone; }
    int GetSlider() const { return mSlider; }
    SelectCarCameraMover* GetCameraMover() const { return mCamera.get(); }
    FrontEndCar* GetCarDisplay() const { return mDisplay.get(); }
    ActionQueue* GetActionQueue() const { return mQueue.get(); }
    GarageCameraInput& GetInput() { return mInput; }

private:
    class CameraInputs final : public GarageCameraInputs {
    public:
        explicit CameraInputs(FeGarageMain& owner) : mOwner(owner) {}
        void SetOrbit(int which, float value) override;
        void SetZoom(float value) override;

    private:
        FeGarageMain& mOwner;
    };

    bool TryCameraMove(const char* upperName);
    void FindMarker(const char* name);
    void AimCamera();
    float SceneTime() const;
    void RunActions();
    void RunStick();

    std::unique_ptr<FrontEndCar> mDisplay;
    std::unique_ptr<SelectCarCameraMover> mCamera;
    std::unique_ptr<ActionQueue> mQueue;
    std::unique_ptr<RideInfo> mRide;
    int mViewIndex = 0;
    bool mHiddenByMessage = false;
    // Hidden because another car type was asked for: shown again when it is in.
    bool mHiddenForChange = false;
    const WorldMarker* mMarker = nullptr;
    char mMarkerName[kMarkerNameSize] = {};
    // The camera move in progress.
    bool mMovePending = false;
    float mMoveStart = 0.0f;
    float mPositionTime = -1.0f; // below 0: no position change scheduled
    int mPositionNumber = 0;
    float mEnterTime = -1.0f; // below 0: no "START_ENTER" to send
    CameraInputs mInputs{*this};
    GarageCameraInput mInput{&mInputs};
    bool mBlackFrame = false;
    bool mRefreshPending = false;
    bool mMorphPreview = false;
    bool mVinylPlacement = false;
    bool mVinylColour = false;
    int mShown = 0;
    bool mZoneHighlight = false;
    int mZone = kNoMorphZone;
    int mSlider = 0;
};

// The root's garage hooks: the screen's refresh and update, when it exists.
void GarageSceneRefresh();
void GarageSceneUpdate();
// The garage screen's factory row, and the garage camera the camera
// library reaches.
void InstallGarageScene();

} // namespace Garage
