#pragma once
// The body-shaping screen's package in the sample, "FE_Morphsmith.fng":
// three widget rows (label, arrows and bar), the zone-row and area labels,
// the wind-tunnel objects and read-outs, the two rating bars and titles.
#include "files/writers/BundleWriter.h"

namespace SampleData {
FileWriters::Bytes MorphsmithPackage();
} // namespace SampleData
