#pragma once
// The in-race texts of the sample: the labels and formats the HUD's racer
// display and the result screens show.
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// The strings given, then the race texts.
std::vector<FEWriters::LanguageString> WithRaceTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
