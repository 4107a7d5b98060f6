/*
 * Builds complete sound streams in memory and encodes their ADPCM blocks by trying every filter
 * and shift. WriteStream writes the header chunk, then cuts the channels into data chunks, passing
 * each piece through EncodeAdpcm or storing it as PCM, and closes with an empty end chunk. Encoder
 * and reference decoder share DecodeBlock, so both carry the same two history samples forward.
 * Those histories belong to one channel and must be passed on from call to call in order.
 */
#include "audio/codecs/legacy/writers/TamselStreamWriter.h"

#include <cmath>
#include <cstring>

namespace tamsel_writer {

namespace {

// Weights of the last and the second-last decoded sample, indexed by filter. All are multiples of
// 1/64, so a float holds them exactly; filter 0 ignores the histories.
constexpr float kK1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kK2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};
constexpr uint32_t kBlock = 28;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Writes the value big-endian, unlike Put32: 44100 with length 2 becomes 0xAC, 0x44. Higher bytes
// that do not fit the length are dropped.
void PutTag(std::vector<uint8_t>& out, uint8_t tag, uint32_t value, uint8_t length) {
    out.push_back(tag);
    out.push_back(length);
    for (int i = length - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Decodes one block's nibbles with the decoder's arithmetic.
void DecodeBlock(uint32_t filter, uint32_t shift, const int8_t* nibbles, float* s1, float* s2, float* out) {
    // The shift must lie in 0 to 12, the range EncodeAdpcm searches, giving step sizes from 4096
    // down to 1. Samples are neither rounded nor clamped, so the histories keep their fractions.
    const float scale = float(1u << (12 - shift));
    for (uint32_t k = 0; k < kBlock; ++k) {
        const float sample = kK1[filter] * *s1 + kK2[filter] * *s2 + float(nibbles[k]) * scale;
        *s2 = *s1;
        *s1 = sample;
        out[k] = sample;
    }
}

} // namespace

std::vector<uint8_t> PtHeader(uint16_t rate, uint8_t channels, uint8_t codec, uint32_t samples) {
    std::vector<uint8_t> h = {'P', 'T', 0, 0};
    PutTag(h, 130, channels, 1);
    PutTag(h, 132, rate, 2);
    PutTag(h, 133, samples, 4);
    PutTag(h, 160, codec, 1);
    h.push_back(0xFF);
    return h;
}

std::vector<uint8_t> EncodeAdpcm(const int16_t* samples, uint32_t count, float* s1, float* s2) {
    std::vector<uint8_t> out;
    for (uint32_t at = 0; at < count; at += kBlock) {
        float x[kBlock];
        for (uint32_t k = 0; k < kBlock; ++k)
            x[k] = at + k < count ? float(samples[at + k]) : 0.0f;
        double bestError = -1.0;
        uint32_t bestFilter = 0, bestShift = 0;
        int8_t best[kBlock] = {};
        // All 52 pairs are tried on copies of the histories. Each nibble is chosen against the
        // decoded past rather than the original samples, so its rounding error feeds into the next
        // prediction just as in the decoder. At step 256 with filter 0, a sample of 1000 becomes
        // nibble 4, decoded as 1024. Only a smaller error replaces the best, so silence keeps
        // filter 0 and shift 0.
        for (uint32_t filter = 0; filter < 4; ++filter) {
            for (uint32_t shift = 0; shift <= 12; ++shift) {
                const float scale = float(1u << (12 - shift));
                float a = *s1, b = *s2;
                int8_t nibbles[kBlock];
                double error = 0.0;
                for (uint32_t k = 0; k < kBlock; ++k) {
                    const float predicted = kK1[filter] * a + kK2[filter] * b;
                    float q = std::nearbyint((x[k] - predicted) / scale);
                    q = q < -8.0f ? -8.0f : (q > 7.0f ? 7.0f : q);
                    nibbles[k] = int8_t(q);
                    const float decoded = predicted + float(nibbles[k]) * scale;
                    error += double(decoded - x[k]) * double(decoded - x[k]);
                    b = a;
                    a = decoded;
                }
                if (bestError < 0.0 || error < bestError) {
                    bestError = error;
                    bestFilter = filter;
                    bestShift = shift;
                    std::memcpy(best, nibbles, sizeof(best));
                }
            }
        }
        out.push_back(uint8_t((bestFilter << 4) | bestShift));
        // The earlier sample takes the high nibble, and the mask keeps the low four bits of a
        // negative value: -1 and 3 pack to 0xF3.
        for (uint32_t k = 0; k < kBlock; k += 2)
            out.push_back(uint8_t(((best[k] & 15) << 4) | (best[k + 1] & 15)));
        float ignored[kBlock];
        // The trials left s1 and s2 untouched; decoding the winner moves them on, padding
        // included, for the next block.
        DecodeBlock(bestFilter, bestShift, best, s1, s2, ignored);
    }
    return out;
}

std::vector<float> DecodeAdpcm(const uint8_t* data, uint32_t count, float* s1, float* s2) {
    std::vector<float> out;
    for (uint32_t at = 0; at < count; at += kBlock, data += 15) {
        int8_t nibbles[kBlock];
        for (uint32_t k = 0; k < kBlock; ++k) {
            // Reverses the packing and restores the sign: 15 becomes -1 and 8 becomes -8.
            const int v = (k & 1u) == 0 ? data[1 + k / 2] >> 4 : data[1 + k / 2] & 15;
            nibbles[k] = int8_t(v >= 8 ? v - 16 : v);
        }
        float block[kBlock];
        DecodeBlock((data[0] >> 4) & 3u, data[0] & 15u, nibbles, s1, s2, block);
        for (uint32_t k = 0; k < kBlock && at + k < count; ++k)
            out.push_back(block[k]);
    }
    return out;
}

void AppendChunk(std::vector<uint8_t>& out, const char tag[4], const std::vector<uint8_t>& payload) {
    out.insert(out.end(), tag, tag + 4);
    // The size counts the tag and itself, so an empty payload gives 8.
    Put32(out, uint32_t(payload.size() + 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> WriteStream(const std::vector<std::vector<int16_t>>& channels, uint16_t rate,
                                 uint8_t codec, uint32_t blockSamples) {
    std::vector<uint8_t> out;
    const uint32_t total = channels.empty() ? 0 : uint32_t(channels[0].size());
    AppendChunk(out, "SCHl", PtHeader(rate, uint8_t(channels.size()), codec, total));
    std::vector<float> s1(channels.size(), 0.0f), s2(channels.size(), 0.0f);
    // blockSamples must be above 0 or the loop makes no progress. The first channel's length is
    // used for all channels.
    for (uint32_t at = 0; at < total; at += blockSamples) {
        const uint32_t n = total - at < blockSamples ? total - at : blockSamples;
        std::vector<std::vector<uint8_t>> data(channels.size());
        for (size_t c = 0; c < channels.size(); ++c) {
            const int16_t* from = channels[c].data() + at;
            if (codec == kAdpcm) {
                // The stream stores histories as 16-bit integers while the encoder carries
                // fractions. Encoding therefore restarts from the rounded values; otherwise its
                // predictions would drift from those of a decoder that reads the stored ones.
                const int16_t h1 = int16_t(std::lround(s1[c]));
                const int16_t h2 = int16_t(std::lround(s2[c]));
                // The block starts from the histories as stored.
                s1[c] = float(h1);
                s2[c] = float(h2);
                data[c] = {uint8_t(h1), uint8_t(uint16_t(h1) >> 8), uint8_t(h2), uint8_t(uint16_t(h2) >> 8)};
                const std::vector<uint8_t> coded = EncodeAdpcm(from, n, &s1[c], &s2[c]);
                data[c].insert(data[c].end(), coded.begin(), coded.end());
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    data[c].push_back(uint8_t(from[i]));
                    data[c].push_back(uint8_t(uint16_t(from[i]) >> 8));
                }
            }
        }
        // Payload: the chunk's bytes 8 on (count, offsets, channel data).
        std::vector<uint8_t> payload;
        Put32(payload, n);
        // Offsets count from the first byte of channel data, not from the chunk. Two ADPCM
        // channels of 28 samples take 4 + 15 bytes each, so their offsets are 0 and 19.
        uint32_t offset = 0;
        for (const auto& d : data) {
            Put32(payload, offset);
            offset += uint32_t(d.size());
        }
        for (const auto& d : data)
            payload.insert(payload.end(), d.begin(), d.end());
        AppendChunk(out, "SCDl", payload);
    }
    AppendChunk(out, "SCEl", {});
    return out;
}

} // namespace tamsel_writer
