/*
 * Decodes 16-bit PCM and 4-bit ADPCM sound data into float samples for mixer nodes. A create
 * function checks the creation record where it carries data, fills in the node and installs its
 * process routine, which produces the samples. One-shot nodes run to the end of their data, looped
 * nodes jump back, and streamed nodes draw blocks from a queue. ADPCM nodes own a decoder, and
 * TamselAdpcmDecode lets them ask for any number of samples although the data comes in blocks of
 * 28. A decoder must be drained before TamselAdpcmRepoint gives it new data.
 */
#include "audio/codecs/legacy/TamselSources.h"

#include "audio/codecs/legacy/TamselKernels.h"
#include "audio/codecs/legacy/TamselQueue.h"

#include <cstring>
#include <emmintrin.h>

namespace {

// Weights of the previous two samples, in 64ths: filter 2, for instance, uses 115/64 and -52/64.
constexpr float kK1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
constexpr float kK2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

int16_t Be16(const uint8_t* p) {
    return int16_t(uint16_t(p[0]) << 8 | p[1]);
}

int16_t Le16(const uint8_t* p) {
    return int16_t(uint16_t(p[1]) << 8 | p[0]);
}

// 16-bit little-endian samples at any alignment.
void ConvertBytes(int32_t count, const uint8_t* source, float* destination) {
    // An odd address is not aligned for int16_t, so such data is put together byte by byte.
    if ((reinterpret_cast<uintptr_t>(source) & 1u) == 0) {
        TamselConvertInt16ToFloat(count, reinterpret_cast<const int16_t*>(source), destination);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        destination[i] = float(Le16(source + 2 * i));
}

// One block at in (not past end) into out[0..27]: the bytes it took.
template <bool kSse> uint32_t DecodeBlock(TamselAdpcmDecoder* d, const uint8_t* in, float* out) {
    const uint32_t available = in != nullptr && in < d->inputEnd ? uint32_t(d->inputEnd - in) : 0u;
    // The marker takes the place of the filter and shift byte, so it is tested first. Behind it
    // come two big-endian history values and then 28 big-endian samples; the history for the next
    // block is read from those two values, not from the samples.
    if (available >= 1 && in[0] == kTamselRawMarker) {
        // A block cut off by the end of the data becomes silence, here and below. All remaining
        // bytes count as taken, so the next call finds none, and the history stays as it was.
        if (available < kTamselAdpcmRawBlockBytes) {
            TamselClearFloats(out, kTamselAdpcmBlockSamples);
            return available;
        }
        for (uint32_t k = 0; k < kTamselAdpcmBlockSamples; ++k)
            out[k] = float(Be16(in + 5 + 2 * k));
        d->s1 = float(Be16(in + 1));
        d->s2 = float(Be16(in + 3));
        return kTamselAdpcmRawBlockBytes;
    }
    if (available < kTamselAdpcmBlockBytes) {
        TamselClearFloats(out, kTamselAdpcmBlockSamples);
        return available;
    }
    const uint32_t filter = (in[0] >> 4) & 3u;
    const uint32_t shift = in[0] & 15u;
    alignas(16) float terms[kTamselAdpcmBlockSamples];
    alignas(16) int32_t nibbles[kTamselAdpcmBlockSamples];
    for (uint32_t k = 0; k < kTamselAdpcmBlockSamples; ++k) {
        const uint8_t byte = in[1 + k / 2];
        // The high nibble comes first. Values 8 to 15 stand for -8 to -1.
        const int32_t nibble = (k & 1u) == 0 ? byte >> 4 : byte & 15;
        nibbles[k] = nibble >= 8 ? nibble - 16 : nibble;
    }
    // Shift 0 scales by 4096 and shift 12 by 1. A larger shift would make the shift count
    // negative, so the terms become 0 instead.
    const float scale = shift <= 12 ? float(1u << (12 - shift)) : 0.0f;
    if constexpr (kSse) {
        // 28 is a multiple of 4, so seven passes cover the block exactly. The aligned loads and
        // stores depend on the alignas(16) of both arrays.
        const __m128 s = _mm_set1_ps(scale);
        for (uint32_t k = 0; k < kTamselAdpcmBlockSamples; k += 4)
            _mm_store_ps(
                terms + k,
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(nibbles + k))),
                           s));
    } else {
        for (uint32_t k = 0; k < kTamselAdpcmBlockSamples; ++k)
            terms[k] = float(nibbles[k]) * scale;
    }
    const float k1 = kK1[filter];
    const float k2 = kK2[filter];
    float s1 = d->s1;
    float s2 = d->s2;
    // Each sample depends on the two before it, so this part runs one sample at a time in both
    // variants. With filter 1, scale 256, nibble -3 and s1 = 1000 the sample is 937.5 - 768 =
    // 169.5. The result is neither rounded nor clamped.
    for (uint32_t k = 0; k < kTamselAdpcmBlockSamples; ++k) {
        const float sample = k1 * s1 + k2 * s2 + terms[k];
        s2 = s1;
        s1 = sample;
        out[k] = sample;
    }
    d->s1 = s1;
    d->s2 = s2;
    return kTamselAdpcmBlockBytes;
}

template <bool kSse> void DecodeBlocks(TamselAdpcmDecoder* d) {
    // Works in whole blocks, so output needs room for 28 samples even when toDecode is smaller.
    while (d->toDecode >= 1) {
        d->toDecode -= int32_t(kTamselAdpcmBlockSamples);
        d->input += DecodeBlock<kSse>(d, d->input, d->output);
        d->output += kTamselAdpcmBlockSamples;
    }
}

// ---- PCM nodes ----

struct PcmOneShot {
    // Has to stay the first member, here and in the other node types, because nodes are cast from
    // a TamselMixerNode pointer.
    TamselMixerNode head;
    const uint8_t* data;
    int32_t position;
    int32_t count;
};

struct PcmLooped {
    TamselMixerNode head;
    const uint8_t* data;
    int32_t position;
    int32_t loopStart;
    // Inclusive: the sample at loopEnd is still played.
    int32_t loopEnd;
};

struct PcmStreamed {
    TamselMixerNode head;
    const uint8_t* block; // null: a block without data for this channel
    int32_t length;
    int32_t position;
    int32_t queue;
    // Samples produced by the last call, reported to the queue at the start of the next one.
    int32_t sinceReport;
};

int32_t PcmPosition(TamselMixerNode* node) {
    return reinterpret_cast<PcmOneShot*>(node)->position;
}

int32_t PcmLoopedPosition(TamselMixerNode* node) {
    return reinterpret_cast<PcmLooped*>(node)->position;
}

int32_t PcmStreamedPosition(TamselMixerNode* node) {
    return reinterpret_cast<PcmStreamed*>(node)->position;
}

int32_t PcmOneShotProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<PcmOneShot*>(node);
    // The position moves on by the full count even past the end. With 300 samples and calls for
    // 256, the second call gives 44 samples and 212 zeros and leaves the position at 512; the
    // third returns -1.
    if (n->position >= n->count) return -1;
    const int32_t left = n->count - n->position;
    const int32_t take = count < left ? count : left;
    ConvertBytes(take, n->data + 2 * n->position, out);
    TamselClearFloats(out + take, count - take);
    n->position += count;
    return 1;
}

int32_t PcmLoopedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<PcmLooped*>(node);
    int32_t done = 0;
    while (done < count) {
        // With a loop from 100 to 199 and the position at 190, a call for 256 takes 10, 100, 100
        // and 46 samples and ends at position 146.
        const int32_t left = n->loopEnd - n->position + 1;
        const int32_t take = count - done < left ? count - done : left;
        ConvertBytes(take, n->data + 2 * n->position, out + done);
        done += take;
        n->position += take;
        if (n->position > n->loopEnd) n->position = n->loopStart;
    }
    return count > 0 ? 1 : 0;
}

int32_t PcmStreamedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<PcmStreamed*>(node);
    // Reports what the previous call produced, before this call takes any further block.
    TamselReportPlayed(n->queue, node->channel, &n->sinceReport);
    int32_t produced = 0;
    while (produced < count) {
        if (n->position >= n->length) {
            TamselTakenBlock b;
            if (!TamselQueueTakeBlock(n->queue, node->channel, &b)) break;
            n->block = b.data;
            // The top bit of the count is masked off, and the length is then cut to what the bytes
            // can hold. A block of length 0 simply leads on to the next one.
            n->length = int32_t(b.count & 0x7FFFFFFFu);
            if (b.data != nullptr && b.bytes / 2 < uint32_t(n->length)) n->length = int32_t(b.bytes / 2);
            n->position = 0;
            continue;
        }
        const int32_t left = n->length - n->position;
        const int32_t take = count - produced < left ? count - produced : left;
        // A block without data still takes up its full length as silence, so the channel does not
        // run ahead in the stream.
        if (n->block != nullptr)
            ConvertBytes(take, n->block + 2 * n->position, out + produced);
        else
            TamselClearFloats(out + produced, take);
        n->position += take;
        produced += take;
    }
    // When the queue gave nothing at all, out is left untouched and the return value is 0.
    if (produced > 0) TamselClearFloats(out + produced, count - produced);
    n->sinceReport = produced;
    return produced;
}

// ---- ADPCM nodes ----

struct AdpcmOneShot {
    TamselMixerNode head;
    // Must directly follow head in all three ADPCM node types: AdpcmDestroy and AttachDecoder
    // reach it by that offset.
    TamselAdpcmDecoder* decoder;
    int32_t position;
    int32_t count;
};

struct AdpcmLooped {
    TamselMixerNode head;
    TamselAdpcmDecoder* decoder;
    const uint8_t* data;
    const uint8_t* end;
    const uint8_t* loopData;
    int32_t position;
    int32_t loopStart;
    int32_t loopEnd;
    int32_t flavour;
    // Set once savedS1 and savedS2 hold the history at the start of the block that contains
    // loopStart.
    uint8_t historySaved;
    float savedS1;
    float savedS2;
};

struct AdpcmStreamed {
    TamselMixerNode head;
    TamselAdpcmDecoder* decoder;
    int32_t length; // samples of the current block
    int32_t flavour;
    int32_t sinceReport;
    int32_t queue;
    int32_t silent; // samples of a block without data for this channel
};

void AdpcmDestroy(TamselMixerNode* node) {
    auto** decoder =
        reinterpret_cast<TamselAdpcmDecoder**>(reinterpret_cast<uint8_t*>(node) + sizeof(TamselMixerNode));
    TamselFreeHook(*decoder);
    *decoder = nullptr;
}

int32_t AdpcmPosition(TamselMixerNode* node) {
    return reinterpret_cast<AdpcmOneShot*>(node)->position;
}

int32_t AdpcmLoopedPosition(TamselMixerNode* node) {
    return reinterpret_cast<AdpcmLooped*>(node)->position;
}

int32_t AdpcmStreamedPosition(TamselMixerNode* node) {
    return reinterpret_cast<AdpcmStreamed*>(node)->length;
}

int32_t AdpcmOneShotProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<AdpcmOneShot*>(node);
    if (n->position >= n->count) return -1;
    const int32_t got = TamselAdpcmDecode(n->decoder, out, count);
    TamselClearFloats(out + got, count - got);
    // As in the PCM one-shot, the position may pass the end, and the call after that returns -1.
    n->position += count;
    return count;
}

int32_t AdpcmLoopedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<AdpcmLooped*>(node);
    TamselAdpcmDecoder* d = n->decoder;
    int32_t done = 0;
    bool stalled = false;
    while (done < count) {
        const int32_t got = TamselAdpcmDecode(d, out + done, count - done);
        done += got;
        n->position += got;
        if (done >= count) break;
        // One empty round is normal, for instance when the last call stopped exactly on the loop
        // end, so it takes two in a row to give up.
        if (got == 0 && stalled) break; // the loop gives nothing (its data is gone)
        stalled = got == 0;
        // Here the loop has a data pointer of its own that begins at loopStart, and the history
        // runs on from the loop end.
        if (n->flavour >= 2) {
            TamselAdpcmRepoint(d, n->loopData, n->end, n->loopEnd - n->loopStart + 1);
            n->position = n->loopStart;
            continue;
        }
        // Otherwise the loop may start inside a block. With loopStart 100 and loopEnd 199 the
        // start lies 16 samples into block 3, which begins at sample 84, so the decoder is given
        // 116 samples. The byte offset counts kTamselAdpcmBlockBytes for each block before it.
        const int32_t startBlock = n->loopStart / int32_t(kTamselAdpcmBlockSamples);
        const int32_t into = n->loopStart % int32_t(kTamselAdpcmBlockSamples);
        TamselAdpcmRepoint(d, n->data + startBlock * int32_t(kTamselAdpcmBlockBytes), n->end,
                           n->loopEnd - n->loopStart + 1 + into);
        n->position = startBlock * int32_t(kTamselAdpcmBlockSamples);
        // The first time round, decoding has just run up to the block boundary, so the history is
        // the right one to save, and samples 84 to 99 of the example are still to be played. Later
        // rounds restore that history, decode those 16 samples again and throw them away.
        if (n->historySaved == 0) {
            n->historySaved = 1;
            n->savedS1 = d->s1;
            n->savedS2 = d->s2;
        } else {
            d->s1 = n->savedS1;
            d->s2 = n->savedS2;
            float discard[kTamselAdpcmBlockSamples];
            n->position += TamselAdpcmDecode(d, discard, into);
        }
    }
    TamselClearFloats(out + done, count - done);
    return count;
}

int32_t AdpcmStreamedProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<AdpcmStreamed*>(node);
    TamselAdpcmDecoder* d = n->decoder;
    TamselReportPlayed(n->queue, node->channel, &n->sinceReport);
    int32_t produced = 0;
    while (produced < count) {
        // Silence owed by a block without usable data is used up before another block is taken.
        if (n->silent > 0) {
            const int32_t take = count - produced < n->silent ? count - produced : n->silent;
            TamselClearFloats(out + produced, take);
            n->silent -= take;
            produced += take;
            continue;
        }
        if (d->remaining <= 0) {
            TamselTakenBlock b;
            if (!TamselQueueTakeBlock(n->queue, node->channel, &b)) break;
            n->length = int32_t(b.count & 0x7FFFFFFFu);
            if (b.data == nullptr) {
                n->silent = n->length;
                continue;
            }
            const uint8_t* p = b.data;
            const uint8_t* end = p + b.bytes;
            // These flavours begin each block with two little-endian history values, s1 and then
            // s2. For the others the history carries over from the block before.
            if (n->flavour < 2) {
                if (b.bytes < 4) {
                    n->silent = n->length;
                    continue;
                }
                d->s1 = float(Le16(p));
                d->s2 = float(Le16(p + 2));
                p += 4;
            }
            TamselAdpcmRepoint(d, p, end, n->length);
            continue;
        }
        const int32_t got = TamselAdpcmDecode(d, out + produced, count - produced);
        // Leaves the loop if the decoder gives nothing, since produced would no longer grow.
        if (got <= 0) break;
        produced += got;
    }
    if (produced > 0) TamselClearFloats(out + produced, count - produced);
    n->sinceReport = produced;
    return produced;
}

} // namespace

// ---- The ADPCM decoder object -------------------------------------------------------------------------

void TamselAdpcmDecodeBlocks(TamselAdpcmDecoder* decoder) {
    DecodeBlocks<false>(decoder);
}

void TamselAdpcmDecodeBlocksSse(TamselAdpcmDecoder* decoder) {
    DecodeBlocks<true>(decoder);
}

// Bit 1 of the features picks the SSE variant; both variants compute the same samples.
TamselAdpcmBlockRoutine TamselAdpcmRoutine(int32_t features) {
    return (features & 2) != 0 ? TamselAdpcmDecodeBlocksSse : TamselAdpcmDecodeBlocks;
}

// Raw blocks may lie between the others, so the byte length is found by walking from header to
// header. 100 samples need 4 blocks. The result is 0 when the data ends before the last of them
// does.
uint32_t TamselAdpcmBlockBytes(const uint8_t* data, const uint8_t* end, uint32_t samples) {
    if (data == nullptr || end < data) return 0;
    const uint32_t blocks = (samples + kTamselAdpcmBlockSamples - 1) / kTamselAdpcmBlockSamples;
    uint32_t at = 0;
    const uint32_t size = uint32_t(end - data);
    for (uint32_t b = 0; b < blocks; ++b) {
        if (at >= size) return 0;
        const uint32_t bytes =
            data[at] == kTamselRawMarker ? kTamselAdpcmRawBlockBytes : kTamselAdpcmBlockBytes;
        if (bytes > size - at) return 0;
        at += bytes;
    }
    return at;
}

TamselAdpcmDecoder* TamselNewAdpcmDecoder(TamselAdpcmBlockRoutine routine) {
    auto* d = static_cast<TamselAdpcmDecoder*>(TamselAllocHook(sizeof(TamselAdpcmDecoder)));
    if (d == nullptr) return nullptr;
    // Clearing gives a zero history and no samples remaining, which is the state
    // TamselAdpcmRepoint accepts.
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->routine = routine != nullptr ? routine : TamselAdpcmDecodeBlocks;
    return d;
}

bool TamselAdpcmRepoint(TamselAdpcmDecoder* d, const uint8_t* data, const uint8_t* end, int32_t n) {
    // Refused while samples remain. The history is not touched, so a caller either sets s1 and s2
    // itself or lets them carry over.
    if (d == nullptr || d->remaining > 0) return false;
    d->remaining = n > 0 ? n : 0;
    d->remainingBytes = 4 * d->remaining;
    d->input = data;
    d->inputEnd = end;
    d->leftover = 0;
    return true;
}

// Returns the samples written, fewer than n only when the sample count runs out. Take 100 samples
// fetched 40 at a time: the first call decodes a whole block and 12 samples of the next, leaving
// 16; the second uses those 16 and 24 of another block, leaving 4; the third gives the last 20.
int32_t TamselAdpcmDecode(TamselAdpcmDecoder* d, float* out, int32_t n) {
    if (d == nullptr || d->remaining <= 0 || n <= 0) return 0;
    if (n > d->remaining) n = d->remaining;
    d->request = n;
    // Leftover of the last block first.
    const int32_t k = n < d->leftover ? n : d->leftover;
    if (k > 0) {
        std::memcpy(out, d->leftoverRead, size_t(k) * sizeof(float));
        d->leftoverRead += k;
        d->leftover -= k;
        d->remaining -= k;
    }
    const int32_t rest = n - k;
    // Whole blocks straight into out.
    const int32_t whole = rest - rest % int32_t(kTamselAdpcmBlockSamples);
    if (whole > 0) {
        d->toDecode = whole;
        d->output = out + k;
        d->routine(d);
    }
    // The tail through the internal block.
    const int32_t tail = rest % int32_t(kTamselAdpcmBlockSamples);
    // A tail exists only after the old leftover has been used up, so the internal block may be
    // overwritten.
    if (tail > 0) {
        d->toDecode = int32_t(kTamselAdpcmBlockSamples);
        d->output = d->block;
        d->routine(d);
        std::memcpy(out + k + whole, d->block, size_t(tail) * sizeof(float));
        d->leftover = int32_t(kTamselAdpcmBlockSamples) - tail;
        d->leftoverRead = d->block + tail;
    }
    d->remaining -= whole + tail;
    d->remainingBytes = 4 * (d->remaining > 0 ? d->remaining : 0);
    // What is left of the final block lies beyond the sample count and is dropped.
    if (d->remaining < 1) d->leftover = 0;
    d->cursor = out + n;
    return n;
}

// ---- Creation --------------------------------------------------------------------------------------

void TamselReportPlayed(int32_t queue, uint8_t channel, int32_t* sinceReport) {
    // Only the queue's reporting channel passes its count on, so samples played on several
    // channels are counted once. The counter is reset either way.
    if (*sinceReport > 0) {
        const TamselStreamQueue* q = TamselQueueAt(queue);
        if (q != nullptr && channel == q->reportingChannel) TamselQueueReport(queue, uint32_t(*sinceReport));
    }
    *sinceReport = 0;
}

// The node types are private to this file, so their sizes are given out by column: 0 one-shot, 1
// looped, otherwise streamed.
uint32_t TamselPcmNodeBytes(int column) {
    return column == 0 ? sizeof(PcmOneShot) : column == 1 ? sizeof(PcmLooped) : sizeof(PcmStreamed);
}

uint32_t TamselAdpcmNodeBytes(int column) {
    return column == 0 ? sizeof(AdpcmOneShot) : column == 1 ? sizeof(AdpcmLooped) : sizeof(AdpcmStreamed);
}

bool TamselCreatePcmOneShot(TamselMixerNode* node, TamselCreation* r) {
    // The sample count is widened to 64 bits before doubling, so the comparison with the byte
    // count cannot overflow.
    if (r->data == nullptr || r->sampleCount < 0 || uint64_t(r->sampleCount) * 2 > r->dataBytes) return false;
    auto* n = reinterpret_cast<PcmOneShot*>(node);
    node->process = PcmOneShotProcess;
    n->data = r->data;
    n->count = r->sampleCount;
    r->position = PcmPosition;
    return true;
}

bool TamselCreatePcmLooped(TamselMixerNode* node, TamselCreation* r) {
    if (r->data == nullptr || uint64_t(r->sampleCount) * 2 > r->dataBytes) return false;
    auto* n = reinterpret_cast<PcmLooped*>(node);
    node->process = PcmLoopedProcess;
    n->data = r->data;
    n->loopStart = r->loopStart;
    n->loopEnd = r->loopEnd;
    r->position = PcmLoopedPosition;
    return true;
}

bool TamselCreatePcmStreamed(TamselMixerNode* node, TamselCreation* r) {
    auto* n = reinterpret_cast<PcmStreamed*>(node);
    node->process = PcmStreamedProcess;
    n->queue = TamselQueueOfMixerVoice(r->mixerVoice);
    r->position = PcmStreamedPosition;
    return true;
}

namespace {

TamselAdpcmDecoder* AttachDecoder(TamselMixerNode* node, const TamselCreation* r) {
    TamselAdpcmDecoder* d = TamselNewAdpcmDecoder(TamselAdpcmRoutine(r->features));
    if (d == nullptr) return nullptr;
    *reinterpret_cast<TamselAdpcmDecoder**>(reinterpret_cast<uint8_t*>(node) + sizeof(TamselMixerNode)) = d;
    // From here on the node owns the decoder, and AdpcmDestroy gives it back.
    node->destroy = AdpcmDestroy;
    return d;
}

} // namespace

bool TamselCreateAdpcmOneShot(TamselMixerNode* node, TamselCreation* r) {
    if (r->data == nullptr || r->sampleCount < 0) return false;
    // The decoder is attached after the checks, so a refused record leaves none behind.
    TamselAdpcmDecoder* d = AttachDecoder(node, r);
    if (d == nullptr) return false;
    auto* n = reinterpret_cast<AdpcmOneShot*>(node);
    node->process = AdpcmOneShotProcess;
    n->count = r->sampleCount;
    TamselAdpcmRepoint(d, r->data, r->data + r->dataBytes, r->sampleCount);
    r->position = AdpcmPosition;
    return true;
}

bool TamselCreateAdpcmLooped(TamselMixerNode* node, TamselCreation* r) {
    if (r->data == nullptr) return false;
    const uint8_t* end = r->data + r->dataBytes;
    if (r->flavour >= 2 && (r->loopData == nullptr || r->loopData < r->data || r->loopData > end))
        return false;
    TamselAdpcmDecoder* d = AttachDecoder(node, r);
    if (d == nullptr) return false;
    auto* n = reinterpret_cast<AdpcmLooped*>(node);
    node->process = AdpcmLoopedProcess;
    n->data = r->data;
    n->end = end;
    n->loopData = r->loopData;
    n->loopStart = r->loopStart;
    n->loopEnd = r->loopEnd;
    n->flavour = r->flavour;
    // The first stretch ends where AdpcmLoopedProcess has to step in: after loopEnd when the loop
    // has its own data pointer, otherwise at the start of the block holding loopStart, for
    // instance 84 for a loopStart of 100, so that the history can be saved there.
    const int32_t first = r->flavour >= 2 ? r->loopEnd + 1
                                          : r->loopStart / int32_t(kTamselAdpcmBlockSamples) *
                                                int32_t(kTamselAdpcmBlockSamples);
    TamselAdpcmRepoint(d, r->data, end, first);
    r->position = AdpcmLoopedPosition;
    return true;
}

bool TamselCreateAdpcmStreamed(TamselMixerNode* node, TamselCreation* r) {
    TamselAdpcmDecoder* d = AttachDecoder(node, r);
    if (d == nullptr) return false;
    auto* n = reinterpret_cast<AdpcmStreamed*>(node);
    node->process = AdpcmStreamedProcess;
    n->flavour = r->flavour;
    // The decoder has no data yet; the first process call takes a block from this queue.
    n->queue = TamselQueueOfMixerVoice(r->mixerVoice);
    r->position = AdpcmStreamedPosition;
    return true;
}
