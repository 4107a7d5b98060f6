#pragma once
// The credits roll in the sample: "Credits.fng" with the template line whose
// scripts carry a line up the screen, and the English credits text.
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

void AddCreditsPackage(FileWriters::BundleWriter& bundle);
// "CREDITS\NA_ENGLISH.TXT".
void AddCreditsFile(std::vector<File>& files);

} // namespace SampleData
