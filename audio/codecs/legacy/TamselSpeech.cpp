/*
 * Decodes a bit-packed speech format (pitch-predicted excitation through a 12-tap all-pole filter)
 * into float samples, and wraps the decoder in one-shot, looped and streamed mixer nodes.
 * TamselSpeechStart points a decoder at data and sets how many samples may be read;
 * TamselSpeechRead then decodes frames as needed and copies them out until that limit reaches 0. A
 * new start is refused while samples remain, so the looped and streamed nodes drain one run before
 * starting the next. Filter memory, gains and excitation history live in the decoder and carry
 * over between runs unless the new run reads a header.
 */
#include "audio/codecs/legacy/TamselSpeech.h"

#include "audio/codecs/legacy/TamselKernels.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselSources.h"

#include <cstring>

namespace {

// The negative half of the coefficient table; entries 1 to 31 rise towards zero, and entry 0 is 0
// rather than the largest magnitude.
constexpr float kR[32] = {
    0.0f,          -0.996775985f, -0.990327001f, -0.983879030f, -0.977430999f, -0.970982015f, -0.964533985f,
    -0.958085001f, -0.951637030f, -0.930754006f, -0.904959977f, -0.879167020f, -0.853372991f, -0.827579021f,
    -0.801786005f, -0.775991976f, -0.750198007f, -0.724404991f, -0.698611021f, -0.670634985f, -0.619047999f,
    -0.567460001f, -0.515873015f, -0.464286000f, -0.412698001f, -0.361110985f, -0.309524000f, -0.257937014f,
    -0.206349000f, -0.154762000f, -0.103174999f, -0.051587000f};

// Mirrors kR at compile time: entry 64 - i is the negative of entry i. Index 33 gives -kR[31] =
// 0.051587 and index 63 gives -kR[1] = 0.996775985, while 0 and 32 both give 0. A 6-bit index
// therefore cannot leave the table.
struct ReflectionTable {
    float v[64];
    constexpr ReflectionTable() : v() {
        for (int i = 0; i < 32; ++i)
            v[i] = kR[i];
        v[32] = 0.0f;
        for (int i = 33; i < 64; ++i)
            v[i] = -kR[64 - i];
    }
};
constexpr ReflectionTable kTable;

// Bytes past the end read as 0, so truncated data still decodes and the bit loops that count ones
// stop there. With a size of 0 the base pointer is not dereferenced.
uint8_t ByteAt(const TamselSpeechDecoder* d, uint32_t offset) {
    return offset < d->size ? d->base[offset] : 0;
}

// Loads the reader with the byte at `offset` (8 bits pending).
void LoadAt(TamselSpeechDecoder* d, uint32_t offset) {
    d->buffer = ByteAt(d, offset);
    d->count = 8;
    d->position = offset + 1;
}

// Neighbours outside the subframe count as 0, which lets the interpolation in
// TamselSpeechDecodeFrame run up to both edges.
float Excitation(const float* e, int32_t j) {
    return j >= 0 && j < kTamselSpeechSubframe ? e[j] : 0.0f;
}

// Values of the excitation code from position `start` at a stride.
void DecodePulses(TamselSpeechDecoder* d, float* e, int32_t start, int32_t stride) {
    bool contextB = false;
    int32_t pos = start;
    while (pos < kTamselSpeechSubframe) {
        int32_t value = 0;
        bool run = false;
        bool escape = false;
        if (!contextB) {
            const uint32_t first = TamselSpeechBits(d, 1);
            const uint32_t second = TamselSpeechBits(d, 1);
            // In reading order, 00 is 0, 01 is -1 and 10 is +1; 11 opens a longer code.
            if (first == 0) {
                value = second == 0 ? 0 : -1;
            } else if (second == 0) {
                value = 1;
            } else {
                // Counts ones, including the two already read, and also consumes the 0 that ends
                // them. A sign bit follows for 2 to 6 ones: 1 1 1 0 1 is +3. Seven ones mean an
                // escape and eight a run, which has no closing 0.
                int32_t ones = 2;
                while (ones < 8 && TamselSpeechBits(d, 1) == 1)
                    ++ones;
                if (ones == 8) {
                    run = true;
                } else if (ones == 7) {
                    escape = true;
                } else {
                    value = TamselSpeechBits(d, 1) != 0 ? ones : -ones;
                    contextB = true;
                }
            }
        } else {
            // Here 00 is 0 and 01 plus a sign bit is +1 or -1. Otherwise the value is one more
            // than the count of ones, so 1 0 1 is +2 and five ones give 6. Escape and run each
            // need one fewer one than in the first context.
            const uint32_t first = TamselSpeechBits(d, 1);
            if (first == 0) {
                const uint32_t second = TamselSpeechBits(d, 1);
                value = second == 0 ? 0 : (TamselSpeechBits(d, 1) != 0 ? 1 : -1);
                contextB = false;
            } else {
                int32_t ones = 1;
                while (ones < 7 && TamselSpeechBits(d, 1) == 1)
                    ++ones;
                if (ones == 7) {
                    run = true;
                } else if (ones == 6) {
                    escape = true;
                } else {
                    value = TamselSpeechBits(d, 1) != 0 ? ones + 1 : -(ones + 1);
                }
            }
        }
        if (run) {
            // Six bits give runs of 7 to 70 zeros, counted in strides rather than samples. The
            // clamp to the room left keeps the writes inside the subframe.
            const int32_t zeros = int32_t(TamselSpeechBits(d, 6)) + 7;
            const int32_t room = (kTamselSpeechSubframe - pos) / stride;
            const int32_t n = zeros < room ? zeros : room;
            for (int32_t i = 0; i < n; ++i) {
                e[pos] = 0.0f;
                pos += stride;
            }
            // A run cut at the subframe's end ends the subframe.
            if (zeros > room) pos = kTamselSpeechSubframe;
            contextB = false;
            // The loop has already moved pos past the run, so the store at the bottom must be
            // skipped.
            continue;
        }
        if (escape) {
            // Magnitudes from 7 up are unary: each further 1 adds one, a 0 ends the count, then
            // the sign follows. The bits 1 1 0 1 give +9.
            int32_t n = 7;
            while (TamselSpeechBits(d, 1) == 1)
                ++n;
            value = TamselSpeechBits(d, 1) != 0 ? n : -n;
            contextB = true;
        }
        e[pos] = float(value);
        pos += stride;
    }
}

// The three-level code: 1 -> -2, 3 -> +2 (two bits each), 0 or 2 -> 0 (one bit).
void DecodeThreeLevel(TamselSpeechDecoder* d, float* e, int32_t start, int32_t stride) {
    for (int32_t pos = start; pos < kTamselSpeechSubframe; pos += stride) {
        // Peeks at two bits without consuming them, because the code's length depends on its
        // value. This relies on TamselSpeechBits leaving at least 8 bits pending.
        const uint32_t v = d->buffer & 3u;
        if (v == 1) {
            e[pos] = -2.0f;
            TamselSpeechBits(d, 2);
        } else if (v == 3) {
            e[pos] = 2.0f;
            TamselSpeechBits(d, 2);
        } else {
            e[pos] = 0.0f;
            TamselSpeechBits(d, 1);
        }
    }
}

// The direct form of the all-pole lattice with reflection coefficients k.
void DirectForm(const float* k, float* a) {
    // The lattice state just after the impulse: with nothing stored before it, each stage sees an
    // input of 1, so it holds its own coefficient.
    float b[12];
    b[0] = 1.0f;
    for (int j = 0; j < 11; ++j)
        b[j + 1] = k[j];
    float h[13];
    h[0] = 1.0f;
    for (int n = 1; n <= 12; ++n) {
        float f = -k[11] * b[11];
        // Runs downwards so that b[j] still holds the previous sample's value when stage j reads
        // it.
        for (int j = 10; j >= 0; --j) {
            f = f - k[j] * b[j];
            b[j + 1] = b[j] + k[j] * f;
        }
        b[0] = f;
        h[n] = f;
    }
    // Since h[i + 1] is the sum of a[j] * h[i - j] for j from 0 to i, and h[0] is 1, each tap
    // follows from the ones before it.
    for (int i = 0; i < 12; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < i; ++j)
            sum += a[j] * h[i - j];
        a[i] = h[i + 1] - sum;
    }
}

// Filters in place, so the excitation in this range is replaced by output samples. The memory
// holds the last 12 outputs, newest first, and carries over between calls; ranges must therefore
// be processed in ascending order.
void Synthesize(TamselSpeechDecoder* d, const float* a, int32_t from, int32_t to) {
    float* m = d->memory;
    for (int32_t p = from; p < to; ++p) {
        float y = d->excitation[p];
        for (int j = 0; j < 12; ++j)
            y += a[j] * m[j];
        for (int j = 11; j > 0; --j)
            m[j] = m[j - 1];
        m[0] = y;
        d->excitation[p] = y;
    }
}

// After a frame in marker mode: the raw patch when one is pending, then the
// next marker, and the reader restarts behind it.
void AfterFrame(TamselSpeechDecoder* d) {
    // Between reads the reader holds 8 to 15 bits, so exactly one whole unread byte is stepped
    // back over and the leftover bits of a partly used byte are dropped. With 10 bits pending, 2
    // are padding and the next field starts at position - 1.
    const uint32_t consumedBytes = d->position - uint32_t(d->count) / 8u;
    uint32_t marker = consumedBytes;
    if (d->rawPending != 0) {
        const uint32_t q = consumedBytes;
        // The patch header is two big-endian 16-bit values, the first sample to replace and how
        // many, followed by that many big-endian samples.
        const uint32_t offset = uint32_t(ByteAt(d, q)) << 8 | ByteAt(d, q + 1);
        const uint32_t count = uint32_t(ByteAt(d, q + 2)) << 8 | ByteAt(d, q + 3);
        // Computed in 64 bits so that it cannot wrap: a patch of 3 samples at q = 100 ends at 110.
        const uint64_t end = uint64_t(q) + 4 + 2 * uint64_t(count);
        const bool inFrame = offset + count <= uint32_t(kTamselSpeechFrameSamples);
        const bool inData = end <= d->size;
        // A patch that overruns the frame or the data is not applied, yet the marker is still
        // looked for at its stated end.
        if (inFrame && inData) {
            float* frame = d->excitation + kTamselSpeechHistory;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* s = d->base + q + 4 + 2 * i;
                frame[offset + i] = float(int16_t(uint16_t(s[0]) << 8 | s[1]));
            }
        }
        d->patchOffset = uint16_t(offset);
        d->patchCount = uint16_t(count);
        // The clamp leaves headroom for the marker + 1 below and the reader's own increment.
        marker = end > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(end);
        d->rawPending = 0;
    }
    // A marker byte of 0xEE announces a patch behind the next frame, not the one just decoded.
    // Past the end of the data the marker reads as 0, so no patch is expected.
    d->rawPending = ByteAt(d, marker) == 0xEE ? 1 : 0;
    LoadAt(d, marker + 1);
}

// ---- Nodes ----

struct SpeechOneShot {
    // The decoder pointer has to stay directly behind the head in all three node types, because
    // NewDecoder and SpeechDestroy find it by the head's size alone.
    TamselMixerNode head;
    TamselSpeechDecoder* decoder;
    int32_t position;
    int32_t count;
    const uint8_t* data;
    uint32_t bytes;
};

struct SpeechLooped {
    TamselMixerNode head;
    TamselSpeechDecoder* decoder;
    int32_t position;
    int32_t loopStart;
    int32_t loopEnd;
    const uint8_t* loopData;
    uint32_t loopBytes;
};

struct SpeechStreamed {
    TamselMixerNode head;
    TamselSpeechDecoder* decoder;
    const uint8_t* block;
    int32_t length;
    int32_t position;
    int32_t sinceReport;
    int32_t queue;
    int32_t total;
    int32_t flavour;
    int32_t silent; // samples of a block without data for this channel
};

// Serves all three node types. It is installed only once a decoder has been allocated.
void SpeechDestroy(TamselMixerNode* node) {
    auto** decoder =
        reinterpret_cast<TamselSpeechDecoder**>(reinterpret_cast<uint8_t*>(node) + sizeof(TamselMixerNode));
    TamselFreeHook(*decoder);
    *decoder = nullptr;
}

int32_t SpeechPosition(TamselMixerNode* node) {
    return reinterpret_cast<SpeechOneShot*>(node)->position;
}

int32_t SpeechLoopedPosition(TamselMixerNode* node) {
    return reinterpret_cast<SpeechLooped*>(node)->position;
}

int32_t SpeechStreamedPosition(TamselMixerNode* node) {
    return reinterpret_cast<SpeechStreamed*>(node)->total;
}

// Returns -1 once the whole sound has been delivered. The last piece is padded with silence and
// the position advances by the full request: 1000 samples read 256 at a time give 232 samples and
// 24 zeros on the fourth call, leave the position at 1024, and the fifth call returns -1.
int32_t SpeechOneShotProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<SpeechOneShot*>(node);
    if (n->position >= n->count) return -1;
    const int32_t got = TamselSpeechRead(n->decoder, out, count);
    TamselClearFloats(out + got, count - got);
    n->position += count;
    return count;
}

// Fills the request across as many loop passes as it takes. A short read means the decoder's limit
// is used up, which is the state TamselSpeechStart requires.
int32_t SpeechLoopedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<SpeechLooped*>(node);
    int32_t done = 0;
    bool restarted = false;
    while (done < count) {
        const int32_t got = TamselSpeechRead(n->decoder, out + done, count - done);
        done += got;
        n->position += got;
        if (done >= count) break;
        // Nothing read straight after a restart means the loop has no samples; without this exit
        // the loop would never end.
        if (got == 0 && restarted) break;
        restarted = true;
        // The loop data is read without a header, so gains, threshold, filter and history continue
        // from the samples just played.
        n->decoder->firstFrame = 0;
        // loopEnd is inclusive: with a loop from 100 to 499 the first pass plays 500 samples and
        // each repeat 400.
        TamselSpeechStart(n->decoder, n->loopData, int32_t(n->loopBytes), n->loopEnd - n->loopStart + 1,
                          n->loopBytes);
        n->position = n->loopStart;
    }
    TamselClearFloats(out + done, count - done);
    return count;
}

// Drains the current block, then takes further ones from the queue until the request is filled or
// no block is available. With nothing produced it returns 0 and leaves out untouched; otherwise
// the rest is cleared and the samples actually produced are returned.
int32_t SpeechStreamedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<SpeechStreamed*>(node);
    TamselSpeechDecoder* d = n->decoder;
    // Reports the samples of the previous call; this call's own count is stored at the end for the
    // next report.
    TamselReportPlayed(n->queue, node->channel, &n->sinceReport);
    int32_t done = 0;
    while (done < count) {
        if (n->silent > 0) {
            const int32_t take = count - done < n->silent ? count - done : n->silent;
            TamselClearFloats(out + done, take);
            n->silent -= take;
            done += take;
            continue;
        }
        const int32_t got = TamselSpeechRead(d, out + done, count - done);
        done += got;
        n->total += got;
        if (done >= count) break;
        TamselTakenBlock b;
        if (!TamselQueueTakeBlock(n->queue, node->channel, &b)) break;
        n->length = int32_t(b.count & 0x7FFFFFFFu);
        n->position = 0;
        n->block = b.data;
        // A block without data for this channel still lasts its full length, as silence.
        if (b.data == nullptr || b.bytes < 1) {
            n->silent = n->length;
            continue;
        }
        d->markerMode = n->flavour > 1 ? 1 : 0;
        // Only a block that does not continue the one before it carries a header and resets the
        // filter state.
        d->firstFrame = b.continuation == 0 ? 1 : 0;
        d->limit = 0;
        // The speech data starts at the block's second byte, and at most 4 bytes per sample of it
        // are used.
        TamselSpeechStart(d, b.data + 1, 4 * n->length, n->length, b.bytes - 1);
    }
    if (done > 0) TamselClearFloats(out + done, count - done);
    n->sinceReport = done;
    return done;
}

// Zeroing the decoder also sets its limit to 0, without which the first TamselSpeechStart would be
// refused.
TamselSpeechDecoder* NewDecoder(TamselMixerNode* node) {
    auto* d = static_cast<TamselSpeechDecoder*>(TamselAllocHook(sizeof(TamselSpeechDecoder)));
    if (d == nullptr) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    *reinterpret_cast<TamselSpeechDecoder**>(reinterpret_cast<uint8_t*>(node) + sizeof(TamselMixerNode)) = d;
    node->destroy = SpeechDestroy;
    return d;
}

} // namespace

const float kTamselReflection[64] = {
    kTable.v[0],  kTable.v[1],  kTable.v[2],  kTable.v[3],  kTable.v[4],  kTable.v[5],  kTable.v[6],
    kTable.v[7],  kTable.v[8],  kTable.v[9],  kTable.v[10], kTable.v[11], kTable.v[12], kTable.v[13],
    kTable.v[14], kTable.v[15], kTable.v[16], kTable.v[17], kTable.v[18], kTable.v[19], kTable.v[20],
    kTable.v[21], kTable.v[22], kTable.v[23], kTable.v[24], kTable.v[25], kTable.v[26], kTable.v[27],
    kTable.v[28], kTable.v[29], kTable.v[30], kTable.v[31], kTable.v[32], kTable.v[33], kTable.v[34],
    kTable.v[35], kTable.v[36], kTable.v[37], kTable.v[38], kTable.v[39], kTable.v[40], kTable.v[41],
    kTable.v[42], kTable.v[43], kTable.v[44], kTable.v[45], kTable.v[46], kTable.v[47], kTable.v[48],
    kTable.v[49], kTable.v[50], kTable.v[51], kTable.v[52], kTable.v[53], kTable.v[54], kTable.v[55],
    kTable.v[56], kTable.v[57], kTable.v[58], kTable.v[59], kTable.v[60], kTable.v[61], kTable.v[62],
    kTable.v[63]};

// Takes the lowest bits first and tops up by one byte when fewer than 8 remain. A request may be
// for at most 8 bits, since only 8 are sure to be pending. Reading 6 of 8 bits leaves 2, the next
// byte goes in above them, and 10 are then pending.
uint32_t TamselSpeechBits(TamselSpeechDecoder* d, uint32_t n) {
    const uint32_t value = d->buffer & ((1u << n) - 1u);
    d->buffer >>= n;
    d->count -= int32_t(n);
    if (d->count < 8) {
        d->buffer |= uint32_t(ByteAt(d, d->position)) << d->count;
        if (d->position < 0xFFFFFFFFu) ++d->position;
        d->count += 8;
    }
    return value;
}

// Repoints the reader and, with a header, parses its 15 bits and clears the filter and history.
// Without one the decoder keeps the parameters and state of the previous run.
void TamselSpeechReadHeader(const uint8_t* data, uint32_t bytes, TamselSpeechDecoder* d, bool withHeader) {
    d->base = data;
    d->size = bytes;
    LoadAt(d, 0);
    if (!withHeader) return;
    d->reducedBandwidth = int32_t(TamselSpeechBits(d, 1));
    // Ranges from 17 to 32 and is compared with each frame's first coefficient index to choose the
    // excitation code.
    d->threshold = 32 - int32_t(TamselSpeechBits(d, 4));
    d->gains[0] = float((TamselSpeechBits(d, 4) + 1) * 8);
    // The gains form a geometric series starting at 8 to 128, with a ratio between 1.04 and 1.103.
    const float multiplier = float(TamselSpeechBits(d, 6)) * 0.001f + 1.04f;
    for (int i = 1; i < 64; ++i)
        d->gains[i] = d->gains[i - 1] * multiplier;
    std::memset(d->k, 0, sizeof d->k);
    std::memset(d->memory, 0, sizeof d->memory);
    std::memset(d->excitation, 0, kTamselSpeechHistory * sizeof(float));
}

// Returns -1 and changes nothing while samples of an earlier run remain. Decoded samples left over
// in the last frame are discarded. A negative budget sets no bound; otherwise the smaller of
// budget and bytes limits the data.
int TamselSpeechStart(TamselSpeechDecoder* d, const uint8_t* data, int32_t budget, int32_t limit,
                      uint32_t bytes) {
    if (d == nullptr || data == nullptr || d->limit != 0) return -1;
    d->limit = limit > 0 ? limit : 0;
    d->budget = budget;
    d->left = 0;
    d->frameStart = data;
    uint32_t size = bytes;
    if (budget >= 0 && uint32_t(budget) < size) size = uint32_t(budget);
    if (d->markerMode != 0) {
        // In marker mode one byte precedes the first frame and says whether a patch follows it;
        // the bit reader starts after that byte.
        d->rawPending = size >= 1 && data[0] == 0xEE ? 1 : 0;
        if (size == 0) {
            TamselSpeechReadHeader(data, 0, d, d->firstFrame != 0);
            return 0;
        }
        ++data;
        --size;
    }
    TamselSpeechReadHeader(data, size, d, d->firstFrame != 0);
    return 0;
}

// Decodes one frame: the coefficient targets, then four subframes of excitation, then the filter
// over all of it in place. The order of the bit reads is the format itself, so none may be moved.
void TamselSpeechDecodeFrame(TamselSpeechDecoder* d) {
    float delta[12];
    uint32_t first = 0;
    for (int i = 0; i < 12; ++i) {
        // The first four coefficients reach the whole table; the other eight use entries 16 to 47,
        // about -0.75 to 0.72.
        const uint32_t x = i < 4 ? TamselSpeechBits(d, 6) : TamselSpeechBits(d, 5) + 16;
        if (i == 0) first = x;
        // A quarter of the way to the target, added once in each of the four filter steps below,
        // so that the coefficients arrive at the new values in the last one.
        delta[i] = (kTamselReflection[x] - d->k[i]) * 0.25f;
    }
    const bool multipulse = int32_t(first) < d->threshold;
    for (int s = 0; s < 4; ++s) {
        const int32_t base = kTamselSpeechHistory + kTamselSpeechSubframe * s;
        // The lag is at least one subframe, so a subframe takes its past only from samples before
        // its own start.
        const int32_t lag = kTamselSpeechSubframe + int32_t(TamselSpeechBits(d, 8));
        const float pitchGain = float(TamselSpeechBits(d, 4)) * 0.06666667f;
        float amplitude = d->gains[TamselSpeechBits(d, 6)];
        float e[kTamselSpeechSubframe] = {};
        if (d->reducedBandwidth == 0) {
            if (multipulse)
                DecodePulses(d, e, 0, 1);
            else
                DecodeThreeLevel(d, e, 0, 1);
        } else {
            // In reduced bandwidth only every second position is coded, starting at 0 or 1. The
            // next bit says whether the others stay 0 or are interpolated.
            const int32_t parity = int32_t(TamselSpeechBits(d, 1));
            const uint32_t zeroOther = TamselSpeechBits(d, 1);
            if (multipulse)
                DecodePulses(d, e, parity, 2);
            else
                DecodeThreeLevel(d, e, parity, 2);
            if (zeroOther == 0) {
                // The taps lie at odd distances, so they read only coded positions and the results
                // do not depend on the order of filling.
                for (int32_t j = 1 - parity; j < kTamselSpeechSubframe; j += 2)
                    e[j] = (Excitation(e, j - 1) + Excitation(e, j + 1)) * 0.5973859429359436f -
                           (Excitation(e, j - 3) + Excitation(e, j + 3)) * 0.1145915612578392f +
                           (Excitation(e, j - 5) + Excitation(e, j + 5)) * 0.018032679334282875f;
                amplitude = amplitude * 0.5f;
            }
        }
        for (int32_t i = 0; i < kTamselSpeechSubframe; ++i) {
            const int32_t from = base + i - lag;
            // Lags past the history read silence.
            const float past = from >= 0 ? d->excitation[from] : 0.0f;
            d->excitation[base + i] = past * pitchGain + e[i] * amplitude;
        }
    }
    // Saves the newest excitation as history for the next frame's lags. This has to come before
    // the filter, which overwrites the excitation with output samples.
    std::memcpy(d->excitation, d->excitation + kTamselSpeechFrameSamples,
                kTamselSpeechHistory * sizeof(float));
    // The first three steps last 12 samples each and the fourth covers the rest of the frame, so
    // the change of coefficients is over after 36 samples.
    static const int32_t kSteps[5] = {324, 336, 348, 360, 756};
    for (int step = 0; step < 4; ++step) {
        for (int i = 0; i < 12; ++i)
            d->k[i] += delta[i];
        float a[12];
        DirectForm(d->k, a);
        Synthesize(d, a, kSteps[step], kSteps[step + 1]);
    }
}

// Delivers fewer than n samples only when the limit runs out. A frame may be split between calls:
// with 100 samples left and n = 500, those 100 are copied first and the other 400 come from newly
// decoded data.
int32_t TamselSpeechRead(TamselSpeechDecoder* d, float* out, int32_t n) {
    if (d == nullptr || d->limit <= 0 || n <= 0) return 0;
    if (n > d->limit) n = d->limit;
    int32_t delivered = 0;
    while (delivered < n) {
        if (d->left <= 0) {
            TamselSpeechDecodeFrame(d);
            // Has to run before the copy, as a patch replaces samples in the frame just decoded.
            if (d->markerMode != 0) AfterFrame(d);
            d->left = kTamselSpeechFrameSamples;
        }
        const int32_t k = n - delivered < d->left ? n - delivered : d->left;
        std::memcpy(out + delivered,
                    d->excitation + kTamselSpeechHistory + (kTamselSpeechFrameSamples - d->left),
                    size_t(k) * sizeof(float));
        d->left -= k;
        delivered += k;
    }
    d->limit -= delivered;
    return delivered;
}

// ---- Creation ------------------------------------------------------------------------------------------

uint32_t TamselSpeechNodeBytes(int column) {
    // A column other than 0 or 1 gets the streamed node's size.
    return column == 0 ? sizeof(SpeechOneShot) : column == 1 ? sizeof(SpeechLooped) : sizeof(SpeechStreamed);
}

// The data check comes before the allocation, so a false return leaves no decoder to free.
bool TamselCreateSpeechOneShot(TamselMixerNode* node, TamselCreation* r) {
    if (r->data == nullptr) return false;
    TamselSpeechDecoder* d = NewDecoder(node);
    if (d == nullptr) return false;
    auto* n = reinterpret_cast<SpeechOneShot*>(node);
    node->process = SpeechOneShotProcess;
    n->count = r->sampleCount;
    d->markerMode = r->flavour > 1 ? 1 : 0;
    d->firstFrame = 1;
    TamselSpeechStart(d, r->data, int32_t(r->dataBytes), r->sampleCount, r->dataBytes);
    r->position = SpeechPosition;
    return true;
}

bool TamselCreateSpeechLooped(TamselMixerNode* node, TamselCreation* r) {
    // The loop must start inside the data or exactly at its end; otherwise the size computed for
    // loopBytes below would be wrong.
    if (r->data == nullptr || r->loopData == nullptr || r->loopData < r->data ||
        r->loopData > r->data + r->dataBytes)
        return false;
    TamselSpeechDecoder* d = NewDecoder(node);
    if (d == nullptr) return false;
    auto* n = reinterpret_cast<SpeechLooped*>(node);
    node->process = SpeechLoopedProcess;
    n->loopStart = r->loopStart;
    n->loopEnd = r->loopEnd;
    n->loopData = r->loopData;
    n->loopBytes = uint32_t(r->data + r->dataBytes - r->loopData);
    d->markerMode = r->flavour > 1 ? 1 : 0;
    d->firstFrame = 1;
    // The first pass runs from the start of the sound through loopEnd; SpeechLoopedProcess then
    // restarts at the loop data.
    TamselSpeechStart(d, r->data, int32_t(r->dataBytes), r->loopEnd + 1, r->dataBytes);
    r->position = SpeechLoopedPosition;
    return true;
}

// No data is needed here: the decoder's limit is 0, so the first process call goes straight to the
// queue for a block.
bool TamselCreateSpeechStreamed(TamselMixerNode* node, TamselCreation* r) {
    TamselSpeechDecoder* d = NewDecoder(node);
    if (d == nullptr) return false;
    d->markerMode = 1;
    auto* n = reinterpret_cast<SpeechStreamed*>(node);
    node->process = SpeechStreamedProcess;
    n->flavour = r->flavour;
    n->queue = TamselQueueOfMixerVoice(r->mixerVoice);
    r->position = SpeechStreamedPosition;
    return true;
}
