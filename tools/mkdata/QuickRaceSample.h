#pragma once
// The sample's quick race: its race collection in the gameplay data, a race
// of the sample's race flow (RaceFlowScripts.h) under the "race" root: its
// record (its event, a circuit race of two laps on the sample track's
// layout), the grid of the start line (the player's place on the start line
// and three places in a column to its left and ahead of it), and the track's
// layout with its start line, its checkpoint half way round and its finish
// on the start line; the computer racers the race takes (three characters,
// each with the sample car as its preset ride); and the sample track with
// that layout under the tracks' root.
#include "attrib/writers/VaultWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <cstdint>
#include <vector>

namespace SampleData {

// The collection's name (its key is the name's attribute key).
inline constexpr const char* kQuickRaceCollection = "quick_race";
inline constexpr int kQuickRaceLaps = 2;
inline constexpr int kQuickRaceOpponents = 3;
// The grid: four places, the player's the last (on the start line).
inline constexpr int kQuickRaceGridPlaces = 4;
inline constexpr int kQuickRacePlayerPlace = 3;
// The sample track's collection under the tracks' root, and the location
// code that names it (its name and description texts are the front end's).
inline constexpr const char* kSampleTrackCollection = "sample_track";
inline constexpr int32_t kSampleTrackLocation = 6000;
// The preset ride the computer racers drive: the sample car.
inline constexpr const char* kRacerPresetRide = "racer_car";

// The attributes a race of the flow carries beside its record's: the laps
// the race's start counts, the player's place on the grid, the lap flag and
// the grid's places.
inline constexpr uint32_t kRaceStartLaps = 0xC64BC341u;
inline constexpr uint32_t kPlayerGridPlace = 0x05E907A7u;
inline constexpr uint32_t kLapRace = 0x6A9A6F5Bu;

// Adds the quick race to the gameplay data (after the race flow, whose
// template it descends from), its grid and track layout, and the computer
// racers' characters.
void AddQuickRace(Attrib::VaultWriter& w, uint32_t gameplayClass, uint32_t raceRoot);
// Sets the attributes of a race of the flow with its own lap count (the
// career's races are the quick race's with a lap of their own).
void SetRaceLaps(Attrib::VaultWriter& w, uint32_t gameplayClass, uint32_t race, int laps);
// The computer racers' preset ride into the global vault (its preset-ride
// class defined there).
void AddRacerPresetRide(Attrib::VaultWriter& global);
// The strings given, then the computer racers' names.
std::vector<FEWriters::LanguageString> WithRacerNames(std::vector<FEWriters::LanguageString> strings);

} // namespace SampleData
