/*
 * Turns tagged sample and stream headers into format, info and layout records, and recognises and
 * measures foreign audio data. ReadTag is the one step through a tag stream; both header parsers
 * loop on it and look at mError afterwards to tell a proper end from a truncated stream. The
 * resulting SampleInfo owns its time-stretch copies but only points into the header for auxiliary
 * data. The MPEG routines build on ClassifyAudioWord, whose small negative results name other
 * containers.
 */
#include "audio/codecs/SampleHeaders.h"

#include "audio/engine/core/System.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr uint8_t kFiller = 0xFC;
constexpr uint8_t kEnd = 0xFF;

// Default azimuths (65,536 steps per turn) of the 2-, 4- and 6-channel
// layouts; the others are centred.
int16_t DefaultAzimuth(uint32_t channels, uint32_t i) {
    // 8192 steps are an eighth of a turn, 45 degrees, and 24576 are 135 degrees. With six
    // channels, indices 1 and 5 both sit at 0.
    static const int16_t kTwo[2] = {-8192, 8192};
    static const int16_t kFour[4] = {-8192, 8192, -24576, 24576};
    static const int16_t kSix[6] = {-8192, 0, 8192, -24576, 24576, 0};
    if (channels == 2 && i < 2) return kTwo[i];
    if (channels == 4 && i < 4) return kFour[i];
    if (channels == 6 && i < 6) return kSix[i];
    return 0;
}

// The place of a tag in its table is the channel number. The tag numbers have gaps, so it is
// searched for and not computed: 148 in kOffsetTags gives channel 2.
int32_t ChannelIndex(uint8_t tag, const uint8_t (&tags)[6]) {
    for (int32_t i = 0; i < 6; ++i)
        if (tags[i] == tag) return i;
    return -1;
}

const uint8_t kOffsetTags[6] = {136, 137, 148, 149, 162, 163};
const uint8_t kStretchTags[6] = {152, 153, 154, 155, 164, 165};
const uint8_t kAzimuthTags[6] = {156, 157, 158, 159, 166, 167};
const char* const kStretchLabels[6] = {"Time Stretch Data Chan 0", "Time Stretch Data Chan 1",
                                       "Time Stretch Data Chan 2", "Time Stretch Data Chan 3",
                                       "Time Stretch Data Chan 4", "Time Stretch Data Chan 5"};

void AddAuxiliary(SampleInfo* info, const TagReader& r) {
    // A fifth entry has no room in the record and is ignored.
    for (uint32_t k = 0; k < kMaxAuxiliaryData; ++k)
        if (!info->auxiliaryData[k]) {
            // Keeps a pointer into the header, not a copy, so the header must outlive the record.
            info->auxiliaryData[k] = r.mData;
            info->auxiliaryLengths[k] = r.mLength;
            return;
        }
}

// Overwrites time-stretch pointers without freeing them. A record that still owns copies from an
// earlier parse must go through FreeTimeStretchData first.
void ZeroRecords(SampleFormat* format, SampleInfo* info, SampleLayout* layout) {
    std::memset(format, 0, sizeof *format);
    std::memset(info, 0, sizeof *info);
    std::memset(layout, 0, sizeof *layout);
}

} // namespace

int16_t DefaultChannelAzimuth(uint32_t channels, uint32_t i) {
    return DefaultAzimuth(channels, i);
}

int32_t ReadBigEndianSigned(const uint8_t* b, uint32_t n) {
    switch (n) {
    case 1:
        return int32_t(int8_t(b[0]));
    case 2:
        return int32_t(int16_t(uint16_t((b[0] << 8) | b[1])));
    case 3: {
        const uint32_t v = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
        // Moves bit 23 into the sign bit and shifts it back down arithmetically: FF FF FE becomes
        // FFFFFE00 and then -2.
        return int32_t(v << 8) >> 8;
    }
    case 4:
        return int32_t((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    default:
        return 0;
    }
}

// An item is a tag byte, a length byte and that many payload bytes, with filler bytes allowed
// before the tag. For example 84 02 56 22 reads as tag 132, length 2, value 22050. Running out of
// bytes before an end byte is an error, so a header must be closed explicitly.
bool ReadTag(TagReader& r) {
    r.mError = false;
    while (r.mRead < r.mEnd && *r.mRead == kFiller)
        ++r.mRead;
    if (r.mRead >= r.mEnd) {
        r.mError = true;
        return false;
    }
    r.mTag = *r.mRead;
    if (r.mTag == kEnd) return false;
    ++r.mRead;
    // These two tags stand alone, with no length or payload. The value, data and length fields
    // still hold those of the item before.
    if (r.mTag == 0xFD || r.mTag == 0xFE) return true;
    if (r.mRead >= r.mEnd) {
        r.mError = true;
        return false;
    }
    uint32_t length = *r.mRead;
    if (length == 0xFF) {
        // A length byte of 0xFF announces a four-byte length, so five bytes are needed counting
        // the 0xFF itself.
        if (r.mEnd - r.mRead < 5) {
            r.mError = true;
            return false;
        }
        length = uint32_t(ReadBigEndianSigned(r.mRead + 1, 4));
        r.mRead += 4;
    }
    ++r.mRead;
    // Compares with the bytes left instead of advancing the pointer first, so a huge length cannot
    // wrap past the check.
    if (length > uint32_t(r.mEnd - r.mRead)) {
        r.mError = true;
        return false;
    }
    r.mData = r.mRead;
    r.mLength = length;
    // The value is renewed only for payloads of up to four bytes; longer ones are reached through
    // mData and mLength.
    if (length <= 4) r.mValue = ReadBigEndianSigned(r.mData, length);
    r.mRead += length;
    return true;
}

// Sets the defaults that are not zero and drops the pointers without freeing them. The
// time-stretch lengths are not touched here; the parsers have zeroed them beforehand.
void ResetSampleInfo(SampleInfo* info) {
    info->wordA = 0;
    info->byteB = 0;
    info->byteC = 127;
    info->byteD = 64;
    info->byteE = 0;
    info->headerRevision = 0;
    for (uint32_t i = 0; i < kMaxSampleChannels; ++i) {
        info->azimuths[i] = 0;
        info->timeStretchData[i] = nullptr;
    }
    for (uint32_t k = 0; k < kMaxAuxiliaryData; ++k) {
        info->auxiliaryData[k] = nullptr;
        info->auxiliaryLengths[k] = 0;
    }
}

// Can be called twice, since freed pointers become null. Auxiliary entries are left alone because
// they belong to the header.
void FreeTimeStretchData(SampleInfo* info) {
    System* system = GetAudioSystem();
    for (uint32_t i = 0; i < kMaxSampleChannels; ++i) {
        if (info->timeStretchData[i] && system) system->Free(info->timeStretchData[i]);
        info->timeStretchData[i] = nullptr;
        info->timeStretchLengths[i] = 0;
    }
}

int32_t ParseStreamHeader(const uint8_t* header, uint32_t length, SampleFormat* format, SampleInfo* info,
                          SampleLayout* layout) {
    ZeroRecords(format, info, layout);
    ResetSampleInfo(info);
    if (!header || length < 8) return -1;
    int32_t table[40] = {};
    // The table is indexed by tag minus 128. These entries hold the value used when the header
    // lacks the tag.
    table[2] = 1;     // 130 channel count
    table[4] = 48000; // 132 sample rate
    table[5] = 0;     // 133 sample count
    table[32] = 10;   // 160 codec type
    TagReader r = {header + 8, header + length, 0, 0, nullptr, 0, false};
    while (ReadTag(r)) {
        // In this kind of header 0xFE closes the list just as 0xFF does. ParseSampleHeader instead
        // passes over it and reads on.
        if (r.mTag == 0xFE) break;
        if (r.mTag == 20)
            AddAuxiliary(info, r);
        else if (r.mTag >= 128 && r.mTag <= 167)
            table[r.mTag - 128] = r.mValue;
    }
    if (r.mError) return -1;
    format->channelCount = uint8_t(table[2]);
    format->codecType = uint8_t(table[32]);
    format->sampleRate = uint16_t(table[4]);
    layout->sampleCount = uint32_t(table[5]);
    info->headerRevision = 2;
    if (format->channelCount < 1 || format->channelCount > kMaxSampleChannels) return -1;
    for (uint32_t i = 0; i < format->channelCount; ++i)
        info->azimuths[i] = DefaultAzimuth(format->channelCount, i);
    return 0;
}

int32_t ParseSampleHeader(uint32_t base, const uint8_t* header, uint32_t length, SampleFormat* format,
                          SampleInfo* info, SampleLayout* layout, uint8_t* streamFlag) {
    ZeroRecords(format, info, layout);
    if (header && length >= 4 && std::memcmp(header, "GSTR", 4) == 0) {
        if (streamFlag) *streamFlag = 1;
        return ParseStreamHeader(header, length, format, info, layout);
    }
    if (streamFlag) *streamFlag = 0;
    ResetSampleInfo(info);
    format->sampleRate = 22050;
    format->channelCount = 1;
    format->codecType = kCodecAdpcm;
    layout->sampleCount = 0;
    if (!header || length < 4) return -1;
    TagReader r = {header + 4, header + length, 0, 0, nullptr, 0, false};
    while (ReadTag(r)) {
        const uint8_t tag = r.mTag;
        const int32_t v = r.mValue;
        int32_t ch;
        switch (tag) {
        case 6:
            info->byteB = uint8_t(v);
            break;
        case 19:
            info->byteE = uint8_t(v);
            break;
        case 20:
            AddAuxiliary(info, r);
            break;
        case 128:
            info->headerRevision = uint8_t(v);
            break;
        case 130:
            format->channelCount = uint8_t(v);
            break;
        case 132:
            // Two-byte values arrive sign-extended: 44100, stored as AC 44, comes in as -21436,
            // and the cast to 16 bits restores it.
            format->sampleRate = uint16_t(v);
            break;
        case 133:
            layout->sampleCount = uint32_t(v);
            break;
        case 160:
            format->codecType = uint8_t(v);
            break;
        default:
            if ((ch = ChannelIndex(tag, kOffsetTags)) >= 0) {
                layout->channelOffsets[ch] = uint32_t(v);
            } else if ((ch = ChannelIndex(tag, kAzimuthTags)) >= 0) {
                info->azimuths[ch] = int16_t(uint16_t(v));
            } else if ((ch = ChannelIndex(tag, kStretchTags)) >= 0) {
                System* system = GetAudioSystem();
                // A repeated tag replaces the earlier copy, which is freed first so that it does
                // not leak.
                if (info->timeStretchData[ch] && system) system->Free(info->timeStretchData[ch]);
                uint8_t* copy = nullptr;
                if (system && r.mLength > 0) {
                    copy = static_cast<uint8_t*>(system->Allocate(r.mLength, kStretchLabels[ch], 16));
                    if (copy) std::memcpy(copy, r.mData, r.mLength);
                }
                info->timeStretchData[ch] = copy;
                // The length is recorded even when no copy could be made, so users of the data
                // test the pointer.
                info->timeStretchLengths[ch] = r.mLength;
            }
            break;
        }
    }
    // The channel count indexes the six azimuths and offsets.
    if (r.mError || format->channelCount < 1 || format->channelCount > kMaxSampleChannels) {
        // Copies may have been made before the error was met; a caller that gets -1 is left with
        // none to free.
        FreeTimeStretchData(info);
        return -1;
    }
    // Runs after the loop because tags may come in any order and the defaults depend on the final
    // channel count. The header's azimuth is an offset from the default and wraps round the
    // circle: -24576 plus -16384 gives 24576. Channel offsets become relative to base, and a
    // channel without an offset tag gets base itself.
    for (int32_t i = int32_t(format->channelCount) - 1; i >= 0; --i) {
        info->azimuths[i] =
            int16_t(uint16_t(info->azimuths[i] + DefaultAzimuth(format->channelCount, uint32_t(i))));
        layout->channelOffsets[i] += base;
    }
    return 0;
}

// The factors are bytes per sample in 256ths: 512 is two bytes, and 136 gives 11714 bytes per
// second for mono at 22050. With six channels the largest product is about 201 million, well
// within 32 bits.
int32_t EstimateByteRate(const SampleFormat* format) {
    const int32_t units = int32_t(format->sampleRate) * int32_t(format->channelCount);
    switch (format->codecType) {
    case kCodecSpeech:
        return (units * 51) >> 8;
    case kCodecPcm16:
        return (units * 512) >> 8;
    case kCodecAdpcm:
        return (units * 136) >> 8;
    case kCodecMpeg:
    case kCodecQzLayer3:
        return 8 * int32_t(format->channelCount);
    case kCodecSpeech2:
        return (units * 102) >> 8;
    default:
        return 0;
    }
}

// The three-letter marks match whatever the fourth byte is. A frame word needs its top eleven bits
// set and may have neither bit-rate index 15 nor rate index 3. Refusing index 15 also keeps words
// such as FFFFFFFD from being returned as -3 and taken for a container.
int32_t ClassifyAudioWord(uint32_t w) {
    if (w >= 0x54414700u && w <= 0x544147FFu) return -1;
    if (w >= 0x49443300u && w <= 0x494433FFu) return -2;
    if (w == 0x52494646u) return -3;
    if (w < 0xFFE00000u) return 0;
    if (((w >> 12) & 15u) == 15u) return 0;
    if (((w >> 10) & 3u) == 3u) return 0;
    return int32_t(w);
}

const uint8_t* FindAudioSync(const uint8_t* bytes, uint32_t length) {
    if (!bytes || length <= 8) return nullptr;
    for (uint32_t i = 0; i + 9 <= length; ++i) {
        const uint32_t w = (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) |
                           (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
        if (ClassifyAudioWord(w) != 0) return bytes + i;
    }
    return nullptr;
}

int32_t ParseMpegFrameHeader(const uint8_t* bytes, uint32_t length, MpegFrameInfo* info) {
    if (!bytes || length < 4) return 0;
    const uint32_t w =
        (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    const int32_t c = ClassifyAudioWord(w);
    if (c >= -3 && c <= 0) return c;
    info->version = (w >> 19) & 3u;
    const uint32_t layerBits = (w >> 17) & 3u;
    const uint32_t bitrateIndex = (w >> 12) & 15u;
    const uint32_t rateIndex = (w >> 10) & 3u;
    // The classifier lets reserved layer and version values through, so they are refused here.
    // Bit-rate index 0 states no rate, and no length can be computed from it.
    if (layerBits == 0 || bitrateIndex == 15 || bitrateIndex == 0 || info->version == 1 || rateIndex == 3)
        return 0;
    static const uint16_t kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const uint16_t kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const uint32_t kBase[3] = {44100, 48000, 32000};
    info->channels = ((w >> 6) & 3u) == 3u ? 1 : 2;
    const uint32_t padding = (w >> 9) & 1u;
    const uint32_t base = kBase[rateIndex];
    if (info->version == 3) {
        info->sampleRate = base;
        info->bitrate = kMpeg1[bitrateIndex];
        info->samplesPerFrame = 1152;
        // 1152 samples are 144 bytes per bit per sample, and 1000 turns kbit into bits. At 128
        // kbit/s and 44100 Hz this gives 417 bytes, or 418 with padding.
        info->frameLength = info->bitrate * 144000u / info->sampleRate + padding;
    } else {
        info->sampleRate = info->version == 2 ? base / 2 : base / 4;
        info->bitrate = kMpeg2[bitrateIndex];
        info->samplesPerFrame = 576;
        // Half the samples make half the bytes: 64 kbit/s at 22050 Hz gives 417 / 2 = 208 before
        // padding.
        info->frameLength = (info->bitrate * 144000u / info->sampleRate) / 2 + padding;
    }
    return int32_t(info->frameLength);
}

const uint8_t* FindChunk(const uint8_t* bytes, uint32_t length, const char* id) {
    if (!bytes || !id || length < 4) return nullptr;
    const bool data = std::memcmp(id, "data", 4) == 0;
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (std::memcmp(bytes + i, id, 4) != 0) continue;
        if (!data) return bytes + i;
        // Later positions lie even nearer the end, so none of them could have a full word after it
        // either.
        if (i + 8 > length) return nullptr;
        uint32_t word;
        std::memcpy(&word, bytes + i + 4, 4);
        // Only zero or non-zero matters, so the byte order of the word is irrelevant. A "data" id
        // followed by zero is passed over and the search goes on.
        if (word != 0) return bytes + i;
    }
    return nullptr;
}

// The value is the 64-bit mantissa times 2^(e - 16383 - 63), added up from two 32-bit halves. For
// 40 0E AC 44 and six zero bytes, e is 16398 and the upper half is 44100 * 65536, scaled by 2^-16
// to 44100. The top exponent gives infinity whatever the mantissa holds.
double ExtendedToDouble(const uint8_t* b) {
    const uint32_t e = (uint32_t(b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
    const uint32_t lo = (uint32_t(b[6]) << 24) | (uint32_t(b[7]) << 16) | (uint32_t(b[8]) << 8) | b[9];
    double v;
    if (e == 0 && hi == 0 && lo == 0)
        v = 0.0;
    else if (e == 0x7FFF)
        v = HUGE_VAL;
    else
        v = std::ldexp(double(hi), int32_t(e) - 16414) + std::ldexp(double(lo), int32_t(e) - 16446);
    return (b[0] & 0x80) ? -v : v;
}

} // namespace xj::audio::core
