#pragma once
// The sample's race-day screens in the front-end bundle: the management
// screen "FE_RaceDayCreation.fng", the event editor
// "FE_RaceDayDefineEvents_New.fng" and the settings screen
// "FE_RaceDayEventSettings_New.fng", each with the objects the flows set and
// the scripts they run.
#include "files/writers/BundleWriter.h"

namespace SampleData {

void AddRaceDayPackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
