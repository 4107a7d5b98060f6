#include "tools/mkdata/GarageSample.h"

#include "attrib/Key.h"
#include "car/CarPart.h"
#include "car/CarPartDatabase.h"
#include "car/writers/TestCarWriter.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"
#include "tools/mkdata/GaragePaintVinylSample.h"
#include "tools/mkdata/GarageScreensSample.h"
#include "tools/mkdata/TuningSample.h"
#include "vehicle/performance/Upgrades.h"

#include <vector>

namespace SampleData {

namespace {
constexpr uint32_t kCarListRoot = 0x1B676B66, kAvailabilityKey = 0xB216255A, kVehicleRefKey = 0xB14385D8;
constexpr uint32_t kPresetCarKey = Attrib::StringToKey("PresetCar");
constexpr uint32_t kFrontEndModeKey = 0x0DE009BE, kFrontEndStockKey = 0xFBCF1A48;
constexpr uint32_t kPriceWord = 16; // word 4 of the layout
} // namespace

void AddGarageRecords(Attrib::VaultWriter& w) {
    const uint32_t cls = Garage::kCustomizationClassKey;
    const uint32_t key = Attrib::StringToKey("customization");
    w.AddClass(cls, 0);
    w.Define(cls, Garage::CustomizeSession::kLayerPriceKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(cls, key);
    w.Set(cls, key, Garage::CustomizeSession::kLayerPriceKey, kVinylLayerPrice);
    AddGarageScreenTunables(w);
    AddDefaultVinylPlacements(w);
    // The tuning categories and their sliders.
    AddTuningRecords(w);
}

void AddShowroomCar(Attrib::VaultWriter& w) {
    // The showroom's car: a free-standing "frontend" collection below the car
    // list's root, available, raced in grip, sold as a stock car, on the test
    // car's vehicle.
    const uint32_t fe = Attrib::StringToKey("frontend");
    w.Define(fe, kAvailabilityKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(fe, kVehicleRefKey, Attrib::StringToKey("GCollectionKey"), 4);
    w.Define(fe, kPresetCarKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(fe, kCarListRoot);
    w.AddCollection(fe, kShowroomCar, kCarListRoot);
    w.Set(fe, kShowroomCar, kAvailabilityKey, int32_t(0));
    w.Set(fe, kShowroomCar, kVehicleRefKey, Attrib::StringToKey("TESTCAR"));
    w.Set(fe, kShowroomCar, kPresetCarKey, int32_t(-1));
    w.Set(fe, kShowroomCar, kFrontEndModeKey, int32_t(0));
    w.Set(fe, kShowroomCar, kFrontEndStockKey, uint8_t(1));
    w.SetLayout(fe, kShowroomCar, kPriceWord, kShowroomCarPrice);
}

void DefinePartRecords(Attrib::VaultWriter& w) {
    for (uint32_t cls : {kCarPartClassKey, CarPartDatabase::kKitClassKey})
        w.Define(cls, Garage::kFrontEndRecordKey, Attrib::StringToKey("FEPartRecord"),
                 sizeof(Garage::FEPartRecord), true);
    w.Define(CarPartDatabase::kKitClassKey, DALCarAttributes::kBodyKitType,
             Attrib::StringToKey("QZ::Reflection::Int32"), 4);
}

void AddPartRecords(Attrib::VaultWriter& w) {
    // One record for kit number 0, the wheel's only kit. No name key: the
    // list shows the garage's name for an unnamed part.
    Garage::FEPartRecord wheel{};
    wheel.mPrice = kWheelPrice;
    wheel.mLevel = kWheelLevel;
    w.SetArray(kCarPartClassKey, TestCarWriter::Part("testcar_wheel"), Garage::kFrontEndRecordKey,
               sizeof(wheel), 1, &wheel);
    // The performance parts: one record per kit number, kit n at level n.
    for (const PerformanceRecords& part : kPerformanceRecords) {
        Garage::FEPartRecord records[TestCarWriter::kPerformanceKits] = {};
        for (int kit = 0; kit < TestCarWriter::kPerformanceKits; ++kit) {
            records[kit].mLevel = uint8_t(kit);
            records[kit].mPrice = part.mPrices[kit];
        }
        w.SetArray(kCarPartClassKey, TestCarWriter::Part(part.mCollection), Garage::kFrontEndRecordKey,
                   sizeof(records[0]), TestCarWriter::kPerformanceKits, records);
    }
    // The tuning ranges the performance parts unlock, by kit number.
    for (const TuningPartRanges& part : kTuningPartRanges) {
        std::vector<Attrib::RefSpec> physics;
        for (int kit = 0; kit < kTuningRangeKits; ++kit)
            physics.emplace_back(Physics::Upgrades::kPartPhysicsClassKey, TuningPartPhysicsKey(part.mCollection, kit));
        w.SetArray(kCarPartClassKey, TestCarWriter::Part(part.mCollection), Physics::Upgrades::kPhysicsKey,
                   sizeof(Attrib::RefSpec), uint32_t(physics.size()), physics.data());
    }
    // The shapeable hood.
    Garage::FEPartRecord hood{};
    hood.mPrice = kHoodPrice;
    hood.mLevel = 1;
    w.SetArray(kCarPartClassKey, TestCarWriter::Part("testcar_hood"), Garage::kFrontEndRecordKey,
               sizeof(hood), 1, &hood);
    // The kit's name and price sit where a part's do; the kit class has no
    // layout, so the kit has no morph targets and is bought as it is.
    Garage::FEPartRecord kit{};
    kit.mPrice = kBodyKitPrice;
    kit.mLevel = 1;
    w.AddCollection(CarPartDatabase::kKitClassKey, kType2KitCollection);
    w.Set(CarPartDatabase::kKitClassKey, kType2KitCollection, DALCarAttributes::kBodyKitType, int32_t(2));
    w.SetArray(CarPartDatabase::kKitClassKey, kType2KitCollection, Garage::kFrontEndRecordKey, sizeof(kit), 1,
               &kit);
}

} // namespace SampleData
