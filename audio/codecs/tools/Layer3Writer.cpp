/*
 * Turns hand-set granule values into the bits of MPEG Layer III frames. BuildFrame writes the
 * scale factors and Huffman codes of every granule and channel into one BitWriter, notes how many
 * bits each took, then writes the frame header and side information with those counts into a
 * second. The Huffman codes come from the decoder's own trees, walked once and inverted into
 * value-to-code maps. WriteMpegFrame joins the two parts directly, while WriteMpegStream lays the
 * main data of all frames into one shared run of bytes and deals it out between the side blocks.
 */
#include "audio/codecs/tools/Layer3Writer.h"

#include "audio/codecs/Layer3StandardTables.h"

#include <cstdlib>
#include <map>

namespace audio_tool {

using namespace xj::audio::core;

// Bits of value above the lowest `bits` are dropped, and zero bits write nothing. Put(5, 3)
// appends 1, 0, 1. A byte is added only when the position reaches a multiple of 8, so new bytes
// start as zero and setting bits by OR is enough.
void BitWriter::Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        if ((mBits & 7u) == 0) mBytes.push_back(0);
        if ((value >> i) & 1u) mBytes.back() |= uint8_t(0x80u >> (mBits & 7u));
        ++mBits;
    }
}

void BitWriter::Copy(const uint8_t* src, uint32_t from, uint32_t bits) {
    for (uint32_t i = 0; i < bits; ++i) {
        // Bit 0 is the top bit of the first byte: position 10 is byte 1, shifted right by 5.
        const uint32_t p = from + i;
        Put((src[p >> 3] >> (7 - (p & 7u))) & 1u, 1);
    }
}

void BitWriter::Truncate(uint32_t bits) {
    if (bits >= mBits) return;
    mBits = bits;
    mBytes.resize((bits + 7) / 8);
    // The dropped low bits must be cleared, because a later Put only ORs into this byte. With 3
    // bits kept, 0xFF00 >> 3 ends in 0xE0, the top three bits.
    if (bits & 7u) mBytes.back() &= uint8_t(0xFF00u >> (bits & 7u));
}

void BitWriter::Align() {
    // Only the position moves: the unused bits of the last byte are already zero, and the next Put
    // opens a new byte.
    mBits = (mBits + 7u) & ~7u;
}

namespace {

struct Code {
    uint32_t bits;
    uint32_t length;
};

using CodeMap = std::map<uint32_t, Code>;

// A tree entry of zero or more is a leaf holding the decoded value. A negative entry is a fork:
// the 0 branch follows directly, and the 1 branch lies -v entries after that. At pos 4 with v = -3
// the branches are at 5 and 8. When a value occurs twice, the first code found is kept.
void Walk(const int16_t* tree, uint32_t pos, uint32_t code, uint32_t length, CodeMap* map) {
    const int16_t v = tree[pos];
    if (v >= 0) {
        if (!map->count(uint32_t(v))) (*map)[uint32_t(v)] = {code, length};
        return;
    }
    Walk(tree, pos + 1, code << 1, length + 1, map);
    Walk(tree, pos + 1 + uint32_t(-v), (code << 1) | 1u, length + 1, map);
}

// The cache is keyed by the tree's address, so each tree is walked once. References handed out
// stay valid, since a std::map does not move its elements when others are added.
const CodeMap& Codes(const int16_t* tree) {
    static std::map<const int16_t*, CodeMap> cache;
    auto it = cache.find(tree);
    if (it != cache.end()) return it->second;
    CodeMap map;
    Walk(tree, 0, 0, 0, &map);
    return cache[tree] = map;
}

struct Layout {
    bool lsf;
    uint32_t row; // band row
};

// The row order matters to BuildFrame: rows 0 to 2, 3 to 5 and 6 to 8 are the three MPEG versions,
// and row % 3 is the header's rate index. A rate not listed gives row 0.
uint32_t RateRow(uint32_t rate) {
    static const uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    for (uint32_t i = 0; i < 9; ++i)
        if (kRates[i] == rate) return i;
    return 0;
}

// Scale factors sit in g.scaleFactors as 23 long-band slots followed by 13 slots for each of the
// three windows, so window 1, band 4 is at 23 + 13 + 4 = 40. Values are cut to the width chosen by
// scalefacCompress, and a width of zero writes nothing.
void WriteScaleFactors(BitWriter& w, const GranuleSpec& g, bool lsf, uint32_t granule, const uint8_t* scfsi,
                       bool intensityChannel) {
    const int16_t* sf = g.scaleFactors;
    const bool shortBlocks = g.windowSwitching && g.blockType == 2;
    if (!lsf) {
        const uint32_t slen1 = kSlen[0][g.scalefacCompress & 15u], slen2 = kSlen[1][g.scalefacCompress & 15u];
        auto put = [&](int16_t v, uint32_t n) {
            if (n) w.Put(uint32_t(v), n);
        };
        if (shortBlocks) {
            uint32_t first = 0;
            if (g.mixed) {
                for (uint32_t b = 0; b < 8; ++b)
                    put(sf[b], slen1);
                // The eight long bands take the place of short bands 0 to 2.
                first = 3;
            }
            for (uint32_t b = first; b < 12; ++b)
                for (uint32_t win = 0; win < 3; ++win)
                    put(sf[23 + win * 13 + b], b < 6 ? slen1 : slen2);
            return;
        }
        static const uint32_t kStart[5] = {0, 6, 11, 16, 21};
        for (uint32_t group = 0; group < 4; ++group) {
            // A group flagged in scfsi is shared with granule 0, so granule 1 spends no bits on
            // it.
            if (granule == 1 && scfsi[group]) continue;
            for (uint32_t b = kStart[group]; b < kStart[group + 1]; ++b)
                put(sf[b], group < 2 ? slen1 : slen2);
        }
        return;
    }
    // Here scalefacCompress packs up to four widths in mixed radix, and its range also picks the
    // row of band counts. For example 283 is below 400: 283 >> 4 = 17 gives 3 and 2, the low four
    // bits give 2 and 3, so the widths are 3, 2, 2, 3.
    uint32_t len[4] = {}, row = 0;
    const uint32_t sc = g.scalefacCompress;
    if (intensityChannel) {
        const uint32_t s = sc >> 1;
        if (s < 180) {
            len[0] = s / 36, len[1] = (s % 36) / 6, len[2] = (s % 36) % 6, row = 3;
        } else if (s < 244) {
            const uint32_t d = s - 180;
            len[0] = (d >> 4) & 3u, len[1] = (d >> 2) & 3u, len[2] = d & 3u, row = 4;
        } else {
            const uint32_t d = s - 244;
            len[0] = d / 3, len[1] = d % 3, row = 5;
        }
    } else if (sc < 400) {
        len[0] = (sc >> 4) / 5, len[1] = (sc >> 4) % 5, len[2] = (sc >> 2) & 3u, len[3] = sc & 3u, row = 0;
    } else if (sc < 500) {
        const uint32_t d = (sc - 400) >> 2;
        len[0] = d / 5, len[1] = d % 5, len[2] = (sc - 400) & 3u, row = 1;
    } else {
        const uint32_t d = sc - 500;
        len[0] = d / 3, len[1] = d % 3, row = 2;
    }
    const uint32_t kind = shortBlocks ? (g.mixed ? 2u : 1u) : 0u;
    std::vector<int16_t> values;
    if (kind == 0) {
        for (uint32_t b = 0; b < 21; ++b)
            values.push_back(sf[b]);
    } else if (kind == 1) {
        for (uint32_t b = 0; b < 12; ++b)
            for (uint32_t win = 0; win < 3; ++win)
                values.push_back(sf[23 + win * 13 + b]);
    } else {
        for (uint32_t b = 0; b < 6; ++b)
            values.push_back(sf[b]);
        for (uint32_t b = 3; b < 12; ++b)
            for (uint32_t win = 0; win < 3; ++win)
                values.push_back(sf[23 + win * 13 + b]);
    }
    // n advances even through a group of width zero, so the following groups still take their own
    // bands.
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < kNrOfSfb[row][kind][i]; ++j, ++n)
            if (len[i] && n < values.size()) w.Put(uint32_t(values[n]), len[i]);
}

// Writes pairs up to twice bigValues, then quadruples up to count1End. The pairs must end within
// the 576 lines, and every pair needs a code in its selected table, as map::at throws for a
// missing one.
void WriteHuffman(BitWriter& w, const GranuleSpec& g, uint32_t rateRow) {
    const BandRow& row = kBandRows[rateRow];
    uint32_t region1, region2;
    if (g.windowSwitching && g.blockType == 2) {
        region1 = row.mShort3[3];
        region2 = 576;
    } else {
        // With window switching the regions are fixed at 7 and 13, which puts the borders at long
        // bands 8 and 22. Otherwise region0 = 7 and region1 = 7 give bands 8 and 16; sums beyond
        // 22 are held at 22, the last border.
        const uint32_t r0 = g.windowSwitching ? ((g.blockType == 2 && !g.mixed) ? 8u : 7u) : g.region0;
        const uint32_t r1 = g.windowSwitching ? 20u - r0 : g.region1;
        const uint32_t b1 = r0 + 1, b2 = r0 + r1 + 2;
        region1 = row.mLong[b1 > 22 ? 22 : b1];
        region2 = row.mLong[b2 > 22 ? 22 : b2];
    }
    const uint32_t big = uint32_t(g.bigValues) * 2;
    for (uint32_t line = 0; line < big; line += 2) {
        const uint32_t r = line < region1 ? 0 : (line < region2 ? 1 : 2);
        const HuffmanTable& h = kHuffmanTables[g.tableSelect[r]];
        // A table without a tree has no codes, so its pairs take no bits whatever their lines
        // hold.
        if (!h.mTree) continue;
        const int32_t v[2] = {g.lines[line], g.lines[line + 1]};
        uint32_t a[2];
        for (int k = 0; k < 2; ++k) {
            a[k] = uint32_t(std::abs(v[k]));
            if (a[k] > 15 && !h.mLinbits) a[k] = 15;
        }
        // In a table with linbits, 15 is an escape: -20 is coded as 15, then the remainder 5 in
        // linbits, then sign bit 1. Exactly 15 still needs its remainder of 0. Both values share
        // one code, but remainder and sign follow value by value.
        const uint32_t key = ((a[0] < 15 ? a[0] : 15) << 4) | (a[1] < 15 ? a[1] : 15);
        const Code c = Codes(h.mTree).at(key);
        w.Put(c.bits, c.length);
        for (int k = 0; k < 2; ++k) {
            if (a[k] >= 15 && h.mLinbits) w.Put(a[k] - 15, h.mLinbits);
            if (a[k]) w.Put(v[k] < 0 ? 1u : 0u, 1);
        }
    }
    const int16_t* count1 = kCount1Trees[g.count1Table & 1u];
    for (uint32_t line = big; line + 4 <= g.count1End; line += 4) {
        // The first line is the highest flag, so 0, -1, 0, 1 gives 0101 and then the signs 1 and
        // 0. Only zero or nonzero counts here; magnitude is not stored.
        uint32_t flags = 0;
        for (uint32_t k = 0; k < 4; ++k)
            if (g.lines[line + k]) flags |= 8u >> k;
        const Code c = Codes(count1).at(flags);
        w.Put(c.bits, c.length);
        for (uint32_t k = 0; k < 4; ++k)
            if (g.lines[line + k]) w.Put(g.lines[line + k] < 0 ? 1u : 0u, 1);
    }
}

// Both branches on windowSwitching take 22 bits, so the size of the side information depends only
// on version and channel count.
void WriteSide(BitWriter& w, const GranuleSpec& g, bool lsf, uint32_t part23) {
    w.Put(part23, 12);
    w.Put(g.statedBigValues > g.bigValues ? g.statedBigValues : g.bigValues, 9);
    w.Put(g.globalGain, 8);
    w.Put(g.scalefacCompress, lsf ? 9 : 4);
    w.Put(g.windowSwitching ? 1 : 0, 1);
    if (g.windowSwitching) {
        w.Put(g.blockType, 2);
        w.Put(g.mixed ? 1 : 0, 1);
        w.Put(g.tableSelect[0], 5);
        w.Put(g.tableSelect[1], 5);
        for (int i = 0; i < 3; ++i)
            w.Put(g.subblockGain[i], 3);
    } else {
        for (int i = 0; i < 3; ++i)
            w.Put(g.tableSelect[i], 5);
        w.Put(g.region0, 4);
        w.Put(g.region1, 3);
    }
    if (!lsf) w.Put(g.preflag, 1);
    w.Put(g.scalefacScale, 1);
    w.Put(g.count1Table, 1);
}

} // namespace

namespace {

struct FrameParts {
    std::vector<uint8_t> side; // header and side information, byte-aligned
    std::vector<uint8_t> main; // the granules' main data, byte-aligned
    uint32_t length;           // the whole frame
};

FrameParts BuildFrame(const FrameSpec& spec, uint32_t mainDataBegin) {
    const uint32_t row = RateRow(spec.rate);
    const bool lsf = row >= 3;
    const uint32_t version = row < 3 ? 3u : (row < 6 ? 2u : 0u);
    const uint32_t granules = lsf ? 1 : 2;
    const uint32_t channels = spec.channels;
    // Main data first: its lengths go into the side information.
    BitWriter main;
    uint32_t part23[2][2] = {};
    for (uint32_t gr = 0; gr < granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const GranuleSpec& g = spec.granules[gr][ch];
            const uint32_t start = main.Position();
            const bool intensity = lsf && ch == 1 && spec.mode == 1 && (spec.modeExtension & 1u);
            WriteScaleFactors(main, g, lsf, gr, spec.scfsi[ch], intensity);
            WriteHuffman(main, g, row);
            const uint32_t written = main.Position() - start;
            // A cut as long as the written bits or longer is ignored. With 100 bits written and
            // cutBits 3, the length is 97 and the next granule starts right there.
            part23[gr][ch] = written - (g.cutBits < written ? g.cutBits : 0);
            main.Truncate(start + part23[gr][ch]);
        }
    main.Align();
    BitWriter f;
    const uint32_t bitrate = lsf ? 160 : 320;
    f.Put(0x7FF, 11);
    f.Put(version, 2);
    f.Put(1, 2); // layer III
    f.Put(1, 1); // no CRC
    f.Put(14, 4);
    f.Put(row % 3, 2);
    f.Put(0, 1);
    f.Put(0, 1);
    f.Put(channels == 1 ? 3u : spec.mode, 2);
    f.Put(spec.modeExtension, 2);
    f.Put(0, 4);
    if (!lsf) {
        f.Put(mainDataBegin, 9);
        f.Put(0, channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4; ++i)
                f.Put(spec.scfsi[ch][i], 1);
    } else {
        f.Put(mainDataBegin, 8);
        f.Put(0, channels == 1 ? 1 : 2);
    }
    for (uint32_t gr = 0; gr < granules; ++gr)
        for (uint32_t ch = 0; ch < channels; ++ch)
            WriteSide(f, spec.granules[gr][ch], lsf, part23[gr][ch]);
    f.Align();
    // The division rounds down, matching the zero padding bit in the header: 144000 * 320 / 44100
    // gives 1044 bytes.
    return {f.Bytes(), main.Bytes(), lsf ? 72000u * bitrate / spec.rate : 144000u * bitrate / spec.rate};
}

} // namespace

std::vector<uint8_t> WriteMpegFrame(const FrameSpec& spec) {
    const FrameParts parts = BuildFrame(spec, 0);
    std::vector<uint8_t> out = parts.side;
    out.insert(out.end(), parts.main.begin(), parts.main.end());
    // Main data beyond the frame length is kept, not cut.
    if (out.size() < parts.length) out.resize(parts.length, 0);
    return out;
}

std::vector<uint8_t> WriteMpegStream(const std::vector<FrameSpec>& frames, uint32_t first, uint32_t later) {
    std::vector<FrameParts> parts;
    for (size_t k = 0; k < frames.size(); ++k)
        parts.push_back(BuildFrame(frames[k], k == 0 ? first : later));
    // The main-data stream: frame k's area starts at areaStart[k]; its data
    // lies main_data_begin bytes before that.
    std::vector<uint8_t> stream;
    std::vector<uint32_t> areaStart;
    uint32_t total = 0;
    for (const FrameParts& p : parts) {
        areaStart.push_back(total);
        total += p.length - uint32_t(p.side.size());
    }
    std::vector<uint8_t> mainData(total, 0);
    for (size_t k = 0; k < parts.size(); ++k) {
        const uint32_t back = k == 0 ? first : later;
        // For stereo at 44100 Hz the side part is 36 bytes and the area 1008, so with `later` 100
        // frame 1's data starts at 908. Frame 0 has nothing before it and is held at 0. Where data
        // overlaps, the later frame overwrites.
        const uint32_t at = areaStart[k] >= back ? areaStart[k] - back : 0;
        for (size_t i = 0; i < parts[k].main.size() && at + i < total; ++i)
            mainData[at + i] = parts[k].main[i];
    }
    for (size_t k = 0; k < parts.size(); ++k) {
        stream.insert(stream.end(), parts[k].side.begin(), parts[k].side.end());
        const uint32_t area = parts[k].length - uint32_t(parts[k].side.size());
        stream.insert(stream.end(), mainData.begin() + areaStart[k], mainData.begin() + areaStart[k] + area);
    }
    return stream;
}

} // namespace audio_tool
