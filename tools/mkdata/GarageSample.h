#pragma once
// The garage's records in the sample: the "customization" collection with
// the price of one vinyl layer.
#include "attrib/writers/VaultWriter.h"

namespace SampleData {
inline constexpr int32_t kVinylLayerPrice = 250;
void AddGarageRecords(Attrib::VaultWriter& w);
} // namespace SampleData
