#pragma once
// The calls the game's audio start-up makes on the legacy sound library:
// three configuration setters, the host callbacks and the start of the
// library's bridge service inside the audio core. Each setter reads the
// library's configuration record, changes one field and applies it back.
#include "audio/codecs/legacy/TamselSystem.h"

#include <cstdint>

// The game's three set-up calls; each returns 0.
int TamselSetBankCount(uint16_t count);
int TamselSetVoiceCount(uint8_t count);
int TamselSetStreamCount(uint8_t count);

// Installs the library's host callbacks: the stream decoders of its codec
// table.
void TamselInstallHostCallbacks();
bool TamselHostCallbacksInstalled();

// Starts the library (0 at once when it runs already; a library started
// without a configuration takes the defaults). `destination` is the sub-mix
// its bridge voice will feed (null: the master mix).
int TamselStartService(void* destination);

// Stops the library when it runs and puts the configuration record and the
// host callbacks back to their state at process start (tests).
void TamselResetConfigForTesting();
