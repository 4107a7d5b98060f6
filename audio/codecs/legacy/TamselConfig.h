#pragma once
// The legacy sound library's configuration record and the calls the game's
// audio start-up makes on it: three field setters, the host callbacks and
// the start of the library's bridge service inside the audio core.
//
// The library keeps one record and hands out copies: a setter reads the
// record, changes one field and applies it back.
#include <cstdint>

struct TamselConfig {
    uint8_t voiceLimit;      // upper limit for the voice count
    uint32_t randomSeed;     // seed of the library's random-number state
    uint16_t bankCount;      // entries of the bank list
    uint8_t voiceCount;      // voices (clamped to voiceLimit)
    uint8_t stealEqual;      // 1: a new voice may take over one of equal priority
    uint8_t sseEnable;       // the SSE kernels are used only when not 0
    uint8_t resampleQuality; // 50 or more selects cubic interpolation
    uint8_t streamCount;     // stream channels (clamped to 32 when applied)
    uint8_t speakerCount;    // rows of the speaker table
    uint8_t extraChannels;   // the mixer has speakerCount + extraChannels outputs
    uint8_t spareByte;       // carried with the record
};

// The most stream channels the library applies.
constexpr uint8_t kTamselMaxStreamChannels = 32;

// Copies the library's record out (filled with the defaults on first use);
// returns the stored start result (0).
int TamselGetConfig(TamselConfig* config);
// Copies every field but voiceLimit in, clamps streamCount to 32 and
// voiceCount to voiceLimit, and makes the voice count the applied one; 0.
int TamselSetConfig(const TamselConfig* config);
// The voice count the library applies (0 until a configuration is applied).
int TamselAppliedVoiceCount();

// The game's three set-up calls; each returns 0.
int TamselSetBankCount(uint16_t count);
int TamselSetVoiceCount(uint8_t count);
int TamselSetStreamCount(uint8_t count);

// Installs the library's host callbacks: the stream decoders of its codec
// table. The Layer III decoders are not part of this build yet, so the
// table keeps its empty rows.
void TamselInstallHostCallbacks();
bool TamselHostCallbacksInstalled();

// Starts the library (0 at once when it runs already). `destination` is
// the sub-mix its bridge voice will feed (null: the master mix); the bridge
// voice itself comes with the library's mixer.
int TamselStartService(void* destination);

// Puts the configuration record back to its state at process start (tests).
void TamselResetConfigForTesting();
