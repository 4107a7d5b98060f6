#pragma once
// The sample's dyno screen "FEDyno.fng" in the front-end bundle: ten rows of
// a header and a value, the car's name, mode, icon and tier, three rating
// bars with their backings, levels, headers and deltas, the power and torque
// objects the dyno hides and the row sets.
#include "files/writers/BundleWriter.h"

namespace SampleData {

FileWriters::Bytes DynoPackage();
void AddDynoPackage(FileWriters::BundleWriter& bundle);

} // namespace SampleData
