#pragma once
// The sample's race-flow screens: the event match-up screen (its single
// table of four rows, titles and timer), the race statistics screen (eight
// rows) and the series standings (four rows), each a package on the
// 640 x 480 canvas whose pad presses, button 4 and transition ends reach the
// game. The post-race bundle holds
// all three; the pre-race match-up bundle holds the match-up screen.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "tools/mkdata/SampleData.h"

#include <vector>

namespace SampleData {

// The packages' images.
FileWriters::Bytes RaceMatchupPackage();
FileWriters::Bytes RaceStatsPackage();
FileWriters::Bytes RaceStandingsPackage();
// The race result flow's screens into the post-race bundle.
void AddRaceResultPackages(FileWriters::BundleWriter& bundle);
// The strings given, then the race flows' titles and formats.
std::vector<FEWriters::LanguageString> WithRaceFlowTexts(std::vector<FEWriters::LanguageString> strings);
// "GLOBAL\PreRaceMatchup.bun".
void AddRaceFlowFiles(std::vector<File>& files);

} // namespace SampleData
