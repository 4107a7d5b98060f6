#pragma once
// The sample's garage screens in the front-end bundle. The dyno
// "FEDyno.fng": ten rows of a header and a value, the car's name, mode, icon
// and tier, three rating bars with their backings, levels, headers and
// deltas, and the power and torque objects the dyno hides. The blueprint
// summary "FeBlueprint_Summary.fng": the same bars, the mode icon, the title,
// the page toggles, the power and torque texts and eleven rows of a header,
// a value and a creator's name. The showroom "FECarLot.fng" (the car's
// name, price, cash, figures and purchase marks), the part list
// "FECustomizePart_LIST.fng" (four rows of a name, a stage and a price or
// mark), the repair dialog "FeGarageRepairDialog.fng", the car-mode dialog
// "FE_ModeSelect.fng", the car and blueprint list "FECarsBlueprints.fng"
// (filter, car, blueprint tabs and option rows), and the category menu
// "FECustomizationMenu.fng", a tree menu.
#include "files/writers/BundleWriter.h"

namespace SampleData {

class SampleScreenPackage;
// The tier and `bars` rating bars of a garage screen: header, backing, bar,
// level and delta each.
void StatBars(SampleScreenPackage& p, int bars);

FileWriters::Bytes DynoPackage();
FileWriters::Bytes BlueprintSummaryPackage();
FileWriters::Bytes ShowroomPackage();
FileWriters::Bytes PartListPackage();
FileWriters::Bytes CarListPackage();
FileWriters::Bytes RepairDialogPackage();
FileWriters::Bytes ModeSelectPackage();
void AddGaragePackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
