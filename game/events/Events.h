#pragma once
// The game's events. Each is built in place in a queue (the general queue
// unless noted) and acts when processed. Most actions belong to higher
// libraries (front end, cameras, audio, gameplay, cinematics, renderer): each
// event class carries an action hook that the owning library installs at
// start-up (E::SetAction); an event whose hook is not installed does nothing
// when processed. Constructors that act at once call the class's immediate hook
// (E::SetImmediate) or change state kept here. Texts are held by address and
// must outlive the event, except EPlayRaceMovie's name, which is copied.
//
// Every event kind of this file has a record in the event-type registry;
// kinds without fields can be created by kind through PostEvent.
#include "core/Hash.h"
#include "core/Vector.h"
#include "game/events/EventSys.h"

#include <cstdint>
#include <utility>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

namespace EventSys {

// The event base with its kind key and hooks. E is the event class.
template <class E, int QueueIndex = kGeneralQueue> class TypedEvent : public Event {
public:
    using Hook = void (*)(E& event);
    static constexpr int kQueue = QueueIndex;

    TypedEvent() : Event(E::kKind.GetValue()) {}

    // The action run when the event is processed.
    static void SetAction(Hook hook) { sAction = hook; }
    static Hook GetAction() { return sAction; }
    // The part run by the constructor, for events that act at once.
    static void SetImmediate(Hook hook) { sImmediate = hook; }

    void Process() override {
        if (sAction != nullptr) sAction(static_cast<E&>(*this));
    }

    // Builds the event in its queue; null when the queue has no room.
    template <class... Args> static E* Post(Args&&... args) {
        return EventSys::Post<E>(kQueue, std::forward<Args>(args)...);
    }

protected:
    void RunImmediate() {
        if (sImmediate != nullptr) sImmediate(static_cast<E&>(*this));
    }

private:
    static inline Hook sAction = nullptr;
    static inline Hook sImmediate = nullptr;
};

// Answers the current game-flow state (installed by the game flow); events
// whose constructors depend on the state read it through this.
using GameFlowStateQuery = int (*)();
void SetGameFlowStateQuery(GameFlowStateQuery query);
int GetGameFlowState(); // 0 when no query is installed

// Registers the event kinds of this file (done once before main; repeated
// calls do nothing).
void RegisterGameEventTypes();

} // namespace EventSys

#define GAME_EVENT_KIND(Name) static constexpr UCrc32 kKind{#Name};

// An event without fields.
#define GAME_EVENT_NO_FIELDS(Name)                                                                           \
    class Name : public EventSys::TypedEvent<Name> {                                                         \
    public:                                                                                                  \
        GAME_EVENT_KIND(Name)                                                                                \
    };

// ---- Simulation and physics -------------------------------------------------

class ETirePunctured : public EventSys::TypedEvent<ETirePunctured> {
public:
    GAME_EVENT_KIND(ETirePunctured)
    ETirePunctured(HSIMABLE handle, int tyre) : mHandle(handle), mTyre(tyre) {}
    HSIMABLE mHandle;
    int mTyre;
};

// A game-play moment for the cinematic camera's moment stream: three
// vectors of four floats (places and directions) and two words (an object
// handle and a sound key), handed on as they are.
class EMomentStrm : public EventSys::TypedEvent<EMomentStrm> {
public:
    GAME_EVENT_KIND(EMomentStrm)
    EMomentStrm(const float (&vectors)[3][4], uint32_t word0, uint32_t word1) : mWords{word0, word1} {
        for (int v = 0; v < 3; ++v)
            for (int c = 0; c < 4; ++c)
                mVectors[v][c] = vectors[v][c];
    }
    float mVectors[3][4];
    uint32_t mWords[2];
};

class ETireBlown : public EventSys::TypedEvent<ETireBlown> {
public:
    GAME_EVENT_KIND(ETireBlown)
    ETireBlown(HSIMABLE handle, int tyre) : mHandle(handle), mTyre(tyre) {}
    HSIMABLE mHandle;
    int mTyre;
};

class EJointDetached : public EventSys::TypedEvent<EJointDetached> {
public:
    GAME_EVENT_KIND(EJointDetached)
    explicit EJointDetached(HSIMABLE handle) : mHandle(handle) {}
    HSIMABLE mHandle;
};

class EEngineBlown : public EventSys::TypedEvent<EEngineBlown> {
public:
    GAME_EVENT_KIND(EEngineBlown)
    explicit EEngineBlown(HSIMABLE owner) : mOwner(owner) {}
    HSIMABLE mOwner;
};

class EPlayerShift : public EventSys::TypedEvent<EPlayerShift> {
public:
    GAME_EVENT_KIND(EPlayerShift)
    EPlayerShift(HSIMABLE owner, int one, bool notify, int oldGear, int newGear)
        : mOwner(owner), mOne(one), mNotify(notify), mOldGear(oldGear), mNewGear(newGear) {}
    HSIMABLE mOwner;
    int mOne;
    bool mNotify;
    int mOldGear;
    int mNewGear;
};

class EVehicleReset : public EventSys::TypedEvent<EVehicleReset> {
public:
    GAME_EVENT_KIND(EVehicleReset)
    EVehicleReset(HSIMABLE vehicle, const Vector3& oldPosition, const Vector3& newPosition)
        : mVehicle(vehicle), mOldPosition(oldPosition), mNewPosition(newPosition) {}
    HSIMABLE mVehicle;
    Vector3 mOldPosition;
    Vector3 mNewPosition;
};

class EPlayerAirborne : public EventSys::TypedEvent<EPlayerAirborne> {
public:
    GAME_EVENT_KIND(EPlayerAirborne)
    explicit EPlayerAirborne(HSIMABLE vehicle) : mVehicle(vehicle) {}
    HSIMABLE mVehicle;
};

// Built in the simulation queue.
class EPlayerTriggeredNOS : public EventSys::TypedEvent<EPlayerTriggeredNOS, EventSys::kSimulationQueue> {
public:
    GAME_EVENT_KIND(EPlayerTriggeredNOS)
    explicit EPlayerTriggeredNOS(HSIMABLE vehicle) : mVehicle(vehicle) {}
    HSIMABLE mVehicle;
};

class EEnableAIPhysics : public EventSys::TypedEvent<EEnableAIPhysics> {
public:
    GAME_EVENT_KIND(EEnableAIPhysics)
    EEnableAIPhysics(HSIMABLE simable, float speed, bool on) : mSimable(simable), mSpeed(speed), mOn(on) {}
    HSIMABLE mSimable;
    float mSpeed; // m/s
    bool mOn;
};

GAME_EVENT_NO_FIELDS(EGPSFinished)

class EGPSLost : public EventSys::TypedEvent<EGPSLost> {
public:
    GAME_EVENT_KIND(EGPSLost)
    explicit EGPSLost(bool replanned) : mReplanned(replanned) {}
    bool mReplanned;
};

// ---- World ------------------------------------------------------------------

// Creates the smackable for an idle prop model, and re-arms the trigger
// otherwise (the world's action).
class ESpawnSmackable : public EventSys::TypedEvent<ESpawnSmackable> {
public:
    GAME_EVENT_KIND(ESpawnSmackable)
    ESpawnSmackable(uint32_t model, const float (&transform)[16], const void* hitting)
        : mModel(model), mHitting(hitting) {
        for (int i = 0; i < 16; ++i)
            mTransform[i] = transform[i];
    }
    uint32_t mModel;
    float mTransform[16];
    const void* mHitting;
};

class EPuddle : public EventSys::TypedEvent<EPuddle> {
public:
    GAME_EVENT_KIND(EPuddle)
    EPuddle(uint32_t collection, int count, float randomReduction, float radius, const Vector3& position)
        : mCollection(collection), mCount(count), mRandomReduction(randomReduction), mRadius(radius),
          mPosition(position) {}
    uint32_t mCollection;
    int mCount;
    float mRandomReduction;
    float mRadius;
    Vector3 mPosition;
};

GAME_EVENT_NO_FIELDS(EResetProps)

class EProcessAreaStimulus : public EventSys::TypedEvent<EProcessAreaStimulus> {
public:
    GAME_EVENT_KIND(EProcessAreaStimulus)
    EProcessAreaStimulus(uint32_t name1, uint32_t name2, uint32_t name3, float radius,
                         const Vector3& position)
        : mNames{name1, name2, name3}, mRadius(radius), mPosition(position) {}
    uint32_t mNames[3];
    float mRadius;
    Vector3 mPosition;
};

// No data and no effect when processed; scripts and name look-ups may build it.
GAME_EVENT_NO_FIELDS(EWorldMapOnInTrigger)

// ---- Gameplay ---------------------------------------------------------------

class EChangeState : public EventSys::TypedEvent<EChangeState> {
public:
    GAME_EVENT_KIND(EChangeState)
    EChangeState(uint32_t instance, uint32_t state) : mInstance(instance), mState(state) {}
    uint32_t mInstance; // collection key of the runtime instance
    uint32_t mState;    // collection key of the state
};

// A world trigger reports an object; the constructor hands it to the gameplay
// trigger at once (immediate hook).
class EGTriggerInternal : public EventSys::TypedEvent<EGTriggerInternal> {
public:
    GAME_EVENT_KIND(EGTriggerInternal)
    enum : int { kInside = 1, kLeft = 2 };
    EGTriggerInternal(const void* object, int eventType, uint32_t trigger)
        : mObject(object), mEventType(eventType), mTrigger(trigger) {
        RunImmediate();
    }
    const void* mObject;
    int mEventType;
    uint32_t mTrigger; // collection key of the trigger
};

// Constructed in game-flow state 6 with an activity, it stores the activity's
// race as the pending race (immediate hook).
class EReloadGame : public EventSys::TypedEvent<EReloadGame> {
public:
    GAME_EVENT_KIND(EReloadGame)
    static constexpr int kRaceFlowState = 6;
    explicit EReloadGame(void* activity) : mActivity(activity) {
        if (mActivity != nullptr && EventSys::GetGameFlowState() == kRaceFlowState) RunImmediate();
    }
    void* mActivity;
};

class EQuitToFE : public EventSys::TypedEvent<EQuitToFE> {
public:
    GAME_EVENT_KIND(EQuitToFE)
    EQuitToFE(int cause, int value) : mCause(cause), mValue(value) {}
    int mCause;
    int mValue;
};

GAME_EVENT_NO_FIELDS(EUpdateSelectionSets)

class EUpdateAchievments : public EventSys::TypedEvent<EUpdateAchievments> {
public:
    GAME_EVENT_KIND(EUpdateAchievments)
    explicit EUpdateAchievments(bool flag) : mFlag(flag) {}
    bool mFlag;
};

class EEnterEngagableTrigger : public EventSys::TypedEvent<EEnterEngagableTrigger> {
public:
    GAME_EVENT_KIND(EEnterEngagableTrigger)
    explicit EEnterEngagableTrigger(uint32_t eventId) : mEventId(eventId) {}
    uint32_t mEventId;
};

GAME_EVENT_NO_FIELDS(ESelectEngagableTrigger)

class EPause : public EventSys::TypedEvent<EPause> {
public:
    GAME_EVENT_KIND(EPause)
    EPause(int player, bool force) : mPlayer(player), mForce(force) {}
    int mPlayer;
    bool mForce;
};

GAME_EVENT_NO_FIELDS(EUnPause)

// Shows loading screen kind 3 (value 7), runs the restart hook (difficulty,
// cinematic take, cameras, visual treatment) and posts MRestartRace on
// "Gameplay".
class ERestartRace : public EventSys::TypedEvent<ERestartRace> {
public:
    GAME_EVENT_KIND(ERestartRace)
    void Process() override;
};

class EShowResults : public EventSys::TypedEvent<EShowResults> {
public:
    GAME_EVENT_KIND(EShowResults)
    enum : int { kRaceResult = 3, kSeries = 4, kPostRace = 5 };
    explicit EShowResults(int kind) : mKind(kind) {}
    // The extra value passed with the results: 4 when more than one local
    // player plays.
    static int ExtraValue(bool severalLocalPlayers) { return severalLocalPlayers ? 4 : 0; }
    int mKind;
};

class EVoipActivated : public EventSys::TypedEvent<EVoipActivated> {
public:
    GAME_EVENT_KIND(EVoipActivated)
    explicit EVoipActivated(int player) : mPlayer(player) {}
    int mPlayer;
};

class EVoipDeactivated : public EventSys::TypedEvent<EVoipDeactivated> {
public:
    GAME_EVENT_KIND(EVoipDeactivated)
    explicit EVoipDeactivated(int player) : mPlayer(player) {}
    int mPlayer;
};

GAME_EVENT_NO_FIELDS(EPursuitBreaker)

// ---- Front end and HUD ------------------------------------------------------

class ELoadingScreenOn : public EventSys::TypedEvent<ELoadingScreenOn> {
public:
    GAME_EVENT_KIND(ELoadingScreenOn)
    ELoadingScreenOn(int kind, int value) : mKind(kind), mValue(value) {}
    // The package the tip selector's row asks for.
    static const char* PackageForTipRow(int row);
    // Every row but 9 clears the controller-wait flag.
    static bool ClearsControllerWait(int row) { return row != 9; }
    // The audio pause reason a kind sets, or -1 for none: kinds 0, 1, 3, 4
    // and 5 set 20, kind 2 sets 22, kinds 6 and above set 14 unless reason 20
    // is already active.
    static int AudioPauseReason(int kind, bool reason20Active);
    int mKind;
    int mValue;
};

// The constructor performs the immediate part (loading-screen controller and
// sound-state changes of the kind); processing removes the loading screen.
class ELoadingScreenOff : public EventSys::TypedEvent<ELoadingScreenOff> {
public:
    GAME_EVENT_KIND(ELoadingScreenOff)
    static constexpr int kMaxKind = 10;
    explicit ELoadingScreenOff(int kind) : mKind(kind) { RunImmediate(); }
    int mKind;
};

class ESetShouldDeleteHuds : public EventSys::TypedEvent<ESetShouldDeleteHuds> {
public:
    GAME_EVENT_KIND(ESetShouldDeleteHuds)
    explicit ESetShouldDeleteHuds(int flag) : mFlag(flag) {}
    int mFlag;
};

// The HUD events: the action looks the interface up in the player's HUD owner
// and calls it.
class EFlasherGeneric : public EventSys::TypedEvent<EFlasherGeneric> {
public:
    GAME_EVENT_KIND(EFlasherGeneric)
    EFlasherGeneric(int player, const char* text, uint32_t icon, uint32_t style, int type, int channel,
                    int priority)
        : mPlayer(player), mText(text), mIcon(icon), mStyle(style), mType(type), mChannel(channel),
          mPriority(priority) {}
    int mPlayer;
    const char* mText;
    uint32_t mIcon;
    uint32_t mStyle;
    int mType;
    int mChannel;
    int mPriority;
};

class EFlasherGenericExtended : public EventSys::TypedEvent<EFlasherGenericExtended> {
public:
    GAME_EVENT_KIND(EFlasherGenericExtended)
    EFlasherGenericExtended(int player, const char* text, const char* secondLine, uint32_t icon,
                            uint32_t style, int type, int channel, int priority)
        : mPlayer(player), mText(text), mSecondLine(secondLine), mIcon(icon), mStyle(style), mType(type),
          mChannel(channel), mPriority(priority) {}
    int mPlayer;
    const char* mText;
    const char* mSecondLine;
    uint32_t mIcon;
    uint32_t mStyle;
    int mType;
    int mChannel;
    int mPriority;
};

class EFlasherGenericDebug : public EventSys::TypedEvent<EFlasherGenericDebug> {
public:
    GAME_EVENT_KIND(EFlasherGenericDebug)
    EFlasherGenericDebug(int view, const char* text, int value, uint32_t key, int type, int channel,
                         int priority)
        : mView(view), mText(text), mValue(value), mKey(key), mValues{type, channel, priority} {}
    int mView;
    const char* mText;
    int mValue;
    uint32_t mKey;
    int mValues[3];
};

class EHideLoopingFlasherGeneric : public EventSys::TypedEvent<EHideLoopingFlasherGeneric> {
public:
    GAME_EVENT_KIND(EHideLoopingFlasherGeneric)
    EHideLoopingFlasherGeneric(int player, int channel, int priority)
        : mPlayer(player), mChannel(channel), mPriority(priority) {}
    int mPlayer;
    int mChannel;
    int mPriority;
};

class EShowTimeExtension : public EventSys::TypedEvent<EShowTimeExtension> {
public:
    GAME_EVENT_KIND(EShowTimeExtension)
    EShowTimeExtension(int player, float seconds) : mPlayer(player), mSeconds(seconds) {}
    int mPlayer;
    float mSeconds;
};

// Also asks for the 2-second track-car camera on the finishing car.
class EShowRaceOverMessage : public EventSys::TypedEvent<EShowRaceOverMessage> {
public:
    GAME_EVENT_KIND(EShowRaceOverMessage)
    EShowRaceOverMessage(int player, int value) : mPlayer(player), mValue(value) {}
    int mPlayer;
    int mValue;
};

class ETurnIndicatorOn : public EventSys::TypedEvent<ETurnIndicatorOn> {
public:
    GAME_EVENT_KIND(ETurnIndicatorOn)
    ETurnIndicatorOn(int hud, int left, int right) : mHud(hud), mLeft(left), mRight(right) {}
    int mHud;
    int mLeft;
    int mRight;
};

class ETurnIndicatorOff : public EventSys::TypedEvent<ETurnIndicatorOff> {
public:
    GAME_EVENT_KIND(ETurnIndicatorOff)
    explicit ETurnIndicatorOff(int hud) : mHud(hud) {}
    int mHud;
};

GAME_EVENT_NO_FIELDS(EHudFadeToBlackOn)
GAME_EVENT_NO_FIELDS(EHudFadeToBlackOff)
GAME_EVENT_NO_FIELDS(ERefreshHud)
GAME_EVENT_NO_FIELDS(EShowCanyonInstructionFlashers)

// Processing deletes the state manager with its chain of children, so a
// handler may replace or finish a child and return before it is destroyed.
class EDeleteChildManager : public EventSys::TypedEvent<EDeleteChildManager> {
public:
    GAME_EVENT_KIND(EDeleteChildManager)
    explicit EDeleteChildManager(void* manager) : mManager(manager) {}
    void* mManager;
};

GAME_EVENT_NO_FIELDS(EEnterPreRaceMatchup)
GAME_EVENT_NO_FIELDS(EShowCrashFlow)
GAME_EVENT_NO_FIELDS(EMagicBlackCurtain)

// Lifts the black curtain and clears the screen-fade colour. Constructing it
// posts it: build it with Create().
class EMagicBlackCurtainOff : public EventSys::TypedEvent<EMagicBlackCurtainOff> {
public:
    GAME_EVENT_KIND(EMagicBlackCurtainOff)
    static EMagicBlackCurtainOff* Create() { return Post(); }
};

class EPlayRaceMovie : public EventSys::TypedEvent<EPlayRaceMovie> {
public:
    GAME_EVENT_KIND(EPlayRaceMovie)
    static constexpr int kMaxNameLength = 64;
    explicit EPlayRaceMovie(const char* name); // copies at most 64 characters
    char mName[kMaxNameLength + 1];
};

class EQuitDemo : public EventSys::TypedEvent<EQuitDemo> {
public:
    GAME_EVENT_KIND(EQuitDemo)
    static constexpr int kPlayerQuit = 5;
    explicit EQuitDemo(int reason) : mReason(reason) {}
    int mReason;
};

GAME_EVENT_NO_FIELDS(ERestartDemo)

class ENISFlasherOn : public EventSys::TypedEvent<ENISFlasherOn> {
public:
    GAME_EVENT_KIND(ENISFlasherOn)
    explicit ENISFlasherOn(int code) : mCode(code) {}
    int mCode;
};

class EEnterStagingWait : public EventSys::TypedEvent<EEnterStagingWait> {
public:
    GAME_EVENT_KIND(EEnterStagingWait)
    explicit EEnterStagingWait(bool flag) : mFlag(flag) {}
    bool mFlag;
};

// ---- Cinematics and camera --------------------------------------------------

// Requests the take (name, index, context) and switches view 1's camera
// director to "CDActionIce" when at most one player plays and a local player
// exists.
class ECinematicMoment : public EventSys::TypedEvent<ECinematicMoment> {
public:
    GAME_EVENT_KIND(ECinematicMoment)
    ECinematicMoment(const char* name, int index, int context)
        : mName(name), mIndex(index), mContext(context) {}
    const char* mName;
    int mIndex;
    int mContext;
};

class EPlayRaceNIS : public EventSys::TypedEvent<EPlayRaceNIS> {
public:
    GAME_EVENT_KIND(EPlayRaceNIS)
    EPlayRaceNIS(uint32_t object, const char* scene, int category, int zero, int index, const char* text1,
                 const char* text2)
        : mObject(object), mScene(scene), mCategory(category), mZero(zero), mIndex(index), mText1(text1),
          mText2(text2) {}
    uint32_t mObject;
    const char* mScene;
    int mCategory;
    int mZero;
    int mIndex;
    const char* mText1;
    const char* mText2;
};

GAME_EVENT_NO_FIELDS(EPlayRecordedNIS)
GAME_EVENT_NO_FIELDS(EICECameraPause)
GAME_EVENT_NO_FIELDS(EICECameraUnPause)
// Created by kind through the registry; starts the fixed shake in slot 0.
GAME_EVENT_NO_FIELDS(ECameraShake)

// Runs the release hook (scene, animation flag), then posts MCommandRacerStart
// for the vehicle on "Gameplay".
class ENISReleaseCarControl : public EventSys::TypedEvent<ENISReleaseCarControl> {
public:
    GAME_EVENT_KIND(ENISReleaseCarControl)
    explicit ENISReleaseCarControl(HSIMABLE vehicle) : mVehicle(vehicle) {}
    void Process() override;
    HSIMABLE mVehicle;
};

class ENISReattach : public EventSys::TypedEvent<ENISReattach> {
public:
    GAME_EVENT_KIND(ENISReattach)
    explicit ENISReattach(HSIMABLE vehicle) : mVehicle(vehicle) {}
    HSIMABLE mVehicle;
};

// Sets the cinematic aerodynamics value (1.0 at start): the cinematic
// chassis applies its air forces while the value is above 0.
class ENISAeroDynamics : public EventSys::TypedEvent<ENISAeroDynamics> {
public:
    GAME_EVENT_KIND(ENISAeroDynamics)
    explicit ENISAeroDynamics(float value) : mValue(value) {}
    float mValue;
};

// The scene events that drive one car's cinematic control; each names the
// car by its handle, and a car without that control ignores them.
class ENISBurnout : public EventSys::TypedEvent<ENISBurnout> {
public:
    GAME_EVENT_KIND(ENISBurnout)
    ENISBurnout(HSIMABLE vehicle, float spin) : mVehicle(vehicle), mSpin(spin) {}
    HSIMABLE mVehicle;
    float mSpin; // m/s
};

class ENISBrakelock : public EventSys::TypedEvent<ENISBrakelock> {
public:
    GAME_EVENT_KIND(ENISBrakelock)
    ENISBrakelock(HSIMABLE vehicle, bool front, bool rear) : mVehicle(vehicle), mFront(front), mRear(rear) {}
    HSIMABLE mVehicle;
    bool mFront;
    bool mRear;
};

class ENISConstraint : public EventSys::TypedEvent<ENISConstraint> {
public:
    GAME_EVENT_KIND(ENISConstraint)
    ENISConstraint(HSIMABLE vehicle, float maxTilt) : mVehicle(vehicle), mMaxTilt(maxTilt) {}
    HSIMABLE mVehicle;
    float mMaxTilt; // degrees
};

// Steering in degrees; the car is given degrees / 360 (turns).
class ENISSteering : public EventSys::TypedEvent<ENISSteering> {
public:
    GAME_EVENT_KIND(ENISSteering)
    ENISSteering(HSIMABLE vehicle, float degrees, float weight)
        : mVehicle(vehicle), mDegrees(degrees), mWeight(weight) {}
    HSIMABLE mVehicle;
    float mDegrees;
    float mWeight;
};

class ENISCarFullyAnimated : public EventSys::TypedEvent<ENISCarFullyAnimated> {
public:
    GAME_EVENT_KIND(ENISCarFullyAnimated)
    ENISCarFullyAnimated(HSIMABLE vehicle, int mode) : mVehicle(vehicle), mMode(mode) {}
    HSIMABLE mVehicle;
    int mMode;
};

// A car's pitch or roll by a height over a duration.
template <class E> class NISCarTiltEvent : public EventSys::TypedEvent<E> {
public:
    NISCarTiltEvent(HSIMABLE vehicle, float height, float duration)
        : mVehicle(vehicle), mHeight(height), mDuration(duration) {}
    HSIMABLE mVehicle;
    float mHeight;
    float mDuration;
};

class ENISCarPitch : public NISCarTiltEvent<ENISCarPitch> {
public:
    GAME_EVENT_KIND(ENISCarPitch)
    using NISCarTiltEvent::NISCarTiltEvent;
};

class ENISCarRoll : public NISCarTiltEvent<ENISCarRoll> {
public:
    GAME_EVENT_KIND(ENISCarRoll)
    using NISCarTiltEvent::NISCarTiltEvent;
};

class ENISCarShake : public EventSys::TypedEvent<ENISCarShake> {
public:
    GAME_EVENT_KIND(ENISCarShake)
    ENISCarShake(HSIMABLE vehicle, float height, float period, float ramp, float duration)
        : mVehicle(vehicle), mHeight(height), mPeriod(period), mRamp(ramp), mDuration(duration) {}
    HSIMABLE mVehicle;
    float mHeight;
    float mPeriod;
    float mRamp;
    float mDuration;
};

class ENISHideCharacter : public EventSys::TypedEvent<ENISHideCharacter> {
public:
    GAME_EVENT_KIND(ENISHideCharacter)
    ENISHideCharacter(const char* model, bool hide) : mModel(model), mHide(hide) {}
    const char* mModel;
    bool mHide;
};

// The three capture events call their function with the stored arguments.
class ENISUCapSelect : public EventSys::TypedEvent<ENISUCapSelect> {
public:
    GAME_EVENT_KIND(ENISUCapSelect)
    ENISUCapSelect(int a, int b, float c) : mA(a), mB(b), mC(c) {}
    int mA;
    int mB;
    float mC;
};

class ENISUCapBlend : public EventSys::TypedEvent<ENISUCapBlend> {
public:
    GAME_EVENT_KIND(ENISUCapBlend)
    ENISUCapBlend(int a, int b, float c) : mA(a), mB(b), mC(c) {}
    int mA;
    int mB;
    float mC;
};

class ENISUCapPause : public EventSys::TypedEvent<ENISUCapPause> {
public:
    GAME_EVENT_KIND(ENISUCapPause)
    ENISUCapPause(int a, int b, float c) : mA(a), mB(b), mC(c) {}
    int mA;
    int mB;
    float mC;
};

// The constructor starts the cop-car door ramp when the index is 0 to 3.
class ENISCopCarDoors : public EventSys::TypedEvent<ENISCopCarDoors> {
public:
    GAME_EVENT_KIND(ENISCopCarDoors)
    ENISCopCarDoors(int door, float from, float duration, float to)
        : mDoor(door), mFrom(from), mDuration(duration), mTo(to) {
        if (mDoor >= 0 && mDoor <= 3) RunImmediate();
    }
    int mDoor;
    float mFrom;
    float mDuration;
    float mTo;
};

// The constructor stores the floodlight size and colour the floodlight
// characters use (4.6 and 0x50506090 until the first such event).
class ENISSpotLight : public EventSys::TypedEvent<ENISSpotLight> {
public:
    GAME_EVENT_KIND(ENISSpotLight)
    static constexpr float kDefaultSize = 4.6f;
    static constexpr uint32_t kDefaultColour = 0x50506090u;
    ENISSpotLight(float size, uint32_t colour);
    static float GetSize();
    static uint32_t GetColour();
    static void ResetLight(); // back to the defaults (a new game)
    float mSize;
    uint32_t mColour;
};

class ENISWorldAnimTrigger : public EventSys::TypedEvent<ENISWorldAnimTrigger> {
public:
    GAME_EVENT_KIND(ENISWorldAnimTrigger)
    ENISWorldAnimTrigger(const char* name, float time, bool flag1, bool flag2)
        : mName(name), mTime(time), mFlag1(flag1), mFlag2(flag2) {}
    const char* mName;
    float mTime;
    bool mFlag1;
    bool mFlag2;
};

class ENISScreenFlash : public EventSys::TypedEvent<ENISScreenFlash> {
public:
    GAME_EVENT_KIND(ENISScreenFlash)
    explicit ENISScreenFlash(float length) : mLength(length) {}
    float mLength;
};

// Triggers the visual treatment's flash with length 0.
GAME_EVENT_NO_FIELDS(ECameraPhotoFinish)

// The constructor sets the motion-blur switch to (word != 0); the switch
// starts at 1.
class ENISMotionBlur : public EventSys::TypedEvent<ENISMotionBlur> {
public:
    GAME_EVENT_KIND(ENISMotionBlur)
    explicit ENISMotionBlur(int word);
    static bool IsMotionBlurOn();
    static void ResetSwitch(); // back to 1
    int mWord;
};

// Overwrites one light of a static light set when processed; a light number
// outside 1-4 changes nothing (the action is not called).
class ENISLightRigs : public EventSys::TypedEvent<ENISLightRigs> {
public:
    GAME_EVENT_KIND(ENISLightRigs)
    enum LightSet : int { kWorldModelSet = 1, kUnreadSet = 2, kWorldSet = 3 };
    ENISLightRigs(int selector, int light, int typeFlag, float heading, float pitch, float red, float green,
                  float blue, float intensity)
        : mSelector(selector), mLight(light), mTypeFlag(typeFlag), mHeading(heading), mPitch(pitch),
          mRed(red), mGreen(green), mBlue(blue), mIntensity(intensity) {}
    void Process() override;
    // Selector 3 the world set, 2 the set no renderer reads, any other value
    // the world-model set.
    LightSet GetLightSet() const;
    int GetLightType() const { return mTypeFlag == 1 ? 1 : 0; }
    int mSelector;
    int mLight;
    int mTypeFlag;
    float mHeading;
    float mPitch;
    float mRed;
    float mGreen;
    float mBlue;
    float mIntensity;
};

class EDamageLights : public EventSys::TypedEvent<EDamageLights> {
public:
    GAME_EVENT_KIND(EDamageLights)
    EDamageLights(HSIMABLE vehicle, uint32_t light) : mVehicle(vehicle), mLight(light) {}
    HSIMABLE mVehicle;
    uint32_t mLight; // attribute key of the light
};

// ---- Assets and audio -------------------------------------------------------

GAME_EVENT_NO_FIELDS(ECommitRenderAssets)
GAME_EVENT_NO_FIELDS(ECommitAudioAssets)
GAME_EVENT_NO_FIELDS(ENISSoundEvent)

class ESndGameState : public EventSys::TypedEvent<ESndGameState> {
public:
    GAME_EVENT_KIND(ESndGameState)
    ESndGameState(int state, int value) : mState(state), mValue(value) {}
    int mState;
    int mValue;
};

#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(EPlayerAirborne) == 12, "EPlayerAirborne is 12 bytes");
static_assert(sizeof(EPlayerTriggeredNOS) == 12, "EPlayerTriggeredNOS is 12 bytes");
static_assert(sizeof(EEnableAIPhysics) == 20, "EEnableAIPhysics is 20 bytes");
static_assert(sizeof(EQuitToFE) == 16, "EQuitToFE is 16 bytes");
#endif
