#pragma once
// The sample's front-end movies ("MOVIES\<name>_english_ntsc.vp6"): the
// bumper and the attract movie the boot flow plays, the splash's looping
// background and two of the demonstration hubs' event movies (played
// through the in-game movie bundle), each a short VP6 picture sequence with
// an English sound track (a tone) in the movie's audio chunks; and
// the bumper's subtitle file.
#include "tools/mkdata/SampleData.h"

#include <cstdint>
#include <vector>

namespace SampleData {

struct SampleMovie {
    const char* name;
    int frames; // at 10 a second
    double toneHz;
};
inline constexpr SampleMovie kSampleMovies[] = {
    {"QZ_Bumper", 3, 440.0},
    {"DLC_Attract", 3, 330.0},
    {"FE_BG", 5, 220.0},
    // The hubs' event movies, but for the grip event's: a movie plays by
    // the real clock, and the scripted races take the grip event, whose race
    // must start on a counted frame.
    {"dlc_fmv02_drag", 3, 550.0},
    {"dlc_fmv03_speed", 3, 660.0},
    // The new career's intro (the race after it counts its keys from its
    // track's load).
    {"fmv01_career_intro", 3, 770.0},
    {"Tutorial03_Customization", 3, 770.0}, // the garage's first-visit tutorial
    // The race days' tutorial, which the car select plays once the first
    // tier's hub is won.
    {"Tutorial01_RaceWknd", 3, 880.0},
};
inline constexpr int kSampleMovieWidth = 128, kSampleMovieHeight = 96;
inline constexpr uint16_t kSampleMovieRate = 22050;

// One movie file of the list.
std::vector<uint8_t> SampleMovieBytes(const SampleMovie& movie);

// The bumper's subtitles, for every language but English (which shows
// none): "SUBTITLES\QZ_Bumper.sub", a line at the start, a second one after
// 0.2 s, the line cleared after 0.3 s, then the end record.
inline constexpr const char* kSampleSubtitleFile = "SUBTITLES\\QZ_Bumper.sub";
struct SampleSubtitleLine {
    uint16_t time;   // tenths of a second since the movie started
    const char* key; // the line's language-string key ("NULL" clears)
};
inline constexpr SampleSubtitleLine kSampleSubtitles[] = {
    {0, "SUB_QZ_BUMPER_1"},
    {2, "SUB_QZ_BUMPER_2"},
    {3, "NULL"},
};
std::vector<uint8_t> SampleSubtitleBytes();
void AddMovieFiles(std::vector<File>& files);

} // namespace SampleData
