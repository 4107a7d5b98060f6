#pragma once
// The message kinds that scripts see and send: for each kind its key, its
// message size and its payload fields (script name, type, width, offset), and
// a payload struct for every kind that carries one. A kind's key is the UCrc32
// of its name; each field starts at the next multiple of its own width (a
// Vector3 at a multiple of 4) and the payload is padded to a multiple of 4.
// 148 kinds are seen and sent by scripts; nine more are declared in the
// message-type registry without payload or send function. Every kind is
// registered in the message-type registry at start-up.
#include "core/Hash.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"

#include <cstdint>
#include <span>

namespace Hermes {

// A position or direction inside a payload.
struct MessageVector3 {
    float x = 0;
    float y = 0;
    float z = 0;
};
static_assert(sizeof(MessageVector3) == 12);

// The payload types of these kinds.
enum class MessageFieldKind : uint8_t {
    Int,            // signed 32-bit integer
    Unsigned,       // unsigned 32-bit value
    Float,          // 32-bit float
    Bool,           // one byte, 0 or 1
    Text,           // pointer to a zero-terminated string
    Simable,        // HSIMABLE handle of a simulated object
    Vector3,        // three floats
    CollectionKey,  // collection key of a gameplay runtime instance
    CarStateRef,    // pointer to a vehicle's audio state
    SpeechEventRef, // pointer to a scheduled speech event
    Wrapped32,      // an opaque 32-bit handle or key
    Wrapped64,      // an opaque 64-bit attribute key (two words)
};

struct MessageField {
    const char* name; // the script name
    MessageFieldKind kind;
    uint32_t typeKey;  // the payload type's key in the registry's descriptors
    uint32_t fieldKey; // UCrc32 of "f" followed by the script name
    uint16_t width;    // bytes
    uint16_t offset;   // from the start of the message (the payload starts at 16)
};

struct ScriptMessageKind {
    const char* name;
    uint32_t key;  // UCrc32 of the name
    uint16_t size; // whole message, header included; 0 for a declared-only kind
    uint16_t fieldCount;
    const MessageField* fields;
    bool scriptVisible; // seen and sent by scripts
    std::span<const MessageField> Fields() const { return {fields, fieldCount}; }
    // Size of the parameter record {kind, port, payload}: payload plus 8, 0
    // for a declared-only kind.
    uint32_t RecordSize() const { return size == 0 ? 0 : size - 16u + 8u; }
};

namespace ScriptMessages {
constexpr uint32_t kVisibleCount = 148;
constexpr uint32_t kDeclaredOnlyCount = 9;
constexpr uint32_t kCount = kVisibleCount + kDeclaredOnlyCount;
// The largest message of these kinds.
constexpr uint32_t kMaxSize = 52;
// The port scripts hear.
constexpr PortKey kScriptPort = Ports::kGameplay;

// Every kind: the 148 script-visible kinds in name order (indices 0..147),
// then the nine declared-only ones.
std::span<const ScriptMessageKind, kCount> All();
// The kind of a key (binary search of the kinds sorted by key), or null.
const ScriptMessageKind* Find(uint32_t key);
// Indices into All() of the script-visible kinds in ascending key order.
std::span<const uint16_t, kVisibleCount> VisibleByKey();
// True when every kind entered the message-type registry at start-up.
bool Registered();
} // namespace ScriptMessages

inline uint32_t SimableHandleValue(HSIMABLE handle) {
    return ISimable::HandleValue(handle);
}

// Payloads. MCommandRacerStart is in Ports.h. Sizes hold for the 32-bit
// target, where a pointer field takes 4 bytes.
#if defined(TARMAC_NATIVE)
inline constexpr bool kTargetLayout = false;
#else
inline constexpr bool kTargetLayout = true;
#endif
template <class M> constexpr bool MessageSizeIs(uint32_t size) {
    return !kTargetLayout || sizeof(M) == size;
}
struct MAIEngineRev : Message {
    static constexpr UCrc32 kKind{"MAIEngineRev"};
    MAIEngineRev() : Message(kKind, 28) {}
    uint32_t mCarID = 0;
    const void* mCarState = nullptr;
    uint32_t mPatterToPlay = 0;
};
static_assert(MessageSizeIs<MAIEngineRev>(28));

struct MAudioReflection : Message {
    static constexpr UCrc32 kKind{"MAudioReflection"};
    MAudioReflection() : Message(kKind, 28) {}
    int32_t mPlayerNum = 0;
    float mDist = 0;
    uint8_t mCovered = 0;
};
static_assert(MessageSizeIs<MAudioReflection>(28));

struct MBreakerStopCops : Message {
    static constexpr UCrc32 kKind{"MBreakerStopCops"};
    MBreakerStopCops() : Message(kKind, 44) {}
    uint32_t mHSimable = 0;
    MessageVector3 mInitialPos;
    float mDuration = 0;
    float mRadius = 0;
    float mOffset = 0;
};
static_assert(MessageSizeIs<MBreakerStopCops>(44));

struct MControlWayreave : Message {
    static constexpr UCrc32 kKind{"MControlWayreave"};
    MControlWayreave() : Message(kKind, 32) {}
    uint8_t mLicenced = 0;
    uint32_t mPathEvent = 0;
    uint32_t mPathControl = 0;
    uint32_t mPartID = 0;
};
static_assert(MessageSizeIs<MControlWayreave>(32));

struct MDriverNISComplete : Message {
    static constexpr UCrc32 kKind{"MDriverNISComplete"};
    MDriverNISComplete() : Message(kKind, 20) {}
    const char* mNISName = nullptr;
};
static_assert(MessageSizeIs<MDriverNISComplete>(20));

struct MDynoResults : Message {
    static constexpr UCrc32 kKind{"MDynoResults"};
    MDynoResults() : Message(kKind, 52) {}
    float mTopSpeed = 0;
    float mTime0To60 = 0;
    float mTime0To100 = 0;
    float mDistance60To0 = 0;
    float mTime100To0 = 0;
    float mTime70To150 = 0;
    float mTime60Ft = 0;
    float mTimeQuarterMile = 0;
    float mSpeedQuarterMile = 0;
};
static_assert(MessageSizeIs<MDynoResults>(52));

struct MEnterSafeHouse : Message {
    static constexpr UCrc32 kKind{"MEnterSafeHouse"};
    MEnterSafeHouse() : Message(kKind, 20) {}
    const char* mZoneType = nullptr;
};
static_assert(MessageSizeIs<MEnterSafeHouse>(20));

struct MForcePursuitStart : Message {
    static constexpr UCrc32 kKind{"MForcePursuitStart"};
    MForcePursuitStart() : Message(kKind, 20) {}
    int32_t mMinHeatLevel = 0;
};
static_assert(MessageSizeIs<MForcePursuitStart>(20));

struct MFreezeCamera : Message {
    static constexpr UCrc32 kKind{"MFreezeCamera"};
    MFreezeCamera() : Message(kKind, 20) {}
    uint8_t mIsFrozen = 0;
};
static_assert(MessageSizeIs<MFreezeCamera>(20));

struct MHideHUD : Message {
    static constexpr UCrc32 kKind{"MHideHUD"};
    MHideHUD() : Message(kKind, 24) {}
    uint8_t mShowFlashers = 0;
    int32_t mSettingsIndex = 0;
};
static_assert(MessageSizeIs<MHideHUD>(24));

struct MHubActivityStateChanged : Message {
    static constexpr UCrc32 kKind{"MHubActivityStateChanged"};
    MHubActivityStateChanged() : Message(kKind, 20) {}
    uint8_t mIsActive = 0;
};
static_assert(MessageSizeIs<MHubActivityStateChanged>(20));

struct MHubCarChanged : Message {
    static constexpr UCrc32 kKind{"MHubCarChanged"};
    MHubCarChanged() : Message(kKind, 24) {}
    uint32_t mCarHandle = 0;
    int32_t mPlayerIndex = 0;
};
static_assert(MessageSizeIs<MHubCarChanged>(24));

struct MHubCarChangedAcknowledge : Message {
    static constexpr UCrc32 kKind{"MHubCarChangedAcknowledge"};
    MHubCarChangedAcknowledge() : Message(kKind, 24) {}
    uint8_t mIsSuccessful = 0;
    int32_t mPlayerIndex = 0;
};
static_assert(MessageSizeIs<MHubCarChangedAcknowledge>(24));

struct MHubEventChanged : Message {
    static constexpr UCrc32 kKind{"MHubEventChanged"};
    MHubEventChanged() : Message(kKind, 32) {}
    uint32_t mEventIndex = 0;
    int32_t mMinPlayers = 0;
    uint8_t mCollisions = 0;
    uint8_t mHandicapping = 0;
    uint8_t mNOS = 0;
    uint8_t mPublic = 0;
    uint8_t mAIOpponents = 0;
    uint8_t mGameRanked = 0;
};
static_assert(MessageSizeIs<MHubEventChanged>(32));

struct MHubEventStart : Message {
    static constexpr UCrc32 kKind{"MHubEventStart"};
    MHubEventStart() : Message(kKind, 20) {}
    uint32_t mEventIndex = 0;
};
static_assert(MessageSizeIs<MHubEventStart>(20));

struct MHubRoomStateChanged : Message {
    static constexpr UCrc32 kKind{"MHubRoomStateChanged"};
    MHubRoomStateChanged() : Message(kKind, 20) {}
    int32_t mNewState = 0;
};
static_assert(MessageSizeIs<MHubRoomStateChanged>(20));

struct MJumpCut : Message {
    static constexpr UCrc32 kKind{"MJumpCut"};
    MJumpCut() : Message(kKind, 20) {}
    uint32_t mAnchorWorldID = 0;
};
static_assert(MessageSizeIs<MJumpCut>(20));

struct MLaunchPIP : Message {
    static constexpr UCrc32 kKind{"MLaunchPIP"};
    MLaunchPIP() : Message(kKind, 24) {}
    int32_t mTriggerID = 0;
    uint32_t mHandle = 0;
};
static_assert(MessageSizeIs<MLaunchPIP>(24));

struct MMiscSound : Message {
    static constexpr UCrc32 kKind{"MMiscSound"};
    MMiscSound() : Message(kKind, 20) {}
    int32_t mSoundID = 0;
};
static_assert(MessageSizeIs<MMiscSound>(20));

struct MNISComplete : Message {
    static constexpr UCrc32 kKind{"MNISComplete"};
    MNISComplete() : Message(kKind, 24) {}
    const char* mNISName = nullptr;
    int32_t mSceneType = 0;
};
static_assert(MessageSizeIs<MNISComplete>(24));

struct MNISFailed : Message {
    static constexpr UCrc32 kKind{"MNISFailed"};
    MNISFailed() : Message(kKind, 20) {}
    int32_t mSceneType = 0;
};
static_assert(MessageSizeIs<MNISFailed>(20));

struct MNotifyAbandoned : Message {
    static constexpr UCrc32 kKind{"MNotifyAbandoned"};
    MNotifyAbandoned() : Message(kKind, 20) {}
    int32_t mReason = 0;
};
static_assert(MessageSizeIs<MNotifyAbandoned>(20));

struct MNotifyChallengePassed : Message {
    static constexpr UCrc32 kKind{"MNotifyChallengePassed"};
    MNotifyChallengePassed() : Message(kKind, 20) {}
    const char* mChallengeName = nullptr;
};
static_assert(MessageSizeIs<MNotifyChallengePassed>(20));

struct MNotifyEngineBlown : Message {
    static constexpr UCrc32 kKind{"MNotifyEngineBlown"};
    MNotifyEngineBlown() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyEngineBlown>(20));

struct MNotifyEscapeSafe : Message {
    static constexpr UCrc32 kKind{"MNotifyEscapeSafe"};
    MNotifyEscapeSafe() : Message(kKind, 20) {}
    uint8_t mIsSafe = 0;
};
static_assert(MessageSizeIs<MNotifyEscapeSafe>(20));

struct MNotifyEscaped : Message {
    static constexpr UCrc32 kKind{"MNotifyEscaped"};
    MNotifyEscaped() : Message(kKind, 20) {}
    int32_t mReason = 0;
};
static_assert(MessageSizeIs<MNotifyEscaped>(20));

struct MNotifyEventReady : Message {
    static constexpr UCrc32 kKind{"MNotifyEventReady"};
    MNotifyEventReady() : Message(kKind, 20) {}
    uint8_t mVehicleDestroyed = 0;
};
static_assert(MessageSizeIs<MNotifyEventReady>(20));

struct MNotifyFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyFinished"};
    MNotifyFinished() : Message(kKind, 20) {}
    uint32_t mSender = 0;
};
static_assert(MessageSizeIs<MNotifyFinished>(20));

struct MNotifyHandicapEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyHandicapEntered"};
    MNotifyHandicapEntered() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyHandicapEntered>(20));

struct MNotifyInitiateHandicap : Message {
    static constexpr UCrc32 kKind{"MNotifyInitiateHandicap"};
    MNotifyInitiateHandicap() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyInitiateHandicap>(20));

struct MNotifyKnockedOut : Message {
    static constexpr UCrc32 kKind{"MNotifyKnockedOut"};
    MNotifyKnockedOut() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyKnockedOut>(20));

struct MNotifyLapFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyLapFinished"};
    MNotifyLapFinished() : Message(kKind, 28) {}
    uint32_t mRacer = 0;
    int32_t mLap = 0;
    float mLapTime = 0;
};
static_assert(MessageSizeIs<MNotifyLapFinished>(28));

struct MNotifyLoadHeat : Message {
    static constexpr UCrc32 kKind{"MNotifyLoadHeat"};
    MNotifyLoadHeat() : Message(kKind, 24) {}
    uint32_t mHeatIndex = 0;
    float mHandicap = 0;
};
static_assert(MessageSizeIs<MNotifyLoadHeat>(24));

struct MNotifyMilestoneProgress : Message {
    static constexpr UCrc32 kKind{"MNotifyMilestoneProgress"};
    MNotifyMilestoneProgress() : Message(kKind, 24) {}
    const char* mMilestoneName = nullptr;
    float mValueReached = 0;
};
static_assert(MessageSizeIs<MNotifyMilestoneProgress>(24));

struct MNotifyMilestoneReached : Message {
    static constexpr UCrc32 kKind{"MNotifyMilestoneReached"};
    MNotifyMilestoneReached() : Message(kKind, 24) {}
    const char* mMilestoneName = nullptr;
    float mValueReached = 0;
};
static_assert(MessageSizeIs<MNotifyMilestoneReached>(24));

struct MNotifyMusicFlow : Message {
    static constexpr UCrc32 kKind{"MNotifyMusicFlow"};
    MNotifyMusicFlow() : Message(kKind, 24) {}
    int32_t mPart = 0;
    int32_t mMusicType = 0;
};
static_assert(MessageSizeIs<MNotifyMusicFlow>(24));

struct MNotifyPassingMove : Message {
    static constexpr UCrc32 kKind{"MNotifyPassingMove"};
    MNotifyPassingMove() : Message(kKind, 24) {}
    uint32_t mPassingRacer = 0;
    uint32_t mPassedRacer = 0;
};
static_assert(MessageSizeIs<MNotifyPassingMove>(24));

struct MNotifyPinkSlipOutcome : Message {
    static constexpr UCrc32 kKind{"MNotifyPinkSlipOutcome"};
    MNotifyPinkSlipOutcome() : Message(kKind, 20) {}
    uint8_t mWon = 0;
};
static_assert(MessageSizeIs<MNotifyPinkSlipOutcome>(20));

struct MNotifyPlayerFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerFinished"};
    MNotifyPlayerFinished() : Message(kKind, 24) {}
    uint32_t mActivity = 0;
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MNotifyPlayerFinished>(24));

struct MNotifyPlayerRanking : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerRanking"};
    MNotifyPlayerRanking() : Message(kKind, 24) {}
    int32_t mPlayerIndex = 0;
    int32_t mPlacement = 0;
};
static_assert(MessageSizeIs<MNotifyPlayerRanking>(24));

struct MNotifyPlayerRep : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerRep"};
    MNotifyPlayerRep() : Message(kKind, 24) {}
    MNotifyPlayerRep(HSIMABLE racer, int32_t repPoints)
        : Message(kKind, 24), mRacer(SimableHandleValue(racer)), mRepPoints(repPoints) {}
    uint32_t mRacer = 0;
    int32_t mRepPoints = 0;
};
static_assert(MessageSizeIs<MNotifyPlayerRep>(24));

struct MNotifyRaceFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceFinished"};
    MNotifyRaceFinished() : Message(kKind, 20) {}
    int32_t mFinishType = 0;
};
static_assert(MessageSizeIs<MNotifyRaceFinished>(20));

struct MNotifyRacePlacement : Message {
    static constexpr UCrc32 kKind{"MNotifyRacePlacement"};
    MNotifyRacePlacement() : Message(kKind, 28) {}
    uint32_t mActivity = 0;
    uint32_t mRacer = 0;
    int32_t mPlacing = 0;
};
static_assert(MessageSizeIs<MNotifyRacePlacement>(28));

struct MNotifyRaceTime : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTime"};
    MNotifyRaceTime() : Message(kKind, 28) {}
    float mTimeElapsed = 0;
    uint8_t mTimeIsLimited = 0;
    float mTimeRemaining = 0;
};
static_assert(MessageSizeIs<MNotifyRaceTime>(28));

struct MNotifyRaceTimeSecTick : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTimeSecTick"};
    MNotifyRaceTimeSecTick() : Message(kKind, 20) {}
    float mTimeElapsed = 0;
};
static_assert(MessageSizeIs<MNotifyRaceTimeSecTick>(20));

struct MNotifyRacerFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerFinished"};
    MNotifyRacerFinished() : Message(kKind, 24) {}
    MNotifyRacerFinished(HSIMABLE racer, int32_t reason)
        : Message(kKind, 24), mRacer(SimableHandleValue(racer)), mReason(reason) {}
    uint32_t mRacer = 0;
    int32_t mReason = 0;
};
static_assert(MessageSizeIs<MNotifyRacerFinished>(24));

struct MNotifyRacerReady : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerReady"};
    MNotifyRacerReady() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyRacerReady>(20));

struct MNotifyRacerStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerStarted"};
    MNotifyRacerStarted() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyRacerStarted>(20));

struct MNotifyRacerTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerTimer"};
    MNotifyRacerTimer() : Message(kKind, 24) {}
    const char* mName = nullptr;
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyRacerTimer>(24));

struct MNotifyRawButtonPress : Message {
    static constexpr UCrc32 kKind{"MNotifyRawButtonPress"};
    MNotifyRawButtonPress() : Message(kKind, 20) {}
    const char* mButtonName = nullptr;
};
static_assert(MessageSizeIs<MNotifyRawButtonPress>(20));

struct MNotifySectorRecordBroken : Message {
    static constexpr UCrc32 kKind{"MNotifySectorRecordBroken"};
    MNotifySectorRecordBroken() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifySectorRecordBroken>(20));

struct MNotifySectorTriggerEnter : Message {
    static constexpr UCrc32 kKind{"MNotifySectorTriggerEnter"};
    MNotifySectorTriggerEnter() : Message(kKind, 32) {}
    int32_t mSectorTriggerIndex = 0;
    uint32_t mOpponentId = 0;
    float mRacerTime = 0;
    float mRacerTargetTime = 0;
};
static_assert(MessageSizeIs<MNotifySectorTriggerEnter>(32));

struct MNotifySimTick : Message {
    static constexpr UCrc32 kKind{"MNotifySimTick"};
    MNotifySimTick() : Message(kKind, 24) {}
    float mSimTime = 0;
    float mTimeStep = 0;
};
static_assert(MessageSizeIs<MNotifySimTick>(24));

struct MNotifySpeechStatus : Message {
    static constexpr UCrc32 kKind{"MNotifySpeechStatus"};
    MNotifySpeechStatus() : Message(kKind, 20) {}
    const void* mEvent = nullptr;
};
static_assert(MessageSizeIs<MNotifySpeechStatus>(20));

struct MNotifySpeedTrap : Message {
    static constexpr UCrc32 kKind{"MNotifySpeedTrap"};
    MNotifySpeedTrap() : Message(kKind, 28) {}
    uint32_t mTrapActivity = 0;
    uint32_t mRacer = 0;
    float mSpeedKmh = 0;
};
static_assert(MessageSizeIs<MNotifySpeedTrap>(28));

struct MNotifyStagingEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyStagingEntered"};
    MNotifyStagingEntered() : Message(kKind, 24) {}
    uint32_t mRacer = 0;
    float mStagingDuration = 0;
};
static_assert(MessageSizeIs<MNotifyStagingEntered>(24));

struct MNotifySurfaceFX : Message {
    static constexpr UCrc32 kKind{"MNotifySurfaceFX"};
    MNotifySurfaceFX() : Message(kKind, 20) {}
    uint32_t mKey = 0;
};
static_assert(MessageSizeIs<MNotifySurfaceFX>(20));

struct MNotifyTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyTimer"};
    MNotifyTimer() : Message(kKind, 20) {}
    const char* mName = nullptr;
};
static_assert(MessageSizeIs<MNotifyTimer>(20));

struct MNotifyTrackRecordBroken : Message {
    static constexpr UCrc32 kKind{"MNotifyTrackRecordBroken"};
    MNotifyTrackRecordBroken() : Message(kKind, 20) {}
    int32_t mRaceMode = 0;
};
static_assert(MessageSizeIs<MNotifyTrackRecordBroken>(20));

struct MNotifyVehicleDestroyed : Message {
    static constexpr UCrc32 kKind{"MNotifyVehicleDestroyed"};
    MNotifyVehicleDestroyed() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MNotifyVehicleDestroyed>(20));

struct MPerpBusted : Message {
    static constexpr UCrc32 kKind{"MPerpBusted"};
    MPerpBusted() : Message(kKind, 20) {}
    uint32_t mPerpetrator = 0;
};
static_assert(MessageSizeIs<MPerpBusted>(20));

struct MPerpEscaped : Message {
    static constexpr UCrc32 kKind{"MPerpEscaped"};
    MPerpEscaped() : Message(kKind, 20) {}
    uint32_t mPerpetrator = 0;
};
static_assert(MessageSizeIs<MPerpEscaped>(20));

struct MPlayJukeboxSong : Message {
    static constexpr UCrc32 kKind{"MPlayJukeboxSong"};
    MPlayJukeboxSong() : Message(kKind, 24) {}
    uint32_t mAttribKey[2] = {};
};
static_assert(MessageSizeIs<MPlayJukeboxSong>(24));

struct MPlayerStateEnter : Message {
    static constexpr UCrc32 kKind{"MPlayerStateEnter"};
    MPlayerStateEnter() : Message(kKind, 24) {}
    uint32_t mRacer = 0;
    uint32_t mState = 0;
};
static_assert(MessageSizeIs<MPlayerStateEnter>(24));

struct MPlayerStateExit : Message {
    static constexpr UCrc32 kKind{"MPlayerStateExit"};
    MPlayerStateExit() : Message(kKind, 24) {}
    uint32_t mRacer = 0;
    uint32_t mState = 0;
};
static_assert(MessageSizeIs<MPlayerStateExit>(24));

struct MPursuitBreaker : Message {
    static constexpr UCrc32 kKind{"MPursuitBreaker"};
    MPursuitBreaker() : Message(kKind, 20) {}
    uint8_t mStartBreaker = 0;
};
static_assert(MessageSizeIs<MPursuitBreaker>(20));

struct MPursuitOver : Message {
    static constexpr UCrc32 kKind{"MPursuitOver"};
    MPursuitOver() : Message(kKind, 20) {}
    uint32_t mPerpetrator = 0;
};
static_assert(MessageSizeIs<MPursuitOver>(20));

struct MRaceStateEnter : Message {
    static constexpr UCrc32 kKind{"MRaceStateEnter"};
    MRaceStateEnter() : Message(kKind, 20) {}
    uint32_t mState = 0;
};
static_assert(MessageSizeIs<MRaceStateEnter>(20));

struct MRaceStateExit : Message {
    static constexpr UCrc32 kKind{"MRaceStateExit"};
    MRaceStateExit() : Message(kKind, 20) {}
    uint32_t mState = 0;
};
static_assert(MessageSizeIs<MRaceStateExit>(20));

struct MReqBackup : Message {
    static constexpr UCrc32 kKind{"MReqBackup"};
    MReqBackup() : Message(kKind, 20) {}
    int32_t mBackupType = 0;
};
static_assert(MessageSizeIs<MReqBackup>(20));

struct MReqRoadBlock : Message {
    static constexpr UCrc32 kKind{"MReqRoadBlock"};
    MReqRoadBlock() : Message(kKind, 20) {}
    int32_t mData = 0;
};
static_assert(MessageSizeIs<MReqRoadBlock>(20));

struct MSceneryUpdated : Message {
    static constexpr UCrc32 kKind{"MSceneryUpdated"};
    MSceneryUpdated() : Message(kKind, 20) {}
    int32_t mSectionNumber = 0;
};
static_assert(MessageSizeIs<MSceneryUpdated>(20));

struct MSetCopAutoSpawnMode : Message {
    static constexpr UCrc32 kKind{"MSetCopAutoSpawnMode"};
    MSetCopAutoSpawnMode() : Message(kKind, 20) {}
    uint8_t mAutoSpawnMode = 0;
};
static_assert(MessageSizeIs<MSetCopAutoSpawnMode>(20));

struct MSetCopsEnabled : Message {
    static constexpr UCrc32 kKind{"MSetCopsEnabled"};
    MSetCopsEnabled() : Message(kKind, 20) {}
    uint8_t mCopsEnabled = 0;
};
static_assert(MessageSizeIs<MSetCopsEnabled>(20));

struct MSetTrafficSpeed : Message {
    static constexpr UCrc32 kKind{"MSetTrafficSpeed"};
    MSetTrafficSpeed() : Message(kKind, 28) {}
    float mSpeedDefault = 0;
    float mSpeedHighway = 0;
    uint32_t mFixSpeed = 0;
};
static_assert(MessageSizeIs<MSetTrafficSpeed>(28));

struct MShiftedUp : Message {
    static constexpr UCrc32 kKind{"MShiftedUp"};
    MShiftedUp() : Message(kKind, 20) {}
    uint32_t mRacer = 0;
};
static_assert(MessageSizeIs<MShiftedUp>(20));

struct MSpawnCop : Message {
    static constexpr UCrc32 kKind{"MSpawnCop"};
    MSpawnCop() : Message(kKind, 48) {}
    MessageVector3 mInitialPos;
    MessageVector3 mInitialVec;
    const char* mVehicleName = nullptr;
    uint8_t mInPursuit = 0;
    uint8_t mRoadBlock = 0;
};
static_assert(MessageSizeIs<MSpawnCop>(48));

struct MSpawnTraffic : Message {
    static constexpr UCrc32 kKind{"MSpawnTraffic"};
    MSpawnTraffic() : Message(kKind, 44) {}
    MessageVector3 mInitialPos;
    MessageVector3 mInitialVec;
    const char* mVehicleName = nullptr;
};
static_assert(MessageSizeIs<MSpawnTraffic>(44));

struct MStartHurryUpTimer : Message {
    static constexpr UCrc32 kKind{"MStartHurryUpTimer"};
    MStartHurryUpTimer() : Message(kKind, 20) {}
    float mCountdownTime = 0;
};
static_assert(MessageSizeIs<MStartHurryUpTimer>(20));

struct MTriggerEnter : Message {
    static constexpr UCrc32 kKind{"MTriggerEnter"};
    MTriggerEnter() : Message(kKind, 24) {}
    uint32_t mSender = 0;
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MTriggerEnter>(24));

struct MTriggerExit : Message {
    static constexpr UCrc32 kKind{"MTriggerExit"};
    MTriggerExit() : Message(kKind, 24) {}
    uint32_t mSender = 0;
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MTriggerExit>(24));

struct MTriggerInside : Message {
    static constexpr UCrc32 kKind{"MTriggerInside"};
    MTriggerInside() : Message(kKind, 24) {}
    uint32_t mSender = 0;
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MTriggerInside>(24));

struct MUnspawnCop : Message {
    static constexpr UCrc32 kKind{"MUnspawnCop"};
    MUnspawnCop() : Message(kKind, 24) {}
    uint32_t mCopHandle = 0;
    int32_t mParam = 0;
};
static_assert(MessageSizeIs<MUnspawnCop>(24));

struct MWheelieEnd : Message {
    static constexpr UCrc32 kKind{"MWheelieEnd"};
    MWheelieEnd() : Message(kKind, 20) {}
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MWheelieEnd>(20));

struct MWheelieStart : Message {
    static constexpr UCrc32 kKind{"MWheelieStart"};
    MWheelieStart() : Message(kKind, 20) {}
    uint32_t mElement = 0;
};
static_assert(MessageSizeIs<MWheelieStart>(20));

} // namespace Hermes
