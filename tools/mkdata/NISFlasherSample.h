#pragma once
// The cinematic cards of the sample's race HUD bundles,
// "HUD_NISFlashers.fng": the staging call and launch ratings of both
// players, the intro card (racer, target, car line; the drag pair's two
// lanes; the rounds and score target), the result card (winner, place, drag
// time or distance, drift score) and the knocked-out card, each card's
// group answering "SHOW" and "HIDE"; and the cards' texts.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// The package's image alone.
FileWriters::Bytes NISFlasherPackage();
void AddNISFlasherPackage(FileWriters::BundleWriter& bundle);
// The strings given, then the cards' texts (the in-game language file: the
// cards show during a race).
std::vector<FEWriters::LanguageString> WithNISFlasherTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
