#include "audio/codecs/legacy/TamselConfig.h"

#include "audio/codecs/legacy/TamselStream.h"

namespace {

struct ConfigState {
    bool filled = false;
    TamselConfig config = {};
    int appliedVoices = 0;
    bool hostCallbacks = false;
};

ConfigState& State() {
    static ConfigState state;
    return state;
}

constexpr TamselConfig kDefaults = {
    255, // voiceLimit
    0,   // randomSeed
    16,  // bankCount
    32,  // voiceCount
    1,   // stealEqual
    1,   // sseEnable
    25,  // resampleQuality
    16,  // streamCount
    5,   // speakerCount
    1,   // extraChannels
    0,   // spareByte
};

void FillOnFirstUse() {
    ConfigState& s = State();
    if (s.filled) return;
    s.config = kDefaults;
    s.filled = true;
}

} // namespace

int TamselGetConfig(TamselConfig* config) {
    FillOnFirstUse();
    if (config != nullptr) *config = State().config;
    return 0;
}

int TamselSetConfig(const TamselConfig* config) {
    if (config == nullptr) return 0;
    FillOnFirstUse();
    TamselConfig& c = State().config;
    const uint8_t limit = c.voiceLimit;
    c = *config;
    c.voiceLimit = limit;
    if (c.streamCount > kTamselMaxStreamChannels) c.streamCount = kTamselMaxStreamChannels;
    if (c.voiceCount > c.voiceLimit) c.voiceCount = c.voiceLimit;
    State().appliedVoices = c.voiceCount;
    return 0;
}

int TamselAppliedVoiceCount() {
    return State().appliedVoices;
}

int TamselSetBankCount(uint16_t count) {
    TamselConfig c;
    TamselGetConfig(&c);
    c.bankCount = count;
    return TamselSetConfig(&c);
}

int TamselSetVoiceCount(uint8_t count) {
    TamselConfig c;
    TamselGetConfig(&c);
    c.voiceCount = count;
    return TamselSetConfig(&c);
}

int TamselSetStreamCount(uint8_t count) {
    TamselConfig c;
    TamselGetConfig(&c);
    c.streamCount = count;
    return TamselSetConfig(&c);
}

void TamselInstallHostCallbacks() {
    State().hostCallbacks = true;
}

bool TamselHostCallbacksInstalled() {
    return State().hostCallbacks;
}

int TamselStartService(void* /*destination*/) {
    if (TamselIsRunning()) return 0;
    // A library started without a configuration takes the defaults.
    if (State().appliedVoices == 0) {
        TamselConfig c;
        TamselGetConfig(&c);
        TamselSetConfig(&c);
    }
    return TamselStartup();
}

void TamselResetConfigForTesting() {
    State() = ConfigState{};
}
