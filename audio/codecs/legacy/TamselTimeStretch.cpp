/*
 * Works on each pull in two passes. A dry run of the splice decisions finds how much input the
 * pull needs, that much is pulled, and then the same decisions are made for real to build chunks
 * in the node's output buffer. What a pull leaves over stays in the node: finished samples in the
 * output buffer, and a segment already read for a splice in the hold buffer. Both passes must
 * decide alike, or the input pulled will not match the input read.
 */
#include "audio/codecs/legacy/TamselTimeStretch.h"

#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t ByteAt(const uint8_t* data, uint32_t bytes, uint32_t offset) {
    return offset < bytes ? data[offset] : 0;
}

// Capping at one segment keeps a spliced chunk within the output buffer's two segments. With N =
// 100, byte 30 gives 80, and byte 60 gives 110, cut to 100.
int32_t SpliceOffset(const uint8_t* data, uint32_t bytes, uint32_t cursor, int32_t segment) {
    const int32_t o = segment / 2 + ByteAt(data, bytes, cursor);
    return o > segment ? segment : o;
}

// Blends A with the same signal read o samples later, running on from A into B. For an insert the
// weight falls from 1, so the blend starts at a[o], right after the samples already copied, and
// ends near A's own end, where B follows. For a drop it rises from 0, starting at a[0] and ending
// just before b[o].
void Crossfade(int32_t d, const float* a, const float* b, float* out, int32_t n) {
    const int32_t o = d < 0 ? -d : d;
    const float step = 1.0f / float(n);
    float w = d <= 0 ? 0.0f : 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float s = i < n - o ? a[i + o] : b[i - (n - o)];
        out[i] = w * s + (1.0f - w) * a[i];
        if (d <= 0)
            w += step;
        else
            w -= step;
    }
}

// Builds one chunk into the output buffer from the input run (or the held
// segment); returns the input consumed.
int32_t Segment(TamselStretchNode* n, int32_t d, const float* input) {
    // The output buffer is overwritten from its start, so this may run only once it is empty;
    // Produce drains it before each call.
    const int32_t seg = n->segment;
    const float* a = n->held > 0 ? n->hold : input;
    const float* b = n->held > 0 ? input : input + seg;
    const int32_t fromInput = n->held > 0 ? 0 : seg; // A's samples taken from the input
    int32_t length;
    int32_t consumed;
    if (d == 0) {
        std::memcpy(n->output, a, size_t(seg) * sizeof(float));
        length = seg;
        n->remaining -= seg;
        consumed = fromInput;
    } else if (d > 0) {
        std::memcpy(n->output, a, size_t(d) * sizeof(float));
        Crossfade(d, a, b, n->output + d, seg);
        length = seg + d;
        n->remaining -= seg;
        // B was read for the blend but is not used up, as it is the next segment's A. With N = 100
        // and d = 80, 180 samples come out for 100 consumed.
        consumed = fromInput;
    } else {
        const int32_t o = -d;
        Crossfade(d, a, b, n->output, seg);
        std::memcpy(n->output + seg, b + o, size_t(seg - o) * sizeof(float));
        // Both segments are used up: with N = 100 and d = -80, 120 samples come out for 200.
        length = 2 * seg - o;
        n->remaining -= 2 * seg;
        consumed = fromInput + seg;
    }
    n->held = 0;
    n->readPosition = 0;
    n->available = length;
    return consumed;
}

int32_t TakeAvailable(TamselStretchNode* n, float* out, int32_t wanted) {
    const int32_t k = wanted < n->available ? wanted : n->available;
    if (k > 0) std::memcpy(out, n->output + n->readPosition, size_t(k) * sizeof(float));
    n->readPosition += k;
    n->available -= k;
    return k > 0 ? k : 0;
}

// Produces up to count samples into out from the input run.
int32_t Produce(TamselStretchNode* n, float* out, int32_t count, const float* input) {
    int32_t written = TakeAvailable(n, out, count);
    const int32_t seg = n->segment;
    bool decided = false;
    int32_t last = 0;
    while (written < count && n->remaining >= seg) {
        // A splice reads two segments, so a last lone one is copied unchanged, and neither the
        // cursor nor the error moves.
        const int32_t d = n->remaining < 2 * seg
                              ? 0
                              : TamselStretchDecide(n->data, n->bytes, &n->cursor, &n->error, seg, n->rate);
        input += Segment(n, d, input);
        decided = true;
        last = d;
        written += TakeAvailable(n, out + written, count - written);
    }
    // An insert has read the segment after it, which is already pulled from the source, so it is
    // kept as A for the next call.
    if (decided && last > 0) {
        std::memcpy(n->hold, input, size_t(seg) * sizeof(float));
        n->held = seg;
        input += seg;
    }
    if (written < count && n->remaining > 0) {
        const int32_t t = count - written < n->remaining ? count - written : n->remaining;
        std::memcpy(out + written, input, size_t(t) * sizeof(float));
        n->remaining -= t;
        written += t;
    }
    return written;
}

bool GrowInput(TamselStretchNode* n, int32_t need) {
    // A need of 2000 gives 1984 + 64 + 2 = 2050 floats; the 2 make room for the caller's start at
    // input + 2.
    const uint32_t floats = (uint32_t(need) & ~63u) + 64u + 2u;
    if (n->inputCapacity >= floats) return true;
    void* block = TamselAllocate(floats * uint32_t(sizeof(float)), "Time Stretch Input Buffer");
    // The old buffer is freed only once the new one exists, so a failure leaves the node as it
    // was.
    if (block == nullptr) return false;
    TamselFree(n->input);
    n->input = static_cast<float*>(block);
    n->inputCapacity = floats;
    return true;
}

int32_t StretchProcess(TamselMixerNode* node, int32_t count, float* scratch, float* out, uint8_t) {
    auto* n = reinterpret_cast<TamselStretchNode*>(node);
    if (n->remaining <= 0) {
        // The data is exhausted: the input's end is forwarded as silence.
        const int32_t r = TamselPullInput(node, 200, scratch, out);
        if (r > 0) std::memset(out, 0, size_t(count) * sizeof(float));
        return r;
    }
    const int32_t need = TamselStretchNeed(n, count);
    // Tested before anything is pulled or decided, so returning 0 leaves the node's position
    // unchanged.
    if (n->streamQueue >= 0 && (!TamselIsRunning() || TamselQueueSampleTotal(n->streamQueue) < need))
        return 0;
    float* input = scratch;
    if (need > 0) {
        if (need * 4 > n->pullLimit) {
            if (!GrowInput(n, need)) return 0;
            input = n->input + 2;
        }
        const int32_t r = TamselPullInput(node, need, input, out);
        if (r <= 0) return r;
    }
    const int32_t produced = Produce(n, out, count, input);
    if (produced < count) std::memset(out + produced, 0, size_t(count - produced) * sizeof(float));
    return count;
}

void StretchDestroy(TamselMixerNode* node) {
    auto* n = reinterpret_cast<TamselStretchNode*>(node);
    TamselFree(n->input);
    n->input = nullptr;
    n->inputCapacity = 0;
}

} // namespace

int32_t TamselStretchDecide(const uint8_t* data, uint32_t bytes, uint32_t* cursor, float* error,
                            int32_t segment, float rate) {
    const int32_t o = SpliceOffset(data, bytes, *cursor, segment);
    const float n = float(segment);
    // With N = 100, o = 80 and rate 1.25, the first segment gives keep -25 against insert 55 and
    // is kept. The second gives keep -50 against insert 30, so 80 samples are inserted and the
    // error becomes 30.
    const float keep = *error + n - n * rate;
    if (rate >= 1.0f) {
        const float insert = *error + float(segment + o) - n * rate;
        *cursor += 1;
        if (std::fabs(insert) <= std::fabs(keep)) {
            *error = insert;
            return o;
        }
        *error = keep;
        return 0;
    }
    // A drop uses two segments, hence twice the rate term here and two cursor steps below.
    const float drop = *error + float(2 * segment - o) - 2.0f * n * rate;
    if (std::fabs(drop) <= std::fabs(keep)) {
        *error = drop;
        *cursor += 2;
        return -o;
    }
    *error = keep;
    *cursor += 1;
    return 0;
}

int32_t TamselStretchNeed(const TamselStretchNode* n, int32_t count) {
    int32_t wanted = count - n->available;
    if (wanted <= 0) return 0;
    uint32_t cursor = n->cursor;
    float error = n->error;
    int32_t remaining = n->remaining;
    const int32_t seg = n->segment;
    int64_t total = 0;
    bool decided = false;
    int32_t last = 0;
    // Mirrors Produce on copies of the state. Continuing the example at TamselStretchDecide, a
    // count of 256 takes one kept segment (156 still wanted) and one insert of 180, so 200 samples
    // are used, plus 100 of look-ahead: 300 in all.
    while (wanted > 0 && remaining >= seg) {
        const int32_t d =
            remaining < 2 * seg ? 0 : TamselStretchDecide(n->data, n->bytes, &cursor, &error, seg, n->rate);
        if (d < 0) {
            total += 2 * seg;
            remaining -= 2 * seg;
            wanted -= 2 * seg + d;
        } else {
            total += seg;
            remaining -= seg;
            wanted -= seg + d;
        }
        decided = true;
        last = d;
    }
    if (decided && last > 0) total += seg;
    if (wanted > 0 && remaining > 0) total += wanted < remaining ? wanted : remaining;
    // The held segment was pulled earlier but is still counted in remaining.
    total -= n->held;
    return total > 0 ? int32_t(total) : 0;
}

bool TamselStretchInit(TamselStretchNode* n, const uint8_t* data, uint32_t bytes, int32_t mixerVoice) {
    if (data == nullptr || bytes < 6 || data[1] == 0) return false;
    n->head.process = StretchProcess;
    n->head.destroy = StretchDestroy;
    // Only the pointer is kept, so the data must outlive the node.
    n->data = data;
    n->bytes = bytes;
    n->cursor = 6;
    n->streamQueue = mixerVoice < 0 ? -1 : TamselQueueOfMixerVoice(mixerVoice);
    // At rate 1 with no error, keeping costs 0 and always wins, so the signal passes unchanged.
    n->rate = 1.0f;
    n->error = 0.0f;
    n->segment = 2 * int32_t(data[1]);
    const int32_t remaining =
        int32_t(uint32_t(data[2]) << 24 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 8 | data[5]);
    n->remaining = remaining > 0 ? remaining : 0;
    n->held = n->available = n->readPosition = 0;
    n->input = nullptr;
    n->inputCapacity = 0;
    n->pullLimit = kTamselStretchPullLimit;
    return true;
}
