#pragma once
// The sample's messenger screens in the front-end bundle: the list (five
// tab labels, the tab's two header lines, eight rows of name, status and
// two icons, the empty-list marker and the help line) and the user popup
// (menu rows and statistics) and the chat popup; and the texts they show.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

FileWriters::Bytes MessengerPackage();
// "FeOnlineMessengerUserPopup.fng": eight menu rows and the statistics.
FileWriters::Bytes UserPopupPackage();
// "FeOnlineMessengerChatPopup.fng": ten conversation lines and the entry.
FileWriters::Bytes ChatPopupPackage();
// The user popup's blueprint chooser.
FileWriters::Bytes BlueprintChooserPackage();
// "FE_ShareRaceDayPreview.fng": the race-day panel of a received race day.
FileWriters::Bytes RaceDayPreviewPackage();
void AddMessengerPackages(FileWriters::BundleWriter& bundle);
std::vector<FEWriters::LanguageString> WithMessengerTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
