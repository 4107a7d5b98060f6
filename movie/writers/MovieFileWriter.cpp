/*
 * Builds movie files in memory by appending little-endian fields and four-character ids to one
 * byte vector. Header writes its chunk directly, while Video and Audio go through Chunk, which
 * works out the size field and hands over to RawChunk. Calls append in order and return the
 * writer, so they can be chained. EncodeTestMovie supplies matching VP6 packets from the test
 * encoder, and PayloadBytes supplies filler data.
 */
#include "movie/writers/MovieFileWriter.h"

#include "movie/writers/Vp6TestEncoder.h"

#include <algorithm>
#include <cstring>

namespace movie::test {

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(id[i]));
}

} // namespace

MovieFileWriter& MovieFileWriter::Header(int width, int height, uint32_t frameCount, int32_t rateNumerator,
                                         uint16_t rateDenominator) {
    PutId(bytes_, "MVhd");
    PutU32(bytes_, 32);
    PutId(bytes_, "vp60");
    PutU16(bytes_, uint32_t(width));
    PutU16(bytes_, uint32_t(height));
    PutU32(bytes_, frameCount);
    // The ten fields add up to the 32 bytes announced in the size field, so a field added or
    // widened here must change that number too.
    PutU32(bytes_, 0);
    PutU32(bytes_, uint32_t(rateNumerator));
    PutU16(bytes_, rateDenominator);
    PutU16(bytes_, 0);
    return *this;
}

MovieFileWriter& MovieFileWriter::Video(const std::vector<uint8_t>& packet, const char* id) {
    return Chunk(id, packet);
}

MovieFileWriter& MovieFileWriter::Audio(char kind, const char* suffix, const std::vector<uint8_t>& payload) {
    char id[4] = {'S', 'C', kind, 'l'};
    if (suffix != nullptr) {
        id[1] = kind;
        id[2] = suffix[0];
        id[3] = suffix[1];
    }
    return Chunk(id, payload);
}

MovieFileWriter& MovieFileWriter::Chunk(const char* id, const std::vector<uint8_t>& payload) {
    // The size field counts the id and itself as well as the payload: 100 payload bytes are
    // announced as 108.
    return RawChunk(id, uint32_t(payload.size() + 8), payload);
}

MovieFileWriter& MovieFileWriter::RawChunk(const char* id, uint32_t sizeField,
                                           const std::vector<uint8_t>& payload) {
    PutId(bytes_, id);
    PutU32(bytes_, sizeField);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return *this;
}

std::vector<uint8_t> PayloadBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint8_t((i * 7 + seed * 31 + (i >> 3)) % 251);
    return out;
}

std::vector<std::vector<uint8_t>> EncodeTestMovie(int width, int height, int frames,
                                                  const std::vector<int>& repeats,
                                                  std::vector<vp6::test::Picture>* pictures) {
    vp6::test::Encoder encoder(width, height);
    vp6::test::FrameOptions options;
    options.detail = 0;
    std::vector<std::vector<uint8_t>> packets;
    // A flag, not i == 0, decides on the key frame: if index 0 is listed in repeats, the first
    // frame really encoded still becomes the key frame.
    bool keyDone = false;
    for (int i = 0; i < frames; ++i) {
        if (std::find(repeats.begin(), repeats.end(), i) != repeats.end()) {
            packets.emplace_back();
            if (pictures != nullptr) pictures->push_back(encoder.Reconstruction());
            continue;
        }
        const vp6::test::Picture picture = vp6::test::SyntheticPicture(width, height, i);
        if (!keyDone) {
            packets.push_back(encoder.EncodeKey(picture, options));
            keyDone = true;
        } else {
            packets.push_back(encoder.EncodeInter(picture, options, [](int, int) {
                vp6::test::MacroblockPlan plan;
                // Type 0 predicts from the previous picture without motion, so no vectors are
                // written.
                plan.type = 0;
                return plan;
            }));
        }
        if (pictures != nullptr) pictures->push_back(encoder.Reconstruction());
    }
    return packets;
}

} // namespace movie::test
