/*
 * Convolves audio with a long response, frame by frame. Load checks the configuration, carves one
 * buffer into input, spectrum, accumulator and output areas, and computes a schedule. Each Process
 * call then stores a frame of the block being collected, does the scheduled share of work on the
 * block before it, and plays a finished frame. Input and output areas come in pairs that swap
 * roles at the end of a block. The channel counts must be set before Load, and the object cleared
 * before its first use.
 */
#include "audio/engine/core/ConvolutionEngine.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kTransformCost = 33.62f;
constexpr float kMultiplyAccumulateCost = 36.32f;
constexpr float kOverlapAddCost = 15.23f;

// Load passes twice the block size, a power of two, so the result is exact: 512 gives 9.
uint32_t Log2(uint32_t powerOfTwo) {
    uint32_t l = 0;
    while ((1u << l) < powerOfTwo)
        ++l;
    return l;
}

// Zero needs its own test, because 0 & (0 - 1) is 0 and would pass.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// The swap works on the unsigned value and the sign is read afterwards: the stored bytes FF FE
// come out as -2.
inline float Bin(const int16_t* record, uint32_t k, bool bigEndian) {
    uint16_t v = uint16_t(record[k]);
    if (bigEndian) v = uint16_t((v >> 8) | (v << 8));
    return float(int16_t(v));
}

// acc += h * (bins / S) over d interleaved complex values. Four values a
// pass: the same products and sums in the same order as the scalar tail, so
// both give the same bits.
void MultiplyAccumulate(float* acc, const float* h, const int16_t* bins, uint32_t d, float inverse,
                        bool bigEndian) {
    const __m128 scale = _mm_set1_ps(inverse);
    // The sign bits sit in lanes 0 and 2, the real parts, so the xor below negates b d and leaves
    // b c alone.
    const __m128 negateReal = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000), 0, int(0x80000000)));
    uint32_t k = 0;
    for (; k + 8 <= d; k += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bins + k));
        if (bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        // Pairing each value with itself puts it in the upper half of a 32-bit lane, and the
        // arithmetic shift then brings it down sign-extended.
        const __m128 c[2] = {
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), scale),
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), scale)};
        for (uint32_t half = 0; half < 2; ++half) {
            const __m128 x = _mm_loadu_ps(h + k + 4 * half);
            // re holds a, a and im holds b, b for each complex pair, while swapped turns c, d into
            // d, c.
            const __m128 re = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 im = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 swapped = _mm_shuffle_ps(c[half], c[half], _MM_SHUFFLE(2, 3, 0, 1));
            // (a c - b d, a d + b c): a c + (-(b d)) is exactly a c - b d.
            const __m128 sum =
                _mm_add_ps(_mm_mul_ps(re, c[half]), _mm_xor_ps(_mm_mul_ps(im, swapped), negateReal));
            _mm_storeu_ps(acc + k + 4 * half, _mm_add_ps(_mm_loadu_ps(acc + k + 4 * half), sum));
        }
    }
    // Takes the up to three complex values left over. Load rejects an odd spectrum length, so k +
    // 1 stays in range.
    for (; k < d; k += 2) {
        const float a = h[k], bb = h[k + 1];
        const float c = Bin(bins, k, bigEndian) * inverse;
        const float dd = Bin(bins, k + 1, bigEndian) * inverse;
        acc[k] += a * c - bb * dd;
        acc[k + 1] += a * dd + bb * c;
    }
}

} // namespace

// Releases nothing, so an engine that has loaded must go through Destroy first. Load begins by
// testing the buffer pointer, which is why a new object has to be cleared before it.
void ConvolutionEngine::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Process loops over these counts while the buffer was sized from them, so a change must be
// followed by a new Load.
int ConvolutionEngine::SetChannels(uint32_t inputs, uint32_t outputs) {
    mInputs = inputs;
    mOutputs = outputs;
    return 1;
}

uint32_t ConvolutionEngine::BufferBytes(uint32_t blockSize, uint32_t spectrumLength, uint32_t partitions,
                                        uint32_t inputs, uint32_t outputs) {
    // The stride leaves room for the 2B + 2 values of a transform: 514 rounds up to 528 for blocks
    // of 256. The sum must match the carving in Load; the 6 doubled is the 12 bytes of a schedule
    // entry per step.
    const uint32_t stride = AlignUp(2 * blockSize + 2, 16);
    return outputs * stride * 4 + (inputs * stride * 4 + (blockSize / kFrameSize) * 6) * 2 +
           blockSize * outputs * 8 + spectrumLength * inputs * partitions * 4;
}

void ConvolutionEngine::ComputeSchedule(uint32_t log2Length, uint32_t partitions, uint32_t inputs,
                                        uint32_t outputs, float cutPercent, uint32_t steps,
                                        ScheduleEntry* entries) {
    // Costs are counted in units of one transform. r is the price of one partition for all
    // outputs, and g the total still to be spread.
    const float d = float(log2Length - 1) * kTransformCost;
    const float r = (1.0f - cutPercent / 100.0f) * kMultiplyAccumulateCost * float(outputs) / d;
    float g = float(outputs) + (r * float(partitions) + float(inputs)) + float(outputs) * kOverlapAddCost / d;
    uint32_t forward = 0, multiply = 0, inverse = 0;
    for (uint32_t s = 0; s < steps; ++s) {
        ScheduleEntry& e = entries[s];
        e = {0, 0, 0};
        // Each step gets an equal share of what remains, so over- or underspending evens out
        // later. One input, one output, four partitions, blocks of 1024 and no cut give a forward
        // transform, four products, an inverse transform and an idle last step.
        const float budget = g / float(steps - s);
        float left = budget;
        for (;;) {
            float cost;
            uint32_t* count;
            if (forward < inputs) {
                cost = 1.0f;
                count = &e.mForwardTransforms;
            } else if (multiply < partitions) {
                cost = r;
                count = &e.mMultiplyAccumulates;
            } else if (inverse < outputs) {
                cost = 1.0f;
                count = &e.mInverseTransforms;
            } else {
                break;
            }
            // An item is taken when at least half its cost still fits, so left may go negative.
            if (left < cost * 0.5f) break;
            left -= cost;
            ++*count;
            if (count == &e.mForwardTransforms)
                ++forward;
            else if (count == &e.mMultiplyAccumulates)
                ++multiply;
            else
                ++inverse;
        }
        g -= budget - left;
    }
    // Whatever inverse transforms are left belong to the block's last step.
    if (steps > 0 && inverse < outputs) entries[steps - 1].mInverseTransforms += outputs - inverse;
}

float ConvolutionEngine::EstimateCost(float x, float c, float y, float b) const {
    const float d = c * std::log2(c) * kTransformCost;
    const float o = float(mOutputs), m = float(mInputs);
    // x * (y / c) stands for x / c partitions of y kept values each; the final division spreads
    // the block's cost over its c / b frames.
    return (kMultiplyAccumulateCost * x * o * (y / c) + d * m + d * o + o * c * kOverlapAddCost) / (c / b);
}

int ConvolutionEngine::Load(uint32_t frameSize, uint32_t blockSize, uint32_t keptBandwidth,
                            uint32_t spectrumLength, uint32_t responseChannels, int32_t responseLength,
                            int16_t* data, uint32_t swap, bool readBigEndian) {
    // Freeing comes before the checks, so a rejected configuration also unloads the previous
    // response.
    Free();
    const uint32_t o = mOutputs, m = mInputs;
    if (frameSize != kFrameSize || !IsPowerOfTwo(blockSize) || blockSize < kSmallestBlock ||
        blockSize > kLargestBlock || keptBandwidth > blockSize || (spectrumLength & 1) != 0 ||
        spectrumLength > 2 * blockSize + 2 || responseLength <= 0 || o < 1 || o > 6 ||
        (responseChannels != 1 && responseChannels != o) || (m != 1 && m != o) || data == nullptr)
        return 0;
    System* system = GetAudioSystem();
    if (system == nullptr) return 0;

    // 1. The configuration.
    const uint32_t length = uint32_t(responseLength);
    // Rounds up: 1000 samples in blocks of 256 make 4 partitions, the last one 232 samples long.
    const uint32_t partitions = (length + blockSize - 1) / blockSize;
    const uint32_t steps = blockSize / frameSize;
    const uint32_t stride = AlignUp(2 * blockSize + 2, 16);

    // 2. One zero-filled block, carved up. The history comes after the
    // 16-byte multiples so every float area stays aligned.
    const uint32_t bytes = BufferBytes(blockSize, spectrumLength, partitions, m, o);
    auto* buffer = static_cast<uint8_t*>(system->Allocate(bytes, "Reverb IR Buffer", 16));
    if (buffer == nullptr) return 0;
    // The zeros act as silence for the history and output areas until real blocks have filled
    // them.
    std::memset(buffer, 0, bytes);

    // 3. The transform of 2B real samples, remade when the length changes.
    const uint32_t log2Length = Log2(2 * blockSize);
    if (mFft.mInstance != nullptr && mFft.mInstance->mLog2Size != log2Length) {
        FftInstance::Destroy(system, mFft.mInstance);
        mFft = {nullptr, 0};
    }
    if (mFft.mInstance == nullptr) {
        if (FftInstance::Create(system, log2Length, false, &mFft) != 0 || mFft.mInstance == nullptr) {
            system->Free(buffer);
            mFft = {nullptr, 0};
            return 0;
        }
        FftInstance::InitTables(mFft.mInstance);
    }

    // Set only once the transform exists, so the failures above leave the engine unloaded.
    mBuffer = buffer;
    float* f = reinterpret_cast<float*>(buffer);
    mInput[0] = f;
    mInput[1] = f + m * stride;
    mAccumulators = f + 2 * m * stride;
    mOutput[0] = mAccumulators + o * stride;
    mOutput[1] = mOutput[0] + o * blockSize;
    mHistory = mOutput[1] + o * blockSize;
    mSchedule = reinterpret_cast<ScheduleEntry*>(mHistory + spectrumLength * m * partitions);

    mPartitions = partitions;
    mLastPartitionLength = length % blockSize != 0 ? length % blockSize : blockSize;
    mFrameSize = frameSize;
    mBlockSize = blockSize;
    mFftLength = 2 * blockSize + 2;
    // Keeping 192 of 256 gives 25 percent. The figure only makes products cheaper in the schedule;
    // Process still multiplies the whole spectrum length.
    mCutPercent = float(blockSize - keptBandwidth) / float(blockSize) * 100.0f;
    mInputStride = stride;
    mAccumulatorStride = stride;
    mSpectrumLength = spectrumLength;
    mSteps = steps;

    // 4. The response records, made native once when asked.
    mResponseChannels = responseChannels;
    // The response is referenced, not copied, so the caller must keep it alive while the engine is
    // loaded.
    mData = data;
    mRecordLength = spectrumLength + kRecordHeader;
    mReadBigEndian = readBigEndian ? 1 : 0;
    // This changes the caller's data, so loading the same data with swap 1 again would reverse the
    // bytes back.
    if (swap == 1) {
        const uint32_t values = responseChannels * partitions * mRecordLength;
        auto* v = reinterpret_cast<uint16_t*>(data);
        for (uint32_t i = 0; i < values; ++i)
            v[i] = uint16_t((v[i] >> 8) | (v[i] << 8));
    }

    // 5. The schedule.
    ComputeSchedule(log2Length, partitions, m, o, mCutPercent, steps, mSchedule);
    mStep = mSlot = mInputIndex = mOutputIndex = 0;
    mForwardDone = mMultiplyAccumulatesDone = mInverseDone = 0;
    return 1;
}

// The three kinds of work run in dependency order, because one step may hold them all: products
// read the spectrum just stored, and inverse transforms need finished sums.
bool ConvolutionEngine::Process(const BufferSet* input, BufferSet* output) {
    if (mBuffer == nullptr || mFft.mInstance == nullptr) return false;
    const uint32_t f = mFrameSize, b = mBlockSize, d = mSpectrumLength;
    const uint32_t s = mStep;
    const ScheduleEntry& e = mSchedule[s];

    // 1. Collect the frame.
    float* current = mInput[mInputIndex];
    for (uint32_t i = 0; i < mInputs; ++i)
        std::memcpy(current + i * mInputStride + s * f, input->GetChannel(i), f * sizeof(float));

    // 2. Forward transforms of the previous complete block.
    float* previous = mInput[mInputIndex ^ 1];
    for (uint32_t k = 0; k < e.mForwardTransforms && mForwardDone < mInputs; ++k, ++mForwardDone) {
        float* x = previous + mForwardDone * mInputStride;
        // The transform works in place, so old spectrum values still lie past the first B samples.
        // Zeros there also keep the convolution from wrapping round.
        std::memset(x + b, 0, (mFftLength - b) * sizeof(float));
        FftInstance::ForwardReal(mFft.mInstance, x);
        std::memcpy(mHistory + (mSlot * mInputs + mForwardDone) * d, x, d * sizeof(float));
    }

    // 3. This step's share of the partition products.
    const uint32_t first = mMultiplyAccumulatesDone;
    uint32_t last = first + e.mMultiplyAccumulates;
    if (last > mPartitions) last = mPartitions;
    if (last > first) {
        const bool bigEndian = mReadBigEndian != 0;
        for (uint32_t o = 0; o < mOutputs; ++o) {
            float* acc = mAccumulators + o * mAccumulatorStride;
            // Cleared only at the first partition, since the sum grows over several steps. The
            // whole stride is cleared, so bins past the spectrum length enter the inverse
            // transform as zero.
            if (first == 0) std::memset(acc, 0, mAccumulatorStride * sizeof(float));
            const uint32_t channel = mInputs > 1 ? o : 0;
            const uint32_t responseChannel = mResponseChannels > 1 ? o : 0;
            for (uint32_t j = first; j < last; ++j) {
                // Partition j needs the block from j blocks ago. With 4 partitions, slot 1 and j =
                // 3 this is (1 + 4 - 3) % 4 = 2; adding the count first keeps the unsigned value
                // from wrapping below zero.
                const uint32_t slot = (mSlot + mPartitions - j) % mPartitions;
                const float* h = mHistory + (slot * mInputs + channel) * d;
                const int16_t* record = mData + (j * mResponseChannels + responseChannel) * mRecordLength;
                const float scale = Bin(record, 0, bigEndian);
                // A zero divisor would fill the output with NaN: such a record adds nothing.
                if (scale == 0.0f) continue;
                const float inverse = 1.0f / scale;
                MultiplyAccumulate(acc, h, record + kRecordHeader, d, inverse, bigEndian);
            }
        }
        mMultiplyAccumulatesDone = last;
    }

    // 4. Inverse transforms of the next output channels.
    for (uint32_t k = 0; k < e.mInverseTransforms && mInverseDone < mOutputs; ++k, ++mInverseDone)
        FftInstance::InverseReal(mFft.mInstance, mAccumulators + mInverseDone * mAccumulatorStride);

    // 5. Overlap-add at the block's last step.
    if (s + 1 == mSteps) {
        // The first half of the result completes the tail saved one block earlier, and the second
        // half becomes the next tail. It may overwrite the area played so far, whose last frame
        // went out in the previous call.
        for (uint32_t o = 0; o < mOutputs; ++o) {
            const float* acc = mAccumulators + o * mAccumulatorStride;
            float* other = mOutput[mOutputIndex ^ 1] + o * b;
            float* now = mOutput[mOutputIndex] + o * b;
            for (uint32_t k = 0; k < b; ++k)
                other[k] += acc[k];
            std::memcpy(now, acc + b, b * sizeof(float));
        }
        mSlot = (mSlot + 1) % mPartitions;
        mInputIndex ^= 1;
        mOutputIndex ^= 1;
        mStep = 0;
        mForwardDone = mMultiplyAccumulatesDone = mInverseDone = 0;
    } else {
        mStep = s + 1;
    }

    // 6. Play the frame.
    const float* played = mOutput[mOutputIndex] + mStep * f;
    // mStep has already advanced here. With blocks of 1024, a block collected in calls 0 to 3 is
    // first heard in call 7, 1792 samples late.
    for (uint32_t o = 0; o < mOutputs; ++o)
        std::memcpy(output->GetChannel(o), played + o * b, f * sizeof(float));
    return true;
}

void ConvolutionEngine::Free() {
    if (mBuffer != nullptr) {
        if (System* system = GetAudioSystem()) system->Free(mBuffer);
    }
    // Clearing the pointer is what marks the engine unloaded and makes a second Free harmless.
    mBuffer = nullptr;
    mInput[0] = mInput[1] = mOutput[0] = mOutput[1] = nullptr;
    mHistory = mAccumulators = nullptr;
    mSchedule = nullptr;
    mData = nullptr;
}

void ConvolutionEngine::Destroy() {
    Free();
    // The transform outlives Free, so it is released here even when no response is loaded.
    if (mFft.mInstance != nullptr) {
        if (System* system = GetAudioSystem()) FftInstance::Destroy(system, mFft.mInstance);
    }
    mFft = {nullptr, 0};
}

} // namespace xj::audio::core
