#include "audio/codecs/legacy/TamselMixer.h"

#include "audio/codecs/legacy/TamselServices.h"

#include <cstring>

namespace {

struct Mixer {
    TamselMixerVoice* voices = nullptr;
    uint32_t voiceCount = 0;
    uint32_t outputs = 0;
    uint32_t outputRate = 0;
    uint8_t flags = 0;
    uint8_t quality = 25;
    void (*voiceFinished)(int32_t) = nullptr;
};

Mixer gMixer;

} // namespace

int TamselMixerInit(uint32_t outputRate, void (*voiceFinished)(int32_t), uint32_t voices, uint32_t outputs,
                    uint8_t flags) {
    TamselFreeMixer();
    if (voices == 0 || voices > 255 || outputs == 0 || outputs > kTamselMaxOutputs) return -1;
    void* block = TamselAllocate(voices * uint32_t(sizeof(TamselMixerVoice)), "Mixer Voice State");
    if (block == nullptr) return -1;
    std::memset(block, 0, voices * sizeof(TamselMixerVoice));
    gMixer.voices = static_cast<TamselMixerVoice*>(block);
    for (uint32_t i = 0; i < voices; ++i)
        gMixer.voices[i].lowpassHz = -1;
    gMixer.voiceCount = voices;
    gMixer.outputs = outputs;
    gMixer.outputRate = outputRate;
    gMixer.flags = flags;
    gMixer.voiceFinished = voiceFinished;
    return 0;
}

void TamselFreeMixer() {
    TamselFree(gMixer.voices);
    const uint8_t quality = gMixer.quality;
    gMixer = Mixer{};
    gMixer.quality = quality;
}

uint32_t TamselMixerOutputRate() {
    return gMixer.outputRate;
}

uint32_t TamselMixerOutputCount() {
    return gMixer.outputs;
}

uint32_t TamselMixerVoiceCount() {
    return gMixer.voiceCount;
}

void TamselSetResampleQuality(uint8_t quality) {
    gMixer.quality = quality;
}

uint8_t TamselResampleQuality() {
    return gMixer.quality;
}

TamselMixerVoice* TamselMixerVoiceAt(int32_t index) {
    if (index < 0 || uint32_t(index) >= gMixer.voiceCount) return nullptr;
    return &gMixer.voices[index];
}

void TamselReleaseVoiceState(int32_t index) {
    if (TamselMixerVoice* v = TamselMixerVoiceAt(index)) {
        v->state = 0;
        std::memset(v->currentGain, 0, sizeof v->currentGain);
        std::memset(v->targetGain, 0, sizeof v->targetGain);
        v->gainsChanged = 0;
    }
}

void TamselSetVoiceResample(int32_t index, uint32_t sampleRate, uint32_t effectiveRatio) {
    TamselMixerVoice* v = TamselMixerVoiceAt(index);
    if (v == nullptr || gMixer.outputRate == 0) return;
    const uint64_t base = uint64_t(sampleRate) * 65536u / gMixer.outputRate;
    v->resampleStep = uint32_t((base * effectiveRatio) >> 12);
}

void TamselSetMixerLowpass(int32_t index, int32_t hz) {
    if (TamselMixerVoice* v = TamselMixerVoiceAt(index)) v->lowpassHz = hz;
}
