/*
 * Describes each message kind in two ways that have to agree: rows of data that let generic code
 * find a payload field by key and offset, and a C++ struct whose members native code fills by
 * name. Every message struct hands its kind key and a literal total size to the Message base, and
 * a static assertion under it ties that literal to the real layout on target builds. Payload
 * members start at zero or null, so a sender sets what it needs after default construction or uses
 * a value constructor where there is one. Adding, moving or resizing a member therefore touches
 * the struct, its literal, its assertion and its table row together.
 */
#pragma once
// The message kinds that scripts see and send: for each kind its key, its
// message size and its payload fields (script name, type, width, offset), and
// a struct for every kind, header and payload. A kind's key is the UCrc32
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
    // Three plain floats give the struct an alignment of 4, so it can follow a single 4-byte field
    // directly: in MBreakerStopCops it starts at 20. A vector type aligned to 16 bytes would be
    // pushed to 32 there and break the offsets.
    float x = 0;
    float y = 0;
    float z = 0;
};
// Checked without the MessageSizeIs guard used further down, because no pointer is involved and
// the size is the same on target and native builds.
static_assert(sizeof(MessageVector3) == 12);

// The payload types of these kinds.
enum class MessageFieldKind : uint8_t {
    Int,            // signed 32-bit integer
    Unsigned,       // unsigned 32-bit value
    Float,          // 32-bit float
    // The structs hold flags as uint8_t, whose size is fixed at one byte. Flags in a row pack
    // without gaps, but a flag in front of a 4-byte field costs three bytes of padding.
    Bool,           // one byte, 0 or 1
    // Only the address travels in the message. The characters belong to someone else and have to
    // stay valid for as long as anyone reads the field.
    Text,           // pointer to a zero-terminated string
    Simable,        // HSIMABLE handle of a simulated object
    // Width 12 but alignment 4, so its offset cannot be worked out from its width the way a
    // scalar's can: after a 4-byte field at 16 it sits at 20, not at 24.
    Vector3,        // three floats
    CollectionKey,  // collection key of a gameplay runtime instance
    CarStateRef,    // pointer to a vehicle's audio state
    SpeechEventRef, // pointer to a scheduled speech event
    // Takes the same four bytes as Unsigned, and a uint32_t member in a struct does not show which
    // of the two is meant. The field's row in the table makes that distinction.
    Wrapped32,      // an opaque 32-bit handle or key
    // Stored as two 32-bit words, as AttribKey in MPlayJukeboxSong shows, so it needs no 8-byte
    // alignment.
    Wrapped64,      // an opaque 64-bit attribute key (two words)
};

// One row of a payload description. Code that knows a message only by its ScriptMessageKind can
// reach a field with it: go to offset, take width bytes and interpret them by kind.
struct MessageField {
    const char* name; // the script name
    MessageFieldKind kind;
    uint32_t typeKey;  // the payload type's key in the registry's descriptors
    // The prefix is part of the hashed text: a field named Racer is keyed by the hash of "fRacer",
    // so a hash of the bare name will not match.
    uint32_t fieldKey; // UCrc32 of "f" followed by the script name
    uint16_t width;    // bytes
    // To find the same field in a parameter record, where 8 bytes precede the payload instead of
    // 16, subtract 8: a field at message offset 20 lies at record offset 12.
    uint16_t offset;   // from the start of the message (the payload starts at 16)
};

// A row of plain data that owns nothing. The name and the field array are raw pointers, so both
// must live at least as long as the row and any span taken from it.
struct ScriptMessageKind {
    const char* name;
    uint32_t key;  // UCrc32 of the name
    // A message without payload still has its 16 header bytes, so 0 cannot be confused with an
    // empty message: MRaceDone has 16, a declared-only kind has 0.
    uint16_t size; // whole message, header included; 0 for a declared-only kind
    uint16_t fieldCount;
    const MessageField* fields;
    bool scriptVisible; // seen and sent by scripts
    // Returns a view over the row's own array, not a copy. With a fieldCount of 0 the span is
    // empty, so a loop over it does nothing and the fields pointer is not read.
    std::span<const MessageField> Fields() const { return {fields, fieldCount}; }
    // Size of the parameter record {kind, port, payload}: payload plus 8, 0
    // for a declared-only kind.
    uint32_t RecordSize() const { return size == 0 ? 0 : size - 16u + 8u; }
};

namespace ScriptMessages {
// Doubles as the fixed extent of the VisibleByKey() span and as the boundary inside All(): an
// index below 148 is a script-visible kind, an index from 148 on is not. Adding a visible kind
// means raising this number and extending both sequences.
constexpr uint32_t kVisibleCount = 148;
constexpr uint32_t kDeclaredOnlyCount = 9;
// 148 + 9 = 157, the compile-time extent of the span All() returns. Valid indices run from 0 to
// 156, with the declared-only kinds at 148 to 156.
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

// Payloads, each member named as its script field. MCommandRacerStart is in
// Ports.h. Sizes hold for the 32-bit target, where a pointer takes 4 bytes.
#if defined(TARMAC_NATIVE)
inline constexpr bool kTargetLayout = false;
#else
// Chosen whenever TARMAC_NATIVE is not defined. The switch affects only the size checks; the
// struct members and the size literals read the same in both builds.
inline constexpr bool kTargetLayout = true;
#endif
// Compares a struct's real size with the literal it reports, for use in a static_assert. It needs
// the complete type, so each assertion has to stand after the closing brace of its struct.
template <class M> constexpr bool MessageSizeIs(uint32_t size) {
    // A native build passes regardless of the size, since wider pointers make structs with text or
    // handles larger than the literal. A layout mistake is therefore caught only when compiling
    // for the target.
    return !kTargetLayout || sizeof(M) == size;
}

// Shows the pattern the other message structs follow: a kKind constant, a default constructor that
// passes key and size to Message, then the payload members in offset order, each with a zero
// default.
struct MAIEngineRev : Message {
    // Hashed from the exact text between the quotes, so one changed letter yields another key and
    // the message no longer matches its table row. Renaming the C++ struct alone leaves the key as
    // it was.
    static constexpr UCrc32 kKind{"MAIEngineRev"};
    // 28 is the 16-byte header plus three 4-byte fields. As a literal it stays 28 on native builds
    // too, where sizeof may be larger, so it must not be taken for the size of the C++ object
    // there.
    MAIEngineRev() : Message(kKind, 28) {}
    uint32_t CarID = 0;
    // Untyped, so a reader has to cast it to the right type itself and the compiler cannot check
    // that. It stays null unless the sender sets it.
    const void* CarState = nullptr;
    uint32_t PatterToPlay = 0;
};
static_assert(MessageSizeIs<MAIEngineRev>(28));

// Carries no payload: the arrival of this kind is the whole information. Its size assertion also
// fixes the Message base at 16 bytes on the target, so growing the header would stop this and the
// other empty messages from compiling.
struct MAcceptEnterCareerEvent : Message {
    static constexpr UCrc32 kKind{"MAcceptEnterCareerEvent"};
    MAcceptEnterCareerEvent() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MAcceptEnterCareerEvent>(16));

struct MAudioReflection : Message {
    static constexpr UCrc32 kKind{"MAudioReflection"};
    MAudioReflection() : Message(kKind, 28) {}
    int32_t PlayerNum = 0;
    float Dist = 0;
    // Sits at 24 and ends at 25, and the size is rounded up to 28. The three bytes after it are
    // padding that no member initialises, so messages should be compared field by field rather
    // than as raw bytes.
    uint8_t Covered = 0;
};
static_assert(MessageSizeIs<MAudioReflection>(28));

// The handle takes 16 to 19, the vector 20 to 31, and the three floats start at 32, 36 and 40,
// which ends the message at 44 without padding.
struct MBreakerStopCops : Message {
    static constexpr UCrc32 kKind{"MBreakerStopCops"};
    MBreakerStopCops() : Message(kKind, 44) {}
    HSIMABLE hSimable = nullptr;
    MessageVector3 InitialPos;
    float Duration = 0;
    float Radius = 0;
    float Offset = 0;
};
static_assert(MessageSizeIs<MBreakerStopCops>(44));

struct MChatMessageReceived : Message {
    static constexpr UCrc32 kKind{"MChatMessageReceived"};
    MChatMessageReceived() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MChatMessageReceived>(16));

// The flag at 16 is followed by three bytes of padding, which puts the words at 20, 24 and 28.
// Moving the flag to the end would still give 32 bytes (29 rounded up) while shifting every
// offset, so the size assertion does not notice a change of order; the table's offsets have to be
// checked by hand.
struct MControlWayreave : Message {
    static constexpr UCrc32 kKind{"MControlWayreave"};
    MControlWayreave() : Message(kKind, 32) {}
    uint8_t Licenced = 0;
    uint32_t PathEvent = 0;
    uint32_t PathControl = 0;
    uint32_t PartID = 0;
};
static_assert(MessageSizeIs<MControlWayreave>(32));

struct MCountdownDone : Message {
    static constexpr UCrc32 kKind{"MCountdownDone"};
    MCountdownDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MCountdownDone>(16));

struct MDebugResetSectorScores : Message {
    static constexpr UCrc32 kKind{"MDebugResetSectorScores"};
    MDebugResetSectorScores() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MDebugResetSectorScores>(16));

struct MDeclineEnterCareerEvent : Message {
    static constexpr UCrc32 kKind{"MDeclineEnterCareerEvent"};
    MDeclineEnterCareerEvent() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MDeclineEnterCareerEvent>(16));

struct MDragLaunch : Message {
    static constexpr UCrc32 kKind{"MDragLaunch"};
    MDragLaunch() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MDragLaunch>(16));

struct MDriverNISComplete : Message {
    static constexpr UCrc32 kKind{"MDriverNISComplete"};
    MDriverNISComplete() : Message(kKind, 20) {}
    // Borrowed pointer, null by default. The message neither copies nor frees the text, so a name
    // built in a temporary buffer must outlive the last reader.
    const char* NISName = nullptr;
};
static_assert(MessageSizeIs<MDriverNISComplete>(20));

struct MDynoResults : Message {
    static constexpr UCrc32 kKind{"MDynoResults"};
    // Nine floats after the header make 16 + 36 = 52, the largest size in this header and the
    // value of kMaxSize. Adding a tenth float here would mean raising that constant to 56 as well.
    MDynoResults() : Message(kKind, 52) {}
    float TopSpeed = 0;
    float Time0To60 = 0;
    float Time0To100 = 0;
    float Distance60To0 = 0;
    float Time100To0 = 0;
    float Time70To150 = 0;
    float Time60Ft = 0;
    float TimeQuarterMile = 0;
    float SpeedQuarterMile = 0;
};
static_assert(MessageSizeIs<MDynoResults>(52));

struct MEnterPostRaceFlow : Message {
    static constexpr UCrc32 kKind{"MEnterPostRaceFlow"};
    MEnterPostRaceFlow() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MEnterPostRaceFlow>(16));

struct MEnterRaceOverFlow : Message {
    static constexpr UCrc32 kKind{"MEnterRaceOverFlow"};
    MEnterRaceOverFlow() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MEnterRaceOverFlow>(16));

struct MEnterRepeatRace : Message {
    static constexpr UCrc32 kKind{"MEnterRepeatRace"};
    MEnterRepeatRace() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MEnterRepeatRace>(16));

struct MEnterSafeHouse : Message {
    static constexpr UCrc32 kKind{"MEnterSafeHouse"};
    MEnterSafeHouse() : Message(kKind, 20) {}
    const char* ZoneType = nullptr;
};
static_assert(MessageSizeIs<MEnterSafeHouse>(20));

struct MEnteringGameplay : Message {
    static constexpr UCrc32 kKind{"MEnteringGameplay"};
    MEnteringGameplay() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MEnteringGameplay>(16));

struct MFlowReadyForOutro : Message {
    static constexpr UCrc32 kKind{"MFlowReadyForOutro"};
    MFlowReadyForOutro() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MFlowReadyForOutro>(16));

struct MForcePursuitStart : Message {
    static constexpr UCrc32 kKind{"MForcePursuitStart"};
    MForcePursuitStart() : Message(kKind, 20) {}
    int32_t MinHeatLevel = 0;
};
static_assert(MessageSizeIs<MForcePursuitStart>(20));

struct MFreezeCamera : Message {
    static constexpr UCrc32 kKind{"MFreezeCamera"};
    // The single flag ends at 17, yet the size is 20 because the payload is padded to a multiple
    // of 4. A message with one to four such flags would have this same size.
    MFreezeCamera() : Message(kKind, 20) {}
    // A default-constructed message carries 0 here, so a sender that means true has to store 1
    // explicitly.
    uint8_t IsFrozen = 0;
};
static_assert(MessageSizeIs<MFreezeCamera>(20));

struct MGenericCameraFinished : Message {
    static constexpr UCrc32 kKind{"MGenericCameraFinished"};
    MGenericCameraFinished() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MGenericCameraFinished>(16));

// ShowFlashers is at 16 and SettingsIndex at 20, with three unused bytes between them. MShowHUD
// has no payload, so neither value can be passed back through it.
struct MHideHUD : Message {
    static constexpr UCrc32 kKind{"MHideHUD"};
    MHideHUD() : Message(kKind, 24) {}
    uint8_t ShowFlashers = 0;
    int32_t SettingsIndex = 0;
};
static_assert(MessageSizeIs<MHideHUD>(24));

struct MHubActivityStateChanged : Message {
    static constexpr UCrc32 kKind{"MHubActivityStateChanged"};
    MHubActivityStateChanged() : Message(kKind, 20) {}
    uint8_t IsActive = 0;
};
static_assert(MessageSizeIs<MHubActivityStateChanged>(20));

// PlayerIndex lies at offset 20 both here and in MHubCarChangedAcknowledge, so a reply can name
// the player by the same field. CarHandle is not repeated in the reply.
struct MHubCarChanged : Message {
    static constexpr UCrc32 kKind{"MHubCarChanged"};
    MHubCarChanged() : Message(kKind, 24) {}
    uint32_t CarHandle = 0;
    int32_t PlayerIndex = 0;
};
static_assert(MessageSizeIs<MHubCarChanged>(24));

struct MHubCarChangedAcknowledge : Message {
    static constexpr UCrc32 kKind{"MHubCarChangedAcknowledge"};
    MHubCarChangedAcknowledge() : Message(kKind, 24) {}
    // Starts at 0, which means an acknowledgement sent without setting it reports no success. The
    // padding after this byte keeps PlayerIndex at 20.
    uint8_t IsSuccessful = 0;
    int32_t PlayerIndex = 0;
};
static_assert(MessageSizeIs<MHubCarChangedAcknowledge>(24));

struct MHubEntered : Message {
    static constexpr UCrc32 kKind{"MHubEntered"};
    MHubEntered() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubEntered>(16));

// Two words at 16 and 20 are followed by six one-byte flags at 24 to 29, and 30 is rounded up to
// 32. Two more flags would fit without changing the size, so the assertion would stay silent; each
// would still need its own field row.
struct MHubEventChanged : Message {
    static constexpr UCrc32 kKind{"MHubEventChanged"};
    MHubEventChanged() : Message(kKind, 32) {}
    uint32_t EventIndex = 0;
    int32_t MinPlayers = 0;
    uint8_t Collisions = 0;
    uint8_t Handicapping = 0;
    uint8_t NOS = 0;
    uint8_t Public = 0;
    uint8_t AIOpponents = 0;
    uint8_t GameRanked = 0;
};
static_assert(MessageSizeIs<MHubEventChanged>(32));

// Has no payload, so it does not say which event index it confirms. A receiver that needs to know
// must remember the change it is waiting for.
struct MHubEventChangedAcknowledge : Message {
    static constexpr UCrc32 kKind{"MHubEventChangedAcknowledge"};
    MHubEventChangedAcknowledge() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubEventChangedAcknowledge>(16));

struct MHubEventFinished : Message {
    static constexpr UCrc32 kKind{"MHubEventFinished"};
    MHubEventFinished() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubEventFinished>(16));

struct MHubEventLoad : Message {
    static constexpr UCrc32 kKind{"MHubEventLoad"};
    MHubEventLoad() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubEventLoad>(16));

struct MHubEventStart : Message {
    static constexpr UCrc32 kKind{"MHubEventStart"};
    MHubEventStart() : Message(kKind, 20) {}
    // Unsigned and 0 by default, so a message left unfilled names index 0 rather than no event.
    uint32_t EventIndex = 0;
};
static_assert(MessageSizeIs<MHubEventStart>(20));

struct MHubEventStarted : Message {
    static constexpr UCrc32 kKind{"MHubEventStarted"};
    MHubEventStarted() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubEventStarted>(16));

struct MHubLeaderChanged : Message {
    static constexpr UCrc32 kKind{"MHubLeaderChanged"};
    MHubLeaderChanged() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubLeaderChanged>(16));

struct MHubNotifyProgress : Message {
    static constexpr UCrc32 kKind{"MHubNotifyProgress"};
    MHubNotifyProgress() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubNotifyProgress>(16));

struct MHubPlayersChanged : Message {
    static constexpr UCrc32 kKind{"MHubPlayersChanged"};
    MHubPlayersChanged() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubPlayersChanged>(16));

struct MHubRoomStateChanged : Message {
    static constexpr UCrc32 kKind{"MHubRoomStateChanged"};
    MHubRoomStateChanged() : Message(kKind, 20) {}
    int32_t NewState = 0;
};
static_assert(MessageSizeIs<MHubRoomStateChanged>(20));

struct MHubTimerChanged : Message {
    static constexpr UCrc32 kKind{"MHubTimerChanged"};
    MHubTimerChanged() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MHubTimerChanged>(16));

struct MICECameraFinished : Message {
    static constexpr UCrc32 kKind{"MICECameraFinished"};
    MICECameraFinished() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MICECameraFinished>(16));

struct MJackKnife : Message {
    static constexpr UCrc32 kKind{"MJackKnife"};
    MJackKnife() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MJackKnife>(16));

struct MJumpCut : Message {
    static constexpr UCrc32 kKind{"MJumpCut"};
    MJumpCut() : Message(kKind, 20) {}
    uint32_t AnchorWorldID = 0;
};
static_assert(MessageSizeIs<MJumpCut>(20));

// TriggerID comes first at 16 and the handle follows at 20. In many of the other messages the
// handle comes first, so a reader should take the offset from this kind's own row.
struct MLaunchPIP : Message {
    static constexpr UCrc32 kKind{"MLaunchPIP"};
    MLaunchPIP() : Message(kKind, 24) {}
    int32_t TriggerID = 0;
    HSIMABLE Handle = nullptr;
};
static_assert(MessageSizeIs<MLaunchPIP>(24));

struct MLoadingComplete : Message {
    static constexpr UCrc32 kKind{"MLoadingComplete"};
    MLoadingComplete() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MLoadingComplete>(16));

struct MMiscSound : Message {
    static constexpr UCrc32 kKind{"MMiscSound"};
    MMiscSound() : Message(kKind, 20) {}
    int32_t SoundID = 0;
};
static_assert(MessageSizeIs<MMiscSound>(20));

// SceneType is at offset 20 here but at 16 in MNISFailed, which has no name in front of it. A
// handler that serves both kinds cannot read the field from one fixed position.
struct MNISComplete : Message {
    static constexpr UCrc32 kKind{"MNISComplete"};
    MNISComplete() : Message(kKind, 24) {}
    const char* NISName = nullptr;
    int32_t SceneType = 0;
};
static_assert(MessageSizeIs<MNISComplete>(24));

struct MNISFailed : Message {
    static constexpr UCrc32 kKind{"MNISFailed"};
    MNISFailed() : Message(kKind, 20) {}
    int32_t SceneType = 0;
};
static_assert(MessageSizeIs<MNISFailed>(20));

struct MNISFlagGirlStart : Message {
    static constexpr UCrc32 kKind{"MNISFlagGirlStart"};
    MNISFlagGirlStart() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNISFlagGirlStart>(16));

struct MNISLoaded : Message {
    static constexpr UCrc32 kKind{"MNISLoaded"};
    MNISLoaded() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNISLoaded>(16));

struct MNotifyAbandoned : Message {
    static constexpr UCrc32 kKind{"MNotifyAbandoned"};
    MNotifyAbandoned() : Message(kKind, 20) {}
    int32_t Reason = 0;
};
static_assert(MessageSizeIs<MNotifyAbandoned>(20));

struct MNotifyAchievmentsUpdated : Message {
    // The key is the hash of this spelling exactly as it stands. The table entry and any script
    // that names the kind have to use the same letters.
    static constexpr UCrc32 kKind{"MNotifyAchievmentsUpdated"};
    MNotifyAchievmentsUpdated() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyAchievmentsUpdated>(16));

struct MNotifyArbitrationEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyArbitrationEntered"};
    MNotifyArbitrationEntered() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyArbitrationEntered>(16));

struct MNotifyArbitrationExited : Message {
    static constexpr UCrc32 kKind{"MNotifyArbitrationExited"};
    MNotifyArbitrationExited() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyArbitrationExited>(16));

struct MNotifyAudioTransitionDone : Message {
    static constexpr UCrc32 kKind{"MNotifyAudioTransitionDone"};
    MNotifyAudioTransitionDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyAudioTransitionDone>(16));

struct MNotifyAudioTransitionStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyAudioTransitionStarted"};
    MNotifyAudioTransitionStarted() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyAudioTransitionStarted>(16));

struct MNotifyCellCallComplete : Message {
    static constexpr UCrc32 kKind{"MNotifyCellCallComplete"};
    MNotifyCellCallComplete() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyCellCallComplete>(16));

struct MNotifyCellCallStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyCellCallStarted"};
    MNotifyCellCallStarted() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyCellCallStarted>(16));

struct MNotifyChallengePassed : Message {
    static constexpr UCrc32 kKind{"MNotifyChallengePassed"};
    MNotifyChallengePassed() : Message(kKind, 20) {}
    const char* ChallengeName = nullptr;
};
static_assert(MessageSizeIs<MNotifyChallengePassed>(20));

struct MNotifyCrowdInit : Message {
    static constexpr UCrc32 kKind{"MNotifyCrowdInit"};
    MNotifyCrowdInit() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyCrowdInit>(16));

// HSIMABLE is a pointer type, so the message holds a bare copy of the handle and does not keep the
// simulated object alive. Null means that the sender named no racer.
struct MNotifyEngineBlown : Message {
    static constexpr UCrc32 kKind{"MNotifyEngineBlown"};
    MNotifyEngineBlown() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyEngineBlown>(20));

struct MNotifyEscapeSafe : Message {
    static constexpr UCrc32 kKind{"MNotifyEscapeSafe"};
    MNotifyEscapeSafe() : Message(kKind, 20) {}
    uint8_t IsSafe = 0;
};
static_assert(MessageSizeIs<MNotifyEscapeSafe>(20));

struct MNotifyEscaped : Message {
    static constexpr UCrc32 kKind{"MNotifyEscaped"};
    MNotifyEscaped() : Message(kKind, 20) {}
    int32_t Reason = 0;
};
static_assert(MessageSizeIs<MNotifyEscaped>(20));

struct MNotifyEventReady : Message {
    static constexpr UCrc32 kKind{"MNotifyEventReady"};
    MNotifyEventReady() : Message(kKind, 20) {}
    // Left at 0 unless the sender sets it, so an event reported with a default-constructed message
    // says that the vehicle was not destroyed.
    uint8_t VehicleDestroyed = 0;
};
static_assert(MessageSizeIs<MNotifyEventReady>(20));

struct MNotifyExitArbitration : Message {
    static constexpr UCrc32 kKind{"MNotifyExitArbitration"};
    MNotifyExitArbitration() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyExitArbitration>(16));

struct MNotifyExitEvent : Message {
    static constexpr UCrc32 kKind{"MNotifyExitEvent"};
    MNotifyExitEvent() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyExitEvent>(16));

struct MNotifyExitHeat : Message {
    static constexpr UCrc32 kKind{"MNotifyExitHeat"};
    MNotifyExitHeat() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyExitHeat>(16));

struct MNotifyExitMatchup : Message {
    static constexpr UCrc32 kKind{"MNotifyExitMatchup"};
    MNotifyExitMatchup() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyExitMatchup>(16));

struct MNotifyExitStaging : Message {
    static constexpr UCrc32 kKind{"MNotifyExitStaging"};
    MNotifyExitStaging() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyExitStaging>(16));

struct MNotifyFadeToBlackDone : Message {
    static constexpr UCrc32 kKind{"MNotifyFadeToBlackDone"};
    MNotifyFadeToBlackDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyFadeToBlackDone>(16));

struct MNotifyFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyFinished"};
    MNotifyFinished() : Message(kKind, 20) {}
    uint32_t Sender = 0;
};
static_assert(MessageSizeIs<MNotifyFinished>(20));

struct MNotifyHandicapEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyHandicapEntered"};
    MNotifyHandicapEntered() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyHandicapEntered>(20));

struct MNotifyHudLoaded : Message {
    static constexpr UCrc32 kKind{"MNotifyHudLoaded"};
    MNotifyHudLoaded() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyHudLoaded>(16));

struct MNotifyInitiateHandicap : Message {
    static constexpr UCrc32 kKind{"MNotifyInitiateHandicap"};
    MNotifyInitiateHandicap() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyInitiateHandicap>(20));

struct MNotifyKnockedOut : Message {
    static constexpr UCrc32 kKind{"MNotifyKnockedOut"};
    MNotifyKnockedOut() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyKnockedOut>(20));

// With no value constructor, a sender has to set Racer, Lap and LapTime one by one. A forgotten
// member goes out as null or zero and causes no error at compile time.
struct MNotifyLapFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyLapFinished"};
    MNotifyLapFinished() : Message(kKind, 28) {}
    HSIMABLE Racer = nullptr;
    int32_t Lap = 0;
    float LapTime = 0;
};
static_assert(MessageSizeIs<MNotifyLapFinished>(28));

struct MNotifyLoadHeat : Message {
    static constexpr UCrc32 kKind{"MNotifyLoadHeat"};
    MNotifyLoadHeat() : Message(kKind, 24) {}
    uint32_t HeatIndex = 0;
    float Handicap = 0;
};
static_assert(MessageSizeIs<MNotifyLoadHeat>(24));

struct MNotifyMatchupEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyMatchupEntered"};
    MNotifyMatchupEntered() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyMatchupEntered>(16));

struct MNotifyMessageDone : Message {
    static constexpr UCrc32 kKind{"MNotifyMessageDone"};
    MNotifyMessageDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyMessageDone>(16));

// Has the same payload layout as MNotifyMilestoneReached, name at 16 and value at 20. The kind key
// is what separates progress from completion.
struct MNotifyMilestoneProgress : Message {
    static constexpr UCrc32 kKind{"MNotifyMilestoneProgress"};
    MNotifyMilestoneProgress() : Message(kKind, 24) {}
    // Stores the name pointer as passed, without copying the text, so the caller's string must
    // remain valid while the message is in use.
    MNotifyMilestoneProgress(const char* name, float value)
        : Message(kKind, 24), MilestoneName(name), ValueReached(value) {}
    const char* MilestoneName = nullptr;
    float ValueReached = 0;
};
static_assert(MessageSizeIs<MNotifyMilestoneProgress>(24));

// Unlike MNotifyMilestoneProgress it has only the default constructor, so both members are
// assigned after construction.
struct MNotifyMilestoneReached : Message {
    static constexpr UCrc32 kKind{"MNotifyMilestoneReached"};
    MNotifyMilestoneReached() : Message(kKind, 24) {}
    const char* MilestoneName = nullptr;
    float ValueReached = 0;
};
static_assert(MessageSizeIs<MNotifyMilestoneReached>(24));

struct MNotifyMovieFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyMovieFinished"};
    MNotifyMovieFinished() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyMovieFinished>(16));

struct MNotifyMusicFlow : Message {
    static constexpr UCrc32 kKind{"MNotifyMusicFlow"};
    MNotifyMusicFlow() : Message(kKind, 24) {}
    int32_t Part = 0;
    int32_t MusicType = 0;
};
static_assert(MessageSizeIs<MNotifyMusicFlow>(24));

// Both members have the same type, so swapping them compiles without complaint and reverses who
// overtook whom. The passing racer is at 16, the passed one at 20.
struct MNotifyPassingMove : Message {
    static constexpr UCrc32 kKind{"MNotifyPassingMove"};
    MNotifyPassingMove() : Message(kKind, 24) {}
    HSIMABLE PassingRacer = nullptr;
    HSIMABLE PassedRacer = nullptr;
};
static_assert(MessageSizeIs<MNotifyPassingMove>(24));

struct MNotifyPinkSlipOutcome : Message {
    static constexpr UCrc32 kKind{"MNotifyPinkSlipOutcome"};
    MNotifyPinkSlipOutcome() : Message(kKind, 20) {}
    uint8_t Won = 0;
};
static_assert(MessageSizeIs<MNotifyPinkSlipOutcome>(20));

struct MNotifyPlayerFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerFinished"};
    MNotifyPlayerFinished() : Message(kKind, 24) {}
    uint32_t Activity = 0;
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MNotifyPlayerFinished>(24));

// PlayerIndex and Placement are both int32_t, so nothing but the member name keeps them apart when
// a sender fills them.
struct MNotifyPlayerRanking : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerRanking"};
    MNotifyPlayerRanking() : Message(kKind, 24) {}
    int32_t PlayerIndex = 0;
    int32_t Placement = 0;
};
static_assert(MessageSizeIs<MNotifyPlayerRanking>(24));

struct MNotifyPlayerRep : Message {
    static constexpr UCrc32 kKind{"MNotifyPlayerRep"};
    MNotifyPlayerRep() : Message(kKind, 24) {}
    // Repeats the size literal of the default constructor. The two have to change together,
    // because the assertion compares sizeof with its own number and sees neither literal.
    MNotifyPlayerRep(HSIMABLE racer, int32_t repPoints)
        : Message(kKind, 24), Racer(racer), RepPoints(repPoints) {}
    HSIMABLE Racer = nullptr;
    int32_t RepPoints = 0;
};
static_assert(MessageSizeIs<MNotifyPlayerRep>(24));

struct MNotifyRaceFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceFinished"};
    MNotifyRaceFinished() : Message(kKind, 20) {}
    // Explicit, so a plain integer does not turn into a message by accident where an
    // MNotifyRaceFinished is expected.
    explicit MNotifyRaceFinished(int32_t type) : Message(kKind, 20), FinishType(type) {}
    int32_t FinishType = 0;
};
static_assert(MessageSizeIs<MNotifyRaceFinished>(20));

// Activity takes the first slot, which puts Racer at 20 and Placing at 24. MNotifyRacerFinished
// starts with Racer at 16, so the two cannot be read through shared offsets.
struct MNotifyRacePlacement : Message {
    static constexpr UCrc32 kKind{"MNotifyRacePlacement"};
    MNotifyRacePlacement() : Message(kKind, 28) {}
    uint32_t Activity = 0;
    HSIMABLE Racer = nullptr;
    int32_t Placing = 0;
};
static_assert(MessageSizeIs<MNotifyRacePlacement>(28));

struct MNotifyRaceStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceStarted"};
    MNotifyRaceStarted() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyRaceStarted>(16));

// Float, flag, float: the flag at 20 is padded so that TimeRemaining lands on 24. A reader should
// look at TimeIsLimited before relying on TimeRemaining.
struct MNotifyRaceTime : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTime"};
    MNotifyRaceTime() : Message(kKind, 28) {}
    // Turns the bool into exactly 1 or 0: (12.5, true, 47.5) stores 12.5 at 16, 1 at 20 and 47.5
    // at 24. The remaining time is stored as passed even when limited is false; nothing resets it
    // to zero.
    MNotifyRaceTime(float elapsed, bool limited, float remaining)
        : Message(kKind, 28), TimeElapsed(elapsed), TimeIsLimited(limited ? 1 : 0), TimeRemaining(remaining) {}
    float TimeElapsed = 0;
    uint8_t TimeIsLimited = 0;
    float TimeRemaining = 0;
};
static_assert(MessageSizeIs<MNotifyRaceTime>(28));

struct MNotifyRaceTimeExpired : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTimeExpired"};
    MNotifyRaceTimeExpired() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyRaceTimeExpired>(16));

// Carries the elapsed time only. A receiver that also needs the limit or the remaining time has to
// get them from MNotifyRaceTime.
struct MNotifyRaceTimeSecTick : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTimeSecTick"};
    MNotifyRaceTimeSecTick() : Message(kKind, 20) {}
    explicit MNotifyRaceTimeSecTick(float elapsed) : Message(kKind, 20), TimeElapsed(elapsed) {}
    float TimeElapsed = 0;
};
static_assert(MessageSizeIs<MNotifyRaceTimeSecTick>(20));

struct MNotifyRacerFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerFinished"};
    MNotifyRacerFinished() : Message(kKind, 24) {}
    // The racer goes first and the reason second. The types differ, so passing them in the wrong
    // order is rejected by the compiler unless literal zeros are used.
    MNotifyRacerFinished(HSIMABLE racer, int32_t reason) : Message(kKind, 24), Racer(racer), Reason(reason) {}
    HSIMABLE Racer = nullptr;
    int32_t Reason = 0;
};
static_assert(MessageSizeIs<MNotifyRacerFinished>(24));

struct MNotifyRacerReady : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerReady"};
    MNotifyRacerReady() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyRacerReady>(20));

struct MNotifyRacerStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerStarted"};
    MNotifyRacerStarted() : Message(kKind, 20) {}
    // Explicit, so a handle passed by mistake where a message is expected does not silently become
    // one.
    explicit MNotifyRacerStarted(HSIMABLE racer) : Message(kKind, 20), Racer(racer) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyRacerStarted>(20));

// Name is at 16 as in MNotifyTimer, and the racer is added behind it at 20. The kinds are still
// separate, so a listener for one does not match the key of the other.
struct MNotifyRacerTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerTimer"};
    MNotifyRacerTimer() : Message(kKind, 24) {}
    MNotifyRacerTimer(const char* name, HSIMABLE racer) : Message(kKind, 24), Name(name), Racer(racer) {}
    const char* Name = nullptr;
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyRacerTimer>(24));

struct MNotifyRawButtonPress : Message {
    static constexpr UCrc32 kKind{"MNotifyRawButtonPress"};
    MNotifyRawButtonPress() : Message(kKind, 20) {}
    const char* ButtonName = nullptr;
};
static_assert(MessageSizeIs<MNotifyRawButtonPress>(20));

struct MNotifyRoamStarted : Message {
    static constexpr UCrc32 kKind{"MNotifyRoamStarted"};
    MNotifyRoamStarted() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyRoamStarted>(16));

// Identifies the racer but not the sector, whose index is not part of the payload.
// MNotifyTrackRecordBroken in turn carries a mode and no racer.
struct MNotifySectorRecordBroken : Message {
    static constexpr UCrc32 kKind{"MNotifySectorRecordBroken"};
    MNotifySectorRecordBroken() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifySectorRecordBroken>(20));

// Four 4-byte fields fill 16 to 31 without padding. RacerTime and RacerTargetTime are neighbouring
// floats at 24 and 28, so a mix-up between them shows neither in the size nor in the types.
struct MNotifySectorTriggerEnter : Message {
    static constexpr UCrc32 kKind{"MNotifySectorTriggerEnter"};
    MNotifySectorTriggerEnter() : Message(kKind, 32) {}
    int32_t SectorTriggerIndex = 0;
    uint32_t OpponentId = 0;
    float RacerTime = 0;
    float RacerTargetTime = 0;
};
static_assert(MessageSizeIs<MNotifySectorTriggerEnter>(32));

struct MNotifySimTick : Message {
    static constexpr UCrc32 kKind{"MNotifySimTick"};
    MNotifySimTick() : Message(kKind, 24) {}
    // Both parameters are floats, so the order matters and the compiler cannot check it: the
    // simulation time comes first, then the length of the step.
    MNotifySimTick(float simTime, float timeStep)
        : Message(kKind, 24), SimTime(simTime), TimeStep(timeStep) {}
    float SimTime = 0;
    float TimeStep = 0;
};
static_assert(MessageSizeIs<MNotifySimTick>(24));

struct MNotifySpeechStatus : Message {
    static constexpr UCrc32 kKind{"MNotifySpeechStatus"};
    MNotifySpeechStatus() : Message(kKind, 20) {}
    // Untyped and const: a reader must know the pointed-to type to cast it and is not meant to
    // change the object through it. The message does not own the event.
    const void* Event = nullptr;
};
static_assert(MessageSizeIs<MNotifySpeechStatus>(20));

struct MNotifySpeedTrap : Message {
    static constexpr UCrc32 kKind{"MNotifySpeedTrap"};
    MNotifySpeedTrap() : Message(kKind, 28) {}
    uint32_t TrapActivity = 0;
    HSIMABLE Racer = nullptr;
    float SpeedKmh = 0;
};
static_assert(MessageSizeIs<MNotifySpeedTrap>(28));

struct MNotifyStagingEntered : Message {
    static constexpr UCrc32 kKind{"MNotifyStagingEntered"};
    MNotifyStagingEntered() : Message(kKind, 24) {}
    HSIMABLE Racer = nullptr;
    float StagingDuration = 0;
};
static_assert(MessageSizeIs<MNotifyStagingEntered>(24));

struct MNotifyStatsUpdated : Message {
    static constexpr UCrc32 kKind{"MNotifyStatsUpdated"};
    MNotifyStatsUpdated() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MNotifyStatsUpdated>(16));

struct MNotifySurfaceFX : Message {
    static constexpr UCrc32 kKind{"MNotifySurfaceFX"};
    MNotifySurfaceFX() : Message(kKind, 20) {}
    uint32_t Key = 0;
};
static_assert(MessageSizeIs<MNotifySurfaceFX>(20));

struct MNotifyTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyTimer"};
    MNotifyTimer() : Message(kKind, 20) {}
    // Keeps only the pointer. String literals are suitable because they exist for the whole run; a
    // local buffer is suitable only while it outlives the message's readers.
    explicit MNotifyTimer(const char* name) : Message(kKind, 20), Name(name) {}
    const char* Name = nullptr;
};
static_assert(MessageSizeIs<MNotifyTimer>(20));

struct MNotifyTrackRecordBroken : Message {
    static constexpr UCrc32 kKind{"MNotifyTrackRecordBroken"};
    MNotifyTrackRecordBroken() : Message(kKind, 20) {}
    // Takes the mode as a plain integer and does not check its range, so an unknown value reaches
    // the receiver unchanged.
    explicit MNotifyTrackRecordBroken(int32_t mode) : Message(kKind, 20), RaceMode(mode) {}
    int32_t RaceMode = 0;
};
static_assert(MessageSizeIs<MNotifyTrackRecordBroken>(20));

struct MNotifyVehicleDestroyed : Message {
    static constexpr UCrc32 kKind{"MNotifyVehicleDestroyed"};
    MNotifyVehicleDestroyed() : Message(kKind, 20) {}
    explicit MNotifyVehicleDestroyed(HSIMABLE racer) : Message(kKind, 20), Racer(racer) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MNotifyVehicleDestroyed>(20));

struct MPIPWindowReady : Message {
    static constexpr UCrc32 kKind{"MPIPWindowReady"};
    MPIPWindowReady() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MPIPWindowReady>(16));

// Shares its layout with MPerpEscaped and MPursuitOver, with Perpetrator at 16 in each. Of the
// three only the kind tells the outcome; MPursuitOver itself does not say how the pursuit ended.
struct MPerpBusted : Message {
    static constexpr UCrc32 kKind{"MPerpBusted"};
    MPerpBusted() : Message(kKind, 20) {}
    HSIMABLE Perpetrator = nullptr;
};
static_assert(MessageSizeIs<MPerpBusted>(20));

struct MPerpEscaped : Message {
    static constexpr UCrc32 kKind{"MPerpEscaped"};
    MPerpEscaped() : Message(kKind, 20) {}
    HSIMABLE Perpetrator = nullptr;
};
static_assert(MessageSizeIs<MPerpEscaped>(20));

struct MPlayJukeboxSong : Message {
    static constexpr UCrc32 kKind{"MPlayJukeboxSong"};
    MPlayJukeboxSong() : Message(kKind, 24) {}
    // Two words instead of one 64-bit integer, so the member asks for an alignment of 4 only. It
    // occupies 16 to 23, and both words start at 0.
    uint32_t AttribKey[2] = {};
};
static_assert(MessageSizeIs<MPlayJukeboxSong>(24));

struct MPlayerEnterPursuit : Message {
    static constexpr UCrc32 kKind{"MPlayerEnterPursuit"};
    MPlayerEnterPursuit() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MPlayerEnterPursuit>(16));

// Paired with MPlayerStateExit: same fields, same offsets, same size, but different keys and
// unrelated C++ types. A receiver must test the kind before it treats a message as one or the
// other.
struct MPlayerStateEnter : Message {
    static constexpr UCrc32 kKind{"MPlayerStateEnter"};
    MPlayerStateEnter() : Message(kKind, 24) {}
    MPlayerStateEnter(HSIMABLE racer, uint32_t state) : Message(kKind, 24), Racer(racer), State(state) {}
    HSIMABLE Racer = nullptr;
    uint32_t State = 0;
};
static_assert(MessageSizeIs<MPlayerStateEnter>(24));

struct MPlayerStateExit : Message {
    static constexpr UCrc32 kKind{"MPlayerStateExit"};
    MPlayerStateExit() : Message(kKind, 24) {}
    // The state passed here is simply stored. No check ties it to an earlier MPlayerStateEnter for
    // the same racer, so keeping the two in step is up to the sender.
    MPlayerStateExit(HSIMABLE racer, uint32_t state) : Message(kKind, 24), Racer(racer), State(state) {}
    HSIMABLE Racer = nullptr;
    uint32_t State = 0;
};
static_assert(MessageSizeIs<MPlayerStateExit>(24));

struct MPostBossFlowCameraFinished : Message {
    static constexpr UCrc32 kKind{"MPostBossFlowCameraFinished"};
    MPostBossFlowCameraFinished() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MPostBossFlowCameraFinished>(16));

struct MPursuitBreaker : Message {
    static constexpr UCrc32 kKind{"MPursuitBreaker"};
    MPursuitBreaker() : Message(kKind, 20) {}
    uint8_t StartBreaker = 0;
};
static_assert(MessageSizeIs<MPursuitBreaker>(20));

struct MPursuitOver : Message {
    static constexpr UCrc32 kKind{"MPursuitOver"};
    MPursuitOver() : Message(kKind, 20) {}
    HSIMABLE Perpetrator = nullptr;
};
static_assert(MessageSizeIs<MPursuitOver>(20));

struct MQuitToFrontEnd : Message {
    static constexpr UCrc32 kKind{"MQuitToFrontEnd"};
    MQuitToFrontEnd() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MQuitToFrontEnd>(16));

struct MRaceDone : Message {
    static constexpr UCrc32 kKind{"MRaceDone"};
    MRaceDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MRaceDone>(16));

struct MRaceStateEnter : Message {
    static constexpr UCrc32 kKind{"MRaceStateEnter"};
    MRaceStateEnter() : Message(kKind, 20) {}
    // Holds a state without a racer, so State is at 16, while MPlayerStateEnter has it at 20
    // behind the handle.
    explicit MRaceStateEnter(uint32_t state) : Message(kKind, 20), State(state) {}
    uint32_t State = 0;
};
static_assert(MessageSizeIs<MRaceStateEnter>(20));

struct MRaceStateExit : Message {
    static constexpr UCrc32 kKind{"MRaceStateExit"};
    MRaceStateExit() : Message(kKind, 20) {}
    explicit MRaceStateExit(uint32_t state) : Message(kKind, 20), State(state) {}
    uint32_t State = 0;
};
static_assert(MessageSizeIs<MRaceStateExit>(20));

struct MReqBackup : Message {
    static constexpr UCrc32 kKind{"MReqBackup"};
    MReqBackup() : Message(kKind, 20) {}
    int32_t BackupType = 0;
};
static_assert(MessageSizeIs<MReqBackup>(20));

struct MReqRoadBlock : Message {
    static constexpr UCrc32 kKind{"MReqRoadBlock"};
    MReqRoadBlock() : Message(kKind, 20) {}
    int32_t Data = 0;
};
static_assert(MessageSizeIs<MReqRoadBlock>(20));

struct MRestartRace : Message {
    static constexpr UCrc32 kKind{"MRestartRace"};
    MRestartRace() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MRestartRace>(16));

struct MReturnToHub : Message {
    static constexpr UCrc32 kKind{"MReturnToHub"};
    MReturnToHub() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MReturnToHub>(16));

struct MReturnToHubSelect : Message {
    static constexpr UCrc32 kKind{"MReturnToHubSelect"};
    MReturnToHubSelect() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MReturnToHubSelect>(16));

struct MRoundDone : Message {
    static constexpr UCrc32 kKind{"MRoundDone"};
    MRoundDone() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MRoundDone>(16));

struct MSceneryUpdated : Message {
    static constexpr UCrc32 kKind{"MSceneryUpdated"};
    MSceneryUpdated() : Message(kKind, 20) {}
    int32_t SectionNumber = 0;
};
static_assert(MessageSizeIs<MSceneryUpdated>(20));

struct MSetCopAutoSpawnMode : Message {
    static constexpr UCrc32 kKind{"MSetCopAutoSpawnMode"};
    MSetCopAutoSpawnMode() : Message(kKind, 20) {}
    uint8_t AutoSpawnMode = 0;
};
static_assert(MessageSizeIs<MSetCopAutoSpawnMode>(20));

struct MSetCopsEnabled : Message {
    static constexpr UCrc32 kKind{"MSetCopsEnabled"};
    MSetCopsEnabled() : Message(kKind, 20) {}
    // A message sent with the default value carries 0, which reads as disabled. Enabling needs an
    // explicit 1.
    uint8_t CopsEnabled = 0;
};
static_assert(MessageSizeIs<MSetCopsEnabled>(20));

// The only message in this header whose constructor passes a third argument, the target id, to
// Message. Leaving it out passes 0. The constructor does not choose a port, so the sender still
// has to post the message to the right one.
struct MSetTrafficSpeed : Message {
    static constexpr UCrc32 kKind{"MSetTrafficSpeed"};
    MSetTrafficSpeed() : Message(kKind, 28) {}
    // Addressed to a vehicle's id on the "AIAction" port.
    MSetTrafficSpeed(float speedDefault, float speedHighway, uint32_t fixSpeed, uint32_t target = 0)
        : Message(kKind, 28, target), SpeedDefault(speedDefault), SpeedHighway(speedHighway),
          FixSpeed(fixSpeed) {}
    float SpeedDefault = 0;
    float SpeedHighway = 0;
    // A full 32-bit word, unlike the uint8_t flags elsewhere, and stored exactly as passed with no
    // reduction to 0 or 1. Reading just one byte of it would depend on byte order.
    uint32_t FixSpeed = 0;
};
static_assert(MessageSizeIs<MSetTrafficSpeed>(28));

struct MShiftedUp : Message {
    static constexpr UCrc32 kKind{"MShiftedUp"};
    MShiftedUp() : Message(kKind, 20) {}
    HSIMABLE Racer = nullptr;
};
static_assert(MessageSizeIs<MShiftedUp>(20));

struct MShowHUD : Message {
    static constexpr UCrc32 kKind{"MShowHUD"};
    MShowHUD() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MShowHUD>(16));

// The vectors lie at 16 and 28, the name pointer at 40 and the two flags at 44 and 45; 46 is
// rounded up to 48. Up to offset 44 the layout equals MSpawnTraffic, which ends there, so the
// flags must not be read from a traffic message.
struct MSpawnCop : Message {
    static constexpr UCrc32 kKind{"MSpawnCop"};
    MSpawnCop() : Message(kKind, 48) {}
    MessageVector3 InitialPos;
    MessageVector3 InitialVec;
    const char* VehicleName = nullptr;
    uint8_t InPursuit = 0;
    uint8_t RoadBlock = 0;
};
static_assert(MessageSizeIs<MSpawnCop>(48));

struct MSpawnTraffic : Message {
    static constexpr UCrc32 kKind{"MSpawnTraffic"};
    MSpawnTraffic() : Message(kKind, 44) {}
    MessageVector3 InitialPos;
    MessageVector3 InitialVec;
    const char* VehicleName = nullptr;
};
static_assert(MessageSizeIs<MSpawnTraffic>(44));

struct MStartHurryUpTimer : Message {
    static constexpr UCrc32 kKind{"MStartHurryUpTimer"};
    MStartHurryUpTimer() : Message(kKind, 20) {}
    // Accepts any float, negative or zero included, and passes it on unchanged. It is explicit, so
    // a bare number is not converted to a message by accident.
    explicit MStartHurryUpTimer(float duration) : Message(kKind, 20), CountdownTime(duration) {}
    float CountdownTime = 0;
};
static_assert(MessageSizeIs<MStartHurryUpTimer>(20));

// Unlike MRaceStateEnter and MPlayerStateEnter it has no payload, so a receiver learns that a
// state was entered but not which one. The same holds for MStateExit on leaving.
struct MStateEnter : Message {
    static constexpr UCrc32 kKind{"MStateEnter"};
    MStateEnter() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MStateEnter>(16));

struct MStateExit : Message {
    static constexpr UCrc32 kKind{"MStateExit"};
    MStateExit() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MStateExit>(16));

struct MStopHurryUpTimer : Message {
    static constexpr UCrc32 kKind{"MStopHurryUpTimer"};
    MStopHurryUpTimer() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MStopHurryUpTimer>(16));

struct MTerminateEncounter : Message {
    static constexpr UCrc32 kKind{"MTerminateEncounter"};
    MTerminateEncounter() : Message(kKind, 16) {}
};
static_assert(MessageSizeIs<MTerminateEncounter>(16));

struct MTriggerEnter : Message {
    static constexpr UCrc32 kKind{"MTriggerEnter"};
    MTriggerEnter() : Message(kKind, 24) {}
    // The 32-bit sender goes to 16 and the handle to 20. MTriggerExit and MTriggerInside take the
    // same arguments in the same order, so picking the right struct is what decides the meaning.
    MTriggerEnter(uint32_t sender, HSIMABLE element) : Message(kKind, 24), Sender(sender), Element(element) {}
    uint32_t Sender = 0;
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MTriggerEnter>(24));

struct MTriggerExit : Message {
    static constexpr UCrc32 kKind{"MTriggerExit"};
    MTriggerExit() : Message(kKind, 24) {}
    MTriggerExit(uint32_t sender, HSIMABLE element) : Message(kKind, 24), Sender(sender), Element(element) {}
    uint32_t Sender = 0;
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MTriggerExit>(24));

// Matches MTriggerEnter and MTriggerExit in layout. A change to the fields of one should be made
// in all three if handlers are to go on reading them alike.
struct MTriggerInside : Message {
    static constexpr UCrc32 kKind{"MTriggerInside"};
    MTriggerInside() : Message(kKind, 24) {}
    MTriggerInside(uint32_t sender, HSIMABLE element)
        : Message(kKind, 24), Sender(sender), Element(element) {}
    uint32_t Sender = 0;
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MTriggerInside>(24));

// CopHandle is at 16 and Param at 20. There is no value constructor, so a message left unfilled
// names no cop: the handle is null.
struct MUnspawnCop : Message {
    static constexpr UCrc32 kKind{"MUnspawnCop"};
    MUnspawnCop() : Message(kKind, 24) {}
    HSIMABLE CopHandle = nullptr;
    int32_t Param = 0;
};
static_assert(MessageSizeIs<MUnspawnCop>(24));

// The id is widened to uintptr_t before the cast, so the conversion also fits builds with 64-bit
// pointers. An id of 7 becomes a handle whose address value is 7.
struct MWheelieEnd : Message {
    static constexpr UCrc32 kKind{"MWheelieEnd"};
    MWheelieEnd() : Message(kKind, 20) {}
    // The vehicle's world id, carried in the handle field.
    explicit MWheelieEnd(uint32_t worldId)
        : Message(kKind, 20), Element(reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(worldId))) {}
    // When filled by the value constructor this is a number in pointer form, not the address of an
    // object, so it must not be dereferenced. Casting it back through uintptr_t to uint32_t
    // recovers the id.
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MWheelieEnd>(20));

// Encodes the id the same way as MWheelieEnd, so the start and end of one vehicle's wheelie can be
// matched by comparing Element. Changing the encoding in one struct means changing it in the
// other.
struct MWheelieStart : Message {
    static constexpr UCrc32 kKind{"MWheelieStart"};
    MWheelieStart() : Message(kKind, 20) {}
    // The vehicle's world id, carried in the handle field.
    explicit MWheelieStart(uint32_t worldId)
        : Message(kKind, 20), Element(reinterpret_cast<HSIMABLE>(static_cast<uintptr_t>(worldId))) {}
    // Null after default construction, which a reader that decodes the field as an id will
    // normally see as 0. Use the value constructor when the vehicle matters.
    HSIMABLE Element = nullptr;
};
static_assert(MessageSizeIs<MWheelieStart>(20));

} // namespace Hermes
