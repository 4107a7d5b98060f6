/*
 * Keeps the recent samples of each channel in a ring and hands a callback windows onto them, a
 * delay back from the write position. Process cuts a block into pieces, lets the callback produce
 * the output and the new ring samples for each, and advances the write index once all channels are
 * done. A changed delay makes the next Process supply a second window at the old delay together
 * with a falling ramp. A ring, a callback and enough scratch must be in place before Process will
 * run.
 */
#include "audio/engine/core/DelayLine.h"

#include "audio/engine/core/PlugIn.h"

#include <cstring>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

constexpr const char* kRingName = "xj::audio::core::DelayLine::DelayBuffer";
// Rings longer than this many samples per channel are refused.
constexpr uint32_t kLongestRing = 1u << 26;

// The cross-fade gains 127/128, 126/128, ..., 1/128, 0 (exact in floats).
struct CrossfadeRamp {
    float gains[DelayLine::kCrossfadeSamples];
    CrossfadeRamp() {
        for (uint32_t k = 0; k < DelayLine::kCrossfadeSamples; ++k)
            gains[k] = float(DelayLine::kCrossfadeSamples - 1 - k) / float(DelayLine::kCrossfadeSamples);
    }
};
const CrossfadeRamp kRamp;

float* AllocateRing(System* system, uint32_t channels, uint32_t length) {
    // Worked out in 64 bits, so that the size can be checked before it is narrowed for Allocate.
    const uint64_t bytes = uint64_t(channels) * length * sizeof(float);
    if (channels == 0 || length == 0 || length > kLongestRing || bytes > 0x7FFFFFFFu) return nullptr;
    auto* ring = static_cast<float*>(system->Allocate(uint32_t(bytes), kRingName, 128));
    // Cleared, so that no read ever sees memory the line has not written.
    if (ring) std::memset(ring, 0, size_t(bytes));
    return ring;
}

} // namespace

bool DelayLine::Init(System* system, uint32_t channels, uint32_t maximumDelay, uint32_t taps) {
    if (!system || taps == 0 || maximumDelay > kLongestRing) return false;
    // The maximum is at least taps + 255. A delay of 1000 with 4 taps gives a ring of 1024 + 32 =
    // 1056; a delay of 100 with 1 tap is raised to 256 and gives 288.
    const uint32_t maximum = maximumDelay > taps + 255 ? maximumDelay : taps + 255;
    const uint32_t length = AlignUp(maximum + 1, 32) + AlignUp(taps - 1, 32);
    float* ring = AllocateRing(system, channels, length);
    if (!ring) return false;
    // The old ring is freed only once the new one exists, so a failed Init leaves the line as it
    // was.
    if (mRing && mSystem) mSystem->Free(mRing);
    mRing = ring;
    mSystem = system;
    mRingLength = length;
    mWriteIndex = 0;
    mCapacity = length;
    mFilled = 0;
    mChannels = channels;
    mMaxDelay = maximum;
    mTaps = taps;
    return true;
}

bool DelayLine::SetMaxDelay(uint32_t maximumDelay) {
    if (!mRing) return Init(mSystem, mChannels, maximumDelay, mTaps ? mTaps : 1);
    if (maximumDelay > kLongestRing) return false;
    const uint32_t length = AlignUp(maximumDelay + 1, 32);
    // The ring only grows; a smaller maximum keeps the present one and its history.
    if (mRingLength < length) {
        float* ring = AllocateRing(mSystem, mChannels, length);
        if (!ring) return false;
        // The newest `filled` samples, oldest first, end at the last position.
        for (uint32_t c = 0; c < mChannels; ++c) {
            const float* from = mRing + size_t(c) * mRingLength;
            float* to = ring + size_t(c) * length + (length - mFilled);
            // With a ring of 288, write index 10 and 100 filled, the history starts at 198: 90
            // samples run to the end and 10 follow from the front. Ending at the new ring's last
            // position, they lie directly behind write index 0.
            const uint32_t start = (mWriteIndex + mRingLength - mFilled) % mRingLength;
            const uint32_t first = mRingLength - start < mFilled ? mRingLength - start : mFilled;
            std::memcpy(to, from + start, first * sizeof(float));
            std::memcpy(to + first, from, (mFilled - first) * sizeof(float));
        }
        mSystem->Free(mRing);
        mRing = ring;
        mRingLength = length;
        mWriteIndex = 0;
    }
    mMaxDelay = maximumDelay;
    return true;
}

void DelayLine::Free() {
    if (mRing && mSystem) mSystem->Free(mRing);
    // Everything but the System is cleared, including the callback and the scratch pointer, which
    // must be set again before Process. The scratch memory itself is not freed.
    System* system = mSystem;
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    mSystem = system;
}

void DelayLine::SetDelay(uint32_t samples) {
    if (samples == mDelay) return;
    mPreviousDelay = mDelay;
    mDelay = samples;
    mCrossfadePending = 1;
}

// Old samples stay in the ring, but with mFilled at 0 Gather returns zeros in their place. No
// cross-fade is started.
void DelayLine::Reset(uint32_t samples) {
    mCapacity = mRingLength;
    mWriteIndex = 0;
    mFilled = 0;
    mDelay = samples;
    mPreviousDelay = samples;
    mCrossfadePending = 0;
}

// Room for the main window, the cross-fade window and the ring input, laid out by Process in this
// order and with these sizes; change both together. With n = 256 and 4 taps that is 288 + 160 +
// 256 = 704 floats.
uint32_t DelayLine::ScratchNeeded(uint32_t n) const {
    const uint32_t taps = mTaps ? mTaps : 1;
    const uint32_t crossfade = n < kCrossfadeSamples ? n : kCrossfadeSamples;
    return AlignUp(n + taps - 1, 32) + AlignUp(crossfade + taps - 1, 32) + AlignUp(n, 32);
}

// Copies count samples, starting back samples before writeIndex, into dest. With 10 written, back
// 16 and count 12, the first 6 are zeros and the next 6 come from the ring, in two runs if they
// cross its end.
void DelayLine::Gather(uint32_t channel, uint32_t back, uint32_t count, float* dest, uint32_t writeIndex,
                       uint32_t written) const {
    const float* ring = mRing + size_t(channel) * mRingLength;
    uint32_t i = 0;
    // Before the first sample written since the reset.
    if (back > written) {
        i = back - written < count ? back - written : count;
        std::memset(dest, 0, i * sizeof(float));
    }
    // Written history: position -(back - i) relative to the piece.
    const uint32_t validEnd = back < count ? back : count;
    if (i < validEnd) {
        uint32_t from = (writeIndex + mRingLength - (back - i)) % mRingLength;
        uint32_t left = validEnd - i;
        while (left > 0) {
            const uint32_t run = mRingLength - from < left ? mRingLength - from : left;
            std::memcpy(dest + i, ring + from, run * sizeof(float));
            i += run;
            left -= run;
            from = 0;
        }
    }
    // Only a tap into the sample being produced (a delay below the tap
    // count) gets here.
    if (i < count) std::memset(dest + i, 0, (count - i) * sizeof(float));
}

// Saves the copy by pointing into the ring when the window is fully written, does not wrap and
// does not overlap the range the callback is about to write; an overlap would let it read its own
// new samples. The addresses are compared as integers, because scratch and ring are separate
// allocations.
const float* DelayLine::Window(uint32_t channel, uint32_t back, uint32_t count, float* dest,
                               uint32_t writeIndex, uint32_t written, const float* write,
                               uint32_t writing) const {
    if (back <= written && back >= count) {
        const uint32_t from = (writeIndex + mRingLength - back) % mRingLength;
        if (from + count <= mRingLength) {
            const float* window = mRing + size_t(channel) * mRingLength + from;
            const auto at = [](const float* p) { return reinterpret_cast<uintptr_t>(p); };
            if (at(write + writing) <= at(window) || at(window + count) <= at(write)) return window;
        }
    }
    Gather(channel, back, count, dest, writeIndex, written);
    return dest;
}

void DelayLine::Prefetch(uint32_t n) const {
    if (!mRing || mRingLength == 0 || mWriteIndex >= mRingLength) return;
    constexpr uint32_t kLine = 64 / sizeof(float);
    const uint32_t back = mDelay % mRingLength;
    const uint32_t readStart = mWriteIndex >= back ? mWriteIndex - back : mWriteIndex + mRingLength - back;
    for (uint32_t c = 0; c < mChannels; ++c) {
        const float* ring = mRing + size_t(c) * mRingLength;
        uint32_t write = mWriteIndex, read = readStart;
        // One line more than n is covered, since the positions need not start on a line boundary.
        for (uint32_t k = 0; k < n + kLine; k += kLine) {
            _mm_prefetch(reinterpret_cast<const char*>(ring + write), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ring + read), _MM_HINT_T0);
            write = mRingLength - write > kLine ? write + kLine : write + kLine - mRingLength;
            read = mRingLength - read > kLine ? read + kLine : read + kLine - mRingLength;
        }
    }
}

bool DelayLine::Process(uint32_t n, const BufferSet* input, BufferSet* output, uint32_t userValue) {
    if (n == 0) return true;
    // Refused before anything changes, so after a false the output, the ring and a pending
    // cross-fade are as they were.
    if (!mRing || !mCallback || !mCallback->mFunction || !mTapScratch || mScratchSize < ScratchNeeded(n))
        return false;
    const uint32_t taps = mTaps;
    const uint32_t rampSamples = mCrossfadePending ? (n < kCrossfadeSamples ? n : kCrossfadeSamples) : 0;
    float* mainWindow = mTapScratch;
    float* crossfadeWindow = mainWindow + AlignUp(n + taps - 1, 32);
    float* ringInput =
        crossfadeWindow + AlignUp((n < kCrossfadeSamples ? n : kCrossfadeSamples) + taps - 1, 32);
    // A piece never reaches past the samples already in the ring, so a delay
    // shorter than the block still reads what was written a delay earlier.
    const uint32_t mainReach = mDelay >= taps ? mDelay - (taps - 1) : n;
    const uint32_t crossfadeReach = mPreviousDelay >= taps ? mPreviousDelay - (taps - 1) : n;

    for (uint32_t c = 0; c < mChannels; ++c) {
        float* ring = mRing + size_t(c) * mRingLength;
        uint32_t writeIndex = mWriteIndex;
        uint32_t written = mFilled;
        uint32_t done = 0;
        while (done < n) {
            const bool ramped = done < rampSamples;
            uint32_t piece = n - done;
            // With delay 100 and 4 taps the reach is 97, so a block of 256 is done as 97, 97 and
            // 62. A full piece needs a window of 97 + 3 = 100 samples, which ends just before the
            // write index. The reach is at least 1, so the loop always moves on.
            if (piece > mainReach) piece = mainReach;
            if (ramped) {
                if (piece > rampSamples - done) piece = rampSamples - done;
                if (piece > crossfadeReach) piece = crossfadeReach;
            }
            // The taps are copies or runs of the ring apart from what the
            // callback writes, so it may write straight into the ring unless
            // the piece wraps.
            const bool direct = writeIndex + piece <= mRingLength;
            Taps t;
            t.mInput = input->GetChannel(c) + done;
            t.mOutput = output->GetChannel(c) + done;
            t.mRingInput = direct ? ring + writeIndex : ringInput;
            t.mMainTap =
                Window(c, mDelay, piece + taps - 1, mainWindow, writeIndex, written, t.mRingInput, piece);
            t.mCrossfadeTap = nullptr;
            t.mRamp = nullptr;
            if (ramped) {
                t.mCrossfadeTap = Window(c, mPreviousDelay, piece + taps - 1, crossfadeWindow, writeIndex,
                                         written, t.mRingInput, piece);
                t.mRamp = kRamp.gains + done;
            }
            mCallback->mFunction(mCallback, piece, userValue, c, &t);

            // Only the last ring length of a longer piece survives.
            const uint32_t kept = direct ? 0 : (piece < mRingLength ? piece : mRingLength);
            const float* from = ringInput + (piece - kept);
            uint32_t at = (writeIndex + (piece - kept)) % mRingLength;
            uint32_t left = kept;
            // Runs only when the piece wrapped and went to scratch. In a ring of 288 with write
            // index 250, a piece of 97 is stored as 38 samples at the end and 59 at the front.
            while (left > 0) {
                const uint32_t run = mRingLength - at < left ? mRingLength - at : left;
                std::memcpy(ring + at, from, run * sizeof(float));
                from += run;
                left -= run;
                at = 0;
            }
            writeIndex = uint32_t((uint64_t(writeIndex) + piece) % mRingLength);
            written = mRingLength - written > piece ? written + piece : mRingLength;
            done += piece;
        }
    }
    // The members move only now, because every channel has to start from the same index and fill
    // count. The counts are compared by subtraction, so they stop at the ring length without
    // overflowing.
    mWriteIndex = uint32_t((uint64_t(mWriteIndex) + n) % mRingLength);
    mFilled = mRingLength - mFilled > n ? mFilled + n : mRingLength;
    mCapacity = mRingLength - mCapacity > n ? mCapacity + n : mRingLength;
    mCrossfadePending = 0;
    return true;
}

} // namespace xj::audio::core
