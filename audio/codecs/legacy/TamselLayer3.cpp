/*
 * Decodes Layer III data into the sample blocks that mixer nodes are asked for. A node's process
 * function takes data from its stream queue or from memory, hands it to the driver in its context,
 * and the driver decodes whole frames and copies them out in pieces. The two nodes of a stereo
 * sound share one context: the first node decodes both channels and the second copies its samples
 * from the spill buffer, so the first must be created, and processed for each block, before the
 * second. The context is counted and goes with its last node.
 */
#include "audio/codecs/legacy/TamselLayer3.h"

#include "audio/codecs/legacy/TamselKernels.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSources.h"

#include <cstring>
#include <new>

using xj::audio::core::Layer3Memory;
using xj::audio::core::Layer3Variant;
using xj::audio::core::MpegFrameDecoder;
using xj::audio::core::QZLayer3FrameDecoder;

namespace {

// Fits the library's allocation hook to the signature the decoders call; the name they pass is
// dropped.
void* HookAllocate(uint32_t bytes, const char*) {
    return TamselAllocHook(bytes);
}

const Layer3Memory kHooks = {HookAllocate, TamselFreeHook};

constexpr int32_t kQzFrameSamples = 576;
// Spill positions are 16 bits wide. A write that starts at or below 63,487 can add 2,048 samples
// and still end at 65,535 without wrapping.
constexpr uint32_t kMaxSpillPosition = 0xFFFF - 2048;

QZLayer3FrameDecoder* Qz(TamselLayer3Driver* d) {
    return static_cast<QZLayer3FrameDecoder*>(d->core);
}

MpegFrameDecoder* Mpeg(TamselLayer3Driver* d) {
    return static_cast<MpegFrameDecoder*>(d->core);
}

// The bytes FF FE give -2. A caller that needs an unsigned field casts the result back to
// uint16_t.
int16_t Be16(const uint8_t* p) {
    return int16_t(uint16_t(p[0]) << 8 | p[1]);
}

// Channel c of the decoded frame, or null when the frame has no such channel.
const float* FrameChannel(TamselLayer3Driver* d, uint32_t c) {
    if (d->mpeg) {
        MpegFrameDecoder* m = Mpeg(d);
        return c < m->mChannels ? m->mOutput[c] : nullptr;
    }
    QZLayer3FrameDecoder* q = Qz(d);
    // The channels lie one after the other, 576 samples each, so channel 1 starts at index 576.
    return q->mDecodedFrame != nullptr && c < q->mChannels ? q->mDecodedFrame + c * kQzFrameSamples : nullptr;
}

float* WritableChannel(TamselLayer3Driver* d, uint32_t c) {
    return const_cast<float*>(FrameChannel(d, c));
}

void ZeroFrame(TamselLayer3Driver* d) {
    if (d->mpeg) {
        std::memset(Mpeg(d)->mOutput, 0, sizeof Mpeg(d)->mOutput);
    } else if (Qz(d)->mDecodedFrame != nullptr) {
        std::memset(Qz(d)->mDecodedFrame, 0, size_t(Qz(d)->mChannels) * kQzFrameSamples * sizeof(float));
    }
}

// Decodes the next frame: false when nothing more can be decoded from the
// data (a silent frame is still made available when the frame was refused).
bool DecodeNext(TamselLayer3Driver* d) {
    if (d->remaining <= 0) return false;
    const uint8_t* end = d->read + d->remaining;
    // Set again for each frame, since both the read pointer and the data block may have changed
    // since the last one.
    d->core->SetDataEnd(end);
    int32_t r;
    int32_t frameSamples = kQzFrameSamples;
    if (d->mpeg) {
        MpegFrameDecoder* m = Mpeg(d);
        r = 0;
        if (d->resetPending != 0) {
            r = m->BeginMpegStream(d->read);
            // The delay spans frames: with 576-sample frames the first is dropped whole and 529
            // samples of the second, which leaves 47 to deliver; of a 1,152-sample frame 47 are
            // left as well.
            d->skip = kTamselLayer3Delay;
            d->resetPending = 0;
        }
        m->mNextFrame = d->read;
        if (r >= 0) r = m->DecodeMpegFrame(&m->mOutput[0][0]);
        const uint8_t* next = m->mNextFrame;
        // Without progress the read loop would never end, and a position past the end would make
        // remaining negative.
        if (next == d->read || next < d->read || next > end) {
            // Nothing was consumed: the data ends here.
            d->remaining = 0;
            return false;
        }
        d->frameBytes = uint32_t(next - d->read);
        d->remaining -= int32_t(d->frameBytes);
        d->read = next;
        frameSamples = m->mLsf ? 576 : 1152;
        // The decoder did move on to a next frame, so the refused one becomes silence of the same
        // length and decoding continues after it.
        if (r < 0) ZeroFrame(d);
    } else {
        QZLayer3FrameDecoder* q = Qz(d);
        // The byte at read is the marker, which the decoder must not see; hence at least two bytes
        // are needed.
        const uint8_t* frame = d->read + 1;
        if (d->remaining < 2) {
            d->remaining = 0;
            return false;
        }
        // The first frame after a reset goes through BeginFrame; later ones only move the data
        // position, so the decoder carries on from the frame before.
        if (d->resetPending != 0) {
            r = q->BeginFrame(frame);
            if (r >= 0) r = q->DecodeFrame();
            d->skip = kTamselLayer3Delay;
            d->resetPending = 0;
        } else {
            q->SetDataPosition(frame);
            r = q->DecodeFrame();
        }
        if (r < 0) {
            // A refused frame plays as silence; the rest of the data cannot
            // be found without it, so the data ends after it.
            ZeroFrame(d);
            d->remaining = 0;
        } else {
            d->frameBytes = q->mFrameLength;
            // The extra byte is the marker: a frame length of 100 moves the read pointer by 101.
            d->remaining -= int32_t(d->frameBytes) + 1;
            d->read += d->frameBytes + 1;
        }
    }
    d->readIndex = 0;
    d->available = frameSamples;
    return true;
}

// A raw escape at the read pointer (QzLayer3 only).
void RawEscape(TamselLayer3Driver* d) {
    // Runs after a frame was decoded, when the read pointer is already past that frame, so the
    // escape that follows a frame can patch it before its samples are copied out.
    if (d->mpeg || d->remaining < 1 || d->read[0] != kTamselRawMarker) return;
    if (d->remaining < 5) {
        d->remaining = 0;
        return;
    }
    // The casts undo the sign of Be16, which gives both fields the range 0 to 65,535.
    const int32_t offset = uint16_t(Be16(d->read + 1));
    const int32_t count = uint16_t(Be16(d->read + 3));
    // Five header bytes, then two per sample and channel: 50 stereo samples make 205 bytes.
    const int64_t bytes = 5 + int64_t(count) * d->channels * 2;
    if (bytes > d->remaining) {
        // The next marker lies behind the escape and cannot be reached, so the data ends here.
        d->remaining = 0;
        return;
    }
    const int32_t at = d->available - offset;
    // With 576 samples available, offset 100 and count 50 replace samples 476 to 525. An escape
    // that fails this test changes no samples, but its bytes are still stepped over below.
    if (at >= 0 && count <= offset && at + count <= kQzFrameSamples) {
        const uint8_t* s = d->read + 5;
        for (int32_t i = 0; i < count; ++i)
            for (uint32_t c = 0; c < d->channels; ++c) {
                float* channel = WritableChannel(d, c);
                if (channel != nullptr) channel[at + i] = float(Be16(s + 2 * (i * d->channels + c)));
            }
    }
    d->remaining -= int32_t(bytes);
    d->read += bytes;
}

// ---- Contexts and nodes ----

struct Layer3Context {
    TamselLayer3Driver* driver;
    float* spill;
    uint32_t spillCapacity;
    // Index 0 is where the first channel writes next, index 1 where the second reads next. Both
    // return to 0 when the reader has caught up.
    uint16_t spillPosition[2];
    // 1 for a context with a single node, 2 once the second stereo channel has joined.
    int32_t references;
    // Sounds in memory.
    int32_t played;
    int32_t sampleCount;
    int32_t channels;
};

struct Layer3Node {
    // Must stay the first member: the mixer's node pointer is cast to Layer3Node and back.
    TamselMixerNode head;
    Layer3Context* context;
    int32_t length;   // samples of the current block
    int32_t position; // in it
    // Samples delivered by the last process call, reported to the queue at the start of the next
    // one.
    int32_t sinceReport;
    int32_t queue;
    // Null for a block without data, which plays as silence for its length.
    const uint8_t* block;
    uint8_t channels;      // of the sound
    uint8_t channelNumber; // of this voice in its sound
    uint8_t mpeg;
    // Sounds in memory.
    uint8_t looped;
    const uint8_t* data;
    const uint8_t* loopData;
    uint32_t dataBytes;
    int32_t loopStart;
    // Inclusive: the loop is loopEnd - loopStart + 1 samples long.
    int32_t loopEnd;
};

// The first channel's context, which its stereo partner created next shares.
Layer3Context* gPartner = nullptr;

// True for a mono sound, the first channel of a stereo sound and each channel of a larger one;
// these nodes own the use of a driver.
bool Decodes(const Layer3Node* n) {
    return n->channelNumber == 0 || n->channels > 2;
}

bool Stereo(const Layer3Node* n) {
    return n->channels == 2;
}

// The decoding channel's n samples: channel 0 into out, channel 1 of a
// stereo sound into the spill buffer.
int32_t DecodeInto(Layer3Node* n, float* out, int32_t count) {
    Layer3Context* c = n->context;
    float* spill = nullptr;
    if (Stereo(n)) {
        // Starting over at 0 gives up whatever the second channel has not copied yet.
        if (c->spillPosition[0] > kMaxSpillPosition) c->spillPosition[0] = c->spillPosition[1] = 0;
        void* array = c->spill;
        // The buffer may move when it grows, so the spill pointer is worked out only afterwards.
        // If it cannot grow, nothing is decoded and the channel gets silence.
        if (TamselGrowArray(&array, &c->spillCapacity, uint32_t(c->spillPosition[0]) + uint32_t(count),
                            sizeof(float)) != 0) {
            TamselClearFloats(out, count);
            return 0;
        }
        c->spill = static_cast<float*>(array);
        spill = c->spill + c->spillPosition[0];
    }
    const int32_t got = TamselLayer3Read(c->driver, out, spill, count);
    // A short read is filled up with zeros on both channels: 200 samples got out of 256 leave 56
    // zeros in each. The return value counts the decoded ones alone.
    TamselClearFloats(out + got, count - got);
    if (spill != nullptr) {
        TamselClearFloats(spill + got, count - got);
        c->spillPosition[0] = uint16_t(c->spillPosition[0] + count);
        if (c->spillPosition[0] == c->spillPosition[1]) c->spillPosition[0] = c->spillPosition[1] = 0;
    }
    return got;
}

// The second channel copies what the first left for it.
void CopySpill(Layer3Node* n, float* out, int32_t count) {
    Layer3Context* c = n->context;
    // Zero when the first channel has not run yet for this block; the copy is then all silence
    // rather than old samples.
    const int32_t ready = int32_t(c->spillPosition[0]) - int32_t(c->spillPosition[1]);
    const int32_t take = ready < count ? (ready > 0 ? ready : 0) : count;
    if (take > 0) std::memcpy(out, c->spill + c->spillPosition[1], size_t(take) * sizeof(float));
    TamselClearFloats(out + take, count - take);
    c->spillPosition[1] = uint16_t(c->spillPosition[1] + take);
    if (c->spillPosition[0] == c->spillPosition[1]) c->spillPosition[0] = c->spillPosition[1] = 0;
}

int32_t StreamedProcess(TamselMixerNode* node, int32_t wanted, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<Layer3Node*>(node);
    TamselReportPlayed(n->queue, n->channelNumber, &n->sinceReport);
    int32_t done = 0;
    while (done < wanted) {
        if (n->position >= n->length) {
            TamselTakenBlock b;
            // An empty queue ends the call early. Samples already written are followed by zeros;
            // if there are none, out is left untouched and 0 is returned.
            if (!TamselQueueTakeBlock(n->queue, n->channelNumber, &b)) {
                if (done > 0) TamselClearFloats(out + done, wanted - done);
                break;
            }
            n->block = b.data;
            // Masking the top bit keeps the length from turning negative.
            n->length = int32_t(b.count & 0x7FFFFFFFu);
            n->position = 0;
            if (Decodes(n) && b.data != nullptr) {
                TamselLayer3Driver* d = n->context->driver;
                // A block that does not continue the one before starts a new stream, so buffered
                // samples are dropped and the decoder delay is skipped again.
                if (b.continuation == 0) TamselLayer3Reset(d);
                // While the driver still has bytes and samples to deliver, it goes on with the
                // data it has, and only the node's length and position move to the new block.
                if (!TamselLayer3HoldsInput(d))
                    TamselLayer3SetInput(d, b.data, int32_t(b.bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : b.bytes),
                                         n->length);
            }
            continue;
        }
        const int32_t left = n->length - n->position;
        const int32_t k = wanted - done < left ? wanted - done : left;
        // Advances by the full k whatever the decoder delivers, since DecodeInto pads with zeros;
        // block timing does not depend on the data.
        n->position += k;
        if (n->block == nullptr)
            TamselClearFloats(out + done, k);
        else if (!Decodes(n))
            CopySpill(n, out + done, k);
        else
            DecodeInto(n, out + done, k);
        done += k;
    }
    n->sinceReport = done;
    return done;
}

int32_t MemoryProcess(TamselMixerNode* node, int32_t wanted, float*, float* out, uint8_t) {
    auto* n = reinterpret_cast<Layer3Node*>(node);
    Layer3Context* c = n->context;
    if (!n->looped) {
        // Each channel counts what it has played.
        if (n->position >= c->sampleCount) return -1;
        const int32_t left = c->sampleCount - n->position;
        const int32_t k = wanted < left ? wanted : left;
        if (Decodes(n))
            DecodeInto(n, out, k);
        else
            CopySpill(n, out, k);
        // With 1,000 samples and 256 wanted, the fourth call plays 232 and adds 24 zeros but still
        // reports 256; the fifth returns -1.
        TamselClearFloats(out + k, wanted - k);
        n->position += k;
        if (Decodes(n)) c->played = n->position;
        return wanted;
    }
    if (!Decodes(n)) {
        CopySpill(n, out, wanted);
        return wanted;
    }
    int32_t done = 0;
    bool restarted = false;
    while (done < wanted) {
        const int32_t got = DecodeInto(n, out + done, wanted - done);
        done += got;
        if (done >= wanted) break;
        // A read of nothing right at the loop end is normal and leads to a restart. Nothing again
        // after a restart means the loop data yields no samples, and going on would never end.
        if (got == 0 && restarted) break;
        restarted = true;
        TamselLayer3Driver* d = c->driver;
        // Cleared by hand instead of through TamselLayer3Reset, which would set resetPending and
        // drop another 1,105 samples at each loop.
        d->remaining = 0;
        d->limit = 0;
        d->available = 0;
        const uint32_t bytes = uint32_t(n->data + n->dataBytes - n->loopData);
        // The limit is one loop's length: loopStart 1000 and loopEnd 4999 give 4,000 samples.
        TamselLayer3SetInput(d, n->loopData, int32_t(bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : bytes),
                             n->loopEnd - n->loopStart + 1);
        c->played = n->loopStart;
    }
    TamselClearFloats(out + done, wanted - done);
    return wanted;
}

int32_t Layer3Position(TamselMixerNode* node) {
    const auto* n = reinterpret_cast<Layer3Node*>(node);
    // For sounds in memory both stereo nodes read the shared count; a streamed node gives its
    // position within the current block.
    return n->context != nullptr && n->data != nullptr ? n->context->played : n->position;
}

void Layer3Release(TamselMixerNode* node) {
    auto* n = reinterpret_cast<Layer3Node*>(node);
    Layer3Context* c = n->context;
    n->context = nullptr;
    if (c == nullptr) return;
    // A first channel released before its partner was created must not leave a dangling pointer
    // for a later second channel to pick up.
    if (gPartner == c) gPartner = nullptr;
    if (--c->references > 0) return;
    TamselFreeLayer3Driver(c->driver);
    TamselFree(c->spill);
    TamselFree(c);
}

// Shared set-up of every Layer III node.
bool CreateNode(TamselMixerNode* node, TamselCreation* r, bool mpeg, bool memory, const char* label) {
    auto* n = reinterpret_cast<Layer3Node*>(node);
    const int32_t channels = r->channels < 1 ? 1 : (r->channels > 6 ? 6 : r->channels);
    n->channels = uint8_t(channels);
    n->channelNumber = node->channel;
    n->mpeg = mpeg ? 1 : 0;
    const bool second = channels == 2 && node->channel != 0;
    Layer3Context* c = nullptr;
    if (second) {
        c = gPartner;
        gPartner = nullptr;
        // A second channel without a waiting first one is refused, as it would have nothing to
        // copy from. Taking the pointer clears it, so a context is joined at most once.
        if (c == nullptr) return false;
        c->references = 2;
    } else {
        c = static_cast<Layer3Context*>(TamselAllocate(sizeof(Layer3Context), label));
        if (c == nullptr) return false;
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        // Only a stereo sound gets a two-channel driver; each node of a six-channel sound gets a
        // mono driver of its own.
        c->driver = TamselNewLayer3Driver(mpeg, uint8_t(channels == 2 ? 2 : 1));
        if (c->driver == nullptr) {
            TamselFree(c);
            return false;
        }
        c->references = 1;
        c->sampleCount = r->sampleCount;
        c->channels = channels;
        // Cleared for other channel counts too, so that a second channel cannot join an older,
        // unrelated sound.
        gPartner = channels == 2 ? c : nullptr;
    }
    n->context = c;
    node->destroy = Layer3Release;
    node->process = memory ? MemoryProcess : StreamedProcess;
    n->queue = memory ? -1 : TamselQueueOfMixerVoice(r->mixerVoice);
    r->position = Layer3Position;
    // The second stereo node shares the driver the first has already supplied, so it must not set
    // the input again.
    if (memory && !second) {
        TamselLayer3SetInput(c->driver, r->data,
                             int32_t(r->dataBytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : r->dataBytes),
                             r->sampleCount);
    }
    return true;
}

bool CreateQzStreamed(TamselMixerNode* node, TamselCreation* r) {
    return CreateNode(node, r, false, false, "qzlayer3pdecode");
}

bool CreateMpegStreamed(TamselMixerNode* node, TamselCreation* r) {
    return CreateNode(node, r, true, false, "mpegdecode");
}

bool CreateQzOneShot(TamselMixerNode* node, TamselCreation* r) {
    if (r->data == nullptr) return false;
    if (!CreateNode(node, r, false, true, r->channels == 2 ? "StereoQzLayer3Decode" : "MonoQzLayer3Decode"))
        return false;
    auto* n = reinterpret_cast<Layer3Node*>(node);
    n->data = r->data;
    n->dataBytes = r->dataBytes;
    return true;
}

bool CreateQzLooped(TamselMixerNode* node, TamselCreation* r) {
    // The loop start must lie within the data, because the bytes left for the loop are computed as
    // the distance from it to the end.
    if (r->data == nullptr || r->loopData == nullptr || r->loopData < r->data ||
        r->loopData > r->data + r->dataBytes)
        return false;
    if (!CreateNode(node, r, false, true,
                    r->channels == 2 ? "StereoLoopedQZLayer3Decode" : "LoopQZLayer3Decode"))
        return false;
    auto* n = reinterpret_cast<Layer3Node*>(node);
    n->looped = 1;
    n->data = r->data;
    n->loopData = r->loopData;
    n->dataBytes = r->dataBytes;
    n->loopStart = r->loopStart;
    n->loopEnd = r->loopEnd;
    // Replaces the limit taken from sampleCount: the first pass plays samples 0 to loopEnd, so
    // loopEnd 4999 allows 5,000, before MemoryProcess switches to the loop data.
    if (Decodes(n)) n->context->driver->limit = r->loopEnd + 1;
    return true;
}

} // namespace

// ---- The frame driver ----------------------------------------------------------------------------------

TamselLayer3Driver* TamselNewLayer3Driver(bool mpeg, uint8_t channels) {
    auto* d = static_cast<TamselLayer3Driver*>(TamselAllocHook(sizeof(TamselLayer3Driver)));
    if (d == nullptr) return nullptr;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    void* at =
        mpeg ? TamselAllocHook(sizeof(MpegFrameDecoder)) : TamselAllocHook(sizeof(QZLayer3FrameDecoder));
    if (at == nullptr) {
        TamselFreeHook(d);
        return nullptr;
    }
    if (mpeg)
        d->core = new (at) MpegFrameDecoder(Layer3Variant::kA, &kHooks);
    else
        d->core = new (at) QZLayer3FrameDecoder(Layer3Variant::kA, &kHooks);
    d->mpeg = mpeg;
    d->channels = channels == 2 ? 2 : 1;
    // Makes the first frame begin a stream and skip the decoder delay.
    d->resetPending = 1;
    return d;
}

void TamselFreeLayer3Driver(TamselLayer3Driver* d) {
    if (d == nullptr) return;
    if (d->core != nullptr) {
        // The decoder was built in hook memory with placement new, so its destructor is called by
        // its concrete type before the memory goes back to the hook.
        if (d->mpeg)
            Mpeg(d)->~MpegFrameDecoder();
        else
            Qz(d)->~QZLayer3FrameDecoder();
        TamselFreeHook(d->core);
    }
    TamselFreeHook(d);
}

// Leaves the decoder itself alone; DecodeNext restarts it when the next data arrives.
void TamselLayer3Reset(TamselLayer3Driver* d) {
    d->remaining = 0;
    d->limit = 0;
    d->available = 0;
    d->resetPending = 1;
}

bool TamselLayer3HoldsInput(const TamselLayer3Driver* d) {
    // Data whose bytes are used up cannot deliver what its limit still asks.
    return d->remaining > 0 && d->limit != 0;
}

int TamselLayer3SetInput(TamselLayer3Driver* d, const uint8_t* data, int32_t bytes, int32_t limit) {
    if (d->mpeg) {
        // These checks come before the driver's fields are changed, so refused data leaves the
        // current read position and limit in place. QzLayer3 data is taken without them and
        // replaces what is held.
        if (TamselLayer3HoldsInput(d)) return -1;
        if (data == nullptr || bytes < 4) return -2;
        MpegFrameDecoder* m = Mpeg(d);
        const uint32_t header =
            uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        if (m->ParseHeader(header) < 0 || m->mLayer != 3) return -2;
    }
    d->read = data;
    d->remaining = data != nullptr && bytes > 0 ? bytes : 0;
    d->limit = limit;
    // Decoded samples not yet delivered are dropped, but skip and resetPending stay, so a delay
    // not yet used up continues in the new data.
    d->available = 0;
    return 0;
}

int32_t TamselLayer3Read(TamselLayer3Driver* d, float* out0, float* out1, int32_t n) {
    // A negative limit means no limit; otherwise n is cut to it, and a limit of 0 delivers nothing
    // even if samples are available.
    if (d->limit >= 0) {
        if (d->limit == 0) return 0;
        if (n > d->limit) n = d->limit;
    }
    int32_t delivered = 0;
    while (n > 0) {
        if (d->available <= 0 && !DecodeNext(d)) break;
        RawEscape(d);
        // The whole frame falls within the delay: a skip of 1,105 drops 576 samples and leaves 529
        // for the next frame.
        if (d->skip >= d->available) {
            d->skip -= d->available;
            d->available = 0;
            continue;
        }
        d->readIndex += d->skip;
        d->available -= d->skip;
        d->skip = 0;
        const int32_t k = d->available < n ? d->available : n;
        float* outs[2] = {out0, out1};
        for (uint32_t c = 0; c < d->channels; ++c) {
            // A mono caller may pass null for the second output.
            if (outs[c] == nullptr) continue;
            const float* source = FrameChannel(d, c);
            if (source != nullptr)
                std::memcpy(outs[c] + delivered, source + d->readIndex, size_t(k) * sizeof(float));
            else
                TamselClearFloats(outs[c] + delivered, k);
        }
        d->readIndex += k;
        d->available -= k;
        if (d->limit >= 0) d->limit -= k;
        n -= k;
        delivered += k;
    }
    return delivered;
}

// ---- Registration ---------------------------------------------------------------------------------------

void TamselRegisterQzLayer3() {
    // The second number is the kind of sound: 0 one-shot, 1 looped, 2 streamed. The size passed
    // must cover the whole Layer3Node, since the creators cast the mixer's node to it.
    TamselSetCodecCell(5, 0, CreateQzOneShot, sizeof(Layer3Node));
    TamselSetCodecCell(5, 1, CreateQzLooped, sizeof(Layer3Node));
    TamselSetCodecCell(5, 2, CreateQzStreamed, sizeof(Layer3Node));
}

void TamselRegisterMpeg() {
    TamselSetCodecCell(4, 2, CreateMpegStreamed, sizeof(Layer3Node));
}
