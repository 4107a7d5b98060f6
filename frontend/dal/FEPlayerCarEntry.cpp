/*
 * Answers the front end's questions about one car in the player's garage: its filter flags, its
 * blueprints, its name and logo hashes, its price, drive type and lock state. Facts about the car
 * model come from the shared car data source through the vehicle and frontend keys, while player
 * edits live in a customization record of the car database, reached through the index in
 * mCustomization. An entry without such a record still works: the getters return defaults and
 * FillRideInfo builds a preset or stock ride. The setters return false in that case.
 */
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A "frontend" collection shared by several cars; their manufacturer comes
// from the vehicle's own parent collection instead.
constexpr uint32_t kSharedFrontendKey = 0xF93A05C4;
constexpr DALDataId kCareerCarUnlockedId = 6016;

// These vehicles get a name hash directly and bypass the manufacturer and model lookup in
// GetNameHash.
struct FixedName {
    const char* vehicle;
    uint32_t hash;
};
constexpr FixedName kFixedNames[] = {
    {"player_cop_gto", 0xFC42B1FC},   {"player_cop", 0xFC42B1FB},       {"player_cop_suv", 0xFC42B1FA},
    {"player_dumptruck", 0xECC90733}, {"player_firetruck", 0xCD916983},
};

// Hash of a formatted name; false when the text did not fit.
bool FormatHash(uint32_t* hash, const char* format, const char* a, const char* b = "") {
    char text[160];
    const int n = std::snprintf(text, sizeof(text), format, a, b);
    // snprintf returns the length the whole text needs, so 160 or more means it was cut. Hashing a
    // cut text would yield the hash of a different name.
    if (n < 0 || size_t(n) >= sizeof(text)) return false;
    *hash = StringHash(text);
    return true;
}

} // namespace

// Rebuilds the flags from the data source and drops the links to the customization and career
// records, so a caller that wants to keep those links has to set them again afterwards. An unused
// entry ends with no flags at all.
void FEPlayerCarEntry::RefreshFlags() {
    mCustomization = kNoRecord;
    mCareer = kNoRecord;
    mStoredRide = 0;
    mFlags = 0;
    if (!InUse()) return;
    FECarDataSource& data = GetFECarDataSource();
    int mode = -1;
    // Modes 0 to 3 map to consecutive bits, so mode 2 sets kCarFlagRaceMode0 << 2. Another value
    // would shift into unrelated flags and is ignored.
    if (data.GetFrontendMode(mFrontendKey, &mode) && mode >= 0 && mode <= 3)
        mFlags |= kCarFlagRaceMode0 << mode;
    // Mode 3 counts as not stock without asking the data source.
    if (mode == 3) {
        mFlags |= kCarFlagNotStock;
        return;
    }
    bool stock = false;
    data.GetFrontendStock(mFrontendKey, &stock);
    mFlags |= stock ? kCarFlagStock : kCarFlagNotStock;
}

// The flags form two groups, the upper and the lower 16 bits, and the mask must hit both. With
// flags 0x00010002, mask 0x00010003 matches, but 0x00010001 fails because the lower halves share
// no bit.
bool FEPlayerCarEntry::MatchesFilter(uint32_t mask) const {
    return (mask & mFlags & 0xFFFF0000u) != 0 && (mask & mFlags & 0x0000FFFFu) != 0;
}

uint32_t FEPlayerCarEntry::GetCarTypeKey() const {
    return GetFECarDataSource().GetCarTypeKey(mVehicleKey);
}

FECustomizationRecord* FEPlayerCarEntry::GetCustomization(FEPlayerCarDB& db) const {
    return db.GetCustomizationRecord(mCustomization);
}

FECustomizationRecord* FEPlayerCarEntry::GetCustomization() const {
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (!db) return nullptr;
    // Only entries of the live database reach its records.
    const auto at = reinterpret_cast<uintptr_t>(this), first = reinterpret_cast<uintptr_t>(&db->mEntries[0]);
    // A copy of an entry held elsewhere fails this range test and gets null, even when its
    // mCustomization index is valid. Such a copy has to use the overload that takes the database.
    if (at < first || at >= first + sizeof(db->mEntries)) return nullptr;
    return GetCustomization(*db);
}

// The first blueprint speaks for the whole car, because SetCarMode writes the same type to all of
// them. Without a record the mode is 0.
uint32_t FEPlayerCarEntry::GetCarMode() const {
    const FECustomizationRecord* r = GetCustomization();
    return r ? r->mBlueprints[0].mBlueprintType : 0;
}

bool FEPlayerCarEntry::SetActiveBlueprint(int slot) {
    FECustomizationRecord* r = GetCustomization();
    if (!r || !FECustomizationRecord::ValidSlot(slot)) return false;
    r->mActiveSlot = uint32_t(slot);
    return true;
}

// The 3 returned without a record is also the slot number by which FillRideInfo and GetRideDrop
// mean "the active one", so the result can be passed straight to them.
int FEPlayerCarEntry::GetActiveBlueprint() const {
    const FECustomizationRecord* r = GetCustomization();
    return r ? int(r->mActiveSlot) : 3;
}

bool FEPlayerCarEntry::SetCarMode(uint32_t mode) {
    FECustomizationRecord* r = GetCustomization();
    if (!r) return false;
    for (FEBlueprint& bp : r->mBlueprints)
        bp.mBlueprintType = mode;
    // The levels are recomputed after the loop, once all blueprints carry the new mode.
    r->RecomputeLevels(mVehicleKey, true);
    return true;
}

// Slots 0 to 2 name a blueprint and 3 means the active one. Without a customization record the
// slot makes no difference: a preset ride is tried first if the flags allow it, then the stock
// ride. If both fail, the caller's blueprint has already been cleared.
bool FEPlayerCarEntry::FillRideInfo(FEBlueprint* bp, int slot) const {
    if (!bp || slot < 0 || slot > 3) return false;
    const FECustomizationRecord* r = GetCustomization();
    if (r) {
        // A checked block keeps the active slot in 0-2; a bad one copies nothing.
        const int source = slot == 3 ? int(r->mActiveSlot) : slot;
        return r->CopyBlueprintOut(source, bp);
    }
    FECarDataSource& data = GetFECarDataSource();
    const uint32_t carType = GetCarTypeKey();
    uint32_t kitType = 1, kitNumber = 0;
    bp->Clear();
    bool built = false;
    if (HasRaceMode() && (mFlags & kCarFlagPreset))
        built = data.BuildPresetRide(carType, mPresetKey, mStoredRide != 0, bp, &kitType, &kitNumber);
    if (!built) built = data.BuildStockRide(carType, bp, &kitType, &kitNumber);
    if (!built) return false;
    bp->mBodyKitType = kitType;
    bp->mBodyKitNumber = kitNumber;
    // Clear leaves the car type alone, so it is set here for both kinds of built ride.
    bp->mCarTypeKey = carType;
    return true;
}

bool FEPlayerCarEntry::ClearBlueprint(int slot) {
    FECustomizationRecord* r = GetCustomization();
    return r && r->ClearBlueprint(slot);
}

bool FEPlayerCarEntry::ResetBlueprintToStock(int slot) {
    FECustomizationRecord* r = GetCustomization();
    return r && r->ResetBlueprintToStock(slot);
}

float FEPlayerCarEntry::GetRideDrop(int slot) const {
    const FECustomizationRecord* r = GetCustomization();
    // 0.5 is also the ride drop that FEBlueprint::Clear sets, so a car without a record reports
    // the same value as a cleared blueprint.
    if (!r) return 0.5f;
    if (slot == 3) slot = int(r->mActiveSlot);
    if (!FECustomizationRecord::ValidSlot(slot)) return 0.5f;
    return r->mBlueprints[slot].mRideDrop;
}

const char* FEPlayerCarEntry::GetManufacturerName() const {
    FECarDataSource& data = GetFECarDataSource();
    const uint32_t key =
        mFrontendKey == kSharedFrontendKey ? data.GetVehicleParentKey(mVehicleKey) : mFrontendKey;
    return data.GetManufacturerName(key);
}

// Tries the fixed names, then the regional text, then the plain one. For maker A and model B with
// a region set, that is CARNAME_A_B_EUROPE before CARNAME_A_B. A hash is returned from these two
// steps only if the text exists.
uint32_t FEPlayerCarEntry::GetNameHash() const {
    FECarDataSource& data = GetFECarDataSource();
    if (const char* vehicle = data.GetVehicleName(mVehicleKey))
        for (const FixedName& f : kFixedNames)
            if (std::strcmp(vehicle, f.vehicle) == 0) return f.hash;
    const char* maker = GetManufacturerName();
    const char* model = data.GetModelName(mVehicleKey);
    if (!maker || maker[0] == '\0' || !model) return kNoTextHash;
    // Left unset on purpose: the && order means it is read only after FormatHash has succeeded and
    // filled it.
    uint32_t hash;
    if (data.IsRegionSet() && FormatHash(&hash, "CARNAME_%s_%s_EUROPE", maker, model) &&
        data.TextExists(hash))
        return hash;
    if (FormatHash(&hash, "CARNAME_%s_%s", maker, model) && data.TextExists(hash)) return hash;
    return kNoTextHash;
}

uint32_t FEPlayerCarEntry::GetShortNameHash() const {
    FECarDataSource& data = GetFECarDataSource();
    const char* model = data.GetModelName(mVehicleKey);
    uint32_t hash;
    if (model && FormatHash(&hash, "CARNAME_%s_SHORT", model) && data.TextExists(hash)) return hash;
    return kNoTextHash;
}

uint32_t FEPlayerCarEntry::GetManufacturerLogoHash() const {
    FECarDataSource& data = GetFECarDataSource();
    const char* maker = GetManufacturerName();
    uint32_t hash;
    if (maker && FormatHash(&hash, "CARSELECT_MANUFACTURER_%s", maker) && data.TextureExists(hash))
        return hash;
    return StringHash("GENERIC_LOGO_128");
}

uint32_t FEPlayerCarEntry::GetSecondaryLogoHash() const {
    FECarDataSource& data = GetFECarDataSource();
    const char* maker = GetManufacturerName();
    uint32_t hash;
    if (maker) {
        if (data.IsRegionSet() && FormatHash(&hash, "SECONDARY_LOGO_%s_europe", maker) &&
            data.TextureExists(hash))
            return hash;
        if (FormatHash(&hash, "SECONDARY_LOGO_%s", maker) && data.TextureExists(hash)) return hash;
    }
    return StringHash("GENERIC_LOGO_256");
}

// A failed lookup also gives 0, so callers cannot tell a missing price from a free car.
int FEPlayerCarEntry::GetPrice() const {
    int price = 0;
    return GetFECarDataSource().GetFrontendPrice(mFrontendKey, &price) ? price : 0;
}

int FEPlayerCarEntry::GetDriveType() const {
    float split = 0.0f;
    if (!GetFECarDataSource().GetDriveSplit(mVehicleKey, &split)) return -1;
    // The comparisons are exact, so just the two end values count as single-axle drive. A split of
    // 0.4 gives 2, and -1 means the split is unknown.
    if (split == 1.0f) return 0;
    if (split == 0.0f) return 1;
    return 2;
}

// The frontend key selects the car in the query. A failed query counts as locked.
bool FEPlayerCarEntry::IsUnlocked() const {
    int value = 0;
    return DALManager::Get().GetInt(kCareerCarUnlockedId, &value, int(mFrontendKey), 0, 0) && value > 0;
}
