#pragma once
// The running in-game cinematic: takes a scene name and type, has its banks
// loaded, adopts the race's cars, starts the animated scene and its camera
// takes, counts its time every simulation step at task list 11, and when the
// scene is over or skipped restores what it changed and ends. At most one
// exists; while it does it is the process's INIS. The systems around it
// (front end, audio, renderer, race rules) are reached through
// NISServices, which does nothing until the program installs it.
#include "anim/cinematics/INIS.h"
#include "camera/ICEManagers.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Activity.h"
#include "vehicle/behavior/IVehicleCache.h"

#include <cstdint>
#include <map>
#include <memory>

class ActionQueue;
class IVehicle;
struct ResourceFile;
namespace Hermes {
class Message;
}

namespace NIS {

class CAnimScene;

enum NISState : int32_t {
    kNISCreated = 0,
    kNISWaiting = 1,
    kNISLoading = 2,
    kNISLoaded = 3,
    kNISIntroMovie = 4,
    kNISMatchup = 5,
    kNISPlaying = 6,
    kNISEndMovie = 7,
    kNISFinished = 8,
};

constexpr unsigned kNISTaskList = 11;
constexpr int kSkipAction = 71;
constexpr float kHitchAllowance = 0.2499999f;
constexpr float kMomentFailScore = 75.0f;
constexpr uint32_t kCinematicFrameStepLimit = 15;
constexpr int kNamedCarBase = 3;
constexpr const char* kOverlayBundle = "GLOBAL\\NISOverlayTextures.BIN";
constexpr const char* kDefaultCrowdGroup = "SCENERY_GROUP_CROWD_DEFAULT";
constexpr const char* kInputHandlerName = "NISJoyHandler";
constexpr int kInputHandlerPort = 1;
constexpr const char* kFlashersPackage = "HUD_NISFlashers.fng";
constexpr const char* kSubtitlerPackage = "FESubtitler.fng";

// What the cinematic asks of the systems around it.
class NISServices {
public:
    virtual ~NISServices() = default;
    // The online-game flag (the data-access value 3036), and the local players.
    virtual bool IsOnline();
    virtual int LocalPlayerCount();
    // Whether a pause request is active (the game flow's).
    virtual bool IsPauseRequested();
    virtual void UpdateFrontEnd() {}
    virtual void SetFrontEndMovieFlag(int) {}
    // The front end's packages and its message queue: whether a package is
    // loaded, its unloading, and the delivery of up to n queued messages.
    virtual bool IsFrontEndPackageLoaded(const char*) { return false; }
    virtual void UnloadFrontEndPackage(const char*) {}
    virtual void ServiceFrontEndMessages(int) {}
    virtual bool IsStreamerIdle();
    // The freeze frame of the current view; ready at once by default.
    virtual void RequestFreezeFrame() {}
    virtual bool IsFreezeFrameReady() { return true; }
    virtual void ClearFreezeFrame();
    // Whether every car's render connection is past its loading (a car
    // drawn by none counts as ready).
    virtual bool AreCarsRenderReady(IVehicle* const* cars, int count);
    // Audio of the scene (ready at once while audio is off).
    virtual void QueueSceneAudio(uint32_t) {}
    virtual bool IsSceneAudioReady() { return true; }
    virtual void StopSceneAudio() {}
    virtual void OnCinematicStart(int /*pauseReason*/, const char* /*reasonName*/) {}
    // The engine-rev manager: told of a scene as its banks are asked for
    // (the scene's name), told to stop as the cinematic ends.
    virtual void StartRevManager(const char* /*sceneName*/) {}
    virtual void StopRevManager() {}
    virtual void ClearSpeech() {}
    // The race status's play mode, 0 without a race; 1 skips skippable
    // scenes on their first frame, 3 career.
    virtual int RacePlayMode();
    // The first local player's car: simulation position and heading in turns.
    virtual bool PlayerCar(Vector3* position, float* headingTurns) {
        (void)position;
        (void)headingTurns;
        return false;
    }
    // The first local player's vehicle, or null.
    virtual IVehicle* PlayerVehicle();
    // The car's render frame (rotation rows and translation) from its
    // render connection: the drawn matrix when live, else its body's; false
    // when the car has no drawable connection.
    virtual bool CarRenderMatrix(IVehicle* car, Matrix4& out, bool live);
    // Real-time milliseconds (the frame loop's real time by default).
    virtual uint32_t NowMs();
};
void InstallNISServices(NISServices* services); // null: the default
NISServices& Services();

// A camera-only scene: a take of the cinematic camera engine played at the
// start location for the take's length.
class CAnimMomentScene final : public ICE::ICEScene {
public:
    CAnimMomentScene(uint32_t hash, int take, const Matrix4& placement, const Matrix4& camera);
    uint32_t GetKey() const override { return hash; }
    int32_t GetArgument() const override { return take; }
    bool Skip() override { return false; }
    bool MayPlay() const override { return true; }
    float GetCurrentTime() const override { return time; }
    void Seek(float t) override { time = t; }
    const Matrix4& GetRootRotation() const override { return cameraPlacement; }
    const bVector3& GetRootTranslation() const override {
        return *reinterpret_cast<const bVector3*>(&scenePlacement.m[3][0]);
    }

    uint32_t hash;
    int32_t take;
    float time = 0.0f;
    float length = 0.0f;
    Matrix4 scenePlacement;
    Matrix4 cameraPlacement;
};

class NISActivity final : public Sim::Activity,
                          public INIS,
                          public EventSequencer::IContext,
                          public IVehicleCache {
public:
    explicit NISActivity(const Sim::Param& param);
    ~NISActivity() override;
    // Null while a cinematic exists.
    static Sim::IActivity* Construct(Sim::Param param);

    // ---- INIS
    void AddRaceCars(int sceneType, const char* name) override;
    IVehicle* GetCar(uint32_t key) const override;
    void SetStartLocation(const Vector3& position, float headingTurns) override;
    void SetStartLocationAngle(const bVector3& position, Angle16 heading) override;
    const Vector3* GetStartPosition() const { return &mStartSim; }
    const Vector3* GetScenePosition();
    void SetIntroMovie(const char* name);
    void SetEndMovie(const char* name);
    int GetSceneType() const override { return mSceneType; }
    void Start(int sceneType, const char* name, int take, int autoplay) override;
    bool Skip();
    bool WasSkipped() const { return mSkipDone; }
    void Hold() { mHold = true; }
    void Unhold() { mHold = false; }
    bool IsLoaded() const { return mState > kNISLoading; }
    bool IsPlaying() const override { return mState == kNISPlaying; }
    bool IsHudShown() const { return mShowHud; }
    void ShowHud(bool on) { mShowHud = on; }
    bool IsMoviePlaying() const { return mState == kNISIntroMovie || mState == kNISEndMovie; }
    bool IsInMatchup() const { return mState == kNISMatchup; }
    void Service();
    ICE::ICEScene* GetCameraScene() override;
    CAnimScene* GetScene() const;
    CAnimScene* GetAnimScene() override { return GetScene(); }
    uint32_t GetSceneKey() const { return mSceneKey; }
    void End() override { Release(); }
    void AddCars(IVehicle** cars, int count);
    bool RequestPlay();
    // The scene's event sequence: started at play, told events, stopped.
    void StartSequence();
    void FireSequenceEvent(uint32_t key);
    void StopSequence();
    EventSequencer::IEngine* GetSequencer() const { return mSequencer; }
    // EventSequencer::IContext: the sequence's object is the cinematic.
    void* GetContextInterface() override { return static_cast<INIS*>(this); }
    bool IsMoment() const { return mSceneType == 5; }
    void StartCountdown(bool);
    bool IsAudioEnabled() const { return mAudioEnabled; }
    int GetSceneCarCount() const override { return static_cast<int>(mCars.size()); }
    void ReleaseScene();
    int GetNamedCarCount() const override { return GetSceneCarCount() + kNamedCarBase; }
    const char* GetCarName(int index) const override;
    bool GetCarMatrix(int index, Matrix4& out, bool live) const override;

    // ---- the activity
    void Release() override;
    void OnTask(Sim::HSIMTASK task, float dt) override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    void AddCar(uint32_t key, IVehicle* car, bool owned);

    // ---- IVehicleCache
    const char* GetCacheName() const override { return "NISActivity"; }
    bool CanRelease(const IVehicle& vehicle, const IVehicleCache*) const override;
    void OnVehicleReleased(const IVehicle&) override {}
    uint32_t GetOwnerValue() const override { return 0; }

    int32_t GetState() const { return mState; }
    Sim::HSIMTASK TaskHandle() const { return mTask; }
    float GetElapsed() const { return mElapsed; }
    const char* GetSceneName() const { return mName; }
    int GetTake() const { return mTake; }
    bool IsFirstIntro() const { return mFirstIntro; }
    bool IsNoSkip() const { return mNoSkip; }

    // The process's cinematic activity, or null.
    static NISActivity* Current() { return sCurrent; }
    // The queue the cinematic's input handler drains each step.
    ActionQueue& GetActionQueue() { return *mActions; }

private:
    struct CarRecord {
        IVehicle* car;
        uint32_t word;
        bool owned;
        bool isPlayer;
    };

    void RunInputHandler();
    void Play();
    void PlayingUpdate(float dt);
    void Finish(); // state 8 and release
    void MakeMomentScene();
    void OnMovieFinished(const Hermes::Message&);
    void OnExitMatchup(const Hermes::Message&);
    void OnMatchupEntered(const Hermes::Message&);
    void OnHudLoaded(const Hermes::Message&);
    void ReleaseCars();
    void SetUpSceneCars();
    static void OnOverlayLoaded(void* self);

    char mName[32] = {};
    Sim::HSIMTASK mTask = nullptr;
    float mElapsed = 0.0f;
    std::unique_ptr<ActionQueue> mActions;
    int32_t mState = kNISCreated;
    uint32_t mSubscriptions[4] = {};
    int32_t mSceneType = 1;
    bVector3 mStartRender{0, 0, 0, 0};
    float mStartHeading = 0.0f;
    char mIntroMovie[64] = {};
    char mEndMovie[64] = {};
    uint32_t mSceneHash = 0;
    uint32_t mSequenceKey = 0;
    uint32_t mSceneKey = 0;
    CAnimScene* mScene = nullptr;
    uint16_t mSceneId = 0;
    int32_t mTake = 0;
    float mSavedFrameStepLimit = 4.0f;
    bool mFrameStepLimitSaved = false;
    float mSavedBloomScale = -1.0f;      // the renderer's, at construction
    uint32_t mSavedPresentationWord = 0; // the car renderer's, at Start
    bool mPresentationWordSaved = false;
    std::map<uint32_t, CarRecord> mCars;
    // The object of each attached car: a car being destroyed detaches once
    // its vehicle face has gone, and is known by its object then.
    std::map<const IVehicle*, const UCOM::Object*> mCarObjects;
    Vector3 mStartSim{0, 0, 0};
    Vector3 mSceneOrigin{0, 0, 0};
    bool mAutoplay = true;
    bool mHasIntroMovie = false;
    bool mShowMatchup = false;
    bool mMatchupExited = false;
    bool mFirstIntro = false;
    bool mNoSkip = false;
    bool mSkipDone = false;
    bool mHold = false;
    bool mShowHud = false;
    bool mPostRaceFlowPending = false;
    bool mAudioEnabled = true;
    bool mLoadingScreenOffPending = false;
    bool mCarsKept = false;
    bool mCrowdGroup = false;
    bool mStarted = false;
    int32_t mWaitCounter = 0;
    CAnimMomentScene* mMoment = nullptr;
    EventSequencer::IEngine* mSequencer = nullptr;
    float mStartTime = 0.0f;
    int32_t mStartTick = 0;
    uint32_t mLastUpdateMs = 0;
    ::ResourceFile* mOverlay = nullptr;
    bool mOverlayReady = false;
    bool mReleased = false;

    static inline NISActivity* sCurrent = nullptr;
};

// Whether an intro shows its card: a race that is neither practice nor
// flagged 0x8CB01ABF, without offline AI opponents.
bool IntroCardAllowed();
// Whether the countdown loops the start-line characters of the scene: the
// first drag kind (6 or 7) in its intro description's race kinds, with the
// description's second word (its practice selector) 0.
bool LoopsCharactersAtCountdown(uint32_t sceneKey);

// Whether the name is one of the fourteen first-intro scenes (exact case).
bool IsFirstIntroScene(const char* name);

// The play-cinematic event's action and the activity's factory entry
// (start-up).
void InstallCinematicActivity();
// What the play-cinematic event does: makes the activity and starts it.
// False when a cinematic exists already (the caller reports it complete).
bool PlayRaceNIS(const char* scene, int sceneType, int take, const char* introMovie, const char* endMovie);

} // namespace NIS
