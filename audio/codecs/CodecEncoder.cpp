/*
 * Turns interleaved float samples into one of three coded forms, picked by a four-character id.
 * The entry found for the id creates an encoder that carries its table of operations and an input
 * buffer. The two Zav forms share the code that gathers frames into fixed groups and holds the
 * remainder between calls, so a stream has to end with a flush. P6B0 writes 16-bit samples
 * straight out and holds nothing.
 */
#include "audio/codecs/CodecEncoder.h"

#include "audio/codecs/ZavPcm.h"
#include "audio/engine/core/PlugIn.h"

#include <cstddef>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr uint32_t kZav0GroupFrames = kZavSubBlockSamples;
constexpr uint32_t kZav1GroupFrames = kZav1BlockSamples;
constexpr uint32_t kZav0MaxChannels = 6;
constexpr uint32_t kZav1BufferFloats = 8192;

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

int32_t ClampInt16(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// A header sample: 32767 x + 8 truncated, its low four bits cleared, kept
// within the 16-bit range.
int32_t HeaderValue(float x) {
    // Adding 8 before the low bits go rounds to the nearest multiple of 16: 0.5 gives 16391, then
    // 16384. An input of 1.0 would reach 32768 and is held at 0x7FF0.
    int32_t h = SaturatingTrunc(32767.0f * x + 8.0f);
    h = int32_t(uint32_t(h) & ~15u);
    if (h > 0x7FF0) h = 0x7FF0;
    if (h < -32768) h = -32768;
    return h;
}

// The first k whose bit 14 - k of m + 2^(11 - k) is set. A residual so
// large that m + 2048 reaches bit 15 needs the widest range too (shift 0),
// not the narrowest the search would fall through to.
uint32_t ShiftFor(int32_t m) {
    if (m + 2048 >= 32768) return 0;
    // Larger residuals get smaller shifts. For m = 100, k = 7 tests 116 for bit 7 and fails, k = 8
    // tests 108 for bit 6 and succeeds, so the shift is 8. Below 7 no bit is found and 12 is
    // returned.
    for (uint32_t k = 0; k <= 11; ++k)
        if ((uint32_t(m + (1 << (11 - k))) >> (14 - k)) & 1u) return k;
    return 12;
}

// Channels are interleaved throughout: first words, second words, then 15 rows of residual bytes.
// With two channels the rows start at byte 8, and row k of channel 1 lies at 8 + 2k + 1.
void WriteZav0Frame(const float* input, uint32_t channels, uint8_t* out) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
        ZavCodedSubBlock b;
        EncodeZavSubBlock(input + ch, channels, false, &b);
        PutLE16(out + 2 * ch, b.mFirstWord);
        PutLE16(out + 2 * channels + 2 * ch, b.mSecondWord);
        for (uint32_t k = 0; k < 15; ++k)
            out[4 * channels + k * channels + ch] = b.mResiduals[k];
    }
}

// Each channel has its own block, with the header words of four sub-blocks in the first 16 bytes.
// Residual bytes then alternate: byte 2 of sub-block 1 lies at 16 + 8 + 1 = 25.
void WriteZav1Group(const float* input, uint32_t channels, uint8_t* out) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
        uint8_t* block = out + ch * kZav1BlockBytes;
        for (uint32_t m = 0; m < 4; ++m) {
            ZavCodedSubBlock b;
            EncodeZavSubBlock(input + m * kZavSubBlockSamples * channels + ch, channels, true, &b);
            PutLE16(block + 4 * m, b.mFirstWord);
            PutLE16(block + 4 * m + 2, b.mSecondWord);
            for (uint32_t k = 0; k < 15; ++k)
                block[16 + 4 * k + m] = b.mResiduals[k];
        }
    }
}

struct ZavKind {
    uint32_t groupFrames;
    uint32_t groupBytesPerChannel;
    void (*write)(const float* input, uint32_t channels, uint8_t* out);
};
const ZavKind kZav0Kind = {kZav0GroupFrames, kZavSubBlockBytes, WriteZav0Frame};
const ZavKind kZav1Kind = {kZav1GroupFrames, kZav1BlockBytes, WriteZav1Group};

// Returns the frames coded, not the frames taken in. For a group of 32 with 10 held and 60 given,
// 22 complete the held group, 32 are coded straight from the input and 6 are kept: the result is
// 64.
int32_t ZavEncode(const ZavKind& kind, CodecEncoder* e, const float* input, uint8_t* output, int32_t frames,
                  uint32_t* bytesWritten, uint32_t* word) {
    if (word) *word = 0;
    const uint32_t c = e->mChannels;
    const uint32_t groupBytes = kind.groupBytesPerChannel * c;
    uint32_t written = 0;
    int32_t coded = 0;
    if (frames < 0) frames = 0;
    if (e->mBufferedFrames > 0) {
        const int32_t room = int32_t(kind.groupFrames) - e->mBufferedFrames;
        const int32_t take = frames < room ? frames : room;
        std::memcpy(e->mInput + e->mBufferedFrames * c, input, size_t(take) * c * sizeof(float));
        e->mBufferedFrames += take;
        input += take * c;
        frames -= take;
        if (e->mBufferedFrames == int32_t(kind.groupFrames)) {
            kind.write(e->mInput, c, output + written);
            written += groupBytes;
            coded += int32_t(kind.groupFrames);
            e->mBufferedFrames = 0;
        }
    }
    while (frames >= int32_t(kind.groupFrames)) {
        kind.write(input, c, output + written);
        written += groupBytes;
        coded += int32_t(kind.groupFrames);
        input += kind.groupFrames * c;
        frames -= int32_t(kind.groupFrames);
    }
    // The buffer is empty whenever frames are left here: a group that stayed incomplete above has
    // taken them all.
    if (frames > 0) {
        std::memcpy(e->mInput + e->mBufferedFrames * c, input, size_t(frames) * c * sizeof(float));
        e->mBufferedFrames += frames;
    }
    if (bytesWritten) *bytesWritten = written;
    return coded;
}

// Repeats the last held frame to fill the group and writes it whole, but returns the count of real
// frames without the padding.
int32_t ZavFlush(const ZavKind& kind, CodecEncoder* e, uint8_t* output, uint32_t* bytesWritten,
                 uint32_t* word) {
    if (word) *word = 0;
    const int32_t buffered = e->mBufferedFrames;
    if (buffered <= 0 || buffered >= int32_t(kind.groupFrames)) {
        if (bytesWritten) *bytesWritten = 0;
        return 0;
    }
    const uint32_t c = e->mChannels;
    const float* last = e->mInput + (buffered - 1) * c;
    for (uint32_t f = uint32_t(buffered); f < kind.groupFrames; ++f)
        std::memcpy(e->mInput + f * c, last, c * sizeof(float));
    kind.write(e->mInput, c, output);
    e->mBufferedFrames = 0;
    if (bytesWritten) *bytesWritten = kind.groupBytesPerChannel * c;
    return buffered;
}

int32_t Zav0Encode(CodecEncoder* e, const float* in, uint8_t* out, int32_t frames, uint32_t* bytes,
                   uint32_t* word) {
    return ZavEncode(kZav0Kind, e, in, out, frames, bytes, word);
}
int32_t Zav1Encode(CodecEncoder* e, const float* in, uint8_t* out, int32_t frames, uint32_t* bytes,
                   uint32_t* word) {
    return ZavEncode(kZav1Kind, e, in, out, frames, bytes, word);
}
int32_t Zav0Flush(CodecEncoder* e, uint8_t* out, uint32_t* bytes, uint32_t* word) {
    return ZavFlush(kZav0Kind, e, out, bytes, word);
}
int32_t Zav1Flush(CodecEncoder* e, uint8_t* out, uint32_t* bytes, uint32_t* word) {
    return ZavFlush(kZav1Kind, e, out, bytes, word);
}

int32_t P6B0Encode(CodecEncoder* e, const float* in, uint8_t* out, int32_t frames, uint32_t* bytes,
                   uint32_t* word) {
    if (word) *word = 0;
    if (frames < 0) frames = 0;
    const uint32_t n = uint32_t(frames) * e->mChannels;
    for (uint32_t i = 0; i < n; ++i) {
        // The high byte goes first: 0.5 becomes 16383 and is written as 3F FF.
        const uint32_t v = uint32_t(SaturatingTrunc(32767.0f * in[i]));
        out[2 * i] = uint8_t(v >> 8);
        out[2 * i + 1] = uint8_t(v);
    }
    if (bytes) *bytes = 2 * n;
    return frames;
}
int32_t P6B0Flush(CodecEncoder*, uint8_t*, uint32_t* bytes, uint32_t* word) {
    if (word) *word = 0;
    if (bytes) *bytes = 0;
    return 0;
}

uint32_t SizeHint(CodecEncoder* e) {
    return uint32_t(e->mChannels) * 10240u;
}
uint32_t Query(CodecEncoder*) {
    return 0;
}
void Release(CodecEncoder* e) {
    e->mOwner->Free(e, 0);
}

const CodecEncoderOperations kZav0Operations = {Zav0Encode, Zav0Flush, SizeHint, Query, Release, Release};
const CodecEncoderOperations kZav1Operations = {Zav1Encode, Zav1Flush, SizeHint, Query, Release, Release};
const CodecEncoderOperations kP6B0Operations = {P6B0Encode, P6B0Flush, SizeHint, Query, Release, Release};

CodecEncoder* CreateEncoder(const CodecEncoderOperations* ops, uint32_t bufferFloats, float bytesPerSample,
                            float rate, uint32_t channels, QZ::Allocator::ICoreAllocator* owner) {
    if (!owner || channels == 0) return nullptr;
    const uint32_t bytes = uint32_t(offsetof(CodecEncoder, mInput)) + bufferFloats * uint32_t(sizeof(float));
    auto* e = static_cast<CodecEncoder*>(owner->Alloc(bytes, "CodecEncoder", 1, 16, 0));
    if (!e) return nullptr;
    // Must precede the field writes below, which it would otherwise wipe.
    std::memset(static_cast<void*>(e), 0, bytes);
    e->mOperations = ops;
    e->mBytesPerSecond = rate * float(channels) * bytesPerSample;
    e->mWord0 = 0;
    e->mWord4000 = 4000;
    e->mOwner = owner;
    // The create functions refuse more than 64 channels, so the count fits in a byte.
    e->mChannels = uint8_t(channels);
    e->mBufferedFrames = 0;
    return e;
}

CodecEncoder* CreateP6B0(float rate, uint32_t channels, QZ::Allocator::ICoreAllocator* owner) {
    if (channels > 64) return nullptr;
    return CreateEncoder(&kP6B0Operations, 1, 2.0f, rate, channels, owner);
}
CodecEncoder* CreateZav0(float rate, uint32_t channels, QZ::Allocator::ICoreAllocator* owner) {
    if (channels > kZav0MaxChannels) return nullptr;
    // 0.59375 bytes per sample is 19 bytes for 32 samples: two header words and 15 residual bytes.
    return CreateEncoder(&kZav0Operations, kZav0GroupFrames * kZav0MaxChannels, 0.59375f, rate, channels,
                         owner);
}
CodecEncoder* CreateZav1(float rate, uint32_t channels, QZ::Allocator::ICoreAllocator* owner) {
    if (channels * kZav1GroupFrames > kZav1BufferFloats) return nullptr;
    return CreateEncoder(&kZav1Operations, kZav1BufferFloats, 0.59375f, rate, channels, owner);
}

// FindEncoder follows the mNext links, not the array order, so a new entry is found only once it
// is linked in.
EncoderEntry gEncoders[3] = {
    {MakeFourCC('P', '6', 'B', '0'), CreateP6B0, &gEncoders[1], 1},
    {MakeFourCC('Z', 'a', 'v', '0'), CreateZav0, &gEncoders[2], 0},
    {MakeFourCC('Z', 'a', 'v', '1'), CreateZav1, nullptr, 1},
};

} // namespace

const EncoderEntry* FindEncoder(uint32_t id) {
    for (const EncoderEntry* e = &gEncoders[0]; e; e = e->mNext)
        if (e->mId == id) return e;
    return nullptr;
}

// Codes the first two samples as rounded header values and the rest as 4-bit residuals. `stride`
// is the channel count for interleaved input.
void EncodeZavSubBlock(const float* x, uint32_t stride, bool zav1, ZavCodedSubBlock* out) {
    float v[kZavSubBlockSamples];
    for (uint32_t n = 0; n < kZavSubBlockSamples; ++n)
        v[n] = 32767.0f * x[n * stride];
    const int32_t h0 = HeaderValue(x[0]);
    const int32_t h1 = HeaderValue(x[stride]);

    // The residual of each predictor against the truncated input.
    float residual[4][kZavSubBlockSamples];
    float largest[4];
    for (uint32_t j = 0; j < 4; ++j) {
        const ZavPredictor p = GetZavPredictor(j);
        largest[j] = 0.0f;
        for (uint32_t n = 2; n < kZavSubBlockSamples; ++n) {
            // Only n = 2 uses the header values; n = 3 already reads the truncated v[1], not h1.
            const float p1 = n == 2 ? float(h1) : float(SaturatingTrunc(v[n - 1]));
            const float p2 = n == 2 ? float(h0) : float(SaturatingTrunc(v[n - 2]));
            const float r = v[n] - (p.c1 * p1 + p.c2 * p2);
            residual[j][n] = r;
            const float a = r < 0.0f ? -r : r;
            if (a > largest[j]) largest[j] = a;
        }
    }
    uint32_t chosen = 0;
    // Predictor 0 is kept without a search when its peak is at most 7; on a tie the lower index
    // stays.
    if (!(largest[0] <= 7.0f)) {
        for (uint32_t j = 1; j < 4; ++j)
            if (largest[j] < largest[chosen]) chosen = j;
    }
    const int32_t m = ClampInt16(SaturatingTrunc(largest[chosen]));
    const uint32_t shift = ShiftFor(m);
    // HeaderValue cleared the low four bits, leaving room for a predictor of 0 to 3 here and a
    // shift of 0 to 12 below.
    out->mFirstWord = uint16_t(uint32_t(h0) | chosen);
    out->mSecondWord = uint16_t(uint32_t(h1) | shift);

    const ZavPredictor p = GetZavPredictor(chosen);
    // With zav1, a and b are the last two reconstructed samples, starting from the headers.
    // Otherwise they are the last two quantisation errors, and t makes up for what those add to
    // the prediction.
    float a = zav1 ? float(h1) : 0.0f;
    float b = zav1 ? float(h0) : 0.0f;
    const float scaleUp = float(1u << shift);
    std::memset(out->mResiduals, 0, sizeof(out->mResiduals));
    for (uint32_t n = 2; n < kZavSubBlockSamples; ++n) {
        const float target = zav1 ? v[n] : residual[chosen][n];
        const float t = target - p.c1 * a - p.c2 * b;
        int32_t q = SaturatingTrunc(t * scaleUp);
        // Adding 2048 and clearing 12 bits rounds to the nearest multiple of 4096; the test keeps
        // a saturated value from overflowing. For t = 100 and shift 8, 25600 becomes 24576, the
        // nibble is 6 and d is 96.
        q = int32_t(uint32_t(q < INT32_MAX - 2048 ? q + 2048 : q) & ~0xFFFu);
        q = ClampInt16(q);
        const uint32_t nibble = uint32_t(q >> 12) & 15u;
        const int32_t d = q >> shift;
        if (zav1) {
            const float reconstructed = p.c1 * a + p.c2 * b + float(d);
            b = a;
            a = reconstructed;
        } else {
            b = a;
            a = float(d) - t;
        }
        // Even n takes the high half, so n = 2 and 3 share byte 0. OR-ing the halves in relies on
        // the memset above.
        const uint32_t k = (n - 2) >> 1;
        out->mResiduals[k] |= uint8_t((n & 1u) ? nibble : nibble << 4);
    }
}

} // namespace xj::audio::core
