#pragma once
// The writer of movie files (the tests' and the sample's): a header chunk, video chunks, audio
// chunks per language and other chunks, in the order they are added, plus
// raw chunks with any size field for broken files.
#include <cstdint>
#include <string>
#include <vector>

#include "movie/writers/Vp6TestEncoder.h"

namespace movie::test {

class MovieFileWriter {
public:
    // The 32-byte "MVhd" chunk.
    MovieFileWriter& Header(int width, int height, uint32_t frameCount, int32_t rateNumerator,
                            uint16_t rateDenominator);
    // A video chunk (id "MV" or "MP" and two more characters) holding one
    // compressed frame; an empty packet repeats the previous picture.
    MovieFileWriter& Video(const std::vector<uint8_t>& packet, const char* id = "MVfr");
    // An audio chunk: 'S', the kind ('H', 'C', 'D' or 'E'), the language
    // suffix; a null suffix writes the default id "SC<kind>l".
    MovieFileWriter& Audio(char kind, const char* suffix, const std::vector<uint8_t>& payload);
    // Any chunk with a correct size field.
    MovieFileWriter& Chunk(const char* id, const std::vector<uint8_t>& payload);
    // A chunk whose size field says `sizeField` whatever its payload.
    MovieFileWriter& RawChunk(const char* id, uint32_t sizeField, const std::vector<uint8_t>& payload);

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// `count` bytes of a pattern that differs per `seed`.
std::vector<uint8_t> PayloadBytes(size_t count, uint32_t seed);

// VP6 packets of a short synthetic movie from the test encoder: a key frame,
// then inter frames; an index listed in `repeats` is an empty packet. The
// pictures a decoder shows for each packet go to `pictures` when given.
std::vector<std::vector<uint8_t>> EncodeTestMovie(int width, int height, int frames,
                                                  const std::vector<int>& repeats = {},
                                                  std::vector<vp6::test::Picture>* pictures = nullptr);

} // namespace movie::test
