#pragma once
// The sample's milestone challenge and speed trap: the two base collections
// of the gameplay class and one collection derived from each.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace SampleData {

void AddMilestones(Attrib::VaultWriter& w, uint32_t gameplayClass);

} // namespace SampleData
