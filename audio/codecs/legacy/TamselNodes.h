#pragma once
// The node chain of a mixer voice and its built-in filters. From the mixer
// outwards a chain holds user filters wherever their keys place them, the
// one-pole low-pass (key 40), the nine-tap high-pass (80), the resampler
// (160), the time-stretch node (200) and the source (240). Nodes come from
// the audio core's allocator, 16-byte aligned, and are freed by the mixer
// when the voice is released (TamselMixer.h).
#include "audio/codecs/legacy/TamselMixer.h"

#include <cstdint>

constexpr uint16_t kTamselLowpassKey = 40;
constexpr uint16_t kTamselHighpassKey = 80;
constexpr uint16_t kTamselResampleKey = 160;
constexpr uint16_t kTamselTimeStretchKey = 200;
constexpr uint16_t kTamselSourceKey = 240;

// Inserts before the first node whose key is greater or equal (so a new
// node goes in front of nodes of equal key); a node put at the front
// becomes the head.
void TamselInsertNode(TamselMixerNode** head, TamselMixerNode* node);
// Unlinks the node (the head moves on when it is the head); the caller
// frees it.
void TamselRemoveNode(TamselMixerNode** head, TamselMixerNode* node);

// A node of `bytes` (header included) from the audio core's allocator,
// zero-filled, with its key; null when memory runs out.
TamselMixerNode* TamselAllocNode(uint32_t bytes, const char* label, uint16_t order);

// ---- Low-pass --------------------------------------------------------------------------------------

struct TamselLowpassNode {
    TamselMixerNode head;
    float y; // state, 0 only when the node is made
    float a; // 1 - c
    float b; // c, the cutoff quantised to 1/output rate
};

// Cutoff as a fraction of the Nyquist frequency: 1.0 or more (or a negative
// setting, which means none) removes the node; below 1.0 the node is made
// when missing and its coefficient set.
void TamselSetLowpass(int32_t mixerVoice, float cutoff);
// cutoff = hz / (output rate / 2) for every mixer voice of the slot's voice.
void TamselSetSlotLowpassHz(int32_t slot, int32_t hz);

// ---- High-pass -------------------------------------------------------------------------------------

struct TamselHighpassNode {
    TamselMixerNode head;
    float h[8]; // h[0] the newest input, h[7] the oldest
    float c[5];
    float fc;
};

// Designs the nine-tap filter for a cutoff and rate (both scaled by 256).
void TamselDesignHighpass(TamselHighpassNode* node, int32_t cutoff256, int32_t rate256);
// cutoff <= 0 removes the voice's high-pass; otherwise it is made when
// missing and designed for the cutoff in Hz.
void TamselSetVoiceHighpass(int32_t mixerVoice, int32_t cutoffHz);

// ---- Resampler -------------------------------------------------------------------------------------

struct TamselResampleCursor {
    uint32_t index;    // into the source, past the samples of lead
    uint32_t fraction; // 32-bit fraction of the position
};
// Produces `count` outputs from source (source[-lead] upwards is valid),
// advancing the cursor by integerStep and fractionStep per output.
using TamselResampleKernel = void (*)(int32_t count, const float* source, float* out,
                                      TamselResampleCursor* cursor, uint32_t integerStep,
                                      uint32_t fractionStep);
void TamselResampleLinear(int32_t, const float*, float*, TamselResampleCursor*, uint32_t, uint32_t);
void TamselResampleLinearSse(int32_t, const float*, float*, TamselResampleCursor*, uint32_t, uint32_t);
void TamselResampleCubic(int32_t, const float*, float*, TamselResampleCursor*, uint32_t, uint32_t);
void TamselResampleCubicSse(int32_t, const float*, float*, TamselResampleCursor*, uint32_t, uint32_t);

struct TamselResampleNode {
    TamselMixerNode head;
    uint32_t step;     // 16.16 input samples per output sample
    uint32_t position; // only its fraction (low 16 bits) survives a call
    TamselResampleKernel kernel;
    uint16_t primed; // 0 until the first pull
    uint16_t lead;   // 1 for the cubic kernels, 0 for the linear ones
    float history[4];
};

constexpr uint32_t kTamselMaxResampleStep = 0x40000;
// Makes the voice's resampler when missing (kernel by the resample quality
// and the SSE flag) and sets its step, clamped to 4.0.
void TamselSetResampleStep(int32_t mixerVoice, uint32_t step);
// step = (sample rate * 65536 / output rate) * effective ratio / 4096 of
// the slot's voice, for every mixer voice of that voice.
void TamselSetVoiceResample(int32_t slot);

// ---- User filters ---------------------------------------------------------------------------------

struct TamselUserFilter {
    void* userData;
    uint32_t stateBytes; // the node's size, header included
    uint16_t order;
    void (*init)(void* state, void* userData, int32_t channel); // may use the state after the header only
    TamselNodeProcess process;
    TamselNodeDestroy destroy; // or null
};

// Adds one node per channel of the slot's voice (in channel order), each
// made by the descriptor's init; the header is written after init returns.
// The nodes added, or -1 when the descriptor is unusable; a channel whose
// state cannot be allocated gets no node.
int TamselAddUserFilter(int32_t slot, const TamselUserFilter* filter);
