/*
 * Builds and runs the filter nodes of a mixer voice: low-pass, high-pass, resampler and user
 * filters, kept in a doubly linked chain. The mixer calls the head, each filter pulls its input
 * from the next node and works on what comes back, so sound travels from the tail to the head. The
 * voice-level calls make a node on first use, insert it by its order key and afterwards change
 * only its settings, so the sample history carries over. The resampler is the one filter that asks
 * for a different number of samples than it returns.
 */
#include "audio/codecs/legacy/TamselNodes.h"

#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

// ---- Chains -------------------------------------------------------------------------------------------

void TamselInsertNode(TamselMixerNode** head, TamselMixerNode* node) {
    // The search stops at the first key that is not smaller, so a node with an equal key goes in
    // front of the older one, nearer the mixer, and processes after it.
    if (head == nullptr || node == nullptr) return;
    TamselMixerNode* prev = nullptr;
    TamselMixerNode* at = *head;
    while (at != nullptr && at->order < node->order) {
        prev = at;
        at = at->next;
    }
    node->next = at;
    node->prev = prev;
    if (at != nullptr) at->prev = node;
    if (prev != nullptr)
        prev->next = node;
    else
        *head = node;
}

// Only unlinks; the caller still owns the node and has to destroy and free it.
void TamselRemoveNode(TamselMixerNode** head, TamselMixerNode* node) {
    if (head == nullptr || node == nullptr) return;
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    if (*head == node) *head = node->next;
    node->next = node->prev = nullptr;
}

TamselMixerNode* TamselAllocNode(uint32_t bytes, const char* label, uint16_t order) {
    // A size below the header would let the writes to its fields run past the block.
    if (bytes < sizeof(TamselMixerNode)) return nullptr;
    auto* node = static_cast<TamselMixerNode*>(TamselAllocate(bytes, label));
    if (node == nullptr) return nullptr;
    // Zeroing also clears the filter state behind the header. process is null as well, so the
    // caller must set it before the node can be pulled.
    std::memset(static_cast<void*>(node), 0, bytes);
    node->order = order;
    return node;
}

namespace {

// slot is the voice's own pointer to the node, passed by reference so that it is null afterwards.
// The node is unlinked first, so the chain never leads to freed memory.
void DropNode(TamselMixerVoice* v, TamselMixerNode*& slot) {
    if (slot == nullptr) return;
    TamselRemoveNode(&v->chain, slot);
    if (slot->destroy != nullptr) slot->destroy(slot);
    TamselFree(slot);
    slot = nullptr;
}

bool UseSse() {
    return (TamselFeatureFlags() & 2u) != 0;
}

// ---- Low-pass ----

int32_t LowpassProcess(TamselMixerNode* node, int32_t count, float* scratch, float* out, uint8_t) {
    auto* n = reinterpret_cast<TamselLowpassNode*>(node);
    // The input lands in scratch, and out serves as the input's spare buffer until the loop
    // overwrites it. The high-pass does the same.
    const int32_t r = TamselPullInput(node, count, scratch, out);
    if (r <= 0) return r;
    float y = n->y;
    const float a = n->a;
    const float b = n->b;
    for (int32_t i = 0; i < count; ++i) {
        // One-pole smoothing. With a = 0.75 and b = 0.25, a steady input of 1000 gives 250, 437.5
        // and so on towards 1000. y is kept in the node so that blocks join without a step.
        y = a * y + b * scratch[i];
        out[i] = y;
    }
    n->y = y;
    return count;
}

// ---- High-pass ----

int32_t HighpassProcess(TamselMixerNode* node, int32_t count, float* scratch, float* out, uint8_t) {
    auto* n = reinterpret_cast<TamselHighpassNode*>(node);
    int32_t r = TamselPullInput(node, count, scratch, out);
    if (r <= 0) return r;
    if (r > count) r = count;
    // Nine taps, symmetric around h4, so five coefficients are enough and the output lags the
    // input by four samples. h1 is the newest stored sample and h8 the oldest.
    const float c0 = n->c[0], c1 = n->c[1], c2 = n->c[2], c3 = n->c[3], c4 = n->c[4];
    float h1 = n->h[0], h2 = n->h[1], h3 = n->h[2], h4 = n->h[3];
    float h5 = n->h[4], h6 = n->h[5], h7 = n->h[6], h8 = n->h[7];
    for (int32_t i = 0; i < r; ++i) {
        const float x = scratch[i];
        out[i] = (x + h8) * c0 + (h1 + h7) * c1 + (h2 + h6) * c2 + (h3 + h5) * c3 + h4 * c4;
        // Shifted from the oldest end; the other order would copy x into every place.
        h8 = h7;
        h7 = h6;
        h6 = h5;
        h5 = h4;
        h4 = h3;
        h3 = h2;
        h2 = h1;
        h1 = x;
    }
    n->h[0] = h1;
    n->h[1] = h2;
    n->h[2] = h3;
    n->h[3] = h4;
    n->h[4] = h5;
    n->h[5] = h6;
    n->h[6] = h7;
    n->h[7] = h8;
    return r;
}

// ---- Resampler ----

inline void Advance(TamselResampleCursor* c, uint32_t integerStep, uint32_t fractionStep) {
    // The fraction is 32 bits wide and wraps, and a sum smaller than before shows the carry:
    // 0xC0000000 + 0x80000000 leaves 0x40000000 and moves the index one further.
    const uint32_t f = c->fraction + fractionStep;
    c->index += integerStep + (f < c->fraction ? 1u : 0u);
    c->fraction = f;
}

// A Catmull-Rom curve through four neighbours: f = 0 gives p1 and f = 1 gives p2, so successive
// segments meet.
inline float CubicValue(float f, float p0, float p1, float p2, float p3) {
    const float f2 = f * f;
    const float f3 = f2 * f;
    return p1 + f * 0.5f * (p2 - p0) + f2 * (p0 + 2.0f * p2 - 0.5f * (p3 + 5.0f * p1)) +
           f3 * 0.5f * (3.0f * (p1 - p2) - p0 + p3);
}

inline __m128 CubicValue4(__m128 f, __m128 p0, __m128 p1, __m128 p2, __m128 p3) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 three = _mm_set1_ps(3.0f);
    const __m128 five = _mm_set1_ps(5.0f);
    const __m128 f2 = _mm_mul_ps(f, f);
    const __m128 f3 = _mm_mul_ps(f2, f);
    __m128 v = _mm_add_ps(p1, _mm_mul_ps(_mm_mul_ps(f, half), _mm_sub_ps(p2, p0)));
    const __m128 b = _mm_sub_ps(_mm_add_ps(p0, _mm_mul_ps(two, p2)),
                                _mm_mul_ps(half, _mm_add_ps(p3, _mm_mul_ps(five, p1))));
    v = _mm_add_ps(v, _mm_mul_ps(f2, b));
    const __m128 c = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(p1, p2)), p0), p3);
    return _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(f3, half), c));
}

// Steps are 16.16 fixed point. Between blocks the node keeps four input samples: lead of them (1
// for cubic, 0 for linear) lie before the read position and the others ahead of it. The first pull
// fetches that look-ahead in addition.
int32_t ResampleProcess(TamselMixerNode* node, int32_t count, float* scratch, float* out, uint8_t) {
    auto* n = reinterpret_cast<TamselResampleNode*>(node);
    const uint32_t lead = n->lead;
    // After silence or an end the history is zero and counts as primed, so the next block starts
    // from four zero samples and does not fetch the look-ahead again.
    const auto failed = [n](int32_t r) {
        n->primed = 1;
        n->history[0] = n->history[1] = n->history[2] = n->history[3] = 0.0f;
        return r;
    };
    // A step of exactly 1.0 needs no interpolation, so the input is pulled straight into out. This
    // writes count + 4 - lead floats, up to 260 for a full block, so out must be longer than
    // count.
    if (n->step == 0x10000) {
        int32_t r;
        if (n->primed == 0) {
            r = TamselPullInput(node, count + 4 - int32_t(lead), out, scratch);
        } else {
            // The samples read ahead last time come first, then the new ones follow directly. For
            // cubic, history[0] was already played and is left out.
            for (uint32_t k = lead; k < 4; ++k)
                out[k - lead] = n->history[k];
            r = TamselPullInput(node, count, out + 4 - lead, scratch);
        }
        if (r <= 0) return failed(r);
        // Keeps the last sample played (cubic only) and the look-ahead, the same layout that the
        // interpolating path uses.
        std::memcpy(n->history, out + count - int32_t(lead), sizeof n->history);
        n->primed = 1;
        return count;
    }
    // The number of whole input samples this block moves past: 256 outputs at step 0x18000 from
    // position 0 need 384.
    uint32_t need = (n->step * uint32_t(count) + n->position) >> 16;
    float* fill;
    if (n->primed == 0) {
        // Nothing is stored yet, so the look-ahead is fetched too, and the sample before the first
        // one is taken as 0. In both cases scratch ends up holding need + 4 samples.
        need += 4 - lead;
        for (uint32_t k = 0; k < lead; ++k)
            scratch[k] = 0.0f;
        fill = scratch + lead;
    } else {
        std::memcpy(scratch, n->history, sizeof n->history);
        fill = scratch + 4;
    }
    // At a small step a short block can stay between samples already held; then nothing is pulled.
    if (need >= 1) {
        const int32_t r = TamselPullInput(node, int32_t(need), fill, out);
        if (r <= 0) return failed(r);
    }
    n->primed = 1;
    // The kernels see the current sample at index 0, and cubic also reads index -1, which lead
    // leaves room for.
    const float* source = scratch + lead;
    TamselResampleCursor cursor{0, n->position << 16};
    // The step is split for the 32-bit cursor: 0x18000 becomes 1 whole sample and a fraction of
    // 0x80000000.
    n->kernel(count, source, out, &cursor, n->step >> 16, n->step << 16);
    n->position = cursor.fraction >> 16;
    // Equals scratch + index, the four samples around the new read position, which the next block
    // copies to the front of scratch.
    std::memcpy(n->history, source + (cursor.index & 0xFFFFu) - lead, sizeof n->history);
    return count;
}

// The main slot of a slot's voice.
int32_t MainSlot(int32_t slot) {
    // -1 for a slot without a voice; a voice with no main slot is its own.
    const TamselVoice* v = TamselVoiceAt(slot);
    if (v == nullptr) return -1;
    return v->mainSlot >= 0 ? v->mainSlot : slot;
}

} // namespace

// ---- Interpolation kernels ----------------------------------------------------------------------------

void TamselResampleLinear(int32_t count, const float* s, float* out, TamselResampleCursor* c,
                          uint32_t integerStep, uint32_t fractionStep) {
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t i = c->index;
        // The factor is about 1/2^32, so a fraction of 0x80000000 reads halfway between s[i] and
        // s[i + 1].
        const double f = double(c->fraction) * double(2.3283064e-10f);
        out[k] = float(double(s[i]) + (double(s[i + 1]) - double(s[i])) * f);
        Advance(c, integerStep, fractionStep);
    }
}

void TamselResampleLinearSse(int32_t count, const float* s, float* out, TamselResampleCursor* c,
                             uint32_t integerStep, uint32_t fractionStep) {
    const __m128 scale = _mm_set1_ps(4.656613e-10f);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        uint32_t idx[4];
        int32_t frac[4];
        for (int j = 0; j < 4; ++j) {
            idx[j] = c->index;
            // _mm_cvtepi32_ps converts signed integers, so the top bit has to be clear. Halving
            // the fraction ensures that, and the scale of about 1/2^31 makes up for it.
            frac[j] = int32_t(c->fraction >> 1);
            Advance(c, integerStep, fractionStep);
        }
        const __m128 s0 = _mm_setr_ps(s[idx[0]], s[idx[1]], s[idx[2]], s[idx[3]]);
        const __m128 s1 = _mm_setr_ps(s[idx[0] + 1], s[idx[1] + 1], s[idx[2] + 1], s[idx[3] + 1]);
        const __m128 f =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frac))), scale);
        _mm_storeu_ps(out + k, _mm_add_ps(s0, _mm_mul_ps(_mm_sub_ps(s1, s0), f)));
    }
    // The last one to three samples, by the same formula and cursor.
    for (; k < count; ++k) {
        const uint32_t i = c->index;
        const float f = float(int32_t(c->fraction >> 1)) * 4.656613e-10f;
        out[k] = s[i] + (s[i + 1] - s[i]) * f;
        Advance(c, integerStep, fractionStep);
    }
}

void TamselResampleCubic(int32_t count, const float* s, float* out, TamselResampleCursor* c,
                         uint32_t integerStep, uint32_t fractionStep) {
    // Only the top 16 bits of the fraction are carried (the step's low 16
    // bits are always zero, so nothing is lost).
    uint32_t fraction16 = c->fraction >> 16;
    const uint32_t step16 = fractionStep >> 16;
    uint32_t index = c->index;
    for (int32_t k = 0; k < count; ++k) {
        const double f = double(fraction16) * double(0.000015258f);
        // The index is made signed before the subtraction: at index 0 this must read s[-1], while
        // unsigned arithmetic would wrap to a huge offset.
        const double p0 = s[int32_t(index) - 1], p1 = s[index], p2 = s[index + 1], p3 = s[index + 2];
        out[k] = float(p1 + f * 0.5 * (p2 - p0) + f * f * (p0 + 2.0 * p2 - 0.5 * (p3 + 5.0 * p1)) +
                       f * f * f * 0.5 * (3.0 * (p1 - p2) - p0 + p3));
        // Bit 16 is the carry: 0xC000 + 0x8000 = 0x14000 moves the index one further and leaves
        // 0x4000.
        fraction16 += step16;
        index += integerStep + (fraction16 >> 16);
        fraction16 &= 0xFFFFu;
    }
    c->index = index;
    c->fraction = fraction16 << 16;
}

void TamselResampleCubicSse(int32_t count, const float* s, float* out, TamselResampleCursor* c,
                            uint32_t integerStep, uint32_t fractionStep) {
    const __m128 scale = _mm_set1_ps(4.656613e-10f);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        int32_t idx[4];
        int32_t frac[4];
        for (int j = 0; j < 4; ++j) {
            // Signed, so that idx - 1 is -1 for the first sample of a block.
            idx[j] = int32_t(c->index);
            frac[j] = int32_t(c->fraction >> 1);
            Advance(c, integerStep, fractionStep);
        }
        const __m128 p0 = _mm_setr_ps(s[idx[0] - 1], s[idx[1] - 1], s[idx[2] - 1], s[idx[3] - 1]);
        const __m128 p1 = _mm_setr_ps(s[idx[0]], s[idx[1]], s[idx[2]], s[idx[3]]);
        const __m128 p2 = _mm_setr_ps(s[idx[0] + 1], s[idx[1] + 1], s[idx[2] + 1], s[idx[3] + 1]);
        const __m128 p3 = _mm_setr_ps(s[idx[0] + 2], s[idx[1] + 2], s[idx[2] + 2], s[idx[3] + 2]);
        const __m128 f =
            _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frac))), scale);
        _mm_storeu_ps(out + k, CubicValue4(f, p0, p1, p2, p3));
    }
    for (; k < count; ++k) {
        const int32_t i = int32_t(c->index);
        const float f = float(int32_t(c->fraction >> 1)) * 4.656613e-10f;
        out[k] = CubicValue(f, s[i - 1], s[i], s[i + 1], s[i + 2]);
        Advance(c, integerStep, fractionStep);
    }
}

// ---- Voice-level calls ----------------------------------------------------------------------------------

void TamselSetLowpass(int32_t mixerVoice, float cutoff) {
    TamselMixerVoice* v = TamselMixerVoiceAt(mixerVoice);
    if (v == nullptr) return;
    // 1.0 or more is no filter; so is a negative (or unreadable) setting, the
    // library's "none".
    if (!(cutoff >= 0.0f) || cutoff >= 1.0f) {
        DropNode(v, v->lowpassNode);
        return;
    }
    // An existing node keeps its y, so the filter runs on smoothly when the cutoff changes.
    if (v->lowpassNode == nullptr) {
        TamselMixerNode* node =
            TamselAllocNode(sizeof(TamselLowpassNode), "Mixer Lowpass Filter State", kTamselLowpassKey);
        if (node == nullptr) return;
        node->process = LowpassProcess;
        TamselInsertNode(&v->chain, node);
        v->lowpassNode = node;
    }
    auto* n = reinterpret_cast<TamselLowpassNode*>(v->lowpassNode);
    const float rate = float(TamselMixerOutputRate());
    const int32_t top = int32_t(std::lrint(rate * cutoff));
    const int32_t bottom = int32_t(std::lrint(rate));
    // The share of each new sample, rounded to whole Hz: at 48000 and a cutoff of 0.25 it is 12000
    // / 48000 = 0.25. A cutoff of 0 gives b = 0 and a = 1, which holds y where it is.
    const float c = bottom > 0 ? float(top * 128 * 2) / float(bottom * 256) : 0.0f;
    n->b = c;
    // a and b add up to 1, so a constant signal keeps its level.
    n->a = 1.0f - c;
}

void TamselSetSlotLowpassHz(int32_t slot, int32_t hz) {
    const uint32_t rate = TamselMixerOutputRate();
    // The setting is relative to half the output rate: 12000 Hz at 48000 gives 0.5. At half the
    // rate or above, or with no rate set, it reaches 1.0 and the filter is removed.
    const float cutoff = rate > 0 ? float(hz) * (1.0f / (float(rate) * 0.5f)) : 1.0f;
    int32_t slots[6];
    const int n = TamselVoiceChannelSlots(slot, slots);
    for (int i = 0; i < n; ++i)
        TamselSetLowpass(slots[i], cutoff);
}

void TamselDesignHighpass(TamselHighpassNode* n, int32_t cutoff256, int32_t rate256) {
    // The cutoff as a fraction of half the rate, at most 0.8: 1000 Hz at 48000 gives about 0.042.
    // The factor 256 in both arguments cancels out.
    float fc = rate256 > 0 ? 2.0f * (float(cutoff256) / float(rate256)) : 0.8f;
    if (!(fc <= 0.8f)) fc = 0.8f;
    const float pi = 3.1415927f;
    float g[5];
    // Taps of an ideal low-pass. Below they are weighted by a Hamming window and negated, and
    // adding 1 to the centre tap turns the low-pass into a high-pass.
    g[0] = fc;
    for (int i = 1; i <= 4; ++i)
        g[i] = TamselSin(float(i) * pi * fc) / (float(i) * pi);
    const float cosQuarter = TamselCos(0.7853982f);
    float c0 = -0.08f * g[4];
    float c1 = -(0.54f - 0.46f * cosQuarter) * g[3];
    float c2 = -0.54f * g[2];
    float c3 = -(0.54f + 0.46f * cosQuarter) * g[1];
    float c4 = -fc;
    c4 = 1.0f + c4;
    const float b = c0 - c1 + c2 - c3 + -fc;
    // The filter's gain at half the sample rate, where neighbouring samples alternate in sign.
    // Dividing by it brings the gain there to 1; a zero is left undivided.
    const float d = std::fabs(2.0f * (b + 1.0f) - c4);
    if (d > 0.0f) {
        c0 /= d;
        c1 /= d;
        c2 /= d;
        c3 /= d;
        c4 /= d;
    }
    n->c[0] = c0;
    n->c[1] = c1;
    n->c[2] = c2;
    n->c[3] = c3;
    n->c[4] = c4;
    n->fc = fc;
}

void TamselSetVoiceHighpass(int32_t mixerVoice, int32_t cutoffHz) {
    TamselMixerVoice* v = TamselMixerVoiceAt(mixerVoice);
    if (v == nullptr) return;
    if (cutoffHz <= 0) {
        DropNode(v, v->highpassNode);
        return;
    }
    if (v->highpassNode == nullptr) {
        TamselMixerNode* node =
            TamselAllocNode(sizeof(TamselHighpassNode), "Highpass Filter State", kTamselHighpassKey);
        if (node == nullptr) return;
        node->process = HighpassProcess;
        TamselInsertNode(&v->chain, node);
        v->highpassNode = node;
    }
    // 64-bit, because a cutoff above 8,388,607 Hz times 256 no longer fits in 32 bits. The results
    // are capped before they are narrowed.
    const int64_t cutoff = int64_t(cutoffHz) * 256;
    const int64_t rate = int64_t(TamselMixerOutputRate()) * 256;
    TamselDesignHighpass(reinterpret_cast<TamselHighpassNode*>(v->highpassNode),
                         int32_t(cutoff > INT32_MAX ? INT32_MAX : cutoff),
                         int32_t(rate > INT32_MAX ? INT32_MAX : rate));
}

// The kernel is chosen when the node is made. Later calls change just the step, so position and
// history carry on through a pitch change.
void TamselSetResampleStep(int32_t mixerVoice, uint32_t step) {
    TamselMixerVoice* v = TamselMixerVoiceAt(mixerVoice);
    if (v == nullptr) return;
    if (v->resampleNode == nullptr) {
        TamselMixerNode* node =
            TamselAllocNode(sizeof(TamselResampleNode), "Resample Filter State", kTamselResampleKey);
        if (node == nullptr) return;
        node->process = ResampleProcess;
        auto* n = reinterpret_cast<TamselResampleNode*>(node);
        const bool cubic = TamselResampleQuality() >= 50;
        const bool sse = UseSse();
        // Must match the kernel: cubic reads one sample before the current one, linear does not.
        n->lead = cubic ? 1 : 0;
        n->kernel = cubic ? (sse ? TamselResampleCubicSse : TamselResampleCubic)
                          : (sse ? TamselResampleLinearSse : TamselResampleLinear);
        TamselInsertNode(&v->chain, node);
        v->resampleNode = node;
    }
    reinterpret_cast<TamselResampleNode*>(v->resampleNode)->step =
        step > kTamselMaxResampleStep ? kTamselMaxResampleStep : step;
}

void TamselSetVoiceResample(int32_t slot) {
    // The main slot's rate and ratio set the step for all channels of the sound, which keeps them
    // in time with each other.
    const int32_t main = MainSlot(slot);
    const TamselVoice* v = TamselVoiceAt(main);
    const uint32_t rate = TamselMixerOutputRate();
    if (v == nullptr || rate == 0) return;
    // 44100 Hz into 48000 gives 60211, and a ratio of 4096 means normal speed. Equal rates at 4096
    // give exactly 0x10000, the resampler's direct path. 64 bits are needed because 96000 * 65536
    // exceeds 32.
    const uint64_t base = uint64_t(v->sampleRate) * 65536u / rate;
    const uint64_t step = (base * v->effectiveRatio) / 4096u;
    const uint32_t clamped = step > kTamselMaxResampleStep ? kTamselMaxResampleStep : uint32_t(step);
    int32_t slots[6];
    const int n = TamselVoiceChannelSlots(main, slots);
    for (int i = 0; i < n; ++i)
        TamselSetResampleStep(slots[i], clamped);
}

// Gives every channel of the voice its own node and returns how many were added, which can be
// fewer than the channels if memory runs out. Bad arguments give -1. No voice field points to
// these nodes; FreeChain finds them through the chain.
int TamselAddUserFilter(int32_t slot, const TamselUserFilter* filter) {
    if (filter == nullptr || filter->process == nullptr || filter->stateBytes < sizeof(TamselMixerNode))
        return -1;
    int32_t slots[6];
    const int n = TamselVoiceChannelSlots(slot, slots);
    int added = 0;
    for (int i = 0; i < n; ++i) {
        TamselMixerVoice* v = TamselMixerVoiceAt(slots[i]);
        if (v == nullptr) continue;
        auto* node =
            static_cast<TamselMixerNode*>(TamselAllocate(filter->stateBytes, "User Provided Filter State"));
        if (node == nullptr) continue;
        std::memset(static_cast<void*>(node), 0, filter->stateBytes);
        // init runs before the header is filled in, so nothing it writes there can replace the
        // order, callbacks or links.
        if (filter->init != nullptr) filter->init(node, filter->userData, i);
        node->order = filter->order;
        node->process = filter->process;
        node->destroy = filter->destroy;
        node->channel = 0;
        node->next = node->prev = nullptr;
        TamselInsertNode(&v->chain, node);
        ++added;
    }
    return added;
}
