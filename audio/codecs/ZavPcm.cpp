/*
 * Decodes two ADPCM and two 16-bit PCM formats into float samples, with channel ch written from
 * out + ch * stride. The descriptors near the end connect each format to the decoder framework. On
 * each call a decode function takes a new block through TakeIfNeeded when the held one is used up,
 * converts one frame or the requested count, and then moves the data pointer and the samples-left
 * count in BlockState. Both ADPCM formats are built from the same 32-sample sub-block and differ
 * in how sub-blocks are interleaved.
 */
#include "audio/codecs/ZavPcm.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

namespace xj::audio::core {

namespace {

// What every codec of this file keeps after the common header.
struct BlockState {
    // The next byte to decode; null until the first block is taken.
    const uint8_t* mData;
    // May fall below zero, because the ADPCM decoders subtract whole frames: 10 samples left minus
    // 32 gives -22. Anything not positive means the block is used up.
    int32_t mSamplesLeft;
    int32_t mFirstShift; // 'Zav1': samples to drop from the first frame of a block
    uint8_t mBlock;      // ring index of the block being decoded
};

const ZavPredictor kPredictors[4] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}};

// 2^-(31 + shift) for shifts 0 to 12; larger shifts give a zero residual.
float ResidualScale(uint32_t shift) {
    static const float kScales[16] = {1.0f / 2147483648.0f,
                                      1.0f / 4294967296.0f,
                                      1.0f / 8589934592.0f,
                                      1.0f / 17179869184.0f,
                                      1.0f / 34359738368.0f,
                                      1.0f / 68719476736.0f,
                                      1.0f / 137438953472.0f,
                                      1.0f / 274877906944.0f,
                                      1.0f / 549755813888.0f,
                                      1.0f / 1099511627776.0f,
                                      1.0f / 2199023255552.0f,
                                      1.0f / 4398046511104.0f,
                                      1.0f / 8796093022208.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f};
    // The nibble is converted while in the top four bits of a 32-bit word, so 2^-31 brings it to
    // the range -1 to 0.875 and each shift step halves that. The mask keeps the index inside the
    // table.
    return kScales[shift & 15u];
}

uint16_t ReadLE16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// The low four bits of a header word carry the predictor or the shift and are cleared to leave a
// 12-bit sample. 0x4002 gives 0.5, with 2 as the other field.
float HeaderSample(uint16_t word) {
    return float(int16_t(uint16_t(word & 0xFFF0u))) * (1.0f / 32768.0f);
}

// The state has the same size for any channel count, so the count is not used.
uint32_t InstanceSize(uint32_t, uint32_t* alignment, uint32_t wanted) {
    *alignment = wanted;
    return uint32_t(sizeof(Decoder) + sizeof(BlockState));
}
uint32_t InstanceSize4(uint32_t channels, uint32_t* alignment) {
    return InstanceSize(channels, alignment, 4);
}
uint32_t InstanceSize16(uint32_t channels, uint32_t* alignment) {
    return InstanceSize(channels, alignment, 16);
}

// The null data pointer makes the first decode call take a block.
bool Init(Decoder* d) {
    BlockState* s = d->State<BlockState>();
    s->mData = nullptr;
    s->mSamplesLeft = 0;
    s->mFirstShift = 0;
    s->mBlock = 0;
    return true;
}

// Takes the block being read when the one held is used up, or when Read
// has retired it before the codec finished it (a start offset the codec
// does not apply); the new block's entry is returned, else null.
const DecoderBlock* TakeIfNeeded(Decoder* d, BlockState* s) {
    if (s->mData && s->mSamplesLeft > 0 && s->mBlock == d->mReadIndex) return nullptr;
    s->mBlock = d->mReadIndex;
    const DecoderBlock* e = d->TakeBlock();
    s->mData = e->mData;
    s->mSamplesLeft = e->mSampleCount;
    // A drop still pending from a retired block must not be applied to the new one.
    s->mFirstShift = 0;
    return e;
}

// Sizes are computed in 64 bits and capped, so a very large count cannot wrap round to a small
// size.
uint32_t Clamp32(uint64_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

// ---- 'Zav0' ---------------------------------------------------------------

uint32_t Zav0Bytes(const Decoder* d, int32_t count, int32_t) {
    return Clamp32(uint64_t(kZavSubBlockBytes) * d->mChannels * ((uint64_t(count) + 31u) / 32u));
}

// Two channels' sub-blocks of a 'Zav0' frame in the two double lanes of
// the vector unit: the scalar form's arithmetic (each sum in double, then
// rounded to single), twice at once.
void DecodeZav0Pair(const uint8_t* frame, uint32_t channels, uint32_t ch, float* outA, float* outB) {
    const uint16_t w0[2] = {ReadLE16(frame + 2 * ch), ReadLE16(frame + 2 * ch + 2)};
    const uint16_t w1[2] = {ReadLE16(frame + 2 * channels + 2 * ch),
                            ReadLE16(frame + 2 * channels + 2 * ch + 2)};
    const ZavPredictor pa = GetZavPredictor(w0[0] & 15u), pb = GetZavPredictor(w0[1] & 15u);
    const __m128d c1 = _mm_set_pd(double(pb.c1), double(pa.c1));
    const __m128d c2 = _mm_set_pd(double(pb.c2), double(pa.c2));
    const __m128 scale = _mm_set_ps(0.0f, 0.0f, ResidualScale(w1[1] & 15u), ResidualScale(w1[0] & 15u));
    const float a0 = HeaderSample(w0[0]), b0 = HeaderSample(w0[1]);
    const float a1 = HeaderSample(w1[0]), b1 = HeaderSample(w1[1]);
    outA[0] = a0;
    outB[0] = b0;
    outA[1] = a1;
    outB[1] = b1;
    __m128d y2 = _mm_set_pd(double(b0), double(a0));
    __m128d y1 = _mm_set_pd(double(b1), double(a1));
    const uint8_t* residuals = frame + 4 * channels + ch;
    for (uint32_t n = 2; n < kZavSubBlockSamples; ++n) {
        // Two samples share a byte, and the next byte of the same channel is one full round of
        // channels further on. Samples 2 and 3 use round 0, samples 4 and 5 round 1.
        const uint32_t k = ((n - 2) >> 1) * channels;
        const uint32_t shift = (n & 1u) ? 28 : 24;
        // Even samples take the high nibble and odd ones the low, each moved to bits 31 to 28. For
        // 0x7F the even sample gets 70000000 and the odd one F0000000, which is negative; the mask
        // removes the low nibble in the even case.
        const int32_t ra = int32_t(uint32_t(residuals[k]) << shift) & int32_t(0xF0000000u);
        const int32_t rb = int32_t(uint32_t(residuals[k + 1]) << shift) & int32_t(0xF0000000u);
        const __m128 residual = _mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(0, 0, rb, ra)), scale);
        const __m128d sum =
            _mm_add_pd(_mm_add_pd(_mm_cvtps_pd(residual), _mm_mul_pd(c1, y1)), _mm_mul_pd(c2, y2));
        const __m128 y = _mm_cvtpd_ps(sum);
        outA[n] = _mm_cvtss_f32(y);
        outB[n] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
        y2 = y1;
        // The history takes the rounded single value, not the double sum. Feeding back the
        // unrounded sum would make the result drift from DecodeZavSubBlock.
        y1 = _mm_cvtps_pd(y);
    }
}

// Channels go in pairs and an odd last one alone: with three channels, 0 and 1 are decoded
// together and 2 by the scalar form. A full 32 samples per channel are written and returned even
// when fewer remain in the block, so out needs room for them.
int32_t Zav0Decode(Decoder* d, float* out, uint32_t stride, int32_t) {
    BlockState* s = d->State<BlockState>();
    TakeIfNeeded(d, s);
    const uint32_t c = d->mChannels;
    const uint8_t* data = s->mData;
    uint32_t ch = 0;
    for (; ch + 1 < c; ch += 2)
        DecodeZav0Pair(data, c, ch, out + ch * stride, out + (ch + 1) * stride);
    for (; ch < c; ++ch)
        DecodeZavSubBlock(ReadLE16(data + 2 * ch), ReadLE16(data + 2 * c + 2 * ch), data + 4 * c + ch, c,
                          out + ch * stride);
    s->mData += kZavSubBlockBytes * c;
    s->mSamplesLeft -= int32_t(kZavSubBlockSamples);
    return int32_t(kZavSubBlockSamples);
}

// ---- 'Zav1' ---------------------------------------------------------------

uint32_t Zav1Bytes(const Decoder* d, int32_t count, int32_t) {
    return Clamp32(uint64_t(kZav1BlockBytes) * d->mChannels * ((uint64_t(count) + 127u) / 128u));
}

int32_t Zav1Decode(Decoder* d, float* out, uint32_t stride, int32_t) {
    BlockState* s = d->State<BlockState>();
    const uint32_t c = d->mChannels;
    if (const DecoderBlock* e = TakeIfNeeded(d, s)) {
        // Whole blocks before the start offset are skipped unread and the rest is dropped after
        // decoding. An offset of 300 skips two blocks (256 samples) and leaves 44 to drop.
        const int32_t r = e->mStartOffset;
        if (r > 0) {
            s->mData += uint32_t(r / 128) * c * kZav1BlockBytes;
            s->mSamplesLeft = e->mSampleCount - r;
            s->mFirstShift = r % 128;
        }
    }
    const bool vector = HasVectorUnit();
    // Unlike in 'Zav0', each channel has a complete block of its own, one after the other, so the
    // pointer moves on inside the loop.
    for (uint32_t ch = 0; ch < c; ++ch) {
        if (vector)
            DecodeZav1BlockVector(s->mData, out + ch * stride);
        else
            DecodeZav1BlockScalar(s->mData, out + ch * stride);
        s->mData += kZav1BlockBytes;
    }
    const int32_t shift = s->mFirstShift;
    if (shift > 0) {
        // The unwanted samples had to be decoded because later ones are predicted from them. The
        // ranges overlap, hence memmove. With a shift of 44, only the first 84 samples of each
        // channel are then valid, and 84 is returned.
        for (uint32_t ch = 0; ch < c; ++ch)
            std::memmove(out + ch * stride, out + ch * stride + shift,
                         (kZav1BlockSamples - shift) * sizeof(float));
        s->mFirstShift = 0;
    }
    // The start offset was already taken off the samples left, so only the samples delivered are
    // subtracted.
    s->mSamplesLeft -= int32_t(kZav1BlockSamples) - shift;
    return int32_t(kZav1BlockSamples) - shift;
}

// ---- 16-bit PCM -----------------------------------------------------------

uint32_t PcmBytes(const Decoder* d, int32_t count, int32_t) {
    return Clamp32(uint64_t(2) * d->mChannels * uint64_t(count));
}

// Reads interleaved little-endian samples. count must stay within the samples left in the block.
int32_t P6L0Decode(Decoder* d, float* out, uint32_t stride, int32_t count) {
    BlockState* s = d->State<BlockState>();
    TakeIfNeeded(d, s);
    const uint32_t c = d->mChannels;
    const uint8_t* data = s->mData;
    // 32767 maps to exactly 1.0 and -32768 falls just below -1.0. P6B0Decode divides by 32768
    // instead, so the same sample gives slightly different values in the two formats.
    constexpr float kScale = 1.0f / 32767.0f;
    for (uint32_t ch = 0; ch < c; ++ch) {
        float* o = out + ch * stride;
        for (int32_t i = 0; i < count; ++i)
            o[i] = float(int16_t(ReadLE16(data + 2 * (uint32_t(i) * c + ch)))) * kScale;
    }
    s->mData += 2u * c * uint32_t(count);
    s->mSamplesLeft -= count;
    return count;
}

int32_t P6B0Decode(Decoder* d, float* out, uint32_t stride, int32_t count) {
    BlockState* s = d->State<BlockState>();
    if (const DecoderBlock* e = TakeIfNeeded(d, s)) {
        if (e->mStartOffset > 0) {
            // Each sample of a PCM block can be reached directly, so the start offset is just a
            // pointer step, with nothing to decode and drop.
            s->mData += 2u * d->mChannels * uint32_t(e->mStartOffset);
            s->mSamplesLeft = e->mSampleCount - e->mStartOffset;
        }
    }
    const uint32_t c = d->mChannels;
    const uint8_t* data = s->mData;
    const uint32_t total = c * uint32_t(count);
    constexpr float kScale = 1.0f / 32768.0f;
    // j counts samples through the interleaved data, while ch and i say where the next one goes.
    // All three carry over from the vector loop to the scalar one.
    uint32_t j = 0;
    uint32_t ch = 0;
    uint32_t i = 0;
    if (HasVectorUnit()) {
        const __m128 scale = _mm_set1_ps(kScale);
        alignas(16) float converted[8];
        for (; j + 8 <= total; j += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * j));
            // Swaps the two bytes of each big-endian sample.
            x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
            // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
            // arithmetic shift brings it down with its sign.
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
            _mm_store_ps(converted, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_store_ps(converted + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
            // Eight samples need not end on a whole round of channels. With three channels the
            // first group stops after channel 1 of sample 2, and the next one starts at channel 2.
            for (uint32_t q = 0; q < 8; ++q) {
                out[ch * stride + i] = converted[q];
                if (++ch == c) {
                    ch = 0;
                    ++i;
                }
            }
        }
    }
    // Handles the last one to seven samples, or all of them without a vector unit, with the same
    // scale.
    for (; j < total; ++j) {
        const int16_t v = int16_t(uint16_t((data[2 * j] << 8) | data[2 * j + 1]));
        out[ch * stride + i] = float(v) * kScale;
        if (++ch == c) {
            ch = 0;
            ++i;
        }
    }
    s->mData += 2u * total;
    s->mSamplesLeft -= count;
    return count;
}

// No release function is needed here or in the descriptors below: BlockState holds only a pointer
// into block data and numbers, and allocates nothing.
CodecDescriptor gZav0 = {
    .mGetInstanceSize = InstanceSize4,
    .mInit = Init,
    .mRelease = nullptr,
    .mDecode = Zav0Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('Z', 'a', 'v', '0'),
    .mSamplesPerFrame = kZavSubBlockSamples,
    .mBlockBytes = Zav0Bytes,
};
CodecDescriptor gZav1 = {
    .mGetInstanceSize = InstanceSize16,
    .mInit = Init,
    .mRelease = nullptr,
    .mDecode = Zav1Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('Z', 'a', 'v', '1'),
    .mSamplesPerFrame = kZav1BlockSamples,
    .mBlockBytes = Zav1Bytes,
};
// A frame size of 0 goes with decoders that deliver exactly the count asked for, where the ADPCM
// ones work in fixed frames.
CodecDescriptor gP6B0 = {
    .mGetInstanceSize = InstanceSize16,
    .mInit = Init,
    .mRelease = nullptr,
    .mDecode = P6B0Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('P', '6', 'B', '0'),
    .mSamplesPerFrame = 0,
    .mBlockBytes = PcmBytes,
};
CodecDescriptor gP6L0 = {
    .mGetInstanceSize = InstanceSize16,
    .mInit = Init,
    .mRelease = nullptr,
    .mDecode = P6L0Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('P', '6', 'L', '0'),
    .mSamplesPerFrame = 0,
    .mBlockBytes = PcmBytes,
};

} // namespace

// Decodes 32 samples: two straight from the header words and 30 from 15 residual bytes. stride is
// the distance between bytes of the same sub-block, the channel count for 'Zav0' and 4 for 'Zav1'.
void DecodeZavSubBlock(uint16_t firstWord, uint16_t secondWord, const uint8_t* residuals, uint32_t stride,
                       float* out) {
    const ZavPredictor p = GetZavPredictor(firstWord & 15u);
    const float scale = ResidualScale(secondWord & 15u);
    float y2 = HeaderSample(firstWord);
    float y1 = HeaderSample(secondWord);
    out[0] = y2;
    out[1] = y1;
    for (uint32_t n = 2; n < kZavSubBlockSamples; ++n) {
        const uint32_t byte = residuals[((n - 2) >> 1) * stride];
        const uint32_t nibble = (n & 1u) ? (byte & 15u) : (byte >> 4);
        // The nibble's top bit becomes the sign: 7 with shift 2 gives 0.875 / 4 = 0.21875, and 15
        // with shift 0 gives -0.125.
        const float residual = float(int32_t(nibble << 28)) * scale;
        // Summed in double from left to right and rounded once. DecodeZav0Pair follows the same
        // order, so a change here has to be made there too.
        const float y = float(double(residual) + double(p.c1) * double(y1) + double(p.c2) * double(y2));
        out[n] = y;
        y2 = y1;
        y1 = y;
    }
}

// A block is four sub-blocks of one channel in time order. Their header pairs fill the first 16
// bytes, and their residual bytes take turns after that.
void DecodeZav1BlockScalar(const uint8_t* block, float* out) {
    for (uint32_t m = 0; m < 4; ++m)
        DecodeZavSubBlock(ReadLE16(block + 4 * m), ReadLE16(block + 4 * m + 2), block + 16 + m, 4,
                          out + kZavSubBlockSamples * m);
}

// Each sub-block starts from its own two header samples, so all four can run side by side, one per
// lane. The sums here are in single precision, so the last bits may differ from the scalar form.
void DecodeZav1BlockVector(const uint8_t* block, float* out) {
    alignas(16) float y2[4], y1[4], c1[4], c2[4], scale[4];
    for (uint32_t m = 0; m < 4; ++m) {
        const uint16_t w0 = ReadLE16(block + 4 * m);
        const uint16_t w1 = ReadLE16(block + 4 * m + 2);
        const ZavPredictor p = GetZavPredictor(w0 & 15u);
        y2[m] = HeaderSample(w0);
        y1[m] = HeaderSample(w1);
        c1[m] = p.c1;
        c2[m] = p.c2;
        scale[m] = ResidualScale(w1 & 15u);
    }
    // Row n holds sample n of all four sub-blocks.
    __m128 rows[kZavSubBlockSamples];
    __m128 yPrev2 = _mm_load_ps(y2);
    __m128 yPrev1 = _mm_load_ps(y1);
    const __m128 vc1 = _mm_load_ps(c1);
    const __m128 vc2 = _mm_load_ps(c2);
    const __m128 vscale = _mm_load_ps(scale);
    const __m128i zero = _mm_setzero_si128();
    const __m128i highNibble = _mm_set1_epi32(0xF0);
    rows[0] = yPrev2;
    rows[1] = yPrev1;
    for (uint32_t k = 0; k < 15; ++k) {
        int32_t four;
        std::memcpy(&four, block + 16 + 4 * k, 4);
        // Widens the four bytes, one from each sub-block, to one 32-bit lane each.
        const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
        // The high nibble is needed first. Byte A3 gives A0000000, then 30000000; the shift by 28
        // pushes the high nibble out, so the second needs no mask.
        const __m128i placed[2] = {_mm_slli_epi32(_mm_and_si128(bytes, highNibble), 24),
                                   _mm_slli_epi32(bytes, 28)};
        for (uint32_t half = 0; half < 2; ++half) {
            const __m128 residual = _mm_mul_ps(_mm_cvtepi32_ps(placed[half]), vscale);
            const __m128 y =
                _mm_add_ps(_mm_mul_ps(vc2, yPrev2), _mm_add_ps(residual, _mm_mul_ps(vc1, yPrev1)));
            rows[2 + 2 * k + half] = y;
            yPrev2 = yPrev1;
            yPrev1 = y;
        }
    }
    // Turns four rows of one time step each into four consecutive samples per sub-block, and
    // sub-block m lands at 32 * m. The stores are unaligned because out need not be on a 16-byte
    // boundary.
    for (uint32_t g = 0; g < kZavSubBlockSamples; g += 4) {
        __m128 a = rows[g], b = rows[g + 1], c = rows[g + 2], e = rows[g + 3];
        _MM_TRANSPOSE4_PS(a, b, c, e);
        _mm_storeu_ps(out + g, a);
        _mm_storeu_ps(out + 32 + g, b);
        _mm_storeu_ps(out + 64 + g, c);
        _mm_storeu_ps(out + 96 + g, e);
    }
}

// This and the three getters below hand out the single shared descriptor, which is writable, so a
// change made through the pointer is seen by all its users.
CodecDescriptor* GetZav0Descriptor() {
    return &gZav0;
}
CodecDescriptor* GetZav1Descriptor() {
    return &gZav1;
}
CodecDescriptor* GetP6B0Descriptor() {
    return &gP6B0;
}
CodecDescriptor* GetP6L0Descriptor() {
    return &gP6L0;
}

} // namespace xj::audio::core
