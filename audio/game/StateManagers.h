#pragma once
// Sound states and their managers. A state is a reusable bundle of sound
// objects and the controllers they depend on, built once when its manager
// starts and then attached to whatever game object needs it (a car, a
// collision, a drive-by, a world object, or nothing). Pools never grow.
//
// Manager indices: 0 Main, 1 Music, 2 PlayerCar, 3 AICar, (4 none),
// 5 Enviro, 6 Collision, 7 DriveBy.
#include "audio/game/PauseReasons.h"
#include "audio/game/SndBase.h"
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
namespace Sound {
class CollisionEvent;
}
class QZX_CarState;

enum SoundManagerIndex : int {
    kMgrMain = 0,
    kMgrMusic = 1,
    kMgrPlayerCar = 2,
    kMgrAICar = 3,
    kMgrEnviro = 5,
    kMgrCollision = 6,
    kMgrDriveBy = 7,
    kMgrSlots = 8,
};

// Object and controller masks the managers start their states with.
constexpr uint32_t kMainObjectMask = 0x75F;
constexpr uint32_t kMainControllerMask = 0x203;
constexpr uint32_t kPlayerCarObjectMask = 0x3C7F;
constexpr uint32_t kAICarObjectMask = 0x409;
constexpr uint32_t kAICarControllerMask = 0x418;
constexpr uint32_t kCollisionObjectMask = 0x1;
constexpr uint32_t kDriveByObjectMask = 0x2;
constexpr uint32_t kMusicObjectMask = 0x1;

// Dependency resolution and controller ordering handle this many
// controllers per state, with class indices below it.
constexpr int kMaxStateControllers = 64;

class CSTATE_Base : public AudioMemBase {
public:
    CSTATE_Base() = default;
    // Destroys the nodes first.
    ~CSTATE_Base() override;

    // Creates the objects of the mask, then resolves their dependencies and
    // orders the controllers.
    virtual void Init(uint32_t objectMask);
    virtual void Hook();
    // Stores the object, marks the state attached with assets pending, runs
    // every controller's Init and then StartObjects.
    virtual void Attach(void* object);
    virtual void StartObjects();
    virtual void Update(float dt);
    virtual void ProcessObjects();
    virtual bool Detach();
    virtual void DestroyNodes();
    virtual const SoundClassRecord* GetClassRecord() const;
    virtual const char* GetClassName() const;

    // Finds, or creates and appends, the controller of every index whose bit
    // is set (ascending; no ordering, no dependency resolution).
    void AddControllers(uint32_t mask);
    SndBase* FindController(uint32_t classIndex) const;
    SndBase* FindObject(uint32_t classIndex) const;
    // The value bank requests of the state's nodes are grouped by (the car
    // record; 0 for states without one).
    intptr_t BankGroup() const { return reinterpret_cast<intptr_t>(mCarRecord); }
    int ControllerCount() const;

    static const SoundClassRecord kClassRecord;

    CSTATE_Base* mNext = nullptr;
    CSTATE_Base* mPrev = nullptr;
    CSTATEMGR_Base* mManager = nullptr;
    int mStateIndex = 0;
    int mManagerIndex = 0;
    int mKey = 0;
    void* mAttachedObject = nullptr;
    SndBase* mControllers = nullptr;
    SndBase* mObjects = nullptr;
    uint32_t mObjectMask = 0;
    int mNodeCount = 0;
    int mClearedWord = 0;
    void* mCarRecord = nullptr;
    uint8_t mAttached = 0;
    uint8_t mAssetsPending = 0;
    float mRunningTime = 0.0f;
    float mFrameTime = 0.0f;

protected:
    void ResolveDependencies();
    void OrderControllers();
    // Finds the controller of the index, or creates it and appends it;
    // null (with a diagnostic) past the controller limit.
    SndBase* ProvideController(int classIndex);
};

class CSTATE_Main : public CSTATE_Base {
public:
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;
};

class CSTATE_Music : public CSTATE_Base {
public:
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;
};

// A collision sound: attaching stores the event, detaching releases it.
class CSTATE_Collision : public CSTATE_Base {
public:
    ~CSTATE_Collision() override;
    void Attach(void* event) override;
    bool Detach() override;
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;

    Sound::CollisionEvent* mEvent = nullptr;
};

// What a drive-by request carries.
struct DriveByRequest {
    int kind;
    CSTATE_Base* listenerCar; // the listening player's car sound state
    float speed;
    float position[3];
    int word;
    uint32_t sourceKey; // the marker's type key or the prop's key
};

class CSTATE_DriveBy : public CSTATE_Base {
public:
    void Attach(void* request) override;
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;

    DriveByRequest mData = {2, nullptr, 0.0f, {0.0f, 0.0f, 0.0f}, 0, 0};
    int mSlot = -1;
};

class CSTATE_WorldObject : public CSTATE_Base {
public:
    ~CSTATE_WorldObject() override { mWorldObject = nullptr; }
    bool Detach() override;
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;

    void* mWorldObject = nullptr;
};

// The car states: the state of a human player's car (QZXTunerCar, manager
// 2) and of an AI car (QZXAITunerCar, manager 3), attached to the car's
// audio record.
class QZXCar : public CSTATE_Base {
public:
    // Stores the record and copies its engine sound set and banks, then the
    // base attach.
    void Attach(void* carState) override;
    // Clears the record, then the base detach.
    bool Detach() override;
    void Update(float dt) override;
    void ProcessObjects() override;
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    // A message to the state (answers 0).
    virtual int HandleMessage(int type, int value, int extra);
    // Reads the camera view of the player's car (clears the driving-camera
    // flag for other states).
    virtual void UpdateCameraView();
    static const SoundClassRecord kClassRecord;

    QZX_CarState* mCar = nullptr;
    // The driving camera's view number, 9 when no driving camera is active.
    int mCameraView = 9;
    int mDrivingCamera = 0;
    const Attrib::Instance* mEngineSoundSet = nullptr;
    const Attrib::Instance* mEngineBankB = nullptr;
    const Attrib::Instance* mEngineBankA = nullptr;
    // Set to have the nitrous sound play its purge; the sound clears it.
    uint8_t mPurgeRequest = 0;
};

class QZXTunerCar : public QZXCar {
public:
    void Update(float dt) override;
    int HandleMessage(int type, int value, int extra) override;
    void UpdateCameraView() override;
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;

    int mMessage5Flag = 0;
    int mMessage5Value = 0;
    int mMessage6Flag = 0;
    int mMessage6Value = 0;
    int mWord = 0;
    uint8_t mFirstUpdate = 1;
};

class QZXAITunerCar : public QZXCar {
public:
    void Update(float dt) override;
    int HandleMessage(int type, int value, int extra) override;
    // Asks for a drive-by when the car rushes past the nearest player's car.
    void CheckDriveBy();
    const SoundClassRecord* GetClassRecord() const override { return &kClassRecord; }
    static const SoundClassRecord kClassRecord;

    uint8_t mMessage1 = 0;
};

// True when the record's position lies within r of p in x and in y and its
// 3-D distance is below r; false for a null record.
bool IsWithinReach(const QZX_CarState* car, const Vector3& p, float r);

// The drive-by kind of a track marker's type key.
int DriveByKindOfMarker(uint32_t typeKey);

class CSTATEMGR_Base : public AudioMemBase {
public:
    // Detaches and deletes every state.
    ~CSTATEMGR_Base() override;

    virtual void SetIndex(uint32_t index);
    // Builds the pool and sets the started flag; the audio mode is ignored
    // by the base managers.
    virtual void Start(int audioMode);
    // A state that may be attached to the object, or null.
    virtual CSTATE_Base* GetFreeState(void* object);
    virtual void Update(float dt);
    virtual void PostUpdate();
    virtual void Shutdown();
    // True when no node of any state has a bank request pending.
    virtual bool IsIdle();

    CSTATE_Base* FindStateByIndex(int index) const;
    CSTATE_Base* FindStateByObject(const void* object) const;
    // Chooses a state class, builds the state, numbers it and appends it;
    // null when no class fits.
    CSTATE_Base* CreateState(uint32_t key);
    SndBase* CreateObject(int stateIndex, uint32_t objectIndex);
    SndBase* CreateController(int stateIndex, uint32_t classIndex);

    float mRunningTime = 0.0f;
    float mFrameTime = 0.0f;
    uint32_t mIndex = 0;
    CSTATE_Base* mStates = nullptr;
    int mStateCount = 0;
    uint8_t mStarted = 0;

protected:
    // The shared steps of Update: running time, then every state's update.
    void UpdateStates(float dt);
    SndBase* CreateNode(SoundClassList list, int stateIndex, uint32_t index);
};

class CSTATEMGR_Main : public CSTATEMGR_Base {
public:
    void Start(int audioMode) override;
};

class CSTATEMGR_Music : public CSTATEMGR_Base {
public:
    void Start(int audioMode) override;
};

// Base of the car-state managers.
class CSTATEMGR_CarState : public CSTATEMGR_Base {};

class CSTATEMGR_PlayerCar : public CSTATEMGR_CarState {
public:
    void Start(int audioMode) override;
};

class CSTATEMGR_AICar : public CSTATEMGR_CarState {
public:
    void Start(int audioMode) override;
    // Chooses the AI cars heard (the nearest four, two at reduced quality,
    // within 165 m), then the common update.
    void Update(float dt) override;
    int mCarType = 1;
};

// The environment manager (world/EnvironmentSounds.h).
class CSTATEMGR_Enviro;

class CSTATEMGR_Collision : public CSTATEMGR_Base {
public:
    void Start(int audioMode) override;
    // The first free state; when all are busy, the first whose event is
    // weaker than the new one, detached for it; else null.
    CSTATE_Base* GetFreeState(void* event) override;
};

class CSTATEMGR_DriveBy : public CSTATEMGR_Base {
public:
    void Start(int audioMode) override;
    // Null while audio time is frozen or when the same kind of drive-by plays
    // closer than 0.5 to the request; else the first free state.
    CSTATE_Base* GetFreeState(void* request) override;
    // The drive-bys of loose props and track markers near each listener,
    // then the frame counter and the common update.
    void Update(float dt) override;
    int mFrameCounter = 4;

private:
    void PropDriveBys();
    void MarkerDriveBys();
};

// The audio quality word: non-zero for full quality (the audio-detail field
// of the audio-core wrapper).
int AudioQuality();
