#pragma once
// The legacy library's sample descriptions: the tagged "PT" and "GSTR"
// headers that precede sample and stream data and the records they fill,
// the codec type codes with the library's data-rate estimate, the format
// routines the file players use on foreign containers (MPEG audio frame
// words, ID3 and RIFF recognition, chunk search, the 80-bit float of AIFF
// headers), and the most-significant-bit-first bit reader of the Layer III
// decoders.
//
// Headers come from disc: the parsers take the header's length, stop at it
// with an error and allocate nothing beyond it.
#include <cstdint>

namespace xj::audio::core {

// ---- Bit reader ------------------------------------------------------------

// A 32-bit window, the next bit in bit 31. Bytes at or past mEnd are never
// read: the window is filled with zero bits instead and mPast counts them, so
// positions keep counting and a reader can tell it ran past its data.
struct BitReader {
    const uint8_t* mRead; // next byte to load
    const uint8_t* mEnd;  // first byte not to load
    uint32_t mBuffer;     // valid bits from bit 31 down
    int32_t mCount;       // valid bits in the buffer
    uint32_t mPast;       // zero bytes loaded at or past the end

    void Reset(const uint8_t* data, const uint8_t* end) {
        mRead = data;
        mEnd = end;
        mBuffer = 0;
        mCount = 0;
        mPast = 0;
    }
    void LoadByte(const uint8_t* limit) {
        uint32_t byte = 0;
        if (mRead < limit)
            byte = *mRead++;
        else
            ++mPast;
        // A negative count is bits already taken from the bytes to come (a
        // table lookup may take more than the window held): those bits of
        // this byte are dropped, a whole byte's worth drops it entirely.
        const int32_t shift = 24 - mCount;
        if (shift < 32) mBuffer |= byte << shift;
        mCount += 8;
    }
    // Tops the buffer up to at least 24 valid bits.
    void Fill() {
        while (mCount < 24)
            LoadByte(mEnd);
    }
    // Fill that loads no byte at or after limit (nor at or after the end):
    // it may leave fewer than 24 bits.
    void FillBefore(const uint8_t* limit) {
        if (limit > mEnd) limit = mEnd;
        while (mCount < 24 && mRead < limit && mPast == 0)
            LoadByte(limit);
    }
    // The next n bits (1 <= n <= 24), most significant first.
    uint32_t ReadBits(uint32_t n) {
        while (mCount < int32_t(n))
            LoadByte(mEnd);
        const uint32_t v = mBuffer >> (32 - n);
        mBuffer <<= n;
        mCount -= int32_t(n);
        return v;
    }
    // Bits consumed since base.
    uint32_t Position(const uint8_t* base) const {
        return uint32_t(mRead - base + int32_t(mPast)) * 8u - uint32_t(mCount);
    }
    // Moves to bit position pos from base (base at or before mEnd); a
    // position past the end leaves the reader past it.
    void SeekTo(const uint8_t* base, uint32_t pos) {
        const uint32_t bytes = pos >> 3;
        const uint32_t available = uint32_t(mEnd - base);
        mBuffer = 0;
        mCount = 0;
        if (bytes > available) {
            mRead = mEnd;
            mPast = bytes - available;
        } else {
            mRead = base + bytes;
            mPast = 0;
        }
        if (pos & 7u) ReadBits(pos & 7u);
    }
};

// ---- Tagged headers --------------------------------------------------------

struct SampleFormat {
    uint16_t sampleRate;
    uint8_t channelCount; // 1 to 6
    uint8_t codecType;
};
static_assert(sizeof(SampleFormat) == 4);

// Codec type codes.
constexpr uint8_t kCodecSpeech = 4;
constexpr uint8_t kCodecPcm16 = 8;
constexpr uint8_t kCodecAdpcm = 10;
constexpr uint8_t kCodecMpeg = 16;
constexpr uint8_t kCodecSpeech2 = 22;
constexpr uint8_t kCodecQzLayer3 = 23;

constexpr uint32_t kMaxSampleChannels = 6;
constexpr uint32_t kMaxAuxiliaryData = 4;

struct SampleInfo {
    uint16_t wordA;
    uint8_t byteB;
    uint8_t byteC;
    uint8_t byteD;
    uint8_t byteE;
    uint8_t headerRevision;
    int16_t azimuths[kMaxSampleChannels]; // 65,536 steps per turn
    uint8_t* timeStretchData[kMaxSampleChannels];
    uint32_t timeStretchLengths[kMaxSampleChannels];
    const uint8_t* auxiliaryData[kMaxAuxiliaryData];
    uint32_t auxiliaryLengths[kMaxAuxiliaryData];
};

struct SampleLayout {
    uint32_t sampleCount;
    uint32_t channelOffsets[kMaxSampleChannels];
};

// One item of a tag stream. mEnd bounds the reads (set by the caller).
struct TagReader {
    const uint8_t* mRead;
    const uint8_t* mEnd;
    uint8_t mTag;
    int32_t mValue;
    const uint8_t* mData;
    uint32_t mLength;
    bool mError; // the item ran past mEnd
};

// Reads one item: false at the end byte 0xFF (the read pointer stays on it)
// and, with mError set, when the item does not fit before mEnd.
bool ReadTag(TagReader& reader);
// Big-endian value of n bytes: 1 to 3 sign-extended, 4 the 32-bit pattern,
// 0 (or more than 4) gives 0.
int32_t ReadBigEndianSigned(const uint8_t* bytes, uint32_t n);

void ResetSampleInfo(SampleInfo* info);
// Zeroes the three records and parses a GSTR or PT header of `length`
// bytes; the stream flag (may be null) gets 1 for GSTR, 0 for PT. Returns 0,
// or -1 when the tag stream runs past the length or the channel count is
// outside 1 to 6. Time-stretch data is copied into blocks of the audio
// core's allocator (FreeTimeStretchData gives them back).
int32_t ParseSampleHeader(uint32_t base, const uint8_t* header, uint32_t length, SampleFormat* format,
                          SampleInfo* info, SampleLayout* layout, uint8_t* streamFlag);
// The GSTR branch alone; 0 or -1 as above.
int32_t ParseStreamHeader(const uint8_t* header, uint32_t length, SampleFormat* format, SampleInfo* info,
                          SampleLayout* layout);
// Frees the time-stretch copies of a parsed header and clears them.
void FreeTimeStretchData(SampleInfo* info);

// The default azimuth of channel i of an n-channel sound (the library's
// default channel layout).
int16_t DefaultChannelAzimuth(uint32_t channels, uint32_t i);

// Bytes per second the library assumes for a format.
int32_t EstimateByteRate(const SampleFormat* format);

// ---- Foreign containers ------------------------------------------------------

// -1 "TAG", -2 "ID3", -3 "RIFF", 0 when the word cannot start an MPEG audio
// frame, else the word itself.
int32_t ClassifyAudioWord(uint32_t word);
// The first position (of 0 to length - 9) whose four bytes classify as
// non-zero; null when none.
const uint8_t* FindAudioSync(const uint8_t* bytes, uint32_t length);

struct MpegFrameInfo {
    uint32_t version; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    uint32_t bitrate; // kbit/s
    uint32_t frameLength;
    uint32_t samplesPerFrame;
    uint32_t sampleRate;
    uint32_t channels;
};
// The frame length in bytes, or the classification (-3 to 0) when the
// bytes are not a usable frame header; 0 when fewer than 4 bytes are given.
int32_t ParseMpegFrameHeader(const uint8_t* bytes, uint32_t length, MpegFrameInfo* info);

// The first position where the four characters of id stand (a "data" id
// also needs a non-zero 32-bit word after it), reading no byte at or past
// bytes + length; null when none.
const uint8_t* FindChunk(const uint8_t* bytes, uint32_t length, const char* id);

// The 80-bit IEEE extended number of AIFF headers (10 bytes, big-endian).
double ExtendedToDouble(const uint8_t* bytes);

} // namespace xj::audio::core
