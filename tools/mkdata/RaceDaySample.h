#pragma once
// The sample's race-day screens in the front-end bundle: the management
// screen "FE_RaceDayCreation.fng", the event editor
// "FE_RaceDayDefineEvents_New.fng" and the settings screen
// "FE_RaceDayEventSettings_New.fng", each with the objects the flows set and
// the scripts they run.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

void AddRaceDayPackages(FileWriters::BundleWriter& bundle);
// The strings given, then the race-day screens' texts (titles, helps,
// option labels, the editor's rows and questions, the settings' rows) and
// the sample track's and race's names.
std::vector<FEWriters::LanguageString> WithRaceDayTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
