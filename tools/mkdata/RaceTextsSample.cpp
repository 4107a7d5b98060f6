#include "tools/mkdata/RaceTextsSample.h"

#include "frontend/dal/race/DALPostRace.h"
#include "frontend/dal/race/DALRacerCommands.h"

namespace SampleData {

std::vector<FEWriters::LanguageString> WithRaceTexts(std::vector<FEWriters::LanguageString> strings) {
    using namespace DALRacerCommands;
    const FEWriters::LanguageString race[] = {
        // The race information's formats: completion, "of" the lap or
        // checkpoint count, and the distance to go in each unit.
        {0x5C9D9C7Au, "{0:d}%"},
        {0x3794E1F3u, "OF {0:d}"},
        {0x773768F4u, "{0:f.0} M"},
        {0xD87B77D5u, "{0:d}/{1:d}"},
        {0x41AE67FEu, "{0:s} MILE"},
        // The speed and distance units.
        {0x6127965Bu, "KM/H"},
        {0x61279EDDu, "MPH"},
        {0xA33BBF05u, "KM"},
        {0x0AB39F12u, "MI"},
        // The gaps to the racers ahead (+) and behind (-).
        {0x489F8087u, "+{0:s}"},
        {0x5EB0393Eu, "-{0:s}"},
        // Split and lap flashers.
        {SplitTimeCmd::kSplitLabel, "SPLIT"},
        {LapTimeCmd::kFirstLap, "FIRST LAP"},
        {LapTimeCmd::kNewBest, "NEW BEST LAP"},
        {LapTimeCmd::kLapLabel, "LAP"},
        {LapTimeCmd::kFinalLap, "FINAL LAP"},
        {StagingTachCmd::kLaunchNow, "LAUNCH!"},
        // The leaderboard's racers out of the race, and places.
        {0xE3DC2B39u, "DISCONNECTED"},
        {0x140DA5F5u, "KNOCKED OUT"},
        {DALPostRace::kPlaceFormat, "{0:d}"},
        // The racer display's "no label" shows nothing, and the circuit
        // race's lap timer is headed "TIME".
        {kNoLabel, ""},
        {0x7A6F9F0Au, "TIME"},
        // The result screens.
        {DALPostRace::kPointsLabel, "POINTS"},
        {DALPostRace::kNoFinishText, "DNF"},
    };
    for (const FEWriters::LanguageString& s : race)
        strings.push_back(s);
    return strings;
}

} // namespace SampleData
