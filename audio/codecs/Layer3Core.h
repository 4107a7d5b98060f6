#pragma once
// The Layer III granule decoding core: one coded granule (side information,
// scale factors and Huffman-coded spectral values of up to two channels)
// into 576 samples per channel, in 16-bit full scale carried as floats.
//
// One implementation serves three families of callers, chosen when a
// decoder is built:
//   A  the legacy library's stream decoders: the exact x^(4/3) table, tree
//      Huffman decoding, blocks from the library's allocation hooks, fixed
//      synthesis on a processor with MMX, plain scalar arithmetic;
//   B  the 'QL30' codec: x^(4/3) of large values from the requantisation
//      records through a 32-entry queue, tree Huffman decoding, blocks from
//      the System, fixed synthesis with MMX, vector arithmetic with SSE;
//   C  the 'QL31', 'L32P', 'L32S' and 'MP30' codecs: the records looked up
//      directly, a first-level Huffman lookup on 8 bits, histories allocated
//      when the decoder is built, float synthesis only, each channel written
//      through the caller's pointers.
// Every variant knows the nine band layouts (MPEG-2.5 included).
//
// Every read is bounded: a decoder is given the end of the data it may read
// (SetDataEnd); a frame whose bits run past it is a decode error.
#include "audio/codecs/SampleHeaders.h"

#include <cstdint>

namespace xj::audio::core {

enum class Layer3Variant : uint8_t { kA, kB, kC };

// True when the processor has MMX (CPUID feature bit 23). Set once before
// main; decoders of variants A and B then synthesise in 16-bit fixed point.
bool HasMmx();
// Test hook: forces the flag; returns the previous value.
bool SetHasMmx(bool present);

// The allocation hooks of variant A (the legacy library's callbacks). A
// block comes back 16-byte aligned or null.
struct Layer3Memory {
    void* (*mAllocate)(uint32_t bytes, const char* name);
    void (*mFree)(void* block);
};

// x^(4/3) over one octave [2^(13-k), 2^(14-k)) as c0 + c1 x + c2 x^2 + c3 x^3.
struct RequantPolynomial {
    float c0, c1, c2, c3;
};
extern const RequantPolynomial kRequantPolynomials[9];
// The record that serves x (32 <= x <= 16383): min(13 - floor(log2 x), 8).
uint32_t RequantRecordIndex(uint32_t x);
// x^(4/3) from its record, in single precision.
float RequantizeWithRecord(uint32_t x);
// x^(4/3) exactly (rounded to single precision), for x up to 8206.
float ExactPower43(uint32_t x);

struct Layer3GranuleInfo {
    uint16_t part2_3_length;
    uint16_t big_values;
    uint16_t scalefac_compress;
    uint8_t global_gain;
    uint8_t window_switching_flag;
    uint8_t block_type;
    uint8_t mixed_block_flag;
    uint8_t region0_count;
    uint8_t region1_count;
    uint8_t table_select[3];
    uint8_t count1table_select;
    uint8_t subblock_gain[3];
    uint8_t preflag;
    uint32_t scalefac_scale;
};

constexpr uint32_t kGranuleLines = 576;
// Scale factors of one channel: 23 long-band entries, then three windows of
// 13 short-band entries.
constexpr uint32_t kScaleFactorCount = 62;
constexpr uint32_t kShortScaleFactorBase = 23;

// Bytes per channel of the owned blocks.
constexpr uint32_t kSynthesisHistoryFloatBytes = 2304;
constexpr uint32_t kSynthesisHistoryFixedBytes = 1152;
constexpr uint32_t kHybridHistoryBytes = 2304;
constexpr uint32_t kDecodedFrameBytes = 2304;

// The frame-reader level: header fields, the bit window and the synthesis
// history.
class Layer3FrameReader {
public:
    Layer3FrameReader(Layer3Variant variant, const Layer3Memory* memory);
    virtual ~Layer3FrameReader();
    Layer3FrameReader(const Layer3FrameReader&) = delete;
    Layer3FrameReader& operator=(const Layer3FrameReader&) = delete;

    // The 4-byte MPEG audio header: the samples of the frame, or -1 for a
    // missing sync, layer code 0, bitrate index 15 or 0 (free format).
    virtual int32_t ParseHeader(uint32_t header);
    // Starts a stream at its first frame; 0 or -1.
    virtual int32_t BeginFrame(const uint8_t* data);
    // Read pointer, frame start and data start become p; the window empties.
    virtual int32_t SetDataPosition(const uint8_t* p);
    // Samples per frame by the LSF flag; both synthesis positions 1.
    virtual int32_t ResetGranule();

    // Reads never go at or past this byte (null: no bound).
    void SetDataEnd(const uint8_t* end) { mDataEnd = end; }
    Layer3Variant Variant() const { return mVariant; }
    // Clears the synthesis ring and sets both positions to 1 (variant C's
    // start of a stream).
    void ClearSynthesis();
    // Bytes of the ring for the channels given.
    uint32_t SynthesisBytes(uint32_t channels) const;

    // Header fields.
    uint32_t mSampleRate = 0;
    uint32_t mSampleRateCopy = 0;
    uint32_t mBitrate = 0;
    uint32_t mFrameLength = 0;
    uint16_t mSamplesPerFrame = 0;
    uint8_t mLayer = 0;
    const uint8_t* mReadPointer = nullptr;
    const uint8_t* mFrameStart = nullptr;
    const uint8_t* mDataStart = nullptr;
    const uint8_t* mDataEnd = nullptr;
    BitReader mBits = {};
    uint8_t mSynthPosition[2] = {1, 1};
    uint8_t mMpeg25 = 0;
    uint8_t mLsf = 0;
    uint8_t mBandRow = 0;
    uint8_t mVersionBit = 0;
    uint8_t mProtectionBit = 0;
    uint8_t mBitrateIndex = 0;
    uint8_t mRateRow = 0;
    uint8_t mPadding = 0;
    uint8_t mMode = 0;
    uint8_t mModeExtension = 0;
    uint8_t mFlagBits[2] = {};
    uint8_t mFrameBegun = 0;
    uint8_t mChannels = 0;
    void* mSynthesisHistory = nullptr;
    const RequantPolynomial* mRequant[9];
    uint8_t* mScfsi;
    Layer3GranuleInfo mGranule[2][2] = {}; // [channel][granule]
    int16_t mScaleFactors[2][kScaleFactorCount] = {};

protected:
    // The synthesis ring for `channels` channels: fixed-point with MMX
    // (variants A and B), else float; false when it cannot be had.
    bool AllocSynthesisHistory(uint32_t channels);
    void ReleaseSynthesisHistory();
    void* AllocateBlock(uint32_t bytes, const char* name);
    void FreeBlock(void* block);

    // The bit position from the frame start.
    uint32_t BitPosition() const { return mBits.Position(mFrameStart); }
    // Bits from the frame start to the data end (all ones without an end).
    uint32_t LimitBits() const;

    const Layer3Memory* mMemory;
    Layer3Variant mVariant;
    uint8_t mFixedSynthesis = 0;  // the ring holds 16-bit values
    uint8_t mHistoryChannels = 0; // channels the synthesis ring was sized for
    uint8_t mScfsiFlags[2][4] = {};
};

// The granule level: side information, scale factors, Huffman decoding,
// stereo, the hybrid filter bank and the synthesis.
class Layer3Decoder : public Layer3FrameReader {
public:
    Layer3Decoder(Layer3Variant variant, const Layer3Memory* memory);
    ~Layer3Decoder() override;

    // Variant C: allocates both histories for `channels` now; false when a
    // block cannot be had.
    bool AllocateHistories(uint32_t channels);

    // Fills the granule's records of every channel from the bits; false for
    // an invalid block type (window switching with block type 0). MPEG-1
    // granule 1 reads the scfsi flags first unless the frame gave them.
    bool ReadSideInfo(BitReader& bits, uint32_t granule, bool scfsi = true);
    void ReadScaleFactors(BitReader& bits, uint32_t channel, uint32_t granule);
    void ReadScaleFactorsLsf(BitReader& bits, uint32_t channel, bool intensityChannel);
    // 576 requantised lines of one channel from bit part2Start on (positions
    // from base); the reader ends exactly at part2Start + part2_3_length.
    // Returns the number of lines decoded.
    uint32_t DecodeHuffman(BitReader& bits, const uint8_t* base, uint32_t channel, uint32_t granule,
                           float* lines, uint32_t part2Start);
    // Lines from codedLines on are zero and stay so.
    void ApplyScaleFactors(uint32_t channel, uint32_t granule, float* lines,
                           uint32_t codedLines = kGranuleLines) const;
    void ProcessStereo(uint32_t granule, float* left, float* right) const;

    // The steps after the stereo processing for one channel: the lines (576)
    // are consumed and 576 samples written to out. Lines from codedLines on
    // are zero.
    void SynthesizeChannel(uint32_t channel, uint32_t granule, float* lines, float* out,
                           uint32_t codedLines = kGranuleLines);

    // Decodes one granule of every channel from bits (positions from base)
    // into out[channel]; false when a read ran past limitBits.
    bool DecodeGranule(BitReader& bits, const uint8_t* base, uint32_t limitBits, uint32_t granule,
                       float* const* out);

    void* mHybridHistory = nullptr;

protected:
    // The band layout of the current header (all nine rates known).
    uint32_t BandRowIndex() const { return mRateRow < 9 ? mRateRow : 0; }
    // The float synthesis of variants A and C takes the fast factorisations
    // of the hybrid bank and the vector forms of the synthesis (results
    // equal the formulas within float rounding); variant B and the fixed
    // path keep theirs.
    bool FastFloatForms() const {
        return mVariant == Layer3Variant::kC || (mVariant == Layer3Variant::kA && !mFixedSynthesis);
    }

private:
    bool EnsureHybridHistory();
};

} // namespace xj::audio::core
