#pragma once
// The save-device library's English texts ("memcard/LOCALE_ENGLISH.loc"):
// one "number<TAB>text" line per message the library shows.
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

void AddMemcardLocaleFile(std::vector<File>& files);

} // namespace SampleData
