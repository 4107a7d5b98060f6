#pragma once
// The sample's career: the new career's hub on its own tier with its first
// race (a race on the sample circuit), and the first tier of the career
// proper with its first hub, which the career map shows once the first race
// is over. Both hubs race on the sample track.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace SampleData {

// After AddQuickRace and AddHubMapHubs (whose attributes it uses).
void AddCareerHubs(Attrib::VaultWriter& w, uint32_t gameplayClass);

} // namespace SampleData
