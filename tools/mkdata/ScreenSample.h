#pragma once
// What the sample holds of the HUD and the tree menus: the four HUD bundles
// with their packages, the two HUD texture packs, the main menu's tree
// package and the texts of the option tree's labels.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

// The HUD's bundles and texture packs, as files of the sample.
void AddHudFiles(std::vector<File>& files);
// The tree menu's package into the front-end bundle.
void AddTreeMenuPackage(FileWriters::BundleWriter& bundle);
// The strings given, then the texts of every label of the option tree.
std::vector<FEWriters::LanguageString> WithTreeLabels(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
