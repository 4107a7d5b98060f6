#pragma once
// The photo-mode screen of the sample's front end, "FePhotoMode.fng": its
// legend line, the upload prompt and the two prompt lines for a pad and for
// a steering wheel (the screen shows one of them), answering the triggers
// that zoom; and the legend's two texts.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

void AddPhotoModePackage(FileWriters::BundleWriter& bundle);
// The package's image alone.
FileWriters::Bytes PhotoModePackage();
// The strings given, then the photo-mode texts.
std::vector<FEWriters::LanguageString> WithPhotoModeTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
