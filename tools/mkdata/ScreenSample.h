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
// The main menu's help line: the driving keys of the default bindings
// (input/ControllerConfig.cpp) a person needs for a race.
constexpr const char* kDrivingKeysHelp =
    "Up/A gas  Down/Z brake  Left/Right steer  Num0 handbrake  Esc pause";
// The tree menu's package into the front-end bundle: its strings in the body
// font, the help line at its foot.
void AddTreeMenuPackage(FileWriters::BundleWriter& bundle);
// The strings given, then the main menu's title and the texts of every
// label of the option tree.
std::vector<FEWriters::LanguageString> WithTreeLabels(std::vector<FEWriters::LanguageString> strings);
// The texts the options' values are shown in: the options are changed in
// the front end and, from the pause menu, in a race (the global file).
std::vector<FEWriters::LanguageString> WithOptionValueTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
