#pragma once
// HarvelPlayer: the granular engine-sound source. One recording, cut into
// grains of one engine cycle each and indexed by engine speed, is played on
// and resampled so that a grain lasts one cycle at the current RPM; every
// 10 ms of audio time the player picks a grain near the one the RPM maps
// to (with a random spread) and jumps there by a whole number of grains,
// hiding the jump with a 0.5 ms crossfade.
//
// Synthesis data (little-endian): "Lomb2", 3 bytes not read, minimum and
// maximum RPM (floats), N (intervals of the RPM table), G (grains), the
// recording's sample count and sample rate (32-bit signed each); then the
// RPM table (N + 1 recording positions, entry i for RPM
// min + i (max - min) / N), the grain table (G + 1 ascending start
// samples, entry G the end of the last grain) and the recording, one
// channel of consecutive 19-byte Zav sub-blocks, block k holding samples
// 32k to 32k + 31.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

constexpr uint32_t kHarvelHeaderBytes = 32;
constexpr int32_t kHarvelMaxCount = 65535;
constexpr uint32_t kHarvelCacheBlocks = 8;
// Blocks decoded at once (side by side on the vector unit).
constexpr uint32_t kHarvelDecodedBlocks = 4;

class HarvelSynthData {
public:
    // For loaders: the magic, N and G from 1 to 65,535, a positive sample
    // count and rate, a minimum RPM below the maximum, RPM entries inside
    // the recording, a strictly ascending grain table inside it, and the
    // tables and the recording inside the bytes.
    static bool Check(const void* data, uint32_t bytes);
    // The checks that need no size (what creation runs on its plain pointer).
    static bool CheckHeaderAndTables(const void* data);

    // Copies the header fields and both tables (into tableMemory, 8-byte
    // aligned, right after this state's owner). False, with the fields left
    // at 0, for data without the magic.
    bool Parse(const uint8_t* data, int32_t* tableMemory);

    int32_t RpmToPosition(float rpm) const;
    int32_t GrainToPosition(float grain) const;
    float PositionToGrain(int32_t sample) const;
    float GrainLength(float grain) const;
    // Decodes blocks k to k + 3 (16-bit units) from the cache when asked and
    // it holds them, else from the recording (blocks past the recording
    // decode as silence).
    void DecodeBlock(int32_t block, bool fromCache);
    const uint8_t* CodedBlock(int32_t block, bool fromCache) const;
    // Reads `inputs` samples from `start` and resamples them linearly to
    // `outputs` samples at destination (scratch holds inputs + 1 floats).
    // False, with a message and zeros written, when the read leaves the
    // recording (or asks more than 32,767 inputs).
    bool GetSamples(int32_t start, int32_t inputs, int32_t outputs, float* destination, float* scratch,
                    bool fromCache);
    // Copies the eight coded blocks from `firstBlock` into the cache.
    void FillCache(int32_t firstBlock);

    const int32_t* RpmTable() const {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(this) + mRpmTablePosition);
    }
    const int32_t* GrainTable() const {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(this) + mGrainTablePosition);
    }
    int32_t BlockCount() const { return (mSampleCount + 31) / 32; }

    uint8_t mCache[kHarvelCacheBlocks * 19];
    int32_t mCacheFirst; // -1: empty
    float mLastSample;
    int32_t mGrains;
    float mMinRpm;
    float mMaxRpm;
    int32_t mIntervals;
    int32_t mSampleCount;
    int32_t mSampleRate;
    uint32_t mRpmTablePosition;
    uint32_t mGrainTablePosition;
    const uint8_t* mRecording;
    float mShortestGrain;
    int32_t mDecodedIndex; // first decoded block, -1: none
    float mDecoded[kHarvelDecodedBlocks * 32];
    // The grain the last position lookup found: playback moves on slowly,
    // so the next lookup tries it (and the one after) before searching.
    mutable int32_t mGrainHint;
};

class HarvelPlayer : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETRPM = 0,
        ATTRIBUTE_SETGRAINSPREAD = 1,
        ATTRIBUTE_GETSAMPLERATE = 2,
        ATTRIBUTE_GETMINRPM = 3,
        ATTRIBUTE_GETMAXRPM = 4,
    };
    enum Event : int32_t { EVENT_START = 0, EVENT_STOP = 1 };

    // The data stays the caller's and must outlive the voice.
    struct CreationParams {
        const void* pSynthData;
    };

    static PlugInDescriptor* GetDescriptor();

    ParameterSlot mSlots[5];
    uint8_t mEnabled;
    int32_t mSamplesWanted;
    HarvelSynthData mData;
    const uint8_t* mDataPointer;
    float mDataRate;
    float mOutputRate;
    int32_t mPlayPosition;
    uint32_t mRandomState;
    double mNextDecision; // engine seconds
};

} // namespace xj::audio::core
