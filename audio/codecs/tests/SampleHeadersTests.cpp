// The tagged sample headers, the audio-word readers and the bit reader,
// including damaged and cut headers.
#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/tools/PlayerRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace xj::audio::core;
using Bytes = std::vector<uint8_t>;

// Writes one item as tag byte, length byte and the value with its high byte first: Tag(132, 44100,
// 2) gives 132, 2, 0xAC, 0x44. The length must stay between 0 and 4, as a longer one would shift a
// 32-bit value by 32 or more. Items with longer data or a 0xFF length are spelled out as raw bytes
// in the tests.
Bytes Tag(uint8_t tag, uint32_t value, uint8_t length) {
    Bytes b = {tag, length};
    for (int i = length - 1; i >= 0; --i)
        b.push_back(uint8_t(value >> (8 * i)));
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Parsed {
    int32_t result;
    SampleFormat format;
    SampleInfo info;
    SampleLayout layout;
    uint8_t stream;
};

// Parses a copy of exactly the header's bytes, so a read past it is caught.
Parsed Parse(const Bytes& header, uint32_t base = 0) {
    Parsed p = {};
    const Bytes copy = header;
    p.result =
        ParseSampleHeader(base, copy.data(), uint32_t(copy.size()), &p.format, &p.info, &p.layout, &p.stream);
    // A parse may have allocated time-stretch copies, so they are released before the struct is
    // returned. Callers can use the numbers in info but not its time-stretch data.
    FreeTimeStretchData(&p.info);
    return p;
}

// The items start after these four bytes in a PT header and after eight in a GSTR one, so a GSTR
// header cut to five bytes is refused before any item is read.
const Bytes kPT = {'P', 'T', 0, 0};
const Bytes kGSTR = {'G', 'S', 'T', 'R', 0, 0, 0, 0};

TEST(SampleHeaders, PtFieldsAzimuthsAndOffsets) {
    // The base of 0x1000 is added to both channel offsets: the 16 of tag 136 comes out as 0x1010
    // and the 900 of tag 137 as 0x1000 + 900.
    const Parsed p =
        Parse(Join({kPT, Tag(130, 2, 1), Tag(132, 44100, 2), Tag(133, 70000, 4), Tag(160, 23, 1),
                    Tag(156, 0, 1), Tag(157, 0, 1), Tag(136, 16, 2), Tag(137, 900, 2), Bytes{0xFF}}),
              0x1000);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.stream, 0);
    EXPECT_EQ(p.format.channelCount, 2);
    EXPECT_EQ(p.format.sampleRate, 44100);
    EXPECT_EQ(p.format.codecType, kCodecQzLayer3);
    EXPECT_EQ(p.layout.sampleCount, 70000u);
    EXPECT_EQ(p.info.azimuths[0], -8192);
    EXPECT_EQ(p.info.azimuths[1], 8192);
    EXPECT_EQ(p.layout.channelOffsets[0], 0x1010u);
    EXPECT_EQ(p.layout.channelOffsets[1], 0x1000u + 900u);
}

TEST(SampleHeaders, TagStreamRules) {
    // One-byte values are sign-extended before they are stored. The rate byte 0xFC becomes -4,
    // which is 65532 in the 16-bit rate field, and the channel byte 0x80 ends up as 128 in its
    // 8-bit field.
    struct Case {
        const char* what;
        Bytes header;
        int32_t result;
        uint8_t channels;
        uint16_t rate;
    } const cases[] = {
        {"fillers between items are skipped; 0xFC as data is data",
         Join({kPT, Bytes{0xFC, 0xFC}, Tag(130, 1, 1), Bytes{0xFC}, Tag(132, 0xFC, 1), Bytes{0xFF}}), 0, 1,
         uint16_t(int8_t(0xFC))},
        {"a 0xFF length takes four more bytes",
         Join({kPT, Bytes{20, 0xFF, 0, 0, 0, 3, 'a', 'b', 'c'}, Tag(130, 2, 1), Bytes{0xFF}}), 0, 2, 22050},
        {"a long tag leaves the value: a narrow field set from it gets the previous one",
         Join({kPT, Tag(6, 2, 1), Bytes{130, 5, 9, 9, 9, 9, 9}, Bytes{0xFF}}), 0, 2, 22050},
        {"a one-byte 0x80 channel count is 128 and refused", Join({kPT, Tag(130, 0x80, 1), Bytes{0xFF}}), -1,
         128, 22050},
        {"seven channels are refused", Join({kPT, Tag(130, 7, 1), Bytes{0xFF}}), -1, 7, 22050},
        {"a header not starting with PT is read as PT",
         Join({Bytes{'X', 'Y', 0, 0}, Tag(130, 2, 1), Bytes{0xFF}}), 0, 2, 22050},
        {"0xFE is skipped in PT", Join({kPT, Bytes{0xFE}, Tag(130, 3, 1), Bytes{0xFF}}), 0, 3, 22050},
        {"0xFE ends a GSTR header", Join({kGSTR, Tag(130, 2, 1), Bytes{0xFE}, Tag(130, 7, 1), Bytes{0xFF}}),
         0, 2, 48000},
        {"GSTR defaults", Join({kGSTR, Bytes{0xFF}}), 0, 1, 48000},
        {"no end byte", Join({kPT, Tag(130, 2, 1)}), -1, 2, 22050},
        {"a tag longer than the header", Join({kPT, Bytes{130, 9, 1}}), -1, 1, 22050},
        {"a four-byte length past the header", Join({kPT, Bytes{20, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0}}), -1, 1,
         22050},
        {"a cut four-byte length", Join({kPT, Bytes{20, 0xFF, 0, 0}}), -1, 1, 22050},
        {"a GSTR header shorter than its eight bytes", Bytes{'G', 'S', 'T', 'R', 0}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.header);
        EXPECT_EQ(p.result, c.result) << c.what;
        // Only accepted headers have their fields compared; for a refused one the result alone
        // counts.
        if (c.result == 0) {
            EXPECT_EQ(p.format.channelCount, c.channels) << c.what;
            EXPECT_EQ(p.format.sampleRate, c.rate) << c.what;
        }
    }
    // The narrow field of a long tag's successor keeps the earlier value.
    TagReader r = {};
    // The first item holds 0x2B11, which is 11025. The second has five data bytes, more than a
    // value can hold, so the reader steps over them and mValue still shows 11025.
    const Bytes stream = Join({Tag(132, 11025, 2), Bytes{20, 5, 1, 2, 3, 4, 5}, Bytes{0xFF}});
    r.mRead = stream.data();
    r.mEnd = stream.data() + stream.size();
    ASSERT_TRUE(ReadTag(r));
    ASSERT_TRUE(ReadTag(r));
    EXPECT_EQ(r.mLength, 5u);
    EXPECT_EQ(r.mValue, 11025);
    // False means either the end byte or damage, and mError is what tells the two apart. Here the
    // 0xFF was reached, so it stays clear.
    EXPECT_FALSE(ReadTag(r));
    EXPECT_FALSE(r.mError);
}

TEST(SampleHeaders, EveryCutOfAHeaderIsRefusedOrComplete) {
    audio_tool::Rig rig; // time-stretch copies come from the audio core
    ASSERT_TRUE(rig.Ok());
    // The 34 bytes mix short items, a six-byte data item and an item with a 0xFF length, so the
    // cuts fall inside every form of length and data.
    const Bytes full = Join({kPT, Tag(130, 2, 1), Tag(132, 32000, 2), Bytes{152, 6, 1, 2, 3, 4, 5, 6},
                             Bytes{20, 0xFF, 0, 0, 0, 2, 9, 9}, Tag(133, 5000, 4), Bytes{0xFF}});
    const Parsed whole = Parse(full);
    ASSERT_EQ(whole.result, 0);
    // Runs from the empty header to the one that lacks only its 0xFF. Even that last cut must give
    // -1, although all its items are complete.
    for (size_t n = 0; n < full.size(); ++n) {
        const Parsed p = Parse(Bytes(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(p.result, -1) << n;
    }
    SampleFormat format;
    SampleInfo info;
    SampleLayout layout;
    // Called directly because Parse frees the copies before they can be looked at. It also shows
    // that a null stream pointer is accepted.
    ASSERT_EQ(ParseSampleHeader(0, full.data(), uint32_t(full.size()), &format, &info, &layout, nullptr), 0);
    ASSERT_NE(info.timeStretchData[0], nullptr);
    EXPECT_EQ(info.timeStretchLengths[0], 6u);
    EXPECT_EQ(info.timeStretchData[0][5], 6);
    EXPECT_EQ(info.auxiliaryLengths[0], 2u);
    // Freeing also clears the pointer, so a stale copy cannot be reached through info afterwards.
    FreeTimeStretchData(&info);
    EXPECT_EQ(info.timeStretchData[0], nullptr);
}

// A usable frame header comes back as the word itself, which is negative as an int32_t: 0xFFFB9000
// is -290816. The sign therefore does not mark a container tag; only the exact values -1, -2 and
// -3 do. No header can collide with those, since as words they carry bitrate index 15, which gives
// 0.
TEST(AudioWords, ClassificationSyncAndChunks) {
    struct Case {
        uint32_t word;
        int32_t result;
    } const cases[] = {
        {0xFFFBF000u, 0},                    // bitrate index 15
        {0xFFFB9000u, int32_t(0xFFFB9000u)}, // bitrate 9, rate 0
        {0xFFFB9C00u, 0},                    // rate index 3
        {0xFFC00000u, 0},                    // too few sync bits
        {0x54414741u, -1},                   // "TAG"
        {0x49443303u, -2},                   // "ID3"
        {0x52494646u, -3},                   // "RIFF"
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyAudioWord(c.word), c.result) << std::hex << c.word;

    const Bytes bytes = {0, 1, 0xFF, 0xFB, 0x90, 0x00, 0, 0, 0, 0, 0};
    EXPECT_EQ(FindAudioSync(bytes.data(), uint32_t(bytes.size())), bytes.data() + 2);
    // The sync lies inside these eight bytes and is still not reported, so the limit is on the
    // length of the buffer and not on where the sync is.
    EXPECT_EQ(FindAudioSync(bytes.data(), 8), nullptr); // fewer than nine bytes
    // The first chunk has length 0 and is passed over. The second is returned by the address of
    // its name, although the four bytes it announces are not in the buffer.
    const Bytes riff = {'d', 'a', 't', 'a', 0, 0, 0, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0};
    EXPECT_EQ(FindChunk(riff.data(), uint32_t(riff.size()), "data"), riff.data() + 8);
    EXPECT_EQ(FindChunk(riff.data(), 10, "data"), nullptr); // its length word is cut
    EXPECT_EQ(FindChunk(riff.data(), uint32_t(riff.size()), "fmt "), nullptr);
}

TEST(AudioWords, MpegFrameHeaders) {
    // A row is checked in one of three ways. A positive result is compared with all the fields, a
    // result of 0 with a rate stands for the MPEG-2 frame of 208 bytes, and a rate of 0 means the
    // header must be refused. The sizes are rounded down: 144 * 128000 / 44100 is 417.96, giving
    // 417, or 418 with the padding byte.
    struct Case {
        Bytes bytes;
        int32_t result;
        uint32_t rate, channels, samples;
    } const cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, 417, 44100, 2, 1152}, // MPEG-1 128 kbit/s
        {{0xFF, 0xFB, 0x92, 0xC0}, 418, 44100, 1, 1152}, // padded, mono
        {{0xFF, 0xF3, 0x80, 0x00}, 0, 22050, 2, 576},    // MPEG-2 64 kbit/s: 208
        {{0xFF, 0xFB, 0x90}, 0, 0, 0, 0},                // cut
        {{0xFF, 0xFB, 0xF0, 0x00}, 0, 0, 0, 0},          // bitrate index 15
    };
    for (const Case& c : cases) {
        MpegFrameInfo info = {};
        const int32_t r = ParseMpegFrameHeader(c.bytes.data(), uint32_t(c.bytes.size()), &info);
        if (c.result > 0) {
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(info.sampleRate, c.rate);
            EXPECT_EQ(info.channels, c.channels);
            EXPECT_EQ(info.samplesPerFrame, c.samples);
        } else if (c.rate != 0) {
            EXPECT_EQ(r, 208);
            EXPECT_EQ(info.samplesPerFrame, c.samples);
        } else {
            EXPECT_LE(r, 0);
        }
    }
}

TEST(BitReader, LoadsBytesAndNeverReadsPastTheEnd) {
    const uint8_t data[4] = {0xAB, 0xCD, 0xEF, 0x12};
    BitReader b;
    b.Reset(data, data + 4);
    EXPECT_EQ(b.ReadBits(24), 0xABCDEFu);
    EXPECT_EQ(b.mRead, data + 3); // three bytes loaded
    EXPECT_EQ(b.ReadBits(4), 0x1u);
    // The position counts bits handed out, not bytes loaded: 24 + 4 is 28, though the fourth byte
    // has been loaded whole.
    EXPECT_EQ(b.Position(data), 28u);
    // Past the end: zero bits, counted, nothing read.
    EXPECT_EQ(b.ReadBits(12), 0x200u);
    // Four real bits (0x2) were left, and the other eight came from one byte that does not exist.
    // That byte is counted in mPast, and the position still moves on to 28 + 12 = 40.
    EXPECT_EQ(b.mPast, 1u);
    EXPECT_EQ(b.Position(data), 40u);
    // Bit 12 is the middle of 0xCD, so the next eight bits are 0xD and 0xE.
    b.SeekTo(data, 12);
    EXPECT_EQ(b.ReadBits(8), 0xDEu);
    // A seek beyond the 32 bits keeps the position asked for, and reads from there give zeros.
    b.SeekTo(data, 100);
    EXPECT_EQ(b.Position(data), 100u);
    EXPECT_EQ(b.ReadBits(8), 0u);
}

} // namespace
