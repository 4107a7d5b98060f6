#pragma once
// The test car of the sample data folder: TESTCAR and its kin in the global
// bundle, the vinyls file and the car's geometry and texture packs.
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"

namespace SampleData {

// TESTCAR's vault, car types (with the sample's other car kept), search
// chains, part pack, car-type presets, paint materials and vinyl placement
// data. Its car-type table and placement data follow the bundle's earlier
// ones and take their place.
void AddTestCarChunks(FileWriters::BundleWriter& bundle);
// "CARS\VINYLS\VINYLS.BIN" with its index and TESTCAR's vinyls.
File TestCarVinylsFile();
// TESTCAR's geometry and texture packs the car loader streams its part
// models and skins from.
File TestCarGeometryPackFile();
File TestCarTexturePackFile();

} // namespace SampleData
