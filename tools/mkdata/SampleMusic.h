#pragma once
// The music and the race watcher's part of the sample data folder: the
// music map and its stream file in "sound\WYData\" (named by the audio root
// collection), whose two fallback events each play a steady tone that
// loops, and the speech tuning's "default" collection.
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

void AddMusicCollections(Attrib::VaultWriter& globalVault);
std::vector<File> MusicFiles();

} // namespace SampleData
