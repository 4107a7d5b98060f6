#pragma once
// The garage's records in the sample: the "customization" collection with
// the price of one vinyl layer; and, in the vault that holds the "frontend"
// class, the showroom's car, a stock car of the car list on the test car's
// vehicle.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"

namespace SampleData {
inline constexpr int32_t kVinylLayerPrice = 250;
inline constexpr uint32_t kShowroomCar = Attrib::StringToKey("SHOWROOM_TESTCAR");
inline constexpr int32_t kShowroomCarPrice = 15000;
void AddGarageRecords(Attrib::VaultWriter& w);
void AddShowroomCar(Attrib::VaultWriter& w);
} // namespace SampleData
