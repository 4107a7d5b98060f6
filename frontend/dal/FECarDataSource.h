#pragma once
// What the player car database needs from outside the data layer: attribute
// reads of the car collections, the language and texture tables, and the car
// configuration code that turns a car type and its parts into rides and
// performance levels. Those subsystems sit above or beside this layer, so
// they install one object implementing this interface; until one is
// installed every question answers "not found" and the database keeps working
// on its own block.
#include "car/CarPart.h" // a part of the part database, owned by the car configuration code

#include <cstdint>

class FEBlueprint;
class RideInfo; // a ride configuration, owned by the car configuration code

class FECarDataSource {
public:
    virtual ~FECarDataSource() = default;

    // --- attribute data ---
    // Race mode of a car's "frontend" collection (attribute 0x0DE009BE, 0-3).
    virtual bool GetFrontendMode(uint32_t frontendKey, int* mode);
    // Stock flag of a car's "frontend" collection (attribute 0xFBCF1A48).
    virtual bool GetFrontendStock(uint32_t frontendKey, bool* stock);
    // Purchase lock of a car's "frontend" collection (attribute 0xFA383767).
    virtual bool GetFrontendPurchaseLock(uint32_t frontendKey, bool* locked);
    // Word 4 of a car's "frontend" collection.
    virtual bool GetFrontendPrice(uint32_t frontendKey, int* price);
    // Word 0 of the parent of a "frontend" collection; null when none.
    virtual const char* GetManufacturerName(uint32_t frontendKey);
    // Key of the parent collection of a "pvehicle" collection; 0 when none.
    virtual uint32_t GetVehicleParentKey(uint32_t vehicleKey);
    // Name of a "pvehicle" collection; null when none.
    virtual const char* GetVehicleName(uint32_t vehicleKey);
    // Model name held in a "pvehicle" collection; null when none.
    virtual const char* GetModelName(uint32_t vehicleKey);
    // Drive-split value of a car's "vehicle" collection.
    virtual bool GetDriveSplit(uint32_t vehicleKey, float* split);
    // Key of the car-type record named by the model of a "pvehicle"
    // collection; 0 when the model is unknown.
    virtual uint32_t GetCarTypeKey(uint32_t vehicleKey);
    // The free-standing cars of the starting garage: each "frontend"
    // collection below the car list's root (parent 0x1B676B66) whose
    // availability (0xB216255A) is not 3, whose "PresetCar" is -1 and whose
    // vehicle (0xB14385D8) has a known car type, in class order; at most
    // `max` rows. Answers the count.
    struct DefaultCar {
        uint32_t frontendKey;
        uint32_t vehicleKey;
        uint8_t availability;
    };
    virtual int ListDefaultCars(DefaultCar* rows, int max);
    // The preset rides of the starting garage: each preset-ride collection
    // whose availability (0xB216255A) is not 2 or 3, whose car (the ride's
    // car name) has a "pvehicle" collection keyed by that name and a known
    // car type, and which has a "frontend" collection of its own key, in
    // class order; at most `max` rows. Answers the count. PresetCarByName
    // answers the one ride of that name (its collection keyed by the name's
    // attribute key, else by its front-end hash) by the same tests, the
    // availability aside.
    struct PresetCar {
        uint32_t presetKey;
        uint32_t vehicleKey;
        uint8_t availability;
    };
    virtual int ListPresetCars(PresetCar* rows, int max);
    virtual bool PresetCarByName(const char* name, PresetCar* out);
    // Availability byte of the first "car" collection whose name field is
    // name; false when no collection has it.
    virtual bool GetCarTypeAvailability(const char* name, uint8_t* availability);
    // The factor of performance detuning per unit (attribute 0x79594B02 of
    // the "frontend" collection 0x38FE7948).
    virtual bool GetDetuningFactor(float* factor);
    // Element of the price attribute (0x3EF64943) of a part of a car type.
    virtual bool GetPartPrice(uint32_t carTypeKey, int group, int part, int element, int* price);
    // Tuning value index (0-31) named by a tuning attribute reference; -1 when
    // the reference names none.
    virtual int GetTuningIndex(uint32_t tuningReference);

    // --- language and texture tables ---
    virtual bool TextExists(uint32_t hash);
    // Localised text of a hash; null when the tables lack it.
    virtual const char* GetText(uint32_t hash);
    virtual bool TextureExists(uint32_t hash);
    // The region switch that prefers the European names and logos.
    virtual bool IsRegionSet();
    // Formats the text of templateHash with the text of argumentHash and a
    // number, in that order.
    virtual bool FormatText(char* out, int size, uint32_t templateHash, uint32_t argumentHash, int number);

    // --- car configuration ---
    // Each builds a temporary ride for the car type (stock parts, or a preset
    // ride, optionally from its stored ride node), recomputes its derived data
    // and reads it back into out with its body kit.
    virtual bool BuildStockRide(uint32_t carTypeKey, FEBlueprint* out, uint32_t* bodyKitType,
                                uint32_t* bodyKitNumber);
    virtual bool BuildPresetRide(uint32_t carTypeKey, uint32_t presetKey, bool storedRide, FEBlueprint* out,
                                 uint32_t* bodyKitType, uint32_t* bodyKitNumber);
    // Reads a ride configuration into out with its body kit.
    virtual bool ReadRide(const RideInfo* ride, FEBlueprint* out, uint32_t* bodyKitType,
                          uint32_t* bodyKitNumber);
    // Initialises ride for the car type, applies the blueprint, recomputes
    // its derived data and stores rideByte into it.
    virtual bool BuildRide(RideInfo* ride, uint32_t carTypeKey, const FEBlueprint& blueprint,
                           uint8_t rideByte);
    // Performance level (0-based) of the blueprint's ride with the vehicle's
    // performance for a race mode.
    virtual bool ComputePerformanceLevel(const FEBlueprint& blueprint, uint32_t carTypeKey,
                                         uint32_t vehicleKey, int mode, int* level);
    // Resolves a part into its group, part and element and its paint flags.
    virtual bool ResolvePart(uint32_t carTypeKey, const CarPart* part, int* group, int* index, int* element,
                             uint32_t* paintFlags);
    virtual const CarPart* GetPartInSlot(uint32_t carTypeKey, const FEBlueprint& blueprint, int slot);
    virtual bool SetPartFromCarPart(uint32_t carTypeKey, FEBlueprint* blueprint, int slot,
                                    const CarPart* part);
};

// The car-configuration calls answered by the car configuration code (car
// types, part database, rides and blueprints); the attribute, text and
// texture questions keep the base answers until a subclass adds them. With
// no car types loaded every answer is "not found".
class CarConfigDataSource : public FECarDataSource {
public:
    // The "frontend" collection of a car: its race mode (0x0DE009BE), its
    // stock flag (0xFBCF1A48), its purchase lock (0xFA383767) and its price
    // (word 4 of its layout); false when the collection or the value is
    // missing.
    bool GetFrontendMode(uint32_t frontendKey, int* mode) override;
    bool GetFrontendStock(uint32_t frontendKey, bool* stock) override;
    bool GetFrontendPurchaseLock(uint32_t frontendKey, bool* locked) override;
    bool GetFrontendPrice(uint32_t frontendKey, int* price) override;
    // The model's car type: the car-type record keyed by the StringHash of
    // the model name GetModelName gives.
    uint32_t GetCarTypeKey(uint32_t vehicleKey) override;
    // The model name of a "pvehicle" collection: the text of its layout's
    // word 1; null when the collection or the text is missing.
    const char* GetModelName(uint32_t vehicleKey) override;
    int ListDefaultCars(DefaultCar* rows, int max) override;
    int ListPresetCars(PresetCar* rows, int max) override;
    bool PresetCarByName(const char* name, PresetCar* out) override;
    // The price of a part's kit element; false when the element is missing
    // or not purchasable.
    bool GetPartPrice(uint32_t carTypeKey, int group, int part, int element, int* price) override;
    bool BuildStockRide(uint32_t carTypeKey, FEBlueprint* out, uint32_t* bodyKitType,
                        uint32_t* bodyKitNumber) override;
    // A stored ride is built as the preset's ride over the stock parts; a
    // preset that is not in the attribute data gives the stock ride.
    bool BuildPresetRide(uint32_t carTypeKey, uint32_t presetKey, bool storedRide, FEBlueprint* out,
                         uint32_t* bodyKitType, uint32_t* bodyKitNumber) override;
    bool ReadRide(const RideInfo* ride, FEBlueprint* out, uint32_t* bodyKitType,
                  uint32_t* bodyKitNumber) override;
    // rideByte goes into the ride's keep-morph flag.
    bool BuildRide(RideInfo* ride, uint32_t carTypeKey, const FEBlueprint& blueprint,
                   uint8_t rideByte) override;
    // The class (0, 1 or 2) of the ride the blueprint builds, in the mode's
    // rating metric, from the physics the car's pvehicle collection gives
    // that ride; false when the ride or the collection cannot be had.
    bool ComputePerformanceLevel(const FEBlueprint& blueprint, uint32_t carTypeKey, uint32_t vehicleKey,
                                 int mode, int* level) override;
    bool ResolvePart(uint32_t carTypeKey, const CarPart* part, int* group, int* index, int* element,
                     uint32_t* paintFlags) override;
    // The returned part stays valid until the next call on this source.
    const CarPart* GetPartInSlot(uint32_t carTypeKey, const FEBlueprint& blueprint, int slot) override;
    bool SetPartFromCarPart(uint32_t carTypeKey, FEBlueprint* blueprint, int slot,
                            const CarPart* part) override;

private:
    CarPart mSlotPart{}; // the last part handed out
};

// The installed source; never null (the car-configuration source when none
// is installed). Installing null restores that one.
FECarDataSource& GetFECarDataSource();
void SetFECarDataSource(FECarDataSource* source);
