#pragma once
// The music and the race watcher's part of the sample data folder: the
// music map and its stream file in "sound\WYData\" (named by the audio root
// collection), whose two fallback events each play a steady tone that
// loops, the jukebox's track list, and the speech tuning's "default"
// collection.
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "tools/mkdata/SampleData.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleData {

constexpr const char* kMusicMapName = "MUSIC.MAP";
constexpr const char* kMusicStreamName = "MUSIC.MUS";
// The tones of the front-end and race fallback music.
constexpr float kFrontEndMusicHz = 330.0f;
constexpr float kRaceMusicHz = 220.0f;

// The jukebox's tracks, in list order: each plays the front end's tone
// through an event of its own, and starts switched off, so the fallback
// music plays until the player switches a track on. The jukebox lists all
// but the last.
struct SampleTrack {
    const char* name;
    const char* title;
    const char* artist;
    const char* album;
};
inline constexpr SampleTrack kSampleTracks[] = {
    {"TARMAC_NIGHT_SHIFT", "Night Shift", "The Overpass", "Sodium Lights"},
    {"TARMAC_RED_LINE", "Red Line", "Kerb Appeal", "Apex"},
    {"TARMAC_SLIPSTREAM", "Slipstream", "The Overpass", "Sodium Lights"},
    {"TARMAC_LAST_EXIT", "Last Exit", "Low Gear", "Hard Shoulder"},
};
// The track collections' keys: the first one's, then one up each.
constexpr uint32_t kFirstSampleTrackKey = 0x4A0B0C10u;

void AddMusicCollections(Attrib::VaultWriter& globalVault);
// The strings given, then each track's title, artist and album.
std::vector<FEWriters::LanguageString> WithJukeboxTexts(std::vector<FEWriters::LanguageString> strings);
std::vector<File> MusicFiles();

} // namespace SampleData
