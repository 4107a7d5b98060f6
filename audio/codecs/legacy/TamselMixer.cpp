/*
 * Mixes the playing voices into float output blocks, with nearly all of its state in the single
 * gMixer record. Set-up allocates that state and marks it ready last. Each block then clears the
 * outputs, adds the fades left by stopped voices, pulls samples through every playing voice's node
 * chain, adds them by gain and sends, and writes the scaled sums to the caller. A voice that ends
 * leaves its last value behind for the next block to fade. The speaker tables and the resample
 * quality sit outside gMixer, so they outlive a new set-up.
 */
#include "audio/codecs/legacy/TamselMixer.h"

#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/core/AudioCoreLock.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {
// Held while a mix runs and while the mixer is made or freed: the output
// thread mixes outside the audio core's lock, so a shut-down or a new
// set-up on another thread must not free the buffers under a mix.
std::mutex gMixerLifetime;
// The caller must already hold gMixerLifetime. TamselMixerInit calls this with the mutex locked,
// and a std::mutex cannot be locked twice by one thread.
void FreeMixerLocked();
} // namespace

namespace {

// The ping-pong buffers are used from the first 64-byte boundary at least 8
// bytes into their block. They are kept 128 bytes longer than the 4,284
// bytes the mixer was laid out with, so that the largest pull a chain node
// makes into them (1,071 floats, the time-stretch node's limit) fits behind
// that boundary.
constexpr uint32_t kTempBufferBytes = 4284 + 128;
// 256 floats take 1,024 bytes; the other 64 cover AlignOutput, which moves the start up by at most
// 63.
constexpr uint32_t kOutputBufferBytes = 1088;
constexpr float kOutputScale = 3.05e-5f;
// Per bus: a buffer pointer, an enable flag and a de-click accumulator (12
// bytes with 32-bit pointers); and one list head.
constexpr uint32_t kFxBlockBytes = kTamselBusCount * uint32_t(sizeof(float*) + 8);
constexpr uint32_t kFxListBytes = kTamselBusCount * uint32_t(sizeof(void*));

// buffers, enables and declick point into block, so block and lists are what gets freed. The
// sample buffers that buffers[] refers to are not freed through it.
struct GlobalFx {
    bool allocated = false;
    uint32_t* block = nullptr; // bus buffer pointers, enable flags, de-click accumulators
    void** lists = nullptr;    // per bus: blocks owned by the bus, each linking the next
    float** buffers = nullptr;
    uint32_t* enables = nullptr;
    float* declick = nullptr;
};

// temp and outputs are aligned addresses inside tempBlocks and outputBlocks; TamselFree must get
// the block pointers. FreeMixerLocked ends by assigning a default Mixer, so a new owning pointer
// here has to be freed before that assignment.
struct Mixer {
    bool ready = false;
    int32_t outputRate = 0;
    void (*voiceFinished)(int32_t) = nullptr;
    uint8_t voiceCount = 0;
    uint8_t outputCount = 0;
    uint8_t flags = 0;
    void* tempBlocks[2] = {};
    float* temp[2] = {}; // A (scratch) and B (output) of every pull
    void* outputBlocks[kTamselMaxOutputs] = {};
    float* outputs[kTamselMaxOutputs] = {};
    float outputDeclick[kTamselMaxOutputs] = {};
    TamselMixerVoice* voices = nullptr;
    TamselMixAddKernel mixAdd = TamselMixAddPlain;
    TamselConvertKernel convert = TamselConvertInt16ToFloat;
    GlobalFx fx;
};

Mixer gMixer;
// Below 50, so resamplers are linear until TamselSetResampleQuality raises it.
uint8_t gQuality = 25;
uint8_t* gSpeakerTable = nullptr;
int gSpeakerCount = 0;

// Adding 71 and rounding down skips 8 to 71 bytes: 0x1038 gives 0x1040 (8 bytes in) and 0x1039
// gives 0x1080 (71 bytes in). Even then 71 + 4,284 = 4,355 bytes fit in the 4,412.
float* AlignTemp(void* block) {
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 71u) & ~uintptr_t(63));
}

float* AlignOutput(void* block) {
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 63u) & ~uintptr_t(63));
}

// Ends a voice's whole chain, user filters included. The per-kind node pointers are cleared too,
// since they refer to the nodes just freed; the send pointers stay, as they belong to the voice
// block.
void FreeChain(TamselMixerVoice& v) {
    TamselMixerNode* node = v.chain;
    while (node != nullptr) {
        // The link is read first because the node's memory is gone after TamselFree.
        TamselMixerNode* next = node->next;
        if (node->destroy != nullptr) node->destroy(node);
        TamselFree(node);
        node = next;
    }
    v.chain = nullptr;
    v.decoderNode = v.timeStretchNode = v.resampleNode = v.lowpassNode = v.highpassNode = nullptr;
    v.positionFunction = nullptr;
}

// The gain change of one voice over the first 16 samples of the block:
// the samples mixed, 0 or 16.
int32_t RampVoice(TamselMixerVoice& v) {
    Mixer& m = gMixer;
    float* a = m.temp[0];
    float* b = m.temp[1];
    const int32_t r = v.chain != nullptr ? v.chain->process(v.chain, 16, a, b, 0) : -1;
    // Nothing to ramp over: the gains jump to their targets, and returning 0 makes TamselMixBlock
    // pull and mix the block from its start at those targets.
    if (r <= 0) {
        for (uint32_t k = 0; k < kTamselBusCount; ++k)
            v.currentSend[k] = v.targetSend[k];
        for (uint32_t c = 0; c < m.outputCount; ++c)
            v.currentGain[c] = v.targetGain[c];
        return 0;
    }
    v.lastSample = b[15];
    for (uint32_t k = 0; k < kTamselBusCount; ++k) {
        if (m.fx.enables == nullptr || m.fx.enables[k] == 0 || m.fx.buffers[k] == nullptr) continue;
        // A changed send ramps and then counts as reached, an unchanged one takes the plain
        // kernel, and an unchanged zero is skipped. The outputs below follow the same three cases.
        if (v.currentSend[k] != v.targetSend[k]) {
            TamselMixAddRamp16(v.currentSend[k], v.targetSend[k], b, m.fx.buffers[k]);
            v.currentSend[k] = v.targetSend[k];
        } else if (v.targetSend[k] != 0.0f) {
            m.mixAdd(16, v.targetSend[k], b, m.fx.buffers[k]);
        }
    }
    for (uint32_t c = 0; c < m.outputCount; ++c) {
        if (v.currentGain[c] != v.targetGain[c]) {
            TamselMixAddRamp16(v.currentGain[c], v.targetGain[c], b, m.outputs[c]);
            v.currentGain[c] = v.targetGain[c];
        } else if (v.targetGain[c] != 0.0f) {
            m.mixAdd(16, v.targetGain[c], b, m.outputs[c]);
        }
    }
    return 16;
}

void FreeBlock(void*& block) {
    TamselFree(block);
    block = nullptr;
}

} // namespace

void* TamselAllocHook(uint32_t bytes) {
    return TamselAllocate(bytes, "New Dummy ID");
}

void TamselFreeHook(void* block) {
    TamselFree(block);
}

// ---- Set-up --------------------------------------------------------------------------------------

int TamselMixerInit(const TamselMixerSetup* setup) {
    if (setup == nullptr) return -1;
    // The audio core's lock first, as the service plug-in's frame timer takes
    // them (it mixes under the core's lock): the other order deadlocks with it.
    AudioCoreSystemLock core;
    std::lock_guard lock(gMixerLifetime);
    // Resets gMixer to its defaults, so it has to run before the new settings are stored.
    FreeMixerLocked();
    Mixer& m = gMixer;
    m.outputRate = setup->outputRate;
    m.voiceFinished = setup->voiceFinished;
    m.voiceCount = setup->voiceCount;
    m.outputCount = setup->outputCount > kTamselMaxOutputs ? uint8_t(kTamselMaxOutputs) : setup->outputCount;
    m.flags = setup->flags;

    // TamselAllocGlobalFx takes this lock again inside, so the lock must allow nesting.
    LockAudioCoreSystem();
    bool ok = TamselAllocGlobalFx() == 0;
    // Once ok is false the remaining steps are skipped. Their pointers keep the null from the
    // reset, which lets FreeMixerLocked undo a half-made set-up.
    for (int i = 0; i < 2 && ok; ++i) {
        m.tempBlocks[i] = TamselAllocate(kTempBufferBytes, "Mixer Ping Pong Temp Buf");
        ok = m.tempBlocks[i] != nullptr;
        if (ok) {
            std::memset(m.tempBlocks[i], 0, kTempBufferBytes);
            m.temp[i] = AlignTemp(m.tempBlocks[i]);
        }
    }
    for (uint32_t c = 0; c < m.outputCount && ok; ++c) {
        m.outputBlocks[c] = TamselAllocate(kOutputBufferBytes, "Mixer Output Buffer");
        ok = m.outputBlocks[c] != nullptr;
        if (ok) m.outputs[c] = AlignOutput(m.outputBlocks[c]);
    }
    if (ok && m.voiceCount != 0) {
        // One block holds the voice records and, behind them, their sends, so freeing voices frees
        // both. With one bus, voice 3 has its current send at tail[6] and its target at tail[7].
        const uint32_t records = uint32_t(m.voiceCount) * uint32_t(sizeof(TamselMixerVoice));
        const uint32_t sends = uint32_t(m.voiceCount) * 2u * kTamselBusCount * uint32_t(sizeof(float));
        void* block = TamselAllocate(records + sends, "Mixer Voice State");
        ok = block != nullptr;
        if (ok) {
            // Zero means idle with no chain, which the mix loop and FreeMixerLocked test for.
            std::memset(block, 0, records + sends);
            m.voices = static_cast<TamselMixerVoice*>(block);
            float* tail = reinterpret_cast<float*>(static_cast<uint8_t*>(block) + records);
            for (uint32_t i = 0; i < m.voiceCount; ++i) {
                m.voices[i].currentSend = tail + i * 2 * kTamselBusCount;
                m.voices[i].targetSend = m.voices[i].currentSend + kTamselBusCount;
            }
        }
    }
    UnlockAudioCoreSystem();
    if (!ok) {
        FreeMixerLocked();
        return -1;
    }
    TamselResetCodecRows();
    const bool sse = (TamselFeatureFlags() & 2u) != 0;
    m.mixAdd = sse ? TamselMixAddSse : TamselMixAddPlain;
    m.convert = TamselConvertInt16ToFloat;
    for (uint32_t c = 0; c < m.outputCount; ++c) {
        TamselClearBuffer(m.outputs[c], 1024);
        m.outputDeclick[c] = 0.0f;
    }
    // Set last, as TamselMixBlock takes a ready mixer to have all its buffers.
    m.ready = true;
    return 0;
}

namespace {
// voiceFinished is called here with gMixerLifetime held, so it must not call TamselMixerInit,
// TamselFreeMixer or TamselMix, which lock the same mutex.
void FreeMixerLocked() {
    Mixer& m = gMixer;
    LockAudioCoreSystem();
    // Chains still built or playing end here, so their nodes are not lost
    // and their voices are given back.
    if (m.voices != nullptr) {
        for (uint32_t i = 0; i < m.voiceCount; ++i) {
            TamselMixerVoice& v = m.voices[i];
            if (v.state == 0 && v.chain == nullptr) continue;
            FreeChain(v);
            // Chain and state are cleared before the callback, so the voice is already idle when
            // its owner hears of it.
            v.state = 0;
            if (m.voiceFinished != nullptr) m.voiceFinished(int32_t(i));
        }
    }
    TamselFreeGlobalFx();
    // FreeBlock takes a void*&, which cannot bind to the typed field, hence the copy. The field
    // itself is reset by the assignment below.
    void* voices = m.voices;
    FreeBlock(voices);
    for (void*& block : m.tempBlocks)
        FreeBlock(block);
    for (void*& block : m.outputBlocks)
        FreeBlock(block);
    m = Mixer{};
    UnlockAudioCoreSystem();
}
} // namespace

void TamselFreeMixer() {
    AudioCoreSystemLock core; // before the lifetime lock, as TamselMixerInit
    std::lock_guard lock(gMixerLifetime);
    FreeMixerLocked();
}

bool TamselMixerReady() {
    return gMixer.ready;
}

// ---- Global effect buses ----------------------------------------------------------------------------

int TamselAllocGlobalFx() {
    GlobalFx& fx = gMixer.fx;
    // A repeated call keeps the existing memory and reports success.
    if (fx.allocated) return 0;
    LockAudioCoreSystem();
    fx.block = static_cast<uint32_t*>(TamselAllocate(kFxBlockBytes, "Global FX mems"));
    fx.lists = static_cast<void**>(TamselAllocate(kFxListBytes, "Global FX mems"));
    UnlockAudioCoreSystem();
    if (fx.block == nullptr || fx.lists == nullptr) {
        TamselFree(fx.block);
        TamselFree(fx.lists);
        fx = GlobalFx{};
        return -1;
    }
    std::memset(fx.block, 0, kFxBlockBytes);
    std::memset(fx.lists, 0, kFxListBytes);
    fx.buffers = reinterpret_cast<float**>(fx.block);
    // Offsets count 32-bit words. With one bus and 8-byte pointers the flag is word 2 and the
    // accumulator word 3; with 4-byte pointers they are words 1 and 2.
    fx.enables = fx.block + kTamselBusCount * (sizeof(float*) / 4u);
    fx.declick = reinterpret_cast<float*>(fx.enables + kTamselBusCount);
    fx.allocated = true;
    return 0;
}

void TamselFreeGlobalFx() {
    GlobalFx& fx = gMixer.fx;
    if (!fx.allocated) return;
    LockAudioCoreSystem();
    TamselFree(fx.block);
    for (uint32_t b = 0; b < kTamselBusCount; ++b) {
        void* owned = fx.lists[b];
        while (owned != nullptr) {
            // The first pointer-sized word of an owned block is its link, so it must be read
            // before the block is freed.
            void* next = *static_cast<void**>(owned);
            TamselFree(owned);
            owned = next;
        }
    }
    TamselFree(fx.lists);
    UnlockAudioCoreSystem();
    fx = GlobalFx{};
}

// Stores the pointer without taking ownership. TamselMixBlock adds into the buffer and does not
// clear it, so it needs room for kTamselBlockSamples floats. Returns false before the bus memory
// exists or for a bus out of range.
bool TamselSetGlobalFxBus(uint32_t bus, float* buffer, bool enabled) {
    GlobalFx& fx = gMixer.fx;
    if (!fx.allocated || bus >= kTamselBusCount) return false;
    fx.buffers[bus] = buffer;
    fx.enables[bus] = enabled && buffer != nullptr ? 1u : 0u;
    return true;
}

// ---- Mixing -----------------------------------------------------------------------------------------

void TamselMix(float* const* channels, int32_t count) {
    std::lock_guard lock(gMixerLifetime);
    // A local copy, so advancing the pointers leaves the caller's array alone. Without a mixer the
    // output count is 0 and the channels are not written.
    float* pointers[kTamselMaxOutputs] = {};
    const uint32_t outputs = gMixer.outputCount;
    for (uint32_t c = 0; c < outputs; ++c)
        pointers[c] = channels[c];
    while (count > 0) {
        // A count of 600 gives blocks of 256, 256 and 88 samples.
        TamselMixBlock(pointers, count < kTamselBlockSamples ? count : kTamselBlockSamples);
        for (uint32_t c = 0; c < outputs; ++c)
            pointers[c] += kTamselBlockSamples;
        count -= kTamselBlockSamples;
    }
}

// Does not take gMixerLifetime itself; TamselMix holds it around every block.
void TamselMixBlock(float* const* channels, int32_t n) {
    Mixer& m = gMixer;
    if (!m.ready || n <= 0) return;
    if (n > kTamselBlockSamples) n = kTamselBlockSamples;
    GlobalFx& fx = m.fx;
    // Old tails are added before the voices run, because a voice ending further down refills the
    // accumulators for the next block.
    for (uint32_t b = 0; b < kTamselBusCount; ++b)
        if (fx.enables[b] != 0 && fx.buffers[b] != nullptr && fx.declick[b] != 0.0f)
            TamselAddDeclickTail(&fx.declick[b], fx.buffers[b]);
    for (uint32_t c = 0; c < m.outputCount; ++c) {
        TamselClearBuffer(m.outputs[c], n * int32_t(sizeof(float)));
        if (m.outputDeclick[c] != 0.0f) TamselAddDeclickTail(&m.outputDeclick[c], m.outputs[c]);
    }
    float* a = m.temp[0];
    float* b = m.temp[1];
    for (uint32_t i = 0; i < m.voiceCount; ++i) {
        TamselMixerVoice& v = m.voices[i];
        // A voice in state 1 has a chain but has not been started, so it is not pulled.
        if (v.state != 2) continue;
        int32_t offset = 0;
        if (v.gainsChanged != 0) {
            offset = RampVoice(v);
            v.gainsChanged = 0;
        }
        // After a ramp in a 256-sample block, 240 samples remain and are mixed from position 16
        // on, at the target gains.
        const int32_t remaining = n - offset;
        if (remaining <= 0) continue;
        int32_t r = v.chain != nullptr ? v.chain->process(v.chain, remaining, a, b, 0) : -1;
        // The voice is released before the callback, so its slot is idle by then. A playing voice
        // without a chain ends the same way.
        if (r < 0) {
            TamselReleaseVoiceState(int32_t(i));
            if (m.voiceFinished != nullptr) m.voiceFinished(int32_t(i));
            continue;
        }
        // Silent for this block only: the voice stays in state 2 and is pulled again next time.
        if (r == 0) continue;
        if (r > remaining) r = remaining;
        v.lastSample = b[r - 1];
        for (uint32_t c = 0; c < m.outputCount; ++c)
            if (v.targetGain[c] != 0.0f) m.mixAdd(r, v.targetGain[c], b, m.outputs[c] + offset);
        for (uint32_t k = 0; k < kTamselBusCount; ++k)
            if (fx.enables[k] != 0 && fx.buffers[k] != nullptr && v.targetSend[k] != 0.0f)
                m.mixAdd(r, v.targetSend[k], b, fx.buffers[k] + offset);
    }
    // The caller's samples are overwritten, not added to. A sum of 32767 comes out as about
    // 0.9994.
    for (uint32_t c = 0; c < m.outputCount; ++c) {
        float* out = channels[c];
        std::memcpy(out, m.outputs[c], size_t(n) * sizeof(float));
        for (int32_t k = 0; k < n; ++k)
            out[k] *= kOutputScale;
    }
}

// ---- Voice states -----------------------------------------------------------------------------------

TamselMixerVoice* TamselMixerVoiceAt(int32_t index) {
    // No voice block exists before set-up. A returned pointer lasts until the mixer is freed or
    // set up again.
    if (gMixer.voices == nullptr || index < 0 || index >= int32_t(gMixer.voiceCount)) return nullptr;
    return &gMixer.voices[index];
}

void TamselStartVoiceState(int32_t index) {
    TamselMixerVoice* v = TamselMixerVoiceAt(index);
    if (v == nullptr) return;
    // With the current gains equal to the targets, the first block does not ramp. A zero
    // lastSample means that a release before any mixing leaves no tail.
    v->gainsChanged = 0;
    v->lastSample = 0.0f;
    for (uint32_t k = 0; k < kTamselBusCount; ++k)
        v->currentSend[k] = v->targetSend[k];
    for (uint32_t c = 0; c < kTamselMaxOutputs; ++c)
        v->currentGain[c] = v->targetGain[c];
    v->state = 2;
}

// Does not call voiceFinished; callers that need it do so themselves.
void TamselReleaseVoiceState(int32_t index) {
    TamselMixerVoice* v = TamselMixerVoiceAt(index);
    if (v == nullptr) return;
    Mixer& m = gMixer;
    for (uint32_t k = 0; k < kTamselBusCount; ++k)
        if (m.fx.declick != nullptr) m.fx.declick[k] += v->currentSend[k] * v->lastSample;
    // Added rather than assigned, as several voices can end before the next block. A gain of 0.5
    // and a last sample of 8000 add 4000.
    for (uint32_t c = 0; c < m.outputCount; ++c)
        m.outputDeclick[c] += v->currentGain[c] * v->lastSample;
    FreeChain(*v);
    v->state = 0;
}

// ---- Speaker tables ---------------------------------------------------------------------------------

namespace {

float Radians(float degrees) {
    return degrees * 0.0027777778f * 6.2831855f;
}

// 0.7071 becomes 180.3 and is stored as 180. The clamp is needed because converting a float
// outside the range of uint8_t is undefined.
uint8_t Gain255(float x) {
    const float v = std::nearbyint(x * 255.0f);
    return uint8_t(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

} // namespace

// Fills the table direction by direction: the two speakers around an angle share it and the rest
// stay 0. The azimuths must rise with the speaker index, since the search compares neighbours.
int TamselBuildSpeakerTables() {
    TamselFreeSpeakerTables();
    TamselConfig config;
    TamselGetConfig(&config);
    int s = config.speakerCount;
    if (s > kTamselMaxSpeakers) s = kTamselMaxSpeakers;
    // No speakers counts as success, with no table left.
    if (s <= 0) return 0;
    LockAudioCoreSystem();
    gSpeakerTable = static_cast<uint8_t*>(TamselAllocate(uint32_t(s) * 256u, "Azimuth to Spkr Table"));
    UnlockAudioCoreSystem();
    if (gSpeakerTable == nullptr) return -1;
    gSpeakerCount = s;
    float a[kTamselMaxSpeakers];
    for (int k = 0; k < s; ++k)
        a[k] = TamselSpeakerAzimuth(k);
    const float halfPi = 1.5707964f;
    for (int i = 0; i < 256; ++i) {
        uint8_t* column = gSpeakerTable + i;
        if (s == 1) {
            column[0] = 127;
            continue;
        }
        for (int k = 0; k < s; ++k)
            column[k * 256] = 0;
        // One azimuth unit is 360/65536 degrees, so a column is 1.40625 degrees wide and column 64
        // is 90 degrees.
        const float theta = float(i * 256) * 0.0054931640625f;
        // t = 0 gives everything to the second speaker, half pi everything to the first. As the
        // squares of sine and cosine add up to 1, the total power stays level in between.
        const auto pair = [&](int first, int second, float t) {
            column[first * 256] = Gain255(TamselSin(t));
            column[second * 256] = Gain255(TamselCos(t));
        };
        // With speakers at 45 and 135 degrees, 90 gives t = pi/4 and both get 180. An angle
        // exactly on an inner speaker matches two pairs, and both give that speaker the full gain.
        if (theta > a[0] && theta < a[s - 1]) {
            for (int j = 0; j + 1 < s; ++j)
                if (a[j] <= theta && theta <= a[j + 1])
                    pair(j, j + 1,
                         (Radians(theta) - Radians(a[j + 1])) / (Radians(a[j]) - Radians(a[j + 1])) * halfPi);
        } else {
            // The arc across 0 degrees: the last speaker is counted as a negative angle, 315
            // becoming -45. With the first at 0, an angle of 337.5 becomes -22.5, halfway between
            // them.
            const float u = -(360.0f - a[s - 1]);
            if (theta > a[0]) {
                const float v = -(360.0f - theta);
                pair(0, s - 1, (Radians(v) - Radians(u)) / (Radians(a[0]) - Radians(u)) * halfPi);
            } else if (s < 5) {
                pair(0, s - 1, (Radians(theta) - Radians(u)) / (Radians(a[0]) - Radians(u)) * halfPi);
            } else {
                // With the first of five speakers at 0 degrees, only angle 0 gets here, and t is
                // half pi: the first speaker takes it all.
                pair(0, 1, (Radians(theta) - Radians(a[1])) / (Radians(a[0]) - Radians(a[1])) * halfPi);
            }
        }
    }
    return 0;
}

void TamselFreeSpeakerTables() {
    LockAudioCoreSystem();
    TamselFree(gSpeakerTable);
    UnlockAudioCoreSystem();
    gSpeakerTable = nullptr;
    gSpeakerCount = 0;
}

const uint8_t* TamselSpeakerRow(int speaker) {
    // The row becomes invalid when the tables are freed or built again.
    if (gSpeakerTable == nullptr || speaker < 0 || speaker >= gSpeakerCount) return nullptr;
    return gSpeakerTable + speaker * 256;
}

void TamselAzimuthToGains(uint16_t azimuth, float* pan) {
    // pan must have room for kTamselMaxOutputs floats. Without a table the speaker count is 0 and
    // all of them stay 0.
    for (uint32_t c = 0; c < kTamselMaxOutputs; ++c)
        pan[c] = 0.0f;
    for (int s = 0; s < gSpeakerCount; ++s)
        pan[s] = float(gSpeakerTable[s * 256 + (azimuth >> 8)]) * 0.003921569f;
}

// ---- Settings -----------------------------------------------------------------------------------------

uint32_t TamselMixerOutputRate() {
    return uint32_t(gMixer.outputRate);
}

uint32_t TamselMixerOutputCount() {
    return gMixer.outputCount;
}

uint32_t TamselMixerVoiceCount() {
    return gMixer.voiceCount;
}

void TamselSetResampleQuality(uint8_t quality) {
    // Read when TamselSetResampleStep makes a node; existing nodes keep their kernel.
    gQuality = quality;
}

uint8_t TamselResampleQuality() {
    return gQuality;
}

bool TamselMixerUsesSse() {
    // False before set-up as well, because the default kernel is the plain one.
    return gMixer.mixAdd == TamselMixAddSse;
}

TamselMixAddKernel TamselMixerMixKernel() {
    return gMixer.mixAdd;
}
