#pragma once
// What the data-access layer reads of the sample's vaults: the front end's
// car attributes and the default preset car with its price, the preset
// rides' class, the sample car's camera set with its nine view records, and
// the race attribute that lets a race's cars use their nitrous.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace SampleData {

// The layout of a "frontend" collection reaches its price, word 4.
constexpr uint32_t kFrontEndLayoutSize = 20;

// Into the global vault, which defines the "frontend" class.
void AddDataAccessRecords(Attrib::VaultWriter& global);
// Into the gameplay data's core pack: the race root lets every race's cars
// use their nitrous.
void AddDataAccessRaceRecords(Attrib::VaultWriter& gameplay, uint32_t gameplayClass, uint32_t raceRoot);

} // namespace SampleData
