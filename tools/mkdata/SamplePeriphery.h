#pragma once
// The sample's records of the world's resource root and of explosions: the
// "world" and "explosion" classes with their "default" collections.
#include "attrib/writers/VaultWriter.h"

namespace SampleData {

void AddPeripheryRecords(Attrib::VaultWriter& w);

} // namespace SampleData
