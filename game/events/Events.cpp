/*
 * Supplies the event behaviour that does not fit in the class definitions, and the table that
 * makes the event kinds known to the registry. Some constructors change file-level state at once,
 * so their effect does not wait for the queue, while the Process overrides here add fixed steps or
 * checks around the installed action hook. At static initialisation a file-level object passes
 * each entry of kRecords to the registry. After that, PostEvent can build the kinds whose record
 * carries a create function.
 */
#include "game/events/Events.h"

#include "game/events/Collision.h"
#include "game/events/EventTypeRegistry.h"
#include "game/hermes/Ports.h"

#include <cstring>

namespace EventSys {

namespace {
// While this is null the state reads as 0, so an EReloadGame built then does not run its immediate
// hook, which needs state 6.
GameFlowStateQuery gFlowStateQuery = nullptr;
} // namespace

void SetGameFlowStateQuery(GameFlowStateQuery query) {
    gFlowStateQuery = query;
}

int GetGameFlowState() {
    return gFlowStateQuery != nullptr ? gFlowStateQuery() : 0;
}

} // namespace EventSys

// ---- Behaviour kept here ------------------------------------------------------

namespace {
// These three values outlive the events that set them: the last event constructed wins until the
// matching reset function is called.
bool gMotionBlurOn = true;
float gSpotLightSize = ENISSpotLight::kDefaultSize;
uint32_t gSpotLightColour = ENISSpotLight::kDefaultColour;
} // namespace

// The switch changes during construction, so it is already in force while the event still waits in
// the queue. Any non-zero word, negative ones included, turns it on.
ENISMotionBlur::ENISMotionBlur(int word) : mWord(word) {
    gMotionBlurOn = word != 0;
}

bool ENISMotionBlur::IsMotionBlurOn() {
    return gMotionBlurOn;
}

void ENISMotionBlur::ResetSwitch() {
    gMotionBlurOn = true;
}

// Both values are stored as given, without a range check, and the getters return them from then
// on.
ENISSpotLight::ENISSpotLight(float size, uint32_t colour) : mSize(size), mColour(colour) {
    gSpotLightSize = size;
    gSpotLightColour = colour;
}

float ENISSpotLight::GetSize() {
    return gSpotLightSize;
}

uint32_t ENISSpotLight::GetColour() {
    return gSpotLightColour;
}

void ENISSpotLight::ResetLight() {
    gSpotLightSize = kDefaultSize;
    gSpotLightColour = kDefaultColour;
}

EPlayRaceMovie::EPlayRaceMovie(const char* name) {
    // Clearing all 65 bytes first supplies the terminator, since the loop copies only characters.
    // A 70-character name keeps its first 64, with mName[64] still 0; a null name leaves an empty
    // string.
    std::memset(mName, 0, sizeof(mName));
    if (name == nullptr) return;
    for (int i = 0; i < kMaxNameLength && name[i] != '\0'; ++i)
        mName[i] = name[i];
}

// The returned names are string literals, so callers may keep the pointer and must not free it.
const char* ELoadingScreenOn::PackageForTipRow(int row) {
    switch (row) {
    case 3:
    case 65:
        return "Loading_Controller.fng";
    case 4:
    case 9:
        return "Loading.fng";
    default:
        return "Loading_Tips.fng";
    }
}

int ELoadingScreenOn::AudioPauseReason(int kind, bool reason20Active) {
    // Kind 2 has to be tested before the general range below, which would otherwise give it 20.
    // For example, kind 4 gives 20, while kind 7 gives 14, or -1 when reason 20 is already active.
    if (kind == 2) return 22;
    if (kind >= 6) return reason20Active ? -1 : 14;
    if (kind >= 0) return 20;
    return -1;
}

void ERestartRace::Process() {
    // This only queues the loading screen on the general queue. Its action runs after this handler
    // has returned, while the restart hook below runs right away.
    ELoadingScreenOn::Post(3, 7);
    // A missing hook skips just this step; the loading screen and the restart message are posted
    // either way.
    if (GetAction() != nullptr) GetAction()(*this);
    Hermes::MEmpty restart(Hermes::Kinds::kMRestartRace);
    restart.Post(Hermes::Ports::kGameplay);
}

void ENISReleaseCarControl::Process() {
    // The hook runs before the start message is built and posted, and the message goes out even
    // when no hook is installed.
    if (GetAction() != nullptr) GetAction()(*this);
    Hermes::MCommandRacerStart start(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mVehicle)), 0.0f);
    start.Post(Hermes::Ports::kGameplay);
}

ENISLightRigs::LightSet ENISLightRigs::GetLightSet() const {
    // Only 3 and 2 are matched by value; the rest, such as 0 or 7, fall through to the world-model
    // set.
    if (mSelector == kWorldSet) return kWorldSet;
    if (mSelector == kUnreadSet) return kUnreadSet;
    return kWorldModelSet;
}

void ENISLightRigs::Process() {
    // The check sits here and not in the constructor, so an event with light 0 or 5 still takes a
    // queue slot and is then dropped.
    if (mLight < 1 || mLight > 4) return;
    if (GetAction() != nullptr) GetAction()(*this);
}

// ---- Registry records ---------------------------------------------------------

namespace {

// Adapts the static Post of a class without fields to the registry's function signature. Both
// arguments are ignored, and null comes back when the queue has no room.
template <class E> EventSys::Event* CreateWithoutFields(const void*, const EventSequencer::DynamicContext*) {
    return E::Post();
}

// A world trigger's descriptor: {kind, event type, trigger collection key};
// the object is the one that fired the trigger.
EventSys::Event* CreateTriggerInternal(const void* record, const EventSequencer::DynamicContext* context) {
    // Reads 12 bytes, so the record must hold all three words. The first is the kind, already used
    // for the look-up; words 1 and 2 become the event type and the trigger key.
    uint32_t words[3];
    std::memcpy(words, record, sizeof(words));
    // The constructor runs the immediate hook, so the trigger report is handled before this call
    // returns, even if the event itself stays queued.
    return EGTriggerInternal::Post(context != nullptr ? context->other : nullptr, static_cast<int>(words[1]),
                                   words[2]);
}

// Describes only what follows the kind key: two 4-byte fields, matching the count of 2 and the
// record size of 8 in the table entry below. Keep these in step with the words read above.
constexpr EventFieldDescriptor kTriggerInternalFields[] = {
    {EventFieldType::kInt32, HashString32("fEventType"), 0, 4},
    {EventFieldType::kUInt32, HashString32("fTrigger"), 0, 4},
};

constexpr uint32_t kByName = EventTypeRecord::kCreatableByName;
constexpr uint32_t kByScript = EventTypeRecord::kScriptCreatable;

// Registers the kind and its name without a create function or field list. Look-ups find such a
// record, but PostEvent reports it on the console and returns null; these events are built through
// their class's own Post.
#define RECORD_WITH_FIELDS(Name)                                                                             \
    { Name::kKind.GetValue(), #Name, 0, {nullptr}, 0, nullptr, 0 }
// Uses the template above as create function, so the class must be constructible without
// arguments.
#define RECORD_NO_FIELDS(Name, flags)                                                                        \
    { Name::kKind.GetValue(), #Name, flags, {&CreateWithoutFields<Name>}, 0, nullptr, 0 }

// The registry keeps pointers into this array, so it needs static storage. Entry order does not
// matter because registration sorts by key, but two entries with the same key would have the
// second refused.
const EventTypeRecord kRecords[] = {
    RECORD_WITH_FIELDS(ECollision),
    RECORD_WITH_FIELDS(ETirePunctured),
    RECORD_WITH_FIELDS(EMomentStrm),
    RECORD_WITH_FIELDS(ETireBlown),
    RECORD_WITH_FIELDS(EJointDetached),
    RECORD_WITH_FIELDS(EEngineBlown),
    RECORD_WITH_FIELDS(EPlayerShift),
    RECORD_WITH_FIELDS(EVehicleReset),
    RECORD_WITH_FIELDS(EPlayerAirborne),
    RECORD_WITH_FIELDS(EPlayerTriggeredNOS),
    RECORD_WITH_FIELDS(EEnableAIPhysics),
    RECORD_NO_FIELDS(EGPSFinished, 0),
    RECORD_WITH_FIELDS(EGPSLost),
    RECORD_WITH_FIELDS(ESpawnSmackable),
    RECORD_WITH_FIELDS(EPuddle),
    RECORD_NO_FIELDS(EResetProps, 0),
    RECORD_WITH_FIELDS(EProcessAreaStimulus),
    RECORD_NO_FIELDS(EWorldMapOnInTrigger, kByName | kByScript),
    RECORD_WITH_FIELDS(EChangeState),
    {EGTriggerInternal::kKind.GetValue(),
     "EGTriggerInternal",
     kByName,
     {&CreateTriggerInternal},
     2,
     kTriggerInternalFields,
     8},
    RECORD_WITH_FIELDS(EReloadGame),
    RECORD_WITH_FIELDS(EQuitToFE),
    RECORD_NO_FIELDS(EUpdateSelectionSets, 0),
    RECORD_WITH_FIELDS(EUpdateAchievments),
    RECORD_WITH_FIELDS(EEnterEngagableTrigger),
    RECORD_NO_FIELDS(ESelectEngagableTrigger, 0),
    RECORD_WITH_FIELDS(EPause),
    RECORD_NO_FIELDS(EUnPause, 0),
    RECORD_NO_FIELDS(ERestartRace, 0),
    RECORD_WITH_FIELDS(EShowResults),
    RECORD_WITH_FIELDS(EVoipActivated),
    RECORD_WITH_FIELDS(EVoipDeactivated),
    RECORD_NO_FIELDS(EPursuitBreaker, 0),
    RECORD_WITH_FIELDS(ELoadingScreenOn),
    RECORD_WITH_FIELDS(ELoadingScreenOff),
    RECORD_WITH_FIELDS(ESetShouldDeleteHuds),
    RECORD_WITH_FIELDS(EFlasherGeneric),
    RECORD_WITH_FIELDS(EFlasherGenericExtended),
    RECORD_WITH_FIELDS(EFlasherGenericDebug),
    RECORD_WITH_FIELDS(EHideLoopingFlasherGeneric),
    RECORD_WITH_FIELDS(EShowTimeExtension),
    RECORD_WITH_FIELDS(EShowRaceOverMessage),
    RECORD_WITH_FIELDS(ETurnIndicatorOn),
    RECORD_WITH_FIELDS(ETurnIndicatorOff),
    RECORD_NO_FIELDS(EHudFadeToBlackOn, 0),
    RECORD_NO_FIELDS(EHudFadeToBlackOff, 0),
    RECORD_NO_FIELDS(ERefreshHud, 0),
    RECORD_NO_FIELDS(EShowCanyonInstructionFlashers, 0),
    RECORD_WITH_FIELDS(EDeleteChildManager),
    RECORD_NO_FIELDS(EEnterPreRaceMatchup, 0),
    RECORD_NO_FIELDS(EShowCrashFlow, 0),
    RECORD_NO_FIELDS(EMagicBlackCurtain, 0),
    RECORD_NO_FIELDS(EMagicBlackCurtainOff, 0),
    RECORD_WITH_FIELDS(EPlayRaceMovie),
    RECORD_WITH_FIELDS(EQuitDemo),
    RECORD_NO_FIELDS(ERestartDemo, 0),
    RECORD_WITH_FIELDS(ENISFlasherOn),
    RECORD_WITH_FIELDS(EEnterStagingWait),
    RECORD_WITH_FIELDS(ECinematicMoment),
    RECORD_WITH_FIELDS(EPlayRaceNIS),
    RECORD_NO_FIELDS(EPlayRecordedNIS, 0),
    RECORD_NO_FIELDS(EICECameraPause, 0),
    RECORD_NO_FIELDS(EICECameraUnPause, 0),
    RECORD_NO_FIELDS(ECameraShake, kByName),
    RECORD_WITH_FIELDS(ENISReleaseCarControl),
    RECORD_WITH_FIELDS(ENISReattach),
    RECORD_WITH_FIELDS(ENISHideCharacter),
    RECORD_WITH_FIELDS(ENISAeroDynamics),
    RECORD_WITH_FIELDS(ENISBurnout),
    RECORD_WITH_FIELDS(ENISBrakelock),
    RECORD_WITH_FIELDS(ENISConstraint),
    RECORD_WITH_FIELDS(ENISSteering),
    RECORD_WITH_FIELDS(ENISCarFullyAnimated),
    RECORD_WITH_FIELDS(ENISCarPitch),
    RECORD_WITH_FIELDS(ENISCarRoll),
    RECORD_WITH_FIELDS(ENISCarShake),
    RECORD_WITH_FIELDS(ENISUCapSelect),
    RECORD_WITH_FIELDS(ENISUCapBlend),
    RECORD_WITH_FIELDS(ENISUCapPause),
    RECORD_WITH_FIELDS(ENISCopCarDoors),
    RECORD_WITH_FIELDS(ENISSpotLight),
    RECORD_WITH_FIELDS(ENISWorldAnimTrigger),
    RECORD_WITH_FIELDS(ENISScreenFlash),
    RECORD_NO_FIELDS(ECameraPhotoFinish, 0),
    RECORD_WITH_FIELDS(ENISMotionBlur),
    RECORD_WITH_FIELDS(ENISLightRigs),
    RECORD_WITH_FIELDS(EDamageLights),
    RECORD_NO_FIELDS(ECommitRenderAssets, 0),
    RECORD_NO_FIELDS(ECommitAudioAssets, 0),
    RECORD_NO_FIELDS(ENISSoundEvent, 0),
    RECORD_WITH_FIELDS(ESndGameState),
    {Hermes::EPostman::kKind.GetValue(), "Hermes::EPostman", 0, {nullptr}, 0, nullptr, 0},
};

#undef RECORD_WITH_FIELDS
#undef RECORD_NO_FIELDS

// Its constructor runs during static initialisation. It is defined after kRecords, and objects
// within one source file are initialised in order of definition, so the table is ready by then.
struct RegisterAtStartUp {
    RegisterAtStartUp() { EventSys::RegisterGameEventTypes(); }
} gRegisterAtStartUp;

} // namespace

void EventSys::RegisterGameEventTypes() {
    // Guards against a second pass, in which each record would be refused as a duplicate with a
    // console line of its own. The flag is set before the loop, and the results of the individual
    // registrations are not checked.
    static bool done = false;
    if (done) return;
    done = true;
    for (const EventTypeRecord& record : kRecords)
        EventTypeRegistry::RegisterEventType(&record);
}
