/*
 * Makes the sample's movie files and the subtitle file in memory and adds them to the file list. A
 * movie is encoded pictures and a sine tone of the same length, the tone's stream being cut into
 * chunks and woven between the pictures. Subtitles are an array of records closed by an end
 * record.
 */
#include "tools/mkdata/MovieSample.h"

#include "audio/codecs/legacy/writers/TamselStreamWriter.h"
#include "core/Hash.h"
#include "frontend/screens/shell/SubTitler.h"
#include "movie/writers/MovieFileWriter.h"

#include <cmath>
#include <cstring>
#include <string>

namespace SampleData {

std::vector<uint8_t> SampleMovieBytes(const SampleMovie& movie) {
    const std::vector<std::vector<uint8_t>> packets =
        movie::test::EncodeTestMovie(kSampleMovieWidth, kSampleMovieHeight, movie.frames);
    movie::test::MovieFileWriter file;
    file.Header(kSampleMovieWidth, kSampleMovieHeight, uint32_t(movie.frames), 10, 1);
    // A tone as long as the pictures, one block of it after each picture.
    const uint32_t perFrame = kSampleMovieRate / 10;
    // At 22050 samples a second and 10 pictures a second a picture takes 2205 samples, so 3
    // pictures give 6615.
    std::vector<int16_t> tone(perFrame * uint32_t(movie.frames));
    const double step = 2.0 * 3.14159265358979323846 * movie.toneHz / kSampleMovieRate;
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(6000.0 * std::sin(step * double(i))));
    const std::vector<uint8_t> stream =
        tamsel_writer::WriteStream({tone}, kSampleMovieRate, tamsel_writer::kPcm16, perFrame);
    // The track's chunks ("SCHl", "SCDl" ..., "SCEl") become the movie's
    // English audio chunks.
    std::vector<std::pair<char, std::vector<uint8_t>>> chunks;
    // The size at offset 4 counts the 8-byte head too, and the third letter of the tag is kept as
    // the chunk's kind: 'H', 'D' or 'E'.
    for (size_t at = 0; at + 8 <= stream.size();) {
        uint32_t size;
        std::memcpy(&size, stream.data() + at + 4, 4);
        // A size under 8 could stop the walk from advancing, and one past the end would read
        // outside the stream.
        if (size < 8 || at + size > stream.size()) break;
        chunks.emplace_back(char(stream[at + 2]), std::vector<uint8_t>(stream.begin() + long(at + 8),
                                                                       stream.begin() + long(at + size)));
        at += size;
    }
    size_t next = 0;
    // The first chunk goes in ahead of the first picture.
    if (!chunks.empty()) file.Audio(chunks[next++].first, "EN", chunks[0].second);
    for (const std::vector<uint8_t>& packet : packets) {
        file.Video(packet);
        // One data chunk follows each picture; anything else waits for the loop after the
        // pictures.
        if (next < chunks.size() && chunks[next].first == 'D') {
            file.Audio('D', "EN", chunks[next].second);
            ++next;
        }
    }
    for (; next < chunks.size(); ++next)
        file.Audio(chunks[next].first, "EN", chunks[next].second);
    return file.Bytes();
}

std::vector<uint8_t> SampleSubtitleBytes() {
    std::vector<SubtitleRecord> records;
    for (const SampleSubtitleLine& line : kSampleSubtitles)
        records.push_back(
            {line.time, 0, std::strcmp(line.key, "NULL") == 0 ? Subtitles::kClear : StringHash(line.key)});
    records.push_back({Subtitles::kEnd, 0, 0});
    // The records are written as they lie in memory, so a change to SubtitleRecord changes the
    // file.
    std::vector<uint8_t> bytes(records.size() * sizeof(SubtitleRecord));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

void AddMovieFiles(std::vector<File>& files) {
    for (const SampleMovie& movie : kSampleMovies)
        files.push_back(
            {std::string("MOVIES\\") + movie.name + "_english_ntsc.vp6", SampleMovieBytes(movie)});
    files.push_back({kSampleSubtitleFile, SampleSubtitleBytes()});
}

} // namespace SampleData
