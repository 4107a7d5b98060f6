#pragma once
// The sample's options screens in the front-end bundle: the display-mode
// screen "FePCOptions.fng", the controller screen "FEControllerConfig_PC.fng"
// with its remap dialog, the demonstration options "DEMO_OPTIONS_PC.fng",
// the on-screen keyboard "Keyboard.fng", the terms viewer "FEOnlineTOS.fng"
// the marker shop "FEMarkerManagement.fng" and the career overview
// "FECareerOverview.fng": the objects the screens print into and run scripts
// on.
#include "files/writers/BundleWriter.h"

namespace SampleData {

void AddOptionsPackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
