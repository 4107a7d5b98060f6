#pragma once
// The sample's quick race: its race collection in the gameplay data, under
// the "race" root. The program's quick race reads its record from it (its
// event, a circuit race of two laps on the sample track's layout) and makes
// as many computer racers as its opponent list holds; and the sample track
// with that layout under the tracks' root.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace SampleData {

// The collection's name (its key is the name's attribute key).
inline constexpr const char* kQuickRaceCollection = "quick_race";
inline constexpr int kQuickRaceLaps = 2;
inline constexpr int kQuickRaceOpponents = 3;
// The sample track's collection under the tracks' root, and the location
// code that names it (its name and description texts are the front end's).
inline constexpr const char* kSampleTrackCollection = "sample_track";
inline constexpr int32_t kSampleTrackLocation = 6000;

void AddQuickRace(Attrib::VaultWriter& w, uint32_t gameplayClass, uint32_t raceRoot);

} // namespace SampleData
