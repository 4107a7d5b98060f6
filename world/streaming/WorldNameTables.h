#pragma once
// The name tables the world keeps for its neighbours: each name's key, made
// once before anything runs, so that later code compares 32-bit keys instead
// of strings. (The car part groups and the car light slots are the car's and
// the renderer's own tables.)
#include <cstdint>

struct WorldNamedKey {
    uint32_t key;
    const char* name;
};

// The 26 car decal slots (StringHash), in their order.
constexpr int kCarDecalSlots = 26;
const WorldNamedKey* CarDecalSlotKeys();
// The 12 audio component markers "MARKER_AUDIO_COMP_0" to "_11" (StringHash).
constexpr int kAudioComponentMarkers = 12;
const WorldNamedKey* AudioComponentMarkerKeys();
// The 20 trackside characters: four words a row, the first three the
// StringHash of the row's name, the fourth 0.
constexpr int kTracksideCharacters = 20;
const uint32_t (*TracksideCharacterRows())[4];
const char* TracksideCharacterName(int row);
// The 10 car damage zones (the attribute key of each name), index 0 to 9.
constexpr int kCarDamageZones = 10;
const WorldNamedKey* CarDamageZones();
// StringHash of "TracksideCharHD".
uint32_t TracksideCharHDKey();
