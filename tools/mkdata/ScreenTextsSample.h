#pragma once
// The sample's words for what its screens show that no screen's own sample
// file names: the dialogs' buttons and the questions of the menus, the hub,
// the pause menu and the online menus; the controls' key and action names;
// the garage's menus, lists and dialogs; the race's results and HUD labels.
// Each group goes into the language file whose screens show it: the global
// file holds what both the front end and a race show (it is always loaded).
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

std::vector<FEWriters::LanguageString> WithGlobalScreenTexts(std::vector<FEWriters::LanguageString> strings);
std::vector<FEWriters::LanguageString>
WithFrontEndScreenTexts(std::vector<FEWriters::LanguageString> strings);
std::vector<FEWriters::LanguageString> WithInGameScreenTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
