/*
 * Carries out the garage's operations on the player's cars: listing, pricing, describing, creating
 * and changing them, and recording race results per blueprint. A command keeps its arguments and
 * results in its own members; typically its Execute finds a car by handle in the player car
 * database, goes on to that car's customisation record, and works on one of the three blueprint
 * slots held there. Commands build on one another: hub set-up asks a hub for its race modes, lists
 * the cars for each mode, then stores the chosen handles in the career tables. The car database,
 * the career object and the list of online rows are shared state, so the order of changes matters
 * where one step reads what another wrote.
 */
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/DALPerformance.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "core/String.h"
#include "frontend/dal/DALEvent.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceDayRecord.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace {

using namespace DALCarAttributes;

// A stock car with this name is listed at price 0 at all times; the one named by kCodeCarName is
// listed at 0 only while the free-prices code is active.
constexpr uint32_t kFreeCarName = 0xF73D5969;
constexpr uint32_t kCodeCarName = 0x66479D2F;
constexpr int kFreePricesCode = 16;
constexpr uint32_t kHubKind = 0xD335030B;
// Tested as a bit of the hub kind, after kind 6 has been dealt with as a whole number. Kind 9
// (binary 1001) has the bit, kind 5 (binary 0101) does not.
constexpr int32_t kCustomHubBit = 0x8;
// Hub attributes indexed by race mode 0-3. Each holds a preset's name as text, which is hashed
// into the preset's key.
constexpr uint32_t kHubPresetCars[4] = {0xADC9658F, 0xB2F598CD, 0x790E34E3, 0x61739EA2};
constexpr uint32_t kChallengePresetName = 0x6762B873;
constexpr uint32_t kChallengePresetMode = 0xE9467937;
constexpr uint32_t kGuidOwner = 0x1C6978; // 1,862,008
constexpr int kUserIdItem = 12005;
constexpr int kUserNameItem = 12019;
constexpr int32_t kGuidOwnerType = 11;
constexpr int32_t kUserOwnerType = 1;

// A blueprint's row, kept under the title-wide owner and qualified with its
// GUID; a creator's row, kept under the creator's user id.
void GuidRow(int stat, float value, const char* user, int kind, const char* guid) {
    TheOnlineStatUpdateList().Add(stat, value, user, kind, kGuidOwner, kGuidOwnerType, "%s", guid);
}
// Adds 1 to a creator's tally. Throughout these rows, kind 3 goes with counts of 1, kind 2 with
// figures where lower is better and kind 1 with figures where higher is better.
void CreatorRow(int stat, uint32_t creator) {
    TheOnlineStatUpdateList().Add(stat, 1.0f, nullptr, 3, creator, kUserOwnerType, "");
}

// May be null, so the helpers below and the commands test it before use.
FEPlayerCarDB* DB() {
    return GetPlayerCarDB();
}

FEPlayerCarEntry* Car(int32_t handle) {
    FEPlayerCarDB* db = DB();
    return db != nullptr ? db->FindCarByHandle(handle) : nullptr;
}

// Accepts a null car so that Record(Car(handle)) can be chained. A non-null result therefore
// proves that the car was found, and callers rely on this when they use the car after testing only
// the record.
FECustomizationRecord* Record(const FEPlayerCarEntry* car) {
    FEPlayerCarDB* db = DB();
    return car != nullptr && db != nullptr ? car->GetCustomization(*db) : nullptr;
}

// Null when the car has no career record; Damage then reads as 0.
FECarCareerRecord* Career(const FEPlayerCarEntry& car) {
    FEPlayerCarDB* db = DB();
    return db != nullptr && car.mCareer != FEPlayerCarEntry::kNoRecord ? db->GetCareerRecord(car.mCareer)
                                                                       : nullptr;
}

bool FreePricesCode() {
    return EasterEggs::Get().IsCodeActive(kFreePricesCode);
}

// Mode 4 as the wanted mode stands for every mode; otherwise the two must be equal.
bool ModeMatches(int carMode, int mode) {
    return mode == 4 || carMode == mode;
}

// Key 0 means no preset and is not looked up.
const Attrib::Collection* PresetCollection(uint32_t key) {
    return key != 0 ? Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, key) : nullptr;
}

int PresetInt(uint32_t presetKey, uint32_t attribute) {
    const Attrib::Instance preset(PresetCollection(presetKey));
    return GameplayAttrib::Read<int32_t>(&preset, attribute);
}

// A stored mode outside 0-3 becomes 4. As ModeMatches compares it with the wanted mode, such a
// preset shows up only when all modes are asked for.
int PresetMode(uint32_t presetKey) {
    const int mode = PresetInt(presetKey, kPresetMode);
    return mode >= 0 && mode <= 3 ? mode : 4;
}

// The caller chooses price, mode and extra, since they differ by list: customisable cars pass
// their damage as the extra, while the stock, preset and shared lists pass 0.
DALCarListEntry EntryOf(const FEPlayerCarEntry& car, int32_t price, int32_t mode, float extra) {
    DALCarListEntry e;
    e.mNameHash = car.GetNameHash();
    e.mLogoHash = car.GetManufacturerLogoHash();
    e.mSecondaryLogoHash = car.GetSecondaryLogoHash();
    e.mPrice = price;
    e.mDriveType = car.GetDriveType();
    e.mHandle = car.mHandle;
    e.mMode = mode;
    e.mExtra = extra;
    return e;
}

float Damage(const FEPlayerCarEntry& car) {
    const FECarCareerRecord* career = Career(car);
    return career != nullptr ? career->mDamage : 0.0f;
}

// The car's own price: frontend word 4 when it has a customisation record.
int CarPrice(const FEPlayerCarEntry& car) {
    return Record(&car) != nullptr ? car.GetPrice() : 0;
}

// Sums the prices of the parts fitted in one blueprint slot. Empty positions, and parts for which
// no price is found, add nothing. The caller must have checked that the slot is 0-2.
int PartsPrice(const FECustomizationRecord& record, int slot) {
    FECarDataSource& data = GetFECarDataSource();
    int total = 0;
    for (int s = 0; s < FEBlueprint::kNumPartSlots; ++s) {
        const uint16_t id = record.mBlueprints[slot].GetPartId(s);
        if (id == FEBlueprint::kNoPart) continue;
        int group, part, element, price = 0;
        UnpackPartRef(id, &group, &part, &element);
        if (data.GetPartPrice(record.mCarTypeKey, group, part, element, &price)) total += price;
    }
    return total;
}

// Visits the body-kit collections in table order.
template <class F> void ForEachBodyKit(F visit) {
    // The visitor gets each collection with its body-kit type and returns true to go on, false to
    // stop. The guard allows at most one step more than the collection count, so the walk ends
    // even if the chain of keys were to loop.
    const Attrib::Class* kits = Attrib::Database::Get().GetClass(kBodyKitClass);
    if (kits == nullptr) return;
    uint32_t guard = kits->GetCollectionCount() + 1;
    for (uint32_t key = kits->GetFirstCollectionKey(); key != 0 && guard-- > 0;
         key = kits->GetNextCollectionKey(key)) {
        const Attrib::Collection* kit = kits->GetCollection(key);
        if (kit == nullptr) continue;
        const Attrib::Instance instance(kit);
        if (!visit(kit, GameplayAttrib::Read<int32_t>(&instance, kBodyKitType))) return;
    }
}

// Kit numbers of 16 and above, and kits without a price, cost 0. The number is unsigned, so a
// negative value converted to it is also turned away.
int KitPrice(const Attrib::Collection* kit, uint32_t number) {
    CarPartDatabase::CarPartPrice price{};
    return number < 16 && CarPartDatabase::GetPartPrice(kit, int(number), &price) ? price.mPrice : 0;
}

// Uses the first collection whose type equals the slot's body-kit type and stops there. The result
// stays 0 when no type matches.
int BodyKitPrice(const FECustomizationRecord& record, int slot) {
    int result = 0;
    ForEachBodyKit([&](const Attrib::Collection* kit, int32_t type) {
        if (uint32_t(type) != record.mBodyKitType[slot]) return true;
        result = KitPrice(kit, record.mBodyKitNumber[slot]);
        return false;
    });
    return result;
}

// The bought parts (flag clear) and the unlocked kits' prices.
int BoughtPartsAndKitsValue(const FECustomizationRecord& record) {
    FEPlayerCarDB* db = DB();
    int value = db != nullptr ? db->GetInventoryValue(record, record.mCarTypeKey) : 0;
    ForEachBodyKit([&](const Attrib::Collection* kit, int32_t type) {
        if (type < 0 || type > 3) return true;
        // Bit n of the mask stands for kit n. Only the lowest set bit counts for each collection:
        // a mask of 6 (binary 0110) adds the price of kit 1 and then leaves the loop.
        for (uint32_t n = 0; n < 4; ++n)
            if (record.mUnlockedKits[type] & (1u << n)) {
                value += KitPrice(kit, n);
                break;
            }
        return true;
    });
    return value;
}

// Car, fitted parts and body kit together: a car of 30000 with parts worth 4500 and a kit of 1500
// gives 36000. A slot outside 0-2 gives the car's price alone, and a car without a customisation
// record gives 0, because CarPrice does.
int TotalValue(const FEPlayerCarEntry& car, int slot) {
    const FECustomizationRecord* record = Record(&car);
    if (record == nullptr || slot < 0 || slot > 2) return CarPrice(car);
    return CarPrice(car) + PartsPrice(*record, slot) + BodyKitPrice(*record, slot);
}

// Asks the DAL for an item with one argument. The fallback is put back when the item is not
// handled, so a value written by a call that then failed cannot leak out.
int DalInt(int id, int a, int fallback) {
    int v = fallback;
    if (!DALManager::Get().GetInt(id, &v, a, -1, -1)) v = fallback;
    return v;
}

// The buffer is emptied first, so it must hold at least one character; callers look at the return
// value before using the text.
bool DalString(int id, char* out, int size) {
    out[0] = '\0';
    return DALManager::Get().GetString(id, out, size, -1, -1, -1);
}

// The car's physics for a blueprint, measured for a mode.
bool MeasureBlueprint(const FEBlueprint& bp, uint32_t carTypeKey, uint32_t vehicleKey, int mode,
                      Physics::Info::CorrectedPerformance& out, float& massKg, float& redLine) {
    // Allocated on the heap without throwing, so running out of memory ends as a plain false, the
    // same as a ride that cannot be built.
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (!ride || !GetFECarDataSource().BuildRide(ride.get(), carTypeKey, bp, 0)) return false;
    bool measured = false;
    {
        // The inner block ends the life of this instance before CollectGarbage runs below, so the
        // upgraded physics data is no longer held by it at that point.
        Attrib::Instance pvehicle;
        if (DALApplyRidePhysics(*ride, vehicleKey, pvehicle)) {
            out.Build(pvehicle, mode);
            // Mass and red line live in the vehicle collection the physics
            // record names, as the dyno reads them.
            massKg = redLine = 0.0f;
            // Mass and red line stay 0 when the reference vehicle is not valid, yet the
            // measurement still counts as done because the performance figures were built.
            const Physics::VehicleView vehicle(Physics::Info::ReferenceVehicle(pvehicle, 0));
            if (vehicle.IsValid()) {
                massKg = vehicle.Float(Physics::VehicleLayout::kMass);
                redLine = vehicle.Float(Physics::VehicleLayout::kRedLineRpm);
            }
            measured = true;
        }
    }
    Physics::Upgrades::CollectGarbage();
    return measured;
}

// Slot ids are resolved from the names at each call, so the test follows the slot table and needs
// no fixed numbers here.
bool IsBodyMorphSlot(int slot) {
    static const char* const kNames[] = {"BODY",      "EXHAUST",    "HOOD",    "ROLL_CAGE",   "ROOFSCOOP",
                                         "SEAT_LEFT", "SEAT_RIGHT", "SPOILER", "WHEEL_FRONT", "TIRE_FRONT"};
    for (const char* name : kNames)
        if (GetCarSlotIDFromName(name) == slot) return true;
    return false;
}

// Keeps the smaller positive value (a stored 0 takes any value).
void KeepLowest(float& stored, float value) {
    // A NaN would otherwise be taken by an empty record. With 62.5 stored, 61.0 replaces it, while
    // 63.0 and 0 leave it alone.
    if (std::isnan(value)) return;
    if (stored == 0.0f || (stored > value && value > 0.0f)) stored = value;
}
void KeepHighest(float& stored, float value) {
    // A NaN never compares greater, so it cannot replace the stored value. Neither can a negative
    // value when 0 is stored.
    if (value > stored) stored = value;
}

// A new GUID in slot 0..2 of a record, made from this machine and now.
void GiveNewGuid(FECustomizationRecord& record, int slot) {
    // Room for 12 address characters, 8 hex digits and the terminator.
    char text[21];
    MakeBlueprintGuid(uint32_t(std::time(nullptr)), text);
    record.SetGuidFromText(slot, text);
}

// The car of a preset key, else the default preset's.
FEPlayerCarEntry* PresetCar(uint32_t presetKey) {
    // A preset key with no collection behind it is not searched for among the cars; it goes
    // straight to the default preset. The result can still be null when the database has no car
    // for the default either.
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return nullptr;
    FEPlayerCarEntry* car =
        PresetCollection(presetKey) != nullptr ? db->FindCarBySecondKey(presetKey) : nullptr;
    if (car == nullptr) car = db->FindCarBySecondKey(kDefaultPreset);
    return car;
}

} // namespace

// Joins 12 characters of machine address and the time as 8 upper-case hex digits. The address text
// "$ab12" at 60 seconds gives AB1200000000 followed by 0000003C. A short or absent address leaves
// zeros in the remaining places, so the text is always 20 characters long.
void MakeBlueprintGuid(uint32_t seconds, char out[21]) {
    const char* address = DALMachineAddressService::Get().GetMachineAddressText();
    char digits[13] = "000000000000";
    if (address != nullptr) {
        // A leading dollar sign is not part of the address and would use up one of the 12 places.
        if (*address == '$') ++address;
        for (int i = 0; i < 12 && address[i] != '\0'; ++i)
            digits[i] = char(std::toupper(static_cast<unsigned char>(address[i])));
    }
    std::snprintf(out, 21, "%s%08X", digits, unsigned(seconds));
}

// Appends the parts on offer for a car type and slot and does not clear the list first. The result
// is left as it was when the slot has no parts list.
void BuildSlotPartsList(uint32_t carTypeKey, int slot, std::vector<DALSelectablePart>& out) {
    CarPartDatabase::CarPartsList list{};
    if (!CarPartDatabase::GetPartsList(carTypeKey, slot, &list)) return;
    // Both ends of the range are included. The second test caps the walk at 4096 positions,
    // whatever range the table gives.
    for (int n = list.mFirst; n <= list.mLast && n - list.mFirst < 4096; ++n) {
        CarPart part{};
        // Positions without a part, or whose reference cannot be packed, are skipped and do not
        // end the list.
        if (!CarPartDatabase::GetPartByIndex(&part, carTypeKey, list.mListIndex, n, 0, slot)) continue;
        uint16_t ref = 0;
        if (!PackPartRef(list.mListIndex, n, 0, &ref)) continue;
        // The lock service is asked only about parts with this unlock kind; parts of other kinds
        // are offered without a check.
        if (CarPartDatabase::GetPartUnlockKind(part.mCollection) == 0x5726A0B8 &&
            DALGaragePartsService::Get().IsPartLocked(carTypeKey, int16_t(ref)))
            continue;
        out.push_back({int16_t(ref), 0});
    }
}

void NullDALGarageParts::AppendBodyMorphParts(uint32_t carTypeKey, int slot,
                                              std::vector<DALSelectablePart>& out) {
    // Every standard part is offered twice, as variant 0 and variant 1, next to each other: three
    // parts give six entries. AddMarkerPartToInventory takes the first match, so with this list it
    // stores variant 0.
    std::vector<DALSelectablePart> standard;
    BuildSlotPartsList(carTypeKey, slot, standard);
    for (const DALSelectablePart& p : standard) {
        out.push_back({p.part, 0});
        out.push_back({p.part, 1});
    }
}

namespace DALVehicleCommands {

// --- lists ---

bool GetStockCars::Execute() {
    // Cleared before anything can fail, so running the command again never leaves old rows behind.
    mCars.clear();
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    for (const FEPlayerCarEntry& car : db->mEntries) {
        if (!car.InUse() || !car.HasRaceMode() || !(car.mFlags & kCarFlagStock)) continue;
        DALCarListEntry e = EntryOf(car, car.GetPrice(), 4, 0.0f);
        // The price is changed in the list row only; the car entry keeps its own.
        if (e.mNameHash == kFreeCarName || (e.mNameHash == kCodeCarName && FreePricesCode())) e.mPrice = 0;
        mCars.push_back(e);
    }
    return true;
}

// Lists the preset cars at price 0, each with the mode read from its preset. A car whose preset
// collection cannot be found is left out.
bool GetPresetCars::Execute() {
    mCars.clear();
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    for (const FEPlayerCarEntry& car : db->mEntries) {
        if (!car.InUse() || !car.HasRaceMode() || !(car.mFlags & kCarFlagPresetKind0)) continue;
        if (PresetCollection(car.mPresetKey) == nullptr) continue;
        mCars.push_back(EntryOf(car, 0, PresetMode(car.mPresetKey), 0.0f));
    }
    return true;
}

// Lists the player's own cars for one mode, or for all with mode 4. With a handle other than -1,
// only cars sharing that car's vehicle key are kept.
bool GetCustomizableCars::Execute() {
    mCars.clear();
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    uint32_t vehicle = 0;
    if (mHandle != -1) {
        const FEPlayerCarEntry* of = db->FindCarByHandle(mHandle);
        // An unknown handle is answered with an empty list and success; only an absent database
        // counts as failure.
        if (of == nullptr) return true;
        vehicle = of->mVehicleKey;
    }
    for (const FEPlayerCarEntry& car : db->mEntries) {
        if (!car.InUse() || !car.HasRaceMode() || !(car.mFlags & kCarFlagCustomizable)) continue;
        const int mode = int(car.GetCarMode());
        if (!ModeMatches(mode, mMode) || (mHandle != -1 && car.mVehicleKey != vehicle)) continue;
        mCars.push_back(EntryOf(car, car.GetPrice(), mode, Damage(car)));
    }
    return true;
}

// Filters by mode as the customisable list does, but reports price 0 and no damage.
bool GetSharedBlueprintCars::Execute() {
    mCars.clear();
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    for (const FEPlayerCarEntry& car : db->mEntries) {
        if (!car.InUse() || !car.HasRaceMode() || !(car.mFlags & kCarFlagShared)) continue;
        const int mode = int(car.GetCarMode());
        if (ModeMatches(mode, mMode)) mCars.push_back(EntryOf(car, 0, mode, 0.0f));
    }
    return true;
}

bool GetCarsForHub::Execute() {
    GKelmorathGame* game = GKelmorathGame::Get();
    return ExecuteFor(game != nullptr ? game->GetHubByIndex(mHubIndex) : nullptr);
}

// Fills mCars and mKinds in step: entry i of one belongs to entry i of the other, with kind 1 for
// the player's own cars and 2 for presets. Any new branch must push to both. A null hub skips the
// hub rules and ends with the default preset.
bool GetCarsForHub::ExecuteFor(GHub* hub) {
    mCars.clear();
    mKinds.clear();
    mFlags = 0;
    mSpecialDragRaces = false;
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    auto addPreset = [&](uint32_t presetKey) {
        GetPresetCarInfo info(presetKey, mMode);
        info.Execute();
        DALCarListEntry e;
        e.mNameHash = info.mNameHash;
        e.mLogoHash = info.mLogoHash;
        e.mSecondaryLogoHash = info.mSecondaryLogoHash;
        e.mDriveType = info.mDriveType;
        e.mHandle = info.mHandle;
        e.mMode = info.mMode;
        mCars.push_back(e);
        mKinds.push_back(2);
    };
    // Starts from the customisable cars of the wanted mode and keeps those the given test accepts.
    auto addCustomizable = [&](auto accept) {
        GetCustomizableCars list(mMode);
        list.Execute();
        for (const DALCarListEntry& e : list.mCars)
            if (accept(e)) {
                mCars.push_back(e);
                mKinds.push_back(1);
            }
    };
    if (hub != nullptr) {
        const int32_t kind = GameplayAttrib::Read<int32_t>(hub, kHubKind);
        if (kind == 6) {
            if (hub->IsChallengeHub()) {
                // The attribute table has four entries, so the mode is checked before it is used
                // as an index. Without a name the key is 0, which PresetCar turns into the default
                // preset.
                const char* name =
                    mMode >= 0 && mMode <= 3 ? GameplayAttrib::ReadText(hub, kHubPresetCars[mMode]) : nullptr;
                addPreset(name != nullptr ? Attrib::StringToKey(name) : 0);
            } else {
                // The extra of a customisable entry is its damage, so cars with damage of 1.0 or
                // more are left out here.
                addCustomizable([](const DALCarListEntry& e) { return e.mExtra < 1.0f; });
            }
        } else {
            // The highest level allowed in this hub; 4 applies when the DAL does not answer.
            const int limit = DalInt(14016, -1, 4);
            const bool raceDay = (kind & kCustomHubBit) != 0;
            // The record is filled only for hubs with the custom bit. The test below checks
            // raceDay first, so an unfilled record is never asked whether it is a challenge.
            Gameplay::GHubRecord record;
            if (raceDay) hub->GetHubRecord(record);
            const bool challenge = raceDay && record.IsChallenge();
            if (!challenge)
                addCustomizable([&](const DALCarListEntry& e) {
                    const FEPlayerCarEntry* car = db->FindCarByHandle(e.mHandle);
                    const FECustomizationRecord* r = Record(car);
                    const int slot = car != nullptr ? car->GetActiveBlueprint() : 3;
                    return r != nullptr && slot >= 0 && slot < 3 && int(r->mLevel[slot]) <= limit;
                });
            // A challenge that allows its race-day car offers just that one preset. A challenge
            // that does not allow it gets the ordinary presets, but none of the player's own cars.
            if (challenge && mAllowRaceDayCar) {
                addPreset(mMode >= 0 && mMode <= 4 ? record.GetPresetCar(mMode) : 0);
                mFlags |= kPresetAdded;
            } else {
                for (const FEPlayerCarEntry& car : db->mEntries) {
                    if (!car.InUse() || !car.HasRaceMode() || !(car.mFlags & kCarFlagPresetKind0)) continue;
                    if (PresetCollection(car.mPresetKey) == nullptr) continue;
                    if (!ModeMatches(PresetMode(car.mPresetKey), mMode)) continue;
                    // The preset's stored level is raised by one before the comparison: a stored 2
                    // counts as 3 and passes with a limit of 3 but not with 2.
                    if (PresetInt(car.mPresetKey, kPresetLevel) + 1 > limit) continue;
                    mCars.push_back(EntryOf(car, 0, PresetMode(car.mPresetKey), 0.0f));
                    mKinds.push_back(2);
                }
            }
        }
    }
    // Whatever the filters removed, the list ends up with an entry. The flag tells the caller that
    // a preset was put in by rule and did not come from the normal search.
    if (mCars.empty()) {
        addPreset(kDefaultPreset);
        mFlags |= kPresetAdded;
    }
    // Only for mode 2. The hub's first 256 races at most are looked at, and one with event code
    // 29, 30 or 31 is enough to set the flag. An unanswered code reads as 0 and does not count.
    if (mMode == 2 && hub != nullptr) {
        GRaceDatabase* races = GRaceDatabase::Get();
        const uint32_t n = hub->GetRaceCount(false);
        for (uint32_t i = 0; i < n && i < 256 && races != nullptr; ++i) {
            const GRaceParameters* race = races->FindRace(hub->GetRaceKey(int(i), false));
            if (race == nullptr) continue;
            const int code = DalInt(3013, int(const_cast<GRaceParameters*>(race)->GetEventIDHash()), 0);
            if (code >= 29 && code <= 31) mSpecialDragRaces = true;
        }
    }
    return true;
}

// Searches the full customisable list, mode 4, for the handle. The answer is in mResult; Execute
// itself returns true either way.
bool IsCustomizableCar::Execute() {
    GetCustomizableCars list(4);
    list.Execute();
    mResult = 0;
    for (const DALCarListEntry& e : list.mCars)
        if (e.mHandle == mHandle) mResult = 1;
    return true;
}

// --- single cars ---

bool GetPresetCarInfo::Execute() {
    // Falls back to the default preset's car, so the handle returned may belong to a different
    // preset from the one asked for.
    const FEPlayerCarEntry* car = PresetCar(mPresetKey);
    if (car == nullptr) return false;
    mNameHash = car->GetNameHash();
    mLogoHash = car->GetManufacturerLogoHash();
    mSecondaryLogoHash = car->GetSecondaryLogoHash();
    mDriveType = car->GetDriveType();
    mHandle = car->mHandle;
    // Asking for mode 4 returns the preset's own mode; any other request is handed back as it
    // came.
    mMode = mRequestedMode == 4 ? PresetMode(car->mPresetKey) : mRequestedMode;
    return true;
}

// Answers only for customisable or shared cars. A stock or preset handle fails and leaves the
// results untouched.
bool GetCareerOrSharedCarInfo::Execute() {
    const FEPlayerCarEntry* car = Car(mCar);
    if (car == nullptr || !(car->mFlags & (kCarFlagCustomizable | kCarFlagShared))) return false;
    mNameHash = car->GetNameHash();
    mLogoHash = car->GetManufacturerLogoHash();
    mSecondaryLogoHash = car->GetSecondaryLogoHash();
    mPrice = car->GetPrice();
    mDriveType = car->GetDriveType();
    mHandle = car->mHandle;
    mMode = int(car->GetCarMode());
    mDamage = Damage(*car);
    return true;
}

bool GetPVehicleKey::Execute() {
    const FEPlayerCarEntry* car = Car(mHandle);
    if (car == nullptr) return false;
    mVehicleKey = car->mVehicleKey;
    return true;
}

// Works out the tier from a ride if one is given, otherwise from the car's active blueprint or
// from a preset. The value 4 set first remains when a later step fails.
bool GetTierForCustomizableCar::Execute() {
    mTier = 4;
    FECarDataSource& data = GetFECarDataSource();
    FEBlueprint bp;
    uint32_t carType = 0, vehicle = mVehicleKey;
    if (mRide != nullptr) {
        if (!data.ReadRide(mRide, &bp, nullptr, nullptr)) return false;
        carType = bp.mCarTypeKey;
    } else {
        const FEPlayerCarEntry* car = Car(mHandle);
        if (car == nullptr) return false;
        carType = car->GetCarTypeKey();
        vehicle = car->mVehicleKey;
        // The handle is also tried as a preset key. If a preset collection has that key, the
        // blueprint is built from the preset and not read from the customisation record.
        if (PresetCollection(uint32_t(mHandle)) != nullptr) {
            if (!data.BuildPresetRide(carType, uint32_t(mHandle), car->mStoredRide != 0, &bp, nullptr,
                                      nullptr))
                return false;
        } else {
            const FECustomizationRecord* record = Record(car);
            const int slot = car->GetActiveBlueprint();
            if (record == nullptr || slot < 0 || slot > 2) return false;
            bp = record->mBlueprints[slot];
            carType = record->mCarTypeKey;
        }
    }
    int level = 0;
    if (!data.ComputePerformanceLevel(bp, carType, vehicle, mMode, &level)) return false;
    // Levels start at 0 and tiers at 1, so level 0 becomes tier 1.
    mTier = level + 1;
    return true;
}

// Levels 0-3 pick a row of the table; any other level gives opaque white.
bool GetLevelColour::Execute() {
    static const int kColours[4][4] = {
        {110, 230, 200, 255}, {20, 240, 210, 255}, {20, 200, 240, 255}, {0, 120, 255, 255}};
    const int* c = mLevel >= 0 && mLevel <= 3 ? kColours[mLevel] : nullptr;
    mRed = c ? c[0] : 255;
    mGreen = c ? c[1] : 255;
    mBlue = c ? c[2] : 255;
    mAlpha = c ? c[3] : 255;
    return true;
}

bool GetModeHashes::Execute() {
    static const char* const kIcons[4] = {"MODE_ICON_GRIP", "MODE_ICON_DRIFT", "MODE_ICON_DRAG",
                                          "MODE_ICON_SPEED"};
    static const char* const kCustomize[4] = {"MODE_ICON_GRIP_CUSTOMIZE", "MODE_ICON_DRIFT_CUSTOMIZE",
                                              "MODE_ICON_DRAG_CUSTOMIZE", "MODE_ICON_SPEED_CUSTOMIZE"};
    static const uint32_t kNames[4] = {0x94E293B4, 0x30FEBFBB, 0x94E0ED80, 0xA43F4555};
    if (mMode >= 0 && mMode <= 3) {
        mIconHash = StringHash(kIcons[mMode]);
        mCustomizeIconHash = StringHash(kCustomize[mMode]);
        mNameHash = kNames[mMode];
        return true;
    }
    // Modes outside 0-3 get the no-cars icon. Only 4 and -1 also set the customise icon; for other
    // values that member keeps what it held. Mode -1 has a name hash of its own.
    mIconHash = StringHash("NOCARS_ICONS");
    if (mMode == 4 || mMode == -1) mCustomizeIconHash = StringHash("NOCARS_ICONS");
    mNameHash = mMode == -1 ? 0x76995CCC : 0x003DF25C;
    return true;
}

bool MaximumPurchasedCarsReached::Execute() {
    FEPlayerCarDB* db = DB();
    mLimit = FEPlayerCarDB::kMaxPurchasedCars;
    // True from the limit upwards, so no further car may be bought once the count equals it. The
    // limit is reported even without a database.
    mReached = db != nullptr && db->CountPurchasedCars() > FEPlayerCarDB::kMaxPurchasedCars - 1;
    return db != nullptr;
}

// --- costs ---

bool GetCarTotalValue::Execute() {
    const FEPlayerCarEntry* car = Car(mHandle);
    if (car == nullptr) return false;
    mValue = TotalValue(*car, mSlot);
    return true;
}

bool GetPurchaseBlueprintCost::Execute() {
    const FEPlayerCarEntry* car = Car(mHandle);
    if (car == nullptr) return false;
    // A shared blueprint is kept in slot 0 of its car, so that slot is the one priced.
    mCost = TotalValue(*car, 0);
    return true;
}

// Charges for what the target car does not own yet. With parts of 500, 700 and 900, the second
// already in the target's inventory, and a locked kit of 1000, the cost is 500 + 900 + 1000 =
// 2400.
bool GetApplySharedBlueprintCost::Execute() {
    FEPlayerCarDB* db = DB();
    const FECustomizationRecord* source = Record(Car(mSource));
    const FECustomizationRecord* target = Record(Car(mTarget));
    if (db == nullptr || source == nullptr || target == nullptr) return false;
    FECarDataSource& data = GetFECarDataSource();
    int cost = 0;
    for (int s = 0; s < FEBlueprint::kNumPartSlots; ++s) {
        const uint16_t id = source->mBlueprints[0].GetPartId(s);
        if (id == FEBlueprint::kNoPart) continue;
        uint8_t flag = 0;
        if (db->FindInventoryPart(*target, int16_t(id), 0, &flag)) continue;
        int group, part, element, price = 0;
        UnpackPartRef(id, &group, &part, &element);
        if (data.GetPartPrice(source->mCarTypeKey, group, part, element, &price)) cost += price;
    }
    if (!target->IsBodyKitUnlocked(source->mBodyKitType[0], source->mBodyKitNumber[0]))
        cost += BodyKitPrice(*source, 0);
    mCost = cost;
    return true;
}

// Gives back 40% of the car's price, 20% of the bought parts and unlocked kits, and 10% of the kit
// on the chosen blueprint. With 20000, 5000 and 1000 that is 8000 + 1000 + 100 = 9100.
bool GetResaleValue::Execute() {
    const FEPlayerCarEntry* car = Car(mHandle);
    const FECustomizationRecord* record = Record(car);
    if (car == nullptr || record == nullptr || mSlot < 0 || mSlot > 2) return false;
    float value = 0.0f;
    // A car that was free through the code brings back nothing for itself; its parts and kits
    // still count.
    const bool freeCar = car->GetNameHash() == kCodeCarName && FreePricesCode();
    if (!(car->mFlags & kCarFlagNoOwnPrice) && !freeCar) value += 0.4f * float(CarPrice(*car));
    value += 0.2f * float(BoughtPartsAndKitsValue(*record));
    value += 0.1f * float(BodyKitPrice(*record, mSlot));
    mValue = value;
    return true;
}

// --- blueprints ---

bool GetBlueprintInfo::Execute() {
    // Returns one row for each of the three slots, in slot order, so a row's index is its slot
    // number. GetActiveBlueprintNumber depends on this.
    mRows.clear();
    const FEPlayerCarEntry* car = Car(mHandle);
    const FECustomizationRecord* record = Record(car);
    if (record == nullptr) return false;
    for (int slot = 0; slot < 3; ++slot) {
        DALBlueprintRow row;
        record->GetBlueprintName(slot, row.mName, sizeof(row.mName));
        row.mActive = record->mActiveSlot == uint32_t(slot) ? 1 : 0;
        row.mResetToStock = record->mResetToStock[slot];
        row.mStockName = record->mStockName[slot];
        row.mNameState = record->mNameState[slot];
        row.mShared = car->MatchesFilter(0x000F0004) ? 1 : 0;
        mRows.push_back(row);
    }
    return true;
}

bool GetActiveBlueprintNumber::Execute() {
    GetBlueprintInfo info(mHandle);
    info.Execute();
    // 3 means that no slot is active. It also stands when the car has no record, since the row
    // list is then empty.
    mSlot = 3;
    for (size_t i = 0; i < info.mRows.size(); ++i)
        if (info.mRows[i].mActive) mSlot = int(i);
    return true;
}

// Range and car are tested before the slot is changed; mResult and the return value say the same
// thing.
bool SetActiveBlueprint::Execute() {
    FEPlayerCarEntry* car = Car(mHandle);
    mResult = car != nullptr && mSlot >= 0 && mSlot < 3 && car->SetActiveBlueprint(mSlot) ? 1 : 0;
    return mResult == 1;
}

bool SetBlueprintToStock::Execute() {
    FEPlayerCarEntry* car = Car(mHandle);
    FECustomizationRecord* record = Record(car);
    mResult = 0;
    if (record == nullptr || mSlot < 0 || mSlot > 2 || !record->ResetBlueprintToStock(mSlot)) return false;
    // The stored level belongs to the old parts, so it is worked out again after the reset.
    // GetCarsForHub filters on that level.
    record->RecomputeLevel(mSlot, car->mVehicleKey);
    mResult = 1;
    return true;
}

bool ClearBlueprint::Execute() {
    FECustomizationRecord* record = Record(Car(mHandle));
    mResult = record != nullptr && mSlot >= 0 && mSlot < 3 && record->ClearBlueprint(mSlot) ? 1 : 0;
    return mResult == 1;
}

// Gives the car a new mode and drops its old set-ups. Slot 0 is reset and made active before slots
// 1 and 2 are cleared, so the active slot is not one of those being emptied. Levels are recomputed
// once all three slots have changed.
bool ChangeCarMode::Execute() {
    FEPlayerCarEntry* car = Car(mHandle);
    FECustomizationRecord* record = Record(car);
    if (record == nullptr || mMode < 0 || uint32_t(mMode) > FEBlueprint::kMaxBlueprintType) return false;
    record->ResetBlueprintToStock(0);
    car->SetActiveBlueprint(0);
    record->ClearBlueprint(1);
    record->ClearBlueprint(2);
    record->RecomputeLevels(car->mVehicleKey, false);
    car->SetCarMode(uint32_t(mMode));
    return true;
}

// Describes a blueprint taken either from a ride or from a car's slot. A ride brings no race
// statistics or name, and uses the mode and vehicle key given to the command; a stored blueprint
// uses its own type and its car's vehicle key.
bool GetBlueprintSummary::Execute() {
    const FEBlueprint* bp = nullptr;
    FEBlueprint fromRide;
    uint32_t carType = 0, vehicle = mVehicleKey;
    const FEBlueprintRaceStats* stats = nullptr;
    int mode = mMode;
    // Shown when neither the blueprint nor the user profile supplies a name.
    StrCpyTruncate(mName, "UNKNOWN PLAYER", sizeof(mName));
    if (mRide != nullptr) {
        if (!GetFECarDataSource().ReadRide(mRide, &fromRide, nullptr, nullptr)) return false;
        bp = &fromRide;
        carType = fromRide.mCarTypeKey;
    } else {
        const FEPlayerCarEntry* car = Car(mHandle);
        const FECustomizationRecord* record = Record(car);
        if (record == nullptr || mSlot < 0 || mSlot > 2) return false;
        bp = &record->mBlueprints[mSlot];
        carType = record->mCarTypeKey;
        vehicle = car->mVehicleKey;
        stats = &record->mStats[mSlot];
        mode = int(bp->mBlueprintType);
        bp->GetName(mName, sizeof(mName));
        if (mName[0] == '\0') {
            char user[64];
            if (DalString(kUserNameItem, user, sizeof(user))) StrCpyTruncate(mName, user, sizeof(mName));
        }
    }
    if (stats != nullptr) {
        mRaces = stats->mRaces;
        mWins = stats->mWins;
        mThirdCounter = stats->mThirdCounter;
        // Three wins in eight races give 37.5. The test avoids dividing by zero for a blueprint
        // that has not raced.
        mWinPercent = stats->mRaces > 0 ? float(stats->mWins) / float(stats->mRaces) * 100.0f : 0.0f;
    }
    Physics::Info::CorrectedPerformance perf;
    float massKg = 0.0f;
    // The last argument receives the red line. A failed measurement returns false after the name
    // and the race counters have already been filled in.
    if (!MeasureBlueprint(*bp, carType, vehicle, mode, perf, massKg, mLayoutValue540)) return false;
    const float* v = perf.values;
    mHorsepower = v[Physics::HORSEPOWER];
    mHorsepowerRpm = v[Physics::HORSEPOWERRPM];
    mPeakTorque = v[Physics::PEAKTORQUE];
    mPeakTorqueRpm = v[Physics::PEAKTORQUERPM];
    // The mass is in kilograms: 1000 becomes 2204.6 pounds.
    mWeightPounds = massKg * 2.2046f;
    mWeightToPower = v[Physics::WEIGHT_TO_POWER_RATIO];
    const float* best = stats != nullptr ? stats->mBest : nullptr;
    // Reads a stored best, or 0 when the blueprint came from a ride and has no statistics.
    auto b = [&](int i) { return best != nullptr ? best[i] : 0.0f; };
    mModeFigureCount = 0;
    auto add = [&](float x) { mModeFigures[mModeFigureCount++] = x; };
    // The figures are in a fixed order per mode, stored bests first and measured ones after. Mode
    // 1 adds four, modes 2 and 3 seven, and the default five, so the array needs room for seven.
    switch (mode) {
    case 1:
        add(b(0)), add(b(1)), add(v[Physics::MAX_GS_60_MPH]), add(v[Physics::MAX_GS_100_MPH]);
        break;
    case 2:
        add(b(0)), add(b(1)), add(b(2)), add(b(3));
        add(v[Physics::TIME_60_FEET]), add(v[Physics::TIME_QUARTER_MILE]),
            add(v[Physics::SPEED_QUARTER_MILE_MPH]);
        break;
    case 3:
        add(b(0)), add(b(1)), add(b(2)), add(b(3));
        add(v[Physics::TOPSPEED]), add(v[Physics::TIME_70_TO_150_MPH]);
        // One figure for going from rest to 100 mph and back to rest, made by adding the two
        // times.
        add(v[Physics::TIME_0_TO_100_MPH] + v[Physics::TIME_100_TO_0_MPH]);
        break;
    default:
        add(b(0)), add(b(1)), add(v[Physics::TIME_0_TO_60_MPH]), add(v[Physics::TIME_0_TO_100_MPH]);
        add(v[Physics::DISTANCE_60_TO_0_MPH]);
        break;
    }
    return true;
}

// Besides reading, this fills gaps in the stored blueprint: a missing GUID, creator id or name is
// written to the record, so later calls return the same identity.
bool GetBlueprintOnlineInfo::Execute() {
    FECustomizationRecord* record = Record(Car(mHandle));
    if (record == nullptr || mSlot < 0 || mSlot > 2) return false;
    char guid[FEBlueprint::kGuidTextSize] = {};
    record->GetGuidText(mSlot, guid, sizeof(guid));
    if (guid[0] == '\0') {
        GiveNewGuid(*record, mSlot);
        record->GetGuidText(mSlot, guid, sizeof(guid));
    }
    FEBlueprint& bp = record->mBlueprints[mSlot];
    // A creator id of 0 counts as not set. If the DAL does not answer, it stays 0 and is tried
    // again at the next call.
    if (bp.mCreatorId == 0) bp.mCreatorId = uint32_t(DalInt(kUserIdItem, -1, 0));
    char name[FEBlueprint::kNameSize + 1] = {};
    bp.GetName(name, sizeof(name));
    if (name[0] == '\0') {
        char user[64];
        if (DalString(kUserNameItem, user, sizeof(user))) bp.SetName(user);
    }
    StrCpyTruncate(mGuid, guid, sizeof(mGuid));
    mCreatorId = bp.mCreatorId;
    bp.GetName(mCreatorName, sizeof(mCreatorName));
    bp.GetDisplayName(mDisplayName, sizeof(mDisplayName));
    return true;
}

// Records one finished race for a blueprint. The local counters and bests are updated first and
// are kept whether or not anything goes online. The mode-specific parts come from KeepBests and
// AddOnlineRows of the command for that mode.
bool SetBlueprintStats::Execute() {
    FECustomizationRecord* record = Record(Car(mHandle));
    if (record == nullptr || mSlot < 0 || mSlot > 2) return false;
    FEBlueprintRaceStats& stats = record->mStats[mSlot];
    stats.mRaces += 1;
    if (mWon) stats.mWins += 1;
    if (mSecond) stats.mThirdCounter += 1;
    KeepBests(stats.mBest);

    int ownName = 0;
    // Online rows need a positive answer to item 2036 for this car and slot and a logged-in user.
    // Otherwise the command ends here and still succeeds.
    if (!DALManager::Get().GetInt(2036, &ownName, mHandle, mSlot, -1) || ownName != 1 ||
        !OnlineRankingRequestsService::Get().IsLoggedIn())
        return true;
    OnlineStatUpdateList& online = TheOnlineStatUpdateList();
    GetBlueprintOnlineInfo info(mHandle, mSlot);
    // Must run before the rows are built, because it creates the GUID and creator id they are
    // filed under if the blueprint has none yet.
    info.Execute();
    char user[64];
    if (!DalString(kUserNameItem, user, sizeof(user))) user[0] = '\0';
    auto guidRow = [&](int stat, float value, int kind) { GuidRow(stat, value, user, kind, info.mGuid); };
    auto creatorRow = [&](int stat) { CreatorRow(stat, info.mCreatorId); };
    guidRow(128, 1.0f, 3);
    creatorRow(158);
    if (mWon) {
        guidRow(129, 1.0f, 3);
        creatorRow(157);
    }
    if (mSecond) guidRow(132, 1.0f, 3);
    AddOnlineRows(info.mCreatorId, user, info.mGuid);
    // Sent once, after the common rows and those of the mode have all been added.
    online.Submit();
    return true;
}

// Lower is better for both figures, so a 0 among them does not replace a stored best.
void SetGripStats::KeepBests(float best[4]) const {
    KeepLowest(best[0], mValues[0]);
    KeepLowest(best[1], mValues[1]);
}
void SetGripStats::AddOnlineRows(uint32_t creator, const char* user, const char* guid) const {
    // Exactly one of the two creator rows is added per race, one for a win and the other for
    // anything else. The remaining modes follow the same pattern with their own pair of numbers.
    CreatorRow(mWon ? 149 : 150, creator);
    // A figure of 0 or less means there is no result to send; as a lower-is-better value it would
    // otherwise rank first.
    if (mValues[0] > 0.0f) GuidRow(130, mValues[0], user, 2, guid);
    if (mValues[1] > 0.0f) GuidRow(131, mValues[1], user, 2, guid);
}

// Higher is better for both figures, so AddOnlineRows sends them without a test for 0.
void SetDriftStats::KeepBests(float best[4]) const {
    KeepHighest(best[0], mValues[0]);
    KeepHighest(best[1], mValues[1]);
}
void SetDriftStats::AddOnlineRows(uint32_t creator, const char* user, const char* guid) const {
    CreatorRow(mWon ? 151 : 152, creator);
    GuidRow(134, mValues[0], user, 1, guid);
    GuidRow(133, mValues[1], user, 1, guid);
}

// The first two figures keep their lowest value and the last two their highest. The online rows
// follow the same split: only the first two are held back when they are not positive.
void SetDragStats::KeepBests(float best[4]) const {
    KeepLowest(best[0], mValues[0]);
    KeepLowest(best[1], mValues[1]);
    KeepHighest(best[2], mValues[2]);
    KeepHighest(best[3], mValues[3]);
}
void SetDragStats::AddOnlineRows(uint32_t creator, const char* user, const char* guid) const {
    CreatorRow(mWon ? 153 : 154, creator);
    GuidRow(136, mValues[2], user, 1, guid);
    if (mValues[0] > 0.0f) GuidRow(137, mValues[0], user, 2, guid);
    if (mValues[1] > 0.0f) GuidRow(138, mValues[1], user, 2, guid);
    GuidRow(139, mValues[3], user, 1, guid);
}

// The first two values are stored crosswise: value 0 goes to best 1 and value 1 to best 0.
// GetBlueprintSummary shows the bests in stored order, so a change here changes what it shows.
void SetSpeedStats::KeepBests(float best[4]) const {
    KeepHighest(best[1], mValues[0]);
    KeepHighest(best[0], mValues[1]);
    KeepLowest(best[2], mValues[2]);
    KeepLowest(best[3], mValues[3]);
}
void SetSpeedStats::AddOnlineRows(uint32_t creator, const char* user, const char* guid) const {
    CreatorRow(mWon ? 155 : 156, creator);
    GuidRow(140, mValues[1], user, 1, guid);
    GuidRow(141, mValues[0], user, 1, guid);
    if (mValues[2] > 0.0f) GuidRow(142, mValues[2], user, 2, guid);
    if (mValues[3] > 0.0f) GuidRow(143, mValues[3], user, 2, guid);
}

// --- car changes ---

bool CreateCustomizableCar::Execute() {
    // Set first so that a failed command leaves no old handle behind.
    mHandle = -1;
    FEPlayerCarDB* db = DB();
    const FEPlayerCarEntry* source = db != nullptr ? db->FindCarByHandle(mSource) : nullptr;
    if (source == nullptr) return false;
    // Copied before the new car is made, because that call changes the database the source entry
    // belongs to. The source is not read again afterwards.
    const uint32_t sourceFlags = source->mFlags, presetKey = source->mPresetKey;
    FEPlayerCarEntry* car = db->CreateCustomizableCar(mSource);
    if (car == nullptr) return false;
    mHandle = car->mHandle;
    // Mode 4 or a value out of range leaves the new car in the mode it was created with.
    if (mMode != 4 && mMode >= 0 && uint32_t(mMode) <= FEBlueprint::kMaxBlueprintType)
        car->SetCarMode(uint32_t(mMode));
    FECustomizationRecord* record = Record(car);
    // For a car made from a preset or shared one, the preset's parts go into the new car's
    // inventory, so they count as owned there.
    if (record != nullptr && (sourceFlags & (kCarFlagPreset | kCarFlagShared))) {
        const Attrib::Instance preset(PresetCollection(presetKey));
        const Attrib::Attribute parts = preset.Get(FEBlueprintRide::kPresetPartsKey);
        const uint32_t count = parts.IsValid() ? parts.GetLength() : 0;
        // Elements smaller than the entry struct would make the copy below read past their end, so
        // no part is taken from such an attribute.
        const bool fits = parts.IsValid() &&
                          parts.mNode->mDefinition->mElementSize >= sizeof(FEBlueprintRide::PresetPartEntry);
        for (uint32_t i = 0; fits && i < count; ++i) {
            const void* element = parts.GetElementPointer(i);
            if (element == nullptr) break;
            FEBlueprintRide::PresetPartEntry entry;
            std::memcpy(&entry, element, sizeof(entry));
            const int list = CarPartDatabase::GetPartListIndex(record->mCarTypeKey, entry.mSlot);
            uint16_t ref = 0;
            // A part whose slot has no list for this car type, or whose reference cannot be
            // packed, is skipped; the rest are still added.
            if (list < 0 || !PackPartRef(list, entry.mPosition, entry.mKit, &ref)) continue;
            db->AddInventoryPart(*record, int16_t(ref), 0, 0);
        }
    }
    return true;
}

// Makes a shared car either from a blueprint handed in or from a slot of an existing car. Only the
// second way gives it a new GUID and the current user as creator; a blueprint handed in is passed
// on as it is.
bool CreateSharedCar::Execute() {
    mHandle = -1;
    FEPlayerCarDB* db = DB();
    if (db == nullptr) return false;
    if (!mFromCar) {
        FEPlayerCarEntry* car = db->CreateSharedCar(mBlueprint, mVehicleKey);
        if (car != nullptr) mHandle = car->mHandle;
        return car != nullptr;
    }
    if (mSource == -1 || mSlot < 0 || mSlot > 2 || mShareNumber < 0) return false;
    const FEPlayerCarEntry* source = db->FindCarByHandle(mSource);
    const FECustomizationRecord* sourceRecord = Record(source);
    if (sourceRecord == nullptr) return false;
    // A copy, so that the share number is set without changing the source car's blueprint.
    FEBlueprint copy = sourceRecord->mBlueprints[mSlot];
    copy.mShareNumber = mShareNumber;
    FEPlayerCarEntry* car = db->CreateSharedCar(&copy, source->mVehicleKey);
    FECustomizationRecord* record = Record(car);
    if (record == nullptr) return false;
    mHandle = car->mHandle;
    // The copy needs a GUID of its own; otherwise its online rows would be filed together with
    // those of the source blueprint.
    GiveNewGuid(*record, 0);
    record->SetCreatorId(0, uint32_t(DalInt(kUserIdItem, -1, 0)));
    char user[64];
    if (DalString(kUserNameItem, user, sizeof(user))) record->SetName(0, user);
    return true;
}

bool RemoveCustomizableCar::Execute() {
    FEPlayerCarDB* db = DB();
    return db != nullptr && db->RemoveCar(mHandle, kCarFlagCustomizable, false);
}

bool RemoveSharedCar::Execute() {
    FEPlayerCarDB* db = DB();
    return db != nullptr && db->RemoveCar(mHandle, kCarFlagShared, false);
}

bool ApplySharedBlueprintToCar::Execute() {
    mResult = 0;
    FEPlayerCarDB* db = DB();
    const FECustomizationRecord* source = Record(Car(mSource));
    FEPlayerCarEntry* targetCar = Car(mTarget);
    FECustomizationRecord* target = Record(targetCar);
    if (db == nullptr || source == nullptr || target == nullptr || mSlot < 0 || mSlot > 2) return false;
    // Copied by value before the target is touched, so the changes below cannot alter what is
    // being applied.
    const FEBlueprint shared = source->mBlueprints[0];
    for (int s = 0; s < FEBlueprint::kNumPartSlots; ++s) {
        const uint16_t id = shared.GetPartId(s);
        if (id != FEBlueprint::kNoPart) db->AddInventoryPart(*target, int16_t(id), 0, 0);
    }
    // The kit and the parts are made available on the target before the blueprint that uses them
    // is put into the slot.
    target->UnlockBodyKit(source->mBodyKitType[0], source->mBodyKitNumber[0]);
    target->ResetBlueprintToStock(mSlot);
    target->SetBlueprint(mSlot, shared);
    target->mStockName[mSlot] = 1;
    target->mNameState[mSlot] = 1;
    // Comes last because the level depends on the parts just put into the slot.
    target->RecomputeLevel(mSlot, targetCar->mVehicleKey);
    mResult = 1;
    return true;
}

// Finds the part with the wanted collection key and element among those on offer for the slot and
// adds the first match to the car's inventory. Returns false when nothing matches, for instance
// because the part is still locked and so not listed.
bool AddMarkerPartToInventory::Execute() {
    FEPlayerCarDB* db = DB();
    FECustomizationRecord* record = Record(Car(mHandle));
    if (db == nullptr || record == nullptr) return false;
    std::vector<DALSelectablePart> parts;
    // Body-morph slots take their list from the service, which can give several variants of a
    // part; the other slots use the plain list, with variant 0 throughout.
    if (IsBodyMorphSlot(mPartSlot))
        DALGaragePartsService::Get().AppendBodyMorphParts(record->mCarTypeKey, mPartSlot, parts);
    else
        BuildSlotPartsList(record->mCarTypeKey, mPartSlot, parts);
    for (const DALSelectablePart& item : parts) {
        int list, position, element;
        UnpackPartRef(uint16_t(item.part), &list, &position, &element);
        CarPart part{};
        if (element != mElement ||
            !CarPartDatabase::GetPartByIndex(&part, record->mCarTypeKey, list, position, element,
                                             mPartSlot) ||
            part.mCollection == nullptr || part.mCollection->GetKey() != mPartKey)
            continue;
        return db->AddInventoryPart(*record, item.part, item.variant, 0);
    }
    return false;
}

// Refills career table 0 for a hub. Each race mode found in the hub gets the first car that
// GetCarsForHub lists, and a car named by the hub itself goes to position 4.
bool SetUpCarsForTheFirstChallengeHub::Execute() {
    FECareer* career = GetFECareer();
    if (career == nullptr || mHub == nullptr) return false;
    career->ClearCareerCars(0);
    career->mTables[0].mModeTypeWord[0] = FECareerCarTable::kNoModeType;
    DALHubCommands::GetRaceModeTypesFromHub modes(mHub);
    modes.Execute();
    // These labels must stay equal to those in GetRaceModeTypesFromHub, as they are the only link
    // from its entries to the modes; an entry with an unknown label is passed over.
    static const struct {
        uint32_t label;
        int mode;
    } kModes[4] = {{0xAAACD81D, 0}, {0x00119144, 1}, {0xAAAB31E9, 2}, {0x011FD6DC, 3}};
    for (const DALHubCommands::RaceModeEntry& entry : modes.mEntries)
        for (const auto& m : kModes) {
            if (m.label != entry.mLabel) continue;
            // The hub index 0 has no effect here, since ExecuteFor is given the hub directly.
            GetCarsForHub cars(0, m.mode);
            cars.ExecuteFor(mHub);
            if (!cars.mCars.empty()) career->SetCareerCar(cars.mCars[0].mHandle, 0, 0, m.mode);
        }
    if (modes.mCarHandle != -1) career->SetCareerCar(modes.mCarHandle, 0, 0, 4);
    return true;
}

// Chooses the career car by the hub's first race. It reads the handles in career table 0, so the
// command that fills that table has to run before this one.
bool SetUpCareerCarforTheFirstChallengeHub::Execute() {
    FECareer* career = GetFECareer();
    GRaceDatabase* races = GRaceDatabase::Get();
    if (career == nullptr || mHub == nullptr || races == nullptr) return false;
    GRaceParameters* race = races->FindRace(mHub->GetRaceKey(0, false));
    const int discipline = race != nullptr ? DalInt(3057, int(race->GetEventIDHash()), 0) : 0;
    // Disciplines 1 to 4 correspond to modes 0 to 3. A missing race or an unknown discipline gives
    // mode 0.
    const int mode = discipline == 2 ? 1 : discipline == 3 ? 2 : discipline == 4 ? 3 : 0;
    return DALManager::Get().SetInt(6002, career->mTables[0].mHandles[mode][0], 0, -1, -1);
}

} // namespace DALVehicleCommands

namespace DALHubCommands {

// Counts a hub's races by discipline and finds the car the hub prescribes, if there is one. The
// results are reset first; a handle of -1 with success means that the hub has races but names no
// car.
bool GetRaceModeTypesFromHub::Execute() {
    mEntries.clear();
    mCarHandle = -1;
    mCarNameHash = 0;
    mCarName[0] = '\0';
    mCarMode = -1;
    if (mHub == nullptr) return false;
    GRaceDatabase* races = GRaceDatabase::Get();
    // Indexed by discipline 1-4 directly; index 0 is not used.
    int counts[5] = {};
    const uint32_t n = mHub->GetRaceCount(false);
    for (uint32_t i = 0; i < n && i < 256 && races != nullptr; ++i) {
        GRaceParameters* race = races->FindRace(mHub->GetRaceKey(int(i), false));
        if (race == nullptr) continue;
        const int discipline = DalInt(3057, int(race->GetEventIDHash()), 0);
        if (discipline >= 1 && discipline <= 4) counts[discipline] += 1;
    }
    static const struct {
        int discipline;
        uint32_t label, icon;
    } kOrder[4] = {{1, 0xAAACD81D, 0xE66DD2CF},
                   {3, 0xAAAB31E9, 0xC373559B},
                   {2, 0x00119144, 0xD63ACB56},
                   {4, 0x011FD6DC, 0x10BCE2EE}};
    // Entries appear in the order of the table, not of the races, and a discipline without races
    // has none. Races of disciplines 1, 2 and 1 give two entries with counts 2 and 1.
    for (const auto& d : kOrder)
        if (counts[d.discipline] > 0) mEntries.push_back({d.label, d.icon, counts[d.discipline]});

    const bool custom = mHub->IsCustomHub();
    uint32_t presetKey = 0;
    const char* presetName = nullptr;
    if (mHub->IsChallengeHub() && !custom) {
        const int32_t m = GameplayAttrib::Read<int32_t>(mHub, kChallengePresetMode);
        // The hub numbers its modes differently: 1, 2, 3 and 4 become 0, 3, 2 and 1. Any other
        // value gives -1, which is treated below as no car.
        const int mode = m == 1 ? 0 : m == 2 ? 3 : m == 3 ? 2 : m == 4 ? 1 : -1;
        presetName = GameplayAttrib::ReadText(mHub, kChallengePresetName);
        if (mode < 0 || presetName == nullptr || presetName[0] == '\0' ||
            std::strcmp(presetName, "NONE") == 0)
            return true;
        presetKey = Attrib::StringToKey(presetName);
        mCarMode = mode;
    } else if (custom) {
        Gameplay::GHubRecord record;
        mHub->GetHubRecord(record);
        const int32_t mode = record.GetBackupCarMode();
        // The last preset slot of a hub record holds the backup car. It is used only if the hub is
        // a challenge, the key is not 0 and its mode is 0-3.
        const uint32_t backup = record.GetPresetCar(int(Gameplay::GHubRecord::kPresetCarSlots) - 1);
        if (!record.IsChallenge() || backup == 0 || mode < 0 || mode > 3) return true;
        presetKey = backup;
        mCarMode = mode;
    } else {
        return true;
    }
    // Resolves the key to a car, falling back to the default preset's. The name text is set only
    // for a challenge hub, because a custom hub gives a key and no name.
    DALVehicleCommands::GetPresetCarInfo info(presetKey, mCarMode);
    info.Execute();
    mCarHandle = info.mHandle;
    mCarNameHash = info.mNameHash;
    if (presetName != nullptr) StrCpyTruncate(mCarName, presetName, sizeof(mCarName));
    return true;
}

} // namespace DALHubCommands
