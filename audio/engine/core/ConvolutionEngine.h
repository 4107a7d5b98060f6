#pragma once
// Uniformly partitioned overlap-add convolution in the frequency domain, for
// long impulse responses (the ReverbIR1 plug-in).
//
// The response is cut into partitions of B samples whose spectra come as
// 16-bit records: for partition j and (when E > 1) response channel k, one
// record of D + 8 values, partition-major, whose first value is the scale
// divisor S and whose last D values are D / 2 complex bins (value / S).
// Each input block of B samples is transformed once and multiplied with
// every partition against the matching history slot. A block's work is
// spread over the B / 256 frames of the next block by a schedule from a
// processor cost model, so no frame carries a whole block's transforms. The
// output is delayed by 2B - F samples: a block is collected over B / F
// frames, convolved during the next block, overlap-added at that block's
// last frame and played from that frame on.
#include "audio/engine/core/FftInstance.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

class ConvolutionEngine {
public:
    // Counts of one step of a block.
    struct ScheduleEntry {
        uint32_t mMultiplyAccumulates;
        uint32_t mForwardTransforms;
        uint32_t mInverseTransforms;
    };
    static_assert(sizeof(ScheduleEntry) == 12);

    static constexpr uint32_t kFrameSize = 256;
    static constexpr uint32_t kSmallestBlock = 256;
    static constexpr uint32_t kLargestBlock = 32768;
    static constexpr uint32_t kRecordHeader = 8;

    // Everything zero: unloaded, no transform.
    void Clear();
    // The channel counts the next load is built for; 1.
    int SetChannels(uint32_t inputs, uint32_t outputs);
    // Frees a previous load, then sets the engine up for the response. With
    // swap 1 every 16-bit value of the E * P * (D + 8) response values is
    // byte-swapped to native order once, in place; with readBigEndian the
    // values stay big-endian and are read so. 1, or 0 (engine unloaded) when
    // the configuration is outside what the engine handles or memory is
    // short: F not 256, B not a power of two from 256 to 32768, C > B, D odd
    // or above 2B + 2, E neither 1 nor the output count, L <= 0, M neither 1
    // nor the output count, O not 1 ... 6.
    int Load(uint32_t frameSize, uint32_t blockSize, uint32_t keptBandwidth, uint32_t spectrumLength,
             uint32_t responseChannels, int32_t responseLength, int16_t* data, uint32_t swap,
             bool readBigEndian = false);
    // One frame of F samples from the input set (M channels) into the output
    // set (O channels). False when nothing is loaded.
    bool Process(const BufferSet* input, BufferSet* output);
    // Frees the main buffer; the transform stays for the next load.
    void Free();
    // Frees the main buffer and the transform.
    void Destroy();
    bool IsLoaded() const { return mBuffer != nullptr; }

    // The model's cost of a candidate partition size c for a response of x
    // samples with kept bandwidth y, per b-sample frame.
    float EstimateCost(float x, float c, float y, float b) const;
    // The schedule of one block for the given transform length, partitions,
    // channels and cut (percent), into entries[steps].
    static void ComputeSchedule(uint32_t log2Length, uint32_t partitions, uint32_t inputs, uint32_t outputs,
                                float cutPercent, uint32_t steps, ScheduleEntry* entries);
    // Bytes of the main buffer.
    static uint32_t BufferBytes(uint32_t blockSize, uint32_t spectrumLength, uint32_t partitions,
                                uint32_t inputs, uint32_t outputs);

    uint8_t* mBuffer;
    float* mInput[2];
    float* mHistory;
    float* mAccumulators;
    float* mOutput[2];
    ScheduleEntry* mSchedule;
    uint32_t mInputStride;
    uint32_t mAccumulatorStride;
    const int16_t* mData;
    uint32_t mResponseChannels; // E
    uint32_t mRecordLength;     // D + 8
    uint32_t mPartitions;       // P
    uint32_t mLastPartitionLength;
    uint32_t mFrameSize;      // F
    uint32_t mBlockSize;      // B
    uint32_t mFftLength;      // 2B + 2
    uint32_t mSpectrumLength; // D
    float mCutPercent;
    uint32_t mSteps;   // B / F
    uint32_t mInputs;  // M
    uint32_t mOutputs; // O
    uint32_t mStep;
    uint32_t mSlot;
    uint32_t mInputIndex;
    uint32_t mOutputIndex;
    uint32_t mForwardDone;
    uint32_t mMultiplyAccumulatesDone;
    uint32_t mInverseDone;
    uint8_t mReadBigEndian;
    FftInstance::Created mFft;
};

} // namespace xj::audio::core
