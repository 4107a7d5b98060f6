#pragma once
// The legacy mixer. The library mixes its voices itself, in blocks of at
// most 256 samples, into six channels that the bridge plug-in hands to the
// audio core. Each mixer voice (index-aligned with the library's voice
// slots) pulls its samples from a chain of nodes (TamselNodes.h); the mixer
// applies per-output gains, ramps them over 16 samples when they change,
// fades a stopped voice's last value out over the next block (de-click) and
// writes its outputs scaled by 3.05e-5, without clipping. It also builds the
// speaker tables that turn an azimuth into per-speaker gains.
//
// Mixing runs on the audio thread inside the audio core's frame; the voice
// calls that change gains run on the game thread under the audio-core lock.
// Set-up and shutdown take that lock around their allocations and frees.
#include "audio/codecs/legacy/TamselKernels.h"

#include <cstdint>

constexpr uint32_t kTamselMaxOutputs = 6;
// Global effect buses of the mixer.
constexpr uint32_t kTamselBusCount = 1;
// Samples of one mix block.
constexpr int32_t kTamselBlockSamples = 256;
// Speakers of the speaker tables (azimuths 0, 45, 135, 225, 315 degrees).
constexpr int kTamselMaxSpeakers = 5;

// The head of every chain node. A node produces `count` samples into `out`
// and may use `scratch` (at least as large) freely; it pulls its input by
// calling next->process(next, n, out, scratch, channel) with its buffers
// swapped, so the mixer's two ping-pong buffers alternate down the chain.
// Positive result: the block was produced; 0: nothing yet (silent block);
// negative: the voice has ended.
struct TamselMixerNode;
using TamselNodeProcess = int32_t (*)(TamselMixerNode* node, int32_t count, float* scratch, float* out,
                                      uint8_t channel);
using TamselNodeDestroy = void (*)(TamselMixerNode* node);
using TamselPositionFunction = int32_t (*)(TamselMixerNode* node);

struct TamselMixerNode {
    TamselNodeProcess process;
    TamselNodeDestroy destroy; // or null; called before the node is freed
    TamselMixerNode* next;     // the input (further from the mixer)
    TamselMixerNode* prev;     // nearer the mixer
    uint16_t order;            // chains are sorted by ascending key from the head
    uint8_t channel;           // channel within the sound (sources, time stretch); 0 for filters
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(TamselMixerNode) == 20, "the node header holds 32-bit pointers");
#endif

// Pulls `count` samples of a node's input into `into`, giving it `spare` as
// its scratch; a node without an input has nothing yet.
inline int32_t TamselPullInput(TamselMixerNode* node, int32_t count, float* into, float* spare) {
    TamselMixerNode* in = node->next;
    return in != nullptr ? in->process(in, count, spare, into, node->channel) : 0;
}

struct TamselMixerVoice {
    uint8_t state;        // 0 idle, 1 chain built, 2 playing
    uint8_t gainsChanged; // set by the voice calls; the next block ramps and clears it
    float currentGain[kTamselMaxOutputs];
    float targetGain[kTamselMaxOutputs];
    float* currentSend; // one per global effect bus
    float* targetSend;
    float lastSample; // the chain's last output, for the de-click tail
    TamselMixerNode* chain;
    TamselPositionFunction positionFunction;
    TamselMixerNode* decoderNode;
    TamselMixerNode* timeStretchNode;
    TamselMixerNode* resampleNode;
    TamselMixerNode* lowpassNode;
    TamselMixerNode* highpassNode;
};

struct TamselMixerSetup {
    int32_t outputRate;                   // Hz
    void (*voiceFinished)(int32_t index); // a voice's chain has ended
    uint8_t voiceCount;
    uint8_t outputCount; // speakers + extra channels (at most 6 are mixed)
    uint8_t flags;       // 0
};

// Sets the mixer up: buffers, zeroed voice states, the global effect
// memory, the kernels and rows 0 to 3 of the codec table (the Layer III
// rows stay as registered). 0, or -1 when memory runs out (nothing is left
// set up then). A mixer set up before is freed first.
int TamselMixerInit(const TamselMixerSetup* setup);
// Frees the global effect memory, the voice states (ending every chain that
// is still built or playing, with its voice-finished call), the ping-pong
// and output buffers.
void TamselFreeMixer();
bool TamselMixerReady();

// Mixes `count` samples into channels[0 .. output count - 1] in blocks of
// 256; each pointer advances by 256 per block.
void TamselMix(float* const* channels, int32_t count);
// One block of n <= 256 samples.
void TamselMixBlock(float* const* channels, int32_t n);

// A built voice starts playing at its target gains.
void TamselStartVoiceState(int32_t index);
// Stops a voice state: its last value goes into the de-click accumulators
// and its chain is freed (each node's destroy first).
void TamselReleaseVoiceState(int32_t index);

// Global effect buses. A bus takes part in mixing once it has a buffer and
// is enabled (the library's voices then add their sends into it).
int TamselAllocGlobalFx();
void TamselFreeGlobalFx();
bool TamselSetGlobalFxBus(uint32_t bus, float* buffer, bool enabled);

// Speaker tables: one 256-entry row of gains 0..255 per speaker, indexed by
// the high byte of a 16-bit azimuth. 0, or -1 when memory runs out.
int TamselBuildSpeakerTables();
void TamselFreeSpeakerTables();
// The row of speaker s, or null.
const uint8_t* TamselSpeakerRow(int speaker);
// Pan row of an azimuth: pan[s] = table[s][azimuth >> 8] / 255 for each
// speaker, 0 on the other outputs.
void TamselAzimuthToGains(uint16_t azimuth, float* pan);

uint32_t TamselMixerOutputRate();
uint32_t TamselMixerOutputCount();
uint32_t TamselMixerVoiceCount();
// The resample quality of the next resamplers (50 or more: cubic).
void TamselSetResampleQuality(uint8_t quality);
uint8_t TamselResampleQuality();
// True when the SSE kernels were chosen at set-up.
bool TamselMixerUsesSse();
TamselMixAddKernel TamselMixerMixKernel();

// The state of mixer voice `index`, or null outside the mixer.
TamselMixerVoice* TamselMixerVoiceAt(int32_t index);

// The library's memory hooks for its decoders: 16-byte aligned blocks of
// the audio core's allocator under the label "New Dummy ID".
void* TamselAllocHook(uint32_t bytes);
void TamselFreeHook(void* block);
