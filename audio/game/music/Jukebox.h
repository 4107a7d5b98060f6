#pragma once
// The jukebox's track choice: the next track at random from the player's
// enabled tracks without repeating one before the cycle ends, the music
// event that plays a track, the race track's music variable, the crew
// result at a race's end, and the now-playing text.
//
// The selection state lives for the process: the enabled set E, the set R
// of enabled tracks not yet played in this cycle, the current track and the
// track the last pick chose. Sets are 64 bits wide, one bit per track
// number; the jukebox comes from saved data, so entries whose track number
// lies outside 0..63 take no part.
#include <cstdint>

class SFXObj_Music;

struct JukeboxSelection {
    uint64_t enabled = 0;
    int enabledCount = 0;
    uint64_t remaining = 0;
    int current = -1;
    int chosen = -1;
    int lastValue = 0;
};
JukeboxSelection& TheJukeboxSelection();
void ResetJukeboxSelection();

// Keys of the sound system's collection and of the track collections.
constexpr uint32_t kMusicCollectionKey = 0x52F48987u;
constexpr uint32_t kMusicTrackListKey = 0x737714DEu;
constexpr uint32_t kSpeedRaceExcludedTrack = 0x706EC10Du;
constexpr int kNowPlayingDataId = 5075;

// Rebuilds E from the jukebox; with reset R = E, else R = R ∩ E; the
// current track then leaves R.
void BuildJukeboxTrackMask(bool reset, int value);
// The collection key of a random track of R, or 0.
uint32_t PickJukeboxTrack(SFXObj_Music& music);
// The event code to play (code 0: a jukebox pick), or -1.
int32_t ChooseTrack(SFXObj_Music& music, int32_t code);
// 1..11 for the current race's track, 0 otherwise.
int RaceTrackId();
// The TrackID of a track number (0 for a number without one).
int TrackIdOfTrackNumber(int32_t trackNumber);
void UpdateNowPlaying(SFXObj_Music& music);
// The end-of-race win test with the first player's crew key and rank.
bool CrewWin(int32_t crewKey, int32_t rank);

class GHub;
// The gameplay manager's current hub, null when there is none.
GHub* CurrentMusicHub();

// The music collection's track list: the number of tracks, and a track's
// event code and name (false past the list or for a track without data).
int MusicTrackCount();
bool GetMusicTrack(int index, int32_t* eventCode, const char** name, uint32_t* collectionKey);
// The index of the track whose collection key is `key`, or -1.
int FindMusicTrackByKey(uint32_t key);
