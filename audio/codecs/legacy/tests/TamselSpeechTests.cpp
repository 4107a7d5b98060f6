/*
 * Checks the speech decoder against a second decoder written out in plain steps. BitWriter and
 * WriteFrame build coded frames from a seeded generator, ReferenceDecode turns the same bytes into
 * expected samples, and the library's output must match within a tolerance. The writer, the
 * reference and the library have to agree on the bit order and on the pulse code's context, since
 * one bit out of step spoils what follows. Further tests cover a zero run cut at a subframe end,
 * data that runs out, and stream blocks with and without the continuation flag.
 */
#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselSpeech.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Bits in the order the decoder reads them, least significant first.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        // Put(3, 4) therefore emits 1, 1, 0, 0.
        for (int i = 0; i < n; ++i)
            Bit((value >> i) & 1u);
    }
    void Bit(uint32_t b) {
        // A new byte opens at each multiple of eight bits, so the unused high bits of the last
        // byte stay zero.
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(1u << (count_ % 8));
        ++count_;
    }
    void Ones(int n) {
        for (int i = 0; i < n; ++i)
            Bit(1);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t count_ = 0;
};

class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& b) : bytes_(b) {}
    uint32_t Bit() {
        // Past the end the reader yields zero bits instead of stopping, which the test with
        // missing subframes relies on.
        const uint32_t byte = at_ / 8 < bytes_.size() ? bytes_[at_ / 8] : 0;
        const uint32_t b = (byte >> (at_ % 8)) & 1u;
        ++at_;
        return b;
    }
    uint32_t Get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= Bit() << i;
        return v;
    }

private:
    // Held by reference, so the byte vector has to outlive the reader.
    const std::vector<uint8_t>& bytes_;
    uint32_t at_ = 0;
};

// One excitation symbol of the pulse code: a value, an escape (|v| >= 7) or
// a zero run of r + 7.
struct Symbol {
    int value;
    int run; // -1: not a run
};

// Writes one symbol in context `b` (false: A); returns the next context.
bool WriteSymbol(BitWriter& w, bool b, const Symbol& s) {
    // The context shortens codes after a large pulse: 3 is 1 1 1 0 1 in context A and 1 1 0 1 in
    // context B. Values of magnitude 2 or more lead to B; zeros, ones and runs lead back to A.
    // ReadSymbol has to mirror both the codes and these transitions.
    if (s.run >= 0) {
        w.Ones(b ? 7 : 8);
        w.Put(uint32_t(s.run), 6);
        return false;
    }
    const int v = s.value;
    const int m = std::abs(v);
    const uint32_t sign = v > 0 ? 1u : 0u;
    if (m >= 7) {
        w.Ones(b ? 6 : 7);
        w.Bit(0);
        // The escape counts the excess over 7 in ones: -8 in context A is seven ones, 0, then 1, 0
        // and a sign bit of 0.
        w.Ones(m - 7);
        w.Bit(0);
        w.Bit(sign);
        return true;
    }
    if (!b) {
        if (m == 0) {
            w.Put(0, 2);
            return false;
        }
        if (m == 1) {
            // In context A the values 1 and -1 are the pairs 1 0 and 0 1, with no sign bit of
            // their own.
            w.Bit(v > 0 ? 1 : 0);
            w.Bit(v > 0 ? 0 : 1);
            return false;
        }
        w.Ones(m);
        w.Bit(0);
        w.Bit(sign);
        return true;
    }
    if (m == 0) {
        w.Put(0, 2);
        return false;
    }
    if (m == 1) {
        w.Bit(0);
        w.Bit(1);
        w.Bit(sign);
        return false;
    }
    w.Ones(m - 1);
    w.Bit(0);
    w.Bit(sign);
    return true;
}

// Reads one symbol of the pulse code, as the code tables give it.
Symbol ReadSymbol(BitReader& r, bool* b) {
    if (!*b) {
        if (r.Bit() == 0) {
            *b = false;
            return {r.Bit() ? -1 : 0, -1};
        }
        if (r.Bit() == 0) return {1, -1};
        int ones = 2;
        // Stops at eight ones without reading a terminating zero, because the six run bits follow
        // directly. With fewer ones the loop has already consumed the zero, so the next bit
        // belongs to the escape count or the sign.
        while (ones < 8 && r.Bit() == 1)
            ++ones;
        if (ones == 8) return {0, int(r.Get(6))};
        *b = true;
        if (ones == 7) {
            int n = 7;
            while (r.Bit() == 1)
                ++n;
            return {r.Bit() ? n : -n, -1};
        }
        return {r.Bit() ? ones : -ones, -1};
    }
    if (r.Bit() == 0) {
        if (r.Bit() == 0) {
            *b = false;
            return {0, -1};
        }
        *b = false;
        return {r.Bit() ? 1 : -1, -1};
    }
    int ones = 1;
    while (ones < 7 && r.Bit() == 1)
        ++ones;
    if (ones == 7) {
        *b = false;
        return {0, int(r.Get(6))};
    }
    if (ones == 6) {
        int n = 7;
        while (r.Bit() == 1)
            ++n;
        return {r.Bit() ? n : -n, -1};
    }
    return {r.Bit() ? ones + 1 : -(ones + 1), -1};
}

float Reflection(int k) {
    // Holds the lower half of a table that is odd around index 32. Index 33 gives -kHalf[31] =
    // 0.051587 and index 63 gives -kHalf[1] = 0.996776. Indexes run from 0 to 63; the 5-bit
    // fields, offset by 16, reach 16 to 47.
    static const float kHalf[32] = {0.0f,          -0.996775985f, -0.990327001f, -0.983879030f, -0.977430999f,
                                    -0.970982015f, -0.964533985f, -0.958085001f, -0.951637030f, -0.930754006f,
                                    -0.904959977f, -0.879167020f, -0.853372991f, -0.827579021f, -0.801786005f,
                                    -0.775991976f, -0.750198007f, -0.724404991f, -0.698611021f, -0.670634985f,
                                    -0.619047999f, -0.567460001f, -0.515873015f, -0.464286000f, -0.412698001f,
                                    -0.361110985f, -0.309524000f, -0.257937014f, -0.206349000f, -0.154762000f,
                                    -0.103174999f, -0.051587000f};
    if (k == 32) return 0.0f;
    return k < 32 ? kHalf[k] : -kHalf[64 - k];
}

// The decoder as the codec describes it, on its own bit reader.
std::vector<float> ReferenceDecode(const std::vector<uint8_t>& bytes, int frames) {
    BitReader r(bytes);
    const bool reduced = r.Get(1) != 0;
    // The stream header is 15 bits and is read once, ahead of the first frame. With fields 12, 3
    // and 10 the threshold is 20, the first gain is (3 + 1) * 8 = 32 and the multiplier is 1.05,
    // so the second gain is 33.6.
    const int threshold = 32 - int(r.Get(4));
    float gains[64];
    gains[0] = float((r.Get(4) + 1) * 8);
    const float multiplier = float(r.Get(6)) * 0.001f + 1.04f;
    for (int i = 1; i < 64; ++i)
        gains[i] = gains[i - 1] * multiplier;
    float k[12] = {}, memory[12] = {};
    // Holds 324 samples of past excitation followed by the 432 samples of the current frame.
    std::vector<float> buffer(756, 0.0f), out;
    for (int f = 0; f < frames; ++f) {
        float delta[12];
        int first = 0;
        for (int i = 0; i < 12; ++i) {
            const int x = i < 4 ? int(r.Get(6)) : int(r.Get(5)) + 16;
            if (i == 0) first = x;
            // A quarter of the way from the current coefficient to the new one; four additions
            // during synthesis complete the move.
            delta[i] = (Reflection(x) - k[i]) * 0.25f;
        }
        // The first coefficient index also selects the excitation code for the whole frame: below
        // the threshold pulses, otherwise the three-level code.
        const bool multipulse = first < threshold;
        for (int s = 0; s < 4; ++s) {
            const int p0 = 324 + 108 * s;
            // The lag is 108 to 363. At 108 or more it reads behind the current subframe, so no
            // sample depends on one not yet computed. In subframe 0 a lag above 324 points before
            // the buffer, where zero is used.
            const int lag = 108 + int(r.Get(8));
            const float pitchGain = float(r.Get(4)) * 0.06666667f;
            float amplitude = gains[r.Get(6)];
            float e[108] = {};
            int start = 0, stride = 1;
            uint32_t z = 1;
            if (reduced) {
                start = int(r.Get(1));
                z = r.Get(1);
                stride = 2;
            }
            int pos = start;
            bool b = false;
            while (pos <= 107) {
                if (!multipulse) {
                    e[pos] = r.Bit() == 0 ? 0.0f : (r.Bit() ? 2.0f : -2.0f);
                    pos += stride;
                    continue;
                }
                const Symbol sym = ReadSymbol(r, &b);
                if (sym.run >= 0) {
                    int n = sym.run + 7;
                    // The run is cut to the room left, and filling that room ends the subframe.
                    // With stride 2 the division rounds down: at position 105 the room is 1,
                    // although 105 and 107 both remain, and the loop still ends there.
                    const int room = (108 - pos) / stride;
                    if (n > room) n = room;
                    pos += n * stride;
                    if (n == room) break;
                    continue;
                }
                e[pos] = float(sym.value);
                pos += stride;
            }
            if (reduced && z == 0) {
                auto at = [&](int j) { return j < 0 || j > 107 ? 0.0f : e[j]; };
                // Fills the skipped positions from their neighbours. The taps at distances 1, 3
                // and 5 land on coded positions only, so writing into e does not disturb later
                // sums. With start 1 the filled positions are 0, 2, 4 and so on.
                for (int j = 1 - start; j < 108; j += 2)
                    e[j] = (at(j - 1) + at(j + 1)) * 0.5973859429359436f -
                           (at(j - 3) + at(j + 3)) * 0.1145915612578392f +
                           (at(j - 5) + at(j + 5)) * 0.018032679334282875f;
                amplitude *= 0.5f;
            }
            for (int i = 0; i < 108; ++i) {
                const int from = p0 + i - lag;
                buffer[size_t(p0 + i)] =
                    (from >= 0 ? buffer[size_t(from)] : 0.0f) * pitchGain + e[i] * amplitude;
            }
        }
        // Must come before the filter below, which overwrites the frame in place: the pitch
        // history has to hold excitation, not filtered output. Samples 432 to 755 become the new 0
        // to 323.
        std::memmove(buffer.data(), buffer.data() + 432, 324 * sizeof(float));
        // Coefficients change at the start of the frame and after 12, 24 and 36 samples; the last
        // segment covers the remaining 396 at the final values.
        const int steps[5] = {324, 336, 348, 360, 756};
        for (int step = 0; step < 4; ++step) {
            for (int i = 0; i < 12; ++i)
                k[i] += delta[i];
            // Impulse response of the lattice, then the direct form.
            float bl[12], h[13];
            // Lattice state just after a unit impulse enters empty delays: the forward value stays
            // 1 through the stages, so delay j + 1 takes k[j]. The loop then runs on with zero
            // input from n = 1.
            bl[0] = 1.0f;
            for (int j = 0; j < 11; ++j)
                bl[j + 1] = k[j];
            h[0] = 1.0f;
            for (int n = 1; n <= 12; ++n) {
                float fv = -k[11] * bl[11];
                // Runs from high to low because bl[j + 1] is overwritten using the old bl[j].
                for (int j = 10; j >= 0; --j) {
                    fv = fv - k[j] * bl[j];
                    bl[j + 1] = bl[j] + k[j] * fv;
                }
                bl[0] = fv;
                h[n] = fv;
            }
            float a[12];
            // Solves h[i + 1] = a[0] * h[i] + ... + a[i] * h[0] for a[i], with h[0] = 1. So a[0] =
            // h[1] and a[1] = h[2] - a[0] * h[1].
            for (int i = 0; i < 12; ++i) {
                float sum = 0.0f;
                for (int m = 0; m < i; ++m)
                    sum += a[m] * h[i - m];
                a[i] = h[i + 1] - sum;
            }
            for (int pos = steps[step]; pos < steps[step + 1]; ++pos) {
                float y = buffer[size_t(pos)];
                for (int j = 0; j < 12; ++j)
                    y += a[j] * memory[j];
                // Shifts from the oldest end so that no value is overwritten before it moves; the
                // filter memory carries over to the next segment and frame.
                for (int j = 11; j > 0; --j)
                    memory[j] = memory[j - 1];
                memory[0] = y;
                buffer[size_t(pos)] = y;
            }
        }
        out.insert(out.end(), buffer.begin() + 324, buffer.end());
    }
    return out;
}

// Writes a random frame: pulses when `pulses`, else the three-level code.
void WriteFrame(BitWriter& w, std::mt19937& rng, bool reduced, bool pulses, int threshold, uint32_t z) {
    // Both bounds are included. The draws come from the caller's generator, so adding or
    // reordering a pick changes the rest of the stream.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Mild coefficients keep the filter far from its poles.
    w.Put(uint32_t(pulses ? pick(threshold - 4, threshold - 1) : pick(threshold + 6, 38)), 6);
    for (int i = 1; i < 4; ++i)
        w.Put(uint32_t(pick(24, 40)), 6);
    for (int i = 4; i < 12; ++i)
        w.Put(uint32_t(pick(12, 20)), 5);
    for (int s = 0; s < 4; ++s) {
        w.Put(uint32_t(pick(0, 255)), 8);
        // At most 8 / 15, about 0.53, so the pitch feedback dies away instead of growing.
        w.Put(uint32_t(pick(0, 8)), 4);
        w.Put(uint32_t(pick(0, 20)), 6);
        int pos = 0, stride = 1;
        if (reduced) {
            pos = pick(0, 1);
            w.Bit(uint32_t(pos));
            w.Bit(z);
            stride = 2;
        }
        bool b = false;
        while (pos <= 107) {
            if (!pulses) {
                const int v = pick(0, 2);
                if (v == 0)
                    w.Bit(0);
                else
                    w.Put(v == 1 ? 1u : 3u, 2);
                pos += stride;
                continue;
            }
            const int kind = pick(0, 19);
            Symbol sym{pick(-6, 6), -1};
            if (kind == 0) sym.value = pick(0, 1) ? pick(7, 10) : -pick(7, 10);
            // A run here covers at most 5 + 7 = 12 positions and is written only when more than 12
            // remain. It thus stays short of the subframe end, and the writer's position matches
            // the decoder's without the cut rule.
            if (kind == 1 && (108 - pos) / stride > 12) sym = {0, pick(0, 5)};
            b = WriteSymbol(w, b, sym);
            pos += sym.run >= 0 ? (sym.run + 7) * stride : stride;
        }
    }
}

TEST(TamselSpeech, ThreeFramesMatchTheCodecAsDescribed) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        std::mt19937 rng(reduced ? 11 : 5);
        BitWriter w;
        const int t = 12; // threshold 20
        w.Bit(reduced ? 1 : 0);
        w.Put(uint32_t(t), 4);
        w.Put(3, 4);
        w.Put(10, 6);
        // Alternates the two excitation codes so that the switch between frames is covered. The
        // last argument reaches the stream only with reduced bandwidth, where the first frame has
        // its gaps interpolated and the others keep zeros there.
        WriteFrame(w, rng, reduced, true, 32 - t, 0);
        WriteFrame(w, rng, reduced, false, 32 - t, 1);
        WriteFrame(w, rng, reduced, true, 32 - t, 1);
        std::vector<uint8_t> bytes = w.Bytes();
        const std::vector<float> expected = ReferenceDecode(bytes, 3);

        auto* d = static_cast<TamselSpeechDecoder*>(std::calloc(1, sizeof(TamselSpeechDecoder)));
        d->firstFrame = 1;
        ASSERT_EQ(TamselSpeechStart(d, bytes.data(), int32_t(bytes.size()), 3 * 432, uint32_t(bytes.size())),
                  0);
        EXPECT_EQ(TamselSpeechStart(d, bytes.data(), 10, 10, 10), -1) << "a limit is pending";
        std::vector<float> got(3 * 432);
        int32_t n = 0;
        while (n < 3 * 432) {
            // Pieces of 100 do not divide the 432-sample frame, so reads have to resume inside a
            // frame. Near the end the request exceeds the space left in got, and the limit of 1296
            // samples keeps the read within it.
            const int32_t r = TamselSpeechRead(d, got.data() + n, 100);
            ASSERT_GT(r, 0);
            n += r;
        }
        EXPECT_EQ(TamselSpeechRead(d, got.data(), 100), 0) << "the limit is reached";
        float peak = 0.0f;
        for (size_t i = 0; i < expected.size(); ++i) {
            peak = std::fmax(peak, std::fabs(expected[i]));
            ASSERT_NEAR(got[i], expected[i], 1e-4f * 32768.0f) << i;
        }
        // The tolerance is about 3.28, so silence would pass against a nearly silent reference;
        // the peak rules that out.
        EXPECT_GT(peak, 100.0f) << "the frames are not silent";
        std::free(d);
    }
}

TEST(TamselSpeech, AZeroRunIsCutAtTheSubframeEndAndReadsPastTheDataAreZero) {
    // One full-bandwidth frame: in subframe 0, 100 pulses then a run of
    // 20 + 7 that may write only 8 zeros and ends the subframe; subframe 1's
    // bits follow at once; subframes 2 and 3 lie past the data (zero bits).
    BitWriter w;
    w.Bit(0);
    w.Put(0, 4); // threshold 32
    w.Put(0, 4);
    w.Put(0, 6);
    w.Put(31, 6); // below the threshold: pulses
    for (int i = 1; i < 4; ++i)
        w.Put(32, 6);
    for (int i = 4; i < 12; ++i)
        w.Put(16, 5);
    for (int s = 0; s < 2; ++s) {
        w.Put(0, 8);
        w.Put(0, 4);
        w.Put(uint32_t(s * 5), 6);
        bool b = false;
        for (int i = 0; i < 100; ++i)
            b = WriteSymbol(w, b, {s == 0 ? 1 : 3, -1});
        // Only 8 positions remain after 100 pulses, so the run of 27 is cut to 8. The returned
        // context picks the run's prefix: eight ones after the 1s of subframe 0, seven after the
        // 3s of subframe 1.
        b = WriteSymbol(w, b, {0, 20});
    }
    const std::vector<uint8_t> bytes = w.Bytes();
    const std::vector<float> expected = ReferenceDecode(bytes, 1);
    auto* d = static_cast<TamselSpeechDecoder*>(std::calloc(1, sizeof(TamselSpeechDecoder)));
    d->firstFrame = 1;
    ASSERT_EQ(TamselSpeechStart(d, bytes.data(), int32_t(bytes.size()), 432, uint32_t(bytes.size())), 0);
    std::vector<float> got(432);
    ASSERT_EQ(TamselSpeechRead(d, got.data(), 432), 432);
    std::free(d);
    for (int i = 0; i < 432; ++i)
        ASSERT_NEAR(got[size_t(i)], expected[size_t(i)], 1e-4f * 32768.0f) << i;
    // Subframe 1's pulses of 3 at amplitude gains[5] were read as such.
    EXPECT_GT(got[108 + 50], 2.0f * got[50]);
    // Zero bits decode as pitch gain 0 and zero pulses, so the last two subframes add no
    // excitation. The 50 samples skipped after 216 let the filter ring out.
    for (int i = 216 + 50; i < 432; ++i)
        ASSERT_LT(std::fabs(got[size_t(i)]), 1.0f) << i;
}

// One frame of a stream of its own (header included).
std::vector<uint8_t> OneFrameStream(uint32_t seed) {
    std::mt19937 rng(seed);
    BitWriter w;
    w.Bit(0);
    w.Put(12, 4);
    w.Put(3, 4);
    w.Put(10, 6);
    WriteFrame(w, rng, false, true, 20, 1);
    return w.Bytes();
}

TEST(TamselSpeech, AStreamBlockWithoutContinuationStartsTheDecoderAgain) {
    if (TamselIsRunning()) TamselStop();
    ASSERT_EQ(TamselStart(), 0);
    const std::vector<uint8_t> a = OneFrameStream(1), b = OneFrameStream(2);
    const std::vector<float> expectedB = ReferenceDecode(b, 1);
    for (bool continues : {false, true}) {
        SCOPED_TRACE(continues);
        int32_t handle = -1;
        ASSERT_GE(TamselAllocVoices(1, 101, &handle, 0, TamselVoiceCount()), 0);
        // The low byte of the handle is the voice's slot index.
        const int32_t slot = handle & 0xFF;
        TamselVoiceAt(slot)->channelCount = 1;
        std::vector<uint8_t> memory(kTamselQueueRingOffset + 32 * 8);
        const int q =
            TamselRegisterStreamQueue(nullptr, nullptr, nullptr, memory.data(), uint32_t(memory.size()));
        ASSERT_GE(q, 0);
        TamselQueueAt(q)->voiceHandle = handle;
        TamselQueueAt(q)->channelCount = 1;
        ASSERT_TRUE(TamselCreateVoiceNodes(slot, 4, kTamselStreamed, nullptr, nullptr, nullptr, 0, 1, 0, -1,
                                           -1, 0, 0));
        // Each block's data starts one byte before the coded bytes.
        std::vector<uint8_t> blockA = {0}, blockB = {0};
        blockA.insert(blockA.end(), a.begin(), a.end());
        blockB.insert(blockB.end(), b.begin(), b.end());
        TamselQueueBlock block = {};
        block.span = uint32_t(blockA.size());
        block.countWord = 432;
        block.data[0] = blockA.data();
        ASSERT_GE(TamselQueueSubmit(q, &block), 0);
        block.span = uint32_t(blockB.size());
        // The sample count and the continuation flag share one word.
        block.countWord = 432 | (continues ? kTamselContinuation : 0u);
        block.data[0] = blockB.data();
        ASSERT_GE(TamselQueueSubmit(q, &block), 0);
        TamselMixerNode* source = TamselMixerVoiceAt(slot)->chain;
        ASSERT_NE(source, nullptr);
        std::vector<float> scratch(864), out(864);
        // One call spans both blocks, so the change of block happens inside it and the second
        // block's samples start at 432.
        ASSERT_EQ(source->process(source, 864, scratch.data(), out.data(), 0), 864);
        float difference = 0.0f;
        for (int i = 0; i < 432; ++i)
            difference = std::fmax(difference, std::fabs(out[size_t(432 + i)] - expectedB[size_t(i)]));
        if (continues)
            EXPECT_GT(difference, 1.0f) << "a continuing block keeps the state and reads no header";
        else
            EXPECT_LT(difference, 1e-4f * 32768.0f) << "the second block decodes as a stream of its own";
        // The voice and the queue use buffers local to this pass, so both are shut down before
        // those are freed.
        TamselStopVoice(handle);
        TamselUnregisterStreamQueue(q);
    }
    TamselStop();
}

} // namespace
