#pragma once
// The sample's online leaderboard screen in the front-end bundle: the
// filter and title labels, ten rows of rank, name and four value cells with
// the column headers, the player's row marker and the notices; and the
// texts it shows.
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <vector>

namespace SampleData {

// "FeOnlineLeaderboard.fng".
FileWriters::Bytes LeaderboardPackage();
void AddLeaderboardPackage(FileWriters::BundleWriter& bundle);
std::vector<FEWriters::LanguageString> WithLeaderboardTexts(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
