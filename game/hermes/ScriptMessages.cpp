/*
 * Describes the message kinds in one compile-time table, with the type, width and byte offset of
 * their payload fields, and derives everything else from it: index lists sorted by key, a send
 * function per script-visible kind, and the records entered in EventTypeRegistry during static
 * initialization. The lists, functions and records all use the position in kKinds as their common
 * index. A send by record lands in MessageSendFromRecord, which lays the parameters out by the
 * same offsets. static_asserts stop the build when offsets, sizes, visibility order or keys
 * disagree.
 */
#include "game/hermes/ScriptMessages.h"

#include "game/events/EventTypeRegistry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace Hermes {
namespace {

// The payload fields of each kind, in payload order.
constexpr MessageField kMAIEngineRev[] = {
    {"CarID", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fCarID"), 4, 16},
    {"CarState", MessageFieldKind::CarStateRef, 0x89f99e11u, HashString32("fCarState"), 4, 20},
    {"PatterToPlay", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fPatterToPlay"), 4, 24},
};
// Covered is one byte at offset 24, so the fields end at 25. LayoutHolds rounds that up to 28, the
// size given in the kKinds entry; the three bytes behind the Bool count toward the message but
// belong to no field.
constexpr MessageField kMAudioReflection[] = {
    {"PlayerNum", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlayerNum"), 4, 16},
    {"Dist", MessageFieldKind::Float, 0x8d53823cu, HashString32("fDist"), 4, 20},
    {"Covered", MessageFieldKind::Bool, 0x199f65efu, HashString32("fCovered"), 1, 24},
};
// hSimable ends at 20 and the 12-byte InitialPos starts right there, because a vector is aligned
// like its 4-byte parts. It runs to 32, where Duration begins, and Offset ends at 44, so this
// payload has no padding.
constexpr MessageField kMBreakerStopCops[] = {
    {"hSimable", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fhSimable"), 4, 16},
    {"InitialPos", MessageFieldKind::Vector3, 0x272cd66du, HashString32("fInitialPos"), 12, 20},
    {"Duration", MessageFieldKind::Float, 0x8d53823cu, HashString32("fDuration"), 4, 32},
    {"Radius", MessageFieldKind::Float, 0x8d53823cu, HashString32("fRadius"), 4, 36},
    {"Offset", MessageFieldKind::Float, 0x8d53823cu, HashString32("fOffset"), 4, 40},
};
// Mirrors the struct MCommandRacerStart in Ports.h: the racer word at 16, the delay at 20. No
// check here compares table and struct, so a field added or moved there must be entered here by
// hand, together with the size and field count in kKinds.
constexpr MessageField kMCommandRacerStart[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"Delay", MessageFieldKind::Float, 0x8d53823cu, HashString32("fDelay"), 4, 20},
};
// Licenced takes one byte at 16, yet PathEvent starts at 20, since a 4-byte field needs an offset
// divisible by 4: (17 + 3) / 4 * 4 = 20. Bytes 17 to 19 are padding, which MessageSendFromRecord
// leaves zero.
constexpr MessageField kMControlWayreave[] = {
    {"Licenced", MessageFieldKind::Bool, 0x199f65efu, HashString32("fLicenced"), 1, 16},
    {"PathEvent", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fPathEvent"), 4, 20},
    {"PathControl", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fPathControl"), 4, 24},
    {"PartID", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fPartID"), 4, 28},
};
// A Text field is 4 bytes wide because it holds the address of a string, as Name does in
// MNotifyRacerTimer. Copying the payload copies that address alone, so the characters must stay in
// place until the last receiver has read them.
constexpr MessageField kMDriverNISComplete[] = {
    {"NISName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fNISName"), 4, 16},
};
// Nine floats run without a gap from 16 to 52, the largest size in the table.
// ScriptMessages::kMaxSize must be at least that, because it also sets the buffer in
// MessageSendFromRecord.
constexpr MessageField kMDynoResults[] = {
    {"TopSpeed", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTopSpeed"), 4, 16},
    {"Time0To60", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTime0To60"), 4, 20},
    {"Time0To100", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTime0To100"), 4, 24},
    {"Distance60To0", MessageFieldKind::Float, 0x8d53823cu, HashString32("fDistance60To0"), 4, 28},
    {"Time100To0", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTime100To0"), 4, 32},
    {"Time70To150", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTime70To150"), 4, 36},
    {"Time60Ft", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTime60Ft"), 4, 40},
    {"TimeQuarterMile", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTimeQuarterMile"), 4, 44},
    {"SpeedQuarterMile", MessageFieldKind::Float, 0x8d53823cu, HashString32("fSpeedQuarterMile"), 4, 48},
};
constexpr MessageField kMEnterSafeHouse[] = {
    {"ZoneType", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fZoneType"), 4, 16},
};
constexpr MessageField kMForcePursuitStart[] = {
    {"MinHeatLevel", MessageFieldKind::Int, 0x1febe3feu, HashString32("fMinHeatLevel"), 4, 16},
};
constexpr MessageField kMFreezeCamera[] = {
    {"IsFrozen", MessageFieldKind::Bool, 0x199f65efu, HashString32("fIsFrozen"), 1, 16},
};
constexpr MessageField kMHideHUD[] = {
    {"ShowFlashers", MessageFieldKind::Bool, 0x199f65efu, HashString32("fShowFlashers"), 1, 16},
    {"SettingsIndex", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSettingsIndex"), 4, 20},
};
constexpr MessageField kMHubActivityStateChanged[] = {
    {"IsActive", MessageFieldKind::Bool, 0x199f65efu, HashString32("fIsActive"), 1, 16},
};
// CarHandle and the Key of kMNotifySurfaceFX are both Wrapped32, yet their type keys differ. For
// this field kind the type key depends on what is wrapped, so a row copied for a new field needs
// its own key, whereas the Int or Float rows here all repeat one key.
constexpr MessageField kMHubCarChanged[] = {
    {"CarHandle", MessageFieldKind::Wrapped32, 0xe467365eu, HashString32("fCarHandle"), 4, 16},
    {"PlayerIndex", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlayerIndex"), 4, 20},
};
constexpr MessageField kMHubCarChangedAcknowledge[] = {
    {"IsSuccessful", MessageFieldKind::Bool, 0x199f65efu, HashString32("fIsSuccessful"), 1, 16},
    {"PlayerIndex", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlayerIndex"), 4, 20},
};
// The six Bools pack into bytes 24 to 29, and the end at 30 is rounded up to 32. Mind the count in
// kKinds when editing this list: with 7 instead of 8 the fields would end at 29, which also rounds
// to 32, so LayoutHolds would pass and GameRanked would be dropped unnoticed.
constexpr MessageField kMHubEventChanged[] = {
    {"EventIndex", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fEventIndex"), 4, 16},
    {"MinPlayers", MessageFieldKind::Int, 0x1febe3feu, HashString32("fMinPlayers"), 4, 20},
    {"Collisions", MessageFieldKind::Bool, 0x199f65efu, HashString32("fCollisions"), 1, 24},
    {"Handicapping", MessageFieldKind::Bool, 0x199f65efu, HashString32("fHandicapping"), 1, 25},
    {"NOS", MessageFieldKind::Bool, 0x199f65efu, HashString32("fNOS"), 1, 26},
    {"Public", MessageFieldKind::Bool, 0x199f65efu, HashString32("fPublic"), 1, 27},
    {"AIOpponents", MessageFieldKind::Bool, 0x199f65efu, HashString32("fAIOpponents"), 1, 28},
    {"GameRanked", MessageFieldKind::Bool, 0x199f65efu, HashString32("fGameRanked"), 1, 29},
};
constexpr MessageField kMHubEventStart[] = {
    {"EventIndex", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fEventIndex"), 4, 16},
};
constexpr MessageField kMHubRoomStateChanged[] = {
    {"NewState", MessageFieldKind::Int, 0x1febe3feu, HashString32("fNewState"), 4, 16},
};
constexpr MessageField kMJumpCut[] = {
    {"AnchorWorldID", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fAnchorWorldID"), 4, 16},
};
constexpr MessageField kMLaunchPIP[] = {
    {"TriggerID", MessageFieldKind::Int, 0x1febe3feu, HashString32("fTriggerID"), 4, 16},
    {"Handle", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fHandle"), 4, 20},
};
constexpr MessageField kMMiscSound[] = {
    {"SoundID", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSoundID"), 4, 16},
};
constexpr MessageField kMNISComplete[] = {
    {"NISName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fNISName"), 4, 16},
    {"SceneType", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSceneType"), 4, 20},
};
// SceneType is at 16 here but at 20 in kMNISComplete, where NISName comes first. An offset belongs
// to a kind and its field together, never to the field name alone.
constexpr MessageField kMNISFailed[] = {
    {"SceneType", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSceneType"), 4, 16},
};
constexpr MessageField kMNotifyAbandoned[] = {
    {"Reason", MessageFieldKind::Int, 0x1febe3feu, HashString32("fReason"), 4, 16},
};
constexpr MessageField kMNotifyChallengePassed[] = {
    {"ChallengeName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fChallengeName"), 4, 16},
};
constexpr MessageField kMNotifyEngineBlown[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifyEscapeSafe[] = {
    {"IsSafe", MessageFieldKind::Bool, 0x199f65efu, HashString32("fIsSafe"), 1, 16},
};
constexpr MessageField kMNotifyEscaped[] = {
    {"Reason", MessageFieldKind::Int, 0x1febe3feu, HashString32("fReason"), 4, 16},
};
constexpr MessageField kMNotifyEventReady[] = {
    {"VehicleDestroyed", MessageFieldKind::Bool, 0x199f65efu, HashString32("fVehicleDestroyed"), 1, 16},
};
constexpr MessageField kMNotifyFinished[] = {
    {"Sender", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fSender"), 4, 16},
};
constexpr MessageField kMNotifyHandicapEntered[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifyInitiateHandicap[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifyKnockedOut[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifyLapFinished[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"Lap", MessageFieldKind::Int, 0x1febe3feu, HashString32("fLap"), 4, 20},
    {"LapTime", MessageFieldKind::Float, 0x8d53823cu, HashString32("fLapTime"), 4, 24},
};
constexpr MessageField kMNotifyLoadHeat[] = {
    {"HeatIndex", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fHeatIndex"), 4, 16},
    {"Handicap", MessageFieldKind::Float, 0x8d53823cu, HashString32("fHandicap"), 4, 20},
};
constexpr MessageField kMNotifyMilestoneProgress[] = {
    {"MilestoneName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fMilestoneName"), 4, 16},
    {"ValueReached", MessageFieldKind::Float, 0x8d53823cu, HashString32("fValueReached"), 4, 20},
};
// Same fields and offsets as kMNotifyMilestoneProgress. Only the kind key in the header tells the
// two messages apart.
constexpr MessageField kMNotifyMilestoneReached[] = {
    {"MilestoneName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fMilestoneName"), 4, 16},
    {"ValueReached", MessageFieldKind::Float, 0x8d53823cu, HashString32("fValueReached"), 4, 20},
};
constexpr MessageField kMNotifyMusicFlow[] = {
    {"Part", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPart"), 4, 16},
    {"MusicType", MessageFieldKind::Int, 0x1febe3feu, HashString32("fMusicType"), 4, 20},
};
constexpr MessageField kMNotifyPassingMove[] = {
    {"PassingRacer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fPassingRacer"), 4, 16},
    {"PassedRacer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fPassedRacer"), 4, 20},
};
constexpr MessageField kMNotifyPinkSlipOutcome[] = {
    {"Won", MessageFieldKind::Bool, 0x199f65efu, HashString32("fWon"), 1, 16},
};
// Both fields are 4-byte words but differ in meaning: Activity is a collection key and Element a
// vehicle handle. Their order matters, because swapping the rows and offsets would still pass
// LayoutHolds.
constexpr MessageField kMNotifyPlayerFinished[] = {
    {"Activity", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fActivity"), 4, 16},
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 20},
};
constexpr MessageField kMNotifyPlayerRanking[] = {
    {"PlayerIndex", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlayerIndex"), 4, 16},
    {"Placement", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlacement"), 4, 20},
};
constexpr MessageField kMNotifyPlayerRep[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"RepPoints", MessageFieldKind::Int, 0x1febe3feu, HashString32("fRepPoints"), 4, 20},
};
constexpr MessageField kMNotifyRaceFinished[] = {
    {"FinishType", MessageFieldKind::Int, 0x1febe3feu, HashString32("fFinishType"), 4, 16},
};
constexpr MessageField kMNotifyRacePlacement[] = {
    {"Activity", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fActivity"), 4, 16},
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 20},
    {"Placing", MessageFieldKind::Int, 0x1febe3feu, HashString32("fPlacing"), 4, 24},
};
// TimeIsLimited ends at 21 and TimeRemaining moves up to 24, the same gap the struct
// MNotifyRaceTime has behind its uint8_t member. The payload ends at 28, which that struct's
// static_assert confirms from its side.
constexpr MessageField kMNotifyRaceTime[] = {
    {"TimeElapsed", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTimeElapsed"), 4, 16},
    {"TimeIsLimited", MessageFieldKind::Bool, 0x199f65efu, HashString32("fTimeIsLimited"), 1, 20},
    {"TimeRemaining", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTimeRemaining"), 4, 24},
};
constexpr MessageField kMNotifyRaceTimeSecTick[] = {
    {"TimeElapsed", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTimeElapsed"), 4, 16},
};
constexpr MessageField kMNotifyRacerFinished[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"Reason", MessageFieldKind::Int, 0x1febe3feu, HashString32("fReason"), 4, 20},
};
constexpr MessageField kMNotifyRacerReady[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifyRacerStarted[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
// Name is a const char* in the struct, so the width of 4 holds for a build with 4-byte pointers.
// With 8-byte pointers the struct would no longer be 24 bytes and its own static_assert would
// fail.
constexpr MessageField kMNotifyRacerTimer[] = {
    {"Name", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fName"), 4, 16},
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 20},
};
constexpr MessageField kMNotifyRawButtonPress[] = {
    {"ButtonName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fButtonName"), 4, 16},
};
constexpr MessageField kMNotifySectorRecordBroken[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMNotifySectorTriggerEnter[] = {
    {"SectorTriggerIndex", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSectorTriggerIndex"), 4, 16},
    {"OpponentId", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fOpponentId"), 4, 20},
    {"RacerTime", MessageFieldKind::Float, 0x8d53823cu, HashString32("fRacerTime"), 4, 24},
    {"RacerTargetTime", MessageFieldKind::Float, 0x8d53823cu, HashString32("fRacerTargetTime"), 4, 28},
};
constexpr MessageField kMNotifySimTick[] = {
    {"SimTime", MessageFieldKind::Float, 0x8d53823cu, HashString32("fSimTime"), 4, 16},
    {"TimeStep", MessageFieldKind::Float, 0x8d53823cu, HashString32("fTimeStep"), 4, 20},
};
// Event has a field kind and type key that no other row uses, as CarState has in kMAIEngineRev.
// Both still take one 4-byte word, so the layout check treats them like a number.
constexpr MessageField kMNotifySpeechStatus[] = {
    {"Event", MessageFieldKind::SpeechEventRef, 0xd9fc45dau, HashString32("fEvent"), 4, 16},
};
constexpr MessageField kMNotifySpeedTrap[] = {
    {"TrapActivity", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fTrapActivity"), 4, 16},
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 20},
    {"SpeedKmh", MessageFieldKind::Float, 0x8d53823cu, HashString32("fSpeedKmh"), 4, 24},
};
constexpr MessageField kMNotifyStagingEntered[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"StagingDuration", MessageFieldKind::Float, 0x8d53823cu, HashString32("fStagingDuration"), 4, 20},
};
constexpr MessageField kMNotifySurfaceFX[] = {
    {"Key", MessageFieldKind::Wrapped32, 0x6ce5937cu, HashString32("fKey"), 4, 16},
};
constexpr MessageField kMNotifyTimer[] = {
    {"Name", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fName"), 4, 16},
};
constexpr MessageField kMNotifyTrackRecordBroken[] = {
    {"RaceMode", MessageFieldKind::Int, 0x1febe3feu, HashString32("fRaceMode"), 4, 16},
};
constexpr MessageField kMNotifyVehicleDestroyed[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
constexpr MessageField kMPerpBusted[] = {
    {"Perpetrator", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fPerpetrator"), 4, 16},
};
constexpr MessageField kMPerpEscaped[] = {
    {"Perpetrator", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fPerpetrator"), 4, 16},
};
// AttribKey is the one 8-byte field in these tables and is aligned to 8. Offset 16 already fits,
// and the message ends at 24. With a 4-byte field put in front it would have to sit at (20 + 7) /
// 8 * 8 = 24, not at 20.
constexpr MessageField kMPlayJukeboxSong[] = {
    {"AttribKey", MessageFieldKind::Wrapped64, 0x26a14bebu, HashString32("fAttribKey"), 8, 16},
};
constexpr MessageField kMPlayerStateEnter[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"State", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fState"), 4, 20},
};
// Identical to the enter message, as both structs come from the template PlayerStateMessage; a
// change to that template affects both tables.
constexpr MessageField kMPlayerStateExit[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
    {"State", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fState"), 4, 20},
};
constexpr MessageField kMPursuitBreaker[] = {
    {"StartBreaker", MessageFieldKind::Bool, 0x199f65efu, HashString32("fStartBreaker"), 1, 16},
};
constexpr MessageField kMPursuitOver[] = {
    {"Perpetrator", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fPerpetrator"), 4, 16},
};
// State is the whole payload and sits at 16, while the player state messages carry it at 20 behind
// the racer.
constexpr MessageField kMRaceStateEnter[] = {
    {"State", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fState"), 4, 16},
};
constexpr MessageField kMRaceStateExit[] = {
    {"State", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fState"), 4, 16},
};
constexpr MessageField kMReqBackup[] = {
    {"BackupType", MessageFieldKind::Int, 0x1febe3feu, HashString32("fBackupType"), 4, 16},
};
constexpr MessageField kMReqRoadBlock[] = {
    {"Data", MessageFieldKind::Int, 0x1febe3feu, HashString32("fData"), 4, 16},
};
constexpr MessageField kMSceneryUpdated[] = {
    {"SectionNumber", MessageFieldKind::Int, 0x1febe3feu, HashString32("fSectionNumber"), 4, 16},
};
constexpr MessageField kMSetCopAutoSpawnMode[] = {
    {"AutoSpawnMode", MessageFieldKind::Bool, 0x199f65efu, HashString32("fAutoSpawnMode"), 1, 16},
};
constexpr MessageField kMSetCopsEnabled[] = {
    {"CopsEnabled", MessageFieldKind::Bool, 0x199f65efu, HashString32("fCopsEnabled"), 1, 16},
};
// FixSpeed is a 4-byte Unsigned, not a Bool, so it fills its word and the payload ends at 28
// without padding.
constexpr MessageField kMSetTrafficSpeed[] = {
    {"SpeedDefault", MessageFieldKind::Float, 0x8d53823cu, HashString32("fSpeedDefault"), 4, 16},
    {"SpeedHighway", MessageFieldKind::Float, 0x8d53823cu, HashString32("fSpeedHighway"), 4, 20},
    {"FixSpeed", MessageFieldKind::Unsigned, 0xafee4972u, HashString32("fFixSpeed"), 4, 24},
};
constexpr MessageField kMShiftedUp[] = {
    {"Racer", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fRacer"), 4, 16},
};
// Two vectors fill 16 to 40, the address of the vehicle name 40 to 44, and the two Bools sit side
// by side at 44 and 45. The end at 46 is rounded up to 48. A third Bool would fit at 46 without
// changing the size, but the field count would still have to rise to 6.
constexpr MessageField kMSpawnCop[] = {
    {"InitialPos", MessageFieldKind::Vector3, 0x272cd66du, HashString32("fInitialPos"), 12, 16},
    {"InitialVec", MessageFieldKind::Vector3, 0x272cd66du, HashString32("fInitialVec"), 12, 28},
    {"VehicleName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fVehicleName"), 4, 40},
    {"InPursuit", MessageFieldKind::Bool, 0x199f65efu, HashString32("fInPursuit"), 1, 44},
    {"RoadBlock", MessageFieldKind::Bool, 0x199f65efu, HashString32("fRoadBlock"), 1, 45},
};
// The first three fields match kMSpawnCop in type and offset; without the two Bools the message
// ends at 44.
constexpr MessageField kMSpawnTraffic[] = {
    {"InitialPos", MessageFieldKind::Vector3, 0x272cd66du, HashString32("fInitialPos"), 12, 16},
    {"InitialVec", MessageFieldKind::Vector3, 0x272cd66du, HashString32("fInitialVec"), 12, 28},
    {"VehicleName", MessageFieldKind::Text, 0x2431b5e7u, HashString32("fVehicleName"), 4, 40},
};
constexpr MessageField kMStartHurryUpTimer[] = {
    {"CountdownTime", MessageFieldKind::Float, 0x8d53823cu, HashString32("fCountdownTime"), 4, 16},
};
// The enter, exit and inside messages share this layout: the sender's collection key at 16, the
// vehicle that touched the trigger at 20. A reader written for one works for the other two.
constexpr MessageField kMTriggerEnter[] = {
    {"Sender", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fSender"), 4, 16},
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 20},
};
constexpr MessageField kMTriggerExit[] = {
    {"Sender", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fSender"), 4, 16},
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 20},
};
constexpr MessageField kMTriggerInside[] = {
    {"Sender", MessageFieldKind::CollectionKey, 0x74391cc5u, HashString32("fSender"), 4, 16},
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 20},
};
constexpr MessageField kMUnspawnCop[] = {
    {"CopHandle", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fCopHandle"), 4, 16},
    {"Param", MessageFieldKind::Int, 0x1febe3feu, HashString32("fParam"), 4, 20},
};
// Element comes first here, at 16, whereas the trigger messages have it at 20 behind Sender.
constexpr MessageField kMWheelieEnd[] = {
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 16},
};
constexpr MessageField kMWheelieStart[] = {
    {"Element", MessageFieldKind::Simable, 0xcc99ef72u, HashString32("fElement"), 4, 16},
};

// Entry order is a rule, since the position in this array also indexes the send functions and
// registration records. Script-visible kinds fill the first kVisibleCount places and the others
// follow. A visible kind without fields has size 16 (the header), count 0 and a null field
// pointer; a kind not visible has size 0 too. A new entry means raising kCount, and kVisibleCount
// as well if scripts see it. Too many entries do not compile, but a missing one would be filled
// with zeros, giving it key 0 and a null name.
constexpr ScriptMessageKind kKinds[ScriptMessages::kCount] = {
    {"MAIEngineRev", HashString32("MAIEngineRev"), 28, 3, kMAIEngineRev, true},
    {"MAcceptEnterCareerEvent", HashString32("MAcceptEnterCareerEvent"), 16, 0, nullptr, true},
    {"MAudioReflection", HashString32("MAudioReflection"), 28, 3, kMAudioReflection, true},
    {"MBreakerStopCops", HashString32("MBreakerStopCops"), 44, 5, kMBreakerStopCops, true},
    {"MChatMessageReceived", HashString32("MChatMessageReceived"), 16, 0, nullptr, true},
    {"MCommandRacerStart", HashString32("MCommandRacerStart"), 24, 2, kMCommandRacerStart, true},
    {"MControlWayreave", HashString32("MControlWayreave"), 32, 4, kMControlWayreave, true},
    {"MCountdownDone", HashString32("MCountdownDone"), 16, 0, nullptr, true},
    {"MDebugResetSectorScores", HashString32("MDebugResetSectorScores"), 16, 0, nullptr, true},
    {"MDeclineEnterCareerEvent", HashString32("MDeclineEnterCareerEvent"), 16, 0, nullptr, true},
    {"MDragLaunch", HashString32("MDragLaunch"), 16, 0, nullptr, true},
    {"MDriverNISComplete", HashString32("MDriverNISComplete"), 20, 1, kMDriverNISComplete, true},
    {"MDynoResults", HashString32("MDynoResults"), 52, 9, kMDynoResults, true},
    {"MEnterPostRaceFlow", HashString32("MEnterPostRaceFlow"), 16, 0, nullptr, true},
    {"MEnterRaceOverFlow", HashString32("MEnterRaceOverFlow"), 16, 0, nullptr, true},
    {"MEnterRepeatRace", HashString32("MEnterRepeatRace"), 16, 0, nullptr, true},
    {"MEnterSafeHouse", HashString32("MEnterSafeHouse"), 20, 1, kMEnterSafeHouse, true},
    {"MEnteringGameplay", HashString32("MEnteringGameplay"), 16, 0, nullptr, true},
    {"MFlowReadyForOutro", HashString32("MFlowReadyForOutro"), 16, 0, nullptr, true},
    {"MForcePursuitStart", HashString32("MForcePursuitStart"), 20, 1, kMForcePursuitStart, true},
    {"MFreezeCamera", HashString32("MFreezeCamera"), 20, 1, kMFreezeCamera, true},
    {"MGenericCameraFinished", HashString32("MGenericCameraFinished"), 16, 0, nullptr, true},
    {"MHideHUD", HashString32("MHideHUD"), 24, 2, kMHideHUD, true},
    {"MHubActivityStateChanged", HashString32("MHubActivityStateChanged"), 20, 1, kMHubActivityStateChanged,
     true},
    {"MHubCarChanged", HashString32("MHubCarChanged"), 24, 2, kMHubCarChanged, true},
    {"MHubCarChangedAcknowledge", HashString32("MHubCarChangedAcknowledge"), 24, 2,
     kMHubCarChangedAcknowledge, true},
    {"MHubEntered", HashString32("MHubEntered"), 16, 0, nullptr, true},
    {"MHubEventChanged", HashString32("MHubEventChanged"), 32, 8, kMHubEventChanged, true},
    {"MHubEventChangedAcknowledge", HashString32("MHubEventChangedAcknowledge"), 16, 0, nullptr, true},
    {"MHubEventFinished", HashString32("MHubEventFinished"), 16, 0, nullptr, true},
    {"MHubEventLoad", HashString32("MHubEventLoad"), 16, 0, nullptr, true},
    {"MHubEventStart", HashString32("MHubEventStart"), 20, 1, kMHubEventStart, true},
    {"MHubEventStarted", HashString32("MHubEventStarted"), 16, 0, nullptr, true},
    {"MHubLeaderChanged", HashString32("MHubLeaderChanged"), 16, 0, nullptr, true},
    {"MHubNotifyProgress", HashString32("MHubNotifyProgress"), 16, 0, nullptr, true},
    {"MHubPlayersChanged", HashString32("MHubPlayersChanged"), 16, 0, nullptr, true},
    {"MHubRoomStateChanged", HashString32("MHubRoomStateChanged"), 20, 1, kMHubRoomStateChanged, true},
    {"MHubTimerChanged", HashString32("MHubTimerChanged"), 16, 0, nullptr, true},
    {"MICECameraFinished", HashString32("MICECameraFinished"), 16, 0, nullptr, true},
    {"MJackKnife", HashString32("MJackKnife"), 16, 0, nullptr, true},
    {"MJumpCut", HashString32("MJumpCut"), 20, 1, kMJumpCut, true},
    {"MLaunchPIP", HashString32("MLaunchPIP"), 24, 2, kMLaunchPIP, true},
    {"MLoadingComplete", HashString32("MLoadingComplete"), 16, 0, nullptr, true},
    {"MMiscSound", HashString32("MMiscSound"), 20, 1, kMMiscSound, true},
    {"MNISComplete", HashString32("MNISComplete"), 24, 2, kMNISComplete, true},
    {"MNISFailed", HashString32("MNISFailed"), 20, 1, kMNISFailed, true},
    {"MNISFlagGirlStart", HashString32("MNISFlagGirlStart"), 16, 0, nullptr, true},
    {"MNISLoaded", HashString32("MNISLoaded"), 16, 0, nullptr, true},
    {"MNotifyAbandoned", HashString32("MNotifyAbandoned"), 20, 1, kMNotifyAbandoned, true},
    {"MNotifyAchievmentsUpdated", HashString32("MNotifyAchievmentsUpdated"), 16, 0, nullptr, true},
    {"MNotifyArbitrationEntered", HashString32("MNotifyArbitrationEntered"), 16, 0, nullptr, true},
    {"MNotifyArbitrationExited", HashString32("MNotifyArbitrationExited"), 16, 0, nullptr, true},
    {"MNotifyAudioTransitionDone", HashString32("MNotifyAudioTransitionDone"), 16, 0, nullptr, true},
    {"MNotifyAudioTransitionStarted", HashString32("MNotifyAudioTransitionStarted"), 16, 0, nullptr, true},
    {"MNotifyCellCallComplete", HashString32("MNotifyCellCallComplete"), 16, 0, nullptr, true},
    {"MNotifyCellCallStarted", HashString32("MNotifyCellCallStarted"), 16, 0, nullptr, true},
    {"MNotifyChallengePassed", HashString32("MNotifyChallengePassed"), 20, 1, kMNotifyChallengePassed, true},
    {"MNotifyCrowdInit", HashString32("MNotifyCrowdInit"), 16, 0, nullptr, true},
    {"MNotifyEngineBlown", HashString32("MNotifyEngineBlown"), 20, 1, kMNotifyEngineBlown, true},
    {"MNotifyEscapeSafe", HashString32("MNotifyEscapeSafe"), 20, 1, kMNotifyEscapeSafe, true},
    {"MNotifyEscaped", HashString32("MNotifyEscaped"), 20, 1, kMNotifyEscaped, true},
    {"MNotifyEventReady", HashString32("MNotifyEventReady"), 20, 1, kMNotifyEventReady, true},
    {"MNotifyExitArbitration", HashString32("MNotifyExitArbitration"), 16, 0, nullptr, true},
    {"MNotifyExitEvent", HashString32("MNotifyExitEvent"), 16, 0, nullptr, true},
    {"MNotifyExitHeat", HashString32("MNotifyExitHeat"), 16, 0, nullptr, true},
    {"MNotifyExitMatchup", HashString32("MNotifyExitMatchup"), 16, 0, nullptr, true},
    {"MNotifyExitStaging", HashString32("MNotifyExitStaging"), 16, 0, nullptr, true},
    {"MNotifyFadeToBlackDone", HashString32("MNotifyFadeToBlackDone"), 16, 0, nullptr, true},
    {"MNotifyFinished", HashString32("MNotifyFinished"), 20, 1, kMNotifyFinished, true},
    {"MNotifyHandicapEntered", HashString32("MNotifyHandicapEntered"), 20, 1, kMNotifyHandicapEntered, true},
    {"MNotifyHudLoaded", HashString32("MNotifyHudLoaded"), 16, 0, nullptr, true},
    {"MNotifyInitiateHandicap", HashString32("MNotifyInitiateHandicap"), 20, 1, kMNotifyInitiateHandicap,
     true},
    {"MNotifyKnockedOut", HashString32("MNotifyKnockedOut"), 20, 1, kMNotifyKnockedOut, true},
    {"MNotifyLapFinished", HashString32("MNotifyLapFinished"), 28, 3, kMNotifyLapFinished, true},
    {"MNotifyLoadHeat", HashString32("MNotifyLoadHeat"), 24, 2, kMNotifyLoadHeat, true},
    {"MNotifyMatchupEntered", HashString32("MNotifyMatchupEntered"), 16, 0, nullptr, true},
    {"MNotifyMessageDone", HashString32("MNotifyMessageDone"), 16, 0, nullptr, true},
    {"MNotifyMilestoneProgress", HashString32("MNotifyMilestoneProgress"), 24, 2, kMNotifyMilestoneProgress,
     true},
    {"MNotifyMilestoneReached", HashString32("MNotifyMilestoneReached"), 24, 2, kMNotifyMilestoneReached,
     true},
    {"MNotifyMovieFinished", HashString32("MNotifyMovieFinished"), 16, 0, nullptr, true},
    {"MNotifyMusicFlow", HashString32("MNotifyMusicFlow"), 24, 2, kMNotifyMusicFlow, true},
    {"MNotifyPassingMove", HashString32("MNotifyPassingMove"), 24, 2, kMNotifyPassingMove, true},
    {"MNotifyPinkSlipOutcome", HashString32("MNotifyPinkSlipOutcome"), 20, 1, kMNotifyPinkSlipOutcome, true},
    {"MNotifyPlayerFinished", HashString32("MNotifyPlayerFinished"), 24, 2, kMNotifyPlayerFinished, true},
    {"MNotifyPlayerRanking", HashString32("MNotifyPlayerRanking"), 24, 2, kMNotifyPlayerRanking, true},
    {"MNotifyPlayerRep", HashString32("MNotifyPlayerRep"), 24, 2, kMNotifyPlayerRep, true},
    {"MNotifyRaceFinished", HashString32("MNotifyRaceFinished"), 20, 1, kMNotifyRaceFinished, true},
    {"MNotifyRacePlacement", HashString32("MNotifyRacePlacement"), 28, 3, kMNotifyRacePlacement, true},
    {"MNotifyRaceStarted", HashString32("MNotifyRaceStarted"), 16, 0, nullptr, true},
    {"MNotifyRaceTime", HashString32("MNotifyRaceTime"), 28, 3, kMNotifyRaceTime, true},
    {"MNotifyRaceTimeExpired", HashString32("MNotifyRaceTimeExpired"), 16, 0, nullptr, true},
    {"MNotifyRaceTimeSecTick", HashString32("MNotifyRaceTimeSecTick"), 20, 1, kMNotifyRaceTimeSecTick, true},
    {"MNotifyRacerFinished", HashString32("MNotifyRacerFinished"), 24, 2, kMNotifyRacerFinished, true},
    {"MNotifyRacerReady", HashString32("MNotifyRacerReady"), 20, 1, kMNotifyRacerReady, true},
    {"MNotifyRacerStarted", HashString32("MNotifyRacerStarted"), 20, 1, kMNotifyRacerStarted, true},
    {"MNotifyRacerTimer", HashString32("MNotifyRacerTimer"), 24, 2, kMNotifyRacerTimer, true},
    {"MNotifyRawButtonPress", HashString32("MNotifyRawButtonPress"), 20, 1, kMNotifyRawButtonPress, true},
    {"MNotifyRoamStarted", HashString32("MNotifyRoamStarted"), 16, 0, nullptr, true},
    {"MNotifySectorRecordBroken", HashString32("MNotifySectorRecordBroken"), 20, 1,
     kMNotifySectorRecordBroken, true},
    {"MNotifySectorTriggerEnter", HashString32("MNotifySectorTriggerEnter"), 32, 4,
     kMNotifySectorTriggerEnter, true},
    {"MNotifySimTick", HashString32("MNotifySimTick"), 24, 2, kMNotifySimTick, true},
    {"MNotifySpeechStatus", HashString32("MNotifySpeechStatus"), 20, 1, kMNotifySpeechStatus, true},
    {"MNotifySpeedTrap", HashString32("MNotifySpeedTrap"), 28, 3, kMNotifySpeedTrap, true},
    {"MNotifyStagingEntered", HashString32("MNotifyStagingEntered"), 24, 2, kMNotifyStagingEntered, true},
    {"MNotifyStatsUpdated", HashString32("MNotifyStatsUpdated"), 16, 0, nullptr, true},
    {"MNotifySurfaceFX", HashString32("MNotifySurfaceFX"), 20, 1, kMNotifySurfaceFX, true},
    {"MNotifyTimer", HashString32("MNotifyTimer"), 20, 1, kMNotifyTimer, true},
    {"MNotifyTrackRecordBroken", HashString32("MNotifyTrackRecordBroken"), 20, 1, kMNotifyTrackRecordBroken,
     true},
    {"MNotifyVehicleDestroyed", HashString32("MNotifyVehicleDestroyed"), 20, 1, kMNotifyVehicleDestroyed,
     true},
    {"MPIPWindowReady", HashString32("MPIPWindowReady"), 16, 0, nullptr, true},
    {"MPerpBusted", HashString32("MPerpBusted"), 20, 1, kMPerpBusted, true},
    {"MPerpEscaped", HashString32("MPerpEscaped"), 20, 1, kMPerpEscaped, true},
    {"MPlayJukeboxSong", HashString32("MPlayJukeboxSong"), 24, 1, kMPlayJukeboxSong, true},
    {"MPlayerEnterPursuit", HashString32("MPlayerEnterPursuit"), 16, 0, nullptr, true},
    {"MPlayerStateEnter", HashString32("MPlayerStateEnter"), 24, 2, kMPlayerStateEnter, true},
    {"MPlayerStateExit", HashString32("MPlayerStateExit"), 24, 2, kMPlayerStateExit, true},
    {"MPostBossFlowCameraFinished", HashString32("MPostBossFlowCameraFinished"), 16, 0, nullptr, true},
    {"MPursuitBreaker", HashString32("MPursuitBreaker"), 20, 1, kMPursuitBreaker, true},
    {"MPursuitOver", HashString32("MPursuitOver"), 20, 1, kMPursuitOver, true},
    {"MQuitToFrontEnd", HashString32("MQuitToFrontEnd"), 16, 0, nullptr, true},
    {"MRaceDone", HashString32("MRaceDone"), 16, 0, nullptr, true},
    {"MRaceStateEnter", HashString32("MRaceStateEnter"), 20, 1, kMRaceStateEnter, true},
    {"MRaceStateExit", HashString32("MRaceStateExit"), 20, 1, kMRaceStateExit, true},
    {"MReqBackup", HashString32("MReqBackup"), 20, 1, kMReqBackup, true},
    {"MReqRoadBlock", HashString32("MReqRoadBlock"), 20, 1, kMReqRoadBlock, true},
    {"MRestartRace", HashString32("MRestartRace"), 16, 0, nullptr, true},
    {"MReturnToHub", HashString32("MReturnToHub"), 16, 0, nullptr, true},
    {"MReturnToHubSelect", HashString32("MReturnToHubSelect"), 16, 0, nullptr, true},
    {"MRoundDone", HashString32("MRoundDone"), 16, 0, nullptr, true},
    {"MSceneryUpdated", HashString32("MSceneryUpdated"), 20, 1, kMSceneryUpdated, true},
    {"MSetCopAutoSpawnMode", HashString32("MSetCopAutoSpawnMode"), 20, 1, kMSetCopAutoSpawnMode, true},
    {"MSetCopsEnabled", HashString32("MSetCopsEnabled"), 20, 1, kMSetCopsEnabled, true},
    {"MSetTrafficSpeed", HashString32("MSetTrafficSpeed"), 28, 3, kMSetTrafficSpeed, true},
    {"MShiftedUp", HashString32("MShiftedUp"), 20, 1, kMShiftedUp, true},
    {"MShowHUD", HashString32("MShowHUD"), 16, 0, nullptr, true},
    {"MSpawnCop", HashString32("MSpawnCop"), 48, 5, kMSpawnCop, true},
    {"MSpawnTraffic", HashString32("MSpawnTraffic"), 44, 3, kMSpawnTraffic, true},
    {"MStartHurryUpTimer", HashString32("MStartHurryUpTimer"), 20, 1, kMStartHurryUpTimer, true},
    {"MStateEnter", HashString32("MStateEnter"), 16, 0, nullptr, true},
    {"MStateExit", HashString32("MStateExit"), 16, 0, nullptr, true},
    {"MStopHurryUpTimer", HashString32("MStopHurryUpTimer"), 16, 0, nullptr, true},
    {"MTerminateEncounter", HashString32("MTerminateEncounter"), 16, 0, nullptr, true},
    {"MTriggerEnter", HashString32("MTriggerEnter"), 24, 2, kMTriggerEnter, true},
    {"MTriggerExit", HashString32("MTriggerExit"), 24, 2, kMTriggerExit, true},
    {"MTriggerInside", HashString32("MTriggerInside"), 24, 2, kMTriggerInside, true},
    {"MUnspawnCop", HashString32("MUnspawnCop"), 24, 2, kMUnspawnCop, true},
    {"MWheelieEnd", HashString32("MWheelieEnd"), 20, 1, kMWheelieEnd, true},
    {"MWheelieStart", HashString32("MWheelieStart"), 20, 1, kMWheelieStart, true},
    {"MCanyonNotify", HashString32("MCanyonNotify"), 0, 0, nullptr, false},
    {"MCopJoinedPursuit", HashString32("MCopJoinedPursuit"), 0, 0, nullptr, false},
    {"MEnterCooldown", HashString32("MEnterCooldown"), 0, 0, nullptr, false},
    {"MGamePlayMoment", HashString32("MGamePlayMoment"), 0, 0, nullptr, false},
    {"MICECarAttach", HashString32("MICECarAttach"), 0, 0, nullptr, false},
    {"MNotifyCarDamage", HashString32("MNotifyCarDamage"), 0, 0, nullptr, false},
    {"MNotifyCarRepaired", HashString32("MNotifyCarRepaired"), 0, 0, nullptr, false},
    {"MNotifyCollision", HashString32("MNotifyCollision"), 0, 0, nullptr, false},
    {"MNotifyGlassDamage", HashString32("MNotifyGlassDamage"), 0, 0, nullptr, false},
};

// Recomputes the layout from the order and widths of the fields and compares it with the offsets
// and size typed in by hand. For MHideHUD the Bool runs from 16 to 17, the Int is moved up to 20
// and ends at 24, and 24 matches the entry.
constexpr bool LayoutHolds(const ScriptMessageKind& kind) {
    // Each field at the next multiple of its alignment, the payload padded to
    // a multiple of 4.
    uint32_t offset = 16;
    // With a count of 0 the loop does not run, so the null field pointer of such kinds is not
    // read. A count larger than the field array would read out of bounds, which is an error in a
    // constant expression and stops the build.
    for (uint32_t i = 0; i < kind.fieldCount; ++i) {
        const MessageField& f = kind.fields[i];
        // The width doubles as the alignment for fields of 1, 4 and 8 bytes. A vector is the
        // exception: with an alignment of 12 the InitialPos of MSpawnCop would be expected at (16
        // + 11) / 12 * 12 = 24 instead of 16.
        const uint32_t align = f.kind == MessageFieldKind::Vector3 ? 4u : f.width;
        // Integer division drops the remainder, so this rounds up to the next multiple: 17 with
        // alignment 4 becomes 20 / 4 * 4 = 20, and 16 stays 16. A width of 0 would divide by zero
        // and fail to compile.
        offset = (offset + align - 1) / align * align;
        // Tested before the width is added, so one misplaced field is reported at its own position
        // and not carried into the ones after it.
        if (f.offset != offset) return false;
        offset += f.width;
    }
    // Pads the tail after the last field: 25 becomes 28, 46 becomes 48, and an end already
    // divisible by 4 stays as it is.
    const uint32_t size = (offset + 3) / 4 * 4;
    // A visible kind must match its computed size and fit the buffer of kMaxSize bytes that
    // MessageSendFromRecord uses. A kind that scripts do not see must declare neither size nor
    // fields, so giving it a layout without setting its flag fails here.
    return kind.scriptVisible ? size == kind.size && size <= ScriptMessages::kMaxSize
                              : kind.size == 0 && kind.fieldCount == 0;
}

// Runs at compile time over the whole table; the static_assert below turns a false result into a
// build error.
constexpr bool AllLayoutsHold() {
    for (const ScriptMessageKind& k : kKinds)
        if (!LayoutHolds(k)) return false;
    // Requires the visible kinds to form an unbroken run from index 0. The send-function array has
    // just kVisibleCount elements and is indexed by the position in kKinds, so a visible entry
    // further down would reach past its end.
    for (uint32_t i = 0; i < ScriptMessages::kCount; ++i)
        if (kKinds[i].scriptVisible != (i < ScriptMessages::kVisibleCount)) return false;
    return true;
}
static_assert(AllLayoutsHold(), "every field sits at its aligned offset and every size matches");

// Two orderings of the same table. The elements are positions in kKinds, not keys or pointers, so
// kKinds itself stays in its own order and kCount has to fit in 16 bits.
struct SortedTables {
    // Positions of all kinds by ascending key; Find searches this one.
    std::array<uint16_t, ScriptMessages::kCount> all;
    // The script-visible positions alone, in the same key order.
    std::array<uint16_t, ScriptMessages::kVisibleCount> visible;
};

// Builds both orderings with a single sort: number the entries, sort the numbers by the key they
// lead to, then pick out the visible ones.
constexpr SortedTables MakeSorted() {
    SortedTables t{};
    // Starts with each position naming itself, so the sort below has a complete set of indices to
    // rearrange and none is lost or doubled.
    for (uint16_t i = 0; i < ScriptMessages::kCount; ++i)
        t.all[i] = i;
    // Compares the keys behind the indices. As the keys are hashes, the result is unrelated to the
    // alphabetical order of the names. std::sort leaves the order of equal elements open, which is
    // harmless because KeysDistinct rules out equal keys.
    std::sort(t.all.begin(), t.all.end(),
              [](uint16_t a, uint16_t b) { return kKinds[a].key < kKinds[b].key; });
    uint32_t n = 0;
    // Walks the list already sorted, so visible comes out in key order without a sort of its own.
    // n ends at exactly kVisibleCount, as AllLayoutsHold has checked; one entry more would write
    // past the array, which constant evaluation rejects.
    for (uint16_t i : t.all)
        if (kKinds[i].scriptVisible) t.visible[n++] = i;
    return t;
}

// A constant, so it is ready before any dynamic initializer runs, and lookups made from another
// file's static initialization already work.
constexpr SortedTables kSorted = MakeSorted();

// Compares neighbours only, which is enough because sorting puts equal keys side by side. The loop
// starts at 1 so that i - 1 is valid.
constexpr bool KeysDistinct() {
    for (uint32_t i = 1; i < ScriptMessages::kCount; ++i)
        if (kKinds[kSorted.all[i - 1]].key == kKinds[kSorted.all[i]].key) return false;
    return true;
}
// With a shared key, Find could return just one of the two kinds and the other would be out of
// reach.
static_assert(KeysDistinct(), "no two kinds share a key");

// Builds the message of kind I from a parameter record {kind, port,
// payload}: the payload fields are copied one by one behind the header, then
// the message is posted on the general queue or sent at once on the record's
// port. The record's first word is not read.
template <size_t I> int MessageSendFromRecord(const void* record, bool post) {
    // The kind is a template argument because all senders must have the same plain signature of
    // record and flag to fit a MessageSendFunction pointer. Each instantiation is thus tied to one
    // position in kKinds.
    constexpr const ScriptMessageKind& kind = kKinds[I];
    // Sized for the largest kind, and LayoutHolds guarantees that the others fit. Zeroing it keeps
    // stack leftovers out of the padding, for example bytes 17 to 19 of MHideHUD. The alignment of
    // 8 suits the 64-bit key of MPlayJukeboxSong.
    alignas(8) unsigned char bytes[ScriptMessages::kMaxSize] = {};
    // Constructs the header at the front of the buffer. The size passed is that of the complete
    // message, not of Message, because the payload lies in the bytes behind the header. The
    // storage is the local array, so there is nothing to delete.
    auto* message = new (bytes) Message(UCrc32(kind.key), kind.size);
    const auto* in = static_cast<const unsigned char*>(record);
    uint32_t port;
    // Reads the port from byte 4, behind the unread first word. memcpy makes no demand on the
    // alignment of the record, which arrives as a bare void pointer.
    std::memcpy(&port, in + 4, sizeof port);
    // A record has 8 bytes in front of its payload where a message has 16, so a field is read 8
    // bytes earlier than it is written: SettingsIndex of MHideHUD goes from record byte 12 to
    // message byte 20. The caller's record must therefore have the same gaps as the message and
    // reach to the end of its last field. Kinds without fields copy nothing.
    for (const MessageField& f : kind.Fields())
        std::memcpy(bytes + f.offset, in + 8 + (f.offset - 16), f.width);
    // The number from the record is already a hashed key, so PortKey takes it as it is. The result
    // of Post or Send goes back to the caller unchanged.
    return post ? message->Post(PortKey(port), EventSys::kGeneralQueue) : message->Send(PortKey(port));
}

// Gives the array bound for the descriptors in Registration, so a row added to a field table, with
// its count raised in kKinds, enlarges that array without another edit. Kinds without fields add
// 0.
constexpr uint32_t CountFields() {
    uint32_t n = 0;
    for (const ScriptMessageKind& k : kKinds)
        n += k.fieldCount;
    return n;
}

// Storage for everything handed to the registry: one record per kind and one common pool of field
// descriptors. Each kind with fields owns a consecutive run in the pool, in table order.
// MAIEngineRev has slots 0 to 2, MAcceptEnterCareerEvent none, and MAudioReflection begins at slot
// 3.
struct Registration {
    EventTypeRecord records[ScriptMessages::kCount];
    EventFieldDescriptor fields[CountFields()];
};

// Turns the index sequence 0, 1, 2 and so on into an array of function pointers, so that element i
// is the sender for kKinds[i]. The order has to stay that way, because registration picks the
// function by the kind's position.
template <size_t... I>
constexpr std::array<MessageSendFunction, sizeof...(I)> SendFunctions(std::index_sequence<I...>) {
    return {&MessageSendFromRecord<I>...};
}

// Enters every kind in the message-type registry before main.
const bool gRegistered = [] {
    // Static, so the addresses of the records and of the descriptors they point to remain valid
    // until the program ends, not just until this lambda returns.
    static Registration r{};
    // Covers the visible range alone. The remaining entries have size 0, from which no message
    // could be built.
    static constexpr auto kSend = SendFunctions(std::make_index_sequence<ScriptMessages::kVisibleCount>{});
    // The next free slot in the descriptor pool; it runs on across all kinds and is not reset per
    // kind.
    uint32_t nextField = 0;
    bool all = true;
    for (uint32_t i = 0; i < ScriptMessages::kCount; ++i) {
        const ScriptMessageKind& kind = kKinds[i];
        EventTypeRecord& rec = r.records[i];
        rec.kindKey = kind.key;
        rec.name = kind.name;
        // A kind not visible to scripts is still registered with its key and name, but with
        // neither creation flag.
        rec.flags =
            kind.scriptVisible ? EventTypeRecord::kCreatableByName | EventTypeRecord::kScriptCreatable : 0;
        // The condition also guards the index: kSend has no element for positions from
        // kVisibleCount on, and those kinds get a null function.
        rec.function.sendMessage = kind.scriptVisible ? kSend[i] : nullptr;
        rec.fieldCount = kind.fieldCount;
        // Taken before the loop below advances nextField, so it points at the kind's first
        // descriptor. Kinds without fields get null; for the entries at the end of the table
        // nextField already equals the pool size, where no descriptor exists.
        rec.fields = kind.fieldCount != 0 ? &r.fields[nextField] : nullptr;
        rec.recordSize = kind.RecordSize();
        // Fills the kind's run in payload order and moves nextField on by its field count. After
        // the last kind nextField equals CountFields(), so the pool is used up exactly.
        for (const MessageField& f : kind.Fields())
            r.fields[nextField++] = EventFieldDescriptor{f.typeKey, f.fieldKey, 0, f.width};
        // The call stands on the left of && on purpose: with all first, a single failure would
        // short-circuit the rest and leave the later kinds unregistered. As written, every kind is
        // tried and one failure still makes the result false.
        all = EventTypeRegistry::RegisterMessageType(&rec) && all;
    }
    return all;
}();

} // namespace

namespace ScriptMessages {

// Gives the table in its own order, visible kinds first, which is not key order. The indices from
// VisibleByKey refer to positions in this span. It views constant data, so it can be kept for as
// long as the program runs.
std::span<const ScriptMessageKind, kCount> All() {
    return std::span<const ScriptMessageKind, kCount>(kKinds);
}

// Binary search for a kind by the hash of its name; returns null when no entry has that key. Kinds
// hidden from scripts are found as well, with size 0 and no fields, so a caller about to build or
// read a payload has to look at scriptVisible first.
const ScriptMessageKind* Find(uint32_t key) {
    // The comparison takes two different types, an index from the list and the searched key, and
    // looks the index up in kKinds. It must order by the same key as the sort in MakeSorted, or
    // the search would miss entries.
    auto it = std::lower_bound(kSorted.all.begin(), kSorted.all.end(), key,
                               [](uint16_t i, uint32_t k) { return kKinds[i].key < k; });
    // lower_bound yields the first entry whose key is not below the searched one, which may be a
    // larger key or the end of the list. The end is tested first because it must not be
    // dereferenced, then the key is compared for equality.
    return it != kSorted.all.end() && kKinds[*it].key == key ? &kKinds[*it] : nullptr;
}

// Returns positions, not kinds: use each as an index into All(). They run by ascending key, so a
// caller can search them by key in the way Find does.
std::span<const uint16_t, kVisibleCount> VisibleByKey() {
    return std::span<const uint16_t, kVisibleCount>(kSorted.visible);
}

// True when the registry accepted every kind. The value is set by this file's dynamic
// initialization, so a call from another file's static initializer may come too early and read
// false; from main onward it is final.
bool Registered() {
    return gRegistered;
}

} // namespace ScriptMessages
} // namespace Hermes
