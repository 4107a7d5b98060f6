/*
 * These sample kernels choose a plain, 16-byte or 32-byte loop on each call from processor flags
 * that a prioritised constructor sets before ordinary static initialisers run. Channel conversion
 * is built on the gain kernels: a layout pair selects a run of one-byte terms, and each term
 * becomes one scaled copy or scaled add of a whole channel. Gain ramps run sample by sample for up
 * to 64 samples and hand the rest to the same gain kernels. The flags are the only mutable shared
 * state and have no synchronisation, so they must not change while another thread is inside a
 * kernel.
 */
#include "audio/engine/core/Kernels.h"

#include "platform/sys/Cpu.h"

#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace xj::audio::core {

// Zero-initialised before any constructor runs, so a kernel called ahead of detection takes the
// plain path instead of reading an unset flag.
uint8_t gVectorUnit = 0;

bool HasVectorUnit() {
    return gVectorUnit != 0;
}

bool SetVectorUnit(bool enabled) {
    const bool previous = gVectorUnit != 0;
    gVectorUnit = enabled ? 1 : 0;
    return previous;
}

uint8_t gWideVectorUnit = 0;

bool HasWideVectorUnit() {
    // Testing both flags here means clearing the vector unit also turns the wide paths off, even
    // though gWideVectorUnit keeps its own value and counts again once the vector unit is back.
    return gVectorUnit != 0 && gWideVectorUnit != 0;
}

bool SetWideVectorUnit(bool enabled) {
    const bool previous = gWideVectorUnit != 0;
    // The processor is not asked here. Forcing the flag on where AVX2 is missing would make the
    // next wide kernel stop on an illegal instruction.
    gWideVectorUnit = enabled ? 1 : 0;
    return previous;
}

uint8_t gLongVectorUnit = 0;

bool HasLongVectorUnit() {
    // Needs all three flags, since HasWideVectorUnit tests the other two.
    return gLongVectorUnit != 0 && HasWideVectorUnit();
}

bool SetLongVectorUnit(bool enabled) {
    const bool previous = gLongVectorUnit != 0;
    gLongVectorUnit = enabled ? 1 : 0;
    return previous;
}

void DetectVectorUnit() {
    const platform::sys::CpuInfo info = platform::sys::GetCpuInfo();
    gVectorUnit = (info.hasCpuid && info.sse) ? 1 : 0;
    // The compiler's probe also checks that the system saves the 32-byte
    // registers.
    __builtin_cpu_init();
    // Each wider flag is computed from the narrower one, so detection cannot leave AVX2 set
    // without SSE, or AVX-512 set without AVX2. The setters do not keep that order, which is why
    // the Has functions test the whole chain.
    gWideVectorUnit = gVectorUnit && __builtin_cpu_supports("avx2") ? 1 : 0;
    gLongVectorUnit = gWideVectorUnit && __builtin_cpu_supports("avx512f") ? 1 : 0;
}

namespace {

// Runs before any ordinary static constructor, so kernels called from other
// initialisers already see the flag. It lives in the kernels' own file, so
// linking any kernel links the detection too.
__attribute__((constructor(101))) void DetectVectorUnitAtStart() {
    // Priorities up to 100 are reserved for the implementation, so 101 is the earliest slot a
    // program may use.
    DetectVectorUnit();
}

bool Aligned16(const void* p) {
    // The low four address bits must be zero: 0x1010 passes, 0x1014 does not.
    return (reinterpret_cast<uintptr_t>(p) & 15u) == 0;
}

// Which loop a gain kernel takes.
enum class Path { Vector16, Plain16, Short };

// The 16-sample vector loops have no tail and the 16-byte ones use aligned loads, so this test is
// their precondition. 32 samples in aligned buffers give a block path, while 24 samples, or one
// pointer off by a single float, give Short. A count of 0 passes the count test.
Path ChoosePath(const void* a, const void* b, uint32_t count) {
    if (!Aligned16(a) || !Aligned16(b) || (count & 15u) != 0) return Path::Short;
    return gVectorUnit ? Path::Vector16 : Path::Plain16;
}

// The 4-wide and single-sample tail shared by every path.
void CopyTail(float* d, const float* s, float gain, uint32_t count) {
    // A count of 7 takes one group of four and then three single samples.
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        d[i + 0] = gain * s[i + 0];
        d[i + 1] = gain * s[i + 1];
        d[i + 2] = gain * s[i + 2];
        d[i + 3] = gain * s[i + 3];
    }
    for (; i < count; ++i)
        d[i] = gain * s[i];
}

// Unlike CopyTail this reads the destination, so it must already hold valid samples.
void AddTail(float* d, const float* s, float gain, uint32_t count) {
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        d[i + 0] += gain * s[i + 0];
        d[i + 1] += gain * s[i + 1];
        d[i + 2] += gain * s[i + 2];
        d[i + 3] += gain * s[i + 3];
    }
    for (; i < count; ++i)
        d[i] += gain * s[i];
}

// The 16-sample vector loops with 32-byte registers: the same products and
// sums, so the same bits.
__attribute__((target("avx2"))) void ScaledCopyWide(float* destination, const float* source, float gain,
                                                    uint32_t count) {
    // ChoosePath has checked 16-byte alignment only, so the 32-byte accesses must be the unaligned
    // kind. There is no tail: a count that is not a multiple of 16 would run past the end.
    const __m256 g = _mm256_set1_ps(gain);
    for (uint32_t i = 0; i < count; i += 16) {
        _mm256_storeu_ps(destination + i, _mm256_mul_ps(g, _mm256_loadu_ps(source + i)));
        _mm256_storeu_ps(destination + i + 8, _mm256_mul_ps(g, _mm256_loadu_ps(source + i + 8)));
    }
}

__attribute__((target("avx2"))) void ScaledAddWide(float* destination, const float* source, float gain,
                                                   uint32_t count) {
    // The product and the sum stay separate operations. A fused multiply-add would round once
    // instead of twice and could differ in the last bit from the other paths.
    const __m256 g = _mm256_set1_ps(gain);
    for (uint32_t i = 0; i < count; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_add_ps(_mm256_loadu_ps(destination + i),
                                                        _mm256_mul_ps(g, _mm256_loadu_ps(source + i))));
}

__attribute__((target("avx2"))) void InterleaveEightWide(const float* const* rows, float* frames,
                                                         uint32_t count) {
    // Each pass turns samples t to t + 7 of eight rows into eight frames. With t = 8 and k = 2,
    // the store at frames + 80 holds sample 10 of rows 0 to 7. The count must be a multiple of 8,
    // as a count of 12 would read and write 16 samples per row.
    for (uint32_t t = 0; t < count; t += 8) {
        __m256 r[8];
#pragma GCC unroll 8
        for (uint32_t l = 0; l < 8; ++l)
            r[l] = _mm256_loadu_ps(rows[l] + t);
        TransposeEight(r);
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; ++k)
            _mm256_storeu_ps(frames + (t + k) * 8, r[k]);
    }
}

__attribute__((target("avx2"))) void DeinterleaveEightWide(const float* frames, float* const* rows,
                                                           uint32_t count) {
    // A transpose is its own inverse, so the same TransposeEight undoes the interleaving: eight
    // frames go in, and r[l] comes out as eight consecutive samples of row l.
    for (uint32_t t = 0; t < count; t += 8) {
        __m256 r[8];
#pragma GCC unroll 8
        for (uint32_t k = 0; k < 8; ++k)
            r[k] = _mm256_loadu_ps(frames + (t + k) * 8);
        TransposeEight(r);
#pragma GCC unroll 8
        for (uint32_t l = 0; l < 8; ++l)
            _mm256_storeu_ps(rows[l] + t, r[l]);
    }
}

__attribute__((target("avx2"))) uint32_t ScaledSumWide(float* destination, const float* a, float aGain,
                                                       const float* b, float bGain, uint32_t count) {
    const __m256 ga = _mm256_set1_ps(aGain), gb = _mm256_set1_ps(bGain);
    // Handles whole groups of eight and returns how many samples are done, so the caller can
    // finish the rest: for 21 samples it returns 16 and leaves 5.
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_add_ps(_mm256_mul_ps(ga, _mm256_loadu_ps(a + i)),
                                                        _mm256_mul_ps(gb, _mm256_loadu_ps(b + i))));
    return i;
}

} // namespace

// Alignment is not tested, because every vector access here is unaligned. Both inputs at an index
// are loaded before that index is stored, which is what lets the destination be a or b.
void ScaledSum(float* destination, const float* a, float aGain, const float* b, float bGain, uint32_t count) {
    uint32_t i = 0;
    if (gWideVectorUnit && gVectorUnit) {
        i = ScaledSumWide(destination, a, aGain, b, bGain, count);
    } else if (gVectorUnit) {
        const __m128 ga = _mm_set1_ps(aGain), gb = _mm_set1_ps(bGain);
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(destination + i, _mm_add_ps(_mm_mul_ps(ga, _mm_loadu_ps(a + i)),
                                                      _mm_mul_ps(gb, _mm_loadu_ps(b + i))));
    }
    // Continues where the vector loop stopped, or does all samples from 0 when no vector unit is
    // in use.
    for (; i < count; ++i) {
        const float first = aGain * a[i];
        destination[i] = first + bGain * b[i];
    }
}

void InterleaveRows(const float* const* rows, uint32_t lanes, float* frames, uint32_t count) {
    // Eight lanes without the 32-byte unit go to the generic loop at the end, not to the four-lane
    // one.
    if (lanes == 8 && HasWideVectorUnit()) return InterleaveEightWide(rows, frames, count);
    if (lanes == 4 && gVectorUnit) {
        // Four samples from each of four rows fill 16 consecutive floats. Steps of four without a
        // tail make a multiple of 4 a requirement here; the generic loop below takes any count.
        for (uint32_t t = 0; t < count; t += 4) {
            __m128 r0 = _mm_loadu_ps(rows[0] + t), r1 = _mm_loadu_ps(rows[1] + t),
                   r2 = _mm_loadu_ps(rows[2] + t), r3 = _mm_loadu_ps(rows[3] + t);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(frames + 4 * t, r0);
            _mm_storeu_ps(frames + 4 * t + 4, r1);
            _mm_storeu_ps(frames + 4 * t + 8, r2);
            _mm_storeu_ps(frames + 4 * t + 12, r3);
        }
        return;
    }
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t l = 0; l < lanes; ++l)
            frames[t * lanes + l] = rows[l][t];
}

void DeinterleaveRows(const float* frames, uint32_t lanes, float* const* rows, uint32_t count) {
    if (lanes == 8 && HasWideVectorUnit()) return DeinterleaveEightWide(frames, rows, count);
    if (lanes == 4 && gVectorUnit) {
        // Mirrors the four-lane loop of InterleaveRows: four frames are loaded whole, and after
        // the transpose each register holds four consecutive samples of one row.
        for (uint32_t t = 0; t < count; t += 4) {
            __m128 r0 = _mm_loadu_ps(frames + 4 * t), r1 = _mm_loadu_ps(frames + 4 * t + 4),
                   r2 = _mm_loadu_ps(frames + 4 * t + 8), r3 = _mm_loadu_ps(frames + 4 * t + 12);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(rows[0] + t, r0);
            _mm_storeu_ps(rows[1] + t, r1);
            _mm_storeu_ps(rows[2] + t, r2);
            _mm_storeu_ps(rows[3] + t, r3);
        }
        return;
    }
    for (uint32_t t = 0; t < count; ++t)
        for (uint32_t l = 0; l < lanes; ++l)
            rows[l][t] = frames[t * lanes + l];
}

// Destination and source may be the same buffer, since each index is loaded before it is stored;
// ScaleInPlace depends on this. Buffers that overlap at an offset are different: with the
// destination four floats after the source, a block store overwrites samples not yet read.
void ScaledCopy(float* destination, const float* source, float gain, uint32_t count) {
    // The block loops test before each step, so a count of 0 touches nothing.
    switch (ChoosePath(destination, source, count)) {
    case Path::Vector16: {
        // Vector16 already implies gVectorUnit, so the wide flag alone is enough here.
        if (gWideVectorUnit) {
            ScaledCopyWide(destination, source, gain, count);
            return;
        }
        // The aligned loads and stores below fault on an address that is not a multiple of 16, so
        // this code must stay behind ChoosePath.
        const __m128 g = _mm_set1_ps(gain);
        for (uint32_t i = 0; i < count; i += 16) {
            _mm_store_ps(destination + i + 0, _mm_mul_ps(g, _mm_load_ps(source + i + 0)));
            _mm_store_ps(destination + i + 4, _mm_mul_ps(g, _mm_load_ps(source + i + 4)));
            _mm_store_ps(destination + i + 8, _mm_mul_ps(g, _mm_load_ps(source + i + 8)));
            _mm_store_ps(destination + i + 12, _mm_mul_ps(g, _mm_load_ps(source + i + 12)));
        }
        return;
    }
    case Path::Plain16: {
        uint32_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (uint32_t k = 0; k < 16; ++k)
                destination[i + k] = gain * source[i + k];
        // ChoosePath lets only multiples of 16 in, so the count passed here is 0.
        CopyTail(destination + i, source + i, gain, count - i);
        return;
    }
    case Path::Short:
        CopyTail(destination, source, gain, count);
        return;
    }
}

void ScaledAdd(float* destination, const float* source, float gain, uint32_t count) {
    switch (ChoosePath(destination, source, count)) {
    case Path::Vector16: {
        if (gWideVectorUnit) {
            ScaledAddWide(destination, source, gain, count);
            return;
        }
        const __m128 g = _mm_set1_ps(gain);
        for (uint32_t i = 0; i < count; i += 16) {
            for (uint32_t k = 0; k < 16; k += 4) {
                // The old destination value is the first operand and the product the second, with
                // one rounding each, as in the plain loop.
                const __m128 sum =
                    _mm_add_ps(_mm_load_ps(destination + i + k), _mm_mul_ps(g, _mm_load_ps(source + i + k)));
                _mm_store_ps(destination + i + k, sum);
            }
        }
        return;
    }
    case Path::Plain16: {
        uint32_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (uint32_t k = 0; k < 16; ++k)
                destination[i + k] += gain * source[i + k];
        AddTail(destination + i, source + i, gain, count - i);
        return;
    }
    case Path::Short:
        AddTail(destination, source, gain, count);
        return;
    }
}

void ScaleInPlace(float* buffer, float gain, uint32_t count) {
    ScaledCopy(buffer, buffer, gain, count);
}

void CopyWithGainRamp(float* destination, const float* source, float startGain, float step, uint32_t count) {
    // A zero step means a constant gain, so all samples can go to the block kernel instead of 64
    // of them taking the scalar loop.
    if (step == 0.0f) {
        ScaledCopy(destination, source, startGain, count);
        return;
    }
    const uint32_t ramp = count < kGainRampSamples ? count : kGainRampSamples;
    // The gain is built by repeated addition, not as start + i * step, so rounding accumulates and
    // the held gain is the value actually reached. With start 0, step 1/64 and 256 samples, sample
    // 0 gets 0, sample 63 gets 63/64 and samples 64 to 255 get 1.
    float g = startGain;
    for (uint32_t i = 0; i < ramp; ++i) {
        destination[i] = g * source[i];
        g += step;
    }
    // Skipping 64 floats moves both pointers by 256 bytes, which keeps their 16-byte alignment;
    // 256 samples leave 192, still a multiple of 16, so the rest can use a block path. With fewer
    // than 64 samples the gain reached is dropped, and the caller has to work out where the next
    // ramp starts.
    if (count > ramp) ScaledCopy(destination + ramp, source + ramp, g, count - ramp);
}

void MixWithGainRamp(float* destination, const float* source, float startGain, float step, uint32_t count) {
    if (step == 0.0f) {
        ScaledAdd(destination, source, startGain, count);
        return;
    }
    // The same ramp as CopyWithGainRamp, added to what the destination holds.
    const uint32_t ramp = count < kGainRampSamples ? count : kGainRampSamples;
    float g = startGain;
    for (uint32_t i = 0; i < ramp; ++i) {
        destination[i] += g * source[i];
        g += step;
    }
    if (count > ramp) ScaledAdd(destination + ramp, source + ramp, g, count - ramp);
}

// ---- Channel matrices ---------------------------------------------------

namespace {

// Three bits of destination, three of source, two of coefficient. Term(R2, Rs6, kUnity) is 1 * 32
// + 4 * 4 + 0 = 48. Arguments are not masked, so a source above 7 would spill into the destination
// bits.
constexpr uint8_t Term(unsigned dst, unsigned src, unsigned coefficient) {
    return uint8_t((dst << 5) | (src << 2) | coefficient);
}

// Channel indices by layout.
enum : unsigned { C1 = 0 };
enum : unsigned { L2 = 0, R2 = 1 };
enum : unsigned { FL4 = 0, FR4 = 1, RL4 = 2, RR4 = 3 };
// Centre sits between left and right in this internal order; InterleaveChannels rearranges it for
// the device. LFE6 appears in no term by name: the folds from six channels drop that channel, and
// only the 6 -> 6 group carries it, as index 5.
enum : unsigned { L6 = 0, C6 = 1, R6 = 2, Ls6 = 3, Rs6 = 4, LFE6 = 5 };

// These are indices, not gains. They select from ChannelMixCoefficients and from the local gains
// array in ConvertChannels, so both must keep the same order.
constexpr unsigned kUnity = 0;
constexpr unsigned kFold = 1;

} // namespace

const float ChannelMixCoefficients[2] = {1.0f, kFoldGain};

// Terms in the order they are applied, one group per (source -> destination).
const uint8_t ChannelMixTerms[] = {
    // 1 -> 1 (0)
    Term(C1, C1, kUnity),
    // 1 -> 2 (1)
    Term(L2, C1, kFold), Term(R2, C1, kFold),
    // 1 -> 4 (3)
    Term(FL4, C1, kFold), Term(FR4, C1, kFold),
    // 1 -> 6 (5)
    Term(C6, C1, kUnity),
    // 2 -> 1 (6)
    Term(C1, L2, kUnity), Term(C1, R2, kUnity),
    // 2 -> 2 (8)
    Term(L2, L2, kUnity), Term(R2, R2, kUnity),
    // 2 -> 4 (10)
    Term(FL4, L2, kUnity), Term(FR4, R2, kUnity),
    // 2 -> 6 (12)
    Term(L6, L2, kUnity), Term(R6, R2, kUnity),
    // 4 -> 1 (14)
    Term(C1, FL4, kUnity), Term(C1, FR4, kUnity), Term(C1, RL4, kUnity), Term(C1, RR4, kUnity),
    // 4 -> 2 (18)
    Term(L2, FL4, kUnity), Term(R2, FR4, kUnity), Term(L2, RL4, kUnity), Term(R2, RR4, kUnity),
    // 4 -> 4 (22)
    Term(FL4, FL4, kUnity), Term(FR4, FR4, kUnity), Term(RL4, RL4, kUnity), Term(RR4, RR4, kUnity),
    // 4 -> 6 (26)
    Term(L6, FL4, kUnity), Term(R6, FR4, kUnity), Term(Ls6, RL4, kUnity), Term(Rs6, RR4, kUnity),
    // 6 -> 1 (30)
    Term(C1, C6, kUnity), Term(C1, R6, kUnity), Term(C1, Rs6, kUnity), Term(C1, Ls6, kUnity),
    Term(C1, L6, kUnity),
    // 6 -> 2 (35)
    Term(L2, C6, kFold), Term(L2, L6, kUnity), Term(L2, Ls6, kUnity), Term(R2, C6, kFold),
    Term(R2, R6, kUnity), Term(R2, Rs6, kUnity),
    // 6 -> 4 (41)
    Term(FL4, C6, kFold), Term(FL4, L6, kUnity), Term(RL4, Ls6, kUnity), Term(FR4, C6, kFold),
    Term(FR4, R6, kUnity), Term(RR4, Rs6, kUnity),
    // 6 -> 6 (47)
    Term(0, 0, kUnity), Term(1, 1, kUnity), Term(2, 2, kUnity), Term(3, 3, kUnity), Term(4, 4, kUnity),
    Term(5, 5, kUnity),
    // (53)
};

namespace {

// Destination counts of 1 to 6 keep the indices distinct: 2 -> 4 gives 4 + 12 = 16, and 6 -> 6
// gives 42, the last of the 43 entries.
constexpr uint32_t RangeIndex(uint32_t destinationChannels, uint32_t sourceChannels) {
    return destinationChannels + 6 * sourceChannels;
}

constexpr bool IsLayout(uint32_t channels) {
    return channels == 1 || channels == 2 || channels == 4 || channels == 6;
}

} // namespace

namespace {

constexpr std::array<ChannelMixRange, kChannelMixRanges> BuildChannelMixTable() {
    std::array<ChannelMixRange, kChannelMixRanges> table{};
    const uint8_t layouts[4] = {1, 2, 4, 6};
    uint8_t first = 0;
    // Groups follow each other in ChannelMixTerms by source, then destination.
    const uint8_t counts[16] = {1, 2, 2, 1, 2, 2, 2, 2, 4, 4, 4, 4, 5, 6, 6, 6};
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t d = 0; d < 4; ++d) {
            // The running start is the sum of the counts before it. The four groups from one
            // channel take 1 + 2 + 2 + 1 = 6 terms, so 2 -> 1 starts at 6, 2 -> 2 at 8, and 2 -> 4
            // is stored as {10, 2}. A term added to a group needs its count raised here too.
            const uint8_t n = counts[s * 4 + d];
            table[RangeIndex(layouts[d], layouts[s])] = {first, n};
            first = uint8_t(first + n);
        }
    }
    return table;
}

} // namespace

const std::array<ChannelMixRange, kChannelMixRanges> ChannelMixTable = BuildChannelMixTable();
// The last group must end exactly at the end of the term array: 47 + 6 = 53. This catches a wrong
// total, but not two counts that are wrong by opposite amounts.
static_assert(BuildChannelMixTable()[RangeIndex(6, 6)].first +
                  BuildChannelMixTable()[RangeIndex(6, 6)].count ==
              sizeof(ChannelMixTerms));

namespace {

void ZeroChannel(float* channel, uint32_t count) {
    std::memset(channel, 0, size_t(count) * sizeof(float));
}

// Null tells the callers to fall back to channel-by-channel handling. Checking the layouts first
// also keeps the index inside the table and away from its empty entries, such as those for 3 or 5
// channels.
const ChannelMixRange* FindRange(uint32_t destinationChannels, uint32_t sourceChannels) {
    if (!IsLayout(destinationChannels) || !IsLayout(sourceChannels)) return nullptr;
    return &ChannelMixTable[RangeIndex(destinationChannels, sourceChannels)];
}

// The three decoders undo Term: 48 gives destination 1, source 4, coefficient 0.
constexpr uint32_t TermDestination(uint8_t term) {
    return term >> 5;
}
constexpr uint32_t TermSource(uint8_t term) {
    return (term >> 2) & 7u;
}
constexpr uint32_t TermCoefficient(uint8_t term) {
    return term & 3u;
}

} // namespace

// Terms run one after another over whole channels, so the destination must not share buffers with
// the source in a conversion. In 1 -> 2 in place, the first term would overwrite the mono channel
// and the second would apply the fold and the gain to it again.
void ConvertChannels(float* const* destination, const float* const* source, float gain,
                     uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count) {
    const ChannelMixRange* range = FindRange(destinationChannels, sourceChannels);
    if (range == nullptr) {
        // From 2 to 8 channels, this copies two channels and zeroes six; from 8 to 2 it copies two
        // and ignores the rest.
        const uint32_t common = sourceChannels < destinationChannels ? sourceChannels : destinationChannels;
        for (uint32_t c = 0; c < common; ++c)
            ScaledCopy(destination[c], source[c], gain, count);
        for (uint32_t c = common; c < destinationChannels; ++c)
            ZeroChannel(destination[c], count);
        return;
    }
    // The first term of a channel is a copy, the following ones add, in
    // table order; channels without a term are silenced.
    const float gains[2] = {gain, kFoldGain * gain};
    // Six entries are enough because FindRange accepts no more than six destination channels.
    bool written[6] = {};
    for (uint32_t t = range->first; t < uint32_t(range->first) + range->count; ++t) {
        const uint8_t term = ChannelMixTerms[t];
        const uint32_t d = TermDestination(term);
        const float g = gains[TermCoefficient(term)];
        // For 6 -> 2, the left output starts as a copy of 0.707 * gain * C, then L and Ls are
        // added at full gain. Copying first means old destination content does not leak in and no
        // separate clearing pass is needed.
        if (written[d]) {
            ScaledAdd(destination[d], source[TermSource(term)], g, count);
        } else {
            ScaledCopy(destination[d], source[TermSource(term)], g, count);
            written[d] = true;
        }
    }
    // In 1 -> 6 only the centre has a term, so the other five channels are zeroed here.
    for (uint32_t c = 0; c < destinationChannels; ++c)
        if (!written[c]) ZeroChannel(destination[c], count);
}

void MixChannels(float* const* destination, const float* const* source, float gain,
                 uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count) {
    const ChannelMixRange* range = FindRange(destinationChannels, sourceChannels);
    if (range == nullptr) {
        const uint32_t common = sourceChannels < destinationChannels ? sourceChannels : destinationChannels;
        for (uint32_t c = 0; c < common; ++c)
            ScaledAdd(destination[c], source[c], gain, count);
        return;
    }
    // There is no first-term copy as in ConvertChannels, so the destination has to be cleared or
    // filled before the first source is mixed in.
    for (uint32_t t = range->first; t < uint32_t(range->first) + range->count; ++t) {
        const uint8_t term = ChannelMixTerms[t];
        ScaledAdd(destination[TermDestination(term)], source[TermSource(term)],
                  ChannelMixCoefficients[TermCoefficient(term)] * gain, count);
    }
}

void MixChannelsRamped(float* const* destination, const float* const* source, float newGain, float oldGain,
                       uint32_t destinationChannels, uint32_t sourceChannels, uint32_t count) {
    // The ramp makes 64 steps of 1/65 of the difference, so the gain held afterwards stops just
    // short of the new one: from 0 to 1, sample 63 gets 63/65 and later samples 64/65. Equal gains
    // give a step of 0, which MixWithGainRamp turns into a plain ScaledAdd.
    const float delta = (newGain - oldGain) * kMixRampFactor;
    const ChannelMixRange* range = FindRange(destinationChannels, sourceChannels);
    if (range == nullptr) {
        const uint32_t common = sourceChannels < destinationChannels ? sourceChannels : destinationChannels;
        for (uint32_t c = 0; c < common; ++c)
            MixWithGainRamp(destination[c], source[c], oldGain, delta, count);
        return;
    }
    for (uint32_t t = range->first; t < uint32_t(range->first) + range->count; ++t) {
        const uint8_t term = ChannelMixTerms[t];
        const float coefficient = ChannelMixCoefficients[TermCoefficient(term)];
        // The coefficient scales both the start and the step, so a folded channel keeps its ratio
        // to the unfolded ones through the whole ramp.
        MixWithGainRamp(destination[TermDestination(term)], source[TermSource(term)], coefficient * oldGain,
                        coefficient * delta, count);
    }
}

void InterleaveChannels(float* destination, const float* data, uint32_t stride, uint32_t channels,
                        uint32_t count) {
    // Internal channel feeding each position of a device frame.
    static const uint8_t kOrder2[2] = {0, 1};
    static const uint8_t kOrder4[4] = {0, 1, 2, 3};
    // Read as device position to internal channel: position 1 takes channel 2 (R), position 2
    // takes channel 1 (C), position 3 takes channel 5 (LFE), and the surrounds move back to
    // positions 4 and 5.
    static const uint8_t kOrder6[6] = {0, 2, 1, 5, 3, 4};
    const uint8_t* order = nullptr;
    switch (channels) {
    case 1:
        // One channel is already in frame order, so it is copied whole; memcpy requires that the
        // buffers do not overlap.
        std::memcpy(destination, data, size_t(count) * sizeof(float));
        return;
    case 2:
        order = kOrder2;
        break;
    case 4:
        order = kOrder4;
        break;
    case 6:
        order = kOrder6;
        break;
    default:
        return;
    }
    const float* source[6];
    for (uint32_t c = 0; c < channels; ++c)
        source[c] = data + size_t(order[c]) * stride;
    uint32_t i = 0;
    float* out = destination;
    // Four frames at a time in the same order as the tail loop: 10 frames are two groups and two
    // single frames. The destination needs room for count * channels floats.
    for (; i + 4 <= count; i += 4) {
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t c = 0; c < channels; ++c)
                *out++ = source[c][i + k];
    }
    for (; i < count; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            *out++ = source[c][i];
}

void FloatToInt16(int16_t* destination, const float* source, uint32_t count) {
    constexpr float kScale = 32767.0f;
    // Alignment and count decide the rounding as well as the speed, so the same samples can differ
    // by one step when a buffer moves or the count changes.
    if (Aligned16(destination) && Aligned16(source) && (count & 7u) == 0) {
        if (gVectorUnit) {
            const __m128 scale = _mm_set1_ps(kScale);
            for (uint32_t i = 0; i < count; i += 8) {
                // The conversion follows the processor's current rounding mode, which is nearest
                // with ties to even by default.
                const __m128i lo = _mm_cvtps_epi32(_mm_mul_ps(_mm_load_ps(source + i), scale));
                const __m128i hi = _mm_cvtps_epi32(_mm_mul_ps(_mm_load_ps(source + i + 4), scale));
                // Packs two groups of four into eight 16-bit values and saturates those out of
                // range.
                _mm_store_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(lo, hi));
            }
        } else {
            // lrintf follows the current rounding mode too, so clamped input gives the same values
            // as the vector loop. The narrowing cast does not saturate, so this loop depends on
            // the caller's clamp.
            for (uint32_t i = 0; i < count; i += 8)
                for (uint32_t k = 0; k < 8; ++k)
                    destination[i + k] = int16_t(std::lrintf(source[i + k] * kScale));
        }
        return;
    }
    // The cast drops the fraction: 0.5 scales to 16383.5 and becomes 16383 here, but 16384 on the
    // aligned path.
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = int16_t(int32_t(source[i] * kScale));
}

} // namespace xj::audio::core
