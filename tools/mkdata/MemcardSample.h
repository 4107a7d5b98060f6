#pragma once
// The memory-card texts of the sample: the names a new profile takes, the
// game title (the saves folder's name), the file kinds' labels, the
// career's first text messages, and the texts of the dialogs and the
// on-screen keyboard that creating a profile or a career shows.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// The strings given, then the memory-card texts.
std::vector<FEWriters::LanguageString> WithMemcardTexts(std::vector<FEWriters::LanguageString> strings);
// The memory-card flows' package in the front-end bundle: the autosave
// overlay "Autosave_Overlay.fng" a save shows while it writes (it takes no
// input).
void AddMemcardPackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
