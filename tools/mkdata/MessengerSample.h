#pragma once
// The sample's messenger list screen in the front-end bundle: its five tab
// labels, the tab's two header lines, eight rows of name, status and two
// icons, the empty-list marker and the help line; and the texts it shows.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

FileWriters::Bytes MessengerPackage();
void AddMessengerPackages(FileWriters::BundleWriter& bundle);
std::vector<FEWriters::LanguageString> WithMessengerTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
