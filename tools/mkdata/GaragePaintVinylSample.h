#pragma once
// The sample's paint and vinyl screens in the front-end bundle: the paint
// chooser "FePaint.fng" (a 14 x 9 grid of colour cells, the hue bar, the
// finish and target toggles), the layer list "FeVinylsLayerList.fng" (six
// rows, the cash and the layers' charge), the vinyl catalogue
// "FeVinylSelect.fng" and the placement editor "FeVinylModify.fng"; and the
// test car's default vinyl placements in the "customization" class.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"

#include <cstdint>

namespace SampleData {

FileWriters::Bytes PaintPackage();
FileWriters::Bytes VinylLayerListPackage();
FileWriters::Bytes VinylSelectPackage();
FileWriters::Bytes VinylModifyPackage();
void AddPaintAndVinylPackages(FileWriters::BundleWriter& bundle);

// Ten placements for the test car: the centre first, then nine around it.
inline constexpr int kTestCarPlacements = 10;
void AddDefaultVinylPlacements(Attrib::VaultWriter& w);

} // namespace SampleData
