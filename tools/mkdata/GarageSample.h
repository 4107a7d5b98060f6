#pragma once
// The garage's records in the sample: the "customization" collection with
// the price of one vinyl layer; and, in the vault that holds the "frontend"
// class, the showroom's car, a stock car of the car list on the test car's
// vehicle; the test car's priced parts.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "car/writers/TestCarWriter.h"

namespace SampleData {
inline constexpr int32_t kVinylLayerPrice = 250;
inline constexpr uint32_t kShowroomCar = Attrib::StringToKey("SHOWROOM_TESTCAR");
inline constexpr int32_t kShowroomCarPrice = 15000;
void AddGarageRecords(Attrib::VaultWriter& w);
void AddShowroomCar(Attrib::VaultWriter& w);

// The price and level the garage reads for the test car's wheel (both its
// plain and carbon rows): level 1, so it is neither stock nor locked.
inline constexpr uint32_t kWheelPrice = 1500;
inline constexpr uint8_t kWheelLevel = 1;
// The test car's type-2 body kit (its one kit number, 0): its collection of
// the kit class, kit type 2, level 1 and priced.
inline constexpr uint32_t kBodyKitPrice = 4000;
inline constexpr uint32_t kType2KitCollection = 0x0B877D77;
// The test car's performance parts: their records' prices by kit number
// (kit n is level n; kit 0 is stock and free).
struct PerformanceRecords {
    const char* mCollection;
    uint32_t mPrices[TestCarWriter::kPerformanceKits];
};
inline constexpr PerformanceRecords kPerformanceRecords[] = {
    {"testcar_engine", {0, 2000, 4000}},
    {"testcar_induction", {0, 1500, 3000}},
    {"testcar_suspension", {0, 1000, 2000}},
    {"testcar_tires", {0, 800, 1600}},
};
// The shapeable hood: level 1 and priced.
inline constexpr uint32_t kHoodPrice = 800;
// The part record list on the car-part and kit classes and the kit type,
// in the vault that defines the classes' attributes.
void DefinePartRecords(Attrib::VaultWriter& w);
// The records and the kit, in the vault that holds the test car's parts.
void AddPartRecords(Attrib::VaultWriter& w);
} // namespace SampleData
