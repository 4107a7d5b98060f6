#pragma once
// The legacy mixer's voice states as the voice calls see them: one record
// per voice slot with its target gains per output channel, its target sends
// per effect bus, the changed flag, the low-pass cutoff and the resample
// step. The mixing itself pulls from these records on the audio thread.
#include <cstdint>

constexpr uint32_t kTamselMaxOutputs = 6;
// Global effect buses of the mixer.
constexpr uint32_t kTamselBusCount = 1;

struct TamselMixerVoice {
    uint8_t state;        // 0 idle, 1 chain built, 2 playing
    uint8_t gainsChanged; // the mixer ramps to the targets and clears it
    float currentGain[kTamselMaxOutputs];
    float targetGain[kTamselMaxOutputs];
    float currentSend[kTamselBusCount];
    float targetSend[kTamselBusCount];
    int32_t lowpassHz;     // -1: no low-pass
    uint32_t resampleStep; // 16.16 input samples per output sample
};

// Sets the mixer up for `voices` voice states and `outputs` output channels
// at `outputRate` Hz; voiceFinished is called with a voice's index when its
// chain ends. 0, or -1 when the states cannot be had.
int TamselMixerInit(uint32_t outputRate, void (*voiceFinished)(int32_t), uint32_t voices, uint32_t outputs,
                    uint8_t flags);
// Frees the voice states (nothing when the mixer is not set up).
void TamselFreeMixer();

uint32_t TamselMixerOutputRate();
uint32_t TamselMixerOutputCount();
uint32_t TamselMixerVoiceCount();
// The resample quality of the next chains (50 or more: cubic).
void TamselSetResampleQuality(uint8_t quality);
uint8_t TamselResampleQuality();

// The state of voice slot `index`, or null outside the mixer.
TamselMixerVoice* TamselMixerVoiceAt(int32_t index);
// Takes the voice's chain down and leaves its state idle.
void TamselReleaseVoiceState(int32_t index);
// Resample step of the mixer voice from the slot's sample rate and
// effective ratio: (rate * 65536 / output rate) * ratio >> 12.
void TamselSetVoiceResample(int32_t index, uint32_t sampleRate, uint32_t effectiveRatio);
// Low-pass cutoff of the mixer voice (-1: none).
void TamselSetMixerLowpass(int32_t index, int32_t hz);
