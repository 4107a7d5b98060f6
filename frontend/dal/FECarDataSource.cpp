/*
 * Answers questions about cars, presets, prices and rides by reading the attribute database and by
 * building temporary rides. The base class gives the "not found" answers, and the derived source
 * replaces those it can work out; calls reach whichever source the global pointer names. Attribute
 * lookups go from a key to a collection and then to a copied value, while ride builders initialise
 * a ride, fit its parts, recompute derived data and read the result back as a blueprint. Part
 * lookups by slot share one stored part inside the source, so each success overwrites the previous
 * one.
 */
#include "frontend/dal/FECarDataSource.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPart.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "vehicle/assembly/VehicleManagement.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

CarConfigDataSource gNoData;
// Starts at the built-in source, so a call made before anything is installed still has an object
// to reach.
FECarDataSource* gSource = &gNoData;

// The nothrow allocation gives an empty pointer when memory runs out, so callers test the result
// before using it. The ride is freed when the caller's pointer goes out of scope.
std::unique_ptr<RideInfo> NewRide() {
    return std::unique_ptr<RideInfo>(new (std::nothrow) RideInfo());
}

// Shared last step of the ride builders and ReadRide. The body kit outputs are optional and are
// written after the blueprint has been read, so a failed read leaves them as the caller had them.
// The casts turn a negative kit value into a large unsigned one: -1 becomes 0xFFFFFFFF.
bool ReadBack(const RideInfo& ride, FEBlueprint* out, uint32_t* bodyKitType, uint32_t* bodyKitNumber) {
    if (!FEBlueprintRide::ReadFromRideInfo(out, ride)) return false;
    if (bodyKitType) *bodyKitType = uint32_t(ride.mKitType);
    if (bodyKitNumber) *bodyKitNumber = uint32_t(ride.mKitIndex);
    return true;
}

} // namespace

FECarDataSource& GetFECarDataSource() {
    return *gSource;
}

// The pointer is kept but not owned: the caller must keep the object alive until another source,
// or null, is installed.
void SetFECarDataSource(FECarDataSource* source) {
    gSource = source ? source : &gNoData;
}

// The base answers leave their output arguments untouched, so a caller must test the result, or
// preset its variables, before using them.
bool FECarDataSource::GetFrontendMode(uint32_t, int*) {
    return false;
}
bool FECarDataSource::GetFrontendStock(uint32_t, bool*) {
    return false;
}
bool FECarDataSource::GetFrontendPurchaseLock(uint32_t, bool*) {
    return false;
}
bool FECarDataSource::GetFrontendPrice(uint32_t, int*) {
    return false;
}
const char* FECarDataSource::GetManufacturerName(uint32_t) {
    return nullptr;
}
uint32_t FECarDataSource::GetVehicleParentKey(uint32_t) {
    return 0;
}
const char* FECarDataSource::GetVehicleName(uint32_t) {
    return nullptr;
}
const char* FECarDataSource::GetModelName(uint32_t) {
    return nullptr;
}
bool FECarDataSource::GetDriveSplit(uint32_t, float*) {
    return false;
}
uint32_t FECarDataSource::GetCarTypeKey(uint32_t) {
    return 0;
}
int FECarDataSource::ListDefaultCars(DefaultCar*, int) {
    return 0;
}
int FECarDataSource::ListPresetCars(PresetCar*, int) {
    return 0;
}
bool FECarDataSource::PresetCarByName(const char*, PresetCar*) {
    return false;
}
bool FECarDataSource::GetCarTypeAvailability(const char*, uint8_t*) {
    return false;
}
bool FECarDataSource::GetDetuningFactor(float*) {
    return false;
}
bool FECarDataSource::GetPartPrice(uint32_t, int, int, int, int*) {
    return false;
}
// 0 is a valid tuning index, so "none" has to be -1 here rather than the 0 used for missing keys.
int FECarDataSource::GetTuningIndex(uint32_t) {
    return -1;
}
bool FECarDataSource::TextExists(uint32_t) {
    return false;
}
const char* FECarDataSource::GetText(uint32_t) {
    return nullptr;
}
bool FECarDataSource::TextureExists(uint32_t) {
    return false;
}
bool FECarDataSource::IsRegionSet() {
    return false;
}
bool FECarDataSource::FormatText(char*, int, uint32_t, uint32_t, int) {
    return false;
}
bool FECarDataSource::BuildStockRide(uint32_t, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::BuildPresetRide(uint32_t, uint32_t, bool, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::ReadRide(const RideInfo*, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::BuildRide(RideInfo*, uint32_t, const FEBlueprint&, uint8_t) {
    return false;
}
bool FECarDataSource::ComputePerformanceLevel(const FEBlueprint&, uint32_t, uint32_t, int, int*) {
    return false;
}
bool FECarDataSource::ResolvePart(uint32_t, const CarPart*, int*, int*, int*, uint32_t*) {
    return false;
}
const CarPart* FECarDataSource::GetPartInSlot(uint32_t, const FEBlueprint&, int) {
    return nullptr;
}
bool FECarDataSource::SetPartFromCarPart(uint32_t, FEBlueprint*, int, const CarPart*) {
    return false;
}

namespace {

constexpr uint32_t kFrontEndClassKey = Attrib::StringToKey("frontend");
constexpr uint32_t kFrontEndModeKey = 0x0DE009BE;
constexpr uint32_t kFrontEndStockKey = 0xFBCF1A48;
constexpr uint32_t kFrontEndPurchaseLockKey = 0xFA383767;
// Byte offset of word 4 in the collection's layout: 4 words of 4 bytes.
constexpr uint32_t kFrontEndPriceOffset = 16;

// Element 0 of an attribute of a car's "frontend" collection, copied out
// when it is at least `size` bytes.
bool ReadFrontEnd(uint32_t frontendKey, uint32_t key, void* out, uint32_t size) {
    // Every failure returns before the copy, so the caller's variable keeps its initial value.
    // ListDefaultCars relies on this for its defaults.
    const Attrib::Instance instance(Attrib::FindCollection(kFrontEndClassKey, frontendKey));
    if (!instance.IsValid()) return false;
    const Attrib::Attribute a = instance.Get(key);
    // Validity is tested first because the definition is reached through the attribute's node. The
    // size test keeps the copy inside the element: asking for 4 bytes of a 1-byte element fails,
    // while a larger element gives its first bytes.
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize < size) return false;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return false;
    std::memcpy(out, p, size);
    return true;
}

} // namespace

int CarConfigDataSource::ListDefaultCars(DefaultCar* rows, int max) {
    constexpr uint32_t kCarListRoot = 0x1B676B66, kAvailabilityKey = 0xB216255A, kVehicleRefKey = 0xB14385D8;
    constexpr uint32_t kPresetCarKey = Attrib::StringToKey("PresetCar");
    const Attrib::Class* frontEnd = Attrib::Database::Get().GetClass(kFrontEndClassKey);
    if (frontEnd == nullptr || rows == nullptr) return 0;
    int count = 0;
    // Key 0 ends the walk. The count is tested before each collection, so a max of 0 or less
    // writes no row.
    for (uint32_t key = frontEnd->GetFirstCollectionKey(); key != 0 && count < max;
         key = frontEnd->GetNextCollectionKey(key)) {
        const Attrib::Collection* c = frontEnd->GetCollection(key);
        // Direct children of the list's root pass; a collection further down the tree has another
        // parent and is skipped.
        if (c == nullptr || c->GetParentKey() != kCarListRoot) continue;
        // This default and the -1 below stand for missing attributes. A collection with neither
        // attribute counts as availability 0 with no preset, and is listed if its vehicle passes.
        uint8_t availability = 0;
        ReadFrontEnd(key, kAvailabilityKey, &availability, 1);
        int32_t preset = -1;
        ReadFrontEnd(key, kPresetCarKey, &preset, 4);
        // Unlike the two values above, the vehicle has no usable default: a failed read drops the
        // car.
        uint32_t vehicle = 0;
        // A car that names a preset ride is that ride's, not a free-standing car.
        if (availability == 3 || preset != -1 || !ReadFrontEnd(key, kVehicleRefKey, &vehicle, 4)) continue;
        // GetCarTypeKey is virtual, so a subclass that overrides it, or GetModelName beneath it,
        // also changes which cars are listed.
        if (vehicle == 0 || GetCarTypeKey(vehicle) == 0) continue;
        rows[count++] = {key, vehicle, availability};
    }
    return count;
}

namespace {

// The same attribute key ListDefaultCars uses, but read here from the preset ride's collection
// instead of a "frontend" one.
constexpr uint32_t kPresetAvailabilityKey = 0xB216255A;

// A preset ride's car in the garage's terms: its vehicle (the "pvehicle"
// collection its car name keys, which must exist), a known car type of that
// name and a "frontend" collection of the ride's own key; false otherwise.
bool PresetRideCar(const Attrib::Collection* preset, FECarDataSource::PresetCar* out) {
    const Attrib::Instance ride(preset);
    const Attrib::Attribute name = ride.Get(FEBlueprintRide::kPresetCarNameKey);
    const char* text = nullptr;
    // The element holds a pointer to the name, not its characters, so it must be at least as large
    // as a pointer. The copy below fetches that pointer, which can itself be null.
    if (!name.IsValid() || name.mNode->mDefinition->mElementSize < sizeof text ||
        name.GetElementPointer(0) == nullptr)
        return false;
    std::memcpy(&text, name.GetElementPointer(0), sizeof text);
    if (text == nullptr || text[0] == '\0') return false;
    // The one name is hashed in two ways: StringToKey for the attribute collection and StringHash
    // for the car type. The two keys are not interchangeable.
    const uint32_t vehicle = Attrib::StringToKey(text);
    if (Attrib::FindCollection(Physics::kPVehicleClassKey, vehicle) == nullptr ||
        CarTypeDatabase::GetCarTypeKey(StringHash(text)) == 0 ||
        Attrib::FindCollection(kFrontEndClassKey, preset->GetKey()) == nullptr)
        return false;
    // A preset without this attribute keeps 0, which ListPresetCars accepts. The output row is
    // filled after all tests have passed, so a rejected preset leaves it unchanged.
    uint8_t availability = 0;
    const Attrib::Attribute a = ride.Get(kPresetAvailabilityKey);
    if (a.IsValid() && a.GetElementPointer(0) != nullptr)
        std::memcpy(&availability, a.GetElementPointer(0), 1);
    *out = {preset->GetKey(), vehicle, availability};
    return true;
}

} // namespace

int CarConfigDataSource::ListPresetCars(PresetCar* rows, int max) {
    const Attrib::Class* presets = Attrib::Database::Get().GetClass(FEBlueprintRide::kPresetRideClassKey);
    if (presets == nullptr || rows == nullptr) return 0;
    int count = 0;
    for (uint32_t key = presets->GetFirstCollectionKey(); key != 0 && count < max;
         key = presets->GetNextCollectionKey(key)) {
        PresetCar car;
        const Attrib::Collection* c = presets->GetCollection(key);
        // The order matters: car has no contents until PresetRideCar succeeds, so its availability
        // may be read only after that call.
        if (c == nullptr || !PresetRideCar(c, &car) || car.availability == 2 || car.availability == 3)
            continue;
        rows[count++] = car;
    }
    return count;
}

bool CarConfigDataSource::PresetCarByName(const char* name, PresetCar* out) {
    if (name == nullptr || out == nullptr) return false;
    const Attrib::Collection* c =
        Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, Attrib::StringToKey(name));
    // The second hash is tried when the first finds no collection. A collection that is found but
    // then fails the car tests is not looked up again under the other key.
    if (c == nullptr) c = Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, FEHashUpper(name));
    return c != nullptr && PresetRideCar(c, out);
}

bool CarConfigDataSource::GetFrontendMode(uint32_t frontendKey, int* mode) {
    // Reading into a local first means the caller's mode changes only on success.
    int32_t v = 0;
    if (mode == nullptr || !ReadFrontEnd(frontendKey, kFrontEndModeKey, &v, 4)) return false;
    *mode = v;
    return true;
}

bool CarConfigDataSource::GetFrontendStock(uint32_t frontendKey, bool* stock) {
    // The flag is read as a byte and compared with 0, so any non-zero value counts as true;
    // copying such a byte straight into a bool could give an invalid value.
    uint8_t v = 0;
    if (stock == nullptr || !ReadFrontEnd(frontendKey, kFrontEndStockKey, &v, 1)) return false;
    *stock = v != 0;
    return true;
}

bool CarConfigDataSource::GetFrontendPurchaseLock(uint32_t frontendKey, bool* locked) {
    uint8_t v = 0;
    if (locked == nullptr || !ReadFrontEnd(frontendKey, kFrontEndPurchaseLockKey, &v, 1)) return false;
    *locked = v != 0;
    return true;
}

// The price sits in the fixed layout of the class rather than in a keyed attribute, so
// ReadFrontEnd cannot fetch it. The layout must hold at least 16 + 4 = 20 bytes for the read to
// stay inside it.
bool CarConfigDataSource::GetFrontendPrice(uint32_t frontendKey, int* price) {
    const Attrib::Collection* c = Attrib::FindCollection(kFrontEndClassKey, frontendKey);
    if (price == nullptr || c == nullptr || c->GetClass() == nullptr ||
        c->GetClass()->GetLayoutSize() < kFrontEndPriceOffset + 4)
        return false;
    const Attrib::Instance instance(c);
    const uint8_t* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    if (layout == nullptr) return false;
    int32_t v = 0;
    std::memcpy(&v, layout + kFrontEndPriceOffset, 4);
    *price = v;
    return true;
}

const char* CarConfigDataSource::GetModelName(uint32_t vehicleKey) {
    const Attrib::Instance vehicle(Attrib::FindCollection(Physics::kPVehicleClassKey, vehicleKey));
    if (!vehicle.IsValid()) return nullptr;
    const char* model = VehicleManagement::LayoutText(vehicle, 1);
    // Empty text becomes null, so GetCarTypeKey needs one test and never hashes an empty name.
    return model != nullptr && model[0] != '\0' ? model : nullptr;
}

uint32_t CarConfigDataSource::GetCarTypeKey(uint32_t vehicleKey) {
    const char* model = GetModelName(vehicleKey);
    return model != nullptr ? CarTypeDatabase::GetCarTypeKey(StringHash(model)) : 0;
}

bool CarConfigDataSource::GetPartPrice(uint32_t carTypeKey, int group, int part, int element, int* price) {
    CarPart p;
    // The part is found through the slot belonging to its group, and its collection then leads to
    // the price entry. The checks run in that order because each uses what the previous one filled
    // in.
    const int slot = CarPartDatabase::GetPartListSlot(carTypeKey, group);
    CarPartDatabase::CarPartPrice entry;
    if (price == nullptr || !CarPartDatabase::GetPartByIndex(&p, carTypeKey, group, part, element, slot) ||
        !CarPartDatabase::GetPartPrice(p.mCollection, element, &entry) || entry.mPurchasable == 0)
        return false;
    *price = entry.mPrice;
    return true;
}

bool CarConfigDataSource::BuildStockRide(uint32_t carTypeKey, FEBlueprint* out, uint32_t* bodyKitType,
                                         uint32_t* bodyKitNumber) {
    // Unknown car types are turned away before a ride is allocated or initialised.
    if (out == nullptr || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    std::unique_ptr<RideInfo> ride = NewRide();
    if (!ride) return false;
    ride->Init(carTypeKey, 0, false, nullptr);
    ride->SetStockParts();
    // Derived data depends on the fitted parts, so it is recomputed after they are set and before
    // the ride is read back.
    ride->UpdateDerived();
    return ReadBack(*ride, out, bodyKitType, bodyKitNumber);
}

bool CarConfigDataSource::BuildPresetRide(uint32_t carTypeKey, uint32_t presetKey, bool storedRide,
                                          FEBlueprint* out, uint32_t* bodyKitType, uint32_t* bodyKitNumber) {
    (void)storedRide;
    if (out == nullptr || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    std::unique_ptr<RideInfo> ride = NewRide();
    if (!ride) return false;
    ride->Init(carTypeKey, 0, false, nullptr);
    const Attrib::Collection* preset =
        Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, presetKey);
    FEBlueprint bp;
    // The stock parts are used both when no collection has the key and when the collection cannot
    // be loaded. A true result therefore does not tell the caller that the preset was applied.
    if (preset != nullptr && FEBlueprintRide::LoadFromPresetRide(&bp, preset)) {
        FEBlueprintRide::WriteToRideInfo(bp, ride.get());
    } else {
        ride->SetStockParts();
    }
    ride->UpdateDerived();
    return ReadBack(*ride, out, bodyKitType, bodyKitNumber);
}

bool CarConfigDataSource::ReadRide(const RideInfo* ride, FEBlueprint* out, uint32_t* bodyKitType,
                                   uint32_t* bodyKitNumber) {
    return ride != nullptr && out != nullptr && ReadBack(*ride, out, bodyKitType, bodyKitNumber);
}

bool CarConfigDataSource::BuildRide(RideInfo* ride, uint32_t carTypeKey, const FEBlueprint& blueprint,
                                    uint8_t rideByte) {
    if (ride == nullptr || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    // The ride's own driver class, detail setting and attachment system are handed back to Init,
    // so they carry over while the car type changes. The ride passed in must already hold
    // meaningful values for them.
    ride->Init(carTypeKey, ride->mDriverClass, ride->mReducedLod != 0, ride->mAttachmentSystem);
    // On failure the ride has already been re-initialised, so the caller cannot go on using its
    // earlier configuration.
    if (!FEBlueprintRide::WriteToRideInfo(blueprint, ride)) return false;
    ride->UpdateDerived();
    // Stored last, so neither Init nor UpdateDerived can overwrite the caller's value.
    ride->mKeepMorph = rideByte;
    return true;
}

bool CarConfigDataSource::ComputePerformanceLevel(const FEBlueprint& blueprint, uint32_t carTypeKey,
                                                  uint32_t vehicleKey, int mode, int* level) {
    if (level == nullptr) return false;
    std::unique_ptr<RideInfo> ride = NewRide();
    // Works on a scratch ride, so no ride of the caller's is altered; 0 leaves the keep-morph flag
    // off.
    if (!ride || !BuildRide(ride.get(), carTypeKey, blueprint, 0)) return false;
    bool computed = false;
    {
        // The ride's physics: the car's pvehicle made writable and pointed at
        // the physics of the ride's variant.
        Attrib::Instance pvehicle(Attrib::FindCollection(kPVehicleClassKey, vehicleKey));
        // The level is written only when the ride's physics could be applied. The mode selects the
        // rating metric and is also passed to the rating itself.
        if (pvehicle.IsValid() && PhysicsFromRideInfo(*ride, &pvehicle, true)) {
            *level = Physics::GetPerformanceRating(pvehicle, Physics::GetRatingMetricForMode(mode), mode);
            computed = true;
        }
    }
    // Runs after the inner block has destroyed the pvehicle instance; inside that block the
    // instance would still be holding its collection. It also runs when no level was computed, but
    // not after the early returns above.
    Attrib::Database::Get().CollectGarbage();
    return computed;
}

bool CarConfigDataSource::ResolvePart(uint32_t carTypeKey, const CarPart* part, int* group, int* index,
                                      int* element, uint32_t* paintFlags) {
    if (part == nullptr || !CarPartDatabase::FindPartIndex(*part, carTypeKey, group, index, element))
        return false;
    // Paint flags are optional, and come from the part itself rather than from the index lookup.
    if (paintFlags) *paintFlags = part->mPaintFlags;
    return true;
}

const CarPart* CarConfigDataSource::GetPartInSlot(uint32_t carTypeKey, const FEBlueprint& blueprint,
                                                  int slot) {
    CarPart part;
    // The lookup fills a local part, so a failed call leaves the stored part, and a pointer handed
    // out earlier, unchanged.
    if (!FEBlueprintRide::GetPartInSlot(blueprint, slot, carTypeKey, &part)) return nullptr;
    mSlotPart = part;
    // Each success returns the same address with new contents. To compare the parts of two slots,
    // copy the first before asking for the second; otherwise both pointers show the second part.
    return &mSlotPart;
}

bool CarConfigDataSource::SetPartFromCarPart(uint32_t carTypeKey, FEBlueprint* blueprint, int slot,
                                             const CarPart* part) {
    // Adds no checks of its own, and the blueprint and car type change places in the forwarded
    // call.
    return FEBlueprintRide::SetPart(blueprint, carTypeKey, slot, part);
}
