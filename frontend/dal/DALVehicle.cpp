/*
 * Answers numbered queries about the players' cars as floats, ints or strings, and decides which
 * camera views can be used. A query checks its output pointer and IsAvailable first, then in most
 * cases takes argument a as a player number and goes from player to simable to the interface that
 * holds the value. A missing link usually gives false, though some ids answer with a default
 * instead. Several answers depend on other ids read back through DALManager, such as the units
 * setting or the hub car's handle. The camera functions share two file-level variables that
 * remember the last lookup, so their result depends on earlier calls until ResetCameraSetLookup
 * clears them.
 */
#include "frontend/dal/DALVehicle.h"

#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IPerpetrator.h"
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "car/CarTypeDatabase.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "game/sim/Attachable.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "input/InputSystem.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cstring>
#include <new>

namespace {

// Constructed during static initialisation, with the slot index and a factory for the layer. The
// nothrow form makes the factory return null when memory runs out, instead of throwing.
const DALSubLayerRegistration gRegistration(
    DALVehicle::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALVehicle; },
    DALSubLayerRegistration::kDefault);

constexpr uint32_t kCameraSetClass = 0xA5B543B7;
constexpr uint32_t kCameraRecordClass = 0x82DB3963;
constexpr uint32_t kCameraReference = 0x9047C9E0;
constexpr uint32_t kPVehicleClass = Attrib::StringToKey("pvehicle");
// Indexed by view number, 0 to 8. The 0 at index 1 means that view has no reference attribute of
// its own; IsCameraViewAvailable picks its source separately.
constexpr uint32_t kViewRecords[9] = {0x7EC95311, 0,          0x7C16918B, 0xFF75EFD9, 0xF882A69B,
                                      0xF8E4CDD5, 0x0EFD238F, 0xFBAB2C4C, 0xF02EC178};
constexpr uint32_t kTwoPlayerView5 = 0x85B50860;
constexpr uint32_t kAvailabilityByte = 60;
constexpr uint32_t kHubKind = 0xD335030B;

// One cache for the whole program, following the first player's car. The reference key tells
// whether a new lookup is needed and the set key is its result. Both start at 0, so the first
// non-zero reference triggers a lookup.
uint32_t gLastCameraReference = 0;
uint32_t gCameraSetKey = 0;

// The player whose number (its place in the list of every player) is n.
IPlayer* PlayerNumber(int n) {
    // The sign test must come before the cast: -1 would turn into 4294967295 as an unsigned index.
    return n >= 0 ? IPlayer::Get(PLAYER_ALL, unsigned(n)) : nullptr;
}

ISimable* PlayerVehicle(int n) {
    IPlayer* player = PlayerNumber(n);
    return player != nullptr ? player->GetSimable() : nullptr;
}

// Asks the object for its T interface. Null goes in and comes out as null, so callers can chain
// lookups and test only the final pointer. The result starts as null so that a query that leaves
// it alone still reads as not found.
template <class T> T* Face(ISimable* simable) {
    if (simable == nullptr) return nullptr;
    T* out = nullptr;
    static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&out);
    return out;
}

template <class T> T* PlayerFace(int n) {
    return Face<T>(PlayerVehicle(n));
}

// True only when id 5052 answers with exactly 1. If the query fails, speeds fall back to the
// 2.23699 factor.
bool Metric() {
    int units = 0;
    return DALManager::Get().GetInt(5052, &units, -1, -1, -1) && units == 1;
}

bool HasForcedInduction(IInductable* induction) {
    return induction != nullptr && induction->GetInductionType() != 0;
}

// The collection key a reference element names: a 4-byte key, or a
// {class, collection, cache} reference.
uint32_t ReferencedKey(const Attrib::Instance& instance, uint32_t key) {
    // A result of 0 stands for no key: attribute missing, no element data, or an element under 4
    // bytes. A 12-byte element yields bytes 4 to 7, while one of 4 to 11 bytes yields bytes 0 to
    // 3.
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid()) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(a.GetElementPointer(0));
    if (p == nullptr) return 0;
    const uint32_t size = a.mNode->mDefinition->mElementSize;
    uint32_t value = 0;
    if (size >= 12)
        std::memcpy(&value, p + 4, 4);
    else if (size >= 4)
        std::memcpy(&value, p, 4);
    return value;
}

// The camera set of the first player's car, found again when its camera
// reference changes; the last one found stays in use.
void RefreshCameraSet() {
    IPlayer* first = IPlayer::GetFirst(PLAYER_ALL);
    IVehicle* vehicle = first != nullptr ? Face<IVehicle>(first->GetSimable()) : nullptr;
    if (vehicle == nullptr) return;
    const Attrib::Instance& attributes = vehicle->GetVehicleAttributes();
    // The camera reference is read only from pvehicle attributes. Any other class leaves the
    // cached set as it was.
    if (attributes.GetClassKey() != kPVehicleClass) return;
    const Attrib::Attribute reference = attributes.Get(kCameraReference);
    if (!reference.IsValid() || reference.mNode->mDefinition->mElementSize < 8) return;
    const uint8_t* p = static_cast<const uint8_t*>(reference.GetElementPointer(0));
    if (p == nullptr) return;
    uint32_t key = 0;
    const char* name = nullptr;
    std::memcpy(&key, p, 4);
    std::memcpy(&name, p + 4, sizeof(name));
    // The lookup by name runs only when the reference changes, which keeps repeated availability
    // checks cheap.
    if (key == gLastCameraReference) return;
    // Stored before the name and car type are checked, so a failed lookup is not tried again for
    // the same reference. The previous set key then stays in use.
    gLastCameraReference = key;
    if (name == nullptr) return;
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfoByHash(StringHash(name));
    if (info == nullptr) return;
    // One byte longer than the source field and zero-filled, so the copy ends in a terminator even
    // when the name fills the whole field. HashString needs that end.
    char carName[sizeof(info->mCollectionName) + 1] = {};
    std::memcpy(carName, info->mCollectionName, sizeof(info->mCollectionName));
    gCameraSetKey = Attrib::HashString(carName);
}

uint8_t AvailabilityOf(const Attrib::Collection* record) {
    if (record == nullptr) return 0;
    const Attrib::Class* cls = record->GetClass();
    // The layout must be larger than 60 bytes for index 60 to lie inside it; a layout of exactly
    // 60 bytes is refused and counts as unavailable.
    if (cls == nullptr || cls->GetLayoutSize() <= kAvailabilityByte) return 0;
    const Attrib::Instance instance(record);
    const uint8_t* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    return layout != nullptr ? layout[kAvailabilityByte] : 0;
}

// A failed query of id 3035 counts as a single player.
bool TwoPlayers() {
    int v = 0;
    return DALManager::Get().GetInt(3035, &v, -1, -1, -1) && v != 0;
}

// The name string hash of the hub car in the career-car table of a kind:
// the last entry whose handle is the car's; 0x881F8EFA when none.
uint32_t HubCarNameHash(int kind, int32_t handle) {
    uint32_t hash = kNoTextHash;
    const FECareer* career = GetFECareer();
    if (career == nullptr || handle == -1) return hash;
    // The loops do not stop at a match, so when a handle appears more than once the entry in the
    // highest mode, and then the highest slot, wins. The kind is used as an index without a check;
    // the caller here passes 0 or 1.
    for (int mode = 0; mode < FECareer::kNumModes; ++mode)
        for (int entry = 0; entry < FECareer::kEntries; ++entry)
            if (career->mTables[kind].mHandles[mode][entry] == handle)
                hash = career->mTables[kind].mShortNames[mode][entry];
    return hash;
}

} // namespace

bool IsCameraViewAvailable(int view) {
    if (view < 0 || view > 8) return false;
    // The refresh has to come before the set is looked up below, since it may replace
    // gCameraSetKey. With no players the last key is used as it stands.
    if (IPlayer::GetFirst(PLAYER_ALL) != nullptr) RefreshCameraSet();
    const bool two = TwoPlayers();
    const Attrib::Collection* set = Attrib::FindCollection(kCameraSetClass, gCameraSetKey);
    const Attrib::Collection* record = nullptr;
    uint32_t attribute = kViewRecords[view];
    // With one player, view 1 gets attribute 0, which below means the record is found under the
    // set's own key and not through a reference.
    if (view == 1) attribute = two ? kViewRecords[0] : 0;
    if (view == 5 && two) attribute = kTwoPlayerView5;
    if (set != nullptr) {
        const Attrib::Instance instance(set);
        record = attribute != 0
                     ? Attrib::FindCollection(kCameraRecordClass, ReferencedKey(instance, attribute))
                     : Attrib::FindCollection(kCameraRecordClass, gCameraSetKey);
    }
    // Reached both when the set is missing and when its record is not found, so a car without
    // camera data of its own is judged by the default record.
    if (record == nullptr)
        record = Attrib::FindCollection(kCameraRecordClass, Attrib::StringToKey("default"));
    uint8_t available = AvailabilityOf(record);
    // Overrides whatever the record says: view 4 is never available, and view 1 is refused with
    // two players.
    if (view == 4 || (view == 1 && two)) available = 0;
    return available != 0;
}

// Makes the next availability check look the set up again. Without it, an unchanged reference
// would return early and keep the old set key.
void ResetCameraSetLookup() {
    gLastCameraReference = 0;
    gCameraSetKey = 0;
}

// Keeps 0, 1, 2 and 4 and turns everything else into 3, including negative numbers: 7 becomes 3
// and -1 becomes 3.
int NormalizeCameraView(int view) {
    return view == 0 || view == 1 || view == 2 || view == 4 ? view : 3;
}

// Differs from NormalizeCameraView in the fallback: 3 is kept here and 2 takes the role of the
// default, so 7 becomes 2.
int NormalizeCameraViewForDrive(int view) {
    return view == 0 || view == 1 || view == 3 || view == 4 ? view : 2;
}

bool DALVehicle::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case 2000:
    case 2001: {
        IVehicle* vehicle = PlayerFace<IVehicle>(a);
        if (vehicle == nullptr) return false;
        // Id 2001 returns the speed unconverted and 2000 in display units: a speed of 10 gives 36
        // with metric units and about 22.4 otherwise.
        const float speed = vehicle->GetSpeed();
        *out = id == 2001 ? speed : speed * (Metric() ? 3.6f : 2.23699f);
        return true;
    }
    case 2002:
    case 2003:
    case 2004: {
        IEngine* engine = PlayerFace<IEngine>(a);
        if (engine == nullptr) return false;
        *out = id == 2002 ? engine->GetRPM() : id == 2003 ? engine->GetRedline() : engine->GetMaxRPM();
        return true;
    }
    case 2005: {
        ISimable* car = PlayerVehicle(a);
        IPerpetrator* perpetrator = Face<IPerpetrator>(car);
        if (Face<IVehicle>(car) == nullptr || perpetrator == nullptr) return false;
        *out = perpetrator->GetHeat();
        return true;
    }
    case 2008: {
        ISimable* car = PlayerVehicle(a);
        IVehicle* vehicle = Face<IVehicle>(car);
        IInput* input = Face<IInput>(car);
        // A force-stopped car fails the query, so the caller gets no steering value at all, not a
        // zero.
        if (vehicle == nullptr || input == nullptr || vehicle->IsForceStopped()) return false;
        *out = input->GetSteering();
        return true;
    }
    case 2009:
        *out = 100.0f;
        return true;
    case 2010: {
        IVehicle* vehicle = PlayerFace<IVehicle>(a);
        if (vehicle == nullptr) return false;
        // This ratio ignores the units setting, so it means the same for every player: a speed of
        // 20 gives about 0.447, and 50 (about 111.8) is capped to 1.0.
        float mph = vehicle->GetSpeed() * 2.23699f;
        mph = mph > 100.0f ? 100.0f : mph;
        *out = mph / 100.0f;
        return true;
    }
    case 2011:
    case 2012: {
        // No car or no forced induction is a valid answer of 0.0 here, not a failure as with the
        // engine ids above.
        IInductable* induction = PlayerFace<IInductable>(a);
        *out = !HasForcedInduction(induction) ? 0.0f
               : id == 2011                   ? induction->GetBoostGauge()
                                              : induction->GetMaxBoost();
        return true;
    }
    default:
        return false;
    }
}

bool DALVehicle::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case 2013: {
        // A missing engine gives 0 and success, so callers cannot tell it from a car without NOS.
        IEngine* engine = PlayerFace<IEngine>(a);
        *out = engine != nullptr && engine->HasNOS() ? 1 : 0;
        return true;
    }
    case 2014:
        *out = HasForcedInduction(PlayerFace<IInductable>(a)) ? 1 : 0;
        return true;
    case 2015: {
        ITransmission* gearbox = PlayerFace<ITransmission>(a);
        if (gearbox == nullptr) return false;
        *out = gearbox->GetGear();
        return true;
    }
    case 2016:
    case 2017: {
        // Both interfaces must be present, because the vehicle's user flag forces the answer to 0
        // before the gearbox is asked.
        ISimable* car = PlayerVehicle(a);
        IVehicle* vehicle = Face<IVehicle>(car);
        ITransmission* gearbox = Face<ITransmission>(car);
        if (vehicle == nullptr || gearbox == nullptr) return false;
        *out = vehicle->GetUserFlag() ? 0 : id == 2016 ? gearbox->GetTopGear() : gearbox->GetShiftDecision();
        return true;
    }
    case 2018: {
        ITransmission* gearbox = PlayerFace<ITransmission>(a);
        if (gearbox == nullptr) return false;
        *out = gearbox->IsClutchEngaged() ? 1 : 0;
        return true;
    }
    case 2019:
    case 2035: {
        IVehicle* vehicle = PlayerFace<IVehicle>(a);
        if (vehicle == nullptr) return false;
        *out = (id == 2019 ? vehicle->GetUserFlag() : vehicle->IsStaged()) ? 1 : 0;
        return true;
    }
    case 2020: {
        ISimable* car = PlayerVehicle(a);
        IVehicle* vehicle = Face<IVehicle>(car);
        IRaceEngine* race = Face<IRaceEngine>(car);
        IEngine* engine = Face<IEngine>(car);
        if (vehicle == nullptr || race == nullptr || engine == nullptr) return false;
        float width = 0.0f;
        // The call fills width through its reference parameter, so it must run before the test
        // below. With a start of 4000 and a width of 500, revs from 4000 to 4500 inclusive give 1,
        // provided the user flag is set.
        const float start = race->GetPerfectLaunchRange(width);
        const float revs = engine->GetRPM();
        *out =
            vehicle->GetUserFlag() && width > 0.0f && start > 0.0f && revs >= start && revs <= start + width;
        return true;
    }
    case 2021: {
        IHumanAI* human = PlayerFace<IHumanAI>(a);
        if (human == nullptr) return false;
        *out = human->IsWrongWay() ? 1 : 0;
        return true;
    }
    case 2022: {
        ISimable* car = PlayerVehicle(a);
        IInputPlayer* input = Face<IInputPlayer>(car);
        IVehicle* vehicle = Face<IVehicle>(car);
        if (input == nullptr || vehicle == nullptr) return false;
        // Driver classes 1, 2 and 16 count as not drivable even while input is enabled.
        // DALAnyPlayerCarDrivable relies on this id.
        const int state = int(vehicle->GetDriverClass());
        *out = !input->IsInputDisabled() && state != 1 && state != 2 && state != 16 ? 1 : 0;
        return true;
    }
    case 2023: {
        IPlayer* player = PlayerNumber(a);
        const InputDevice* device =
            player != nullptr ? InputSystem::Get().GetDevice(player->GetControllerPort()) : nullptr;
        if (device == nullptr) return false;
        *out = device->HasSteeringWheel() ? 1 : 0;
        return true;
    }
    case 2024:
        *out = 0;
        return true;
    case 2025: {
        IPlayer* player = PlayerNumber(a);
        if (player == nullptr || player->GetSimable() == nullptr) return false;
        GOpponentManager* opponents = GOpponentManager::Get();
        const GOpponent* opponent =
            opponents != nullptr ? opponents->FindOpponentForSimable(player) : nullptr;
        // Without an opponent entry the query still succeeds and leaves the caller's value
        // untouched, so callers should set it beforehand.
        if (opponent != nullptr) *out = opponent->GetDamageState();
        return true;
    }
    case 2026: {
        IEngineDamage* damage = PlayerFace<IEngineDamage>(a);
        if (damage == nullptr) return false;
        *out = damage->IsBlown() ? 1 : 0;
        return true;
    }
    case 2027: {
        ISimable* car = PlayerVehicle(a);
        // Also protects the next line: Face returns null for a null car, so past this test car can
        // be dereferenced.
        if (Face<IVehicle>(car) == nullptr) return false;
        const Sim::Attachments* attachments = car->GetAttachments();
        *out = attachments != nullptr && attachments->Count() > 0 ? 1 : 0;
        return true;
    }
    case 2028: {
        IVehicle* vehicle = PlayerFace<IVehicle>(a);
        if (vehicle == nullptr) return false;
        *out = int(vehicle->GetCollectionKey());
        return true;
    }
    case 2029: {
        IVehicle* vehicle = PlayerFace<IVehicle>(a);
        if (vehicle == nullptr) return false;
        // Writable attributes are identified by the key of the vehicle's name when it has one;
        // otherwise the collection's own key is returned.
        const Attrib::Instance& attributes = vehicle->GetVehicleAttributes();
        const char* name = vehicle->GetVehicleName();
        *out = int(attributes.IsWritable() && name != nullptr ? Attrib::StringToKey(name)
                                                              : attributes.GetCollectionKey());
        return true;
    }
    case 2030: {
        // With no race, or a race without parameters, the answer is 1; only existing parameters
        // can turn it to 0.
        GRaceStatus* race = GRaceStatus::Get();
        GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
        *out = parameters == nullptr ||
                       GameplayAttrib::Read<uint8_t>(parameters->GetInstance(), kNitrousRaceAttribute) != 0
                   ? 1
                   : 0;
        return true;
    }
    case 2031:
        *out = 0;
        return true;
    case 2032: {
        IPlayer* player = PlayerNumber(a);
        if (player == nullptr || player->GetControlDevice() == nullptr) return false;
        *out = 0;
        return true;
    }
    case 2033:
        *out = 1;
        return true;
    case 2034: {
        // The result of the query is ignored on purpose of the default: v stays 0 on failure,
        // which gives 0 below.
        int v = 0;
        DALManager::Get().GetInt(5040, &v, a, -1, -1);
        *out = v == 1 || v == 2 ? 1 : 0;
        return true;
    }
    case 2036: {
        FEPlayerCarDB* db = GetPlayerCarDB();
        // Here a is a car handle, not a player number, and b picks one of three name slots. A
        // known car without a customization record answers 0, while an unknown handle fails.
        if (b < 0 || b > 2 || db == nullptr) return false;
        const FEPlayerCarEntry* car = db->FindCarByHandle(a);
        if (car == nullptr) return false;
        const FECustomizationRecord* record = car->GetCustomization(*db);
        *out = record != nullptr && record->mNameState[b] == 1 ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
}

bool DALVehicle::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    switch (id) {
    case 2037: {
        FEPlayerCarDB* db = GetPlayerCarDB();
        if (b < 0 || b > 2 || db == nullptr) return false;
        const FEPlayerCarEntry* car = db->FindCarByHandle(a);
        const FECustomizationRecord* record = car != nullptr ? car->GetCustomization(*db) : nullptr;
        // Unlike id 2036, a missing record is a failure here, since there is no text to return.
        if (record == nullptr) return false;
        char text[FEBlueprint::kGuidTextSize] = {};
        record->GetGuidText(b, text, sizeof(text));
        return DALCopyString(buffer, size, text);
    }
    case 2038: {
        int handle = -1;
        // A failed query resets the handle to -1, which HubCarNameHash answers with kNoTextHash
        // without searching.
        if (!DALManager::Get().GetInt(6002, &handle, 0, -1, -1)) handle = -1;
        GKelmorathGame* game = GKelmorathGame::Get();
        GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
        if (hub == nullptr) {
            // The buffer is emptied before failing, so a caller that ignores the result still
            // reads a valid, empty string.
            buffer[0] = '\0';
            return false;
        }
        // A hub value of 6 selects table 0 and anything else table 1.
        const int kind = GameplayAttrib::Read<int32_t>(hub, kHubKind) == 6 ? 0 : 1;
        return DALCopyText(buffer, size, HubCarNameHash(kind, handle));
    }
    default:
        return false;
    }
}

bool DALAnyPlayerCarDrivable() {
    DALManager& dal = DALManager::Get();
    int code = 0;
    // Only whether id 3013 answers matters, not its value. When it does not, the cars are not
    // examined and the result is true.
    if (!dal.GetInt(3013, &code, -1, -1, -1)) return true;
    // Both start at 0, so a player without a car, whose query fails, counts as not drivable. One
    // drivable car is enough.
    int first = 0, second = 0;
    dal.GetInt(2022, &first, 0, -1, -1);
    dal.GetInt(2022, &second, 1, -1, -1);
    return first != 0 || second != 0;
}

// Pausing needs at least one local player; players of other kinds do not count.
bool DALPauseChecks::HudAllowsPause() {
    return IPlayer::GetFirst(PLAYER_LOCAL) != nullptr;
}
