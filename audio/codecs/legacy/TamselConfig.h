#pragma once
// The calls the game's audio start-up makes on the legacy sound library:
// three configuration setters (the codec registrations and the service
// start are TamselLayer3.h and TamselService.h). Each setter reads the
// library's configuration record, changes one field and applies it back.
#include "audio/codecs/legacy/TamselSystem.h"

#include <cstdint>

// The game's three set-up calls; each returns 0.
int TamselSetBankCount(uint16_t count);
int TamselSetVoiceCount(uint8_t count);
int TamselSetStreamCount(uint8_t count);

// Stops the library when it runs and puts the configuration record and the
// Layer III codec rows back to their state at process start (tests).
void TamselResetConfigForTesting();
