#pragma once
// The code-entry screen's texts in the sample: its title, help line and the
// four result dialogs.
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// The strings given, then the code-entry texts.
std::vector<FEWriters::LanguageString> WithCodeEntryTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
