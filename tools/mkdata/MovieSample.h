#pragma once
// The sample's front-end movies ("MOVIES\<name>_english_ntsc.vp6"): the
// bumper and the attract movie the boot flow plays and the splash's looping
// background, each a short VP6 picture sequence with an English sound track
// (a tone) in the movie's audio chunks.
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
};
inline constexpr int kSampleMovieWidth = 128, kSampleMovieHeight = 96;
inline constexpr uint16_t kSampleMovieRate = 22050;

// One movie file of the list.
std::vector<uint8_t> SampleMovieBytes(const SampleMovie& movie);
void AddMovieFiles(std::vector<File>& files);

} // namespace SampleData
