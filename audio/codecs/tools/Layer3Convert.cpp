/*
 * Splits MPEG Layer III frames into granules that carry all their own bits, and packs those
 * granules into packets. SplitMpegStream walks the frames found by MpegFrameOffsets, gathers their
 * main data in one growing buffer and cuts each granule's share out of it. The packet writers take
 * the same granule range from each stream and interleave the streams group by group, noting where
 * each group starts. Where a layout gets a seek table here, its entries are differences between
 * those starts.
 */
#include "audio/codecs/tools/Layer3Convert.h"

#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/tools/Layer3Writer.h"

#include <cstddef>

namespace audio_tool {

using namespace xj::audio::core;

namespace {

// Reads n bits, at most 32, most significant first. Bit 10, for example, sits in byte 1 at shift
// 5.
uint32_t Bits(const uint8_t* p, uint32_t from, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = from + i;
        v = (v << 1) | ((p[b >> 3] >> (7 - (b & 7u))) & 1u);
    }
    return v;
}

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFFu);
}

} // namespace

std::vector<uint32_t> MpegFrameOffsets(const std::vector<uint8_t>& mpeg) {
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    while (at + 4 <= mpeg.size()) {
        MpegFrameInfo info;
        const int32_t length = ParseMpegFrameHeader(mpeg.data() + at, uint32_t(mpeg.size() - at), &info);
        // A bad header or a frame cut short ends the walk. The length check also guarantees that
        // `at` advances, and the stopping point becomes the closing offset, so N frames give N + 1
        // entries.
        if (length <= 4 || at + uint32_t(length) > mpeg.size()) break;
        offsets.push_back(at);
        at += uint32_t(length);
    }
    offsets.push_back(at);
    return offsets;
}

bool SplitMpegStream(const std::vector<uint8_t>& mpeg, QzStream* out) {
    const std::vector<uint32_t> offsets = MpegFrameOffsets(mpeg);
    std::vector<uint8_t> mainData;
    out->granules.clear();
    out->mpegFrames = 0;
    for (size_t f = 0; f + 1 < offsets.size(); ++f) {
        const uint8_t* frame = mpeg.data() + offsets[f];
        const uint32_t length = offsets[f + 1] - offsets[f];
        MpegFrameInfo info;
        ParseMpegFrameHeader(frame, length, &info);
        const uint32_t header = Bits(frame, 0, 32);
        const bool lsf = info.version != 3;
        const uint32_t channels = info.channels;
        const uint32_t mode = (header >> 6) & 3u, modeExt = (header >> 4) & 3u,
                       rateIndex = (header >> 10) & 3u;
        // The protection bit is inverted: 0 means that a 16-bit CRC follows the header.
        const bool crc = ((header >> 16) & 1u) == 0;
        out->rate = info.sampleRate;
        out->channels = channels;
        out->lsf = lsf;
        uint32_t pos = 32 + (crc ? 16 : 0);
        const uint32_t mdb = Bits(frame, pos, lsf ? 8 : 9);
        pos += lsf ? 8 : 9;
        // Skips the private bits. For MPEG-1 stereo the side information is then 9 + 3 + 2 * 4 + 4
        // * 59 = 256 bits, the 32 bytes used for sideBytes below.
        pos += lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3);
        uint32_t scfsi[2] = {};
        if (!lsf)
            for (uint32_t ch = 0; ch < channels; ++ch, pos += 4)
                scfsi[ch] = Bits(frame, pos, 4);
        const uint32_t sideBits = lsf ? 63 : 59;
        const uint32_t granules = lsf ? 1 : 2;
        uint32_t sidePos[2][2], part23[2][2];
        for (uint32_t gr = 0; gr < granules; ++gr)
            for (uint32_t ch = 0; ch < channels; ++ch, pos += sideBits) {
                sidePos[gr][ch] = pos;
                // The first 12 bits of a granule's side information give the size of its main data
                // in bits.
                part23[gr][ch] = Bits(frame, pos, 12);
            }
        const uint32_t sideBytes = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
        const uint32_t mainStart = 4 + (crc ? 2 : 0) + sideBytes;
        if (mainStart > length) return false;
        // The back pointer counts from where this frame's own main data begins, so the position is
        // taken before the insert: with 1000 bytes held and mdb = 200, reading starts at byte 800.
        // The signed type lets a reach before the first byte show up as negative.
        const int64_t begin = int64_t(mainData.size()) - int64_t(mdb);
        mainData.insert(mainData.end(), frame + mainStart, frame + length);
        if (begin < 0) return false;
        uint32_t cursor = uint32_t(begin) * 8;
        const uint8_t version = lsf ? (info.version == 0 ? 0 : 2) : 3;
        // Two bits each of version, rate index, mode and mode extension: 3, 0, 1 and 2 pack to
        // 0xC6.
        const uint8_t qzHeader = uint8_t((version << 6) | (rateIndex << 4) | (mode << 2) | modeExt);
        for (uint32_t gr = 0; gr < granules; ++gr) {
            BitWriter w;
            w.Put(qzHeader, 8);
            w.Put(gr, 1);
            // These flags let granule 1 reuse scale factors of granule 0, so only the second
            // granule carries them.
            if (!lsf && gr == 1)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    w.Put(scfsi[ch], 4);
            for (uint32_t ch = 0; ch < channels; ++ch)
                w.Copy(frame, sidePos[gr][ch], sideBits);
            for (uint32_t ch = 0; ch < channels; ++ch) {
                // Main data lies back to back by granule, then channel, so the cursor runs on
                // through both loops. All of it must have arrived by the end of this frame.
                if (cursor + part23[gr][ch] > mainData.size() * 8) return false;
                w.Copy(mainData.data(), cursor, part23[gr][ch]);
                cursor += part23[gr][ch];
            }
            w.Align();
            out->granules.push_back({w.Bytes(), gr});
        }
        ++out->mpegFrames;
    }
    return !out->granules.empty();
}

void AppendRawBlock(const RawBlock& raw, std::vector<uint8_t>* out) {
    Put32(out, raw.count);
    Put32(out, raw.offset);
    for (int16_t s : raw.samples)
        Put16(out, uint16_t(s));
}

Packets WriteQL31Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count) {
    Packets p;
    for (uint32_t g = first; g < first + count; ++g) {
        p.groupOffsets.push_back(uint32_t(p.bytes.size()));
        for (const QzStream* s : streams) {
            p.bytes.push_back(0x00);
            const std::vector<uint8_t>& f = s->granules[g].frame;
            p.bytes.insert(p.bytes.end(), f.begin(), f.end());
        }
    }
    p.groupOffsets.push_back(uint32_t(p.bytes.size()));
    // Each entry is the byte size of one group: offsets 0, 210, 418 give 210 and 208.
    for (size_t j = 0; j + 1 < p.groupOffsets.size(); ++j)
        p.seekTable.push_back(int16_t(p.groupOffsets[j + 1] - p.groupOffsets[j]));
    return p;
}

Packets WriteQL30Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count) {
    Packets p;
    // Taken from the first stream for the whole group, so there must be at least one stream and
    // all must agree on lsf.
    const uint32_t per = streams[0]->lsf ? 1 : 2;
    for (uint32_t g = first; g < first + count; g += per) {
        // An odd count leaves a single record at the end: five MPEG-1 granules form groups of 2, 2
        // and 1.
        const uint32_t records = g + per <= first + count ? per : 1;
        p.groupOffsets.push_back(uint32_t(p.bytes.size()));
        for (const QzStream* s : streams) {
            p.bytes.push_back(uint8_t(records));
            for (uint32_t r = 0; r < records; ++r) {
                p.bytes.push_back(0x00);
                const std::vector<uint8_t>& f = s->granules[g + r].frame;
                p.bytes.insert(p.bytes.end(), f.begin(), f.end());
            }
        }
    }
    p.groupOffsets.push_back(uint32_t(p.bytes.size()));
    return p;
}

std::vector<uint8_t> L32Packet(const std::vector<uint8_t>& frame, bool twoChannels, uint32_t kind,
                               uint32_t trim, const std::vector<int16_t>& rawInterleaved, uint32_t rawCount) {
    std::vector<uint8_t> out;
    // The 2-byte header is enough only for a plain, non-empty frame. Anything else sets the top
    // bit and adds a 4-byte word.
    const bool extended = kind != 0 || trim != 0 || rawCount != 0 || frame.empty();
    // The length includes the header. A plain two-channel packet with a 400-byte frame has length
    // 402 and starts with 0x4192.
    const uint32_t length = uint32_t(frame.size() + rawInterleaved.size() * 2 + (extended ? 6 : 2));
    Put16(&out, (extended ? 0x8000u : 0u) | (twoChannels ? 0x4000u : 0u) | (length & 0x0FFFu));
    // Trim, raw count and frame size get 10 bits each and are not masked, so each must stay below
    // 1024 or it would run into its neighbour.
    if (extended) Put32(&out, (kind << 30) | (trim << 20) | (rawCount << 10) | uint32_t(frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
    for (int16_t s : rawInterleaved)
        Put16(&out, uint16_t(s));
    return out;
}

Packets WriteL32Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count,
                        bool trimDelay) {
    Packets p;
    int32_t delay = trimDelay ? 1105 : 0;
    for (uint32_t g = first; g < first + count; ++g) {
        p.groupOffsets.push_back(uint32_t(p.bytes.size()));
        // A packet trims at most its own 576 samples, so a delay of 1105 is spread as 576, then
        // 529, then 0.
        const uint32_t trim = uint32_t(delay > 576 ? 576 : (delay > 0 ? delay : 0));
        delay -= 576;
        for (const QzStream* s : streams) {
            const std::vector<uint8_t> packet =
                L32Packet(s->granules[g].frame, s->channels == 2, 0, trim, {}, 0);
            p.bytes.insert(p.bytes.end(), packet.begin(), packet.end());
        }
    }
    p.groupOffsets.push_back(uint32_t(p.bytes.size()));
    const size_t groups = p.groupOffsets.size() - 1;
    // One entry spans ten whole groups: 25 groups give two entries, and the last five groups get
    // none.
    for (size_t j = 0; j * 10 + 10 <= groups; ++j)
        p.seekTable.push_back(int16_t(p.groupOffsets[j * 10 + 10] - p.groupOffsets[j * 10]));
    return p;
}

std::vector<uint8_t> SeekTableBytes(const std::vector<int16_t>& entries) {
    std::vector<uint8_t> out;
    for (int16_t e : entries)
        Put16(&out, uint16_t(e));
    return out;
}

} // namespace audio_tool
