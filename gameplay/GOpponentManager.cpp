/*
 * Builds opponents in place inside fixed slot storage and files them in a map by key; the two are
 * updated separately, so an opponent can lose its key and still occupy a slot. For driver
 * strength, PrepareAIPerformanceSettings reloads the shared settings first, ApplyRaceTeamBonus
 * then adds to their slot bonuses, and GetPerformancePercent combines the parts into one
 * percentage. Driver choice is a separate path: a picker's Rebuild gathers character keys from the
 * attribute database, BuildRaceList orders them for offline races, and GetCandidates keeps those
 * with a usable car for the current race. The settings record and the manager pointer are
 * process-wide.
 */
#include "gameplay/GOpponentManager.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "core/Random.h"
#include "game/flow/GameMode.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GHub.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"

#include <algorithm>
#include <cstring>
#include <new>

// Opponents are constructed by placement new into a slot's byte array, which cannot grow. A class
// larger than kSlotStorage would write past the array into the slot's object pointer, so growth of
// any of the four classes has to stop the build here.
static_assert(sizeof(GLocalHumanOpponent) <= GOpponentManager::kSlotStorage);
static_assert(sizeof(GRemoteHumanOpponent) <= GOpponentManager::kSlotStorage);
static_assert(sizeof(GLocalArtificalOpponent) <= GOpponentManager::kSlotStorage);
static_assert(sizeof(GRemoteArtificalOpponent) <= GOpponentManager::kSlotStorage);

namespace {

// Owned by CreateOpponentManager and DestroyOpponentManager. The manager's destructor also clears
// it, but only when it points at the instance being destroyed.
GOpponentManager* gManager = nullptr;

OpponentWorld& World() {
    return OpponentWorldService::Get();
}

constexpr uint32_t kPVehicleClassKey = Attrib::StringToKey("pvehicle");
constexpr uint32_t kVehicleClassKey = 0xCA832D18u; // "vehicle"
constexpr int kWheelieFloatIndex = 119;

// The character's integer attribute; 0 without the character.
int32_t CharacterInt(const GCharacter* character, uint32_t key) {
    return character != nullptr ? GameplayAttrib::Read<int32_t>(character, key) : 0;
}

// A missing hub reads as 0, which is how both pickers come to use level 0 when they are rebuilt
// without a hub.
int32_t HubInt(const GHub* hub, uint32_t key) {
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, key) : 0;
}

// The keys of a list attribute of the hub, in order.
std::vector<uint32_t> HubKeys(const GHub* hub, uint32_t key) {
    std::vector<uint32_t> out;
    if (hub == nullptr) return out;
    const uint32_t n = GameplayAttrib::ListLength(hub, key);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(GameplayAttrib::Read<uint32_t>(hub, key, i));
    return out;
}

// The opponent characters: the children of the character root that name a
// registered character, in list order.
std::vector<const GCharacter*> OpponentCharacters() {
    std::vector<const GCharacter*> out;
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* root =
        cls != nullptr ? cls->GetCollection(GOpponentKeys::kCharacterRoot) : nullptr;
    if (root == nullptr) return out;
    Attrib::Instance instance(root);
    const uint32_t n = GameplayAttrib::ListLength(&instance, kChildrenAttribute);
    // A listed key with no registered character is skipped, so callers get no null entries.
    // Repeated keys are kept here; the regular lists of both pickers filter them out later.
    for (uint32_t i = 0; i < n; ++i)
        if (const GCharacter* c =
                FindCharacterByKey(GameplayAttrib::Read<uint32_t>(&instance, kChildrenAttribute, i)))
            out.push_back(c);
    return out;
}

// Both ends are inclusive: a character with minimum 2 and maximum 4 fits levels 2, 3 and 4.
bool RangeHolds(const GCharacter* c, int level) {
    return CharacterInt(c, GOpponentKeys::kLevelMin) <= level &&
           level <= CharacterInt(c, GOpponentKeys::kLevelMax);
}

bool Contains(const std::vector<uint32_t>& list, uint32_t key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

// The class column of the race status's race mode.
int RaceColumn(const GRaceStatus& race) {
    return race.RaceModeCode();
}

// Whether a character has a car for the column (and, in a wheelie race, one
// allowed there).
bool HasCarFor(uint32_t characterKey, int column, bool wheelie) {
    // Works on the raw collection of the character and stops at the first car that passes every
    // test. A character without a collection or with an empty car list has no car.
    Attrib::Class* cls = GameplayClass();
    const Attrib::Collection* c = cls != nullptr ? cls->GetCollection(characterKey) : nullptr;
    if (c == nullptr) return false;
    Attrib::Instance instance(c);
    const uint32_t n = GameplayAttrib::ListLength(&instance, GCharacterKeys::kCarList);
    for (uint32_t i = 0; i < n; ++i) {
        // Each entry is a preset's key with its name.
        const uint32_t preset =
            GameplayAttrib::Read<Attrib::StringKey>(&instance, GCharacterKeys::kCarList, i).GetKey();
        char vehicleName[32] = {};
        int discipline = -1;
        // A preset that is zero or that the world cannot describe only rules out this one entry;
        // the search goes on with the next car.
        if (preset == 0 || !World().PresetRideInfo(preset, vehicleName, &discipline)) continue;
        // Forces an end inside the 32-byte buffer, because the checks below treat the name as a C
        // string.
        vehicleName[31] = '\0';
        if (wheelie && !IsCarAllowedInWheelieRace(vehicleName)) continue;
        // The class column has to match and the car has to be known both to the database and to
        // the world; a record in just one of them is not enough.
        if (discipline == column && PVehicleRecordExists(vehicleName) && World().IsCarTypeKnown(vehicleName))
            return true;
    }
    return false;
}

// Keeps the order of the source list, so the priority set by BuildRaceList survives the filtering.
std::vector<uint32_t> Candidates(const std::vector<uint32_t>& source, int column, bool wheelie) {
    std::vector<uint32_t> out;
    for (uint32_t key : source)
        if (HasCarFor(key, column, wheelie)) out.push_back(key);
    return out;
}

bool IsWheelieType(int type) {
    return type >= 19 && type <= 21;
}

} // namespace

// ---------------------------------------------------------------------------
// Car records.

bool PVehicleRecordExists(const char* name) {
    // Null and empty names are turned away before hashing, so the lookup only sees the key of a
    // real name.
    return name != nullptr && name[0] != '\0' &&
           Attrib::FindCollection(kPVehicleClassKey, Attrib::StringToKey(name)) != nullptr;
}

bool VehicleRecordExists(const char* name) {
    return name != nullptr && name[0] != '\0' &&
           Attrib::FindCollection(kVehicleClassKey, Attrib::StringToKey(name)) != nullptr;
}

// Answers true whenever a link of the chain from name to pvehicle record to vehicle layout is
// missing. Only a value that can be read and is not zero bars the car.
bool IsCarAllowedInWheelieRace(const char* name) {
    if (name == nullptr) return true;
    const Attrib::Collection* pvehicle = Attrib::FindCollection(kPVehicleClassKey, Attrib::StringToKey(name));
    if (pvehicle == nullptr) return true; // an absent value reads 0
    Attrib::Instance instance(pvehicle);
    const Attrib::RefSpec ref =
        GameplayAttrib::Read<Attrib::RefSpec>(&instance, GOpponentKeys::kVehicleReference);
    const Attrib::Collection* vehicle = ref.GetCollection();
    // The float at index 119 starts at byte 476 and ends at byte 480, so a layout smaller than 480
    // bytes does not contain it and must not be read.
    if (vehicle == nullptr || vehicle->GetClass() == nullptr ||
        vehicle->GetClass()->GetLayoutSize() < (kWheelieFloatIndex + 1) * sizeof(float) ||
        vehicle->GetLayout() == nullptr)
        return true;
    float value;
    // Copying the bytes reads the float out of a raw byte layout without relying on its alignment
    // or on a pointer cast to float.
    std::memcpy(&value,
                static_cast<const uint8_t*>(vehicle->GetLayout()) + kWheelieFloatIndex * sizeof(float),
                sizeof value);
    return value == 0.0f;
}

// ---------------------------------------------------------------------------
// AI performance settings.

AIPerformanceSettings& AIPerformanceSettings::Get() {
    static AIPerformanceSettings settings;
    return settings;
}

// Starts from a default record, so every bonus, override and extra bonus set earlier is lost.
// SetExtraBonus, the override and ApplyTeamBonus therefore only have an effect when they come
// after this call.
void AIPerformanceSettings::Load() {
    static constexpr uint32_t kKindKeys[kNumKinds] = {0xB91CE82Fu, 0x752676E4u, 0xBA4569DFu, 0x03BFCA4Du};
    static constexpr uint32_t kRangeKeys[kNumTiers][2] = {{0xCB5B6B04u, 0x25EA665Du},
                                                          {0xC2C870AAu, 0x3EFAD158u},
                                                          {0x6B7B93F0u, 0x585B116Du},
                                                          {0x7DB37024u, 0xE7616F56u}};
    static constexpr uint32_t kClampKeys[kNumTiers][2] = {{0xAC7F9852u, 0xAEF194C0u},
                                                          {0x2B3EF1D7u, 0xF408C462u},
                                                          {0x8AA1CC77u, 0xAABDA12Cu},
                                                          {0x1C78B737u, 0xBA2A4A57u}};
    *this = AIPerformanceSettings{};
    const Attrib::Collection* c = Attrib::FindCollection(kClassKey, Attrib::StringToKey("default"));
    // Without the collection the record stays at its defaults: all zero except extraBonusCount,
    // which is 1.
    if (c == nullptr) return;
    Attrib::Instance instance(c);
    teamBonus = GameplayAttrib::Read<int32_t>(&instance, 0x8821CB34u);
    for (int k = 0; k < kNumKinds; ++k)
        kindBonus[k] = GameplayAttrib::Read<int32_t>(&instance, kKindKeys[k]);
    for (int t = 0; t < kNumTiers; ++t) {
        tierRange[t] = {GameplayAttrib::Read<int32_t>(&instance, kRangeKeys[t][0]),
                        GameplayAttrib::Read<int32_t>(&instance, kRangeKeys[t][1])};
        tierClamp[t] = {GameplayAttrib::Read<float>(&instance, kClampKeys[t][0]),
                        GameplayAttrib::Read<float>(&instance, kClampKeys[t][1])};
    }
}

// Adds to the slot bonuses instead of setting them, so a second call without a Load in between
// doubles the effect. With teamSize 4, teamBonus 5 and a local opponent only in team 0, slots 4 to
// 7 gain 5 and slots 0 to 3 stay as they are. With the local opponent only in team 1, slots 0 to 3
// lose 5 instead.
void AIPerformanceSettings::ApplyTeamBonus(const uint8_t (&teamHasLocal)[kNumSlots], int teamSize) {
    if (teamSize <= 0) return;
    for (int k = 0; k < kNumSlots; ++k) {
        // With teamSize at least 1, t never exceeds k, so it stays inside the eight entries of
        // teamHasLocal.
        const int t = k / teamSize;
        if (teamHasLocal[t]) continue;
        slotBonus[k] += t == 0 ? -teamBonus : teamBonus;
    }
}

namespace {

// Keeps the index inside the tier tables for any input: tier 7 uses entry 3 and tier -1 uses entry
// 0.
int TierIndex(int tier) {
    return std::clamp(tier, 0, AIPerformanceSettings::kNumTiers - 1);
}

// Sums wrap as 32-bit values: ranges from the data may be anything.
int32_t Wrap(int64_t value) {
    // Going through unsigned types drops the upper 32 bits instead of overflowing a signed value:
    // 2147483647 + 1 becomes -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

} // namespace

// Takes a base percentage from the tier's range or from the race's override, then adds the kind,
// slot and extra bonuses. It changes state: offline it draws random numbers, and it can use up the
// extra bonus, so calling it again for the same driver may give another result.
int32_t AIPerformanceSettings::GetPerformancePercent(int tier, int kind, int slot) {
    const Range& range = tierRange[TierIndex(tier)];
    // An override counts as set when either end is nonzero, so an override of exactly 0 to 0 means
    // none.
    const bool hasOverride = overrideMin != 0 || overrideMax != 0;
    int32_t base;
    if (IsOnlineGameMode()) {
        // Online the midpoint replaces the random draw, so the base depends on the settings alone.
        // A range of 80 to 91 gives 80 + 11 / 2 = 85. The difference is taken in 64 bits because
        // it may not fit in 32.
        base = Wrap(range.min + (int64_t{range.max} - range.min) / 2);
        if (hasOverride) base = Wrap(overrideMin + (int64_t{overrideMax} - overrideMin) / 2);
    } else {
        // The tier's draw is made even under an override.
        base = Wrap(int64_t{range.min} + RandomInt(static_cast<uint32_t>(range.max - int64_t{range.min})));
        // An override replaces the tier's base entirely, while the bonuses below are still added
        // to it.
        if (hasOverride)
            base = Wrap(int64_t{overrideMin} +
                        RandomInt(static_cast<uint32_t>(overrideMax - int64_t{overrideMin})));
    }
    int64_t result = base;
    if (kind >= 0 && kind < kNumKinds) result += kindBonus[kind];
    if (slot >= 0 && slot < kNumSlots) result += slotBonus[slot];
    // The counter is 1 after Load and falls only when a nonzero bonus is applied. The first call
    // after SetExtraBonus therefore gets the bonus and later calls do not, until the settings are
    // loaded again.
    if (extraBonus != 0 && extraBonusCount > 0) {
        result += extraBonus;
        --extraBonusCount;
    }
    return Wrap(result);
}

// Changes target in place. The lower limit is applied first and the upper limit last, so hi wins
// if the two limits ever cross.
void AIPerformanceSettings::ClampPerformance(int tier, float& target) const {
    const Clamp& clamp = tierClamp[TierIndex(tier)];
    target = std::min(std::max(target, clamp.lo), clamp.hi);
}

// Load has to come first because it resets the override. Without a race the override stays at 0
// and 0, which leaves the tier ranges in force.
void PrepareAIPerformanceSettings(GRaceParameters* race) {
    AIPerformanceSettings& settings = AIPerformanceSettings::Get();
    settings.Load();
    if (race == nullptr) return;
    settings.overrideMin = race->GetIntAttrib33A6E282();
    settings.overrideMax = race->GetIntAttribCDD89C94();
}

// Must follow PrepareAIPerformanceSettings, whose Load would wipe the slot bonuses, and needs the
// racer slots to be assigned already.
void ApplyRaceTeamBonus(int teamSize) {
    GOpponentManager* manager = GOpponentManager::Get();
    if (manager == nullptr || teamSize <= 0) return;
    uint8_t teamHasLocal[AIPerformanceSettings::kNumSlots] = {};
    for (GOpponentManager::Iterator it = manager->Begin(); it.Get() != nullptr; it.Next()) {
        const GOpponent* opponent = it.Get();
        const int slot = opponent->GetRacerSlot();
        // An opponent with a negative racer slot belongs to no team, and one not driven here does
        // not mark its team.
        if (slot < 0 || QueryOpponent<GILocalOpponent>(opponent) == nullptr) continue;
        const int team = slot / teamSize;
        // Racer slots are not limited to the table's size here: slot 9 with teamSize 1 gives team
        // 9, which has no entry and is ignored.
        if (team < AIPerformanceSettings::kNumSlots) teamHasLocal[team] = 1;
    }
    AIPerformanceSettings::Get().ApplyTeamBonus(teamHasLocal, teamSize);
}

// Online it rates the blueprints of the entered human opponents; offline it rates the vehicles of
// the local players. Those without a usable car are left out of both the sum and the count, so
// they do not pull the average down: 600 and 700 with a third player lacking a vehicle give 650.
float GetAverageHumanPerformance() {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return 0.0f;
    const int metric = race->RaceKindCode();
    const int column = race->RaceModeCode();
    OpponentWorld& world = World();
    float sum = 0.0f;
    int count = 0;
    if (IsOnlineGameMode()) {
        const GOpponentManager* manager = GOpponentManager::Get();
        std::vector<uint32_t> entrants;
        world.GetEventEntrants(entrants);
        for (uint32_t key : entrants) {
            GOpponent* opponent = manager != nullptr ? manager->FindOpponent(key) : nullptr;
            // An entrant key may have no opponent filed under it, or one that has not reached the
            // entered state; neither counts.
            if (opponent == nullptr || opponent->GetState() != GOpponent::kStateEntered) continue;
            const GIHumanOpponent* human = QueryOpponent<GIHumanOpponent>(opponent);
            if (human == nullptr || human->GetBlueprint() == nullptr) continue;
            sum += world.BlueprintPerformance(opponent->GetCarName(), *human->GetBlueprint(), metric, column);
            ++count;
        }
    } else {
        for (IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL)) {
            ISimable* simable = p->GetSimable();
            HSIMABLE vehicle = simable != nullptr ? simable->GetInstanceHandle() : nullptr;
            if (vehicle == nullptr || !world.HasVehicleFace(vehicle)) continue;
            sum += world.VehiclePerformance(vehicle, metric, column);
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

// ---------------------------------------------------------------------------
// Offline picker.

std::vector<uint32_t> GOfflineOpponentPicker::GetAllCharacters() const {
    // Returns a fresh copy in the order hub opponents, wildcards, regulars. An empty result is
    // also how the picker recognizes that it needs a Rebuild.
    std::vector<uint32_t> all = hubOpponents;
    all.insert(all.end(), wildcards.begin(), wildcards.end());
    all.insert(all.end(), regulars.begin(), regulars.end());
    return all;
}

// Leaves totalledPairs, raceList and rivalListed as they were; a Rebuild is what resets the pairs
// and the rival mark.
void GOfflineOpponentPicker::Clear() {
    hubOpponents.clear();
    wildcards.clear();
    regulars.clear();
}

// Only regulars are recorded, because BuildRaceList consults the pairs only for them. An unknown
// character reads as type 0 and so counts as regular. Repeated pairs are stored again, which does
// not change the result of the later search.
void GOfflineOpponentPicker::AddTotalledPair(uint32_t character, uint32_t car) {
    const int type = CharacterInt(FindCharacterByKey(character), GCharacterKeys::kOpponentType);
    if (type == kOpponentRival || type == kOpponentWildcard || Contains(hubOpponents, character)) return;
    totalledPairs.push_back({character, car});
}

// The order of the three fills matters: the regulars are checked against everything gathered
// before them, so a character already in the hub's list is not offered twice.
void GOfflineOpponentPicker::Rebuild(GHub* hub) {
    hubOpponents.clear();
    wildcards.clear();
    regulars.clear();
    totalledPairs.clear();
    rivalListed = 0;
    const int level = HubInt(hub, GHub::kLevel);
    if (hub != nullptr) {
        for (uint32_t key : HubKeys(hub, GOpponentKeys::kHubOpponents)) {
            hubOpponents.push_back(key);
            // Once a rival is found, the hub entries after it are not read and both other lists
            // stay empty, so the rival and the hub opponents listed before it are the whole
            // choice.
            if (CharacterInt(FindCharacterByKey(key), GCharacterKeys::kOpponentType) == kOpponentRival) {
                rivalListed = 1;
                return;
            }
        }
    }
    const std::vector<const GCharacter*> characters = OpponentCharacters();
    // Wildcards need a hub, while regulars are gathered even without one, for level 0.
    if (hub != nullptr)
        for (const GCharacter* c : characters)
            if (CharacterInt(c, GCharacterKeys::kOpponentType) == kOpponentWildcard && RangeHolds(c, level))
                wildcards.push_back(c->GetKey());
    // GetAllCharacters is evaluated anew for each character and includes the regulars added so
    // far, so a key repeated in the root's list is also caught.
    for (const GCharacter* c : characters)
        if (CharacterInt(c, GCharacterKeys::kOpponentType) == kOpponentRegular && RangeHolds(c, level) &&
            !Contains(GetAllCharacters(), c->GetKey()))
            regulars.push_back(c->GetKey());
}

// Puts the hub opponents first, then at most one wildcard, then the regulars in random order. The
// regulars member itself is shuffled, so each call starts from the order the last one left.
void GOfflineOpponentPicker::BuildRaceList(GHub* hub) {
    if (GetAllCharacters().empty()) Rebuild(hub);
    raceList = hubOpponents;
    if (hub != nullptr) {
        const uint32_t chance = static_cast<uint32_t>(HubInt(hub, GOpponentKeys::kHubWildcardChance));
        // The random number is drawn before the wildcard list is tested, so it is consumed even
        // when there are none. A chance of 25 succeeds when the draw is below 25.
        if (RandomInt(100) < chance && !wildcards.empty()) {
            // Of two or more wildcards the last listed is never drawn.
            const size_t n = wildcards.size();
            raceList.push_back(wildcards[n >= 2 ? RandomInt(static_cast<uint32_t>(n - 1)) : 0]);
        }
    }
    const size_t count = regulars.size();
    // With no regulars the loop does not run, so count - 1 is never computed from 0.
    for (size_t i = 0; i < count; ++i)
        std::swap(regulars[i], regulars[RandomInt(static_cast<uint32_t>(count - 1))]);
    // Regulars whose car for this race is recorded as totalled are not dropped, only moved behind
    // the others. If the shuffle gives A, B, C and B is totalled, the order becomes A, C, B.
    std::vector<uint32_t> heldBack;
    for (uint32_t key : regulars) {
        const uint32_t car = Attrib::StringToKey(GManager::Get().GetCharacterCarForRace(key));
        const bool totalled =
            std::any_of(totalledPairs.begin(), totalledPairs.end(),
                        [&](const TotalledPair& p) { return p.character == key && p.car == car; });
        (totalled ? heldBack : raceList).push_back(key);
    }
    raceList.insert(raceList.end(), heldBack.begin(), heldBack.end());
}

// Filters raceList and nothing else, so BuildRaceList has to have run for this to offer anyone.
std::vector<uint32_t> GOfflineOpponentPicker::GetCandidates() {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return {};
    if (GetAllCharacters().empty()) Rebuild(nullptr);
    return Candidates(raceList, RaceColumn(*race), IsWheelieType(race->GetRaceType()));
}

// ---------------------------------------------------------------------------
// Online picker.

void GOnlineOpponentPicker::Rebuild(GHub* hub) {
    // The level comes from the hub's attribute and is 0 without one. Unlike the offline picker,
    // this one takes no hub opponents or wildcards, and keeps the order of the character root's
    // list.
    const int level = HubInt(hub, GHub::kLevel);
    characters.clear();
    for (const GCharacter* c : OpponentCharacters())
        if (CharacterInt(c, GCharacterKeys::kOpponentType) == kOpponentRegular && RangeHolds(c, level) &&
            !Contains(characters, c->GetKey()))
            characters.push_back(c->GetKey());
}

std::vector<uint32_t> GOnlineOpponentPicker::GetCandidates() {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return {};
    // The list is filled on first use, and then for level 0; to get the hub's level, Rebuild has
    // to be called with the hub beforehand.
    if (characters.empty()) Rebuild(nullptr);
    // The race at the hub's selected event decides a wheelie race; without
    // a hub no car is tested.
    bool wheelie = false;
    if (GHub* hub = CareerSectionPartsService::Get().CurrentHub()) {
        GRaceDatabase* db = GRaceDatabase::Get();
        const uint32_t key = hub->GetRaceKey(hub->GetSelectedEventIndex(), true);
        GRaceParameters* selected = db != nullptr ? db->FindRaceOrAlias(key) : nullptr;
        wheelie = selected != nullptr && IsWheelieType(selected->GetRaceType());
    }
    return Candidates(characters, RaceColumn(*race), wheelie);
}

// ---------------------------------------------------------------------------
// The manager.

GOpponentManager::GOpponentManager()
    : mOfflinePicker(new GOfflineOpponentPicker()), mOnlinePicker(new GOnlineOpponentPicker()) {}

// Opponents are destroyed first, while the pickers still exist and Get still returns this manager,
// so code run by their destructors can reach both.
GOpponentManager::~GOpponentManager() {
    DestroyAllOpponents();
    delete mOfflinePicker;
    delete mOnlinePicker;
    if (gManager == this) gManager = nullptr;
}

GOpponentManager* GOpponentManager::Get() {
    return gManager;
}

void CreateOpponentManager() {
    if (gManager == nullptr) gManager = new GOpponentManager();
}

void DestroyOpponentManager() {
    delete gManager;
    gManager = nullptr;
}

// The slot is marked as taken at once, before anything is built in it. Its object pointer stays
// null until the caller sets it, so the caller has to construct the opponent and store the
// pointer.
std::pair<int, void*> GOpponentManager::AllocateSlot(uint32_t kind) {
    for (int i = 0; i < kNumSlots; ++i)
        if (mSlots[i].kind == kSlotFree) {
            mSlots[i].kind = kind;
            return {i, mSlots[i].storage};
        }
    return {-1, nullptr};
}

// Shared path of the four creation methods. The key parameter is used only for the search; the
// constructor gets its own copy through args, and the map entry uses the key the new opponent
// reports.
template <class T, class... Args>
GOpponent* GOpponentManager::Create(uint32_t kind, uint32_t key, Args... args) {
    if (GOpponent* existing = FindOpponent(key)) return existing;
    const auto [index, storage] = AllocateSlot(kind);
    if (storage == nullptr) return nullptr; // every slot is in use
    GOpponent* opponent = new (storage) T(index, args...);
    mSlots[index].object = opponent;
    mOpponents[opponent->GetKey()] = opponent;
    return opponent;
}

// The key is passed twice: once for the search in Create and once as the constructor's argument
// after the slot index.
GOpponent* GOpponentManager::CreateOpponent(const char* name, uint32_t key) {
    return Create<GLocalHumanOpponent>(kSlotLocalHuman, key, key, name);
}

// If the key is already filed, the character and the number given here are ignored and the
// existing opponent is returned unchanged.
GOpponent* GOpponentManager::CreateLocalAIOpponent(uint32_t characterKey, uint32_t key, int aiNumber) {
    return Create<GLocalArtificalOpponent>(kSlotLocalAI, key, characterKey, key, aiNumber);
}

GOpponent* GOpponentManager::CreateRemoteHumanOpponent(const char* name, uint32_t key) {
    return Create<GRemoteHumanOpponent>(kSlotRemoteHuman, key, key, name);
}

GOpponent* GOpponentManager::CreateRemoteAIOpponent(uint32_t characterKey, uint32_t key) {
    return Create<GRemoteArtificalOpponent>(kSlotRemoteAI, key, characterKey, key);
}

GOpponent* GOpponentManager::FindOpponent(uint32_t key) const {
    const auto it = mOpponents.find(key);
    return it != mOpponents.end() ? it->second : nullptr;
}

GOpponent* GOpponentManager::FindOpponentForSimable(const IPlayer* player) const {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    HSIMABLE vehicle = simable != nullptr ? simable->GetInstanceHandle() : nullptr;
    // Opponents without a vehicle would compare equal to a null handle, so a null one must not
    // reach the search.
    if (vehicle == nullptr) return nullptr;
    for (const auto& [key, opponent] : mOpponents)
        if (opponent->GetSimable() == vehicle) return opponent;
    return nullptr;
}

// Counts local players from 0, so n = 1 means the second. Null comes back when there are fewer
// players or when that player's vehicle belongs to no opponent.
GOpponent* GOpponentManager::FindOpponentForPlayer(int n) const {
    if (n < 0) return nullptr;
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    for (int i = 0; i < n && player != nullptr; ++i)
        player = IPlayer::Next(player, PLAYER_LOCAL);
    return player != nullptr ? FindOpponentForSimable(player) : nullptr;
}

int GOpponentManager::RemoveKey(uint32_t key) {
    return mOpponents.erase(key) > 0 ? 1 : 0;
}

// Does not touch the map. The caller has to erase or replace the key's entry, or the map would
// keep a pointer to a destroyed object.
void GOpponentManager::DestroyInSlot(GOpponent* opponent) {
    // The slot number is stored inside the object, so it has to be read before the destructor
    // runs.
    const int slot = opponent->GetSlot();
    opponent->~GOpponent();
    // An opponent is only ever made in a slot; its index is checked all
    // the same before the slot is cleared.
    if (slot >= 0 && slot < kNumSlots) {
        mSlots[slot].kind = kSlotFree;
        mSlots[slot].object = nullptr;
        std::memset(mSlots[slot].storage, 0, kSlotStorage);
    }
}

// Works in two passes, since erasing an entry while walking the map would invalidate the iterator
// in use. Pointers are collected first, then each opponent is unfiled and destroyed.
void GOpponentManager::DestroyMarkedOpponents() {
    GOpponent* marked[kNumSlots];
    int n = 0;
    for (const auto& [key, opponent] : mOpponents)
        if (opponent->GetState() == GOpponent::kStateRemove && n < kNumSlots) marked[n++] = opponent;
    for (int i = 0; i < n; ++i) {
        RemoveKey(marked[i]->GetKey());
        DestroyInSlot(marked[i]);
    }
}

void GOpponentManager::DestroyAllOpponents() {
    // Each entry is erased before its opponent is destroyed, so the map never holds a dead
    // pointer. DestroyInSlot also clears the slot's object, which keeps the loop below from
    // destroying the same opponent twice.
    while (!mOpponents.empty()) {
        GOpponent* opponent = mOpponents.begin()->second;
        mOpponents.erase(mOpponents.begin());
        DestroyInSlot(opponent);
    }
    // Opponents whose key was removed still live in their slots.
    for (Slot& slot : mSlots)
        if (slot.object != nullptr) DestroyInSlot(slot.object);
}

void GOpponentManager::RefreshVehicleAI() {
    OpponentWorld& world = World();
    for (const auto& [key, opponent] : mOpponents) {
        HSIMABLE vehicle = opponent->GetSimable();
        if (vehicle != nullptr && world.HasVehicleFace(vehicle)) world.RefreshVehicleAI(vehicle);
    }
}

// Old and new opponent exist side by side during the handover, so a free slot is needed even
// though one is released at the end. With all 24 in use the attempt stops before anything has
// changed.
GOpponent* GOpponentManager::TakeOverRemoteAI(uint32_t key) {
    GOpponent* previous = FindOpponent(key);
    const GIArtificalOpponent* artificial = QueryOpponent<GIArtificalOpponent>(previous);
    // Only a computer driver run by another machine is taken over.
    if (artificial == nullptr || QueryOpponent<GIRemoteOpponent>(previous) == nullptr) return nullptr;
    const auto [index, storage] = AllocateSlot(kSlotLocalAI);
    if (storage == nullptr) return nullptr;
    const uint32_t characterKey = artificial->GetCharacterKey();
    // The key is unfiled now so that the new opponent can take it over. The old one stays alive in
    // its slot, because TakeOverVehicle still needs it.
    RemoveKey(key);
    auto* fresh = new (storage) GLocalArtificalOpponent(index, characterKey, key, -1);
    mSlots[index].object = fresh;
    fresh->TakeOverVehicle(*previous);
    mOpponents[fresh->GetKey()] = fresh;
    // Destroying by pointer leaves the map alone, so the entry just made for the new opponent
    // remains. The vehicle AI is refreshed only after the old opponent is gone.
    DestroyInSlot(previous);
    RefreshVehicleAI();
    return FindOpponent(key);
}

// Returns a copy of the picker's list of character keys, not the opponents that exist in the
// slots. The offline list is not filtered by car or race.
std::vector<uint32_t> GOpponentManager::GetCurrentOpponentList() const {
    return IsOnlineGameMode() ? mOnlinePicker->GetCharacters() : mOfflinePicker->GetAllCharacters();
}

bool GOpponentManager::AreAIOpponentsEnabled() const {
    // rivalListed is set only by a Rebuild that meets a rival in the hub's list, so the answer
    // reflects the last Rebuild, not the current hub.
    return !IsOnlineGameMode() && mOfflinePicker->rivalListed != 0;
}
