#pragma once
// Photo mode: the player frames the car with the car-select orbit camera,
// zooms with the triggers and, logged in online as the first player, uploads
// the picture. Opened from the garage (entry value 1, the garage's own
// camera) and from the full pause menu (entry value 0, a camera of its own
// orbiting the first local player's car). A racer out of the race with
// finish reason 0x2A gets the screen without camera control (sub-state 3).
// One flow is live at a time (Get()). Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>

class SelectCarCameraMover;

// What photo mode needs of the garage, the race and the pad: the garage
// screen's camera (null when there is no garage screen) and its hand-back
// (the garage's camera-control flags cleared), the first local player's
// vehicle position in the camera's axis order, and the analogue stick of the
// active player (false while it is not deflected).
class FEPhotoModeHooks {
public:
    virtual ~FEPhotoModeHooks() = default;
    virtual SelectCarCameraMover* GarageCamera() { return nullptr; }
    virtual void ReleaseGarageCamera() {}
    virtual bool FirstPlayerVehiclePosition(bVector3& /*out*/) { return false; }
    virtual bool Stick(float& /*x*/, float& /*y*/) { return false; }
};
class NullFEPhotoModeHooks final : public FEPhotoModeHooks {};
using FEPhotoModeHooksService = Service<FEPhotoModeHooks, NullFEPhotoModeHooks>;

namespace FEPhotoModeStates {
inline constexpr int kFraming = 0;
inline constexpr int kFramingFromGarage = 1;
inline constexpr int kFramingOther = 2;
inline constexpr int kNoControl = 3;
inline constexpr int kUpload = 4;
} // namespace FEPhotoModeStates

class FEPhotoModeStateManager final : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEPhotoModeStateManager";
    static constexpr const char* kUploadFlowName = "UploadPhotoStateManager";
    static constexpr const char* kPackage = "FePhotoMode.fng";
    static constexpr uint32_t kLegendText = 0xBC000461u;
    static constexpr uint32_t kUploadPrompt = 0x4530BBA3u;
    static constexpr uint32_t kWheelPrompts = 0x00148E38u;
    static constexpr uint32_t kPadPrompts = 0x1B0FAA5Du;
    static constexpr uint32_t kLegendShown = 0xCF46ADDAu;
    static constexpr uint32_t kLegendHidden = 0x936AA493u;
    static constexpr float kZoomRate = 0.53f;
    static constexpr int32_t kZoomTicks = 1200; // 0.3 s
    static constexpr float kStickLimit = 25.0f;
    static constexpr int kFinishReasonOut = 0x2A;

    FEPhotoModeStateManager(FEStateManager* parent, int entryValue, int32_t carId);
    ~FEPhotoModeStateManager() override;

    static FEPhotoModeStateManager* Get();

    void Start() override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    void OnAccept() override;
    void OnBack() override;
    void OnDown() override;
    void OnUp() override;
    void OnLeft(uint32_t) override;
    void OnRight(uint32_t) override;
    void OnStart() override;
    void OnLeftTriggerPressed() override { Trigger(true); }
    void OnRightTriggerPressed() override { Trigger(false); }
    void OnActivate() override;
    void OnPop() override { mActive = false; }
    void Update() override;

    bool IsActive() const { return mActive; }
    bool IsLegendOn() const { return mLegend; }
    int32_t GetCarId() const { return mCarId; }
    int GetCameraSet() const { return mCameraSet; }
    SelectCarCameraMover* GetCamera() const { return mCamera; }
    bool OwnsCamera() const { return mOwnCamera != nullptr; }

private:
    bool Framing() const { return mSubState >= 0 && mSubState <= 2; }
    bool CanUpload() const;
    void Refresh();
    void SetUpCamera();
    void Trigger(bool left);
    void Steer(uint32_t noControlSound);

    int32_t mCarId;
    bool mActive = false;
    bool mLegend = false;
    uint32_t mLastTrigger = 0;
    int mCameraSet = 1;
    SelectCarCameraMover* mCamera = nullptr;
    std::unique_ptr<SelectCarCameraMover> mOwnCamera;
};

// The photo-mode screen: reachable while it exists (Get()); queues
// "PLATFORM_NOTWII" to its package on construction.
class FePhotoModeMenuScreen final : public MenuScreen {
public:
    explicit FePhotoModeMenuScreen(const ScreenConstructorData& data);
    ~FePhotoModeMenuScreen() override;
    static FePhotoModeMenuScreen* Get();
};

// The photo upload behind its questions: upload? (9), the login first when
// logged out (0, the login flow as a child), uploading (2), then how it
// ended: uploaded (8), failed with the question to try again (5), every
// photo slot used with the question to overwrite the oldest (6), not online
// (4; 10 is the way back to it). Its result for photo mode: 0 cancelled or
// declined, 2 not online, 3 uploaded. The live manager (Live()) hears the
// photo upload's outcome.
class UploadPhotoStateManager final : public FEStateManager {
public:
    enum Result { kCancelled = 0, kNotOnline = 2, kUploaded = 3 };
    enum SubState {
        kLogin = 0, kUploading = 2, kOffline = 4, kFailed = 5, kSlotsFull = 6, kDone = 8, kAsk = 9, kLost = 10
    };
    static constexpr const char* kLoginFlow = "FEPCOnlineLoginStateManager";
    static constexpr int kLoginEntry = 1;

    UploadPhotoStateManager(FEStateManager* parent, int32_t carId);
    ~UploadPhotoStateManager() override;
    static UploadPhotoStateManager* Live();

    void Start() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnChildFinished(int result) override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;

    // The photo upload's outcome: uploaded; not uploaded with the failure's
    // code (0 when every slot is used).
    void OnPhotoUploaded();
    void OnPhotoNotUploaded(int32_t code);
    // The online login is gone.
    void OnConnectionLost() override;

    int32_t GetCarId() const { return mCarId; }

private:
    void AskOrOffline();
    void Upload();
    void CancelAndLeave();

    int32_t mCarId;
};

// The flow rows of photo mode and the upload, and the screen's row (once;
// again changes nothing).
void RegisterPhotoMode();
