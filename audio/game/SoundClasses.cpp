/*
 * Keeps one static record per node class and pairs each with the function that creates its nodes.
 * The create functions are filled in during static initialisation, and RegisterSoundClasses later
 * appends the records to the object, controller and state lists in table order. That order of
 * calls matters, since registration refuses a record whose create function is still null. The
 * lists are handed pointers into the same table that the name lookup and InstallSoundClassCreate
 * work on, so replacing a create function needs no new registration.
 */
#include "audio/game/SoundClasses.h"

#include "audio/game/SFXObj_Music.h"
#include "audio/game/StateManagers.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/BodySound.h"
#include "audio/game/effects/CollisionSound.h"
#include "audio/game/effects/DamageSound.h"
#include "audio/game/effects/DrivetrainSounds.h"
#include "audio/game/effects/InductionSound.h"
#include "audio/game/effects/NitrousSound.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/effects/WheelControllers.h"
#include "audio/game/effects/WindSounds.h"
#include "audio/game/music/MusicController.h"
#include "audio/game/objects/EngineSound.h"
#include "audio/game/objects/FrontEndSound.h"
#include "audio/game/objects/MediaObjects.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "audio/game/world/GameControllers.h"
#include "audio/game/world/PositionedReverb.h"
#include "audio/game/world/WooshSound.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// Short names for the two root records. CreateStandIn compares parents with kSndBase by address,
// so an object class must name this very record as its parent.
constexpr const SoundClassRecord* kSndBase = &SndBase::kClassRecord;
constexpr const SoundClassRecord* kSFXCTL = &SFXCTL::kClassRecord;

// Indices of the records that others name as parents or that have classes
// of their own.
enum : int {
    // Each value is a position in gRecords, so a row inserted or moved there means renumbering
    // here; the compiler checks only the total.
    kInductionObject = 0,
    kSkidsObject = 1,
    kRollObject = 2,
    kWooshObject = 3,
    kEngineObject = 4,
    kDrivetrainObject = 5,
    kSputterObject = 6,
    kWindNoiseObject = 7,
    kDamageObject = 8,
    kCollisionObject = 9,
    kCommonObject = 10,
    kSpeechObject = 11,
    kFEHUDObject = 12,
    kMusicObject = 13,
    kNISStreamObject = 14,
    kWorldObject = 15,
    kBodyObject = 16,
    kCrowdEmitterObject = 17,
    kNitrousObject = 18,
    kPositionedReverbObject = 19,
    kWorldReverbObject = 20,
    kWindTunnelObject = 21,
    kWindWeatherObject = 22,
    // The border between the two node lists: records 0 to 22 are registered as objects, 23 to 54
    // as controllers. It shares its value with the first controller.
    kFirstController = 23,
    kMusicController = 23,
    kEngineController = 24,
    kDrivetrainController = 25,
    kInductionController = 26,
    kWheelController = 27,
    kTunnelController = 28,
    kMasterVolController = 29,
    kGameStateController = 30,
    // Positions 31 to 52 must stay one unbroken run, because DefaultCreate treats every index
    // between k3DCarPos and kLast3DPos as a member of the position family.
    k3DCarPos = 31,
    k3DAIRearPos = 33,
    kLast3DPos = 52,
    kTrackPathController = 53,
    k3DRearPos = 32,
    kGameFlowController = 54,
    // End of the registered range. The record at 55 is the parent of most position classes yet is
    // in no list itself; it and the one at 56 are reached by name or by index only.
    kRegisteredNodes = 55,
    k3DObjPos = 55,
    kMoviesObject = 56,
    kRecordCount = 57,
};

// Not const, because mCreate is rewritten at run time; the nulls here last only until
// gInstallDefaults runs. MakeNodeClassId(2, 10) gives 0x200A0, and a create argument of 1 adds
// 0x1000000. An id is unique only within its kind: manager 2, index 3 is both SFXOBJ_Skids and
// SFXCTL_3DCarPos, so the separate lists tell them apart. The parent links matter too:
// SFXCTL_3DAIRearPos has the same class index as SFXCTL_3DRearPos and derives from it, which is
// what ranks it as the more derived class.
SoundClassRecord gRecords[kRecordCount] = {
    // Object classes, in registration order.
    {MakeNodeClassId(2, 0), "SFXOBJ_Induction", kSndBase, nullptr},
    {MakeNodeClassId(2, 3), "SFXOBJ_Skids", kSndBase, nullptr},
    {MakeNodeClassId(2, 4), "SFXOBJ_RollFX", kSndBase, nullptr},
    {MakeNodeClassId(7, 1), "SFXObj_WooshNG", kSndBase, nullptr},
    {MakeNodeClassId(2, 10), "SFXObj_Engine", kSndBase, nullptr},
    {MakeNodeClassId(2, 11), "SFXOBJ_Drivetrain", kSndBase, nullptr},
    {MakeNodeClassId(2, 2), "SFXOBJ_Sputter", kSndBase, nullptr},
    {MakeNodeClassId(2, 5), "SFXOBJ_WindNoise", kSndBase, nullptr},
    {MakeNodeClassId(2, 12), "SFXOBJ_Damage", kSndBase, nullptr},
    {MakeNodeClassId(6, 0), "SFXObj_Collision", kSndBase, nullptr},
    {MakeNodeClassId(0, 3), "SFX_Common", kSndBase, nullptr},
    {MakeNodeClassId(0, 0), "SFXObj_Speech", kSndBase, nullptr},
    {MakeNodeClassId(0, 6), "SFXObj_FEHUD", kSndBase, nullptr},
    {MakeNodeClassId(1, 0, 1), "SFXObj_Music", kSndBase, nullptr},
    {MakeNodeClassId(0, 4), "SFXObj_NISStream", kSndBase, nullptr},
    {MakeNodeClassId(5, 0), "SFXObj_WorldObject", kSndBase, nullptr},
    {MakeNodeClassId(2, 13), "SFXOBJ_BodyFX", kSndBase, nullptr},
    {MakeNodeClassId(5, 1), "SFXOBJ_CrowdEmitter", kSndBase, nullptr},
    {MakeNodeClassId(2, 1), "CARSFX_Nitrous", kSndBase, nullptr},
    {MakeNodeClassId(0, 8), "SFXObj_PositionedReverb", kSndBase, nullptr},
    {MakeNodeClassId(0, 10), "SFXObj_WorldReverb", kSndBase, nullptr},
    {MakeNodeClassId(0, 9), "SFXOBJ_WindTunnel", kSndBase, nullptr},
    {MakeNodeClassId(2, 6), "SFXOBJ_WindWeather", kSndBase, nullptr},
    // Controller classes, in registration order.
    {MakeNodeClassId(1, 0, 1), "SFXCTL_Music", kSFXCTL, nullptr},
    {MakeNodeClassId(2, 1), "SFXCTL_Engine", kSFXCTL, nullptr},
    {MakeNodeClassId(2, 17), "SFXCTL_Drivetrain", kSFXCTL, nullptr},
    {MakeNodeClassId(2, 16), "SFXCTL_Induction", kSFXCTL, nullptr},
    {MakeNodeClassId(2, 0), "SFXCTL_Wheel", kSFXCTL, nullptr},
    {MakeNodeClassId(0, 10), "SFXCTL_Tunnel", kSFXCTL, nullptr},
    {MakeNodeClassId(0, 0), "SFXCTL_MasterVol", kSFXCTL, nullptr},
    {MakeNodeClassId(0, 1), "SFXCTL_GameState", kSFXCTL, nullptr},
    {MakeNodeClassId(2, 3), "SFXCTL_3DCarPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 4), "SFXCTL_3DRearPos", &gRecords[k3DCarPos], nullptr},
    {MakeNodeClassId(3, 4), "SFXCTL_3DAIRearPos", &gRecords[k3DRearPos], nullptr},
    {MakeNodeClassId(6, 0), "SFXCTL_3DColPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(6, 1), "SFXCTL_3DScrapePos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(5, 0), "SFXCTL_3DFountainPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(7, 0), "SFXCTL_3DWooshPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 11), "SFXCTL_3DFrontRightWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 10), "SFXCTL_3DFrontLeftWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 12), "SFXCTL_3DRearRightWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 13), "SFXCTL_3DRearLeftWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 8), "SFXCTL_3DRightWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 9), "SFXCTL_3DLeftWheelPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 15), "SFXCTL_3DRightWindPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(2, 14), "SFXCTL_3DLeftWindPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 3), "SFXCTL_3DVoiceActorPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(5, 1), "SFXCTL_3DCrowdPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(5, 2), "SFXCTL_3DGrandstandPos", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 4), "SFXCTL_3DLoudSpeakPos_0", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 5), "SFXCTL_3DLoudSpeakPos_1", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 6), "SFXCTL_3DLoudSpeakPos_2", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 7), "SFXCTL_3DLoudSpeakPos_3", &gRecords[k3DObjPos], nullptr},
    {MakeNodeClassId(0, 8), "SFXCTL_TrackPath", kSFXCTL, nullptr},
    {MakeNodeClassId(0, 9), "SFXCTL_GameFlow", kSFXCTL, nullptr},
    // Records that exist but are not registered.
    {MakeNodeClassId(2, 6), "SFXCTL_3DObjPos", kSFXCTL, nullptr},
    {MakeNodeClassId(0, 2), "SFXObj_Movies", kSndBase, nullptr},
};

// The state classes, in registration order.
const SoundClassRecord* const kStateRecords[] = {
    &QZXAITunerCar::kClassRecord,      &QZXTunerCar::kClassRecord,    &CSTATE_Collision::kClassRecord,
    &CSTATE_Main::kClassRecord,        &CSTATE_DriveBy::kClassRecord, &CSTATE_Music::kClassRecord,
    &CSTATE_WorldObject::kClassRecord,
};

// Kept apart so that registration skips them while FindStateClassRecord can still return them by
// name.
const SoundClassRecord* const kUnregisteredStateRecords[] = {&CSTATE_Base::kClassRecord,
                                                             &QZXCar::kClassRecord};

// A create function receives only an int and so cannot be told which record it serves. The index
// is therefore a template argument, giving each record its own function; the create argument is
// ignored.
template <int I> AudioMemBase* CreateStandIn(int) {
    const SoundClassRecord* record = &gRecords[I];
    // Object rows have SndBase as their direct parent, while controller rows name SFXCTL or
    // another position record, so one comparison settles the kind.
    if (record->mParent == kSndBase) return new (record->mClassName) SndStandInObject(record);
    return new (record->mClassName) SndStandInController(record);
}

// The 3-D position family: one class, each member with its record; the
// rear members compute their own point.
template <int I> AudioMemBase* CreatePosition(int createArgument) {
    // The record goes to the constructor because a single C++ class serves many records here, and
    // the object could not otherwise tell which class it was created as.
    const SoundClassRecord* record = &gRecords[I];
    if (I == k3DRearPos || I == k3DAIRearPos)
        return new (record->mClassName, createArgument != 0)
            SFXCTL_3DOwnPointPos(record, SFXCTL_3DOwnPointPos::End::kRear);
    return new (record->mClassName, createArgument != 0) SFXCTL_3DObjPos(record);
}

template <int... I>
constexpr std::array<SoundClassRecord::CreateFunction, sizeof...(I)>
MakePositions(std::integer_sequence<int, I...>) {
    return {CreatePosition<I + k3DCarPos>...};
}

template <int... I>
constexpr std::array<SoundClassRecord::CreateFunction, sizeof...(I)>
MakeStandIns(std::integer_sequence<int, I...>) {
    return {CreateStandIn<I>...};
}

// The create function a record starts with and returns to.
SoundClassRecord::CreateFunction DefaultCreate(int index) {
    // Being local, both arrays are ready at the first call, even though that call comes from a
    // static constructor.
    static const auto standIns = MakeStandIns(std::make_integer_sequence<int, kRecordCount>());
    static const auto positions =
        MakePositions(std::make_integer_sequence<int, kLast3DPos - k3DCarPos + 1>());
    // Classes with code of their own are tested first. The indices are distinct, so the order of
    // these tests does not affect the result.
    if (index == kEngineObject) return CreateEngineObject;
    if (index == kCommonObject) return CreateCommonObject;
    if (index == kSpeechObject) return CreateSpeechObject;
    if (index == kFEHUDObject) return CreateFEHUDObject;
    if (index == kMoviesObject) return CreateMoviesObject;
    if (index == kMusicObject) return CreateMusicObject;
    if (index == kMusicController) return CreateMusicController;
    if (index == kNISStreamObject) return CreateNISStreamObject;
    if (index == kEngineController) return CreateEngineController;
    if (index == kDrivetrainController) return CreateDrivetrainController;
    if (index == kInductionController) return CreateInductionController;
    if (index == kWheelController) return CreateWheelController;
    if (index == kSkidsObject) return CreateSkidsObject;
    if (index == kRollObject) return CreateRollObject;
    if (index == kCollisionObject) return CreateCollisionObject;
    if (index == kDamageObject) return CreateDamageObject;
    if (index == kDrivetrainObject) return CreateDrivetrainObject;
    if (index == kSputterObject) return CreateSputterObject;
    if (index == kInductionObject) return CreateInductionObject;
    if (index == kNitrousObject) return CreateNitrousObject;
    if (index == kBodyObject) return CreateBodyObject;
    if (index == kCrowdEmitterObject) return CreateCrowdEmitterObject;
    if (index == kWorldObject) return CreateWorldObjectObject;
    if (index == kWorldReverbObject) return CreateWorldReverbObject;
    if (index == kPositionedReverbObject) return CreatePositionedReverbObject;
    if (index == kWindNoiseObject) return CreateWindNoiseObject;
    if (index == kWindWeatherObject) return CreateWindWeatherObject;
    if (index == kWindTunnelObject) return CreateWindTunnelObject;
    if (index == kWooshObject) return CreateWooshObject;
    if (index == kGameStateController) return CreateGameStateController;
    if (index == kGameFlowController) return CreateGameFlowController;
    if (index == kTrackPathController) return CreateTrackPathController;
    if (index == kTunnelController) return CreateTunnelController;
    if (index == kMasterVolController) return CreateMasterVolController;
    // The array starts at k3DCarPos, so the index is rebased: SFXCTL_3DFrontRightWheelPos at 38
    // takes element 7.
    if (index >= k3DCarPos && index <= kLast3DPos) return positions[size_t(index - k3DCarPos)];
    return standIns[size_t(index)];
}

// Defined after gRecords in the same source file, so the table is initialised before this
// constructor writes to it.
struct InstallDefaults {
    InstallDefaults() {
        for (int i = 0; i < kRecordCount; ++i)
            gRecords[i].mCreate = DefaultCreate(i);
    }
} gInstallDefaults;

} // namespace

// The table is private to this source file, so classes that need their own record get it through
// accessors like this one. The pointer stays valid for the whole run and shows any create function
// installed later.
const SoundClassRecord* SFXObj_Engine::ClassRecord() {
    return &gRecords[kEngineObject];
}

const SoundClassRecord* SFX_Common::ClassRecord() {
    return &gRecords[kCommonObject];
}

const SoundClassRecord* SFXObj_Speech::ClassRecord() {
    return &gRecords[kSpeechObject];
}

const SoundClassRecord* SFXObj_FEHUD::ClassRecord() {
    return &gRecords[kFEHUDObject];
}

const SoundClassRecord* SFXObj_Movies::ClassRecord() {
    return &gRecords[kMoviesObject];
}

const SoundClassRecord* SFXObj_Music::ClassRecord() {
    return &gRecords[kMusicObject];
}

// This record has the same class id as SFXObj_Music, 0x1010000; only the kind of list separates
// the two, so the accessors must not be swapped.
const SoundClassRecord* SFXCTL_Music::ClassRecord() {
    return &gRecords[kMusicController];
}

const SoundClassRecord* SFXObj_NISStream::ClassRecord() {
    return &gRecords[kNISStreamObject];
}

// Clearing first makes a repeated call rebuild the lists instead of adding duplicates. The append
// order counts because the lists are searched from the head.
void RegisterSoundClasses() {
    ClearSoundClassLists();
    for (int i = 0; i < kFirstController; ++i)
        RegisterSoundClass(SoundClassList::Objects, &gRecords[i]);
    for (int i = kFirstController; i < kRegisteredNodes; ++i)
        RegisterSoundClass(SoundClassList::Controllers, &gRecords[i]);
    for (const SoundClassRecord* r : kStateRecords)
        RegisterSoundClass(SoundClassList::States, r);
}

// Searches all 57 records, registered or not. The match is exact and case-sensitive, and the
// prefixes vary: "SFXOBJ_Skids" is found, "SFXObj_Skids" is not. The result is mutable so it can
// be passed to InstallSoundClassCreate.
SoundClassRecord* FindSoundClassRecord(const char* className) {
    if (className == nullptr) return nullptr;
    for (SoundClassRecord& r : gRecords)
        if (std::strcmp(r.mClassName, className) == 0) return &r;
    return nullptr;
}

// Registered states are searched before the two base records. The result is const, so a state's
// create function cannot be replaced through it.
const SoundClassRecord* FindStateClassRecord(const char* className) {
    if (className == nullptr) return nullptr;
    for (const SoundClassRecord* r : kStateRecords)
        if (std::strcmp(r->mClassName, className) == 0) return r;
    for (const SoundClassRecord* r : kUnregisteredStateRecords)
        if (std::strcmp(r->mClassName, className) == 0) return r;
    return nullptr;
}

// Affects nodes created from now on; existing nodes stay as they are. The previous function is
// returned so that a caller can put it back, as ScopedSoundClassCreate does in its destructor.
SoundClassRecord::CreateFunction InstallSoundClassCreate(SoundClassRecord* record,
                                                         SoundClassRecord::CreateFunction create) {
    if (record == nullptr) return nullptr;
    const SoundClassRecord::CreateFunction previous = record->mCreate;
    // The pointer difference recovers the table index, so the record must be an element of
    // gRecords; a state record or a copy would give a meaningless index.
    record->mCreate = create != nullptr ? create : DefaultCreate(int(record - gRecords));
    return previous;
}
